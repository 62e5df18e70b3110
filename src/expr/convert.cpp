// Implicit conversion of a value to a wanted Type, and the results of a call.
#include "expr/values.h"

#include <algorithm>
#include <unordered_set>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "lower/lowering.h"
#include "model/generics.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"
#include "stmt/statements.h"

namespace tesk {

namespace {

// Kinds whose values may simply be seen as a raw pointer.
constexpr u64 KINDS_AS_RAW_POINTER = kind_bit(TYPE_POINTER) | kind_bit(TYPE_NULL) | kind_bit(TYPE_RAW_POINTER) |
                                     kind_bit(TYPE_FNPTR) | kind_bit(TYPE_FN) | kind_bit(TYPE_CO);

// The signature a closure of the function pointer t takes where w is wanted: w's own
// when w accepts the function's, so that one wrapper both makes the closure and carries
// out what differs (a function that cannot fail called through a type that can).
FuncInfo* closure_target(Type* t, Type* w) {
  if (!w->func_info || !t->func_info) return nullptr;
  // A wrapper that could not carry the difference out is not made here: the closure
  // keeps the function's own signature and the caller's check refuses it where it stands.
  return w->compat(fn_type(t->build, t->func_info), 0) ? w->func_info : nullptr;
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
// where a pointer to w's value may point, or at a value that w accepts or that accepts
// w's (the caller's check then refuses it by the value's own type).
bool loads_as(Type* w, Type* t) {
  if (t->compat(pointer_like(w, t), 0)) return true;
  if ((t->kind != TYPE_POINTER && t->kind != TYPE_REFERENCE) || !t->sub) return false;
  // Either way round: a value the rule then refuses is named by the array it is.
  Type* pointed = t->get_pointed();
  return w->compat(pointed, 0) || pointed->compat(w, 0);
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

// A struct literal read whole where an inline value is wanted is filled in a local of
// its own instead of new memory of the library's, which nothing would free: the object
// its properties are stored into is pointed there.
void fill_struct_literal_here(Value* value, ParseContext* ctx, Scope* scope, Type* w) {
  if (value->kind != VAL_CLASS_INIT || !w->class_ || w->class_->kind != CLASS_STRUCT) return;
  Value* base = value->op1;
  Value* alloc = base && base->kind == VAL_COPY ? base->op1 : nullptr;
  if (!alloc || alloc->kind != VAL_CALL || !alloc->op1 || alloc->op1->kind != VAL_FUNC) return;
  if (alloc->op1->func != runtime_func(w->build, "mem", "alloc_ob") || base->ir_done) return;
  Decl* d = new_decl(w, false, "struct_literal");
  d->is_gc = 0;
  d->in_memory = 1;
  d->used = 1;
  scope->add_decl(d);
  base->op1 = value_reference(ctx, value_decl(d), 0);
}

// A constant that a value may turn out to be, and where it was written when that is not
// where the value is used (a value scope's return on a line of its own).
struct RouteConstant {
  Value* value = nullptr;
  Chunk* at = nullptr;
};

// What the values a value may turn out to be are, seen along the routes that hand a
// value on as it is: the copies a handler's, a case's or an inline scope's result makes,
// both arms of `?:`, the alternative of `??`, every return of a value scope, every case
// of a match, and a cast that keeps a constant's value (balancing's). A value the program
// computes ends a route. The constants are integers and floats, a float counting by its
// value cut toward zero.
enum RouteKind : u8 {
  ROUTE_HELD,      // only constants, each of which the wanted Type holds
  ROUTE_COMPUTED,  // some value computed, and no constant the Type cannot hold
  ROUTE_REFUSED,   // a constant the Type cannot hold: `out` is the first one
};

constexpr size_t WHOLE = ~size_t(0);

// Whether the integer Type t holds the constant c: a float one once cut toward zero, as
// its conversion cuts it.
bool holds_constant(const Type* t, const Value* c) {
  if (is_float_constant(c)) return int_type_holds_float(t, float_constant_value(c));
  return int_type_holds(t, constant_value(c));
}

// One step of the walk: a value to look at (its item `item` when that is not WHOLE,
// for a group of values), or the end of a cast's operand, whose constants the cast
// must keep.
struct RouteStep {
  Value* v = nullptr;
  Chunk* at = nullptr;
  size_t item = WHOLE;
  Value* cast_end = nullptr;  // set: the end of this cast's operand
  size_t mark = 0;            // with cast_end: where the operand's constants begin in `out`
};

// Appends the constants the value may turn out to be to `out`, in the order written;
// false where it may also be a value the program computes. Routes of any depth are
// walked on a list of its own, not the native stack; a value reached twice (a shared
// node, past the first few) is walked once.
bool route_constants(Value* root, std::vector<RouteConstant>& out) {
  bool all = true;
  std::vector<RouteStep> todo{{root, nullptr, WHOLE, nullptr, 0}};
  struct SeenHash {
    size_t operator()(const std::pair<Value*, size_t>& k) const {
      return std::hash<Value*>()(k.first) ^ (std::hash<size_t>()(k.second) * 31);
    }
  };
  std::unordered_set<std::pair<Value*, size_t>, SeenHash> seen;
  size_t steps = 0;
  // Children are pushed last first, so that they are walked in the order written.
  auto each = [&](const std::vector<Value*>& values, Chunk* at, size_t item, const std::vector<Chunk*>* chunks) {
    for (size_t i = values.size(); i-- > 0;) {
      Chunk* where = chunks && i < chunks->size() && (*chunks)[i] ? (*chunks)[i] : at;
      todo.push_back({values[i], where, item, nullptr, 0});
    }
  };
  while (!todo.empty()) {
    RouteStep step = todo.back();
    todo.pop_back();
    if (step.cast_end) {
      // A cast that keeps every constant's value hands them on; one that changes a
      // value (`(-1).@cast(u64)`) gives a value of its own.
      for (size_t i = step.mark; i < out.size(); i++) {
        if (!holds_constant(step.cast_end->type, out[i].value)) {
          out.resize(step.mark);
          all = false;
          break;
        }
      }
      continue;
    }
    Value* v = step.v;
    if (!v) {
      all = false;
      continue;
    }
    if (++steps > 64 && !seen.insert({v, step.item}).second) continue;
    size_t item = step.item;
    Chunk* at = step.at;
    if (item != WHOLE) {
      // One item of a group: the group's own, or that item of each way the group comes.
      if (v->kind == VAL_GROUP) {
        if (item < v->values.size())
          todo.push_back({v->values[item], at, WHOLE, nullptr, 0});
        else
          all = false;
        continue;
      }
      if (!kind_in(v->kind, kind_bit(VAL_COPY) | kind_bit(VAL_THIS_OR_THAT) | kind_bit(VAL_VALUE_SCOPE) |
                                kind_bit(VAL_PHI))) {
        all = false;
        continue;
      }
    } else if (is_int_constant(v) || is_float_constant(v)) {
      out.push_back({v, at});
      continue;
    }
    switch (v->kind) {
      case VAL_COPY: todo.push_back({v->op1, at, item, nullptr, 0}); break;
      case VAL_THIS_OR_THAT: each({v->op2, v->op3}, at, item, nullptr); break;
      case VAL_ALT_VALUE: each({v->op1, v->op2}, at, item, nullptr); break;
      case VAL_VALUE_SCOPE: {
        Value* phi = v->op1;
        if (!phi || phi->kind != VAL_PHI || !v->scope)
          todo.push_back({phi, at, item, nullptr, 0});
        else
          each(phi->values, at, item, &v->scope->vscope_chunks);
        break;
      }
      case VAL_PHI: each(v->values, at, item, nullptr); break;
      case VAL_RETURN_VALUE: todo.push_back({v->op1, at, v->number, nullptr, 0}); break;
      case VAL_DECL:
        // A match's result: what its cases give.
        if (v->pre_value && v->pre_value->kind == VAL_INLINE_SCOPE && !v->values.empty())
          each(v->values, at, WHOLE, nullptr);
        else
          all = false;
        break;
      case VAL_CAST:
        if (!v->type || v->type->kind != TYPE_INT) {
          all = false;
          break;
        }
        todo.push_back({nullptr, at, WHOLE, v, out.size()});
        todo.push_back({v->op1, at, WHOLE, nullptr, 0});
        break;
      default: all = false; break;
    }
  }
  return all;
}

RouteKind route_kind(Value* v, Type* w, RouteConstant& out) {
  std::vector<RouteConstant> found;
  bool all = route_constants(v, found);
  for (const RouteConstant& c : found) {
    if (!holds_constant(w, c.value)) {
      out = c;
      return ROUTE_REFUSED;
    }
  }
  return all ? ROUTE_HELD : ROUTE_COMPUTED;
}

std::vector<Value*> multi_items(Value* value);

// The first constant of the value, item by item where want is a group, that the
// integer Type it reaches cannot hold.
bool refused_constant_in(Value* v, Type* want, RouteConstant& out, Type*& place) {
  if (want->kind == TYPE_MULTI && want->items && v->type && v->type->kind == TYPE_MULTI) {
    std::vector<Value*> items = multi_items(v);
    if (items.size() != want->items->size()) return false;
    for (size_t i = 0; i < items.size(); i++)
      if (refused_constant_in(items[i], (*want->items)[i], out, place)) return true;
    return false;
  }
  if (want->kind != TYPE_INT || want->enum_) return false;
  place = want;
  return route_kind(v, want, out) == ROUTE_REFUSED;
}

// Whether a number of Type t converts to the integer Type w as it is stored: w is
// wider, or as wide with the other sign.
bool widens_to(const Type* t, const Type* w) {
  return t->size() < w->size() || (t->size() == w->size() && t->signed_ != w->signed_);
}

// The refusal of a value where want is wanted: at `at`, else where a constant that
// want cannot hold was written, with what to write instead of a negative one.
[[noreturn]] void refuse_value(ParseContext* ctx, Chunk* at, Value* value, Type* have, Type* want) {
  std::string msg = incompatible_types(have, want);
  RouteConstant found;
  Type* place = nullptr;
  if (refused_constant_in(value, want, found, place)) {
    if (!is_float_constant(found.value))
      msg += unsigned_constant_hint(found.value, place);
    else if (Type* from = want == place ? have : found.value->type; from->is_number() && widens_to(from, place))
      // Refused by its value alone: a value of its Type would be taken (an item of a
      // group is weighed by the constant's own).
      msg = float_constant_refusal(found.value, place);
    if (found.at) at = found.at;
  }
  if (at && ctx && ctx->parser) set_chunk(ctx->parser, at);
  error_at(ctx, msg);
}

[[noreturn]] void refuse_incompatible(ParseContext* ctx, Chunk* at, Type* have, Type* want) {
  if (at && ctx && ctx->parser) set_chunk(ctx->parser, at);
  error_at(ctx, incompatible_types(have, want));
}

Value* number_conversion(Value* value, Type* t, Type* w) {
  if (w->kind == TYPE_INT && !w->enum_ && !same_number_type(t, w)) {
    if (is_int_constant(value)) {
      // A constant is never cut: one that w holds becomes a constant of w, one that it
      // cannot hold stays as it is, for the caller's check to refuse.
      if (!int_type_holds(w, constant_value(value)) || !value->pre_ast.empty() || value->pre_value) return value;
      return value_int(value->number, w);
    }
    // Nor on its way: a value that may be a constant w cannot hold is not cast, and one
    // that can only be constants w holds is theirs, whatever the route's own Type.
    RouteConstant found;
    if (t->kind == TYPE_INT) {
      RouteKind route = route_kind(value, w, found);
      if (route == ROUTE_REFUSED) return value;
      if (route == ROUTE_HELD) return value_cast(value, w);
    } else if (route_kind(value, w, found) == ROUTE_REFUSED) {
      // A float constant too: one that w cannot hold once cut toward zero is no value of
      // w's, though the run time would give it one.
      return value;
    }
  }
  if (t->kind == TYPE_INT && w->kind == TYPE_FLOAT) return value_cast(value, w);
  u64 ts = t->size();
  u64 ws = w->size();
  if (w->kind == TYPE_FLOAT) return ts < ws ? value_cast(value, w) : value;
  if (widens_to(t, w)) return value_cast(value, w);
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

Value* value_to_call(ParseContext* ctx, Scope* scope, Value* value, Func* to, Type* w) {
  // Where the result would wrap a function pointer, the function is read for w, so that
  // its returns, where the function they give is still known, are carried there.
  if (fit_needs_constant(w, to->return_type)) {
    Chunk* site = ctx && ctx->parser ? chunk_here(ctx->parser) : nullptr;
    // A result that is never null stays so.
    Type* as = w->nullable && !to->return_type->nullable ? w->get_non_nullable() : w;
    to = to_function_for(to, as, site, ctx ? ctx->func : nullptr);
  }
  return value_function_call(value->type->build, scope, value_func(to), {value});
}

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
    fill_struct_literal_here(value, ctx, scope, w);
    return value_load_inline(value);
  }

  if (!w->compat(t, 0)) {
    if (Class* cls = t->get_class()) {
      if (Func* to = cls->find_to_function(w)) return value_to_call(ctx, scope, value, to, w);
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

// The constant functions a value may turn out to be, along every route a constant takes
// to a site: the copies a handler's or a value scope's result makes, a bound method (as a
// function pointer it is its function), both branches of `?:`, every return of a value
// scope. False where the value may be one the program computed.
bool constant_functions(Value* value, std::vector<Func*>& out, int depth = 0) {
  if (!value || depth > 64) return false;
  switch (value->kind) {
    case VAL_FUNC:
      if (!value->func) return false;
      if (std::find(out.begin(), out.end(), value->func) == out.end()) out.push_back(value->func);
      return true;
    case VAL_NULL:
      // A null stays null: fit_function keeps it apart.
      return true;
    case VAL_COPY:
      return constant_functions(value->op1, out, depth + 1);
    case VAL_THIS_OR_THAT:
      return constant_functions(value->op2, out, depth + 1) && constant_functions(value->op3, out, depth + 1);
    case VAL_VALUE_SCOPE:
      return constant_functions(value->op1, out, depth + 1);
    case VAL_PHI:
      for (Value* v : value->values)
        if (!constant_functions(v, out, depth + 1)) return false;
      return true;
    default:
      return false;
  }
}

// A value of want's signature for a value that is one of the constant functions it may
// turn out to be: the wrapper of the one it is, chosen by comparing it with each. The
// value is read once, where it stands, for what it does. Null where it may be computed.
// `make` clear: only whether it can be done (the first reading of a loop body makes no
// functions).
Value* wrap_constant(Value* value, ParseContext* ctx, Scope* scope, Type* want, bool make) {
  std::vector<Func*> funcs;
  if (!constant_functions(value, funcs) || funcs.empty()) return nullptr;
  if (!make) return value;
  Build* b = want->build;
  Type* bool_t = core_type(b, "bool");
  Value* chosen = nullptr;
  for (size_t i = funcs.size(); i-- > 0;) {
    Value* wrapped = value_function_adapter(ctx, value_func(funcs[i]), want->func_info, scope);
    if (!chosen) {
      chosen = wrapped;
      continue;
    }
    Value* is = value_compare(value, value_func(funcs[i]), OP_EQ, bool_t);
    chosen = value_this_or_that(is, wrapped, chosen, want);
  }
  // A plain constant needs no reading; anything else runs for what it does.
  if (value->kind == VAL_FUNC && !value->op1) return chosen;
  return funcs.size() == 1 ? value_copy(value, chosen) : chosen;
}

// The null an inline function reads as in the first reading of a loop body, through the
// copies a handler's or a value scope's result makes: a null no source can give, as its
// type is not nullable.
bool inline_placeholder(Value* value) {
  while (value && value->kind == VAL_COPY) value = value->op1;
  return value && value->kind == VAL_NULL && value->type && value->type->kind == TYPE_FNPTR && !value->type->nullable;
}

// A null through the copies a handler's or a value scope's result makes.
bool is_null_constant(Value* value) {
  while (value && value->kind == VAL_COPY) value = value->op1;
  return value && value->kind == VAL_NULL;
}

// A function value whose calls differ from want's: a value of want's signature that
// calls it. Null where none can be made: a function pointer that is no constant
// function has nowhere to keep what it calls.
Value* fit_function(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  Type* t = value->type;
  Type* plain = want->get_non_nullable();
  bool pointer = want->kind == TYPE_FNPTR;
  if (t->nullable && is_null_constant(value)) {
    // A null calls nothing: it is the wanted type's null (read for what it does).
    Value* null = value_null(want);
    return value->kind == VAL_NULL ? null : value_copy(value, null);
  }
  if (first_loop_reading(ctx)) {
    // The first reading of a loop body has a null in place of an inline function:
    // whether the second reading's function can be wrapped is told there.
    if (pointer && !inline_placeholder(value) && !wrap_constant(value, ctx, scope, plain, false)) return nullptr;
    Value* v = value_null_plain(plain);
    return t->nullable ? value_null(plain) : v;
  }
  Value* wrapped = pointer ? wrap_constant(value, ctx, scope, plain, true)
                           : value_copy(value_closure(ctx, value, {}, scope, want->func_info));
  if (!wrapped) return nullptr;
  wrapped->type = plain;
  return t->nullable ? null_stays_null(value, wrapped, want->get_nullable()) : wrapped;
}

Value* fit_or_null(Value* value, ParseContext* ctx, Scope* scope, Type* want);

// A fixed array literal, reached through the copies a handler's or an inline scope's
// result makes, made again with its items fitted to want; the copies' statements still
// run first. The items past want's count are not kept, yet each is still evaluated, in
// its order. A computed array has no items known apart from its memory: null.
Value* refit_literal(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  if (value->kind != VAL_COPY || !value->op1) return nullptr;
  Value* init = value->pre_value;
  if (!init || init->kind != VAL_ARRAY_INIT) {
    // The copy runs first for what it does (a handler's statements), then the new array.
    Value* inner = refit_literal(value->op1, ctx, scope, want);
    return inner ? value_copy(value, inner) : nullptr;
  }
  const std::vector<Value*>* elements = init->elements;
  if (!elements || elements->size() < want->count || !value->pre_ast.empty()) return nullptr;
  Value* storage = fixed_array_storage(ctx, scope, want);
  Type* uint = core_type(want->build, "uint");
  std::vector<Value*> items;
  items.reserve(want->count);
  Value* prev = nullptr;
  for (u64 i = 0; i < want->count; i++) {
    Value* item = (*elements)[i];
    // A repeat ("...") of one item: the same fitted value, so that a long run stays one.
    if (item == prev) {
      items.push_back(items.back());
      continue;
    }
    prev = item;
    Value* fitted;
    if (item->kind == VAL_PTRV && item->op1 == init->op1 && item->op2 && item->op2->kind == VAL_INT) {
      // A repeat of an item written in place reads the new array's item instead.
      fitted = value_ptrv(storage, want->sub, value_int(item->op2->number, uint));
    } else {
      fitted = fit_or_null(item, ctx, scope, want->sub);
      // An item written in place is made anew, or it would be in the old storage only.
      if (!fitted || (item->in_place && fitted == item)) return nullptr;
    }
    items.push_back(fitted);
  }
  Value* made = value_array_init(ctx, scope, storage, items, want->sub, want);
  // The items not kept run after those kept, for what they do (nothing can see whether
  // before or after a fill loop of the new array).
  std::vector<AstNode*>& stores = made->op2->scope->ast;
  for (u64 i = want->count; i < elements->size(); i++) {
    Value* item = (*elements)[i];
    if (item == (*elements)[i - 1] || (item->kind == VAL_PTRV && item->op1 == init->op1)) continue;
    // A nested literal written in place: its initialisation, not a load of what it wrote.
    if (item->kind == VAL_LOAD_INLINE && item->in_place && item->op1) item = item->op1;
    stores.push_back(ast_value_node(want->build, item));
  }
  return value_copy(made, storage);
}

Value* fit_items(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  if (value->kind != VAL_LOAD_INLINE || !value->op1) return nullptr;
  Value* made = refit_literal(value->op1, ctx, scope, want);
  return made ? value_load_inline(made, want) : nullptr;
}

Value* fit_or_null(Value* value, ParseContext* ctx, Scope* scope, Type* want) {
  Type* t = value->type;
  if (!t || !want || t == want) return value;
  switch (fit_step(want, t)) {
    case FIT_REFUSED: return nullptr;
    case FIT_SAME: return value;
    case FIT_CUT:
      // A longer fixed array's first items (of each item, when they are arrays too).
      return value_cast(value, want);
    case FIT_ITEMS: return fit_items(value, ctx, scope, want);
    case FIT_GROUP: {
      std::vector<Value*> items = multi_items(value);
      if (items.size() != want->items->size()) return nullptr;
      for (size_t i = 0; i < items.size(); i++) {
        items[i] = fit_or_null(items[i], ctx, scope, (*want->items)[i]);
        if (!items[i]) return nullptr;
      }
      return value_group(t->build, items, 1);
    }
    case FIT_WRAP: return fit_function(value, ctx, scope, want);
  }
  return nullptr;
}

}  // namespace

Value* fit_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at) {
  Value* fitted = fit_or_null(value, ctx, scope, want);
  if (!fitted) refuse_incompatible(ctx, at, value->type, want);
  return fitted;
}

void check_constant_fits(Parser* p, Value* v, Type* want) {
  RouteConstant found;
  Type* place = nullptr;
  if (!want || !refused_constant_in(v, want, found, place)) return;
  if (found.at) set_chunk(p, found.at);
  if (is_float_constant(found.value)) parse_error(p, float_constant_refusal(found.value, place));
  constant_out_of_range(p, found.value, place);
}

Value* coerce_value(Value* value, ParseContext* ctx, Scope* scope, Type* want, Chunk* at) {
  Value* converted = convert_value(value, ctx, scope, want);
  if (!converted->type || !want->compat(converted->type, 0)) refuse_value(ctx, at, value, converted->type, want);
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
