#pragma once
// Queries on the Type of a Value that the value and statement readers make.
#include <vector>

#include "model/records.h"

namespace tesk {

Class* value_get_class(Value* v);
bool value_is_multi(Value* v);
// A value that names a place (a local, a property, a pointer's target, a global, a
// temporary's slot): it can be stored into, and its address taken.
bool value_is_assignable(const Value* v);
// A GC reference that is not already held by a local, a string constant or null: it
// must be kept in a GC temporary while the expression runs.
bool value_needs_gc_buffer(Value* v);
void value_mark_decl(Value* v);

// A reference, or a pointer that is not a GC reference (a struct or a `@ref` pointer):
// a value that may hold an address inside a heap object.
bool holds_address(Type* t);
// Where such a value may point. Into a heap object (`heap`): whatever holds it must be
// a GC slot, where the collector finds the object around the address. Where the
// pointer held by the local `like` points (a copy of it, or a place reached through
// it). Otherwise into memory the collector never frees: a local, a temporary, a
// global, a struct of the C heap, or nowhere.
struct PointerOrigin {
  bool heap = false;
  Decl* like = nullptr;
};
PointerOrigin pointer_origin(Value* v);
// Whether a pointer of this type whose origin is not known may point into a heap
// object: a reference or a `*T` pointer may, a struct's pointer is taken not to.
bool unknown_pointer_may_reach_heap(Type* t);
bool value_can_fail(Value* v);
// The values a multi-valued Value stands for (not kept on the value).
std::vector<Value*> value_split(Build* b, Value* v);

}  // namespace tesk
