// Fixed-array initialisation, inline-scope results and map literals.
#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "expr/values.h"
#include "model/class_reading.h"
#include "model/records.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "stmt/ast.h"
#include "stmt/statements.h"

namespace tesk {

namespace {

Scope* child_scope(Scope* parent) {
  Scope* s = make_scope(SCOPE_BLOCK, parent->build, parent);
  s->func = parent->func;
  return s;
}

void append_value(Scope* s, Value* v) {
  AstNode* n = s->build->make_func_lived<AstNode>();
  n->kind = AST_VALUE;
  n->value = v;
  s->ast.push_back(n);
}

void note_called(Func* f, Func* callee) { f->called.add(callee); }

// From this many items on, a run of one repeated item is filled by a loop.
constexpr u64 kFillLoopItems = 16;

// An item that a loop may store again and again, computed once before it: any value
// but one that stores itself or nothing. A store of a GC reference may need the
// collector's barrier, which the loop does not make; inline values hold none.
bool fill_item(const Value* v, const Type* element) {
  return v && !v->in_place && v->kind != VAL_UNDEFINED && element && !element->is_gc();
}

// A class function of the class, else of the class it is a mode of.
Func* class_or_mode_function(Class* cls, std::string_view name) {
  for (Class* c = cls; c; c = c->mode_base) {
    if (Func** f = c->funcs.find(name)) return *f;
  }
  return nullptr;
}

}  // namespace

Value* fixed_array_storage(ParseContext* ctx, Scope* scope, Type* array) {
  Decl* d = new_decl(array, false, "fixed_array");
  d->is_gc = 0;
  d->in_memory = 1;
  d->used = 1;
  scope->add_decl(d);
  return value_reference(ctx, value_decl(d), 0);
}

Value* value_array_init(ParseContext* ctx, Scope* parent, Value* storage, const std::vector<Value*>& elements,
                        Type* element, Type* array) {
  Type* uint = runtime_class_type(array->build, "type", "uint");
  Scope* s = child_scope(parent);
  append_value(s, storage);
  // A long run of one repeated item ("...") is stored by one loop: a store per item
  // makes code and compile time grow with the count (a block of thousands of stores).
  u64 stores = elements.size();
  Value* fill = nullptr;
  if (stores >= kFillLoopItems && fill_item(elements.back(), element)) {
    u64 from = stores - 1;
    while (from > 0 && elements[from - 1] == elements.back()) from--;
    if (stores - from >= kFillLoopItems) {
      fill = elements.back();
      stores = from;
    }
  }
  for (u64 i = 0; i < stores; i++) {
    Value* target = value_ptrv(storage, element, value_int(i, uint));
    store_value(ctx, s, target, elements[i], 0, nullptr);
  }
  Value* v = array->build->make_func_lived<Value>();
  v->kind = VAL_ARRAY_INIT;
  v->type = array;
  v->op1 = storage;
  v->op2 = value_inline_scope(s, array);
  if (fill) {
    v->op3 = fill;
    v->number = stores;
  }
  auto* items = array->build->make_func_lived<std::vector<Value*>>();
  *items = elements;
  v->elements = items;
  return v;
}

Value* value_inline_scope_result(Value* inline_scope) {
  Scope* scope = inline_scope->scope;
  if (!scope) build_error(inline_scope->type->build, "Missing scope value for inline scope token (bug)");
  if (scope->ast.empty()) return inline_scope;
  AstNode* last = scope->ast.back();
  if (last->kind != AST_VALUE || !last->value) return inline_scope;
  Value* v = last->value;
  std::vector<Value*> items;
  if (!v->items.empty()) {
    items = v->items;
  } else if (v->type && v->type->kind == TYPE_MULTI && v->type->items) {
    std::vector<Type*>& types = *v->type->items;
    for (u64 i = 0; i < types.size(); i++) items.push_back(value_return_value(v, i, types[i]));
  } else {
    items.push_back(v);
  }
  if (items.size() == 1) return value_copy(inline_scope, v);
  std::vector<Value*> copies;
  for (Value* item : items) copies.push_back(value_copy(inline_scope, item));
  Build* b = inline_scope->type->build;
  if (copies.empty()) {
    Value* g = value_group(b, copies, 0);
    g->type = void_type(b);
    return g;
  }
  return value_group(b, copies, 0);
}

Value* value_map_literal(Build* b, ParseContext* ctx, Scope* parent, const std::vector<Type*>& generic_types,
                         const ValuePairs& pairs) {
  Scope* s = child_scope(parent);
  Class* map_class = runtime_class(b, "type", "HashMap");
  Class* instance = get_generic_class(b, map_class, generic_types);
  Func* new_fn = class_or_mode_function(instance, "new");
  if (!new_fn) error_at(ctx, "Missing 'new' func");
  Func* set_fn = class_or_mode_function(instance, "set");
  if (!set_fn) error_at(ctx, "Missing 'set' func");
  Func* func = context_get_func(ctx);
  note_called(func, new_fn);
  note_called(func, set_fn);
  Value* map = value_function_call(b, s, value_func(new_fn), {});
  for (auto& [key, value] : pairs) {
    append_value(s, value_function_call(b, s, value_func(set_fn), {map, key, value}));
  }
  return value_copy(value_inline_scope(s, map->type), map);
}

}  // namespace tesk
