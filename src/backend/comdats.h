#pragma once
// Comdat groups of a parsed unit for the object format of its target.
#include <llvm-c/Types.h>

#include <string_view>

namespace tesk {

// Mach-O has no comdat groups (its linker merges weak definitions of one name alone):
// drops them for an Apple triple, leaves the module as it is for any other.
void fit_comdats_to_triple(LLVMModuleRef module, std::string_view triple);

}  // namespace tesk
