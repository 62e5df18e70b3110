#pragma once
// Type constructors and the core types of the runtime package. The operations on a
// Type record itself are its member functions (records.h).
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace tesk {

Type* new_type(Build* b, u64 kind);
Type* void_type(Build* b);
Type* null_type(Build* b);
Type* none_type(Build* b);
Type* generic_type(Build* b);  // the caller stores the parameter name
Type* fnptr_type(Build* b, FuncInfo* info);
Type* fn_type(Build* b, FuncInfo* info);
Type* array_type(Build* b, Type* sub, u64 count);
// items may be null (no result list written); both are stored, not copied.
Type* co_type(Build* b, std::vector<Type*>* items, ErrorMap* errors);
// Two or more items (or force): a multi; one item: that item; none: a new void.
Type* multi_type(Build* b, const std::vector<Type*>& items, bool force);
Type* error_code_type(Build* b, ErrorMap* errors);
Type* error_value_type(Build* b, std::string_view name, ErrorCode code);
Type* func_pointer_type(Func* func);
FuncInfo* new_func_info(Build* b);
ErrorMap* new_error_map(Build* b);

// Core types of the runtime namespace "type".
Type* core_type(Build* b, std::string_view name);
Type* string_type(Build* b);
Type* int_type(Build* b);
Type* f64_type(Build* b);
Type* ptr_type(Build* b);
Type* number_type(Build* b, u64 size, bool is_float, bool is_signed);
// Whether the range of the integer Type t holds the exact value v.
bool int_type_holds(const Type* t, i128 v);
// Whether every value of the integer Type h lies in the range of the integer Type w.
bool int_type_covers(const Type* w, const Type* h);
// The type as messages show it; empty for none.
std::string type_text(Type* t);

// What a zeroed value of t holds that no value of t may: a null class reference
// ("class"), function ("function") or coroutine ("coroutine"), itself or in an item of
// a fixed array or a property of an inline value. Null when zero bytes are a value of t.
const char* zeroed_reference_kind(Type* t);
// Why @undefined cannot stand where t is wanted, or empty where it can.
std::string undefined_refusal(Type* t);

// The errors a type may raise, as a set: the order they were written in means nothing
// and a missing map is no errors. A fn or fnptr holds them in its signature; a co, an
// error code and an error value in the Type itself. Instance keys (the export text) and
// compatibility read errors only through this, so two types that compat calls one
// key one instance, and two it tells apart key two.
struct ErrorSet {
  const ErrorMap* map = nullptr;

  static ErrorSet of(const Type* t);
  bool empty() const { return !map || map->empty(); }
  // Every error of have is one of these.
  bool covers(ErrorSet have) const;
  bool same(ErrorSet other) const { return covers(other) && other.covers(*this); }
  // The names in one order, whatever order they were written in.
  std::vector<std::string_view> sorted_names() const;
};

// Calls visit on every class t names: its own (unless it is `skip`), what it points to,
// the generic types of those classes, the items of a multi value and the arguments and
// results of a function type, in that order, to a depth of 16.
template <typename Visit>
void each_named_class(Type* t, Class* skip, const Visit& visit, int depth = 0) {
  if (!t || depth > 16) return;
  if (Class* own = t->class_) {
    if (own != skip) visit(own);
    if (own->generic_types) {
      for (Type* g : *own->generic_types) each_named_class(g, nullptr, visit, depth + 1);
    }
  }
  each_named_class(t->sub, skip, visit, depth + 1);
  if (t->items) {
    for (Type* item : *t->items) each_named_class(item, nullptr, visit, depth + 1);
  }
  if (t->func_info) {
    for (Type* a : t->func_info->args) each_named_class(a, nullptr, visit, depth + 1);
    for (Type* r : t->func_info->rets) each_named_class(r, nullptr, visit, depth + 1);
  }
}

// What carries a value of `have` to a place of `want`: the step that the type rule's
// walk (Type.compat) names where it accepts. fit_value takes the step at one level and
// asks again for the levels it reaches, so everything the rule accepts is carried out.
enum FitStep : u8 {
  FIT_REFUSED,  // the rule does not accept the pair
  FIT_SAME,     // the value serves as it is, bit for bit and in every use
  FIT_CUT,      // a longer fixed array: its first items (and theirs, when those are arrays)
  FIT_ITEMS,    // a fixed array whose items need a step: a new array of the fitted items
  FIT_GROUP,    // a group whose items need steps: each item fitted
  FIT_WRAP,     // a function: a wrapper of the wanted signature that calls it
};
FitStep fit_step(const Type* want, const Type* have);
// Whether carrying `have` to `want` wraps a function pointer, which only a constant
// function can have done (a computed one has nowhere to keep what the wrapper calls).
bool fit_needs_constant(const Type* want, const Type* have);

// "Incompatible types. Passing a 'HAVE' value to a 'WANT' type". Two types that print
// alike are told apart at the first place they part: by the files that declare two
// classes or enums of one name (two packages, or the program and the runtime), by two
// error sets, or by what the text hides (a coroutine's "?", @infinite). A fixed-array
// literal or local is named by its array, not by the reference that stands for it.
std::string incompatible_types(Type* have, Type* want);
// "Incompatible types. Passing a '...' value to a '...' type" through error_at,
// reported at the chunk when one is given.
void check_type_compat(Type* want, Type* have, ParseContext* ctx, Chunk* chunk);

}  // namespace tesk
