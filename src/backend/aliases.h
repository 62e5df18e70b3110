#pragma once
// A unit writes a function whose IR equals an earlier one's as an alias of it. A call
// through an alias is opaque to the optimiser (an alias of external linkage may be
// replaced when the program is linked), so two instances of a generic class with the
// same code, say Array[int] and Array[uint], would keep every call to their methods.
#include <llvm-c/Types.h>

namespace tesk {

// Makes every call and reference in the module name the function an alias stands for:
// the alias is the same code, and nothing replaces it in a linked program.
void call_aliased_functions(LLVMModuleRef module);

}  // namespace tesk
