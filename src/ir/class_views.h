#pragma once
// Which classes' objects code only ever sees whole. The back end takes accesses to
// different properties of such objects for different memory (backend/memory_tags.h),
// which holds only while every reference to one is the start of a whole object.
//
// What keeps objects whole: code touches a class's objects only where it
//  - allocates one (an object literal, the runtime's allocation);
//  - reads or writes one property through a reference, where the property's address
//    serves that one access (a load, a store, a step, an atomic, the write barrier),
//    also a property of an inline value reached through its place's address;
//  - copies, passes, returns, compares or stores a reference typed as the class in a
//    typed place (a local, a global, a property), or calls a method with one; a value
//    that joins others (a value scope's returns, the sides of `?:`, `??`, `!?`), or a
//    store of a value as it is (@property_update), takes each as a cast to the type
//    of the result or the place (below);
//  - casts to a type that names one record wherever the source names one: the class's
//    own variants (nullable, imut, mode), a closure (`fn`) or coroutine (`co`) value
//    and the runtime's Closure or Coro behind it, a new closure and the type of its
//    own function's calls (lower/closures.cpp). What a closure's calls pass and
//    return and a coroutine's results are places of their own, which the runtime's
//    class does not have: casting between the value and that class views what the
//    value's type names there, as does any other cast where the records differ;
//  - in the runtime containers' own code, stores and moves items as words and reads
//    back what it stored (Value.container_view), where other packages reach that code
//    through its public functions only; in the runtime's code of a class
//    and the compiler's code for closures and coroutines, reads the raw pointers the
//    class holds (that code reads back what it stored there).
// Every other value that yields an address or sees memory raw views:
//  - what holds the memory it addresses: the class of the object a place lies in, out
//    through inline values to the outermost (a property of an inline struct in H: H),
//    the items of a runtime container whose storage it lies in, the runtime's class
//    behind a closure or coroutine value, and a closure's data;
//  - every class its type names: raw memory has no type, so a reference stored into it
//    (@ptrv, @memcpy, C) may be read back as anything, and what a slot it addresses
//    holds may be written there raw (a local or a global is no object, but a
//    reference forged in it is forged);
//  - of a raw pointer read out of or written into an object of the runtime's classes by
//    other code than theirs, what the class's memory holds (a container's items, every
//    closure's data); of one read out of or written into its other classes (the
//    collector's lists and pages) by code outside the runtime and the compiler's code,
//    every class: that memory may hold any object;
//  - of any read or write of one of the runtime's globals by program code (outside the
//    runtime package and the compiler's generated code; a closure's body is the
//    program's), every class, whatever the global's type: the collector's lists, the
//    chain of GC frames, the arena and its page table (addresses held as numbers), the
//    coroutines (whose objects lead to their arguments) may lead to any object;
//  - of C (extern functions and globals), every class their types name and what they
//    are given: C may keep any address and hand it back as any of them (an extern
//    declaration that names a symbol of the program's own is refused, see
//    model/extern_symbols.h: it would reach the runtime's globals as C's);
//  - of a function of the runtime's containers that other packages may not call,
//    reached where access is ignored, every class it names (its class, arguments,
//    results, generic types): it takes what it is given as their memory (a raw block,
//    an index it does not check). The compiler's join of a text's parts is their own.
// A viewed class's objects may be seen at any address, and so may what they hold.
#include "model/records.h"

namespace tesk {

// The record whose mark stands for c: imut and mode variants share their base's
// objects and layout.
Class* class_root(Class* c);

// Called while f's IR is written. A view of type t: every class whose objects a value
// of t may be or point into (the classes t names, and behind the closure and coroutine
// types it names the runtime's classes of those objects) may now be seen at any
// address; with `inner_only` not t's own class (t is what code that only stores and
// moves its objects as raw memory starts from: no tag claims such accesses).
void note_view(Func* f, Type* t, bool inner_only);
// A view of memory that objects of c hold.
void note_class_view(Func* f, Class* c);
// A view of every class: f reads or writes a raw pointer of memory that may hold any
// object.
void note_view_all(Func* f);
// The runtime's class behind closure or coroutine values (Closure, Coro): its raw
// pointers address a closure's data or a coroutine's plain values, read back by the
// compiler's code as their types.
bool is_value_object_class(Class* c);
// f reads or writes a property of objects of c.
void note_property_class(Func* f, Class* c);

// Code the program wrote: outside the runtime package and the compiler's generated
// code (a coroutine's entry). A closure's function holds the body the program wrote.
bool is_program_code(const Func* f);
// f reads or writes the global g: one of C's (extern) views what its type names; one of
// the runtime's, where f is program code, views every class, whatever its type. Neither
// `compiler_own` (an access the compiler writes into f, such as a GC frame linked into
// the chain, which reads back what it stored) nor the compiler's allocator pools (read
// only by the allocations it writes) view anything.
void note_global(Func* f, Global* g, bool compiler_own);

// A cast of a value of `from` to `to`: wherever the two types name different records
// at one place (see the rule above), a view of what both name there.
void note_cast(Func* f, Type* from, Type* to);

// The function a closure calls (lower/closures.cpp), made without source: only the
// closure's calls call it, each with the closure itself first, so the address the
// closure keeps of it is no view of what its arguments name.
bool is_closure_function(const Func* f);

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
