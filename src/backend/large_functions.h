#pragma once
// Very large functions (one expression of tens of thousands of operands, or generated
// code of that size) are compiled without the optimiser. Several of LLVM's analyses
// and its instruction selection take time that grows faster than the function (long
// chains of && and || in CFG simplification and jump threading, huge blocks in
// value numbering over memory), so past this size one function would take minutes.
// Such a function is kept as written and code for it is made by the fast path; only
// its && and || with a cheap right side become selects first, as the optimiser would
// have made them, since two blocks and a phi each weigh on every later step.
#include <llvm-c/Types.h>

namespace tesk {

// Instructions a function may have (frame clears included) and still be optimised.
constexpr unsigned kLargeFunctionInstructions = 20000;

// Marks each function above the limit optnone and noinline and turns its cheap && and
// || into selects; returns how many functions it marked.
unsigned limit_large_functions(LLVMModuleRef module);

// Whether the function is left out of optimising (limit_large_functions marked it).
bool is_large_function(LLVMValueRef fn);

}  // namespace tesk
