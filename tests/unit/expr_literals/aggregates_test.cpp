// Fixed-array literals, object literals and property defaults.
#include "fixture.h"

namespace tesk::literaltest {
namespace {

// Checks how fixed-array literals and object literals are read, using read() from the fixture
// against a World built from these declarations. Each test compares either the reader's error text
// or the shape of the resulting Value. For arrays that shape is the inline scope of the array
// init, with one store per element, and the in_place flag when a target is given. For objects it
// is the ordered prop_values map, including defaults. element_numbers flattens the array-init
// scope into one comparable string, so most array cases need only a single want column. The last
// test covers the narrowing-list helpers collect_value_decl and collect_value_decls.
const char* kDecls =
    "struct Pt {\n    x: int\n    y: int\n}\n"
    "class Box {\n    n: int (5)\n    label: ?ptr\n    other: ?Pt\n}\n"
    "class Need {\n    n: int\n}\n"
    "class Lazy {\n    n: int\n    cache: Pt (Pt{ x: 1, y: 2 }) $lazy\n}\n"
    "fn pair() (int, int) {\n}\n";

// The element values of a fixed-array literal, as the numbers of their constants.
std::string element_numbers(Value* v) {
  std::string r;
  // Reaches the element stores through pre_value->op2, so v must carry the array init as its
  // pre_value, as ValueShapeAndStores shows.
  Scope* s = v->pre_value->op2->scope;
  for (AstNode* n : s->ast) {
    // Only assign nodes hold a stored element: the leading storage node and elements evaluated in
    // place (AST_VALUE) are skipped.
    if (n->kind != AST_ASSIGN) continue;
    Value* e = n->value2;
    if (!r.empty()) r += ' ';
    // A constant prints as its number and anything else as "kind:type", e.g. the tuple item of (a,
    // 1) prints as 2:int.
    r += e->kind == VAL_INT ? std::to_string(e->number) : std::to_string(e->kind) + ":" + e->type->to_text();
  }
  return r;
}

// "..." repeats what precedes it until the count is reached, so [u8 x 5]{ 1, 2, ... } gives 1 2 2
// 2 2, and with count 2 it adds nothing.
TEST(FixedArrays, ElementsRepeatsAndCounts) {
  World w({kDecls});
  // The local a makes the last case's group non-constant; the group is repeated as a unit, cycling
  // 2:int 1 across the five elements.
  w.local("a", w.type("int"));
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"[u8 x 3]{ 1, 2, 3 }", "1 2 3"},
      {"[u8 x 3]{ 1 2 3, }", "1 2 3"},
      {"[u8 x 3]{\n 1,,\n 2\n 3\n}", "1 2 3"},
      {"[u8 x 4]{ 7, ... }", "7 7 7 7"},
      {"[u8 x 5]{ 1, 2, ... }", "1 2 2 2 2"},
      {"[u8 x 2]{ 1, 2, ... }", "1 2"},
      {"[u8 x 3]{ 1, 2 }", "error: Missing array values. Expected amount '3', but found '2'"},
      {"[u8 x 3]{ 1, 2, 3, 4 }", "error: Too many values"},
      {"[u8 x 4]{ ... }", "error: No value to repeat"},
      {"[u8 x 4]{ 1, ..., 2 }", "error: Too many values"},
      {"[u8 x 2]{ 1, \"s\" }", "error: Incompatible types. Passing a 'String' value to a 'u8' type"},
      {"[int x 5]{ (a, 1), ... }", "2:int 1 2:int 1 2:int"},
  };
  for (auto& c : cases) {
    Got g = read(w, c.text);
    // A failure compares the message, a success the element listing, so both kinds of case share
    // the want column.
    EXPECT_EQ(g.o.failed ? g.text() : element_numbers(g.v), c.want) << c.text;
  }
}

TEST(FixedArrays, ValueShapeAndStores) {
  World w({kDecls});
  Got g = read(w, "[u8 x 3]{ 4, 5, 6 }");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  // The literal is the reference to its own local array, filled first.
  EXPECT_EQ(g.v->kind, VAL_COPY);
  ASSERT_EQ(g.v->op1->kind, VAL_REFERENCE);
  EXPECT_EQ(g.v->op1->op1->decl->name, "fixed_array");
  Value* init = g.v->pre_value;
  ASSERT_EQ(init->kind, VAL_ARRAY_INIT);
  EXPECT_EQ(init->type->to_text(), "[u8 x 3]");
  Scope* s = init->op2->scope;
  // One node for the storage reference, then one store per element: 1 + 3.
  ASSERT_EQ(s->ast.size(), 4u);
  EXPECT_EQ(s->ast[0]->kind, AST_VALUE);
  EXPECT_EQ(s->ast[0]->value, g.v->op1);
  for (u64 i = 1; i < 4; i++) {
    Value* target = s->ast[i]->value;
    ASSERT_EQ(target->kind, VAL_PTRV);
    // Element i is written through a ptrv whose index operand is i - 1, typed uint.
    EXPECT_EQ(target->op2->number, i - 1);
    EXPECT_EQ(target->op2->type->to_text(), "uint");
    EXPECT_EQ(s->ast[i]->value2->type->to_text(), "u8");  // literals typed by the element hint
  }
  // Each literal has a local of its own.
  Got h = read(w, "[u8 x 3]{ 4, 5, 6 }");
  ASSERT_FALSE(h.o.failed);
  // Two identical literals still get separate fixed_array locals, so one cannot overwrite the
  // other.
  EXPECT_NE(h.v->op1->op1->decl, g.v->op1->op1->decl);
}

TEST(FixedArrays, MultiValuesFillSeveralElements) {
  World w({kDecls});
  w.local("a", w.type("int"));
  Got g = read(w, "[int x 4]{ pair(), (a, 3) }");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  // pair() returns two ints and fills two elements; the group (a, 3) fills the last two, matching
  // the count of 4.
  EXPECT_EQ(element_numbers(g.v), "6:int 6:int 2:int 3");
}

TEST(FixedArrays, InlineElementsInitialisedInPlace) {
  World w({kDecls});
  Got g = read(w, "[<Pt> x 2]{ { x: 1, y: 2 }, { x: 3, y: 4 } }");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  Scope* s = g.v->pre_value->op2->scope;
  // The storage node plus one node per inline element.
  ASSERT_EQ(s->ast.size(), 3u);
  for (u64 i = 1; i < 3; i++) {
    // Already stored through its element: only evaluated.
    EXPECT_EQ(s->ast[i]->kind, AST_VALUE);
    EXPECT_TRUE(s->ast[i]->value->in_place);
  }
  // Nested fixed arrays are only checked to read without error.
  Got nested = read(w, "[[u8 x 2] x 2]{ { 1, 2 }, { 3, 4 } }");
  EXPECT_FALSE(nested.o.failed) << nested.o.out;
}

TEST(FixedArrays, PlacesThatExistAreWrittenInPlaceOnlyWhenNoItemReads) {
  World w({kDecls});
  w.local("a", w.type("int"));
  Decl* arr = w.local("arr", w.type("[int x 2]"));
  Decl* pt = w.local("pt", w.type("<Pt>"));
  Decl* m = w.local("m", w.type("[[int x 2] x 2]"));
  struct {
    const char* text;
    Decl* target;
    bool in_place;
  } cases[] = {
      {"{ 1, 2 }", arr, true},
      {"{ a, -3 + a }", arr, true},
      {"{ a, ... }", arr, true},
      {"{ arr[1], arr[0] }", arr, false},
      {"{ pair() }", arr, false},
      {"{ x: 1, y: a }", pt, true},
      {"{ y: pt.x, x: 1 }", pt, false},
      {"{ {1, 2}, ... }", m, true},
      {"{ {1, a}, {3, 4} }", m, true},
      {"{ {1, 2}, {m[0][0], 2} }", m, false},
      {"{ {1, 2}, arr }", m, false},
  };
  for (auto& c : cases) {
    Got g = read(w, c.text, c.target->type, value_decl(c.target));
    ASSERT_FALSE(g.o.failed) << c.text << ": " << g.o.out;
    // In place only when no item reads the target and no item is a multi-value call or a whole
    // array, as the false cases show.
    EXPECT_EQ(g.v->in_place != 0, c.in_place) << c.text;
    // Only array targets that were not filled in place have their temporary checked.
    if (c.in_place || c.target == pt) continue;
    // A value first: its items go to a local of its own, stored whole afterwards.
    EXPECT_EQ(g.v->kind, VAL_COPY) << c.text;
    EXPECT_NE(g.v->op1->op1->decl, c.target) << c.text;
    EXPECT_EQ(g.v->op1->op1->decl->name, "fixed_array") << c.text;
  }
  // A place nothing can read yet (a local being declared) is filled straight.
  Value* fresh = value_decl(arr);
  // fresh_place marks a place nothing can read yet, so even items that read arr do not force a
  // temporary.
  fresh->fresh_place = 1;
  Got g = read(w, "{ arr[1], arr[0] }", arr->type, fresh);
  ASSERT_FALSE(g.o.failed) << g.o.out;
  EXPECT_TRUE(g.v->in_place);
}

TEST(ObjectLiterals, PropertiesDefaultsAndMessages) {
  World w({kDecls});
  struct {
    const char* text;
    const char* want;  // property names in store order, or the error
  } cases[] = {
      {"Box{ n: 1, label: null }", "n label other"},
      {"Box{ label: null\n n: 1 }", "label n other"},
      {"Box{}", "n label other"},
      {"Box{\n#if OS == linux\n  other: null\n#else\n  label: null\n#end\n}", "other n label"},
      {"Box{ size: 1 }", "error: There's no property named: 'size'"},
      {"Box{ n: 1, n: 2 }", "error: Duplicate property name: n"},
      {"Box{ n\n: 1 }", "error: Expected token: ':', instead of: ''"},
      {"Box{ n: \"x\" }", "error: Incompatible types. Passing a 'String' value to a 'int' type"},
      {"Need{}", "error: Missing value for property: n"},
      {"Lazy{ n: 1 }", "n cache"},
  };
  for (auto& c : cases) {
    Got g = read(w, c.text);
    std::string got;
    if (g.o.failed) {
      got = g.text();
    } else {
      // The first letter of the case text picks which class's type the success text must name.
      EXPECT_EQ(g.text(), std::to_string(VAL_CLASS_INIT) + " " + w.cls(c.text[0] == 'B' ? "Box" : c.text[0] == 'N' ? "Need" : "Lazy")->get_type()->to_text());
      // prop_values iterates in insertion order, so the joined names show the store order.
      for (auto& [name, v] : *g.v->prop_values) got += (got.empty() ? "" : " ") + name;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ObjectLiterals, DefaultsAndLazyValues) {
  World w({kDecls});
  Got g = read(w, "Box{ label: null }");
  ASSERT_FALSE(g.o.failed) << g.o.out;
  OrderedMap<Value*>& m = *g.v->prop_values;
  EXPECT_EQ(m["n"]->kind, VAL_INT);  // default (5), read in the class's scope
  EXPECT_EQ(m["n"]->number, 5u);
  EXPECT_EQ(m["other"]->kind, VAL_NULL);  // nullable without default
  Got l = read(w, "Lazy{ n: 1 }");
  ASSERT_FALSE(l.o.failed) << l.o.out;
  Value* cache = (*l.v->prop_values)["cache"];
  EXPECT_EQ(cache->kind, VAL_NULL);  // the default is not read
  // The cache value is null, but its type stays non-nullable.
  EXPECT_FALSE(cache->type->nullable);
}

TEST(ObjectLiterals, AccessLevelsOfOtherPackages) {
  World w({kDecls});
  // Guard belongs to the runtime package: "-" is private and "~" read-only here.
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"type:Guard{ secret: 1 }", "error: Cannot access this property because it's defined as private"},
      {"type:Guard{ fixed: 1 }", "error: Cannot modify this property because it's defined as read-only"},
      {"type:Guard{ open: 1 }", "18 Guard"},
  };
  // Binds "type" in the file scope to the runtime's type namespace so that "type:Guard" resolves.
  Namespace* type_ns = w.b->tesk_package->namespaces["type"];
  w.scope->find(SCOPE_FILE)->identifiers.set("type", new_identifier_namespace(w.b, type_ns));
  auto read_guard = [&](const std::string& text, bool ignore_access) {
    Parser* p = w.at(text);
    // ignore_access on the chunk's file lifts the private and read-only checks, as the final read
    // shows.
    p->chunk->file->ignore_access = ignore_access;
    Got g;
    g.o = run([&] { g.v = read_value(p, w.scope, PRIO_ALL, 0); });
    return g;
  };
  for (auto& c : cases) EXPECT_EQ(read_guard(c.text, false).text(), c.want) << c.text;
  Got g = read_guard("type:Guard{ secret: 1, fixed: 2 }", true);
  EXPECT_FALSE(g.o.failed) << g.o.out;
}

TEST(ObjectLiterals, InPlaceStructTarget) {
  World w({kDecls});
  Decl* d = w.local("p", w.type("<Pt>"));
  Got g = read(w, "{ x: 1, y: 2 }", nullptr, value_decl(d));
  ASSERT_FALSE(g.o.failed) << g.o.out;
  EXPECT_TRUE(g.v->in_place);
  EXPECT_EQ(g.v->kind, VAL_CLASS_INIT);
  EXPECT_EQ(g.v->op1->kind, VAL_REFERENCE);  // stores into p, no allocation
  // With p as the target, the init scope holds labelled comment nodes and one store per property,
  // and no allocation call.
  EXPECT_EQ(kinds_of(g.v->scope),
            "#------- CLASS INIT: Pt ------- #Pre-define GC values #Create base: Pt 0 #Set prop: x 5 #Set prop: y 5");
  Got arr = read(w, "{ 1, 2 }", nullptr, value_decl(w.local("q", w.type("[int x 2]"))));
  ASSERT_FALSE(arr.o.failed) << arr.o.out;
  EXPECT_TRUE(arr.v->in_place);
  EXPECT_EQ(element_numbers(arr.v), "1 2");
}

TEST(NarrowingLists, CollectDecls) {
  World w({kDecls});
  Decl* a = w.local("a", w.type("?Box"));
  Decl* b = w.local("b", w.type("?Box"));
  Value* into = value_bool(w.b, 1);
  // Each decl value is appended to true_decls with duplicates kept, while the int value adds
  // nothing.
  collect_value_decl(value_decl(a), into);
  collect_value_decl(value_decl(a), into);
  collect_value_decl(value_int(1, w.type("int")), into);
  EXPECT_EQ(into->true_decls, (std::vector<Decl*>{a, a}));
  Scope* s = make_scope(SCOPE_BLOCK, w.b, w.scope);
  // Collecting into a scope keeps each decl once: {a, b, a} then {b} leaves a b.
  collect_value_decls({a, b, a}, s);
  collect_value_decls({b}, s);
  EXPECT_EQ(s->not_null, (std::vector<Decl*>{a, b}));
}

}  // namespace
}  // namespace tesk::literaltest
