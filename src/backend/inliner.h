#pragma once
// The optimiser's inliner, with a budget per caller. LLVM weighs each call on its own:
// a function calling hundreds of middling functions once each (a generated main, a
// table of handlers) takes them all in and ends as one function of tens of thousands
// of instructions, where value numbering, instruction selection, register allocation
// and machine CSE take time that grows faster than the function. Past the budget a
// caller takes in only tiny callees, so a release build grows with the program.
namespace llvm {
class Pass;
}  // namespace llvm

namespace tesk {

// Instructions a caller may reach by inlining (its own, and those of the callees it
// took in so far, counted as they were before they were taken in). The largest
// function of the benchmarks' release builds is about 2,100 instructions.
constexpr unsigned kInlineCallerBudget = 6000;

// A callee of at most this many instructions is still taken in past the budget: it
// costs about what the call would (a getter, a check and a store).
constexpr unsigned kInlineTinyCallee = 12;

// The inliner with LLVM's cost model at `threshold` and the caller budget above.
llvm::Pass* create_budget_inliner(int threshold);

}  // namespace tesk
