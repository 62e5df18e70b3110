#pragma once
// Where a function's GC frame is pushed, and what paths count as cold: rewrites of the
// parsed module before optimising, so that small functions whose frame serves only a
// rare path (an index panic building its message) stay small enough to inline.
#include <llvm-c/Types.h>

namespace llvm {
class Function;
}  // namespace llvm

namespace tesk {

// Pushes the frame of fn only where it is needed: at the nearest point outside loops
// that comes before every call made while a slot may hold a reference and before every
// other use of a slot, popping it again on each way out of the part of the function
// that point leads to. A frame needed nowhere goes. Returns whether fn changed.
bool sink_frame_push(llvm::Function& fn);

// The same for every function of a module.
void sink_frame_pushes(LLVMModuleRef module);

// Marks calls that end the program or leave by an error (those right before an
// `unreachable`: panic, exit, a coroutine's throw) as cold, so their paths are laid out
// and weighed as rare, and moved out of line before inlining.
void mark_cold_calls(LLVMModuleRef module);

}  // namespace tesk
