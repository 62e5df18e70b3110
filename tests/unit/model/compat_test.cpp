// Type compatibility: the directional matrix, the instance keys of what it calls one
// type, and the message of two types it tells apart.
#include "driver/name_hash.h"
#include "world.h"

namespace tesk::test {
namespace {

// sig always attaches an error map. When can_error is set, the map gets a single entry named "e".
FuncInfo* sig(Build* b, std::vector<Type*> args, std::vector<Type*> rets, bool can_error = false) {
  FuncInfo* f = new_func_info(b);
  f->args = std::move(args);
  f->rets = std::move(rets);
  f->errors = new_error_map(b);
  if (can_error) f->errors->set("e", 7);
  f->can_error = can_error;
  return f;
}

// ptr_to_sub builds a bare pointer Type around sub; its count and class are left as new_type sets
// them.
Type* ptr_to_sub(Build* b, Type* sub) {
  Type* t = new_type(b, TYPE_POINTER);
  t->sub = sub;
  return t;
}

// errs assigns codes in listing order starting at 1, so {"a", "b"} gives a=1 and b=2.
ErrorMap* errs(Build* b, std::initializer_list<const char*> names) {
  ErrorMap* m = new_error_map(b);
  u32 code = 1;
  for (const char* n : names) m->set(n, code++);
  return m;
}

// The world is shared by the compat tests. Dog is a mode of Animal, Pt is a struct, and Color is
// an enum declared in the main file.
struct CompatWorld : World {
  Class* animal = cls("Animal");
  Class* dog = cls("Dog");
  Class* other = cls("Other");
  Class* pt = cls("Pt", CLASS_STRUCT);
  Enum* color = b->make<Enum>();
  CompatWorld() {
    dog->mode_base = animal;
    dog->is_mode = 1;
    color->build = b;
    color->file = main_file;
    color->display_name = "Color";
  }
  Type* error_type(std::initializer_list<const char*> names) { return error_code_type(b, errs(b, names)); }
  // A signature without arguments and with one int result that raises the named errors,
  // each with the code of its name.
  FuncInfo* failing(const std::vector<const char*>& names) {
    FuncInfo* f = sig(b, {}, {t("int")});
    for (const char* n : names) f->errors->set(n, name_hash_u32(n));
    // With an empty name list, the signature is safe but still carries an empty error map.
    f->can_error = !names.empty();
    return f;
  }
  FuncInfo* varargs(FuncInfo* f) {
    // The infinite flag is what messages print as @infinite.
    f->infinite = 1;
    return f;
  }
  Type* co(std::vector<Type*> items, std::initializer_list<const char*> names, bool with_errors = true) {
    // An empty item list becomes a null list, which the matrix treats as a coroutine that takes
    // any items. with_errors false passes a null error map instead of an empty one.
    auto* list = items.empty() ? nullptr : b->make<std::vector<Type*>>(std::move(items));
    return co_type(b, list, with_errors ? errs(b, names) : nullptr);
  }
};

// want->compat(have, flags) is directional: it tells whether a value of the have type may go where
// the want type is expected. In these cases, flags 1 makes it ignore the imut flag.
TEST(Compat, Matrix) {
  CompatWorld w;
  Type* vec = w.animal->get_type();
  Type* vec_n = vec->get_nullable();
  Type* dog = w.dog->get_type();
  Type* i = w.t("int");
  Type* u8 = w.t("u8");
  Type* i32 = w.t("i32");
  Type* u32 = w.t("u32");
  Type* i64 = w.t("i64");
  Type* rawp = w.t("ptr");
  Type* null = null_type(w.b);
  Type* imut_fn = fn_type(w.b, sig(w.b, {i}, {}));
  // imut_fn and fn_int share one signature shape and differ only in the imut flag.
  imut_fn->imut = 1;
  Type* fn_int = fn_type(w.b, sig(w.b, {i}, {}));
  Type* gen = generic_type(w.b);
  Type* color = w.color->get_type();

  struct Case {
    const char* what;
    Type* want;
    Type* have;
    u64 flags;
    bool ok;
  } cases[] = {
      {"nullable wants null", vec_n, null, 0, true},
      {"plain refuses null", vec, null, 0, false},
      {"plain refuses nullable", vec, vec_n, 0, false},
      {"nullable takes plain", vec_n, vec, 0, true},
      {"ptr takes class ref", rawp, vec, 0, true},
      {"ptr takes null", rawp, null, 0, true},
      {"ptr takes fn", rawp, fn_int, 0, true},
      {"ptr takes co", rawp, w.co({}, {}), 0, true},
      {"ptr refuses int", rawp, i, 0, false},
      {"error covers value a", w.error_type({"a", "b"}), error_value_type(w.b, "a", 1), 0, true},
      {"error misses value c", w.error_type({"a", "b"}), error_value_type(w.b, "c", 3), 0, false},
      {"error covers error", w.error_type({"a", "b"}), w.error_type({"b"}), 0, true},
      {"value refuses wider error", error_value_type(w.b, "a", 1), w.error_type({"a", "b"}), 0, false},
      {"mode reduces to base", w.animal->get_type(), dog, 0, true},
      {"base reduces for mode", dog, w.animal->get_type(), 0, true},
      {"other class", vec, w.other->get_type(), 0, false},
      {"value vs reference", vec->sub, vec, 0, false},
      {"struct vs class value", w.pt->get_type()->sub, vec->sub, 0, false},
      {"reference takes pointer", i->get_reference(), i->get_ref(), 0, true},
      {"pointer refuses reference", i->get_ref(), i->get_reference(), 0, false},
      {"reference of a class ref", vec->get_reference(), vec->get_ref(), 0, true},
      {"i64 refuses i32", i64, i32, 0, false},
      {"i32 refuses u32", i32, u32, 0, false},
      {"u8 takes other u8 record", u8, u8->copy(), 0, true},
      {"int takes i64 (same size and sign)", i, i64, 0, true},
      {"enum refuses its item type", color, i, 0, false},
      {"item type takes enum", i, color, 0, true},
      {"enum takes itself", color, w.color->get_type(), 0, true},
      {"array 4 takes 8", array_type(w.b, u8, 4), array_type(w.b, u8, 8), 0, true},
      {"array 8 refuses 4", array_type(w.b, u8, 8), array_type(w.b, u8, 4), 0, false},
      {"array count 0 not compared", array_type(w.b, u8, 8), array_type(w.b, u8, 0), 0, true},
      {"array element kinds", array_type(w.b, u8, 4), array_type(w.b, i32, 4), 0, false},
      {"fn arg is contravariant (mode)", fn_type(w.b, sig(w.b, {vec}, {})), fn_type(w.b, sig(w.b, {dog}, {})), 0,
       true},
      {"fn arg nullable reversed", fn_type(w.b, sig(w.b, {vec_n}, {})), fn_type(w.b, sig(w.b, {vec}, {})), 0,
       false},
      {"fn arg nullable accepted", fn_type(w.b, sig(w.b, {vec}, {})), fn_type(w.b, sig(w.b, {vec_n}, {})), 0,
       true},
      {"failing want takes safe", fn_type(w.b, sig(w.b, {}, {i}, true)), fn_type(w.b, sig(w.b, {}, {i})), 0, true},
      {"safe want refuses failing", fn_type(w.b, sig(w.b, {}, {i})), fn_type(w.b, sig(w.b, {}, {i}, true)), 0,
       false},
      {"fn arg count", fn_type(w.b, sig(w.b, {i}, {})), fn_type(w.b, sig(w.b, {}, {})), 0, false},
      {"fn result count", fn_type(w.b, sig(w.b, {}, {i})), fn_type(w.b, sig(w.b, {}, {})), 0, false},
      {"fn vs fnptr", fnptr_type(w.b, sig(w.b, {i}, {})), fn_int, 0, false},
      {"fn without signature", fn_type(w.b, nullptr), fn_int, 0, false},
      {"fn imut differs", fn_int, imut_fn, 0, false},
      {"fn imut ignored", fn_int, imut_fn, 1, true},
      {"fn errors covered", fn_type(w.b, w.failing({"a", "b"})), fn_type(w.b, w.failing({"a"})), 0, true},
      {"fn errors not covered", fn_type(w.b, w.failing({"b"})), fn_type(w.b, w.failing({"a"})), 0, false},
      {"fnptr errors not covered", fnptr_type(w.b, w.failing({"a"})), fnptr_type(w.b, w.failing({"a", "b"})), 0,
       false},
      {"@infinite wants @infinite", fnptr_type(w.b, w.varargs(sig(w.b, {i}, {}))), fnptr_type(w.b, sig(w.b, {i}, {})),
       0, false},
      {"plain wants plain", fnptr_type(w.b, sig(w.b, {i}, {})), fnptr_type(w.b, w.varargs(sig(w.b, {i}, {}))), 0,
       false},
      {"co errors covered", w.co({i}, {"a", "b"}), w.co({i}, {"a"}), 0, true},
      {"co errors not covered", w.co({i}, {"a"}), w.co({i}, {"a", "b"}), 0, false},
      {"co items differ", w.co({i}, {}), w.co({u8}, {}), 0, false},
      {"co without items takes any", w.co({i}, {}), w.co({}, {}), 0, true},
      {"co wants errors map", w.co({}, {}, false), w.co({}, {"a"}), 0, false},
      {"co without map takes empty map", w.co({}, {}, false), w.co({}, {}), 0, true},
      {"generic want", gen, i, 0, true},
      {"generic have", vec, gen, 0, true},
      {"multi items", multi_type(w.b, {i, vec_n}, false), multi_type(w.b, {i, vec}, false), 0, true},
      {"multi items reversed", multi_type(w.b, {i, vec}, false), multi_type(w.b, {i, vec_n}, false), 0, false},
      {"multi length", multi_type(w.b, {i, i}, false), multi_type(w.b, {i, i, i}, false), 0, false},
      {"bool", w.t("bool"), w.t("bool"), 0, true},
      {"void and void", void_type(w.b), void_type(w.b), 0, true},
  };
  // Each case label is streamed into the failure output, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(c.want->compat(c.have, c.flags), c.ok) << c.what;
}

TEST(Compat, ReferencesCompareOnlyPointedValues) {
  CompatWorld w;
  Type* a = w.animal->get_type();
  Type* marked = a->copy();
  // Only the pointed value Types are compared, so this flag on the reference itself makes no
  // difference.
  marked->imut = 1;  // the reference's own flag is not compared
  EXPECT_TRUE(a->compat(marked, 0));
  Type* imut_value = a->sub->copy();
  imut_value->imut = 1;
  Type* ref_to_imut = new_type(w.b, TYPE_POINTER);
  ref_to_imut->sub = imut_value;
  EXPECT_FALSE(a->compat(ref_to_imut, 0));
  // An immutable pointed value is refused under flags 0 and accepted under flags 1.
  EXPECT_TRUE(a->compat(ref_to_imut, 1));
  // compat_ref accepts a value for a reference Type, but not for a value Type.
  EXPECT_TRUE(a->compat_ref(a->sub));
  EXPECT_FALSE(a->sub->compat_ref(a->sub));
}

TEST(Compat, CheckReportsAtChunk) {
  CompatWorld w;
  ParseContext ctx{w.b, w.unit, nullptr, nullptr};
  // The arguments are the wanted type then the given type, while the message names the given type
  // first.
  check_type_compat(w.t("int"), w.t("i64"), &ctx, nullptr);  // compatible: returns
  EXPECT_EQ(build_error_message([&] { check_type_compat(w.t("int"), w.t("u8"), &ctx, nullptr); }),
            "Incompatible types. Passing a 'u8' value to a 'int' type");
  // With a parser and a chunk, the error is reported through the parser, and the parser's line and
  // column are moved to the chunk's position.
  Parser* p = w.parser("let a = 1\nlet b = 2\n");
  ctx.parser = p;
  Chunk* at = chunk_clone(w.b, p->chunk);
  at->index = 14;
  at->line = 2;
  at->col = 5;
  std::string report = parse_error_report_of([&] { check_type_compat(w.t("int"), w.t("u8"), &ctx, at); });
  EXPECT_NE(report.find("Incompatible types. Passing a 'u8' value to a 'int' type"), std::string::npos) << report;
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->col, 5u);
}

// Whatever compat calls one type (each accepted where the other is wanted) keys one
// generic instance and one object-literal shape (the export text), and whatever it tells
// apart keys two: error lists are sets in every form that has them and at any depth, no
// map is no errors, a coroutine's nullability counts, and so does @infinite.
TEST(Compat, OneTypeOneKey) {
  CompatWorld w;
  Build* b = w.b;
  Type* i = w.t("int");
  // The lists include reorderings, {"a", "b"} with {"b", "a"} and {"c", "a", "b"} with {"b", "c",
  // "a"}, so that order must not split one type into two keys.
  const std::vector<std::vector<const char*>> lists = {
      {}, {"a"}, {"b"}, {"a", "b"}, {"b", "a"}, {"c", "a", "b"}, {"b", "c", "a"}};
  // Each error's code is the hash of its name, so the same name has the same code in every map.
  // no_map returns a null map.
  auto named = [&](const std::vector<const char*>& names, bool no_map) -> ErrorMap* {
    if (no_map) return nullptr;
    ErrorMap* m = new_error_map(b);
    for (const char* n : names) m->set(n, name_hash_u32(n));
    return m;
  };
  auto items = [&](std::vector<Type*> list) { return b->make<std::vector<Type*>>(std::move(list)); };

  std::vector<Type*> family;
  size_t per_list = 0;
  for (const std::vector<const char*>& names : lists) {
    for (bool no_map : {false, true}) {
      // The null-map variant is made only for the empty list, where it must equal an empty map.
      if (no_map && !names.empty()) continue;
      auto co = [&] { return co_type(b, items({i}), named(names, no_map)); };
      auto fn = [&] {
        FuncInfo* f = w.failing(names);
        if (no_map) f->errors = nullptr;
        return f;
      };
      Type* error = error_code_type(b, named(names, no_map));
      // Eighteen forms embed the error list at different depths: directly, behind nullability, in
      // arrays, pointers, multi types, coroutine items, fn arguments and results, and fnptr.
      std::vector<Type*> forms = {
          co(),
          co()->get_nullable(),
          error,
          array_type(b, co(), 2),
          array_type(b, co()->get_nullable(), 2),
          ptr_to_sub(b, co()),
          multi_type(b, {i, co()}, false),
          co_type(b, items({co()}), nullptr),
          fn_type(b, sig(b, {co()}, {})),
          fnptr_type(b, sig(b, {fn_type(b, sig(b, {}, {co()}))}, {})),
          fn_type(b, fn()),
          fn_type(b, fn())->get_nullable(),
          fnptr_type(b, fn()),
          fnptr_type(b, w.varargs(fn())),
          ptr_to_sub(b, fnptr_type(b, fn())),
          multi_type(b, {i, fn_type(b, fn())}, false),
          co_type(b, items({fn_type(b, fn())}), nullptr),
          fn_type(b, sig(b, {}, {fnptr_type(b, fn())})),
      };
      // Every list yields the same number of forms, so the last value stands for all of them.
      per_list = forms.size();
      family.insert(family.end(), forms.begin(), forms.end());
    }
  }
  size_t same = 0;
  for (Type* x : family) {
    for (Type* y : family) {
      // Two types are one when each accepts the other; the key is the export text from
      // to_text_ex(1), and the two must agree.
      bool one = x->compat(y, 0) && y->compat(x, 0);
      std::string kx = x->to_text_ex(1), ky = y->to_text_ex(1);
      EXPECT_EQ(one, kx == ky) << kx << " | " << ky;
      // Only ordered pairs of distinct objects are counted, so a form paired with itself adds
      // nothing.
      same += one && x != y;
    }
  }
  // Each form met its twins, both ways: {a, b} and {b, a}, {c, a, b} and {b, c, a}, no
  // errors and no map.
  EXPECT_EQ(same, 3 * 2 * per_list);
}

// Two types that print alike are told apart at the first place where they part: two
// classes or enums declared in two files, two error sets, what the text hides.
TEST(Compat, MessageTellsApartWhatPrintsAlike) {
  // For each pair that compat refuses, incompatible_types names the given type and then the wanted
  // type. When the two texts match, it adds in parentheses the first detail that differs: the
  // declaring file, the error set, nullability or @infinite.
  CompatWorld w;
  Build* b = w.b;
  Type* i = w.t("int");
  Enum* levels[2];
  SourceFile* files[2] = {w.main_file, w.net_file};
  // Both enums share a name and a display name and differ only in their file.
  for (int k = 0; k < 2; k++) {
    levels[k] = b->make<Enum>();
    levels[k]->build = b;
    levels[k]->file = files[k];
    levels[k]->name = "Level";
    levels[k]->display_name = "lib:Level";
  }
  // Two instances of one generic class: one file, one display name.
  auto box = [&](Type* arg) {
    // The class name uses the argument's export text, giving each instance its own name, while the
    // display name uses the plain text, so that two instances can print alike.
    Class* c = new_class(w.unit, w.main_file, 292, "Box__" + arg->to_text_ex(1), CLASS_CLASS, nullptr, nullptr);
    c->display_name = "Box[" + arg->to_text() + "]";
    c->generic_types = b->make<std::vector<Type*>>(std::vector<Type*>{arg});
    return c->get_type();
  };
  Type* fn_a = fn_type(b, w.failing({"a"}));
  Type* fn_ab = fn_type(b, w.failing({"b", "a"}));
  Type* co_int = co_type(b, b->make<std::vector<Type*>>(std::vector<Type*>{i}), nullptr);
  // A class String declared in the main file against the library's String, which prints the same.
  Type* mine = w.cls("String")->get_type();
  Type* theirs = w.t("String");
  const std::string start = "Incompatible types. Passing a '";
  struct Case {
    Type* have;
    Type* want;
    std::string message;
  } cases[] = {
      {levels[0]->get_type(), levels[1]->get_type(),
       start + "lib:Level(int)' value to a 'lib:Level(int)' type ('lib:Level' of /pkg/main/main.tesk, "
               "'lib:Level' of /pkg/web/net/n.tesk)"},
      {box(levels[1]->get_type()), box(levels[0]->get_type()),
       start + "Box[lib:Level(int)]' value to a 'Box[lib:Level(int)]' type ('lib:Level' of /pkg/web/net/n.tesk, "
               "'lib:Level' of /pkg/main/main.tesk)"},
      {fn_ab, fn_a, start + "fn()(int)!' value to a 'fn()(int)!' type ('fn()(int)!' with !a !b, 'fn()(int)!' with !a)"},
      {box(fn_a), box(fn_ab),
       start + "Box[fn()(int)!]' value to a 'Box[fn()(int)!]' type ('fn()(int)!' with !a, 'fn()(int)!' with !a !b)"},
      {box(array_type(b, co_int->get_nullable(), 2)), box(array_type(b, co_int, 2)),
       start + "Box[[co(int) x 2]]' value to a 'Box[[co(int) x 2]]' type ('co(int)' nullable, 'co(int)' not nullable)"},
      {fnptr_type(b, w.varargs(sig(b, {i}, {}))), fnptr_type(b, sig(b, {i}, {})),
       start + "fnptr(int)()' value to a 'fnptr(int)()' type ('fnptr(int)()' with @infinite, 'fnptr(int)()' without "
               "@infinite)"},
      {fn_type(b, sig(b, {}, {mine})), fn_type(b, sig(b, {}, {theirs})),
       start + "fn()(String)' value to a 'fn()(String)' type ('String' of /pkg/main/main.tesk, 'String' of "
               "/pkg/tesk/type/t.tesk)"},
      // Texts that differ say it all.
      {box(fn_a), box(fn_type(b, w.failing({}))), start + "Box[fn()(int)!]' value to a 'Box[fn()(int)]' type"},
  };
  for (const Case& c : cases) {
    // The message is only meaningful for types that compat refuses, so this is asserted first.
    ASSERT_FALSE(c.want->compat(c.have, 0)) << c.message;
    EXPECT_EQ(incompatible_types(c.have, c.want), c.message);
  }
}

}  // namespace
}  // namespace tesk::test
