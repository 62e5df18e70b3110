// Class-name access (static members, groups, getters, object literals, class macros),
// enum items and anonymous objects.
#include <gtest/gtest.h>

#include "fixture.h"

namespace tesk::accesstest {
namespace class_access_test {

// Declarations shared by every test in this file: a class with static functions, a static getter
// and a group, a mode over that class and a mode over the mode, and two enums. One enum gives an
// item an explicit value; the other has a u8 base.
const char* kDecls =
    "class Acc {\n"
    "    total: int\n"
    "    static fn make() Acc {\n"
    "    }\n"
    "    static fn shared() int {\n"
    "    }\n"
    "    static get zero: int {\n"
    "    }\n"
    "    group stats {\n"
    "        static fn count() u8 {\n"
    "        }\n"
    "    }\n"
    "}\n"
    "mode Loud for Acc {\n"
    "}\n"
    "mode Louder for Loud {\n"
    "}\n"
    "enum Color {\n  red\n  green (7)\n}\n"
    "enum Small : u8 {\n  a\n  b\n}\n";

// One read: the text handed to read_access and the text its result must print, either a kind and a
// Type or "error: " followed by the message.
struct Case {
  const char* text;
  const char* want;
};

// Static members are reached through the class name. Loud reaches Acc's function, but Louder, a
// mode over a mode, does not. A space on either side of the dot fails, and so does a group with no
// member after it.
TEST(ClassAccess, StaticMembers) {
  World w({kDecls});
  Case cases[] = {
      {"Acc.make", "0 fnptr()(Acc)"},
      {"Acc.zero", "5 int"},
      {"Acc.stats.count", "0 fnptr()(u8)"},
      {"Acc.stats.shared", "0 fnptr()(int)"},
      {"Loud.make", "0 fnptr()(Acc)"},
      {"Louder.make", "error: There's no function named 'make' in the class 'Louder'"},
      {"Acc.nope", "error: There's no function named 'nope' in the class 'Acc'"},
      {"Acc .make", "error: Expected '.' or '{' after a class name"},
      {"Acc. make", "error: Invalid identifier name: '' | Expected syntax: [a-zA-Z_]"},
      {"Acc.stats", "error: Expected token: '.', instead of: ''"},
      {"Acc.make()", "5 Acc"},
  };
  // The case text is streamed with each failure so a broken row can be found.
  for (const Case& c : cases) EXPECT_EQ(read_access(w, c.text).text(), c.want) << c.text;
  // A getter is called at once with no arguments; a function is listed once.
  Got g = read_access(w, "Acc.zero");
  ASSERT_FALSE(g.o.failed);
  EXPECT_TRUE(g.v->values.empty());
  // The function inside the getter call carries nothing in op1, unlike a method read that keeps
  // its receiver there.
  EXPECT_EQ(g.v->op1->op1, nullptr);
}

// A "{" after a class name reads an object literal of that class, and its Type is the class
// itself.
TEST(ClassAccess, ObjectLiteralAfterClassName) {
  World w({kDecls});
  Got g = read_access(w, "Acc { total: 3 }");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  EXPECT_EQ(g.v->type->to_text(), "Acc");
  // The brace may also start on the next line; only the absence of failure is checked here.
  g = read_access(w, "Acc\n{ total: 3 }");
  EXPECT_FALSE(g.o.failed) << g.o.out;
}

// Enum items read through the enum name. Only "Color.green", the item with an explicit value,
// keeps the enum in its Type. A missing dot or a numeric item name fails.
TEST(ClassAccess, EnumItems) {
  World w({kDecls});
  Case cases[] = {
      {"Color.red", "4 int"},
      {"Color.green", "4 Color(int)"},
      {"Small.b", "4 int"},
      {"Color.blue", "error: Enum Color does not have a value named: 'blue'"},
      {"Color blue", "error: Expected token: '.', instead of: ''"},
      {"Color.7", "error: Invalid identifier name: '7' | Expected syntax: [a-zA-Z_]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_access(w, c.text).text(), c.want) << c.text;
  // An item without a value takes an integer hint; one with a value is read anew.
  EXPECT_EQ(read_access(w, "Color.red", w.type("u16")).text(), "4 u16");
  Got a = read_access(w, "Color.green");
  Got b = read_access(w, "Color.green");
  ASSERT_FALSE(a.o.failed);
  // Two reads of the same item build two separate Values.
  EXPECT_NE(a.v, b.v);
  EXPECT_EQ(a.v->number, 7u);
  // b is the second item of Small and has no explicit value, so it reads as 1.
  EXPECT_EQ(read_access(w, "Small.b").v->number, 1u);
}

// Reads an anonymous object literal. The first token, the keyword, is consumed before
// read_anonymous_object gets the parser. A failure is caught into g.o instead of ending the test.
Got anon(World& w, const std::string& text) {
  Got g;
  Parser* p = w.at(text);
  g.o = run([&] {
    next_token(p, true, true);  // "object"
    g.v = read_anonymous_object(p, w.scope);
  });
  return g;
}

TEST(ClassAccess, AnonymousObjects) {
  World w({kDecls});
  // The local t gives property b the Type bool, so class matching below depends on the Types of
  // the values.
  w.local("t", w.type("bool"));
  Got first = anon(w, "object { a: 1, b: t }");
  ASSERT_FALSE(first.o.failed) << first.o.out;
  Class* c0 = first.v->type->get_class();
  ASSERT_NE(c0, nullptr);
  // Generated classes take a counter suffix in the order they are created; this World makes three,
  // numbered 0 to 2.
  EXPECT_EQ(c0->name, "custom_object_0");
  EXPECT_EQ(classtest::keys(c0->props), "a b");
  EXPECT_EQ(c0->props["b"]->type->to_text(), "bool");
  EXPECT_EQ(c0->access, 292u);
  EXPECT_EQ(c0->size, 16u);
  // Same names and Types in the same order: the same class. Commas are optional.
  EXPECT_EQ(anon(w, "object {\n ,a: 2\n b: t,, }").v->type->get_class(), c0);
  // The same names in another order make a new class, numbered 1.
  Class* swapped = anon(w, "object { b: t, a: 2 }").v->type->get_class();
  EXPECT_NE(swapped, c0);
  EXPECT_EQ(swapped->name, "custom_object_1");
  // Even an empty literal creates its own class, the third one.
  EXPECT_EQ(anon(w, "object { }").v->type->get_class()->name, "custom_object_2");

  // Each malformed literal stops with its own message: a wrong bracket, a numeric name, a repeated
  // name or a missing colon.
  Case errors[] = {
      {"object ( a: 1 )", "error: Expected token: '{', instead of: '('"},
      {"object { 1: 1 }", "error: Invalid property name: 1"},
      {"object { a: 1, a: 2 }", "error: Duplicate property name: a"},
      {"object { a 1 }", "error: Expected token: ':', instead of: '1'"},
  };
  for (const Case& c : errors) EXPECT_EQ(anon(w, c.text).text(), c.want) << c.text;
}

}  // namespace class_access_test
}  // namespace tesk::accesstest
