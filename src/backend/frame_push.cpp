#include "backend/frame_push.h"

#include "backend/frame_slots.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tesk {

namespace {

using namespace llvm;


// The frame's prologue (the instructions that publish it) and its pops.
struct Prologue {
  LoadInst* old = nullptr;      // the stack top at entry
  StoreInst* push = nullptr;    // stack top = frame
  StoreInst* link = nullptr;    // word 0 = old
  StoreInst* count = nullptr;   // word 1 = slot count
  MemSetInst* zero = nullptr;   // the slots cleared
  std::vector<StoreInst*> pops; // stack top = old
};

// Every access of a frame: the address each reaches, in bytes from the frame's start.
struct FrameUses {
  std::vector<std::pair<Instruction*, int64_t>> accesses;  // loads, stores, memsets
};

bool is_zero_fill(const MemSetInst* m) {
  auto* fill = dyn_cast<ConstantInt>(m->getValue());
  return fill && fill->isZero() && isa<ConstantInt>(m->getLength()) && !m->isVolatile();
}

// The addresses computed from the frame, with their offsets; false when the frame's
// address goes anywhere else than accesses and constant steps.
bool collect_uses(AllocaInst* frame, const DataLayout& layout, const Prologue& p, FrameUses* out) {
  std::vector<std::pair<Value*, int64_t>> work{{frame, 0}};
  std::unordered_set<Value*> seen{frame};
  while (!work.empty()) {
    auto [addr, at] = work.back();
    work.pop_back();
    for (User* user : addr->users()) {
      auto* i = dyn_cast<Instruction>(user);
      if (!i) return false;
      if (auto* gep = dyn_cast<GetElementPtrInst>(i)) {
        APInt step(layout.getIndexTypeSizeInBits(gep->getType()), 0);
        if (gep->getPointerOperand() != addr || !gep->accumulateConstantOffset(layout, step)) return false;
        if (!seen.insert(gep).second) return false;
        work.emplace_back(gep, at + step.getSExtValue());
        continue;
      }
      if (auto* store = dyn_cast<StoreInst>(i)) {
        if (store->getValueOperand() == addr) {
          if (store != p.push) return false;
          continue;
        }
        if (store->isVolatile() || !store->isUnordered()) return false;
        out->accesses.emplace_back(store, at);
        continue;
      }
      if (auto* load = dyn_cast<LoadInst>(i)) {
        if (!load->isUnordered()) return false;
        out->accesses.emplace_back(load, at);
        continue;
      }
      if (auto* set = dyn_cast<MemSetInst>(i)) {
        if (set->getDest() != addr || !is_zero_fill(set)) return false;
        out->accesses.emplace_back(set, at);
        continue;
      }
      return false;
    }
  }
  return true;
}

// The prologue in one block: old = load top; store frame -> top; word 0 and word 1
// stored; the slots zeroed. Every other store to the top must put `old` back, and
// every return must do so in its block.
bool find_prologue(Function& fn, GlobalVariable* top, Prologue* p) {
  std::unordered_set<BasicBlock*> popped;
  for (BasicBlock& bb : fn) {
    for (Instruction& i : bb) {
      if (auto* load = dyn_cast<LoadInst>(&i); load && load->getPointerOperand() == top) {
        if (p->old) return false;
        p->old = load;
        continue;
      }
      if (auto* store = dyn_cast<StoreInst>(&i); store && store->getPointerOperand() == top) {
        if (isa<AllocaInst>(store->getValueOperand())) {
          if (p->push) return false;
          p->push = store;
        } else {
          p->pops.push_back(store);
          popped.insert(&bb);
        }
        continue;
      }
      for (Value* operand : i.operands()) {
        if (operand == top) return false;  // the stack top read or passed some other way
      }
    }
  }
  if (!p->old || !p->push || p->pops.empty()) return false;
  if (p->old->getParent() != p->push->getParent() || !p->old->comesBefore(p->push)) return false;
  for (StoreInst* pop : p->pops) {
    if (pop->getValueOperand() != p->old) return false;
  }
  for (BasicBlock& bb : fn) {
    if (isa<ReturnInst>(bb.getTerminator()) && !popped.count(&bb)) return false;
  }
  return true;
}

// Finds the prologue's header stores and zeroing among the frame's accesses, in the
// push's block after the push.
bool find_header(const FrameUses& uses, Prologue* p) {
  BasicBlock* block = p->push->getParent();
  for (auto [i, at] : uses.accesses) {
    if (i->getParent() != block || !p->push->comesBefore(i)) continue;
    if (auto* store = dyn_cast<StoreInst>(i)) {
      if (at == 0 && store->getValueOperand() == p->old && !p->link) p->link = store;
      if (at == 8 && isa<ConstantInt>(store->getValueOperand()) && !p->count) p->count = store;
    } else if (auto* set = dyn_cast<MemSetInst>(i)) {
      if (at == kFrameHeaderBytes && (!p->zero || set->comesBefore(p->zero))) p->zero = set;
    }
  }
  for (User* user : p->old->users()) {
    if (user != p->link && std::find(p->pops.begin(), p->pops.end(), user) == p->pops.end()) return false;
  }
  return p->link && p->count && p->zero;
}

bool is_prologue(const Prologue& p, const Instruction* i) {
  return i == p.old || i == p.push || i == p.link || i == p.count || i == p.zero;
}

// Blocks that need the frame pushed: those that read or set a slot, and those that
// call out while a slot may hold a reference (a forward walk over the slots that may
// be set; the prologue's zeroing starts with none).
std::vector<BasicBlock*> blocks_needing_frame(Function& fn, const FrameUses& uses, const Prologue& p) {
  std::unordered_map<const Instruction*, int64_t> access_at;
  int64_t words = 0;
  for (auto [i, at] : uses.accesses) {
    access_at[i] = at;
    if (at >= kFrameHeaderBytes) words = std::max(words, (at - kFrameHeaderBytes) / 8 + 2);
  }
  std::unordered_set<BasicBlock*> need;
  for (auto [i, at] : uses.accesses) {
    if (is_prologue(p, i)) continue;
    if (isa<LoadInst>(i)) need.insert(i->getParent());
    if (auto* store = dyn_cast<StoreInst>(i); store && !isa<ConstantPointerNull>(store->getValueOperand())) {
      need.insert(i->getParent());
    }
  }
  // The slots that may be set, with their count: a call asks only whether any is,
  // which must not cost a walk over every slot (a huge function calls out once per
  // slot it fills).
  struct Bits {
    std::vector<uint64_t> set;
    int64_t count = 0;
    explicit Bits(int64_t words) : set((words + 63) / 64, 0) {}
    void put(int64_t w, bool v) {
      uint64_t bit = uint64_t{1} << (w % 64);
      if (((set[w / 64] & bit) != 0) == v) return;
      set[w / 64] ^= bit;
      count += v ? 1 : -1;
    }
    // Adds the slots set in `other`.
    void join(const Bits& other) {
      if (other.count == 0) return;
      count = 0;
      for (size_t k = 0; k < set.size(); k++) {
        set[k] |= other.set[k];
        count += __builtin_popcountll(set[k]);
      }
    }
    bool operator!=(const Bits& other) const { return set != other.set; }
  };
  auto step = [&](Instruction& i, Bits* set) {
    auto it = access_at.find(&i);
    if (it != access_at.end()) {
      int64_t at = it->second;
      if (auto* store = dyn_cast<StoreInst>(&i)) {
        bool null = isa<ConstantPointerNull>(store->getValueOperand());
        uint64_t bytes = store->getModule()->getDataLayout().getTypeStoreSize(store->getValueOperand()->getType());
        for (int64_t w = (at - kFrameHeaderBytes) / 8; w >= 0 && w < words && w * 8 + kFrameHeaderBytes < at + static_cast<int64_t>(bytes); w++) {
          set->put(w, !(null && at % 8 == 0 && bytes == 8));
        }
      } else if (auto* mem = dyn_cast<MemSetInst>(&i)) {
        int64_t end = at + static_cast<int64_t>(cast<ConstantInt>(mem->getLength())->getZExtValue());
        // The words wholly inside [at, end).
        int64_t from = std::max<int64_t>(0, (at - kFrameHeaderBytes + 7) / 8);
        if (at < kFrameHeaderBytes) from = 0;
        for (int64_t w = from; w < words && kFrameHeaderBytes + w * 8 + 8 <= end; w++) {
          if (kFrameHeaderBytes + w * 8 >= at) set->put(w, false);
        }
      }
      return;
    }
    auto* call = dyn_cast<CallBase>(&i);
    if (!call || isa<IntrinsicInst>(call)) return;
    if (set->count > 0) need.insert(i.getParent());
  };
  std::unordered_map<BasicBlock*, Bits> out;
  for (BasicBlock& bb : fn) out.emplace(&bb, Bits(words));
  bool changed = true;
  while (changed) {
    changed = false;
    for (BasicBlock& bb : fn) {
      Bits set(words);
      for (BasicBlock* pred : predecessors(&bb)) set.join(out.at(pred));
      for (Instruction& i : bb) step(i, &set);
      Bits& before = out.at(&bb);
      if (set != before) {
        before = std::move(set);
        changed = true;
      }
    }
  }
  return std::vector<BasicBlock*>(need.begin(), need.end());
}

void erase_frame(const FrameUses& uses, Prologue& p) {
  for (auto [i, at] : uses.accesses) {
    if (!is_prologue(p, i)) i->eraseFromParent();
  }
  for (StoreInst* pop : p.pops) pop->eraseFromParent();
  p.link->eraseFromParent();
  p.count->eraseFromParent();
  p.zero->eraseFromParent();
  p.push->eraseFromParent();
  p.old->eraseFromParent();
}

}  // namespace

bool sink_frame_push(Function& fn) {
  if (fn.isDeclaration()) return false;
  GlobalVariable* top = fn.getParent()->getNamedGlobal(kStackTop);
  if (!top) return false;
  Prologue p;
  if (!find_prologue(fn, top, &p) || calls_returns_twice(wrap(&fn))) return false;
  auto* frame = dyn_cast<AllocaInst>(p.push->getValueOperand());
  FrameUses uses;
  if (!frame || !collect_uses(frame, fn.getParent()->getDataLayout(), p, &uses)) return false;
  if (!find_header(uses, &p)) return false;

  DominatorTree tree(fn);
  std::vector<BasicBlock*> need;
  for (BasicBlock* bb : blocks_needing_frame(fn, uses, p)) {
    if (tree.isReachableFromEntry(bb)) need.push_back(bb);
  }
  if (need.empty()) {
    erase_frame(uses, p);
    return true;
  }
  LoopInfo loops(tree);
  BasicBlock* home = p.push->getParent();
  BasicBlock* at = need.front();
  for (BasicBlock* bb : need) at = tree.findNearestCommonDominator(at, bb);
  // Pushed once, never per iteration.
  while (at && loops.getLoopFor(at)) {
    DomTreeNode* up = tree.getNode(at)->getIDom();
    at = up ? up->getBlock() : nullptr;
  }
  if (!at || tree.dominates(at, home) || !tree.dominates(home, at)) return false;

  // Ways out of the part `at` leads to, found before any edge is split.
  std::vector<std::pair<BasicBlock*, BasicBlock*>> exits;
  std::vector<BasicBlock*> leave_whole;
  for (BasicBlock& bb : fn) {
    if (!tree.dominates(at, &bb)) continue;
    std::vector<BasicBlock*> outside;
    unsigned succs = 0;
    for (BasicBlock* succ : successors(&bb)) {
      succs++;
      if (!tree.dominates(at, succ) && std::find(outside.begin(), outside.end(), succ) == outside.end()) {
        outside.push_back(succ);
      }
    }
    if (outside.empty()) continue;
    bool all_out = true;
    for (BasicBlock* succ : successors(&bb)) all_out = all_out && !tree.dominates(at, succ);
    if (all_out) {
      leave_whole.push_back(&bb);
      continue;
    }
    // Such an edge is critical (its target has a predecessor outside): split below.
    if (!isa<BranchInst>(bb.getTerminator()) && !isa<SwitchInst>(bb.getTerminator())) return false;
    for (BasicBlock* succ : outside) exits.emplace_back(&bb, succ);
  }
  // Pops and clears outside that part have no frame to act on.
  for (auto [i, off] : uses.accesses) {
    if (!is_prologue(p, i) && !tree.dominates(at, i->getParent())) i->eraseFromParent();
  }
  std::vector<StoreInst*> kept;
  for (StoreInst* pop : p.pops) {
    if (tree.dominates(at, pop->getParent())) {
      kept.push_back(pop);
    } else {
      pop->eraseFromParent();
    }
  }
  p.pops = std::move(kept);

  Instruction* first = &*at->getFirstInsertionPt();
  for (Instruction* i : {static_cast<Instruction*>(p.old), static_cast<Instruction*>(p.push),
                         static_cast<Instruction*>(p.link), static_cast<Instruction*>(p.count),
                         static_cast<Instruction*>(p.zero)}) {
    i->moveBefore(first);
  }
  auto pop_before = [&](Instruction* where) { new StoreInst(p.old, top, where); };
  for (BasicBlock* bb : leave_whole) pop_before(bb->getTerminator());
  for (auto [from, to] : exits) {
    Instruction* term = from->getTerminator();
    unsigned index = 0;
    while (term->getSuccessor(index) != to) index++;
    BasicBlock* edge = SplitCriticalEdge(term, index, CriticalEdgeSplittingOptions().setMergeIdenticalEdges());
    pop_before(edge->getTerminator());
  }
  return true;
}

void sink_frame_pushes(LLVMModuleRef module) {
  for (Function& fn : *unwrap(module)) sink_frame_push(fn);
}

void mark_cold_calls(LLVMModuleRef module) {
  for (Function& fn : *unwrap(module)) {
    for (BasicBlock& bb : fn) {
      auto* end = dyn_cast<UnreachableInst>(bb.getTerminator());
      auto* call = end ? dyn_cast_or_null<CallInst>(end->getPrevNode()) : nullptr;
      if (call && !isa<IntrinsicInst>(call)) call->addFnAttr(Attribute::Cold);
    }
  }
}

}  // namespace tesk
