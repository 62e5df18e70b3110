#pragma once
// Which classes' objects code only ever sees whole. The back end may take accesses to
// different properties of such objects for different memory (backend/memory_tags.h);
// a class whose references some used code may make out of other memory may have a
// "reference" that starts inside another object, so its accesses claim nothing. Such
// code views the class: a cast to or from it, an inline value of it, a read of it from
// raw memory or from a struct laid over a buffer, its reference seen as a raw pointer
// (it may be written through or stored raw), a container of it whose storage or
// fields other code than the container's touches, an `each` over a slice class not of
// the runtime, an extern function or global whose type names it (C may hand back any
// address as it), a jump buffer laid over it. Code that makes none of these only ever
// copies whole references, so what it holds is whole.
#include "model/records.h"

namespace tesk {

// The record whose mark stands for c: imut and mode variants share their base's
// objects and layout.
Class* class_root(Class* c);

// Called while f's IR is written. A view of type t: every class t names (itself, what
// it points to, its generic types) may now be seen at any address; with `inner_only`
// not t's own class (t is what code that only stores and moves its objects as raw
// memory starts from: no tag claims such accesses).
void note_view(Func* f, Type* t, bool inner_only);
// f reads or writes a property of objects of c.
void note_property_class(Func* f, Class* c);

// One of the runtime's containers (namespace `type` of the runtime package): its own
// code stores and moves its items as raw words, and only that code touches its storage
// unless a view is noted.
bool is_container_class(Class* c);

// After Stage 3, when the used marks are final: sets Class.viewed on the root of every
// class that a used function views, on every class such a class or any struct holds in
// a property (its bytes may come from anywhere), and so on; at VIEWED_BY_PROGRAM where
// the view is in code outside the runtime package or a struct holds it.
void settle_class_views(Build* b);

// The program's function f may tag its property accesses: it has some, and each is to
// a class (no struct) that no used code views. False before settle_class_views.
bool func_sees_whole_objects(const Func* f);

// The runtime's container function f may tag its property accesses: no code but the
// runtime's views a class whose properties it touches (a record of the containers made
// of raw memory elsewhere may start inside another). False before settle_class_views.
bool container_sees_whole_objects(const Func* f);

}  // namespace tesk
