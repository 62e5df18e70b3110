// What writing a value shows of the classes its function touches (ir/class_views.h):
// the ways that keep objects whole view nothing; any other way of making an address,
// or of seeing memory raw, views what holds the memory and every class the types name.
#include <algorithm>

#include "fixture.h"
#include "ir/class_views.h"
#include "model/types.h"

namespace tesk::test {
namespace {

class ClassViewsTest : public ValueIrTest {
 protected:
  // class H { n: int  s: <S>  y: Y  words: [int x 2]  raw: ptr }, struct S { x: int },
  // class Y, and the runtime's Closure { outer_func: ptr  data: ?gc:GcPtr }.
  Class* h_class = nullptr;
  Class* s_class = nullptr;
  Class* y_class = nullptr;
  Class* closure = nullptr;
  Class* gc_ptr = nullptr;
  Property* n = nullptr;
  Property* s = nullptr;
  Property* y = nullptr;
  Property* words = nullptr;
  Property* raw = nullptr;
  Property* x = nullptr;
  Property* outer_func = nullptr;
  Property* data = nullptr;

  void SetUp() override {
    ValueIrTest::SetUp();
    h_class = new_class(CLASS_CLASS, 48, false, "H");
    s_class = new_class(CLASS_STRUCT, 8, false, "S");
    y_class = new_class(CLASS_CLASS, 16, false, "Y");
    closure = new_class(CLASS_CLASS, 16, false, "Closure");
    closure->file = runtime_file(add_runtime_ns(b->tesk_package, "core"), closure);
    gc_ptr = new_class(CLASS_CLASS, 0, false, "GcPtr");
    gc_ptr->file = runtime_file(*b->tesk_package->namespaces.find("gc"), gc_ptr);
    n = member(h_class, "n", int_t(8), 0);
    s = member(h_class, "s", type_of(TYPE_STRUCT, s_class), 8);
    y = member(h_class, "y", ref_to(y_class), 16);
    words = member(h_class, "words", array_t(int_t(8), 2), 24);
    raw = member(h_class, "raw", kind_t(TYPE_RAW_POINTER), 40);
    x = member(s_class, "x", int_t(8), 0);
    outer_func = member(closure, "outer_func", kind_t(TYPE_RAW_POINTER), 0);
    data = member(closure, "data", nullable_ref_to(gc_ptr), 8);
  }

  // A file of the runtime's namespace ns, which declares c.
  SourceFile* runtime_file(Namespace* ns, Class* c) {
    add_class_id(ns, c);
    SourceFile* f = new_file(unit, "/lib/" + ns->name + ".tesk");
    f->ns = ns;
    return f;
  }

  Property* member(Class* c, const std::string& name, Type* t, u64 offset) {
    Property* p = prop(name, t, offset);
    p->class_ = c;
    c->props.set(name, p);
    return p;
  }
  Type* ref_to(Class* c) {
    Type* t = kind_t(TYPE_POINTER);
    t->sub = type_of(c->kind == CLASS_STRUCT ? TYPE_STRUCT : TYPE_CLASS, c);
    return t;
  }
  Type* pointer_to(Type* sub) {
    Type* t = kind_t(TYPE_POINTER);
    t->sub = sub;
    return t;
  }
  Type* nullable_ref_to(Class* c) {
    Type* t = ref_to(c);
    t->nullable = 1;
    return t;
  }
  // fn(args)(rets): a closure value's type.
  Type* fn_t(std::vector<Type*> args, std::vector<Type*> rets) {
    Type* t = kind_t(TYPE_FN);
    t->func_info = new_func_info(b);
    t->func_info->args = std::move(args);
    t->func_info->rets = std::move(rets);
    return t;
  }
  Value* cast(Value* v, Type* to) { return un(VAL_CAST, to, v); }
  Value* local(Type* t, const std::string& name) { return decl_v(mem_local(t, name)); }
  // What the compiler makes of a closure: a new Closure whose function, made without
  // source, takes the closure first; cast to the type of that function's calls.
  Value* new_closure(Type* type) {
    Func* body = make_func(unit, "closure_body", void_t(), {ref_to(closure), ref_to(y_class)});
    Value* object = un(VAL_CLASS_INIT, ref_to(closure), local(ref_to(closure), "object"));
    object->scope = scope_of({});
    object->prop_values = b->make<OrderedMap<Value*>>();
    object->prop_values->set("outer_func", func_v(body));
    return cast(object, type);
  }
  Value* reference(Value* place) { return un(VAL_REFERENCE, pointer_to(place->type), place); }
  Value* raw_local() { return decl_v(mem_local(kind_t(TYPE_RAW_POINTER), "raw")); }
  // Item i of h.words, reached through the reference member access makes.
  Value* word(Value* h, u64 i) { return bin(VAL_PTRV, int_t(8), reference(prop_v(h, words)), int_v(i)); }

  // The classes and structs (no numbers) in the list, by name, sorted.
  static std::string names(const std::vector<Class*>& list) {
    std::vector<std::string> out;
    for (Class* c : list) {
      if (c->kind == CLASS_CLASS || c->kind == CLASS_STRUCT) out.push_back(c->name);
    }
    std::sort(out.begin(), out.end());
    std::string text;
    for (const std::string& name : out) text += (text.empty() ? "" : " ") + name;
    return text;
  }
};

TEST_F(ClassViewsTest, WhatEachWayOfTouchingMemoryViews) {
  enum Use { READ, ADDRESS, STATEMENT };
  struct Case {
    const char* name;
    std::function<Value*(Value* h)> make;
    Use use;
    const char* viewed;
    const char* touched;
  };
  std::vector<Case> cases = {
      {"property read", [&](Value* h) { return prop_v(h, n); }, READ, "", "H"},
      {"property store", [&](Value* h) { return prop_v(h, y); }, ADDRESS, "", "H"},
      // An inline value is viewed; its holder stays whole while its place's address
      // serves the access alone.
      {"inline struct's property", [&](Value* h) { return prop_v(reference(prop_v(h, s)), x); }, ADDRESS, "S",
       "H S"},
      {"inline struct's place, a statement", [&](Value* h) { return reference(prop_v(h, s)); }, STATEMENT, "S",
       "H"},
      {"fixed array item inside", [&](Value* h) { return word(h, 1); }, READ, "", "H"},
      // Addresses that leave the access view the holder.
      {"@ref of an int property", [&](Value* h) { return reference(prop_v(h, n)); }, READ, "H", "H"},
      {"@ref of a class-typed property", [&](Value* h) { return reference(prop_v(h, y)); }, READ, "H Y", "H"},
      {"@ref of an inline struct's property", [&](Value* h) { return reference(prop_v(reference(prop_v(h, s)), x)); },
       READ, "H S", "H S"},
      {"inline struct's place as a value", [&](Value* h) { return reference(prop_v(h, s)); }, READ, "H S", "H"},
      {"fixed array item past it", [&](Value* h) { return word(h, 2); }, READ, "H", "H"},
      {"cast to ptr", [&](Value* h) { return un(VAL_CAST, kind_t(TYPE_RAW_POINTER), h); }, READ, "H", ""},
      {"cast between a class's own types", [&](Value* h) { return un(VAL_CAST, nullable_ref_to(h_class), h); },
       READ, "", ""},
      {"reference read from raw memory",
       [&](Value*) { return bin(VAL_PTRV, ref_to(y_class), raw_local(), int_v(0)); }, READ, "Y", ""},
      // Raw memory has no type: what is stored may be read back as anything.
      {"reference stored into raw memory",
       [&](Value*) { return bin(VAL_PTRV, ref_to(y_class), raw_local(), int_v(0)); }, ADDRESS, "Y", ""},
      {"reference stored by a container's own code",
       [&](Value*) {
         Value* v = bin(VAL_PTRV, ref_to(y_class), raw_local(), int_v(0));
         v->container_view = 1;
         return v;
       },
       ADDRESS, "", ""},
      // A closure value is an object of the runtime's Closure; its calls are places
      // beside it, which that class does not have.
      {"closure made of its object", [&](Value*) { return new_closure(fn_t({ref_to(y_class)}, {})); }, READ, "",
       ""},
      {"Closure cast to a closure type",
       [&](Value*) { return cast(local(ref_to(closure), "c"), fn_t({ref_to(y_class)}, {})); }, READ, "Y", ""},
      {"closure forgotten into Closure",
       [&](Value*) { return cast(local(fn_t({}, {ref_to(y_class)}), "fv"), ref_to(closure)); }, READ, "Y", ""},
      {"closure cast to its own variants",
       [&](Value*) { return cast(local(fn_t({ref_to(y_class)}, {}), "fv"), fn_t({nullable_ref_to(y_class)}, {})); },
       READ, "", ""},
      {"closure's arguments retyped",
       [&](Value*) { return cast(local(fn_t({uint_t(8)}, {}), "fv"), fn_t({ref_to(y_class)}, {})); }, READ, "Y",
       ""},
      {"closure's failure retyped",
       [&](Value*) {
         Type* fails = fn_t({}, {uint_t(8)});
         fails->func_info->can_error = 1;
         return cast(local(fn_t({}, {uint_t(8)}), "fv"), fails);
       },
       READ, "String", ""},
      {"closure seen raw",
       [&](Value*) { return un(VAL_CAST, kind_t(TYPE_RAW_POINTER), decl_v(mem_local(kind_t(TYPE_FN), "fv"))); },
       READ, "Closure", ""},
      // A raw pointer read out of the runtime's Closure addresses every closure's data.
      {"raw pointer read out of a Closure", [&](Value*) { return prop_v(local(ref_to(closure), "c"), data); }, READ,
       "Closure", "Closure"},
      {"a closure's call reads its function",
       [&](Value*) { return prop_v(local(fn_t({}, {}), "fv"), outer_func); }, READ, "", "Closure"},
      {"raw pointer read out of the program's class", [&](Value* h) { return prop_v(h, raw); }, READ, "", "H"},
      // A value scope's result takes what it returns as its own type: a reference
      // returned where a raw pointer was returned first becomes one.
      {"reference joined as a raw pointer",
       [&](Value* h) {
         Value* phi = val(VAL_PHI, kind_t(TYPE_RAW_POINTER));
         phi->values = {raw_local(), h};
         return phi;
       },
       READ, "H", ""},
      {"references joined as their own class",
       [&](Value* h) {
         Value* phi = val(VAL_PHI, nullable_ref_to(h_class));
         phi->values = {h, val(VAL_NULL, kind_t(TYPE_NULL))};
         return phi;
       },
       READ, "", ""},
      {"reference stored as it is into a raw pointer",
       [&](Value* h) { return bin(VAL_ASSIGN, kind_t(TYPE_RAW_POINTER), raw_local(), h); }, READ, "H", ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Func* f = make_func(unit, "f" + std::to_string(k++), void_t(), {ref_to(h_class)});
    begin(f);
    Value* v = c.make(arg_v(f, 0));
    if (c.use == READ) ir_value_cached(ir(), v);
    if (c.use == ADDRESS) ir_assignable_cached(ir(), v);
    if (c.use == STATEMENT) {
      std::vector<AstNode*> nodes = {node(AST_VALUE, v)};
      ir_statements(ir(), nodes);
    }
    ir_ret_void(ir());
    end(f);
    EXPECT_EQ(names(f->viewed_classes), c.viewed);
    EXPECT_EQ(names(f->prop_classes), c.touched);
  }
}

// A closure's function, made without source, reads the data of the closure it is given
// first, as the compiler stored it; a function of the program's that takes a Closure
// first reads it raw.
TEST_F(ClassViewsTest, OnlyAClosuresOwnFunctionReadsItsDataWhole) {
  struct Case {
    const char* name;
    bool from_source;
    const char* viewed;
  } cases[] = {{"closure's function", false, ""}, {"program's function", true, "Closure"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Func* f = make_func(unit, c.name, void_t(), {ref_to(closure)});
    if (c.from_source) f->header = b->make<Chunk>();
    begin(f);
    ir_value_cached(ir(), prop_v(arg_v(f, 0), data));
    ir_ret_void(ir());
    end(f);
    EXPECT_EQ(names(f->viewed_classes), c.viewed);
  }
}

// A function of the runtime's containers that other packages may not call takes what
// it is given as their own memory: where the program reaches it (access checks off),
// every class it names is viewed. Their public functions, and a private one called by
// their own code or as theirs by the compiler (a text's join), keep them whole.
TEST_F(ClassViewsTest, OnlyTheContainersOwnCodeCallsTheirPrivateFunctions) {
  Namespace* type_ns = *b->tesk_package->namespaces.find("type");
  SourceFile* container_file = new_file(unit, "/lib/type/array.tesk");
  container_file->ns = type_ns;
  struct Case {
    const char* name;
    bool is_public;
    bool caller_is_container;
    bool as_their_own;
    const char* viewed;
  } cases[] = {
      {"private, called by the program", false, false, false, "Y"},
      {"public, called by the program", true, false, false, ""},
      {"private, called by their own code", false, true, false, ""},
      {"private, called as theirs by the compiler", false, false, true, ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // put[Y](block: ptr, item: Y)
    Func* put = make_func(unit, "put" + std::to_string(k), void_t(), {kind_t(TYPE_RAW_POINTER), ref_to(y_class)});
    put->code_file = container_file;
    put->access = c.is_public ? ACCESS_PUBLIC + 4 * 8 + 4 * 64 : ACCESS_DEFAULT;
    put->generic_types.set("T", ref_to(y_class));
    Func* f = make_func(unit, "caller" + std::to_string(k++), void_t(), {});
    if (c.caller_is_container) f->code_file = container_file;
    begin(f);
    Value* call = call_v(put, {raw_local(), local(ref_to(y_class), "y")});
    call->op1->container_view = c.as_their_own;
    ir_value_cached(ir(), call);
    ir_ret_void(ir());
    end(f);
    EXPECT_EQ(names(f->viewed_classes), c.viewed);
  }
}

// A global of the runtime's may lead to any object whatever its type (the arena and its
// page table hold addresses as numbers, a coroutine leads to its arguments): program
// code that reads or writes one views every class, also in a closure's body. The
// runtime's own code, the compiler's generated code, an access the compiler writes
// into the program's function (a GC frame's link) and its allocator pools view
// nothing. A global of C's views what its type names; one of the program's, nothing.
TEST_F(ClassViewsTest, WhoTouchesTheRuntimesGlobals) {
  Namespace* gc_ns = *b->tesk_package->namespaces.find("gc");
  SourceFile* runtime_code = new_file(unit, "/lib/gc/heap.tesk");
  runtime_code->ns = gc_ns;
  SourceFile* generated = new_file(unit, "<tesk-generated-code>");
  generated->generated = 1;
  Type* raw_t = kind_t(TYPE_RAW_POINTER);
  enum Home { RUNTIME, PROGRAM, C, POOL };
  enum Code { PROGRAM_CODE, CLOSURE_BODY, RUNTIME_CODE, GENERATED_CODE };
  enum Use { READ, WRITE };
  struct Case {
    const char* name;
    Home home;
    Type* type;
    Code code;
    bool compiler_own;
    Use use;
    bool all;
    const char* viewed;
  };
  const Case cases[] = {
      {"the runtime's uint, read by the program", RUNTIME, uint_t(8), PROGRAM_CODE, false, READ, true, ""},
      {"the runtime's int, written by the program", RUNTIME, int_t(8), PROGRAM_CODE, false, WRITE, true, ""},
      {"the runtime's ptr, read by the program", RUNTIME, raw_t, PROGRAM_CODE, false, READ, true, ""},
      {"the runtime's class, read by the program", RUNTIME, nullable_ref_to(y_class), PROGRAM_CODE, false, READ,
       true, ""},
      {"the runtime's fixed array, read by the program", RUNTIME, array_t(raw_t, 4), PROGRAM_CODE, false, READ, true,
       ""},
      {"the runtime's uint, read in a closure's body", RUNTIME, uint_t(8), CLOSURE_BODY, false, READ, true, ""},
      {"the runtime's uint, read by the runtime", RUNTIME, uint_t(8), RUNTIME_CODE, false, READ, false, ""},
      {"the runtime's ptr, written by generated code", RUNTIME, raw_t, GENERATED_CODE, false, WRITE, false, ""},
      {"the runtime's ptr, the compiler's own link", RUNTIME, raw_t, PROGRAM_CODE, true, WRITE, false, ""},
      {"an allocator pool", POOL, ref_to(y_class), PROGRAM_CODE, false, READ, false, ""},
      {"C's class", C, nullable_ref_to(y_class), PROGRAM_CODE, false, READ, false, "Y"},
      {"C's uint", C, uint_t(8), PROGRAM_CODE, false, READ, false, ""},
      {"the program's class", PROGRAM, nullable_ref_to(y_class), PROGRAM_CODE, false, READ, false, ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "g" + std::to_string(k++);
    Global* g = make_global(unit, name, c.type, false, c.home == C);
    g->file = c.home == PROGRAM || c.home == C ? file : runtime_code;
    if (c.home == POOL) {
      AllocatorPool* pool = b->make<AllocatorPool>();
      pool->build = b;
      pool->global = g;
      b->alloc_pools.set(name, pool);
    }
    std::vector<Type*> args;
    if (c.code == CLOSURE_BODY) args.push_back(ref_to(closure));
    Func* f = make_func(unit, "f" + name, void_t(), args);
    f->code_file = c.code == RUNTIME_CODE ? runtime_code : c.code == GENERATED_CODE ? generated : file;
    begin(f);
    Value* v = val(VAL_GLOBAL, c.type);
    v->global = g;
    v->runtime_own = c.compiler_own;
    if (c.use == READ) ir_value_cached(ir(), v);
    if (c.use == WRITE) ir_assignable_cached(ir(), v);
    ir_ret_void(ir());
    end(f);
    EXPECT_EQ(f->views_all != 0, c.all);
    EXPECT_EQ(names(f->viewed_classes), c.viewed);
  }
}

// After Stage 3: a viewed record views what it holds, and where Closure is viewed so is
// every closure's data (its `data`, typed as the collector's GcPtr, holds them), and
// so what they captured. A struct is viewed always; a class nothing reaches stays whole.
TEST_F(ClassViewsTest, ViewedRecordsViewWhatTheyHold) {
  SourceFile* generated = new_file(unit, "<tesk-generated-code>");
  generated->generated = 1;
  Class* data = new_class(CLASS_CLASS, 8, false, "data");
  data->file = generated;
  member(data, "data_0", ref_to(y_class), 0);
  Class* other = new_class(CLASS_CLASS, 16, false, "Other");
  b->classes = {h_class, s_class, y_class, closure, data, other};
  Func* touches_y = make_func(unit, "touches_y", void_t(), {});
  note_property_class(touches_y, y_class);
  struct Case {
    Class* view;
    bool all;  // the runtime's own memory, which may hold any object
    const char* viewed;
    bool y_whole;
  } cases[] = {
      {nullptr, false, "S", true},
      {h_class, false, "H S Y", false},
      {closure, false, "Closure S Y data", false},
      {other, false, "Other S", true},
      {nullptr, true, "Closure H Other S Y data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.all ? "all" : c.view ? c.view->name : "nothing");
    Func* viewer = make_func(unit, "viewer", void_t(), {});
    if (c.view) note_class_view(viewer, c.view);
    if (c.all) note_view_all(viewer);
    settle_class_views(b);
    std::vector<Class*> viewed;
    for (Class* k : b->classes) {
      if (k->viewed) viewed.push_back(k);
    }
    EXPECT_EQ(names(viewed), c.viewed);
    EXPECT_EQ(func_sees_whole_objects(touches_y), c.y_whole);
    viewer->used = 0;
  }
}

}  // namespace
}  // namespace tesk::test
