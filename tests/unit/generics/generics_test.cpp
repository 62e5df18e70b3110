// Generic classes and functions: name lists, instance keys and names, one instance per
// key, the binding of generic names, and the errors of the argument readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../types/fixture.h"
#include "driver/name_hash.h"
#include "expr/value.h"
#include "model/classes.h"
#include "model/funcs.h"
#include "model/generics.h"
#include "model/signatures.h"
#include "driver/stage_aliases.h"

namespace tesk::typetest {
namespace {

// Declarations shared by most tests: a plain class Vec, generic classes with one and two names
// (Map marks V as PROP_TYPE), generic functions with one and two names, a function plain with no
// list, a generic trait, and Num as a type declaration of int, which later tests use to reach the
// same instance key as int.
const char* kGenericDecls =
    "class Vec {\n}\n"
    "class List[T] {\n}\n"
    "class Map[K, V:PROP_TYPE] {\n}\n"
    "fn pick[T](a: T) T {\n}\n"
    "fn pair[A, B](a: A, b: B) {\n}\n"
    "fn plain(x: int) {\n}\n"
    "trait Sized[S] {\n}\n"
    "type Num (int)\n";

// Reads a Type from text through the fixture's read_text. A failed read becomes a failed
// expectation that shows the text and its output, but r.type is returned either way, so callers
// get no stop of their own.
Type* type_of(World& w, const std::string& text) {
  Read r = read_text(w, text, true);
  EXPECT_FALSE(r.outcome.failed) << text << ": " << r.outcome.out;
  return r.type;
}

// Reads the texts in the order given. Order matters to callers because instance keys depend on the
// order of the Types.
std::vector<Type*> types_of(World& w, std::initializer_list<const char*> texts) {
  std::vector<Type*> out;
  for (const char* t : texts) out.push_back(type_of(w, t));
  return out;
}

Func* func_named(World& w, Namespace* ns, std::string_view name) {
  // Looks only in this namespace's own scope map, not its parents. It returns nullptr when the
  // name is missing or is not a function, so callers that need the function assert on it first.
  Identifier** id = ns->scope->identifiers.find(name);
  return id && (*id)->kind == IDENT_FUNC ? (*id)->func : nullptr;
}

// The names of a list as "A,B:P" (":P" for PROP_TYPE).
std::string names_text(const GenericNames* names) {
  std::string out;
  // Walks the list in stored order, so "K,V:P" for Map also shows that declaration order is kept;
  // every entry is expected to have is_set equal to 1.
  for (auto& [name, g] : *names) {
    if (!out.empty()) out += ",";
    out += name;
    if (g->prop_type) out += ":P";
    EXPECT_EQ(g->is_set, 1);
  }
  return out;
}

Type* bound_type(Scope* scope, std::string_view name) {
  // Searches only this scope's own map, unlike find_identifier, which also searches its parents. A
  // nullptr result is how tests show a name was not bound here, as with T in the template's scope.
  Identifier** id = scope->identifiers.find(name);
  if (!id) return nullptr;
  EXPECT_EQ((*id)->kind, IDENT_TYPE) << name;
  return (*id)->type;
}

// ---------------------------------------------------------------------------------
// Name lists

TEST(GenericNames, ReadAfterTheBracket) {
  // Each text starts just after the opening '[', and the reader consumes up to its ']'. The cases
  // show that ':' followed by PROP_TYPE marks a name, that a repeated PROP_TYPE is accepted, that
  // an empty ':' leaves the name unmarked, that any other word after ':' is an unexpected token,
  // and that a newline inside the list is rejected, read as a token with empty text.
  World w({kGenericDecls});
  struct Case {
    const char* text;
    const char* expected;  // names, or "error: " + message
  } cases[] = {
      {"T]", "T"},
      {"K, V]", "K,V"},
      {"T: PROP_TYPE, U]", "T:P,U"},
      {"T:PROP_TYPE PROP_TYPE]", "T:P"},
      {"T:]", "T"},
      {"T, T]", "error: Duplicate name for generic type"},
      {"A, B, A]", "error: Duplicate name for generic type"},
      {"T U]", "error: Unexpected token: U"},
      {"T:Foo]", "error: Unexpected token: Foo"},
      {"T\n]", "error: Unexpected token: "},
      {"T,\nU]", "error: Invalid identifier name: '' | Expected syntax: [a-zA-Z_]"},
      {"1]", "error: Invalid identifier name: '1' | Expected syntax: [a-zA-Z_]"},
      {"]", "error: Invalid identifier name: ']' | Expected syntax: [a-zA-Z_]"},
  };
  for (const Case& c : cases) {
    // A fresh parser for each case, so no token state carries over from one case to the next.
    Parser* p = w.parser(c.text);
    GenericNames* names = nullptr;
    // run turns a failure raised inside the reader into an Outcome, so an error case ends that
    // case and not the whole test.
    Outcome o = run([&] { names = read_generic_names(p); });
    std::string got = o.failed ? "error: " + o.error : names_text(names);
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Building the World runs Stage 1, which already stores the name lists on classes, functions and
// traits before any instance exists.
TEST(GenericNames, Stage1KeepsTheListsOfClassesFunctionsAndTraits) {
  World w({kGenericDecls});
  EXPECT_EQ(names_text(w.cls("Map")->generic_names), "K,V:P");
  EXPECT_TRUE(w.cls("Map")->is_generic);
  EXPECT_EQ(names_text(func_named(w, w.main_ns, "pair")->generic_names), "A,B");
  // The trait is found as a named identifier and its list is reached through the identifier's
  // trait member.
  Identifier* trait = w.name("Sized");
  ASSERT_NE(trait, nullptr);
  EXPECT_EQ(names_text(trait->trait->generic_names), "S");
  // A class without a list keeps nullptr, not an empty list, which is what the instance code
  // treats as "not generic".
  EXPECT_EQ(w.cls("Vec")->generic_names, nullptr);
}

// ---------------------------------------------------------------------------------
// Keys and argument texts

TEST(GenericKeys, DisplayAndExportTexts) {
  // Display text keeps the names as written, with namespace prefixes joined by ':'. Export text
  // uses build symbols: built-in types get the tesk__type__ prefix and user classes get their
  // dotted path from main. '?' and array forms appear in both, and an empty list gives "[]".
  World w({kGenericDecls});
  struct Case {
    std::vector<const char*> types;
    const char* display;
    const char* exported;
  } cases[] = {
      {{"int"}, "[int]", "[tesk__type__int]"},
      {{"int", "?Vec"}, "[int, ?Vec]", "[tesk__type__int, ?main.Vec]"},
      {{"geo:Shape", "[u8 x 4]"}, "[geo:Shape, [u8 x 4]]", "[main.geo.Shape, [tesk__type__u8 x 4]]"},
      {{"fn(String)(bool)"}, "[fn(String)(bool)]", "[fn(tesk__type__String)(tesk__type__bool)]"},
      {{}, "[]", "[]"},
  };
  for (const Case& c : cases) {
    std::vector<Type*> types;
    for (const char* t : c.types) types.push_back(type_of(w, t));
    // buf starts with text in it to show that the function replaces the buffer instead of
    // appending to it and also returns the same text.
    std::string buf = "left over";
    EXPECT_EQ(generic_display_name(types, buf, false), c.display);
    EXPECT_EQ(buf, c.display);
    EXPECT_EQ(generic_display_name(types, buf, true), c.exported);
    // The key is the hash text of the export text, so two Type lists share a key exactly when
    // their export texts agree.
    EXPECT_EQ(generic_instance_key(types), name_hash_text(c.exported)) << c.display;
  }
}

TEST(GenericKeys, SameTextSameKeyOtherTextOtherKey) {
  World w({kGenericDecls});
  std::string k_int = generic_instance_key(types_of(w, {"int"}));
  // The key is a fixed 32-character text, whatever the number of Types.
  EXPECT_EQ(k_int.size(), 32u);
  // An alias or a type declaration names the same Type text.
  EXPECT_EQ(generic_instance_key(types_of(w, {"Num"})), k_int);
  // Nullability and order are part of the text.
  EXPECT_NE(generic_instance_key(types_of(w, {"String"})), generic_instance_key(types_of(w, {"?String"})));
  // Swapping two Types changes the key, so [int, u8] and [u8, int] are separate instances.
  EXPECT_NE(generic_instance_key(types_of(w, {"int", "u8"})), generic_instance_key(types_of(w, {"u8", "int"})));
  // Display texts may agree where export texts do not: a runtime class and a user class
  // of the same plain name.
  World w2({"class String {\n}\n"});
  // World w2 declares a user class String; its display name and the runtime String's are both
  // "String", yet their export texts, and so their keys, differ.
  Type* user = w2.cls("String")->get_type();
  Type* runtime = string_type(w2.b);
  std::string buf;
  EXPECT_EQ(generic_display_name({user}, buf, false), generic_display_name({runtime}, buf, false));
  EXPECT_NE(generic_instance_key({user}), generic_instance_key({runtime}));
  // So may those of pointers to them, whose keys differ all the same.
  Type* user_ptr = ptr_type(w2.b)->copy();
  user_ptr->sub = user;
  Type* runtime_ptr = ptr_type(w2.b)->copy();
  runtime_ptr->sub = runtime;
  EXPECT_EQ(generic_display_name({user_ptr}, buf, false), generic_display_name({runtime_ptr}, buf, false));
  EXPECT_NE(generic_instance_key({user_ptr}), generic_instance_key({runtime_ptr}));
  // References to the two classes also keep distinct keys.
  EXPECT_NE(generic_instance_key({user->get_reference()}), generic_instance_key({runtime->get_reference()}));
}

// ---------------------------------------------------------------------------------
// Class instances

TEST(GenericClass, BindGenericTypes) {
  World w({kGenericDecls});
  Build* b = w.b;
  Class* map = w.cls("Map");
  // Builds a bare class "Probe" in Map's file and gives it a name list and Type list directly, so
  // bind_generic_types is tested apart from get_generic_class. generic_types is a pointer, so the
  // vector is made through the build.
  auto make = [&](std::initializer_list<const char*> types, GenericNames* names) {
    Class* c = new_class(w.unit, map->file, map->access, "Probe", CLASS_CLASS, nullptr, nullptr);
    c->generic_names = names;
    c->generic_types = b->make<std::vector<Type*>>(types_of(w, types));
    return c;
  };

  // Names bind to Types by position: K takes int and V takes ?Vec.
  Class* full = make({"int", "?Vec"}, map->generic_names);
  EXPECT_FALSE(run([&] { full->bind_generic_types(); }).failed);
  EXPECT_EQ(bound_type(full->scope, "K")->to_text(), "int");
  EXPECT_EQ(bound_type(full->scope, "V")->to_text(), "?Vec");
  // Names are looked up through the class scope like any other.
  EXPECT_EQ(find_identifier(full->scope, nullptr, "V")->type->to_text(), "?Vec");

  // Binding stops when the Types run out.
  Class* short_list = make({"u8"}, map->generic_names);
  // With one Type for two names, K is bound and V is left out without an error.
  EXPECT_FALSE(run([&] { short_list->bind_generic_types(); }).failed);
  EXPECT_EQ(bound_type(short_list->scope, "K")->to_text(), "u8");
  EXPECT_EQ(short_list->scope->identifiers.find("V"), nullptr);

  // No Types: nothing to bind, names or not.
  Class* none = make({}, nullptr);
  // With an empty Type list nothing is bound, whether or not there are names.
  EXPECT_FALSE(run([&] { none->bind_generic_types(); }).failed);
  EXPECT_TRUE(none->scope->identifiers.empty());

  // Types with no names are reported as an internal bug and name the class.
  Class* nameless = make({"int"}, nullptr);
  EXPECT_EQ(run([&] { nameless->bind_generic_types(); }).error, "Missing class generic names (bug), class: Probe");

  Class* taken = make({"int", "int"}, map->generic_names);
  // V is pre-bound in the class scope, so K binds and the second binding collides with "Name
  // already used".
  taken->scope->identifiers.set("V", new_identifier_type(b, int_type(b)));
  EXPECT_EQ(run([&] { taken->bind_generic_types(); }).error, "Name already used: V");
}

// The instance of a generic class for the Types, made without an error.
Class* instance(World& w, Class* generic, std::vector<Type*> types) {
  // Returns the instance, or nullptr after a recorded failure; callers assert it is non-null
  // before using it.
  Class* inst = nullptr;
  Outcome o = run([&] { inst = get_generic_class(w.b, generic, types); });
  EXPECT_FALSE(o.failed) << o.out;
  return inst;
}

// Registers the `extend` blocks that Stage 1 found, as Stage 2.1 does.
void register_extends(World& w) {
  // Stage 1 only collects extend blocks in the build's extends list. read_extend attaches each one
  // to its class, and that must happen before an instance is made if the instance is to see the
  // block.
  for (Chunk* c : w.b->extends) {
    Outcome o = run([&] { read_extend(w.b, c); });
    EXPECT_FALSE(o.failed) << o.out;
  }
}

TEST(GenericClass, InstanceNamesAndFields) {
  World w({kGenericDecls});
  Class* list = w.cls("List");
  // The class count is taken first to show that exactly one class is added.
  size_t classes_before = w.b->classes.size();
  std::vector<Type*> args = types_of(w, {"int"});
  Class* inst = instance(w, list, args);
  ASSERT_NE(inst, nullptr);
  // The key that [int] must produce, built from its export text.
  std::string key = name_hash_text("[tesk__type__int]");

  // The internal name is the plain class name, "__", then the key; the export name is the dotted
  // path, '-', then the key; the display name uses the written Types.
  EXPECT_EQ(inst->name, "List__" + key);
  EXPECT_EQ(inst->export_name, "main.List-" + key);
  EXPECT_EQ(inst->display_name, "List[int]");
  EXPECT_EQ(inst->get_type()->to_text(), "List[int]");
  EXPECT_EQ(inst->get_type()->to_text_ex(1), "main.List-" + key);
  EXPECT_EQ(inst->generic_base, list);
  EXPECT_EQ(inst->generic_names, list->generic_names);
  ASSERT_NE(inst->generic_types, nullptr);
  EXPECT_EQ(*inst->generic_types, args);
  // The instance is not generic itself and has no registry. It shares the template's body chunk,
  // position, unit and file, so its body is read from the same source.
  EXPECT_FALSE(inst->is_generic);
  EXPECT_EQ(inst->generic_instances, nullptr);
  EXPECT_EQ(inst->documented, 0);
  EXPECT_EQ(inst->body, list->body);
  EXPECT_EQ(inst->name_position, list->name_position);
  EXPECT_EQ(inst->unit, list->unit);
  EXPECT_EQ(inst->file, list->file);
  // In the class lists, registered under its key, and its names bound in its scope.
  ASSERT_EQ(w.b->classes.size(), classes_before + 1);
  // The new class is appended to both the build's and the unit's class lists and stored in the
  // template's registry under its key.
  EXPECT_EQ(w.b->classes.back(), inst);
  EXPECT_EQ(list->unit->classes.back(), inst);
  ASSERT_EQ(list->generic_instances->size(), 1u);
  EXPECT_EQ(*list->generic_instances->find(key), inst);
  EXPECT_EQ(bound_type(inst->scope, "T"), args[0]);

  // A class of another namespace keeps its prefixes; a map shows all its Types.
  Class* shape = (*w.geo_ns->scope->identifiers.find("Shape"))->class_;
  // A class from the geo namespace keeps its "geo:" prefix in the display name and "main.geo." in
  // the export text.
  Class* map = instance(w, w.cls("Map"), {shape->get_type(), type_of(w, "?String")});
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->display_name, "Map[geo:Shape, ?String]");
  // For a nullable Type, '?' comes before the export prefix, as in "?tesk__type__String".
  EXPECT_EQ(map->name, "Map__" + name_hash_text("[main.geo.Shape, ?tesk__type__String]"));
}

TEST(GenericClass, FlagsTakenFromTheGenericClass) {
  // The extend block names its parameter U, not T, yet the instance's get returns int, so the
  // extend's names are bound to the instance's Types by position.
  World w({"class Box[T] {\n}\nextend Box[U] {\n  fn get() U {\n  }\n}\n"});
  register_extends(w);
  Class* box = w.cls("Box");
  ASSERT_EQ(box->extends.size(), 1u);
  // Flags are set on the template after Stage 1 to see which ones the instance copies: imut and
  // async are copied, while packed, signed_ and no_new_props are not.
  box->imut = 1;
  box->async = 1;
  box->packed = 1;
  box->signed_ = 1;
  box->no_new_props = 1;
  Class* inst = instance(w, box, types_of(w, {"int"}));
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->imut, 1);
  EXPECT_EQ(inst->async, 1);
  // The extend blocks of the generic class are the instance's, read with its Types.
  ASSERT_EQ(inst->extends.size(), 1u);
  // The instance holds the same extend chunk as the template, read again with the instance's
  // Types.
  EXPECT_EQ(inst->extends[0], box->extends[0]);
  Func* get = inst->get_function("get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->return_type->to_text(), "int");
  EXPECT_EQ(get->display_name, "Box[int].get");
  // Not taken over.
  EXPECT_EQ(inst->packed, 0);
  EXPECT_EQ(inst->signed_, 0);
  EXPECT_EQ(inst->no_new_props, 0);
}

TEST(GenericClass, BodiesReadWithTheNamesBound) {
  // Node names itself in a property and in the return type of its generic function map, and it has
  // a group, so all three paths are read with T bound.
  World w({"class Vec {\n}\n"
           "class Node[T] {\n"
           "  value: T\n"
           "  next: ?Node[T]\n"
           "  fn first() T {\n  }\n"
           "  fn map[U](f: fn(T)(U)) ?Node[U] {\n  }\n"
           "  group all {\n    fn count(limit: T) uint {\n    }\n  }\n"
           "}\n"});
  Class* node = w.cls("Node");
  Class* inst = instance(w, node, types_of(w, {"?Vec"}));
  ASSERT_NE(inst, nullptr);
  // The body is read as soon as the instance is made, so property Types are available at once.
  EXPECT_EQ(inst->body_read, 1);
  EXPECT_EQ(inst->get_prop("value")->type->to_text(), "?Vec");
  // The instance's own Type inside its body is the instance itself: no second instance.
  EXPECT_EQ(inst->get_prop("next")->type->get_class(), inst);
  // next: ?Node[T] resolves to the instance being built, and the registry still has one entry.
  EXPECT_EQ(node->generic_instances->size(), 1u);
  // Signatures of the instance's functions and group functions are read at once.
  Func* first = inst->get_function("first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->types_read, 1);
  EXPECT_EQ(first->return_type->to_text(), "?Vec");
  // count's first argument is the implicit this, so args[1] is limit.
  Func* count = inst->get_group("all")->funcs.find("count")[0];
  EXPECT_EQ(count->types_read, 1);
  ASSERT_EQ(count->args.size(), 2u);
  EXPECT_EQ(count->args[1]->type->to_text(), "?Vec");

  // A generic function of the instance: one instance per Type list, with the class's
  // names through its scope, SELF as the class's Type and its own names bound.
  Func* map = inst->get_function("map");
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->is_generic);
  Func* to_int = nullptr;
  std::vector<Type*> args1 = types_of(w, {"int"});
  // A nullptr third argument means there are no extra names beyond the function's own list.
  Outcome o = run([&] { to_int = get_generic_function(map, args1, nullptr); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(to_int->display_name, "Node[?Vec].map[int]");
  EXPECT_EQ(to_int->class_, inst);
  // In a class function instance, SELF is bound in the declaration scope to the class instance's
  // Type.
  EXPECT_EQ(bound_type(to_int->decl_scope, "SELF"), inst->get_type());
  ASSERT_EQ(to_int->args.size(), 2u);
  EXPECT_EQ(to_int->args[0]->name, "this");
  // U in the argument is now int and T comes from the class, giving fn(?Vec)(int).
  EXPECT_EQ(to_int->args[1]->type->to_text(), "fn(?Vec)(int)");
  EXPECT_EQ(to_int->return_type->to_text(), "?Node[int]");
  // Reading ?Node[U] with U bound to int made a second Node instance, Node[int].
  EXPECT_EQ(node->generic_instances->size(), 2u);
  Func* again = nullptr;
  std::vector<Type*> args2 = types_of(w, {"int"});
  ASSERT_FALSE(run([&] { again = get_generic_function(map, args2, nullptr); }).failed);
  EXPECT_EQ(again, to_int);
  // The function's own registry holds one entry after two requests with equal Types.
  EXPECT_EQ(map->generic_instances->size(), 1u);
}

TEST(GenericClass, ModeInstancesLinkToTheirBase) {
  // A generic mode over a generic class: an instance of Shown makes Box[u16] as its mode base, and
  // the mode reads Box's property through it.
  World w({"class Box[T] {\n  v: T\n}\n"
           "mode Shown[T] for Box[T] {\n  fn show() T {\n  }\n}\n"});
  Class* shown = w.cls("Shown");
  ASSERT_TRUE(shown->is_mode);
  Class* inst = instance(w, shown, types_of(w, {"u16"}));
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->is_mode, 1);
  EXPECT_EQ(inst->mode_chunk, shown->mode_chunk);
  ASSERT_NE(inst->mode_base, nullptr);
  EXPECT_EQ(inst->mode_base->display_name, "Box[u16]");
  EXPECT_EQ(inst->mode_base->generic_base, w.cls("Box"));
  EXPECT_EQ(inst->get_prop("v")->type->to_text(), "u16");
  EXPECT_EQ(inst->get_function("show")->return_type->to_text(), "u16");
}

TEST(GenericClass, WrittenTypesResolveToTheInstance) {
  // Num is declared after Nested uses it. Bad gives one Type to Map's two names, so the reader
  // wants ',' where ']' stands; TooMany gives two Types to List, so it wants ']' where ',' stands.
  World w({"class Vec {\n}\n"
           "class List[T] {\n  items: *T\n}\n"
           "class Map[K, V] {\n}\n"
           "type Ints (List[int])\n"
           "type Nested (Map[Ints, ?List[Num]])\n"
           "alias Num for int\n"
           "type Bad (Map[int])\n"
           "type TooMany (List[int, u8])\n"
           "fn f(l: List[int], m: Map[List[int], Vec]) List[Num] {\n}\n"});
  Class* list = w.cls("List");
  // alias_outcomes keeps the outcome of reading each type and alias declaration by name.
  for (const char* name : {"Ints", "Nested"}) EXPECT_FALSE(w.alias_outcomes[name].failed) << name;
  EXPECT_EQ(w.alias_outcomes["Bad"].error, "Expected token: ',', instead of: ']'");
  EXPECT_EQ(w.alias_outcomes["TooMany"].error, "Expected token: ']', instead of: ','");

  Type* ints = type_of(w, "Ints");
  Class* inst = ints->get_class();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->generic_base, list);
  EXPECT_EQ(ints->to_text(), "List[int]");
  // The property written as *T shows as "*[int]".
  EXPECT_EQ(inst->get_prop("items")->type->to_text(), "*[int]");
  EXPECT_EQ(type_of(w, "Nested")->to_text(), "Map[List[int], ?List[int]]");
  EXPECT_EQ(type_of(w, "List[Num]")->get_class(), inst);
  // Ints, Nested's ?List[Num] and a direct List[Num] all reach one List instance, since Num and
  // int give one key.
  EXPECT_EQ(list->generic_instances->size(), 1u);

  Func* f = func_named(w, w.main_ns, "f");
  // The function's signature is read on request here, and its written generic Types must reach the
  // existing instance.
  Outcome o = run([&] { read_function_types(f); });
  ASSERT_FALSE(o.failed) << o.out;
  ASSERT_EQ(f->args.size(), 2u);
  EXPECT_EQ(f->args[0]->type->get_class(), inst);
  EXPECT_EQ(f->args[1]->type->to_text(), "Map[List[int], Vec]");
  EXPECT_EQ(f->return_type->get_class(), inst);
  // Reading f's signature added no List instance.
  EXPECT_EQ(list->generic_instances->size(), 1u);
}

TEST(GenericClass, PropTypeOfAnImmutableClass) {
  // Keep marks T as PROP_TYPE and leaves U unmarked, to compare how immutability reaches each of
  // them.
  World w({"class Vec {\n}\n"
           "class Keep[T:PROP_TYPE, U] {\n  t: T\n  u: U\n}\n"});
  Class* keep = w.cls("Keep");
  Class* imut_keep = nullptr;
  // The immutable variant of a generic class is itself generic, so it can be instantiated.
  ASSERT_FALSE(run([&] { imut_keep = keep->get_imut(); }).failed);
  ASSERT_TRUE(imut_keep->is_generic);
  // Registers the immutable variant under a name so that it can be written in Type text.
  w.main_ns->scope->identifiers.set("IKeep", new_identifier_class(w.b, imut_keep));
  // The PROP_TYPE name's class Type becomes immutable; the other is read as written
  // (the immutable class makes its property Types immutable itself).
  Type* t = type_of(w, "IKeep[Vec, Vec]");
  // IKeep[Vec, Vec] gives an instance whose base is the immutable variant; T's Type becomes imut
  // Vec because it is PROP_TYPE, while U is bound as written.
  Class* inst = t->get_class();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->display_name, "imut Keep[imut Vec, Vec]");
  EXPECT_EQ(inst->generic_base, imut_keep);
  EXPECT_EQ(inst->imut, 1);
  EXPECT_EQ(bound_type(inst->scope, "T")->to_text(), "imut Vec");
  EXPECT_EQ(bound_type(inst->scope, "U")->to_text(), "Vec");
  // u's Type is still imut Vec, because the immutable class makes its property Types immutable
  // even though U is bound to Vec.
  EXPECT_EQ(inst->get_prop("u")->type->to_text(), "imut Vec");
  // Types differing only in immutability give different instances.
  Class* mutable_inst = type_of(w, "Keep[Vec, Vec]")->get_class();
  // The same written Types on the mutable Keep give a separate instance with no imut in its name.
  EXPECT_NE(mutable_inst, nullptr);
  EXPECT_EQ(mutable_inst->display_name, "Keep[Vec, Vec]");
  // The immutable variant of an instance binds the instance's Types again.
  Class* variant = nullptr;
  // get_imut on an instance gives a variant that binds the instance's Types again, as its U shows.
  Outcome o = run([&] { variant = mutable_inst->get_imut(); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(variant->display_name, "imut Keep[Vec, Vec]");
  EXPECT_EQ(bound_type(variant->scope, "U")->to_text(), "Vec");
  EXPECT_EQ(variant->get_prop("u")->type->to_text(), "imut Vec");
  // Passing imut Vec directly as T to Keep gives an instance distinct from Keep[Vec, Vec].
  Class* other = instance(w, keep, {type_of(w, "Vec")->get_imut(), type_of(w, "Vec")});
  EXPECT_NE(other, mutable_inst);
  // Keep's registry holds just these two; neither the IKeep instance nor the variant is stored
  // under Keep.
  EXPECT_EQ(keep->generic_instances->size(), 2u);
}

TEST(GenericClass, SizedAtOnceAfterStage23) {
  // Later is never sized, and Pair has two properties whose offsets depend on the Types bound.
  World w({"struct Later {\n}\n"
           "class Pair[A, B] {\n  a: A\n  b: B\n}\n"});
  Class* pair = w.cls("Pair");
  // Before sizes_done is set, an instance is left unsized.
  Class* before = instance(w, pair, types_of(w, {"u8", "int"}));
  EXPECT_EQ(before->sized, 0);
  // sizes_done is set by hand to act as the end of Stage 2.3, after which new instances are sized
  // when they are made.
  w.b->sizes_done = 1;
  Class* after = instance(w, pair, types_of(w, {"u8", "u32"}));
  EXPECT_EQ(after->sized, 1);
  // u8 at offset 0, three padding bytes so that the u32 starts at 4, then four bytes: 4 + 4 = 8.
  EXPECT_EQ(after->size, 8u);
  EXPECT_EQ(after->get_prop("b")->offset, 4u);
  // An inline value of a class that has no size yet cannot be sized.
  std::vector<Type*> args3 = types_of(w, {"u8", "<Later>"});
  // Later was never sized, so an inline <Later> property cannot be placed and the size check
  // fails, naming the instance.
  Outcome o = run([&] { get_generic_class(w.b, pair, args3); });
  EXPECT_EQ(o.error, "Cannot determine class size of: Pair[u8, <Later>]");
}

TEST(GenericClass, OneInstancePerKey) {
  World w({kGenericDecls});
  Class* list = w.cls("List");
  // The first instance for [int] is made here; the request for [Num] must find it.
  Class* a = instance(w, list, types_of(w, {"int"}));
  // The same Types written another way, and again: the registered instance, nothing new.
  size_t classes = w.b->classes.size();
  // Num gives the key of int, so the registered instance is returned and the class count stays the
  // same.
  Class* b = instance(w, list, types_of(w, {"Num"}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(w.b->classes.size(), classes);
  // Other Types, another instance; a second generic class has its own registry.
  Class* c = instance(w, list, types_of(w, {"?String"}));
  // String and ?String have different keys, so they give different instances.
  Class* d = instance(w, list, types_of(w, {"String"}));
  EXPECT_NE(c, d);
  EXPECT_NE(c, a);
  // The List registry now holds [int], [?String] and [String].
  EXPECT_EQ(list->generic_instances->size(), 3u);
  EXPECT_EQ(c->display_name, "List[?String]");
  Class* m = instance(w, w.cls("Map"), types_of(w, {"int", "int"}));
  // Map's registry is separate, and adding to it leaves List's count unchanged.
  EXPECT_EQ(w.cls("Map")->generic_instances->size(), 1u);
  EXPECT_EQ(list->generic_instances->size(), 3u);
  EXPECT_NE(m, a);
}

TEST(GenericClass, Errors) {
  World w({kGenericDecls});
  Class* vec = w.cls("Vec");
  std::vector<Type*> args4 = types_of(w, {"int"});
  // A class without a registry is reported as an internal bug instead of being treated as generic.
  EXPECT_EQ(run([&] { get_generic_class(w.b, vec, args4); }).error,
            "Missing class generic list (bug)");
}

// ---------------------------------------------------------------------------------
// Function instances

TEST(GenericFunction, InstanceNamesRegistrationAndBinding) {
  World w({kGenericDecls});
  Build* b = w.b;
  Func* pick = func_named(w, w.main_ns, "pick");
  ASSERT_NE(pick, nullptr);
  ASSERT_TRUE(pick->is_generic);
  // The generic template itself is not in the build's function list; only its instances are added
  // there.
  for (Func* f : b->functions) EXPECT_NE(f, pick);
  size_t funcs_before = b->functions.size();

  std::vector<Type*> args = types_of(w, {"?Vec"});
  Func* inst = nullptr;
  // With no extra names, the single Type binds the single name T.
  Outcome o = run([&] { inst = get_generic_function(pick, args, nullptr); });
  ASSERT_FALSE(o.failed) << o.out;
  std::string key = name_hash_text("[?main.Vec]");
  // A function instance's internal name starts from the template's export name, main.pick, and not
  // from its plain name as a class instance's does.
  EXPECT_EQ(inst->name, "main.pick__" + key);
  EXPECT_EQ(inst->export_name, "main.pick-" + key);
  EXPECT_EQ(inst->display_name, "pick[?Vec]");
  EXPECT_FALSE(inst->is_generic);
  EXPECT_EQ(inst->generic_names, pick->generic_names);
  EXPECT_EQ(inst->generic_instances, nullptr);
  // The instance is not listed in the docs and has no extra names; header, body, position and
  // files are shared with the template.
  EXPECT_EQ(inst->in_docs, 0);
  EXPECT_EQ(inst->extra_generic_names, 0);
  EXPECT_EQ(inst->header, pick->header);
  EXPECT_EQ(inst->body_chunk, pick->body_chunk);
  EXPECT_EQ(inst->name_position, pick->name_position);
  EXPECT_EQ(inst->file, pick->file);
  EXPECT_EQ(inst->code_file, pick->code_file);
  // The instance gets its own declaration scope under the template's parent, so T is bound there
  // while the template's scope stays free of it.
  EXPECT_EQ(inst->decl_scope->parent, pick->decl_scope->parent);
  EXPECT_NE(inst->decl_scope, pick->decl_scope);
  // Compiled like any function: in the build's lists, the template is not.
  ASSERT_EQ(b->functions.size(), funcs_before + 1);
  // The instance is appended to the build's functions, the unit's functions and the function
  // queue, so it is compiled like any other function.
  EXPECT_EQ(b->functions.back(), inst);
  EXPECT_EQ(inst->unit->funcs.back(), inst);
  EXPECT_EQ(b->function_queue.back(), inst);
  // T bound in the declaration scope and in the instance's map.
  EXPECT_EQ(bound_type(inst->decl_scope, "T"), args[0]);
  // Bound Types are also kept in a map from name to Type.
  ASSERT_EQ(inst->generic_types.size(), 1u);
  EXPECT_EQ(*inst->generic_types.find("T"), args[0]);
  EXPECT_EQ(bound_type(pick->decl_scope, "T"), nullptr);
  // Lookup through find_identifier from the instance's scope finds the bound T.
  EXPECT_EQ(find_identifier(inst->decl_scope, nullptr, "T")->type, args[0]);

  // One instance per key.
  Func* again = nullptr;
  // Equal Types read again give the same instance and do not add a function.
  std::vector<Type*> args5 = types_of(w, {"?Vec"});
  EXPECT_FALSE(run([&] { again = get_generic_function(pick, args5, nullptr); }).failed);
  EXPECT_EQ(again, inst);
  Func* other = nullptr;
  // Vec without '?' is another key and gives a second instance.
  std::vector<Type*> args6 = types_of(w, {"Vec"});
  EXPECT_FALSE(run([&] { other = get_generic_function(pick, args6, nullptr); }).failed);
  EXPECT_NE(other, inst);
  EXPECT_EQ(pick->generic_instances->size(), 2u);
  // Exactly two functions were added in total, one per distinct key.
  EXPECT_EQ(b->functions.size(), funcs_before + 2);
}

TEST(GenericFunction, NamesOutsideTheMainNamespaceAndFlags) {
  World w({kGenericDecls});
  // Adds a file to the geo namespace, and scan_queue runs Stage 1 on it so that its functions are
  // declared.
  w.file("fn wrap[T]() {\n}\nexit fn fail[T]() {\n}\n", w.geo_ns);
  w.scan_queue();
  Func* wrap = func_named(w, w.geo_ns, "wrap");
  ASSERT_NE(wrap, nullptr);
  // The template's export name carries the namespace path, and instance names are built from it.
  EXPECT_EQ(wrap->export_name, "main.geo.wrap");
  Func* inst = nullptr;
  std::vector<Type*> args7 = types_of(w, {"int"});
  EXPECT_FALSE(run([&] { inst = get_generic_function(wrap, args7, nullptr); }).failed);
  std::string key = name_hash_text("[tesk__type__int]");
  // The instance's name is the template's export name and the key; its export name
  // joins the key to the template's symbol with a byte no declared name holds.
  EXPECT_EQ(inst->name, "main.geo.wrap__" + key);
  // The display name instead uses the "geo:" prefix and the written Types.
  EXPECT_EQ(inst->export_name, "main.geo.wrap-" + key);
  EXPECT_EQ(inst->display_name, "geo:wrap[int]");

  Func* fail = func_named(w, w.geo_ns, "fail");
  ASSERT_NE(fail, nullptr);
  // static_ is set on the template after scanning to show that the instance copies it, along with
  // is_exit from the exit keyword.
  fail->static_ = 1;
  Func* fi = nullptr;
  std::vector<Type*> args8 = types_of(w, {"int"});
  EXPECT_FALSE(run([&] { fi = get_generic_function(fail, args8, nullptr); }).failed);
  EXPECT_EQ(fi->is_exit, 1);
  EXPECT_EQ(fi->static_, 1);
}

TEST(GenericFunction, ClassFunctionsGetSelf) {
  World w({kGenericDecls});
  Class* vec = w.cls("Vec");
  GenericNames* names = w.cls("List")->generic_names;
  // Builds a function of Vec by hand with the given name list. Its declaration scope's parent is
  // set to Vec's scope, which the instance must keep.
  auto method = [&](GenericNames* generic_names) {
    Func* f = new_func(vec->unit, vec->file, vec->file, vec->access, "Vec__each", generic_names, nullptr, false);
    f->class_ = vec;
    f->display_name = "Vec.each";
    f->decl_scope->parent = vec->scope;
    return f;
  };
  // Uses List's name list, [T], for the hand-made method.
  Func* each = method(names);
  Func* inst = nullptr;
  std::vector<Type*> args9 = types_of(w, {"u8"});
  EXPECT_FALSE(run([&] { inst = get_generic_function(each, args9, nullptr); }).failed);
  EXPECT_EQ(inst->class_, vec);
  EXPECT_EQ(inst->display_name, "Vec.each[u8]");
  EXPECT_EQ(inst->decl_scope->parent, vec->scope);
  // A class function's instance gets SELF bound to the class Type next to its own generic names.
  EXPECT_EQ(bound_type(inst->decl_scope, "SELF"), vec->get_type());
  EXPECT_EQ(bound_type(inst->decl_scope, "T")->to_text(), "u8");

  // A generic name "SELF" on a class function clashes with the bound class Type.
  Parser* p = w.parser("SELF]");
  GenericNames* self_names = nullptr;
  // The reader accepts SELF as a generic name; the clash only appears when the instance binds SELF
  // first.
  ASSERT_FALSE(run([&] { self_names = read_generic_names(p); }).failed);
  Func* clash = method(self_names);
  std::vector<Type*> args10 = types_of(w, {"u8"});
  EXPECT_EQ(run([&] { get_generic_function(clash, args10, nullptr); }).error, "Name already used: SELF");
}

TEST(GenericFunction, MissingTypesAreBugs) {
  World w({kGenericDecls});
  // pair has names A and B. One Type leaves B unbound, which is bug#1.
  Func* pair = func_named(w, w.main_ns, "pair");
  std::vector<Type*> args11 = types_of(w, {"int"});
  EXPECT_EQ(run([&] { get_generic_function(pair, args11, nullptr); }).error,
            "Missing generic type (bug#1)");
  std::vector<std::string> extra = {"X", "Y"};
  // With extra names X and Y, three Types bind A, B and X, leaving Y without a Type, which is
  // bug#2.
  std::vector<Type*> args12 = types_of(w, {"int", "u8", "u16"});
  EXPECT_EQ(run([&] { get_generic_function(pair, args12, &extra); }).error,
            "Missing generic type (bug#2)");
  // Extra names may not repeat a generic name.
  std::vector<std::string> clash = {"A"};
  // Three Types now cover A, B and one extra name, but that extra name A is already bound.
  std::vector<Type*> args13 = types_of(w, {"int", "u8", "u32"});
  EXPECT_EQ(run([&] { get_generic_function(pair, args13, &clash); }).error,
            "Name already used: A");
}

TEST(GenericFunction, ReadFunctionGenericArgs) {
  World w({kGenericDecls});
  Func* pair = func_named(w, w.main_ns, "pair");
  Func* pick = func_named(w, w.main_ns, "pick");
  // Texts begin at the '['. The cases show that a newline before ']' is accepted while a newline
  // after ',' leaves an empty type name, that a leading space yields an empty token where '[' is
  // wanted, and that too few or too many Types fail as wrong tokens.
  struct Case {
    Func* func;
    const char* text;
    const char* expected;  // the instance's display name, or "error: " + message
  } cases[] = {
      {pair, "[int, ?Vec]", "pair[int, ?Vec]"},
      {pair, "[int, geo:Shape\n]", "pair[int, geo:Shape]"},
      {pair, "[int,\n  u8]", "error: Unknown type: "},
      {pick, " [int]", "error: Expected token: '[', instead of: ''"},
      {pick, "(int)", "error: Expected token: '[', instead of: '('"},
      {pick, "[int", "error: Expected token: ']', instead of: ''"},
      {pick, "[int, u8]", "error: Expected token: ']', instead of: ','"},
      {pair, "[int]", "error: Expected token: ',', instead of: ']'"},
      {pair, "[int u8]", "error: Expected token: ',', instead of: 'u8'"},
      {pick, "[Nope]", "error: Unknown identifier: 'Nope'"},
      {func_named(w, w.main_ns, "plain"), "[int]", "error: Missing function generic names (bug)."},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.func, nullptr) << c.text;
    Parser* p = w.parser(c.text);
    Func* inst = nullptr;
    // scope_of gives the scope in which the written Type names are resolved.
    Outcome o = run([&] { inst = read_function_generic_args(p, w.scope_of(p), c.func); });
    // On success the instance's display name is compared, which shows how the written Types were
    // bound.
    std::string got = o.failed ? "error: " + o.error : inst->display_name;
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // A generic function without its registry.
  Func* broken = func_named(w, w.main_ns, "pick");
  // The registry is detached only for this check and restored afterwards, so later code sees pick
  // as it was.
  OrderedMap<Func*>* saved = broken->generic_instances;
  broken->generic_instances = nullptr;
  Parser* p = w.parser("[int]");
  EXPECT_EQ(run([&] { read_function_generic_args(p, w.scope_of(p), broken); }).error,
            "Missing function generic list (bug).");
  broken->generic_instances = saved;
  // Read arguments give the same instance as the Types given directly.
  Parser* q = w.parser("[Num, ?Vec]");
  // Read arguments and directly given Types reach the same registry entry, since Num and int share
  // a key.
  Func* read = nullptr;
  ASSERT_FALSE(run([&] { read = read_function_generic_args(q, w.scope_of(q), pair); }).failed);
  Func* direct = nullptr;
  std::vector<Type*> args14 = types_of(w, {"int", "?Vec"});
  ASSERT_FALSE(run([&] { direct = get_generic_function(pair, args14, nullptr); }).failed);
  EXPECT_EQ(read, direct);
}

TEST(GenericFunction, InferFromCallArguments) {
  // show has no bracket list but has $T and $N arguments, and keep has both a list and a $U
  // argument, to test inference alone and after explicit binding.
  World w({kGenericDecls,
           "fn show(label: String, item: $T, count: $N) {\n}\n"
           "fn keep[T](a: T, u: $U) {\n}\n"});
  Build* b = w.b;
  Func* show = func_named(w, w.main_ns, "show");
  // Reading show's signature marks it as a template and its $T argument as generic.
  ASSERT_FALSE(run([&] { read_function_types(show); }).failed);
  ASSERT_EQ(show->template_, 1);
  ASSERT_EQ(show->args.size(), 3u);
  ASSERT_TRUE(show->args[1]->is_generic);

  // A bare Value with only a Type, which is all that inference here reads from call arguments.
  auto value = [&](Type* t) {
    Value* v = b->make<Value>();
    v->type = t;
    return v;
  };
  // Call argument Types String, ?Vec and int: T takes ?Vec from position 1 and N takes int from
  // position 2; the String at position 0 binds nothing.
  std::vector<Value*> call = {value(string_type(b)), value(type_of(w, "?Vec")), value(int_type(b))};
  Parser* p = w.parser("");
  Func* inst = nullptr;
  Outcome o = run([&] { inst = infer_generic_types(p, show, call); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(inst->display_name, "show[?Vec, int]");
  // The key comes from the export text of the inferred Types in the order their names first
  // appear, T then N.
  EXPECT_EQ(inst->name, "main.show__" + name_hash_text("[?main.Vec, tesk__type__int]"));
  // The instance is marked as having names that did not come from a bracket list.
  EXPECT_EQ(inst->extra_generic_names, 1);
  EXPECT_EQ(bound_type(inst->decl_scope, "T")->to_text(), "?Vec");
  EXPECT_EQ(bound_type(inst->decl_scope, "N")->to_text(), "int");
  ASSERT_EQ(inst->generic_types.size(), 2u);
  // Inferred names are stored in argument order.
  EXPECT_EQ(inst->generic_types.entries()[0].first, "T");
  EXPECT_EQ(inst->generic_types.entries()[1].first, "N");
  // The instance's signature takes the bound Types for its `$` arguments.
  ASSERT_EQ(inst->args.size(), 3u);
  EXPECT_EQ(inst->args[1]->type->to_text(), "?Vec");
  EXPECT_EQ(inst->args[2]->type->to_text(), "int");
  // Once its $ arguments have Types the instance is no longer a template, which its template_
  // value shows.
  EXPECT_EQ(inst->template_, 0);
  // The same argument Types give the same instance.
  Func* again = nullptr;
  // Inferring from the same call values returns the registered instance.
  ASSERT_FALSE(run([&] { again = infer_generic_types(p, show, call); }).failed);
  EXPECT_EQ(again, inst);

  // Types already bound on the function come first: an instance of a generic function
  // that also has `$U` arguments.
  Func* keep = func_named(w, w.main_ns, "keep");
  Func* kept = nullptr;
  std::vector<Type*> u8 = types_of(w, {"u8"});
  // keep[u8] binds T but still has $U, so the instance remains a template.
  o = run([&] { kept = get_generic_function(keep, u8, nullptr); });
  ASSERT_FALSE(o.failed) << o.out;
  ASSERT_EQ(kept->template_, 1);
  Func* both = nullptr;
  // Inference on that instance keeps T as u8 and binds U from the second argument as f64.
  o = run([&] { both = infer_generic_types(p, kept, {value(u8[0]), value(f64_type(b))}); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(bound_type(both->decl_scope, "T")->to_text(), "u8");
  EXPECT_EQ(bound_type(both->decl_scope, "U")->to_text(), "f64");
  // The display name keeps the instance's own bracket and adds a second one for the Types taken
  // from the call.
  EXPECT_EQ(both->display_name, "keep[u8][u8, f64]");
  ASSERT_EQ(both->args.size(), 2u);
  EXPECT_EQ(both->args[1]->type->to_text(), "f64");

  // A `$T` argument without a value at its position.
  Parser* q = w.parser("x");
  // The parser is moved onto the token "x" before the call, so the error that follows has a token
  // to point at.
  next_token(q, true, false);
  // show has $ arguments at positions 1 and 2, but the call gives only position 0, so inference
  // fails.
  EXPECT_EQ(run([&] { infer_generic_types(q, show, {value(string_type(b))}); }).error,
            "Missing function call arguments");
}

}  // namespace
}  // namespace tesk::typetest
