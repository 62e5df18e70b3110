// Implicit conversion of a value to a wanted Type, and the results of a call.
#include "expr/values.h"

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "lower/lowering.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"

namespace tesk {

namespace {

// Kinds whose values may simply be seen as a raw pointer.
constexpr u64 KINDS_AS_RAW_POINTER = kind_bit(TYPE_POINTER) | kind_bit(TYPE_NULL) | kind_bit(TYPE_RAW_POINTER) |
                                     kind_bit(TYPE_FNPTR) | kind_bit(TYPE_FN) | kind_bit(TYPE_CO);

// The null closure of the first reading of a loop body: no wrapper is made then. It
// has the signature the closure of the second reading gets (the wanted one, or the
// function's own), so the callers' checks agree between the two readings.
Value* placeholder_closure(Type* fnptr, FuncInfo* target) {
  Build* b = fnptr->build;
  FuncInfo* from = target ? target : fnptr->func_info;
  FuncInfo* info = new_func_info(b);
  info->args = from->args;
  info->rets = from->rets;
  info->errors = new_error_map(b);
  if (from->errors) *info->errors = *from->errors;
  info->infinite = from->infinite;
  info->can_error = !info->errors->empty();
  return value_null_plain(fn_type(b, info));
}

bool signature_fits(const FuncInfo* want, const FuncInfo* have);

// Whether fit_value can make a value of `have` that is no constant function (a wrapper's
// argument, a call's result) serve where `want` is wanted. Asked before a wrapper is
// made, so that what it cannot carry out is refused where the user wrote it.
bool fits(const Type* want, const Type* have) {
  if (same_representation(want, have)) return true;
  switch (want->kind) {
    case TYPE_ARRAY: return true;
    case TYPE_MULTI:
      if (!want->items || !have->items || want->items->size() != have->items->size()) return false;
      for (size_t i = 0; i < want->items->size(); i++)
        if (!fits((*want->items)[i], (*have->items)[i])) return false;
      return true;
    case TYPE_FN: return signature_fits(want->func_info, have->func_info);
    default: return false;
  }
}

// Whether a wrapper of `want`'s signature can call a function of `have`'s: it fits the
// caller's arguments to the function's and the function's results to the caller's.
bool signature_fits(const FuncInfo* want, const FuncInfo* have) {
  for (size_t i = 0; i < want->args.size(); i++)
    if (!fits(have->args[i], want->args[i])) return false;
  for (size_t i = 0; i < want->rets.size(); i++)
    if (!fits(want->rets[i], have->rets[i])) return false;
  return true;
}

// The signature a closure of the function pointer t takes where w is wanted: w's own
// when w accepts the function's, so that one wrapper both makes the closure and carries
// out what differs (a function that cannot fail called through a type that can).
FuncInfo* closure_target(Type* t, Type* w) {
  if (!w->func_info || !t->func_info) return nullptr;
  Type* as_fn = fn_type(t->build, t->func_info);
  // A wrapper that could not carry the difference out is not made here: the closure
  // keeps the function's own signature and fit_value refuses it where it stands.
  return w->compat(as_fn, 0) && signature_fits(w->func_info, t->func_info) ? w->func_info : nullptr;
}

// A pointer to what w holds, asked whether t may point there too: the count is t's,
// since the load reads as many items as t points at and the caller's check compares
// those with w's.
Type* pointer_like(Type* w, Type* t) {
  Type* r = w->get_ref();
  if (r->kind == TYPE_POINTER && r->count != 0 && t->count != 0 && r->count != t->count) r->count = t->count;
  return r;
}

// Whether a value of t reads as the inline value w wants through a load: t points
// where a pointer to w's value may point, or at what w accepts (an array of longer
// arrays among them).
bool loads_as(Type* w, Type* t) {
  if (t->compat(pointer_like(w, t), 0)) return true;
  return (t->kind == TYPE_POINTER || t->kind == TYPE_REFERENCE) && t->sub && w->compat(t->get_pointed(), 0);
}

bool reading_loop_first(ParseContext* ctx) { return ctx && ctx->parser && ctx->parser->in_loop; }

bool first_loop_reading(ParseContext* ctx) {
  if (!reading_loop_first(ctx)) return false;
  ctx->parser->build->loop_mode_effects++;
  return true;
}

// `wrapped` (a wrapper of the function `value`) where `value` is set, else the null of
// `nullable`: a null function gives a null wrapper, not one that would call null.
Value* null_stays_null(Value* value, Value* wrapped, Type* nullable) {
  Value* is_set = value_compare(value, value_null(value->type), OP_NE, core_type(value->type->build, "bool"));
  return value_this_or_that(is_set, wrapped, value_null(nullable), nullable);
}

[[noreturn]] void refuse_incompatible(ParseContext* ctx, Chunk* at, Type* have, Type* want) {
  if (at && ctx && ctx->parser) set_chunk(ctx->parser, at);
  error_at(ctx, incompatible_types(have, want));
}

Value* number_conversion(Value* value, Type* t, Type* w) {
  if (t->kind == TYPE_INT && w->kind == TYPE_FLOAT) return value_cast(value, w);
  u64 ts = t->size();
  u64 ws = w->size();
  if (w->kind == TYPE_FLOAT) return ts < ws ? value_cast(value, w) : value;
  if (ts < ws || (ts == ws && t->signed_ != w->signed_)) return value_cast(value, w);
  return value;
}

Value* multi_conversion(Value* value, ParseContext* ctx, Scope* scope, Type* t, Type* w) {
  std::vector<Value*> items;
  if (!value->items.empty()) {
    items = value->items;
  } else if (t->items) {
    items.reserve(t->items->size());
    for (size_t i = 0; i < t->items->size(); i++) items.push_back(value_return_value(value, i, (*t->items)[i]));
  } else {
    items.push_back(value);
  }
  if (items.size() != w->items->size()) return value;
  for (size_t i = 0; i < items.size(); i++) items[i] = convert_value(items[i], ctx, scope, (*w->items)[i]);
  // One item is that item itself; none is a group typed void.
  return value_group(t->build, items, 0);
}

}  // namespace

Value* convert_value(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  Type* t = value->type;
  Type* w = want;
  if (!t || !w) return value;
  if (w->kind == TYPE_VOID) return value;

  // A value held inline is passed on by reference, which can be written through: as
  // with "&", it needs write access.
  if (t->is_inline() && w->is_pointer_sized()) {
    if (ctx && ctx->parser) require_store_access(ctx->parser, value);
    return value_array_stand_in(value_reference(ctx, value, 0));
  }

  if (t->kind == TYPE_FNPTR && w->kind == TYPE_FN) {
    if (!t->func_info) error_at(ctx, "Missing type function info");
    FuncInfo* target = closure_target(t, w);
    if (first_loop_reading(ctx)) {
      Value* placeholder = placeholder_closure(t, target);
      if (t->nullable) placeholder->type = placeholder->type->get_nullable();
      return placeholder;
    }
    Value* closure = value_closure(ctx, value, {}, scope, target);
    return t->nullable ? null_stays_null(value, closure, closure->type->get_nullable()) : closure;
  }

  if (w->is_inline() && loads_as(w, t)) {
    if (!t->is_pointer_sized()) return value;
    return value_load_inline(value);
  }

  if (!w->compat(t, 0)) {
    if (Class* cls = t->get_class()) {
      if (Func* to = cls->find_to_function(w)) {
        Value* call = value_function_call(t->build, scope, value_func(to), {value});
        call->type = w;
        return call;
      }
    }
  }

  if (t->is_number() && w->is_number()) return number_conversion(value, t, w);

  if (w->kind == TYPE_RAW_POINTER) {
    if (kind_in(t->kind, KINDS_AS_RAW_POINTER)) {
      if (!value->raw_from && t != w) value->raw_from = t;
      value->type = w;
      return value;
    }
    if (t->kind == TYPE_INT) return value_cast(value, w);
  }

  if (w->kind == TYPE_MULTI && t->kind == TYPE_MULTI && w->items) return multi_conversion(value, ctx, scope, t, w);

  return value;
}

namespace {

// The items of a multi value: its group's values, else one per item of its Type.
std::vector<Value*> multi_items(Value* value) {
  if (value->kind == VAL_GROUP && !value->values.empty()) return value->values;
  if (!value->items.empty()) return value->items;
  std::vector<Value*> items;
  Type* t = value->type;
  if (t->items) {
    items.reserve(t->items->size());
    for (size_t i = 0; i < t->items->size(); i++) items.push_back(value_return_value(value, i, (*t->items)[i]));
  }
  return items;
}

// The constant function a value stands for, through the copies that a handler's or a
// value scope's result makes; null for any other value. A bound method has its
// receiver here only.
Value* constant_function(Value* value) {
  while (value && value->kind == VAL_COPY) value = value->op1;
  return value && value->kind == VAL_FUNC && value->func && !value->op1 ? value : nullptr;
}

// The null an inline function reads as in the first reading of a loop body, through the
// copies a handler's or a value scope's result makes: a null no source can give, as its
// type is not nullable.
bool inline_placeholder(Value* value) {
  while (value && value->kind == VAL_COPY) value = value->op1;
  return value && value->kind == VAL_NULL && value->type && value->type->kind == TYPE_FNPTR && !value->type->nullable;
}

// A function value whose calls differ from want's: a value of want's signature that
// calls it. Null where none can be made: a function pointer that is no constant
// function has nowhere to keep what it calls.
Value* fit_function(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  Type* t = value->type;
  Type* plain = want->get_non_nullable();
  Value* constant = want->kind == TYPE_FNPTR ? constant_function(value) : nullptr;
  // The first reading of a loop body has a null in place of an inline function: whether
  // the second reading's function can be adapted is told there.
  if (want->kind == TYPE_FNPTR && !constant && !(reading_loop_first(ctx) && inline_placeholder(value))) return nullptr;
  if (!signature_fits(want->func_info, t->func_info)) return nullptr;
  if (first_loop_reading(ctx)) {
    Value* v = value_null_plain(plain);
    return t->nullable ? value_null(plain) : v;
  }
  Value* adapted;
  if (constant) {
    adapted = value_function_adapter(ctx, constant, want->func_info, scope);
    // What the value ran to be that function (a handler's statements) still runs.
    adapted = constant == value ? value_copy(adapted) : value_copy(value, adapted);
  } else {
    adapted = value_copy(value_closure(ctx, value, {}, scope, want->func_info));
  }
  adapted->type = plain;
  return t->nullable ? null_stays_null(value, adapted, want->get_nullable()) : adapted;
}

}  // namespace

Value* fit_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at) {
  Type* t = value->type;
  if (!t || !want || same_representation(want, t)) return value;
  Value* fitted = nullptr;
  switch (want->kind) {
    case TYPE_ARRAY:
      // A longer fixed array's first items (of each item, when they are arrays too).
      fitted = value_cast(value, want);
      break;
    case TYPE_MULTI: {
      std::vector<Value*> items = multi_items(value);
      if (items.size() != want->items->size()) break;
      for (size_t i = 0; i < items.size(); i++) items[i] = fit_value(items[i], ctx, scope, (*want->items)[i], at);
      fitted = value_group(t->build, items, 1);
      break;
    }
    case TYPE_FN:
    case TYPE_FNPTR:
      fitted = fit_function(value, ctx, scope, want);
      break;
    default:
      // A coroutine runs already: its results lie where its own type puts them.
      break;
  }
  if (!fitted) refuse_incompatible(ctx, at, t, want);
  return fitted;
}

Value* coerce_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at) {
  Value* converted = convert_value(value, ctx, scope, want);
  if (!converted->type || !want->compat(converted->type, 0)) refuse_incompatible(ctx, at, converted->type, want);
  return fit_value(converted, ctx, scope, want, at);
}

Value* call_result_values(Value* call) {
  if (call->kind != VAL_CALL || (!call->err_code && !call->err_msg)) return call;
  Type* ct = call->type;
  Build* b = ct->build;
  std::vector<Value*> results;
  if (!call->items.empty()) {
    results = call->items;
  } else if (ct->kind == TYPE_MULTI && ct->items) {
    // The error results start at the error code's index; items from there are no results.
    size_t n = ct->items->size();
    Value* code = call->err_code;
    if (code && code->kind == VAL_RETURN_VALUE && code->number < n) n = code->number;
    for (size_t i = 0; i < n; i++) results.push_back(value_return_value(call, i, (*ct->items)[i]));
  } else {
    results.push_back(call);
  }
  std::vector<Value*> list;
  list.reserve(results.size());
  for (Value* r : results)
    if (r != call->err_code && r != call->err_msg) list.push_back(r);
  return value_group(b, list, 0);
}

}  // namespace tesk
