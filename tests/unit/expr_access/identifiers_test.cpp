// Identifier values: locals with null narrowing, functions, globals, aliases, enums,
// class names, compile-time identifiers, and the access checks.
#include <gtest/gtest.h>

#include "fixture.h"
#include "ir/data.h"

namespace tesk::accesstest {
namespace identifiers_test {

// One declaration of each identifier kind the tests read: a class, a plain and a generic function,
// a global, an enum, type aliases to a class and to a function pointer, a function alias, a value
// alias and a trait.
const char* kDecls =
    "class Vec {\n"
    "    x: int\n"
    "    static fn make() Vec {\n"
    "    }\n"
    "}\n"
    "fn helper(a: int) int {\n"
    "}\n"
    "fn pick[T](a: T) T {\n"
    "}\n"
    "global counter : int\n"
    "enum Color {\n  red\n  green\n}\n"
    "type VecT (Vec)\n"
    "type FnT (fnptr(int)(int))\n"
    "alias help2 for helper\n"
    "value ten (helper(10))\n"
    "trait Tr {\n}\n";
// Every declaration here carries the "-[ns-pkg-]" marker. The tests below expect each one to be
// refused when read from the body function.
const char* kOther =
    "-[ns-pkg-] fn hidden() {\n}\n"
    "-[ns-pkg-] global secret : int\n"
    "-[ns-pkg-] class Closed {\n    static fn make() int {\n    }\n}\n"
    "-[ns-pkg-] enum Shut {\n  a\n}\n"
    "-[ns-pkg-] value priv (1)\n";

// Every identifier kind read as a value. "pick[u8]" instantiates the generic function with the
// bracketed Type. "VecT.make" shows that a type alias to a class gives static access to it. An
// alias to a function pointer Type ends in the unhandled-kind error instead.
TEST(IdentifierValues, KindsAndTypes) {
  World w({kDecls});
  w.local("n", w.type("int"));
  struct Case {
    const char* text;
    const char* want;  // "<VAL kind> <Type text>" or "error: " + message
  } cases[] = {
      {"n", "2 int"},
      {"helper", "0 fnptr(int)(int)"},
      {"help2", "0 fnptr(int)(int)"},
      {"pick[u8]", "0 fnptr(u8)(u8)"},
      {"counter", "14 int"},
      {"Vec.make", "0 fnptr()(Vec)"},
      {"VecT.make", "0 fnptr()(Vec)"},
      {"Color.green", "4 int"},
      {"FnT.x", "error: Unhandled identifier type (type: 0) (compiler bug)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_access(w, c.text).text(), c.want) << c.text;
}

TEST(IdentifierValues, NullNarrowing) {
  World w({kDecls});
  Decl* d = w.local("maybe", w.type("?Vec"));
  // Before any narrowing the local keeps its nullable Type.
  EXPECT_EQ(read_access(w, "maybe").text(), "2 ?Vec");
  w.scope->set_not_null(d);
  // Once the scope records d as not null, the same read drops the "?".
  EXPECT_EQ(read_access(w, "maybe").text(), "2 Vec");
  // A nearer scope that lost the fact sees the nullable Type again.
  Scope* inner = new_scope(w.scope, SCOPE_BLOCK);
  // The inner block lists d in maybe_null, which undoes the outer fact for reads made through
  // inner.
  inner->maybe_null.push_back(d);
  Parser* p = w.at("maybe");
  Value* v = nullptr;
  Outcome o = run([&] { v = value_of_identifier(p, inner, resolve_identifier(p, inner, true, true)); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(v->type->to_text(), "?Vec");
  // Three reads of the local leave its used field at 1.
  EXPECT_EQ(d->used, 1);
}

TEST(IdentifierValues, LocalsOfAnotherFunction) {
  World w({kDecls});
  // A local that no function scope lists.
  Decl* stray = new_decl(w.type("int"), false, "stray");
  // The local is bound by name in the reading scope only, so resolving it succeeds while finding
  // its owning function fails.
  w.scope->identifiers.set("stray", new_identifier_decl(w.b, stray));
  EXPECT_EQ(read_access(w, "stray").text(), "error: Cannot find variable function (bug)");
}

// Reading a function or a global records it on the body function. A second read adds no second
// entry.
TEST(IdentifierValues, UseLists) {
  World w({kDecls});
  // Two rounds, so each name is read twice.
  for (int i = 0; i < 2; i++) {
    ASSERT_FALSE(read_access(w, "helper").o.failed);
    ASSERT_FALSE(read_access(w, "counter").o.failed);
  }
  size_t calls = 0;
  // Only the entries equal to helper are counted.
  for (Func* f : w.body->called) calls += f == w.fn("helper");
  EXPECT_EQ(calls, 1u);
  // Globals read twice are listed once too.
  ASSERT_EQ(w.body->used_globals.size(), 1u);
  EXPECT_EQ(w.body->used_globals[0]->name, "counter");
}

TEST(IdentifierValues, ValueAliasesAreReadAtEveryUse) {
  World w({kDecls});
  // A value alias is read again at every use. Two reads give distinct Values, and the call inside
  // carries the argument 10.
  Got a = read_access(w, "ten");
  Got b = read_access(w, "ten");
  ASSERT_FALSE(a.o.failed) << a.o.out;
  EXPECT_EQ(a.text(), "5 int");
  EXPECT_NE(a.v, b.v);
  EXPECT_EQ(a.v->values[0]->number, 10u);
}

// Private declarations from the other file are refused with a message naming their kind. A
// namespace and a trait reach value_of_identifier's unhandled-kind error.
TEST(IdentifierValues, AccessChecksAndUnhandledKinds) {
  World w({kDecls, kOther});
  // "geo" is bound to a namespace by hand so that the namespace kind can be read as a value.
  w.scope->identifiers.set("geo", new_identifier_namespace(w.b, w.geo_ns));
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"hidden", "error: Cannot access this function because it's defined as private"},
      {"secret", "error: Cannot access this global because it's defined as private"},
      {"Closed.make", "error: Cannot access this class because it's defined as private"},
      {"Shut.a", "error: Cannot access this enum because it's defined as private"},
      {"priv", "error: Cannot access this alias because it's defined as private"},
      {"geo", "error: Unhandled identifier type (type: 5) (compiler bug)"},
      {"Tr", "error: Unhandled identifier type (type: 8) (compiler bug)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_access(w, c.text).text(), c.want) << c.text;
}

// Compile-time identifiers, as macros and #loop bind them.
Got compile_time(World& w, Identifier* id, const std::string& rest) {
  // The identifier is passed in already resolved, so the parser holds only the text that follows
  // the name.
  Got g;
  Parser* p = w.at(rest);
  g.o = run([&] { g.v = value_of_identifier(p, w.scope, id); });
  return g;
}

TEST(IdentifierValues, CompileTimeIdentifiers) {
  World w({kDecls});
  // A repeat identifier over two maps, as #loop binds one. Its "$length" is the count of maps, 2,
  // typed uint.
  auto* reps = w.b->make<std::vector<IdentifierMap*>>();
  reps->push_back(w.b->make<IdentifierMap>());
  reps->push_back(w.b->make<IdentifierMap>());
  Identifier* repeat = new_identifier_repeat(w.b, reps);
  EXPECT_EQ(compile_time(w, repeat, ".$length").text(), "4 uint");
  EXPECT_EQ(compile_time(w, repeat, ".$length").v->number, 2u);
  // The member must follow the dot directly, and "length" without "$" is rejected.
  EXPECT_EQ(compile_time(w, repeat, ". $length").text(), "error: Unexpected property: ''");
  EXPECT_EQ(compile_time(w, repeat, ".length").text(), "error: Unexpected property: 'length'");
  EXPECT_EQ(compile_time(w, repeat, "$length").text(), "error: Expected token: '.', instead of: '$length'");

  // A group maps sub-names to identifiers. ".item" resolves to the local n and reads as that
  // local.
  IdentifierMap* items = w.b->make<IdentifierMap>();
  Decl* n = w.local("n", w.type("int"));
  items->set("item", new_identifier_decl(w.b, n));
  Identifier* group = new_identifier_group(w.b, items);
  EXPECT_EQ(compile_time(w, group, ".item").text(), "2 int");
  EXPECT_EQ(compile_time(w, group, ".other").text(), "error: Unknown sub-identifier 'other'");
  EXPECT_EQ(compile_time(w, group, ".1").text(), "error: Invalid identifier name: '1' | Expected syntax: [a-zA-Z_]");

  // A property identifier answers name or type. name gives a string constant holding the
  // property's name, "x".
  Property* x = w.cls("Vec")->props["x"];
  Identifier* prop = new_identifier_property(w.b, x);
  Got name = compile_time(w, prop, ".name");
  ASSERT_FALSE(name.o.failed) << name.o.out;
  EXPECT_EQ(name.v->kind, VAL_STRING);
  ASSERT_NE(name.v->string_const, nullptr);
  EXPECT_EQ(name.v->string_const->text, "x");
  EXPECT_EQ(compile_time(w, prop, ".value").text(),
            "error: Expected token: 'name' or 'type', instead of: 'value'");
  Value* object = value_decl(n);
  // A value property also holds an object, and ".value" returns that same object Value.
  Identifier* vprop = new_identifier_value_property(w.b, x, object);
  EXPECT_EQ(compile_time(w, vprop, ".value").v, object);
  EXPECT_EQ(compile_time(w, vprop, ".size").text(),
            "error: Expected token: 'name', 'type' or 'value', instead of: 'size'");
  // With no property attached, even ".name" fails.
  Identifier* empty = new_identifier_property(w.b, nullptr);
  EXPECT_EQ(compile_time(w, empty, ".name").text(), "error: Missing property info for property identifier");
}

}  // namespace identifiers_test
}  // namespace tesk::accesstest
