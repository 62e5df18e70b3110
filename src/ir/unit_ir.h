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

// The named metadata listing, by symbol, the functions whose property accesses the
// back end may tag: code of the runtime's containers and text, whose records no view
// reaches, and the program's functions whose accesses are all to classes that no code
// views (ir/class_views.h). A program's `extend` of a runtime class has the class's
// symbol prefix but is none of the former. The list travels beside the unit's text,
// never in it (unit_tag_list).
constexpr const char* kTaggedFunctions = "tesk.tagged";
// The runtime's container and text code.
bool ir_is_container_code(const Func* f);
bool ir_takes_property_tags(const Func* f);
// Appends "!tesk.tagged = !{!N}" and "!N = !{!\"a\", ...}" naming the functions; nothing
// for none. N is one number, the only numbered metadata of the text.
void ir_tagged_functions(std::string& w, const std::vector<const Func*>& funcs);
// After unit_ir_text: the unit's list as a piece of its imports (backend/imports.h),
// which the object stage links in and keeps in the unit's stamp; "" for none. A
// definition that others of the unit alias is listed only when each of them may be.
std::string unit_tag_list(IrUnit* u);

}  // namespace tesk
