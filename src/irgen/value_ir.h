#pragma once
// IR operands of Values: dispatch on the value kind, the memo that writes each Value
// once, and the addresses of values that denote places in memory.
#include <string>
#include <string_view>

#include "expr/value.h"
#include "ir/records.h"

namespace tesk {

// Writes the IR the value needs into the active block and returns its operand. Only
// the operands it evaluates are memoised, not the value itself.
std::string ir_value(IrUnit* u, Value* value);
// ir_value once per Value; later calls return the first operand. Records the block
// that was active when the operand became available.
std::string ir_value_cached(IrUnit* u, Value* value);
// The pointer operand of a value that denotes a place (local, property, element, global).
std::string ir_assignable(IrUnit* u, Value* value);
std::string ir_assignable_cached(IrUnit* u, Value* value);
// The operand of a value whose address serves accesses to its place's own bytes alone:
// the reference that member access makes of an inline value's place, one that an
// in-place initialiser writes through, one a statement makes for the values after it.
// Such a reference gives its place's address without the view that a reference used
// as a value makes (ir/class_views.h); a reference written as a value already, and any
// other value, give their operand.
std::string ir_object_operand(IrUnit* u, Value* value);
// The bytes of a value kept in memory for a copy made at once: a place read as it is
// (no copy of its own first: nothing can change it before the copy), else the
// operand. Other values: the operand.
std::string ir_value_bytes(IrUnit* u, Value* value);

// A fixed array given where one with fewer items is wanted (the types are compatible):
// its first items, as many as are wanted (of each item that is an array too), so that
// a store writes no more than its place holds. Any other operand is returned as it is.
std::string ir_fitted(IrUnit* u, std::string_view operand, Type* have, Type* want);
// The type of ir_fitted's operand: `want` where it fits the value, else `have`.
Type* ir_fit_type(Type* have, Type* want);
// ir_value_cached of a value stored into or returned as a place of Type want, which
// the front end has fitted it to (a fixed array is never longer than its place).
std::string ir_value_as(IrUnit* u, Value* value, Type* want);
// The same for a copy made at once into a place that shares no byte with the value's
// (ir_value_bytes).
std::string ir_bytes_as(IrUnit* u, Value* value, Type* want);
// A value kept in memory (a call's result, a value scope, `?:`, a group, a zero, a
// place read) written straight into `place`, which nothing can read while it is made
// (a new local); false, nothing written, for any other value.
bool ir_value_into(IrUnit* u, Value* value, std::string_view place);
// The local whose bytes the value is, read whole: the local, or a literal's storage
// that its own head fills; null for any other value.
Decl* ir_local_read(Value* v);
// Whether `v`, given as item `item` of the result (kWholeResult: as the result) to
// `place`, is the local that lives there already (IrFunc.result_decl). Writes nothing.
bool ir_is_result_local(IrUnit* u, Value* v, std::string_view place, u64 item);
// Such a value given there: its head runs, and nothing is copied. False, nothing
// written, for any other value.
bool ir_result_in_place(IrUnit* u, Value* v, std::string_view place, u64 item);
// A call's result kept in memory (through copies of it) written straight into `place`,
// a place the value may read but nothing the call runs can reach: the arguments are
// computed before the call writes. False, nothing written, for any other value.
bool ir_call_result_into(IrUnit* u, Value* value, std::string_view place);
// A value scope whose returns write their values into `place` (value_flow.cpp); false,
// nothing written, where they cannot.
bool ir_value_scope_into(IrUnit* u, Value* scope, std::string_view place);
// The call case with its result written to `place` (value_ops.cpp).
std::string ir_call_into(IrUnit* u, Value* call, std::string_view place);
// The items of a group kept in memory written into their fields of `place`, which
// none of them reads (value_ops.cpp).
void ir_group_into(IrUnit* u, Value* group, std::string_view place);

// Where `cond` holds, writes `panic` (a call that never returns) and `unreachable` in a
// block named `fail`; the code after goes on in a block named `ok` (value_ops.cpp).
void ir_panic_if(IrUnit* u, std::string_view cond, Value* panic, const char* fail, const char* ok);

// Cases split by file: operands and places (value_ir.cpp), calls, operators, memory and
// aggregates (value_ops.cpp), values that open blocks (value_flow.cpp). Each returns the
// operand of the value whose head ir_value has already written.
std::string ir_value_op(IrUnit* u, Value* value);
std::string ir_value_flow(IrUnit* u, Value* value);

}  // namespace tesk
