#pragma once
// Unit-level data: string constants and global variables.
#include <string>
#include <string_view>

#include "ir/records.h"

namespace tesk {

// The unit's constant for the text, made with the next number when missing.
StringConst* unit_string_const(Unit* unit, std::string_view text);
// Writes the constant's global once, and only for a used constant.
void ir_string_global(IrUnit* u, StringConst* sc);
// The global line of a constant.
void ir_string_line(TextWriter& w, const StringConst* sc);
// What every constant's symbol starts with.
constexpr std::string_view kStringSymbolPrefix = "tesk.str.";
// The symbol (without "@") of the constant holding `text`: the same in every unit and
// package, and different for every other text. The dots keep it apart from any name a
// program or C library gives, the digits after "tesk.str." from any the compiler does.
std::string ir_string_symbol(std::string_view text);
// "<{ i64, i64, [<n+1> x i8] }>", the IR type of a constant.
std::string ir_string_type(const StringConst* sc);
// Writes the global's line once per unit (external when it lives elsewhere).
void ir_declare_global(IrUnit* u, Global* g);
// The line of a global that lives in another unit.
void ir_external_global_line(TextWriter& w, const Global* g);
std::string ir_zero_init(Type* type);
// Writes the class's vtable once per unit: its size and its gc_free (or null), the same
// in every unit that names it.
void ir_vtable_global(IrUnit* u, Class* cls);

}  // namespace tesk
