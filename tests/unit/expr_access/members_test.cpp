// Member access: properties, methods, getters, groups, built-in members, error names and
// the receiver rules.
#include <gtest/gtest.h>

#include "fixture.h"
#include "model/error_names.h"
#include "stmt/ast.h"

namespace tesk::accesstest {
namespace members_test {

// Vec has a property, a plain, a static and a mut method, a getter and a group. Lazy has two $lazy
// properties, one defaulting to a call and one to @undefined. Point is a struct.
const char* kDecls =
    "class Vec {\n"
    "    x: int\n"
    "    fn len() int {\n"
    "    }\n"
    "    static fn make() Vec {\n"
    "    }\n"
    "    mut fn reset() {\n"
    "    }\n"
    "    get twice: int {\n"
    "    }\n"
    "    group stats {\n"
    "        fn len() u8 {\n"
    "        }\n"
    "    }\n"
    "}\n"
    "class Lazy {\n"
    "    v: Vec (Vec.make()) $lazy\n"
    "    u: Vec (@undefined) $lazy\n"
    "}\n"
    "struct Point {\n"
    "    x: i32\n"
    "}\n";
// Both members of Box carry the "-[ns-pkg-]" marker, so reading them from the body function fails
// the access checks.
const char* kOther =
    "class Box {\n"
    "    -[ns-pkg-] hidden: int\n"
    "    -[ns-pkg-] fn secret() {\n"
    "    }\n"
    "}\n";

struct Case {
  const char* text;
  const char* want;  // "<VAL kind> <Type text>" or "error: " + message
};

// Runs each case through read_access and names its text when the result differs.
void check(World& w, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(read_access(w, c.text).text(), c.want) << c.text;
}

TEST(MemberAccess, PropertiesMethodsGettersGroups) {
  World w({kDecls, kOther});
  w.local("v", w.type("Vec"));
  w.local("nv", w.type("?Vec"));
  // get_imut makes the Type immutable, so the mut method reset cannot be reached through iv.
  w.local("iv", w.type("Vec")->get_imut());
  w.local("bx", w.type("Box"));
  w.local("pt", w.type("<Point>"));
  check(w, {
               {"v.x", "3 int"},
               {"v.len", "0 fnptr(Vec)(int)"},
               {"v.twice", "5 int"},
               {"v.stats.len", "0 fnptr(Vec)(u8)"},
               {"pt.x", "3 i32"},
               {"v.nope", "error: Unknown property/function: 'nope' on type: 'Vec'"},
               {"v. x", "error: Invalid identifier name: ''"},
               {"nv.x", "error: You cannot access properties/functions on a nullable type: ?Vec"},
               {"iv.reset", "error: You can only access the function 'reset' if your object is mutable"},
               {"bx.hidden", "error: Cannot access this property because it's defined as private"},
               {"bx.secret", "error: Cannot access this function because it's defined as private"},
           });

  Got g = read_access(w, "v.len");
  ASSERT_FALSE(g.o.failed);
  ASSERT_NE(g.v->op1, nullptr);
  // A method read keeps its receiver in op1, here the local itself.
  EXPECT_EQ(g.v->op1->kind, VAL_DECL);
  // A struct local is read through its reference.
  g = read_access(w, "pt.x");
  ASSERT_FALSE(g.o.failed);
  EXPECT_EQ(g.v->op1->kind, VAL_REFERENCE);
  // The group is attached to the receiver's Type; a getter is called with the receiver.
  g = read_access(w, "v.stats");
  ASSERT_FALSE(g.o.failed);
  ASSERT_NE(g.v->type->group, nullptr);
  EXPECT_EQ(g.v->type->group->name, "stats");
  g = read_access(w, "v.twice");
  ASSERT_EQ(g.v->values.size(), 1u);
  // The getter call passes the receiver local as its only argument.
  EXPECT_EQ(g.v->values[0]->kind, VAL_DECL);
}

TEST(MemberAccess, BuiltInMembers) {
  World w({kDecls});
  w.local("n", w.type("int"));
  w.local("raw", w.type("ptr"));
  w.local("v", w.type("Vec"));
  w.local("arr", w.type("[int x 4]"));
  w.local("grid", w.type("[[u8 x 2] x 3]"));
  w.local("rarr", w.type("&[int x 3]"));
  w.local("parr", w.type("*[u8 x 5]"));
  w.local("rn", w.type("&int"));
  // "n.to(int)" reads with the same kind and Type as the plain local n. "raw.$offset" accepts an
  // optional element Type as its second argument.
  check(w, {
               {"arr.$length", "4 uint"},
               {"grid.$length", "4 uint"},
               {"rarr.$length", "4 uint"},
               {"parr.$length", "4 uint"},
               {"rn.$length", "error: Unknown property/function: '$length' on type: 'int'"},
               {"n.$length", "error: Unknown property/function: '$length' on type: 'int'"},
               {"n.@cast(u8)", "13 u8"},
               {"n.@cast (u8)", "error: Expected token: '(', instead of: ''"},
               {"n.@cast(<Point>)", "error: You cannot cast 'int' to '<Point>'"},
               {"n.to(u8)", "13 u8"},
               {"n.to(int)", "2 int"},
               {"v.to(u8)", "error: Cannot find a function to convert this value to: 'u8'"},
               {"raw.$offset(8)", "23 ptr"},
               {"raw.$offset(8, u16)", "23 ptr"},
               {"v.@offset(8)", "23 ptr"},
               {"n.$offset(8)", "error: The '$offset' token can only be used on void pointer types. Not on: int"},
               {"n.@offset(8)", "error: The '@offset' token can only be used on pointer types. Not on: int"},
               {"raw.$offset(n.to(bool))", "error: Expected a number value, not a value of type: bool"},
               {"v.$is_shared", "16 bool"},
               {"n.$is_shared", "error: The '$is_shared' token can only be used on 'class' types. Not on: int"},
           });
  // The count comes from the array the receiver stands for, not from its elements.
  for (auto [text, count] : {std::pair{"arr.$length", 4u}, {"grid.$length", 3u}, {"grid[1].$length", 2u},
                             {"rarr.$length", 3u}, {"parr.$length", 5u}}) {
    // grid gives 3, its outer count, and grid[1] gives 2, the count of one inner array.
    Got got = read_access(w, text);
    ASSERT_FALSE(got.o.failed) << text;
    EXPECT_EQ(got.v->number, count) << text;
  }
  Got g = read_access(w, "raw.$offset(8, u16)");
  ASSERT_FALSE(g.o.failed);
  // The second argument of "$offset" sets the element Type of the pointer; without it the element
  // is u8.
  EXPECT_EQ(g.v->element->to_text(), "u16");
  EXPECT_EQ(read_access(w, "raw.$offset(8)").v->element->to_text(), "u8");
  // The shared bit: (byte at -4) & 4 == 4.
  g = read_access(w, "v.$is_shared");
  ASSERT_FALSE(g.o.failed);
  EXPECT_EQ(g.v->number, static_cast<u64>(OP_EQ));
  EXPECT_EQ(g.v->op1->kind, VAL_MATH);
  EXPECT_EQ(g.v->op1->op1->kind, VAL_PTRV);
  // The offset -4 is stored in its u64 wrapped form.
  EXPECT_EQ(g.v->op1->op1->op2->number, static_cast<u64>(-4));
}

// A reference or pointer to a variable that holds an object reaches the object's
// members through one load of the variable; one to an inline value reaches them at its
// address; casts and pointer offsets stay on the reference itself.
TEST(MemberAccess, ThroughReferences) {
  World w({kDecls});
  // r refers to a variable holding a Vec object and rp to an inline Point. rs refers to a Point
  // variable, which the loop below shows is loaded like r.
  w.local("r", w.type("&Vec"));
  w.local("rn", w.type("&?Vec"));
  w.local("rp", w.type("&<Point>"));
  w.local("rs", w.type("&Point"));
  w.local("ri", w.type("&int"));
  w.local("pv", w.type("*?Vec"));
  check(w, {
               {"r.x", "3 int"},
               {"r.len", "0 fnptr(Vec)(int)"},
               {"r.twice", "5 int"},
               {"r.stats.len", "0 fnptr(Vec)(u8)"},
               {"r.$is_shared", "16 bool"},
               {"rs.x", "3 i32"},
               {"rp.x", "3 i32"},
               {"ri.to(u8)", "13 u8"},
               {"r.@cast(ptr)", "13 ptr"},
               {"r.@offset(8)", "23 ptr"},
               {"r.nope", "error: Unknown property/function: 'nope' on type: 'Vec'"},
               {"rn.x", "error: You cannot access properties/functions on a nullable type: ?Vec"},
               {"rn.len", "error: You cannot access properties/functions on a nullable type: ?Vec"},
               {"pv.x", "error: You cannot access properties/functions on a nullable type: ?Vec"},
           });
  // The object is read from the variable the reference points at, once per access.
  for (const char* text : {"r.x", "rs.x", "r.len"}) {
    Got g = read_access(w, text);
    ASSERT_FALSE(g.o.failed) << text;
    Value* object = g.v->op1;
    ASSERT_EQ(object->kind, VAL_PTRV) << text;
    EXPECT_EQ(object->op1->kind, VAL_DECL) << text;
    // The load is at offset 0 through the reference, so it reads the variable's own value.
    EXPECT_EQ(object->op2->number, 0u) << text;
  }
  // A getter is called with the object, held in a temporary over the call.
  Got g = read_access(w, "r.twice");
  ASSERT_EQ(g.v->values.size(), 1u);
  // The temporary wraps that same load through the reference.
  ASSERT_EQ(g.v->values[0]->kind, VAL_BUFFER_VALUE);
  EXPECT_EQ(g.v->values[0]->op1->kind, VAL_PTRV);
  // An inline struct, a cast and a pointer offset keep the reference local itself in op1, with no
  // load.
  for (const char* text : {"rp.x", "r.@cast(ptr)", "r.@offset(8)"}) {
    Got got = read_access(w, text);
    ASSERT_FALSE(got.o.failed) << text;
    EXPECT_EQ(got.v->op1->kind, VAL_DECL) << text;
  }
}

// A fixed array, or a pointer or `&` to one, has $length and the pointer members, none
// of its items' own: the property would be read at the array's address.
TEST(MemberAccess, ArraysHaveNoMembersOfTheirItems) {
  // Pair is a struct, so the tests index both "Pair" and "<Pair>" as item Types. Single-item
  // arrays get no member forwarding either.
  World w({"struct Pair {\n    a: int\n    fn sum() int {\n    }\n}\n"});
  w.local("pairs", w.type("[Pair x 2]"));
  w.local("inline_pairs", w.type("[<Pair> x 2]"));
  w.local("rpairs", w.type("&[Pair x 2]"));
  w.local("ppairs", w.type("*[Pair x 2]"));
  w.local("one", w.type("[Pair x 1]"));
  w.local("nums", w.type("[int x 3]"));
  // Only indexing first, as in "pairs[1].a", reaches an item's members. The "$is_shared" message
  // names a pointer Type for the array.
  check(w, {
               {"pairs.a", "error: Unknown property/function: 'a' on type: '[Pair x 2]'"},
               {"pairs.sum", "error: Unknown property/function: 'sum' on type: '[Pair x 2]'"},
               {"inline_pairs.a", "error: Unknown property/function: 'a' on type: '[<Pair> x 2]'"},
               {"inline_pairs.sum", "error: Unknown property/function: 'sum' on type: '[<Pair> x 2]'"},
               {"rpairs.a", "error: Unknown property/function: 'a' on type: '&[Pair x 2]'"},
               {"ppairs.a", "error: Unknown property/function: 'a' on type: '*[Pair x 2]'"},
               {"one.a", "error: Unknown property/function: 'a' on type: '[Pair x 1]'"},
               {"nums.to_str", "error: Unknown property/function: 'to_str' on type: '[int x 3]'"},
               {"pairs.$is_shared",
                "error: The '$is_shared' token can only be used on 'class' types. Not on: *[Pair x 2]"},
               {"pairs.$length", "4 uint"},
               {"rpairs.$length", "4 uint"},
               {"pairs.@offset(8)", "23 ptr"},
               {"pairs.@cast(ptr)", "13 ptr"},
               {"pairs[1].a", "3 int"},
               {"inline_pairs[1].a", "3 int"},
               {"inline_pairs[1].sum", "0 fnptr(Pair)(int)"},
           });
}

TEST(MemberAccess, LazyProperties) {
  World w({kDecls});
  w.local("lz", w.type("Lazy"));
  Got g = read_access(w, "lz.v");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  // A lazy read is a copy of the property slot. Its pre_value is an inline scope that runs before
  // the copy.
  EXPECT_EQ(g.v->kind, VAL_COPY);
  EXPECT_EQ(g.v->type->to_text(), "Vec");
  ASSERT_EQ(g.v->op1->kind, VAL_PROP);
  ASSERT_NE(g.v->pre_value, nullptr);
  ASSERT_EQ(g.v->pre_value->kind, VAL_INLINE_SCOPE);
  Scope* s = g.v->pre_value->scope;
  ASSERT_EQ(s->ast.size(), 1u);
  // The scope holds one if. When the compare with OP_EQ holds, the slot is assigned the result of
  // a call, and the else branch is empty.
  AstNode* test = s->ast[0];
  EXPECT_EQ(test->kind, AST_IF);
  EXPECT_EQ(test->value->number, static_cast<u64>(OP_EQ));
  ASSERT_EQ(test->scope->ast.size(), 1u);
  EXPECT_EQ(test->scope->ast[0]->kind, AST_ASSIGN);
  EXPECT_EQ(test->scope->ast[0]->value2->kind, VAL_CALL);
  EXPECT_TRUE(test->else_scope->ast.empty());
  // Every read checks again; under "&" the slot is taken as it is.
  EXPECT_NE(read_access(w, "lz.v").v->pre_value, g.v->pre_value);
  Parser* p = w.at("lz.v");
  Value* raw = nullptr;
  Outcome o = run([&] {
    Value* lz = value_of_identifier(p, w.scope, resolve_identifier(p, w.scope, true, true));
    next_token(p, false, false);
    // Passed 1 where read_access passes 0, read_dot_access returns the bare property read, with no
    // copy and no check.
    raw = read_dot_access(p, w.scope, lz, 1);
  });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(raw->kind, VAL_PROP);
  // A lazy default of @undefined is refused.
  EXPECT_EQ(read_access(w, "lz.u").text(), "error: The default value of lazy propertiies should not be @undefined");
}

TEST(MemberAccess, ErrorNames) {
  World w({kDecls});
  ErrorMap* errors = new_error_map(w.b);
  // Each name maps to the code error_code_of gives it, and the local gets an error-code Type over
  // that map.
  errors->set("a", error_code_of("a"));
  errors->set("b", error_code_of("b"));
  w.local("e", error_code_type(w.b, errors));
  Got g = read_access(w, "e.b");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  EXPECT_EQ(g.v->kind, VAL_INT);
  EXPECT_EQ(g.v->number, error_code_of("b"));
  // An unknown name fails and lists the valid ones, a and b.
  EXPECT_EQ(read_access(w, "e.c").text(), "error: This value has no error named 'c'. Valid options are: a, b");
}

}  // namespace members_test
}  // namespace tesk::accesstest
