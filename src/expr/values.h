#pragma once
// Constructors of Value nodes, implicit conversion, number balancing, math operators
// and string-literal values. Every constructor makes a new Value in the arena of the
// Build named by its arguments (or by the Type / record it is given).
#include <string_view>
#include <vector>

#include "expr/value.h"
#include "model/records.h"

namespace tesk {

// --- Value constructors -------------------------------------------------------------

// VAL_FUNC typed by a new fnptr Type carrying the function's signature.
Value* value_func(Func* func);
Value* value_string(Build* b, StringConst* sc);
// Marks the Decl used.
Value* value_decl(Decl* decl);
// Typed by the property's Type, immutable when read through an immutable object.
Value* value_prop(Property* prop, Value* object);
Value* value_int(u64 number, Type* type);
Value* value_float(f64 number, Type* type);
Value* value_return_value(Value* multi, u64 index, Type* type);
Value* value_memcpy(Build* b, Value* dest, Value* src, Value* count);
Value* value_math(Value* left, Value* right, u64 op, Type* type);
Value* value_compare(Value* left, Value* right, u64 op, Type* type);
// Also combines the narrowing lists of both operands.
Value* value_and_or(Value* left, Value* right, u64 op, Type* type);
Value* value_atomic(Value* target, Value* value, u64 op);
Value* value_atomic_store(Value* target, Value* value);
Value* value_atomic_load(Value* target);
Value* value_ptrv(Value* pointer, Type* element, Value* index);
// element null: u8.
Value* value_ptr_offset(Value* pointer, Value* offset, Type* element);
Value* value_incr(Value* target, u8 prefix);
Value* value_decr(Value* target, u8 prefix);
Value* value_bool(Build* b, u8 flag);
Value* value_cast(Value* value, Type* type);
// Sets Value.container_view when the parser reads the runtime containers' code.
Value* note_container_view(Parser* p, Value* v);
Value* value_not(Value* value);
// "Missing global type (bug). Name: " when the Global's Type is not read yet.
Value* value_global(Global* global);
// Pointer-like Types become their nullable variant.
Value* value_null(Type* type);
Value* value_null_plain(Type* type);
// Zero value of the Type; null for void.
Value* value_default(Type* type);
Value* value_undefined(Build* b);
Value* value_stack_alloc(Build* b, u64 bytes);
Value* value_this_or_that(Value* cond, Value* when_true, Value* when_false, Type* type);
// One value without force: that value itself.
Value* value_group(Build* b, const std::vector<Value*>& values, u8 force);
Value* value_value_scope(Scope* scope, Value* phi);
Value* value_setjmp(Build* b, Value* buffer);
Value* value_longjmp(Build* b, Value* buffer);
Value* value_symbol(std::string_view name, Type* type);
Value* value_assign(Value* target, Value* value);
// The same operand, to be given another Type by the caller.
Value* value_copy(Value* value);
// The same with a value that is evaluated first (given first, as pre_value).
Value* value_copy(Value* pre_value, Value* value);
Value* value_cond(Value* cond, Value* value);
// True when the call failed: its error code != 0. "Missing error code value (bug)".
Value* value_error_check(Build* b, Value* call);
Value* value_inline_scope(Scope* scope, Type* type);
Value* value_phi(const std::vector<Value*>& values, Type* type);
// "Trying to get reference from non-assignable value" for other kinds.
Value* value_reference(ParseContext* ctx, Value* value, u8 stable);
// The reference to a fixed array that stands for the array's value (a literal, an array
// passed on by reference): its Type is marked `array_value`. Other values unchanged.
Value* value_array_stand_in(Value* ref);
// A load of the inline struct, class or array a pointer points to; else the value.
Value* value_load_inline(Value* value);
// A load of the inline value of Type `as` that the pointer value points at.
Value* value_load_inline(Value* pointer, Type* as);
// A reference to a new local of the inline Type (a fixed array or a struct), which a
// literal's items fill.
Value* fixed_array_storage(ParseContext* ctx, Scope* scope, Type* array);
// The Type of the one value that a reference or pointer of Type t points at when that
// value is held there by pointer or as a number (an object pointer, an int), not
// inline: members of the target are reached by loading it first. Null otherwise.
Type* held_value_type(Type* t);
// That value read through the location (an assignable VAL_PTRV), or the location
// itself when it points at an inline value or at no single value.
Value* value_held(Value* location);

// --- Stores of GC references --------------------------------------------------------

// What a store of a GC reference into a place must tell the collector, which has to
// learn of every young object stored into an old one.
enum StoreBarrierKind : u8 {
  STORE_PLAIN,   // no GC reference, or a place outside the heap: a local, a global
  STORE_OBJECT,  // a slot of the GC object `owner`: its header decides (gc:property_update)
  STORE_ANY,     // an address that may lie in a heap object or not: gc:store_ref finds out
};
struct StoreBarrier {
  StoreBarrierKind kind = STORE_PLAIN;
  Value* owner = nullptr;
  Global* shared = nullptr;  // a shared global: not traced, so what it gets is shared first
};
StoreBarrier store_barrier(Value* target);
// Notes the runtime function that the barrier of a store into target calls as called
// by the context's function.
void note_store_barrier(ParseContext* ctx, Value* target);
// The call of gc:share_null_check with the value that a store into target needs first
// (the place is a shared global, directly or through a reference), or null.
Value* value_share_check(ParseContext* ctx, Scope* scope, Value* target, Value* value);

// --- Implicit conversion and call results -------------------------------------------

// The call of the `$to` function `to` of the value's class, for a place of Type w: a
// value of the function's own result, which fit_value carries to w.
Value* value_to_call(ParseContext* ctx, Scope* scope, Value* value, Func* to, Type* w);
// The null closure of the first reading of a loop body, which makes no closures: it has
// the signature the closure of the second reading gets (`target`, or the function
// pointer's own without what it captures), so the checks agree between the readings.
Value* placeholder_closure(Type* fnptr, FuncInfo* target);
// Never reports incompatible Types: callers check Type.compat afterwards.
Value* convert_value(Value* value, ParseContext* ctx, Scope* scope, Type* want);
// A value of Type want, or the report "Incompatible types. Passing a '...' value to a
// '...' type" (at `at` when given): the implicit conversions, the type rule's check,
// then fit_value. Every site where a value meets a wanted Type goes through it.
Value* coerce_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at = nullptr);
// Carries out what differs between a value and a wanted Type that accepts it where the
// value cannot serve as it is (same_representation): a fixed array is cut to the
// wanted items, a function gets a wrapper of the wanted signature (one that cannot
// fail then answers "no error"), a group is fitted item by item. Where nothing can do
// it (a function pointer variable, a coroutine) the value is refused as incompatible.
Value* fit_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at = nullptr);
// The declared results of a call that can fail, without error code and message.
Value* call_result_values(Value* call);

// --- Numbers and math operators -----------------------------------------------------

// An integer constant: a VAL_INT of an integer Type, whose number is its exact value
// read by that Type's signedness.
bool is_int_constant(const Value* v);
// One kind, size and signedness: the same number as far as its bits go.
bool same_number_type(const Type* a, const Type* b);
i128 constant_value(const Value* c);
// The one rule that types an integer constant of exact value v, written or folded: the
// first of the integer Types `hint` and `also` whose range holds v, else `int`, else
// `uint`; null beyond 64 bits.
Type* constant_type(Build* b, i128 v, Type* hint, Type* also = nullptr);
// The constant of exact value v typed by that rule, or the parse error "Number too
// large" at p when no integer Type holds it.
Value* value_constant(Parser* p, i128 v, Type* hint, Type* also = nullptr);
// A comparison that a constant decides: two integer constants, or one beyond the range
// of the other operand's integer Type (evaluated all the same). Null when the
// comparison runs.
Value* constant_comparison(Build* b, Value* left, Value* right, u64 op);
// Where a negative constant does not fit the unsigned integer Type t: what to write for
// the same bits, to follow the refusal ("" otherwise).
std::string unsigned_constant_hint(const Value* c, const Type* t);
// A float constant: a VAL_FLOAT of a float Type.
bool is_float_constant(const Value* v);
// Its value as the program sees it: rounded to an f32 for a 4-byte float.
f64 float_constant_value(const Value* c);
// An integer or float constant that runs nothing first.
bool plain_constant(const Value* v);
// The plain constant c as a constant of the float Type t, rounded as its conversion
// rounds: an integer straight to t's precision.
Value* float_constant_as(const Value* c, Type* t);
// Whether the integer Type t holds x cut toward zero (never NaN or an infinity).
bool int_type_holds_float(const Type* t, f64 x);
// "The constant X does not fit the type 'T'" for the float constant c that t cannot
// hold, with what to write for the bits of a negative one where t is unsigned.
std::string float_constant_refusal(const Value* c, const Type* t);
// A constant beside an integer variable (of an operator or of `?:`) that no 64-bit Type
// holds together with every value of the variable's Type: the parse error "The constant
// N does not fit the type 'T'" at p, naming the variable's Type. Nothing otherwise.
void check_constant_beside(Parser* p, Value* left, Value* right);
// The parse error at p "The constant N does not fit the type 'T'", with what to write
// for a negative constant's bits.
[[noreturn]] void constant_out_of_range(Parser* p, Value* c, Type* t);
// A constant that a value going where the integer Type want is kept (a compound
// assignment's operand, a match's result) may turn out to be, on any route, and that
// want cannot hold (a float one once cut toward zero): that parse error, or the float
// constant's, naming want, where the constant was written. Nothing otherwise.
void check_constant_fits(Parser* p, Value* v, Type* want);
// Brings two number operands to one Type; other operands come back as they are.
void balance_number_types(Build* b, Value*& left, Value*& right);
// A comparison without an operator function compares two values as they are held: a
// number, bool, pointer or error code. Any other value (inline struct, fixed array, a
// group of values, none) is refused at the context's position, the left side named
// first.
void check_comparable(ParseContext* ctx, Type* left, Type* right);
// Arithmetic, shift and bit operators: `$add` calls, pointer offsets, folded
// constants or VAL_MATH.
Value* math_op_value(Parser* p, Scope* scope, u64 op, Value* left, Value* right);
// `left + right` when it is String's own addition: the operands, converted, join the
// parts of a chain (left too when the chain starts); false, the operands converted as
// math_op_value would, for any other addition.
bool add_string_part(Parser* p, Scope* scope, std::vector<Value*>& parts, Value*& left, Value*& right);
// The value of a chain of String additions (`left` when there is none): the plain call
// for two parts, one join of all of them for more. Empties `parts`.
Value* join_string_parts(Parser* p, Scope* scope, std::vector<Value*>& parts, Value* left);

// --- String literals ----------------------------------------------------------------

// A VAL_STRING of the unit's constant for the text, noted as used by the function.
Value* value_string_literal(std::string_view text, ParseContext* ctx);

}  // namespace tesk
