#pragma once
// Inlining across units in a build of several units: each unit's module receives the
// small functions of other units that its code calls (accessors, index checks, generic
// instances made elsewhere) as definitions the optimiser may inline but never emits.
#include <llvm-c/Types.h>

#include <string>
#include <string_view>

#include "driver/build.h"

namespace tesk {

// Sets Unit.imports of every used unit: the functions of other units its emitted code
// calls, and theirs in turn a few calls deep, each when its IR is small, as one module
// text per function. Run after Stage 3, while the functions' IR texts are there.
void choose_imports(Build* b);

// Links each function of `imports` into the module as an available_externally
// definition. A piece LLVM does not accept is left out (the calls stay calls). Returns
// false when linking failed part way: the module must then be made again without.
bool link_imports(LLVMModuleRef module, std::string_view imports);

}  // namespace tesk
