#include "backend/large_functions.h"

#include <llvm-c/Core.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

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

}  // namespace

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
    if (count <= limit) continue;
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, noinline);
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, optnone);
    fold_short_circuits(*unwrap<Function>(fn));
    marked++;
  }
  return marked;
}

}  // namespace tesk
