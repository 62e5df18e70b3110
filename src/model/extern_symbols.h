#pragma once
// An extern declaration names a symbol from outside the program (C). One naming a
// symbol the build defines itself would reach that item past all the compiler knows of
// it: a runtime global read under C's name and any type views nothing the global's own
// name would, and a function both declared and defined in a module of the whole
// program is refused by LLVM. Such a declaration is refused where it stands.
#include <string>
#include <string_view>

#include "model/records.h"

namespace tesk {

// What of the build defines `symbol`, as the error names it ("the global
// 'gc:arena_base'"); empty when nothing does. Complete once Stage 1 has run: the only
// symbols a name can spell are those of the runtime's top-level functions and globals,
// of the program's entry and main function, and of the allocator pools, which Stage 3
// makes (named by their shape).
std::string symbol_definition(Build* b, std::string_view symbol);

// Stage 2.4: a parse error at the declaration when the extern global or function names
// a symbol the build defines.
void check_extern_global(Global* g);
void check_extern_func(Func* f);

}  // namespace tesk
