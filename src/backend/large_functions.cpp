#include "backend/large_functions.h"

#include <llvm-c/Core.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tesk {

namespace {

using namespace llvm;

// Selects one block holds at most: instruction selection works a block at a time,
// and on one block of thousands of selects it takes time that grows with its square.
constexpr unsigned kSelectsPerBlock = 64;

// Instructions a right side may have to be run whether or not it is needed: as many
// as the optimiser itself would run that way.
constexpr unsigned kMaxSpeculated = 2;

// One && or ||: the left side ends in `left` with a branch to `right` or straight to
// `join`, the right side is the one block `right`, and `join` starts with the phi of
// the short-cut constant from `left` and the right side's value.
struct Diamond {
  BasicBlock* left;
  BasicBlock* right;
  BasicBlock* join;
  PHINode* phi;
  bool is_or;
};

bool cheap_and_safe(BasicBlock* block) {
  unsigned count = 0;
  for (Instruction& i : *block) {
    if (&i == block->getTerminator()) break;
    if (isa<PHINode>(i) || !isSafeToSpeculativelyExecute(&i)) return false;
    // Reads only, and only plain ones (of the stack, where the check above allows).
    if (i.mayWriteToMemory() || (i.mayReadFromMemory() && !(isa<LoadInst>(i) && cast<LoadInst>(i).isSimple())))
      return false;
    if (++count > kMaxSpeculated) return false;
  }
  return true;
}

// The diamond whose left side ends in `left`, if it is one of ours.
bool match(BasicBlock* left, Diamond* d) {
  auto* br = dyn_cast<BranchInst>(left->getTerminator());
  if (!br || !br->isConditional() || !br->getType()->isVoidTy()) return false;
  for (int or_side = 0; or_side < 2; or_side++) {
    // && goes on to the right side when true, || when false.
    BasicBlock* right = br->getSuccessor(or_side);
    BasicBlock* join = br->getSuccessor(1 - or_side);
    if (right == join || right == left || join == left) continue;
    if (right->getSinglePredecessor() != left) continue;
    auto* jump = dyn_cast<BranchInst>(right->getTerminator());
    if (!jump || jump->isConditional() || jump->getSuccessor(0) != join) continue;
    if (join->hasNPredecessorsOrMore(3)) continue;
    auto* phi = dyn_cast<PHINode>(&join->front());
    if (!phi || phi->getNumIncomingValues() != 2 || !phi->getType()->isIntegerTy(1)) continue;
    if (isa<PHINode>(phi->getNextNode())) continue;
    auto* shortcut = dyn_cast<ConstantInt>(phi->getIncomingValueForBlock(left));
    if (!shortcut || shortcut->isOne() != (or_side == 1)) continue;
    if (!cheap_and_safe(right)) continue;
    *d = Diamond{left, right, join, phi, or_side == 1};
    return true;
  }
  return false;
}

// The right side moves up into the left block and a select takes the phi's place;
// the join block, now entered from the left block alone, is merged into it when
// `merge` is set, so the next operator's branch ends the left block again.
void fold(const Diamond& d, bool merge) {
  auto* br = cast<BranchInst>(d.left->getTerminator());
  Value* cond = br->getCondition();
  Value* right_value = d.phi->getIncomingValueForBlock(d.right);
  while (&d.right->front() != d.right->getTerminator()) d.right->front().moveBefore(br);
  IRBuilder<> b(br);
  Value* constant = d.is_or ? ConstantInt::getTrue(cond->getContext()) : ConstantInt::getFalse(cond->getContext());
  Value* result = d.is_or ? b.CreateSelect(cond, constant, right_value) : b.CreateSelect(cond, right_value, constant);
  b.CreateBr(d.join);
  br->eraseFromParent();
  d.phi->replaceAllUsesWith(result);
  d.phi->eraseFromParent();
  d.right->eraseFromParent();
  if (merge) MergeBlockIntoPredecessor(d.join);
}

// Each && and || whose right side is cheap becomes a select: two blocks and a phi
// less each, for code made without the optimiser, which would have done the same.
void fold_short_circuits(Function& function) {
  std::vector<BasicBlock*> order;
  for (BasicBlock& bb : function) order.push_back(&bb);
  std::unordered_set<BasicBlock*> removed;
  for (BasicBlock* bb : order) {
    if (removed.count(bb)) continue;
    Diamond d;
    unsigned in_block = 0;
    while (match(bb, &d)) {
      removed.insert(d.right);
      bool merge = ++in_block < kSelectsPerBlock;
      if (merge) removed.insert(d.join);
      fold(d, merge);
      if (!merge) {
        bb = d.join;
        in_block = 0;
      }
    }
  }
}

// A phi with one incoming value is that value.
void drop_single_phis(Function& function) {
  for (BasicBlock& bb : function) {
    while (auto* phi = dyn_cast<PHINode>(&bb.front())) {
      if (phi->getNumIncomingValues() != 1 || phi->getIncomingValue(0) == phi) break;
      phi->replaceAllUsesWith(phi->getIncomingValue(0));
      phi->eraseFromParent();
    }
  }
}

// Each block that its one predecessor alone jumps to joins that predecessor: the
// entry takes the block of locals after it, whose slots then are fixed stack slots
// instead of being allocated as the function runs.
void join_straight_blocks(Function& function) {
  std::vector<BasicBlock*> order;
  for (BasicBlock& bb : function) order.push_back(&bb);
  for (BasicBlock* bb : order) {
    BasicBlock* pred = bb->getSinglePredecessor();
    if (!pred || pred == bb || pred->getSingleSuccessor() != bb || isa<PHINode>(bb->front())) continue;
    if (bb->hasAddressTaken()) continue;
    MergeBlockIntoPredecessor(bb);
  }
}

// A block holding nothing but a jump, which the next block need not know it came
// through (it starts without a phi).
BasicBlock* jump_target(BasicBlock* bb) {
  if (&bb->front() != bb->getTerminator() || bb->hasAddressTaken() || bb->isEntryBlock()) return nullptr;
  auto* br = dyn_cast<BranchInst>(bb->getTerminator());
  if (!br || br->isConditional()) return nullptr;
  BasicBlock* next = br->getSuccessor(0);
  return next == bb || isa<PHINode>(next->front()) ? nullptr : next;
}

// Branches to a block that only jumps on go straight to where the jumps lead. Each
// "else if" leaves such a block, one jumping to the next: the chain's end is found
// once per block (a path walked is not walked again), so the whole takes linear time.
void skip_jump_blocks(Function& function) {
  std::unordered_map<BasicBlock*, BasicBlock*> end;  // the block each one's jumps end in
  auto end_of = [&](BasicBlock* start) {
    std::vector<BasicBlock*> path;
    BasicBlock* at = start;
    std::unordered_set<BasicBlock*> seen;
    while (true) {
      auto known = end.find(at);
      if (known != end.end()) {
        at = known->second;
        break;
      }
      BasicBlock* next = jump_target(at);
      // A loop of jumps never ends: its blocks stay.
      if (!next || !seen.insert(at).second) break;
      path.push_back(at);
      at = next;
    }
    for (BasicBlock* bb : path) end[bb] = at;
    return at;
  };
  std::vector<BasicBlock*> jumps;
  for (BasicBlock& bb : function) {
    if (jump_target(&bb)) jumps.push_back(&bb);
  }
  for (BasicBlock* bb : jumps) {
    BasicBlock* to = end_of(bb);
    if (to == bb || jump_target(to)) continue;
    bb->replaceAllUsesWith(to);
  }
  for (BasicBlock* bb : jumps) {
    if (bb->use_empty()) bb->eraseFromParent();
  }
}

// Where the value of `use` is read: a phi reads it at the end of the block it comes from.
BasicBlock* use_block(const Use& use) {
  auto* user = cast<Instruction>(use.getUser());
  if (auto* phi = dyn_cast<PHINode>(user)) return phi->getIncomingBlock(use);
  return user->getParent();
}

// A frame address: a fixed step from a stack slot of the entry block, which the code
// generator folds into the access when both are at hand in the block.
bool is_slot_address(Value* v) {
  auto* gep = dyn_cast<GetElementPtrInst>(v);
  return gep && gep->hasAllConstantIndices() && isa<AllocaInst>(gep->getPointerOperand()) &&
         cast<AllocaInst>(gep->getPointerOperand())->isStaticAlloca();
}

// Cuts every block into pieces of at most kLargeBlockInstructions, each jumping to the
// next. The fast register allocator walks the values live at each call of a block, and
// the values of one huge block (every part of a literal of 80000 interpolations, held
// until the copies at its end) are live across all its calls; across pieces they go
// through stack slots instead (demote_cross_block_values). The entry block is cut only
// after its last alloca, so that every alloca stays a fixed stack slot.
void split_long_blocks(Function& function) {
  std::vector<Instruction*> cuts;
  for (BasicBlock& bb : function) {
    unsigned count = 0;
    Instruction* start = &*bb.getFirstInsertionPt();
    if (&bb == &function.getEntryBlock()) {
      for (Instruction& i : bb)
        if (isa<AllocaInst>(i)) start = i.getNextNode();
    }
    bool counting = false;
    for (Instruction& i : bb) {
      if (&i == start) counting = true;
      if (!counting || i.isTerminator()) continue;
      if (++count > kLargeBlockInstructions) {
        cuts.push_back(&i);
        count = 1;
      }
    }
  }
  // From the last: each split moves only the piece after its cut.
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) (*it)->getParent()->splitBasicBlock(*it);
}

// Every argument and instruction read in a block other than its own goes through a
// stack slot of its own: stored where it is made, loaded once in each block that reads
// it (frame addresses are computed again there instead). The code generator keeps a
// register live across blocks at a cost that grows with the blocks it crosses times
// the blocks that read it (LLVM's live variable analysis): an argument read in each
// of 20000 blocks took it seconds.
void demote_cross_block_values(Function& function) {
  BasicBlock& entry = function.getEntryBlock();
  std::vector<Value*> values;
  for (Argument& arg : function.args()) values.push_back(&arg);
  for (BasicBlock& bb : function) {
    for (Instruction& i : bb) {
      if (!i.getType()->isVoidTy()) values.push_back(&i);
    }
  }
  // The slots open the entry block; the arguments are stored right after them.
  Instruction* first = &*entry.getFirstInsertionPt();
  IRBuilder<> slots(first);
  std::vector<Use*> far;
  std::unordered_map<BasicBlock*, Value*> local;  // the value's copy in each block
  for (Value* v : values) {
    auto* inst = dyn_cast<Instruction>(v);
    BasicBlock* home = inst ? inst->getParent() : &entry;
    far.clear();
    for (Use& use : v->uses()) {
      if (use_block(use) != home) far.push_back(&use);
    }
    // A slot of the entry block is a fixed place in the frame, in no register.
    if (far.empty() || v->getType()->isTokenTy() || (isa<AllocaInst>(v) && cast<AllocaInst>(v)->isStaticAlloca()))
      continue;
    local.clear();
    if (is_slot_address(v)) {
      for (Use* use : far) {
        Value*& copy = local[use_block(*use)];
        if (!copy) {
          copy = inst->clone();
          cast<Instruction>(copy)->insertBefore(&*use_block(*use)->getFirstInsertionPt());
        }
        use->set(copy);
      }
      continue;
    }
    if (inst && inst->isTerminator()) continue;  // an invoke's value: none in our code
    Type* type = v->getType();
    AllocaInst* slot = slots.CreateAlloca(type, nullptr);
    Instruction* after = !inst ? first : isa<PHINode>(inst) ? &*home->getFirstInsertionPt() : inst->getNextNode();
    new StoreInst(v, slot, false, slot->getAlign(), after);
    for (Use* use : far) {
      BasicBlock* at = use_block(*use);
      Value*& copy = local[at];
      if (!copy) copy = new LoadInst(type, slot, "", false, slot->getAlign(), &*at->getFirstInsertionPt());
      use->set(copy);
    }
  }
}

// Every global a function's body names, in order of first use, intrinsics included;
// each constant is looked into once.
std::vector<GlobalValue*> globals_named(Function& function) {
  std::vector<GlobalValue*> out;
  std::unordered_set<const Value*> seen;
  std::vector<const Constant*> work;
  for (Instruction& i : instructions(function)) {
    for (Value* op : i.operands()) {
      auto* c = dyn_cast<Constant>(op);
      if (!c || !seen.insert(c).second) continue;
      work.push_back(c);
      while (!work.empty()) {
        const Constant* at = work.back();
        work.pop_back();
        if (auto* g = dyn_cast<GlobalValue>(at)) {
          out.push_back(const_cast<GlobalValue*>(g));
          continue;
        }
        for (const Use& inner : at->operands()) {
          auto* next = dyn_cast<Constant>(inner.get());
          if (next && seen.insert(next).second) work.push_back(next);
        }
      }
    }
  }
  return out;
}

// A declaration in `holder` standing for `g` in a body held there.
GlobalValue* declare_like(GlobalValue* g, Module* holder) {
  if (auto* fn = dyn_cast<FunctionType>(g->getValueType())) {
    // An intrinsic keeps its name, which says which one it is.
    std::string name = isa<Function>(g) && cast<Function>(g)->isIntrinsic() ? g->getName().str() : "";
    return Function::Create(fn, GlobalValue::ExternalLinkage, g->getAddressSpace(), name, holder);
  }
  return new GlobalVariable(*holder, g->getValueType(), false, GlobalValue::ExternalLinkage, nullptr, "", nullptr,
                            GlobalValue::NotThreadLocal, g->getAddressSpace());
}

bool has_block_address(Function& function) {
  for (BasicBlock& bb : function) {
    if (bb.hasAddressTaken()) return true;
  }
  return false;
}

// One large function while its body is set aside.
struct SetAside {
  WeakVH function;  // null once the optimiser dropped the function (it was unused)
  Function* body;   // in the holder module
  AttributeList attributes;
  std::vector<GlobalValue*> standing_for;  // holder declarations, in the order of `names`
  std::vector<GlobalValue*> names;         // what they stand for, as the stand-in passed them
  unsigned first_name = 0;                 // the stand-in's argument that passes names[0]
  WeakVH stand_in;                         // the stand-in's call
};

// Moves the body of `function` into `holder`, naming there declarations in place of the
// module's globals, and gives the function a stand-in body: one call, of a declaration
// nobody defines, that passes the function itself, its arguments and every global the
// body names (intrinsics aside), and returns what that call returns. So all these escape
// and the optimiser assumes of them nothing the real body could break: it keeps each,
// changes no signature, and propagates no constant through them.
SetAside set_aside(Function& function, Module* holder, std::unordered_map<Type*, Function*>& unknowns) {
  SetAside held;
  held.function = &function;
  held.attributes = function.getAttributes();
  ValueToValueMapTy map;
  for (GlobalValue* g : globals_named(function)) {
    GlobalValue* decl = declare_like(g, holder);
    map[g] = decl;
    held.standing_for.push_back(decl);
    held.names.push_back(g);
  }
  held.body = Function::Create(function.getFunctionType(), GlobalValue::ExternalLinkage, function.getAddressSpace(),
                               "", holder);
  for (unsigned k = 0; k < function.arg_size(); k++) map[function.getArg(k)] = held.body->getArg(k);
  held.body->getBasicBlockList().splice(held.body->end(), function.getBasicBlockList());
  for (Instruction& i : instructions(*held.body)) RemapInstruction(&i, map, RF_NoModuleLevelChanges | RF_IgnoreMissingLocals);

  LLVMContext& ctx = function.getContext();
  Type* result = function.getReturnType();
  Function*& unknown = unknowns[result];
  if (!unknown) {
    unknown = Function::Create(FunctionType::get(result, true), GlobalValue::ExternalLinkage, "tesk.set_aside",
                               function.getParent());
  }
  std::vector<Value*> args{&function};
  for (Argument& arg : function.args()) args.push_back(&arg);
  held.first_name = args.size();
  for (GlobalValue* g : held.names) {
    if (!(isa<Function>(g) && cast<Function>(g)->isIntrinsic())) args.push_back(g);
  }
  IRBuilder<> b(BasicBlock::Create(ctx, "", &function));
  CallInst* call = b.CreateCall(unknown->getFunctionType(), unknown, args);
  held.stand_in = call;
  if (result->isVoidTy()) {
    b.CreateRetVoid();
  } else {
    b.CreateRet(call);
  }
  return held;
}

// The body goes back in place of its stand-in, naming again what the stand-in passes now
// (the optimiser may have merged a constant into another, which the call then names).
void put_back(SetAside& held) {
  auto* function = cast_or_null<Function>(static_cast<Value*>(held.function));
  if (!function) return;  // the optimiser dropped it: its body goes with the holder
  auto* call = cast<CallInst>(static_cast<Value*>(held.stand_in));
  Module* module = function->getParent();
  unsigned next = held.first_name;
  for (size_t k = 0; k < held.names.size(); k++) {
    GlobalValue* decl = held.standing_for[k];
    Value* now;
    if (auto* fn = dyn_cast<Function>(decl); fn && fn->isIntrinsic()) {
      now = module->getOrInsertFunction(fn->getName(), fn->getFunctionType()).getCallee();
    } else {
      now = call->getArgOperand(next++);
    }
    decl->replaceAllUsesWith(now);
  }
  for (unsigned k = 0; k < function->arg_size(); k++) held.body->getArg(k)->replaceAllUsesWith(function->getArg(k));
  while (!function->empty()) {
    BasicBlock& bb = function->back();
    bb.dropAllReferences();
    bb.eraseFromParent();
  }
  function->getBasicBlockList().splice(function->end(), held.body->getBasicBlockList());
  function->setAttributes(held.attributes);
}

// Gives a global that both parts of a split unit name one symbol of the unit's object:
// a local one becomes hidden under a name no other unit's object has.
void share_symbol(GlobalValue* g, const std::string& prefix, unsigned* serial) {
  if (!g->hasLocalLinkage() && g->hasName()) return;
  g->setName(prefix + (g->hasName() ? g->getName().str() : std::to_string((*serial)++)));
  g->setLinkage(GlobalValue::ExternalLinkage);
  g->setVisibility(GlobalValue::HiddenVisibility);
  g->setDSOLocal(true);
}

// A declaration in `into` of the symbol `g` is, as the code that names it needs it.
GlobalValue* declare_symbol(GlobalValue* g, Module& into) {
  GlobalValue* decl;
  if (auto* type = dyn_cast<FunctionType>(g->getValueType())) {
    Function* fn = Function::Create(type, GlobalValue::ExternalLinkage, g->getAddressSpace(), g->getName(), &into);
    if (auto* original = dyn_cast<Function>(g)) {
      fn->setCallingConv(original->getCallingConv());
      fn->setAttributes(original->getAttributes());
    }
    decl = fn;
  } else {
    auto* original = dyn_cast<GlobalVariable>(g);
    auto* var = new GlobalVariable(into, g->getValueType(), original && original->isConstant(),
                                   GlobalValue::ExternalLinkage, nullptr, g->getName(), nullptr,
                                   g->getThreadLocalMode(), g->getAddressSpace());
    if (original) var->setAlignment(original->getAlign());
    decl = var;
  }
  if (g->hasExternalWeakLinkage()) decl->setLinkage(GlobalValue::ExternalWeakLinkage);
  decl->setVisibility(g->getVisibility());
  decl->setDSOLocal(g->isDSOLocal());
  return decl;
}

// Whether a large function can be compiled in a module of its own, named from the
// other by its symbol alone.
bool movable(Function& fn) {
  return !fn.isDeclaration() && fn.hasOptNone() && !has_block_address(fn) && !fn.hasComdat() &&
         !fn.hasPersonalityFn() && !fn.hasPrefixData() && !fn.hasPrologueData() &&
         (fn.hasExternalLinkage() || fn.hasLocalLinkage());
}

// Whether the function nests loops deeper than the optimiser takes in reasonable time.
bool nests_deep_loops(Function& function) {
  // Each loop of a nest has a header block of its own.
  if (function.isDeclaration() || function.size() <= kDeepLoopNest) return false;
  DominatorTree tree(function);
  LoopInfo loops(tree);
  for (BasicBlock& bb : function) {
    if (loops.getLoopDepth(&bb) > kDeepLoopNest) return true;
  }
  return false;
}

}  // namespace

void with_large_bodies_set_aside(LLVMModuleRef module_ref, const std::function<void()>& run) {
  Module& module = *unwrap(module_ref);
  std::vector<Function*> large;
  for (Function& fn : module) {
    if (!fn.isDeclaration() && fn.hasOptNone() && !has_block_address(fn)) large.push_back(&fn);
  }
  if (large.empty()) return run();
  Module holder("set-aside", module.getContext());
  std::unordered_map<Type*, Function*> unknowns;
  std::vector<SetAside> held;
  for (Function* fn : large) held.push_back(set_aside(*fn, &holder, unknowns));
  run();
  for (SetAside& h : held) put_back(h);
  for (auto& [type, fn] : unknowns) {
    if (fn->use_empty()) fn->eraseFromParent();
  }
}

namespace {

// Instructions that may stand before a thread-local access in its block.
constexpr unsigned kThreadLocalLead = 64;

// The fast instruction selector takes no thread-local address, and at an instruction it
// cannot take it hands that instruction and all before it in the block to the full
// selector, whose time grows faster than the block: at the frame's pop, the end of a
// function of one huge block, that was all of it. Such an access starts a block of its
// own unless it stands near its block's start already (the frame's push).
void isolate_thread_local_accesses(Function& fn) {
  std::vector<Instruction*> at;
  for (BasicBlock& bb : fn) {
    unsigned index = 0;
    for (Instruction& i : bb) {
      Value* ptr = nullptr;
      if (auto* load = dyn_cast<LoadInst>(&i)) ptr = load->getPointerOperand();
      if (auto* store = dyn_cast<StoreInst>(&i)) ptr = store->getPointerOperand();
      auto* g = ptr ? dyn_cast<GlobalVariable>(ptr->stripPointerCasts()) : nullptr;
      if (g && g->isThreadLocal() && index > kThreadLocalLead) at.push_back(&i);
      index++;
    }
  }
  for (Instruction* i : at) i->getParent()->splitBasicBlock(i);
}

}  // namespace

unsigned move_large_functions(LLVMModuleRef module_ref, LLVMModuleRef into_ref, const std::string& prefix) {
  Module& module = *unwrap(module_ref);
  Module& into = *unwrap(into_ref);
  std::vector<Function*> large;
  for (Function& fn : module) {
    if (movable(fn)) large.push_back(&fn);
  }
  if (large.empty()) return 0;
  SmallVector<Module::ModuleFlagEntry, 8> flags;
  module.getModuleFlagsMetadata(flags);
  for (const Module::ModuleFlagEntry& flag : flags) into.addModuleFlag(flag.Behavior, flag.Key->getString(), flag.Val);

  unsigned serial = 0;
  ValueToValueMapTy map;  // what the moved bodies name, as `into` names it
  std::vector<Function*> moved;
  for (Function* fn : large) {
    share_symbol(fn, prefix, &serial);
    Function* copy = Function::Create(fn->getFunctionType(), GlobalValue::ExternalLinkage, fn->getAddressSpace(),
                                      fn->getName(), &into);
    copy->copyAttributesFrom(fn);
    map[fn] = copy;
    moved.push_back(copy);
  }
  for (size_t k = 0; k < large.size(); k++) {
    Function* fn = large[k];
    for (GlobalValue* g : globals_named(*fn)) {
      if (map.count(g)) continue;
      auto* intrinsic = dyn_cast<Function>(g);
      if (intrinsic && intrinsic->isIntrinsic()) {
        map[g] = into.getOrInsertFunction(g->getName(), intrinsic->getFunctionType(), intrinsic->getAttributes())
                     .getCallee();
        continue;
      }
      share_symbol(g, prefix, &serial);
      map[g] = declare_symbol(g, into);
    }
    Function* copy = moved[k];
    for (unsigned a = 0; a < fn->arg_size(); a++) {
      copy->getArg(a)->takeName(fn->getArg(a));
      map[fn->getArg(a)] = copy->getArg(a);
    }
    copy->getBasicBlockList().splice(copy->end(), fn->getBasicBlockList());
    for (Instruction& i : instructions(*copy)) RemapInstruction(&i, map, RF_NoModuleLevelChanges | RF_IgnoreMissingLocals);
    isolate_thread_local_accesses(*copy);
  }
  return static_cast<unsigned>(large.size());
}

bool is_large_function(LLVMValueRef fn) {
  static const unsigned kind = LLVMGetEnumAttributeKindForName("optnone", 7);
  return LLVMGetEnumAttributeAtIndex(fn, LLVMAttributeFunctionIndex, kind) != nullptr;
}

unsigned limit_large_functions(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  LLVMAttributeRef optnone = LLVMCreateEnumAttribute(ctx, LLVMGetEnumAttributeKindForName("optnone", 7), 0);
  LLVMAttributeRef noinline = LLVMCreateEnumAttribute(ctx, LLVMGetEnumAttributeKindForName("noinline", 8), 0);
  const unsigned limit = kLargeFunctionInstructions;
  unsigned marked = 0;
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    unsigned count = 0;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb && count <= limit; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i && count <= limit; i = LLVMGetNextInstruction(i)) count++;
    }
    Function& function = *unwrap<Function>(fn);
    if (count <= limit && !nests_deep_loops(function)) continue;
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, noinline);
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, optnone);
    fold_short_circuits(function);
    drop_single_phis(function);
    join_straight_blocks(function);
    skip_jump_blocks(function);
    split_long_blocks(function);
    demote_cross_block_values(function);
    marked++;
  }
  return marked;
}

}  // namespace tesk
