#pragma once
// Stack probes: a frame larger than the guard below the stack could take its first
// write beyond the guard, into unmapped memory, where the fault handler does not know
// it for an overflow, or into other mapped memory, which no fault stops. Frames of a
// page or less get no code for it.
#include <llvm-c/Types.h>

#include <string_view>

namespace tesk {

// Makes every function of the module touch the pages of its stack memory in order,
// from the top down, as it takes them. On x86-64 through the function attribute
// "probe-stack"="inline-asm" (probes in the prologue, and for variable allocations),
// except on Windows, which has its own (__chkstk). On AArch64, whose code generator
// ignores that attribute, the largest allocations of a frame that exceeds a page move
// into one block taken after a probe of its pages, and variable allocations are
// probed before they are taken. Runs last before code generation; `os` and `arch`
// name the target as Target does ("linux", "x64"). Returns how many functions changed.
unsigned probe_stack_frames(LLVMModuleRef module, std::string_view os, std::string_view arch);

}  // namespace tesk
