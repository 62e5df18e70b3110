#include "backend/stack_probes.h"

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace tesk {

namespace {

using namespace llvm;

// Stack memory a frame keeps in its fixed part without probes. With the registers the
// prologue saves (at the top, written first) and the values spilled below, such a frame
// stays within a page, the least guard any target's stacks have.
constexpr uint64_t kUnprobedBytes = 2048;

// Touches each page of the `$1` bytes below the stack pointer, from the top down and at
// most a page apart (the lowest byte last), then gives `$1` back: its value is then
// unknown to the optimiser, so the allocation sized by it stays one of the function's
// variable ones, taken below its fixed frame. The reads beneath the stack pointer are
// harmless: nothing lives there, and a page not mapped yet is mapped by the read (or
// faults at the stack's end, which is the overflow). x16 and x17 are the scratch
// registers of the procedure call standard.
constexpr const char* kProbeAsm =
    "mov x16, sp\n"
    "sub x17, x16, $1\n"
    "1:\n"
    "sub x16, x16, #4096\n"
    "cmp x16, x17\n"
    "b.ls 2f\n"
    "ldr xzr, [x16]\n"
    "b 1b\n"
    "2:\n"
    "ldr xzr, [x17]\n"
    "mov $0, $1";
constexpr const char* kProbeConstraints = "=r,r,~{x16},~{x17},~{cc}";

uint64_t alloca_bytes(const DataLayout& layout, const AllocaInst* a) {
  uint64_t count = cast<ConstantInt>(a->getArraySize())->getZExtValue();
  return layout.getTypeAllocSize(a->getAllocatedType()).getFixedSize() * count;
}

// A call of the probe for `bytes` bytes before `at`; gives the bytes back.
Value* probe_before(Instruction* at, Value* bytes) {
  Type* i64 = Type::getInt64Ty(at->getContext());
  IRBuilder<> b(at);
  if (bytes->getType() != i64) bytes = b.CreateZExtOrTrunc(bytes, i64);
  InlineAsm* probe = InlineAsm::get(FunctionType::get(i64, {i64}, false), kProbeAsm, kProbeConstraints, true);
  return b.CreateCall(probe, {bytes});
}

// The fixed frame: when its stack memory is more than kUnprobedBytes, the largest
// allocations move into one block taken after probing, until what stays fits. Gives
// the block, or null.
AllocaInst* probe_fixed_frame(Function& fn) {
  const DataLayout& layout = fn.getParent()->getDataLayout();
  BasicBlock& entry = fn.getEntryBlock();
  struct Slot {
    AllocaInst* alloca;
    uint64_t bytes;
  };
  std::vector<Slot> slots;
  uint64_t total = 0;
  for (Instruction& inst : entry) {
    auto* a = dyn_cast<AllocaInst>(&inst);
    if (!a || !a->isStaticAlloca()) continue;
    uint64_t bytes = alloca_bytes(layout, a);
    slots.push_back({a, bytes});
    total += bytes;
  }
  if (total <= kUnprobedBytes) return nullptr;
  // Ties keep their order, so the block's layout depends on the function alone.
  std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.bytes > b.bytes; });
  std::vector<Slot> moved;
  for (const Slot& s : slots) {
    if (total <= kUnprobedBytes) break;
    moved.push_back(s);
    total -= s.bytes;
  }
  std::unordered_set<AllocaInst*> moving;
  std::vector<uint64_t> offsets;
  uint64_t offset = 0;
  Align align(16);
  for (const Slot& s : moved) {
    moving.insert(s.alloca);
    offset = alignTo(offset, s.alloca->getAlign());
    offsets.push_back(offset);
    offset += s.bytes;
    align = std::max(align, s.alloca->getAlign());
  }
  // Before the first of them: every use of each comes after it.
  Instruction* first = nullptr;
  for (Instruction& inst : entry) {
    if (auto* a = dyn_cast<AllocaInst>(&inst); a && moving.count(a)) {
      first = a;
      break;
    }
  }
  LLVMContext& context = fn.getContext();
  Type* i64 = Type::getInt64Ty(context);
  Type* i8 = Type::getInt8Ty(context);
  Value* bytes = probe_before(first, ConstantInt::get(i64, alignTo(offset, 16)));
  IRBuilder<> b(first);
  AllocaInst* block = b.CreateAlloca(i8, bytes);
  block->setAlignment(align);
  // Every address is made before the allocations it replaces go, the first of which
  // the builder inserts before.
  std::vector<Value*> places;
  for (size_t i = 0; i < moved.size(); i++) {
    places.push_back(offsets[i] == 0 ? static_cast<Value*>(block)
                                     : b.CreateInBoundsGEP(i8, block, ConstantInt::get(i64, offsets[i])));
  }
  for (size_t i = 0; i < moved.size(); i++) {
    AllocaInst* a = moved[i].alloca;
    // Lifetime marks name fixed allocations only.
    std::vector<Instruction*> marks;
    for (User* u : a->users()) {
      if (auto* ii = dyn_cast<IntrinsicInst>(u); ii && ii->isLifetimeStartOrEnd()) marks.push_back(ii);
    }
    for (Instruction* m : marks) m->eraseFromParent();
    places[i]->takeName(a);
    a->replaceAllUsesWith(places[i]);
    a->eraseFromParent();
  }
  return block;
}

// Variable allocations (outside the entry block, as unoptimised code has its locals,
// or of a size known only when run) each move the stack pointer down when reached: a
// run of them that takes more than kUnprobedBytes is probed first, as a fixed frame
// would be. A size known only when run is probed alone.
bool probe_variable_allocations(Function& fn, AllocaInst* skip) {
  const DataLayout& layout = fn.getParent()->getDataLayout();
  Type* i64 = Type::getInt64Ty(fn.getContext());
  bool changed = false;
  for (BasicBlock& block : fn) {
    for (auto it = block.begin(); it != block.end();) {
      auto* a = dyn_cast<AllocaInst>(&*it);
      if (!a || a->isStaticAlloca() || a == skip) {
        ++it;
        continue;
      }
      if (!isa<ConstantInt>(a->getArraySize())) {
        Value* bytes = a->getArraySize();
        uint64_t item = layout.getTypeAllocSize(a->getAllocatedType()).getFixedSize();
        IRBuilder<> b(a);
        if (bytes->getType() != i64) bytes = b.CreateZExtOrTrunc(bytes, i64);
        if (item != 1) bytes = b.CreateMul(bytes, ConstantInt::get(i64, item));
        probe_before(a, bytes);
        changed = true;
        ++it;
        continue;
      }
      // Each takes its bytes rounded to the stack's alignment, and its own alignment.
      AllocaInst* first = a;
      uint64_t total = 0;
      while (it != block.end()) {
        auto* r = dyn_cast<AllocaInst>(&*it);
        if (!r || r->isStaticAlloca() || r == skip || !isa<ConstantInt>(r->getArraySize())) break;
        Align align = std::max(Align(16), r->getAlign());
        total += alignTo(alloca_bytes(layout, r), align) + (align.value() > 16 ? align.value() : 0);
        ++it;
      }
      if (total > kUnprobedBytes) {
        probe_before(first, ConstantInt::get(i64, total));
        changed = true;
      }
    }
  }
  return changed;
}

bool probe_function(Function& fn) {
  // Unoptimised code keeps its locals in the block the entry block goes on to: the code
  // generator joins the two, which makes them fixed. They are joined here first, so
  // that they are probed as the fixed frame they become.
  bool joined = false;
  while (BasicBlock* next = fn.getEntryBlock().getUniqueSuccessor()) {
    if (next->getUniquePredecessor() != &fn.getEntryBlock() || !MergeBlockIntoPredecessor(next)) break;
    joined = true;
  }
  AllocaInst* block = probe_fixed_frame(fn);
  bool variable = probe_variable_allocations(fn, block);
  return joined || block || variable;
}

}  // namespace

unsigned probe_stack_frames(LLVMModuleRef module, std::string_view os, std::string_view arch) {
  // Windows probes every frame over a page through __chkstk already; there the
  // attribute would name the function that probes.
  bool attribute = arch == "x64" && os != "win";
  unsigned changed = 0;
  for (llvm::Function& fn : *llvm::unwrap(module)) {
    if (fn.isDeclaration()) continue;
    if (attribute) {
      fn.addFnAttr("probe-stack", "inline-asm");
      changed++;
    } else if (arch == "arm64" && probe_function(fn)) {
      changed++;
    }
  }
  return changed;
}

}  // namespace tesk
