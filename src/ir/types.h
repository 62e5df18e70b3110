#pragma once
// IR type texts and function heads, and the declarations of used functions.
#include <string>
#include <vector>

#include "ir/records.h"

namespace tesk {

std::string ir_type(Type* type);
// Whether values of the type are kept in memory rather than as first-class IR values:
// inline values (and groups holding one) from 64 scalars on. Their operand is then a
// pointer to bytes of the value that nothing changes while the operand is in use; a
// function returns one through a first parameter `sret` and takes one `byval`.
bool ir_in_memory(Type* type);
// The IR type of an operand of the type: "ptr" for a value kept in memory.
std::string ir_operand_type(Type* type);
// The IR type a function of this result returns: "void" for a result kept in memory.
std::string ir_result_type(Type* type);
// Byte size and alignment of the type's IR form, as LLVM lays it out.
u64 ir_size(Type* type);
u64 ir_align(Type* type);
// The parameter through which a function writes a result kept in memory.
inline constexpr const char* kResultPointer = "%ret.sret";
// IrFunc.result_item of a local that is the whole result.
inline constexpr u64 kWholeResult = ~u64(0);
std::string ir_return_type(const std::vector<Type*>& types);
std::string ir_int_type(u64 size);
std::string ir_float_type(u64 size);
// One parameter: type, " noundef", " nonnull" for a non-nullable pointer, the name.
void ir_param(TextWriter& w, Type* type, std::string_view name);
// declare and with_prefix both set: a whole "declare" line; both clear: the
// parameter part of a definition, from "(" to " {\n".
void ir_func_header(TextWriter& w, Func* func, bool declare, bool with_prefix);
void declare_used_func(IrUnit* u, Func* func);
// Declares the function in the unit when needed; returns "@" + its export name.
std::string ir_func_ref(IrUnit* u, Func* func);

}  // namespace tesk
