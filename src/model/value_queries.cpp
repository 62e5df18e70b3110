// Queries on the Type of a Value.
#include "model/value_queries.h"

#include "driver/build.h"
#include "expr/value.h"

namespace tesk {

Class* value_get_class(Value* v) {
  if (!v->type) return nullptr;
  if (Class* c = v->type->get_class()) return c;
  return v->type->sub ? v->type->sub->get_class() : nullptr;
}

bool value_is_multi(Value* v) { return v->type && v->type->kind == TYPE_MULTI; }

bool value_is_assignable(const Value* v) {
  switch (v->kind) {
    case VAL_DECL:
    case VAL_PROP:
    case VAL_PTRV:
    case VAL_GLOBAL:
    case VAL_BUFFER_VALUE: return true;
    default: return false;
  }
}

bool value_needs_gc_buffer(Value* v) {
  if (!v->type || !v->type->is_gc()) return false;
  switch (v->kind) {
    case VAL_STRING:
    case VAL_DECL:
    case VAL_NULL:
    case VAL_BUFFER_VALUE: return false;
    default: return true;
  }
}

void value_mark_decl(Value* v) {
  if (v->kind == VAL_DECL && v->decl) v->decl->in_memory = 1;
}

bool holds_address(Type* t) {
  if (!t) return false;
  if (t->kind == TYPE_REFERENCE) return true;
  return t->kind == TYPE_POINTER && !(t->sub && t->sub->kind == TYPE_CLASS);
}

namespace {

PointerOrigin heap_origin() {
  PointerOrigin o;
  o.heap = true;
  return o;
}

// The memory that an assignable place lies in.
PointerOrigin place_origin(Value* place) {
  switch (place->kind) {
    case VAL_DECL:
    case VAL_BUFFER_VALUE:
    case VAL_GLOBAL: return {};
    case VAL_PROP: {
      Value* object = place->op1;
      if (!object || !object->type) return heap_origin();
      // A property of an inline value lies where that value does.
      if (object->type->is_inline()) return place_origin(object);
      return pointer_origin(object);
    }
    case VAL_PTRV:
    case VAL_LOAD_INLINE: return place->op1 ? pointer_origin(place->op1) : heap_origin();
    default: return heap_origin();
  }
}

}  // namespace

PointerOrigin pointer_origin(Value* v) {
  Type* t = v->type;
  if (!t) return heap_origin();
  if (t->kind == TYPE_FN || (t->kind == TYPE_POINTER && t->sub && t->sub->kind == TYPE_CLASS)) return heap_origin();
  switch (v->kind) {
    case VAL_NULL: return {};
    case VAL_REFERENCE: return v->op1 ? place_origin(v->op1) : heap_origin();
    case VAL_DECL:
    case VAL_BUFFER_VALUE: {
      if (!v->decl || v->decl->is_gc) return heap_origin();
      PointerOrigin o;
      o.like = v->decl;
      return o;
    }
    case VAL_CAST:
    case VAL_COPY:
      if (v->op1 && v->op1->type && (holds_address(v->op1->type) || v->op1->type->is_gc())) return pointer_origin(v->op1);
      break;
    default: break;
  }
  // One made elsewhere (a call's result, one read from memory) may point anywhere,
  // except a struct's pointer: structs live on the stack, in the C heap or inline in
  // other values, and a pointer to one inside a heap object is a reference, or comes
  // from `@ref` (above).
  if (unknown_pointer_may_reach_heap(t)) return heap_origin();
  return {};
}

bool unknown_pointer_may_reach_heap(Type* t) {
  if (t->kind == TYPE_REFERENCE) return true;
  return t->kind == TYPE_POINTER && !(t->sub && (t->sub->kind == TYPE_CLASS || t->sub->kind == TYPE_STRUCT));
}

bool value_can_fail(Value* v) { return v->err_code != nullptr; }

std::vector<Value*> value_split(Build* b, Value* v) {
  if (v->kind == VAL_GROUP) return v->values;
  if (v->type && v->type->kind == TYPE_MULTI && v->type->items) {
    std::vector<Value*> out;
    out.reserve(v->type->items->size());
    for (size_t i = 0; i < v->type->items->size(); i++) {
      Value* r = b->make_func_lived<Value>();
      r->kind = VAL_RETURN_VALUE;
      r->type = (*v->type->items)[i];
      r->op1 = v;
      r->pre_value = v;
      r->number = i;
      out.push_back(r);
    }
    return out;
  }
  return {v};
}

}  // namespace tesk
