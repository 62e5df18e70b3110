#pragma once
// Assembly of one unit's whole IR file.
#include <string>
#include <vector>

#include "ir/records.h"

namespace tesk {

// The unit's IR text: intrinsic declarations, globals, function declarations, string
// constants, then the used functions (identical bodies as aliases). Run once per unit
// after Stage 3.
std::string unit_ir_text(IrUnit* u);
// After unit_ir_text: gives back the functions' IR texts (and the alias map viewing
// them), which nothing reads once the unit's text is assembled.
void release_function_texts(IrUnit* u);
void ir_alias(std::string& w, Func* func, Func* first);
void ir_intrinsics(std::string& w);

// The named metadata listing the functions whose property accesses the back end may
// tag (`ir_tagged_functions`): code of the runtime's containers and text, whose
// records no view reaches. A program's `extend` of such a class has the class's
// symbol prefix but is none of them.
constexpr const char* kTaggedFunctions = "tesk.tagged";
bool ir_takes_property_tags(const Func* f);
// Appends "!tesk.tagged = !{!N}" and "!N = !{ptr @a, ...}" for the functions; nothing
// for none. N is one number, the only numbered metadata of a unit's text.
void ir_tagged_functions(std::string& w, const std::vector<const Func*>& funcs);

}  // namespace tesk
