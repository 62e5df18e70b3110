#pragma once
// Index checks in loops whose indices move between two bounds: the loop is copied,
// and a test before it picks the copy without the checks when the bounds themselves
// are inside the array. The optimiser cannot drop such checks alone (the loop's exit
// compares two moving indices, or its exit was rewritten to `!=`), and the checks
// block the loads of the loop from moving.
#include <llvm-c/Types.h>

namespace llvm {
class Function;
class Pass;
}  // namespace llvm

namespace tesk {

// Versions the innermost loops of a function whose checks can all be decided before
// the loop; returns whether it changed anything.
bool version_range_checks(llvm::Function& function);

// The same for every function of a module (for tests).
bool version_range_checks(LLVMModuleRef module);

// A pass for the optimiser's pipeline, run after the loop optimisations and before
// redundant loads are removed.
llvm::Pass* create_range_check_pass();

}  // namespace tesk
