#pragma once
// Very large functions (one expression of tens of thousands of operands, or generated
// code of that size) are compiled without the optimiser. Several of LLVM's analyses
// and its instruction selection take time that grows faster than the function (long
// chains of && and || in CFG simplification and jump threading, huge blocks in
// value numbering over memory), so past this size one function would take minutes.
// Such a function is kept as written and code for it is made by the fast path; only
// its && and || with a cheap right side become selects first, as the optimiser would
// have made them, since two blocks and a phi each weigh on every later step, and its
// blocks are tidied in ways that cost the code generator less: blocks that only jump on
// are skipped, and no value stays in a register from one block to another.
#include <llvm-c/Types.h>

#include <functional>
#include <string>

namespace tesk {

// Instructions a function may have (frame clears included) and still be optimised.
constexpr unsigned kLargeFunctionInstructions = 20000;
// Instructions a block of such a function keeps before the rest goes to a block of its own.
constexpr unsigned kLargeBlockInstructions = 1024;

// Loops a function may nest and still be optimised. The loop passes work on every loop
// with all the blocks inside it, and loop unswitching weighs each inner branch against
// each enclosing loop: the optimiser's time grows with the cube of the depth (one
// function of 16 nested loops takes it 0.08 s, 50 take 2 s, 100 take 18 s).
constexpr unsigned kDeepLoopNest = 16;

// Marks each function above either limit optnone and noinline, turns its cheap && and ||
// into selects, joins each block to the one predecessor that alone jumps to it, skips
// blocks that only jump on, cuts blocks longer than kLargeBlockInstructions, and gives
// every argument and value read outside its own block a stack slot; returns how many
// functions it marked.
unsigned limit_large_functions(LLVMModuleRef module);

// Whether the function is left out of optimising (limit_large_functions marked it).
bool is_large_function(LLVMValueRef fn);

// Runs `run` (the optimiser) with the body of each function left out of optimising held
// outside the module, and puts the bodies back after. The optimiser's passes skip such
// a function, yet first work out their analyses over it (memory SSA, loops, dominators,
// over and over): on one of 40000 blocks that took longer than making its code.
void with_large_bodies_set_aside(LLVMModuleRef module, const std::function<void()>& run);

// Moves each function left out of optimising, body and all, into `into` (an empty module
// of the same context), so that its code is made apart at the code generator's lowest
// level: at its usual level the register allocation and the analyses it needs take
// time that grows faster than the function. `module` keeps a declaration of each. A
// local global that both then name becomes hidden under `prefix` and its name, which
// must be unique to the unit, so that the two objects made from them are combined
// into the unit's one. Returns how many functions moved.
unsigned move_large_functions(LLVMModuleRef module, LLVMModuleRef into, const std::string& prefix);

}  // namespace tesk
