/*
 * Redirects each use of a module's function aliases to the aliased function, found through pointer
 * casts; aliases of non-functions and unused aliases stay as they are.
 */
#include "backend/aliases.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalAlias.h>
#include <llvm/IR/Module.h>

namespace tesk {

void call_aliased_functions(LLVMModuleRef module) {
  for (llvm::GlobalAlias& alias : llvm::unwrap(module)->aliases()) {
    auto* target = llvm::dyn_cast<llvm::Function>(alias.getAliasee()->stripPointerCasts());
    if (target && !alias.use_empty()) alias.replaceAllUsesWith(target);
  }
}

}  // namespace tesk
