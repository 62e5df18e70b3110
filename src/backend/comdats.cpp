/*
 * Clears the comdat of every global variable and function when the triple contains "-apple-"; for
 * any other triple the module is returned untouched.
 */
#include "backend/comdats.h"

#include <llvm-c/Comdat.h>
#include <llvm-c/Core.h>

namespace tesk {

void fit_comdats_to_triple(LLVMModuleRef module, std::string_view triple) {
  if (triple.find("-apple-") == std::string_view::npos) return;
  for (LLVMValueRef g = LLVMGetFirstGlobal(module); g; g = LLVMGetNextGlobal(g)) LLVMSetComdat(g, nullptr);
  for (LLVMValueRef f = LLVMGetFirstFunction(module); f; f = LLVMGetNextFunction(f)) LLVMSetComdat(f, nullptr);
}

}  // namespace tesk
