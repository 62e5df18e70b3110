#include "backend/inliner.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/InlineCost.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/IPO/Inliner.h>

#include <unordered_map>

namespace tesk {

namespace {

using namespace llvm;

unsigned instruction_count(const Function& fn) {
  unsigned count = 0;
  for (const BasicBlock& block : fn) count += static_cast<unsigned>(block.size());
  return count;
}

// LLVM's inliner for one threshold (as its own simple inliner weighs calls), which
// refuses calls into a caller past the budget.
struct BudgetInliner : LegacyInlinerBase {
  static char ID;
  InlineParams params;
  TargetTransformInfoWrapperPass* tti = nullptr;
  // Each caller's size with what it took in during this visit of its SCC. The inliner
  // visits a caller's SCC once per round and only then inlines into it, so a count made
  // at the first call weighed stays right, and counting once keeps the visit linear.
  std::unordered_map<const Function*, unsigned> grown;

  explicit BudgetInliner(int threshold) : LegacyInlinerBase(ID), params(getInlineParams(threshold)) {}

  StringRef getPassName() const override { return "Function inlining with a caller budget"; }

  void getAnalysisUsage(AnalysisUsage& usage) const override {
    usage.addRequired<TargetTransformInfoWrapperPass>();
    LegacyInlinerBase::getAnalysisUsage(usage);
  }

  bool runOnSCC(CallGraphSCC& scc) override {
    tti = &getAnalysis<TargetTransformInfoWrapperPass>();
    grown.clear();
    return LegacyInlinerBase::runOnSCC(scc);
  }

  InlineCost getInlineCost(CallBase& call) override {
    Function* callee = call.getCalledFunction();
    auto assumptions = [&](Function& fn) -> AssumptionCache& { return ACT->getAssumptionCache(fn); };
    InlineCost cost = llvm::getInlineCost(call, params, tti->getTTI(*callee), assumptions, GetTLI, nullptr, PSI);
    // Calls left as calls anyway, and calls the program asks to inline, are not weighed.
    if (!cost || cost.isAlways()) return cost;
    const Function* caller = call.getCaller();
    auto at = grown.find(caller);
    if (at == grown.end()) at = grown.emplace(caller, instruction_count(*caller)).first;
    unsigned size = instruction_count(*callee);
    if (at->second > kInlineCallerBudget && size > kInlineTinyCallee) {
      return InlineCost::getNever("the caller is past its budget");
    }
    at->second += size;
    return cost;
  }
};

char BudgetInliner::ID = 0;

}  // namespace

Pass* create_budget_inliner(int threshold) { return new BudgetInliner(threshold); }

}  // namespace tesk
