// Index access: v[a, b] through the class's "$offset" / "$offset_assign" functions, or
// direct element access of fixed arrays and typed pointers.
#include <string>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/read_value.h"
#include "expr/values.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/control.h"
#include "util/strings.h"

namespace tesk {

namespace {

Class* value_class(Value* v) { return v->type ? v->type->get_class() : nullptr; }

std::string constant_text(i128 v) {
  if (v >= 0) return std::to_string(static_cast<u64>(v));
  return "-" + std::to_string(static_cast<u64>(-v));
}

// A fixed array (or a pointer or `&` to one) has a count: an index known while building
// must lie inside it. An index that is only known when it runs is tested then
// (`index_check`).
void check_constant_index(Parser* p, Type* t, Value* index) {
  if (t->count == 0 || !is_int_constant(index)) return;
  i128 i = constant_value(index);
  if (i >= 0 && i < static_cast<i128>(t->count)) return;
  parse_error(p, "Index " + constant_text(i) + " is out of bounds of a fixed array of length " +
                     std::to_string(t->count));
}

// An item of a fixed array at an index known only when it runs: its IR tests the index
// against the count (Value.number) and calls op3 when it lies outside, which ends the
// program as an Array's index does ("index out of range").
void index_check(Parser* p, Scope* scope, Value* item, u64 count) {
  Build* b = p->build;
  Func* fail = runtime_func(b, "type", "index_panic");
  context_note_func(p->context, fail);
  Type* uint_type = runtime_class_type(b, "type", "uint");
  // Its own cast: the call is written where the index failed, and nothing else may use
  // an operand made there.
  Value* shown = value_cast(item->op2, uint_type);
  item->op3 = value_function_call(b, scope, value_func(fail), {shown, value_int(count, uint_type)});
  item->number = count;
}

Value* direct_index(Parser* p, Scope* scope, Value* receiver) {
  if (receiver->type->kind == TYPE_ARRAY) receiver = value_reference(p->context, receiver, 0);
  Type* t = receiver->type;
  bool indexable = t->kind == TYPE_POINTER || t->kind == TYPE_RAW_POINTER || t->kind == TYPE_REFERENCE;
  if (!indexable || !t->sub) parse_error(p, "Type: '" + t->to_text() + "' has no '[]' get offset function");
  // An index is a number of items whatever the value around the access wants.
  push_type_hint(p, int_type(p->build));
  Value* index = read_value(p, scope, PRIO_ALL, 0);
  pop_type_hint(p);
  if (!index->type || index->type->kind != TYPE_INT)
    parse_error(p, "Invalid offset, expected an integer value instead of: " +
                       (index->type ? index->type->to_text() : std::string("none")));
  next_token(p, true, true);
  if (!p->is("]")) parse_error(p, cat({"Expected token: '", "]", "', instead of: '", p->token(), "'"}));
  check_constant_index(p, t, index);
  // A pointer into a fresh object stays a root while the index is computed.
  Value* item = value_ptrv(value_hold_across(scope, receiver, index), t->sub, index);
  if (t->count > 0 && !is_int_constant(index)) index_check(p, scope, item, t->count);
  return item;
}

}  // namespace

Func* class_offset_function(Value* v) {
  Class* c = value_class(v);
  if (!c) return nullptr;
  if (c->offset_func) return c->offset_func;
  return c->mode_base ? c->mode_base->offset_func : nullptr;
}

Func* class_offset_assign_function(Value* v) {
  Class* c = value_class(v);
  if (!c) return nullptr;
  if (c->offset_assign_func) return c->offset_assign_func;
  return c->mode_base ? c->mode_base->offset_assign_func : nullptr;
}

Value* read_index_access(Parser* p, Scope* scope, Value* receiver) {
  Build* b = p->build;
  Func* getter = class_offset_function(receiver);
  if (!getter) return direct_index(p, scope, receiver);

  Value* fv = value_func(getter);
  std::vector<Value*> args = {receiver};
  read_call_args(p, scope, fv, "]", args);

  next_token(p, true, true, false);
  if (p->is("=")) {
    Func* setter = class_offset_assign_function(receiver);
    if (!setter)
      parse_error(p, "Type: " + receiver->type->to_text() + " has no '[]' offset assign function");
    if (setter->args.empty()) parse_error(p, "Missing $offset_assign value argument");
    Type* want = setter->args.back()->type;
    next_token(p, true, true);
    push_type_hint(p, want);
    Value* v = read_value(p, scope, PRIO_ALL, 0);
    pop_type_hint(p);
    v = coerce_value(v, p->context, scope, want);
    // The indexes were read for the getter's parameters: where the setter's accept them,
    // they are carried to its own.
    std::vector<Value*> set_args = args;
    for (size_t i = 1; i < set_args.size() && i + 1 < setter->args.size(); i++) {
      Type* param = setter->args[i]->type;
      Value* a = convert_value(set_args[i], p->context, scope, param);
      if (a->type && param->compat(a->type, 0)) set_args[i] = fit_value(a, p->context, scope, param);
    }
    set_args.push_back(v);
    return value_function_call(b, scope, value_func(setter), std::move(set_args));
  }

  Value* call = value_function_call(b, scope, fv, std::move(args));
  FuncInfo* info = fv->type->func_info;
  if (!info) build_error(b, "Missing function information (compiler bug)");
  if (!info->can_error) return call;

  next_token(p, true, false, false);
  if (is_handler_token(p)) return read_error_handler(p, scope, call, info->errors);

  // Without a handler a failed read gives the default of the results.
  Value* results = call_result_values(call);
  Value* fallback = value_default(results->type);
  if (!fallback) return results;
  if (fallback->type->is_pointer_sized()) fallback->type = fallback->type->get_nullable();
  if (!call->err_code) build_error(b, "Missing error code value (bug)");
  Value* failed = value_compare(call->err_code, value_int(0, call->err_code->type), OP_NE, core_type(b, "bool"));
  return value_this_or_that(failed, fallback, results, fallback->type);
}

}  // namespace tesk
