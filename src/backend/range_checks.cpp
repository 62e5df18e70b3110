#include "backend/range_checks.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/LoopUtils.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <optional>
#include <unordered_set>
#include <vector>

namespace tesk {

namespace {

using namespace llvm;

// Loops larger than this are not copied: the copy would cost more than the checks.
constexpr unsigned kMaxLoopInstructions = 400;

// Each change rebuilds the function's analyses; past this many a function keeps the
// rest of its checks, so the pass stays linear in the function's size.
constexpr unsigned kMaxChanges = 16;

// A branch into a block that ends the program (an index panic) from inside a loop.
struct Check {
  BranchInst* branch;
  bool outcome;  // the condition's value whenever the index is inside the array
};

// `lhs pred rhs`, tested once before the loop.
struct Bound {
  ICmpInst::Predicate pred;
  const SCEV* lhs;
  const SCEV* rhs;
};

struct Plan {
  std::vector<Check> checks;
  std::vector<Bound> bounds;
};

// One side of the loop's exit test: its value on the first iteration and its step
// (0 when the side does not change in the loop).
struct Side {
  const SCEV* start;
  int64_t step;
};

// A block that leads only to the end of the program (an index panic), possibly through
// the plain exit blocks that loop passes put in front of it.
bool dead_end(const BasicBlock* block) {
  for (int hops = 0; hops < 4; ++hops) {
    const Instruction* end = block->getTerminator();
    if (isa<UnreachableInst>(end)) return true;
    auto* jump = dyn_cast<BranchInst>(end);
    if (!jump || jump->isConditional()) return false;
    block = jump->getSuccessor(0);
  }
  return false;
}

// 1 or -1 for an affine recurrence of `loop` that steps by one; 0 for anything else.
int64_t unit_step(const SCEVAddRecExpr* rec, const Loop* loop, ScalarEvolution& se) {
  if (!rec || rec->getLoop() != loop || !rec->isAffine()) return 0;
  auto* step = dyn_cast<SCEVConstant>(rec->getStepRecurrence(se));
  if (!step) return 0;
  if (step->getAPInt().isOne()) return 1;
  return step->getAPInt().isAllOnes() ? -1 : 0;
}

// Sides that move by one at most: while `lo < hi` holds, lo + 1 <= hi and hi - 1 >= lo,
// so neither wraps and both stay between their first values.
std::optional<Side> side_of(const SCEV* s, const Loop* loop, ScalarEvolution& se) {
  if (se.isLoopInvariant(s, loop)) return Side{s, 0};
  auto* rec = dyn_cast<SCEVAddRecExpr>(s);
  int64_t step = unit_step(rec, loop, se);
  if (step == 0) return std::nullopt;
  return Side{rec->getStart(), step};
}

// The value of `index pred length` for every index with 0 <= index < length.
bool inside_outcome(ICmpInst::Predicate pred) {
  switch (pred) {
    case ICmpInst::ICMP_ULT:
    case ICmpInst::ICMP_ULE:
    case ICmpInst::ICMP_SLT:
    case ICmpInst::ICMP_SLE:
    case ICmpInst::ICMP_NE:
      return true;
    default:
      return false;
  }
}

void add_bound(Plan& plan, ICmpInst::Predicate pred, const SCEV* lhs, const SCEV* rhs) {
  for (const Bound& b : plan.bounds) {
    if (b.pred == pred && b.lhs == lhs && b.rhs == rhs) return;
  }
  plan.bounds.push_back({pred, lhs, rhs});
}

// The loop goes on while `lo < hi`, lo never falling and hi never rising, so every
// iteration after the first starts with lo_start <= lo < hi <= hi_start (lo and hi as
// the exit test saw them at the end of the one before). An index that moves with lo
// or hi and stays within one of it then stays between lo_start and hi_start; with
// those bounds and the first iteration's index inside the array, no check can fail.
std::optional<Plan> plan_loop(Loop* loop, ScalarEvolution& se) {
  BasicBlock* latch = loop->getLoopLatch();
  BasicBlock* header = loop->getHeader();
  if (!latch || !loop->getLoopPreheader()) return std::nullopt;
  auto* exit_branch = dyn_cast<BranchInst>(latch->getTerminator());
  if (!exit_branch || !exit_branch->isConditional()) return std::nullopt;
  auto* exit_test = dyn_cast<ICmpInst>(exit_branch->getCondition());
  if (!exit_test || !exit_test->getOperand(0)->getType()->isIntegerTy()) return std::nullopt;
  bool stay_on_true = exit_branch->getSuccessor(0) == header;
  if (!stay_on_true && exit_branch->getSuccessor(1) != header) return std::nullopt;
  ICmpInst::Predicate pred = stay_on_true ? exit_test->getPredicate() : exit_test->getInversePredicate();
  const SCEV* a = se.getSCEV(exit_test->getOperand(0));
  const SCEV* b = se.getSCEV(exit_test->getOperand(1));
  if (pred == ICmpInst::ICMP_SGT || pred == ICmpInst::ICMP_UGT) {
    std::swap(a, b);
    pred = ICmpInst::getSwappedPredicate(pred);
  }
  std::optional<Side> sa = side_of(a, loop, se);
  std::optional<Side> sb = side_of(b, loop, se);
  if (!sa || !sb) return std::nullopt;
  Plan plan;
  Side lo, hi;
  bool is_unsigned = true;
  if (pred == ICmpInst::ICMP_SLT || pred == ICmpInst::ICMP_ULT) {
    if (sa->step < 0 || sb->step > 0) return std::nullopt;
    lo = *sa;
    hi = *sb;
    is_unsigned = pred == ICmpInst::ICMP_ULT;
  } else if (pred == ICmpInst::ICMP_NE) {
    // One side fixed, the other moving towards it by one: `!=` is `<` once lo starts
    // at or below hi.
    if (sa->step == 0) std::swap(sa, sb);
    if (sb->step != 0 || sa->step == 0) return std::nullopt;
    lo = sa->step > 0 ? *sa : *sb;
    hi = sa->step > 0 ? *sb : *sa;
    add_bound(plan, ICmpInst::ICMP_ULE, lo.start, hi.start);
  } else {
    return std::nullopt;
  }
  Type* side_type = exit_test->getOperand(0)->getType();
  const SCEV* zero = se.getZero(side_type);

  unsigned size = 0;
  for (BasicBlock* block : loop->blocks()) {
    size += block->size();
    auto* branch = dyn_cast<BranchInst>(block->getTerminator());
    if (!branch || !branch->isConditional() || branch == exit_branch) continue;
    int out = -1;
    for (int k = 0; k < 2; ++k) {
      if (!loop->contains(branch->getSuccessor(k)) && dead_end(branch->getSuccessor(k))) out = k;
    }
    if (out < 0) continue;
    auto* test = dyn_cast<ICmpInst>(branch->getCondition());
    if (!test || test->getOperand(0)->getType() != side_type) continue;
    const SCEV* index = se.getSCEV(test->getOperand(0));
    const SCEV* length = se.getSCEV(test->getOperand(1));
    ICmpInst::Predicate check = test->getPredicate();
    if (se.isLoopInvariant(index, loop)) {
      std::swap(index, length);
      check = ICmpInst::getSwappedPredicate(check);
    }
    if (!se.isLoopInvariant(length, loop)) continue;
    // Unsigned bounds say nothing of signed comparisons.
    if (is_unsigned && ICmpInst::isSigned(check)) continue;
    auto* rec = dyn_cast<SCEVAddRecExpr>(index);
    int64_t step = unit_step(rec, loop, se);
    if (step == 0) continue;
    // On iteration j >= 1 the index is lo (or hi) of iteration j - 1 plus `shift`.
    auto shift_from = [&](const Side& side) -> std::optional<int64_t> {
      if (step != side.step) return std::nullopt;
      auto* d = dyn_cast<SCEVConstant>(se.getMinusSCEV(rec->getStart(), side.start));
      if (!d || d->getAPInt().getMinSignedBits() > 32) return std::nullopt;
      return d->getAPInt().getSExtValue() + side.step;
    };
    // The index's largest value is hi_start + over (over is -1 or 0).
    int64_t over = 0;
    if (std::optional<int64_t> c = shift_from(lo); c && *c >= 0 && *c <= 1) {
      over = *c - 1;
    } else if (std::optional<int64_t> c = shift_from(hi); c && *c >= -1 && *c <= 0) {
      over = *c;
    } else {
      continue;
    }
    bool outcome = inside_outcome(check);
    // A check that fails for every index inside is no index check.
    if ((out == 0) == outcome) continue;
    plan.checks.push_back({branch, outcome});
    ICmpInst::Predicate below = is_unsigned ? ICmpInst::ICMP_ULT : ICmpInst::ICMP_SLT;
    ICmpInst::Predicate up_to = is_unsigned ? ICmpInst::ICMP_ULE : ICmpInst::ICMP_SLE;
    add_bound(plan, below, rec->getStart(), length);
    add_bound(plan, over == 0 ? below : up_to, hi.start, length);
    if (!is_unsigned) {
      add_bound(plan, ICmpInst::ICMP_SGE, rec->getStart(), zero);
      add_bound(plan, ICmpInst::ICMP_SGE, lo.start, zero);
    }
  }
  if (plan.checks.empty() || size > kMaxLoopInstructions) return std::nullopt;

  // The test before the loop computes the bounds where the loop may not have run at
  // all: nothing in it may trap there (a division by a value the loop's guard checked).
  SCEVExpander expander(se, header->getModule()->getDataLayout(), "bounds");
  const Instruction* at = loop->getLoopPreheader()->getTerminator();
  std::vector<Bound> left;
  for (const Bound& b : plan.bounds) {
    if (se.isKnownPredicate(ICmpInst::getInversePredicate(b.pred), b.lhs, b.rhs)) return std::nullopt;
    if (se.isKnownPredicate(b.pred, b.lhs, b.rhs)) continue;
    if (!expander.isSafeToExpandAt(b.lhs, at) || !expander.isSafeToExpandAt(b.rhs, at)) return std::nullopt;
    left.push_back(b);
  }
  plan.bounds = std::move(left);
  return plan;
}

// Sends a check's branch the way it goes for every index inside the array.
void fold_check(BranchInst* branch, bool outcome) {
  BasicBlock* keep = branch->getSuccessor(outcome ? 0 : 1);
  BasicBlock* drop = branch->getSuccessor(outcome ? 1 : 0);
  if (keep != drop) drop->removePredecessor(branch->getParent());
  BranchInst::Create(keep, branch);
  auto* test = dyn_cast<Instruction>(branch->getCondition());
  branch->eraseFromParent();
  if (test && test->use_empty()) test->eraseFromParent();
}

// Copies the loop; the test before it enters the copy, whose checks are folded, when
// every bound holds, and the original otherwise. Returns the copy's header.
BasicBlock* version_loop(Loop* loop, const Plan& plan, ScalarEvolution& se, DominatorTree& dt, LoopInfo& li) {
  BasicBlock* pre = loop->getLoopPreheader();
  Instruction* at = pre->getTerminator();
  SCEVExpander expander(se, pre->getModule()->getDataLayout(), "bounds");
  IRBuilder<> b(at);
  Value* ok = nullptr;
  for (const Bound& bound : plan.bounds) {
    Value* lhs = expander.expandCodeFor(bound.lhs, bound.lhs->getType(), at);
    Value* rhs = expander.expandCodeFor(bound.rhs, bound.rhs->getType(), at);
    b.SetInsertPoint(at);
    Value* test = b.CreateICmp(bound.pred, lhs, rhs);
    ok = ok ? b.CreateAnd(ok, test) : test;
  }

  BasicBlock* checked_pre = SplitBlock(pre, at, &dt, &li, nullptr, loop->getHeader()->getName() + ".checked");
  SmallVector<BasicBlock*, 8> exits;
  loop->getUniqueExitBlocks(exits);
  ValueToValueMapTy vmap;
  SmallVector<BasicBlock*, 8> blocks;
  Loop* copy = cloneLoopWithPreheader(checked_pre, pre, loop, vmap, ".unchecked", &li, &dt, blocks);
  remapInstructionsInBlocks(blocks, vmap);

  for (BasicBlock* exit : exits) {
    for (PHINode& phi : exit->phis()) {
      unsigned n = phi.getNumIncomingValues();
      for (unsigned i = 0; i < n; ++i) {
        BasicBlock* from = phi.getIncomingBlock(i);
        if (!loop->contains(from)) continue;
        Value* v = phi.getIncomingValue(i);
        auto it = vmap.find(v);
        phi.addIncoming(it != vmap.end() ? static_cast<Value*>(it->second) : v, cast<BasicBlock>(vmap[from]));
      }
    }
  }

  Instruction* old = pre->getTerminator();
  BranchInst::Create(cast<BasicBlock>(vmap[checked_pre]), checked_pre, ok, old);
  old->eraseFromParent();

  for (const Check& check : plan.checks) fold_check(cast<BranchInst>(vmap[check.branch]), check.outcome);
  return copy->getHeader();
}

bool has_dead_end_branch(const Function& function) {
  for (const BasicBlock& block : function) {
    auto* branch = dyn_cast<BranchInst>(block.getTerminator());
    if (!branch || !branch->isConditional()) continue;
    if (dead_end(branch->getSuccessor(0)) || dead_end(branch->getSuccessor(1))) return true;
  }
  return false;
}

struct RangeCheckPass : FunctionPass {
  static char ID;
  RangeCheckPass() : FunctionPass(ID) {}
  bool runOnFunction(Function& function) override { return version_range_checks(function); }
  StringRef getPassName() const override { return "Version loops on their index bounds"; }
};

char RangeCheckPass::ID = 0;

}  // namespace

bool version_range_checks(Function& function) {
  if (function.isDeclaration() || !has_dead_end_branch(function)) return false;
  TargetLibraryInfoImpl tli_impl{Triple(function.getParent()->getTargetTriple())};
  bool changed = false;
  std::unordered_set<const BasicBlock*> done;
  for (unsigned changes = 0; changes < kMaxChanges; ++changes) {
    DominatorTree dt(function);
    LoopInfo li(dt);
    if (li.empty()) break;
    TargetLibraryInfo tli(tli_impl, &function);
    AssumptionCache ac(function);
    ScalarEvolution se(function, tli, ac, dt, li);
    Loop* target = nullptr;
    std::optional<Plan> plan;
    for (Loop* loop : li.getLoopsInPreorder()) {
      if (!loop->isInnermost() || done.count(loop->getHeader())) continue;
      done.insert(loop->getHeader());
      if (!loop->isLoopSimplifyForm()) continue;
      plan = plan_loop(loop, se);
      if (plan) {
        target = loop;
        break;
      }
    }
    if (!target) break;
    changed = true;
    if (plan->bounds.empty()) {
      for (const Check& check : plan->checks) fold_check(check.branch, check.outcome);
      continue;
    }
    // Values of the loop used after it go through the exits' phis, which the copy joins.
    if (!target->isLCSSAForm(dt)) formLCSSA(*target, dt, &li, &se);
    done.insert(version_loop(target, *plan, se, dt, li));
  }
  return changed;
}

bool version_range_checks(LLVMModuleRef module) {
  bool changed = false;
  for (Function& function : *unwrap(module)) changed |= version_range_checks(function);
  return changed;
}

Pass* create_range_check_pass() { return new RangeCheckPass(); }

}  // namespace tesk
