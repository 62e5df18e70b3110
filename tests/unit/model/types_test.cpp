// Types: constructors, variants and caches, text, sizes, integer ranges.
#include "world.h"

namespace tesk::test {
namespace types_test {

Type* ptr_to(Build* b, Type* sub, u64 count, u64 kind = TYPE_POINTER) {
  Type* t = new_type(b, kind);
  t->sub = sub;
  t->count = count;
  return t;
}

// errors is always a new map, so maps of different signatures never share a pointer; one error
// named e is added only when can_error is set, keeping the flag and the map in step.
FuncInfo* sig(Build* b, std::vector<Type*> args, std::vector<Type*> rets, bool can_error = false) {
  FuncInfo* f = new_func_info(b);
  f->args = std::move(args);
  f->rets = std::move(rets);
  f->errors = new_error_map(b);
  if (can_error) f->errors->set("e", 7);
  f->can_error = can_error;
  return f;
}

TEST(TypeConstructors, MultiAndVoid) {
  World w;
  Type* i = w.t("int");
  // A single item that is not forced collapses to the item itself, and an empty list gives void.
  EXPECT_EQ(multi_type(w.b, {i}, false), i);
  EXPECT_EQ(multi_type(w.b, {}, false)->kind, TYPE_VOID);
  Type* forced = multi_type(w.b, {i}, true);
  EXPECT_EQ(forced->kind, TYPE_MULTI);
  EXPECT_EQ(forced->items->size(), 1u);
  Type* two = multi_type(w.b, {i, w.t("bool")}, false);
  EXPECT_EQ(two->kind, TYPE_MULTI);
  EXPECT_EQ(two->value_count(), 2u);
  Type* empty_multi = new_type(w.b, TYPE_MULTI);
  // A multi type with no items still counts as one value, an undefined type as none, and none has
  // no value types.
  EXPECT_EQ(empty_multi->value_count(), 1u);
  EXPECT_EQ(new_type(w.b, TYPE_UNDEFINED)->value_count(), 0u);
  EXPECT_TRUE(new_type(w.b, TYPE_NONE)->value_types().empty());
  EXPECT_EQ(i->value_types(), std::vector<Type*>{i});
}

TEST(TypeConstructors, ErrorsAndCoroutines) {
  World w;
  Class* u32c = runtime_class(w.b, "type", "u32");
  // The error value's class is the runtime u32, and its map holds the one name and code given.
  Type* ev = error_value_type(w.b, "a", 11);
  EXPECT_EQ(ev->kind, TYPE_ERROR_VALUE);
  EXPECT_EQ(ev->class_, u32c);
  EXPECT_EQ(*ev->errors->find("a"), 11u);
  ErrorMap* m = new_error_map(w.b);
  // co_can_error is decided when co_type is called: the map is empty at that point, giving 0, and
  // after x is added the same map gives 1.
  EXPECT_EQ(co_type(w.b, nullptr, m)->co_can_error, 0);
  m->set("x", 1);
  Type* co = co_type(w.b, nullptr, m);
  EXPECT_EQ(co->co_can_error, 1);
  EXPECT_EQ(co->errors, m);
  EXPECT_EQ(error_code_type(w.b, m)->class_, u32c);
}

TEST(TypeConstructors, NumberTypes) {
  World w;
  struct Case {
    u64 size;
    bool is_float, is_signed;
    const char* name;
  } cases[] = {{1, false, true, "i8"},  {2, false, true, "i16"}, {4, false, true, "i32"},
               {8, false, true, "i64"}, {1, false, false, "u8"}, {2, false, false, "u16"},
               {4, false, false, "u32"}, {8, false, false, "u64"}, {4, true, false, "f32"},
               {8, true, true, "f64"}};
  // Floats ignore the signed flag: f32 is asked for unsigned and f64 signed, and both resolve.
  for (const Case& c : cases) EXPECT_EQ(number_type(w.b, c.size, c.is_float, c.is_signed), w.t(c.name)) << c.name;
  // Integers take only sizes 1, 2, 4 and 8, and floats only 4 and 8, so a 3-byte integer and a
  // 2-byte float both fail.
  EXPECT_EQ(build_error_message([&] { number_type(w.b, 3, false, false); }), "Cannot generate numeric type for size: 3");
  EXPECT_EQ(build_error_message([&] { number_type(w.b, 2, true, true); }), "Cannot generate numeric type for size: 2");
  EXPECT_EQ(string_type(w.b), w.t("String"));
  EXPECT_EQ(int_type(w.b), w.t("int"));
  EXPECT_EQ(ptr_type(w.b)->kind, TYPE_RAW_POINTER);
}

TEST(TypeConstructors, FuncPointerType) {
  World w;
  Func* f = w.func("f");
  f->add_arg("a", w.t("int"));
  // varargs is carried into the pointer's FuncInfo as infinite.
  f->varargs = 1;
  Type* fp = func_pointer_type(f);
  EXPECT_EQ(fp->kind, TYPE_FNPTR);
  // Without a set return type the results list is empty.
  EXPECT_TRUE(fp->func_info->rets.empty());
  EXPECT_EQ(fp->func_info->args, std::vector<Type*>{w.t("int")});
  EXPECT_EQ(fp->func_info->errors, f->errors);
  EXPECT_EQ(fp->func_info->infinite, 1);
  f->return_type = multi_type(w.b, {w.t("int"), w.t("bool")}, false);
  // A multi return type expands into one result per item, while a single return type gives a
  // one-element list.
  EXPECT_EQ(func_pointer_type(f)->func_info->rets.size(), 2u);
  f->return_type = w.t("u8");
  EXPECT_EQ(func_pointer_type(f)->func_info->rets, std::vector<Type*>{w.t("u8")});
}

TEST(TypeConstructors, FuncPointerTypeReusedWhileTheSignatureHolds) {
  World w;
  Func* f = w.func("f");
  f->add_arg("a", w.t("int"));
  f->return_type = w.t("int");
  Type* fp = func_pointer_type(f);
  // With the signature unchanged, the same function gives back the same Type.
  EXPECT_EQ(func_pointer_type(f), fp);
  // Each change of the signature gives a new Type describing it; the old one is unchanged.
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"argument added", [&] { f->add_arg("b", w.t("bool")); }},
      {"argument type", [&] { f->args[1]->type = w.t("u8"); }},
      {"result", [&] { f->return_type = w.t("bool"); }},
      {"results", [&] { f->return_type = multi_type(w.b, {w.t("int"), w.t("bool")}, false); }},
      {"no result", [&] { f->return_type = void_type(w.b); }},
      {"errors", [&] { f->errors = new_error_map(w.b); }},
      {"can_error", [&] { f->can_error = 1; }},
      {"varargs", [&] { f->varargs = 1; }},
  };
  Type* last = fp;
  // Each change yields a new Type that is then reused on the next call and whose FuncInfo matches
  // the function's current arguments, errors, can_error and varargs.
  for (const Case& c : cases) {
    c.change();
    Type* now = func_pointer_type(f);
    EXPECT_NE(now, last) << c.what;
    EXPECT_EQ(func_pointer_type(f), now) << c.what;
    EXPECT_EQ(now->func_info->args.size(), f->args.size()) << c.what;
    EXPECT_EQ(now->func_info->errors, f->errors) << c.what;
    EXPECT_EQ(now->func_info->can_error, f->can_error) << c.what;
    EXPECT_EQ(now->func_info->infinite, f->varargs) << c.what;
    last = now;
  }
  // The first Type keeps the signature it was built from, so holders of it are unaffected by later
  // changes.
  EXPECT_EQ(fp->func_info->args, std::vector<Type*>{w.t("int")});
  EXPECT_EQ(fp->func_info->rets, std::vector<Type*>{w.t("int")});
  EXPECT_EQ(last->func_info->rets, std::vector<Type*>{});
  // The same signature in another function is another Type.
  Func* g = w.func("g");
  EXPECT_NE(func_pointer_type(g), func_pointer_type(f));
}

TEST(TypeVariants, NullableAndNotNullCaches) {
  World w;
  Type* i = w.t("int");
  // int has no nullable form, so get_nullable returns int itself.
  EXPECT_EQ(i->get_nullable(), i);
  Type* vec = w.cls("Vec")->get_type();
  Type* n = vec->get_nullable();
  EXPECT_NE(n, vec);
  EXPECT_EQ(n->nullable, 1);
  // The nullable variant is cached on the original, and asking it again for a nullable form gives
  // itself.
  EXPECT_EQ(vec->get_nullable(), n);
  EXPECT_EQ(n->get_nullable(), n);
  Type* back = n->get_non_nullable();
  EXPECT_NE(back, vec);  // a variant does not point back
  EXPECT_EQ(back->nullable, 0);
  EXPECT_EQ(n->get_non_nullable(), back);
  // get_not_null gives a third variant with not_null set and nullable cleared, cached on n and
  // returning itself when asked again.
  Type* nn = n->get_not_null();
  EXPECT_EQ(nn->nullable, 0);
  EXPECT_EQ(nn->not_null, 1);
  EXPECT_EQ(n->get_not_null(), nn);
  EXPECT_EQ(nn->get_not_null(), nn);
}

TEST(TypeVariants, CopyKeepsCoroutineErrorsAndEnum) {
  World w;
  ErrorMap* m = new_error_map(w.b);
  m->set("fail", 99);
  auto* items = w.b->make<std::vector<Type*>>(std::vector<Type*>{w.t("int")});
  Type* co = co_type(w.b, items, m);
  // Copy, nullable and narrowed variants share the error map and co_can_error but each gets its
  // own items vector with equal contents.
  for (Type* v : {co->copy(), co->get_nullable(), co->get_nullable()->get_not_null()}) {
    EXPECT_EQ(v->errors, m);
    EXPECT_EQ(v->co_can_error, 1);
    EXPECT_NE(v->items, items);
    EXPECT_EQ(*v->items, *items);
  }
  // A nullable coroutine accepts a plain one with the same error map.
  EXPECT_TRUE(co_type(w.b, nullptr, m)->get_nullable()->compat(co_type(w.b, nullptr, m), 0));
  // A nullable copy that lost its errors would be accepted as an error-free coroutine.
  EXPECT_FALSE(co_type(w.b, nullptr, nullptr)->compat(co->get_nullable()->get_not_null(), 0));

  Enum* en = w.b->make<Enum>();
  en->build = w.b;
  en->file = w.main_file;
  en->display_name = "Color";
  // The enum's type is cached, its items default to int, and the display text shows that item
  // type.
  Type* et = en->get_type();
  EXPECT_EQ(et->enum_, en);
  EXPECT_EQ(en->get_type(), et);
  EXPECT_EQ(en->get_item_type(), w.t("int"));
  EXPECT_EQ(et->get_not_null()->enum_, en);
  EXPECT_EQ(et->to_text(), "Color(int)");
}

TEST(TypeVariants, RefPointedReference) {
  World w;
  Type* i = w.t("int");
  // get_ref wraps a value in a count-0 pointer to it.
  Type* r = i->get_ref();
  EXPECT_EQ(r->kind, TYPE_POINTER);
  EXPECT_EQ(r->sub, i);
  EXPECT_EQ(r->count, 0u);
  Type* arr = array_type(w.b, w.t("u8"), 4);
  // On a fixed array, get_ref points at the element type and keeps the array's count.
  Type* ar = arr->get_ref();
  EXPECT_EQ(ar->sub, w.t("u8"));
  EXPECT_EQ(ar->count, 4u);
  Class* vec = w.cls("Vec");
  // A class's value type refers back to the class's own reference type rather than to a new
  // pointer.
  EXPECT_EQ(vec->get_type()->sub->get_ref(), vec->get_type());
  // get_reference builds a separate TYPE_REFERENCE kind, cached per sub type.
  Type* ref = i->get_reference();
  EXPECT_EQ(ref->kind, TYPE_REFERENCE);
  EXPECT_EQ(ref->sub, i);
  EXPECT_EQ(i->get_reference(), ref);
  // Count 0 points at one value; any count, 1 included, into a fixed array.
  EXPECT_EQ(ptr_to(w.b, i, 0)->get_pointed(), i);
  for (u64 n : {1u, 4u}) {
    Type* pointed = ptr_to(w.b, i, n)->get_pointed();
    EXPECT_EQ(pointed->kind, TYPE_ARRAY) << n;
    EXPECT_EQ(pointed->count, n);
    EXPECT_EQ(pointed->sub, i) << n;
  }
  // A type that is no pointer is its own pointed-to type.
  EXPECT_EQ(i->get_pointed(), i);
  EXPECT_EQ(vec->get_type()->get_class(), vec);
  EXPECT_EQ(ptr_to(w.b, i, 0)->get_class(), nullptr);
  // Asking a non-function type for its function information is an error.
  EXPECT_EQ(build_error_message([&] { i->get_func_info(); }), "Missing function information (compiler bug)");
}

TEST(TypeVariants, NullableLikeMulti) {
  World w;
  Type* vec = w.cls("Vec")->get_type();
  Type* i = w.t("int");
  EXPECT_EQ(vec->nullable_like(vec->get_nullable()), vec->get_nullable());
  EXPECT_EQ(vec->nullable_like(vec), vec);
  Type* want = multi_type(w.b, {vec, i, vec}, false);
  Type* other = multi_type(w.b, {vec->get_nullable(), i}, false);
  // Nullability is copied item by item from other; items past its end keep their own.
  Type* r = want->nullable_like(other);
  ASSERT_EQ(r->kind, TYPE_MULTI);
  EXPECT_EQ((*r->items)[0], vec->get_nullable());
  EXPECT_EQ((*r->items)[1], i);
  EXPECT_EQ((*r->items)[2], vec);  // no item at that position in other
}

TEST(TypeText, DisplayAndExport) {
  World w;
  Class* vec = w.cls("Vec");
  Class* geo_vec = w.cls(w.util_file, "Gv");
  Class* net_vec = w.cls(w.net_file, "Nv");
  Class* pt = w.cls("Pt", CLASS_STRUCT);
  Type* i = w.t("int");
  Type* vt = vec->get_type();
  ErrorMap* errs = new_error_map(w.b);
  errs->set("a", 123);
  auto* co_items = w.b->make<std::vector<Type*>>(std::vector<Type*>{i});
  // The immutable and nullable flags are set by hand on a copy so the display shows both prefixes
  // together.
  Type* imut_nullable = vt->copy();
  imut_nullable->nullable = 1;
  imut_nullable->imut = 1;
  Type* raw = w.t("ptr")->copy();
  raw->sub = w.t("u8");
  // A named generic prints its name in both forms; the unnamed one further down prints a fallback
  // text.
  Type* gen = generic_type(w.b);
  gen->name = "T";
  FuncInfo* two_errors = sig(w.b, {}, {}, true);
  // The map is replaced and zed is inserted before abc: the export form lists abc first, while the
  // coroutine display keeps insertion order, showing codes 2 then 1.
  two_errors->errors = new_error_map(w.b);
  two_errors->errors->set("zed", 2);
  two_errors->errors->set("abc", 1);

  struct Case {
    Type* type;
    const char* display;
    const char* exported;
  } cases[] = {
      {w.t("String"), "String", "tesk__type__String"},
      {w.t("String")->get_nullable(), "?String", "?tesk__type__String"},
      {vt->sub, "<Vec>", "<main.Vec>"},
      {pt->get_type(), "Pt", "main.Pt"},
      {ptr_to(w.b, i, 0), "*[int]", "*[tesk__type__int]"},
      {ptr_to(w.b, i, 1), "*int", "*[tesk__type__int x 1]"},
      {ptr_to(w.b, w.t("u8"), 4), "*[u8 x 4]", "*[tesk__type__u8 x 4]"},
      // An element is named by what it is in the export form, and always bracketed.
      {ptr_to(w.b, geo_vec->get_type(), 1), "*util:Gv", "*[main.util.Gv x 1]"},
      {ptr_to(w.b, i, 0, TYPE_REFERENCE), "&[int]", "&[tesk__type__int]"},
      {new_type(w.b, TYPE_REFERENCE), "&", "&"},
      {array_type(w.b, w.t("u8"), 16), "[u8 x 16]", "[tesk__type__u8 x 16]"},
      {array_type(w.b, geo_vec->get_type(), 2), "[util:Gv x 2]", "[main.util.Gv x 2]"},
      {array_type(w.b, nullptr, 2), "[? x 2]", "[? x 2]"},
      {fn_type(w.b, sig(w.b, {i, w.t("String")}, {w.t("bool")}, true)), "fn(int, String)(bool)!",
       "fn(tesk__type__int, tesk__type__String)(tesk__type__bool)!e"},
      // The errors key instances too, in an order of their own.
      {fn_type(w.b, two_errors), "fn()()!", "fn()()!abc!zed"},
      {fnptr_type(w.b, sig(w.b, {}, {})), "fnptr()()", "fnptr()()"},
      {fnptr_type(w.b, nullptr), "fnptr()()", "fnptr()()"},
      {fn_type(w.b, sig(w.b, {net_vec->get_type()}, {})), "fn(web:net:Nv)()", "fn(dep.web.net.Nv)()"},
      {multi_type(w.b, {i, w.t("bool")}, false), "(int, bool)", "(tesk__type__int, tesk__type__bool)"},
      {new_type(w.b, TYPE_MULTI), "<multi-type> (missing type information)",
       "<multi-type> (missing type information)"},
      {co_type(w.b, co_items, errs), "co(int) !123", "co(tesk__type__int)!a"},
      // Errors key by their names, in an order of their own; nullability counts.
      {co_type(w.b, co_items, two_errors->errors), "co(int) !2 !1", "co(tesk__type__int)!abc!zed"},
      {co_type(w.b, co_items, errs)->get_nullable(), "co(int) !123", "?co(tesk__type__int)!a"},
      {co_type(w.b, nullptr, nullptr), "co", "co"},
      {co_type(w.b, w.b->make<std::vector<Type*>>(), nullptr), "co", "co"},
      {void_type(w.b), "void", "void"},
      {null_type(w.b), "<null>", "<null>"},
      {new_type(w.b, TYPE_UNDEFINED), "@undefined", "@undefined"},
      {error_code_type(w.b, errs), "<error>", "<error>!a"},
      {error_value_type(w.b, "a", 1), "<error-value>", "<error-value>!a"},
      {none_type(w.b), "none", "none"},
      {gen, "T", "T"},
      {generic_type(w.b), "<cannot-convert-type-to-string> (compiler-type: 18)",
       "<cannot-convert-type-to-string> (compiler-type: 18)"},
      {geo_vec->get_type(), "util:Gv", "main.util.Gv"},
      {net_vec->get_type(), "web:net:Nv", "dep.web.net.Nv"},
      {imut_nullable, "imut ?Vec", "imut ?main.Vec"},
      {new_type(w.b, TYPE_POINTER), "<missing-pointer-sub-type>", "<missing-pointer-sub-type>"},
      {ptr_to(w.b, new_type(w.b, TYPE_CLASS), 0), "<missing-class-name>", "<missing-class-name>"},
      {new_type(w.b, TYPE_INT), "<missing-class-name>", "<missing-class-name>"},
      {raw, "ptr[u8]", "tesk__type__ptr[tesk__type__u8]"},
  };
  // Display leaves out main and runtime namespaces and shows a count-1 pointer as *int, while
  // export writes runtime items as tesk__type__ plus the name and program items with package and
  // namespace, and always brackets pointer elements with their count; e.g. ptr_to(int, 1) gives
  // *int and *[tesk__type__int x 1].
  for (const Case& c : cases) {
    EXPECT_EQ(c.type->to_text(), c.display);
    EXPECT_EQ(c.type->to_text_ex(1), c.exported);
  }
}

// The export form keys generic instances: two types that print alike (the program's
// String and the runtime's, two enums called Color) differ in it, in every form and at
// any depth.
TEST(TypeText, ExportFormTellsApartWhatPrintsAlike) {
  World w;
  Type* mine = w.cls("String")->get_type();
  Type* theirs = w.t("String");
  // The premise of the test: the user's String and the runtime's print the same.
  ASSERT_EQ(mine->to_text(), theirs->to_text());
  Enum* colors[2];
  SourceFile* files[2] = {w.main_file, w.net_file};
  // Two enums called Color in files of different packages print alike but export as main.Color and
  // dep.web.net.Color.
  for (int k = 0; k < 2; k++) {
    colors[k] = w.b->make<Enum>();
    colors[k]->build = w.b;
    colors[k]->file = files[k];
    colors[k]->name = "Color";
    colors[k]->display_name = "Color";
  }
  EXPECT_EQ(colors[0]->get_type()->to_text_ex(1), "main.Color(tesk__type__int)");
  EXPECT_EQ(colors[1]->get_type()->to_text_ex(1), "dep.web.net.Color(tesk__type__int)");
  EXPECT_EQ(colors[0]->get_type()->to_text(), colors[1]->get_type()->to_text());

  // forms wraps t in each pointer, array, function, multi and coroutine constructor, some nested
  // two deep, so the check covers each kind of place a type name can appear.
  auto forms = [&](Type* t) {
    Type* raw = w.t("ptr")->copy();
    raw->sub = t;
    Type* one = w.t("ptr")->copy();
    one->sub = t;
    one->count = 1;
    auto* items = w.b->make<std::vector<Type*>>(std::vector<Type*>{raw});
    return std::vector<Type*>{
        raw,
        one,
        raw->get_nullable(),
        ptr_to(w.b, t, 0),
        ptr_to(w.b, t, 3),
        ptr_to(w.b, t, 0, TYPE_REFERENCE),
        array_type(w.b, raw, 2),
        fn_type(w.b, sig(w.b, {raw}, {})),
        fnptr_type(w.b, sig(w.b, {}, {raw, w.t("int")})),
        multi_type(w.b, {w.t("int"), raw}, false),
        co_type(w.b, items, nullptr),
        array_type(w.b, fn_type(w.b, sig(w.b, {ptr_to(w.b, raw, 1)}, {})), 1),
    };
  };
  std::vector<Type*> a = forms(mine), b = forms(theirs), c = forms(colors[0]->get_type()),
                     d = forms(colors[1]->get_type());
  for (size_t k = 0; k < a.size(); k++) {
    EXPECT_EQ(a[k]->to_text(), b[k]->to_text()) << k;
    // Same display but different export, for the String pair and for the Color pair alike.
    EXPECT_NE(a[k]->to_text_ex(1), b[k]->to_text_ex(1)) << a[k]->to_text();
    // Building the forms again gives the same export text, so the text depends on the types and
    // not on which Type objects are used.
    EXPECT_EQ(a[k]->to_text_ex(1), forms(mine)[k]->to_text_ex(1)) << a[k]->to_text();
    EXPECT_NE(c[k]->to_text_ex(1), d[k]->to_text_ex(1)) << c[k]->to_text();
  }
  EXPECT_EQ(a[0]->to_text_ex(1), "tesk__type__ptr[main.String]");
  EXPECT_EQ(b[0]->to_text_ex(1), "tesk__type__ptr[tesk__type__String]");
}

// The reference that stands for a fixed-array literal or local prints as any reference
// (its export form keys generic instances), but a refusal names the array.
TEST(TypeText, ArrayStandInNamedByItsArrayInRefusals) {
  World w;
  Type* i = w.t("int");
  Type* str = w.t("String");
  const std::string start = "Incompatible types. Passing a '";
  struct Case {
    u64 kind;
    u64 count;
    bool stand_in;
    std::string text;
    std::string refused;
  } cases[] = {
      {TYPE_REFERENCE, 2, true, "&[int x 2]", "[int x 2]"},
      {TYPE_REFERENCE, 1, true, "&int", "[int x 1]"},
      {TYPE_POINTER, 1, true, "*int", "[int x 1]"},
      {TYPE_REFERENCE, 2, false, "&[int x 2]", "&[int x 2]"},
      {TYPE_REFERENCE, 1, false, "&int", "&int"},
      // A pointer to one value stands for no array.
      {TYPE_REFERENCE, 0, true, "&[int]", "&[int]"},
  };
  for (const Case& c : cases) {
    Type* t = ptr_to(w.b, i, c.count, c.kind);
    // array_value marks the reference or pointer as standing for a fixed array.
    t->array_value = c.stand_in;
    EXPECT_EQ(t->to_text(), c.text);
    Type* unmarked = t->copy();
    unmarked->array_value = 0;
    // The marker changes neither form of the text, only the refusal message.
    EXPECT_EQ(t->to_text_ex(1), unmarked->to_text_ex(1));
    // With the marker and a count above 0, incompatible_types names the array [int x count] on
    // either side; with count 0 it keeps the pointer text.
    EXPECT_EQ(incompatible_types(t, str), start + c.refused + "' value to a 'String' type");
    EXPECT_EQ(incompatible_types(str, t), start + "String' value to a '" + c.refused + "' type");
    // A copy (a nullable or narrowed variant) still stands for the array.
    EXPECT_EQ(t->copy()->array_value, t->array_value);
  }
  Type* wanted = array_type(w.b, i, 2);
  Type* one = ptr_to(w.b, i, 1, TYPE_REFERENCE);
  one->array_value = 1;
  EXPECT_EQ(incompatible_types(one, wanted), start + "[int x 1]' value to a '[int x 2]' type");
}

TEST(TypeText, ImmutableVariantNames) {
  World w;
  Class* vec = w.cls("Vec");
  vec->generic_names = w.b->make<GenericNames>();
  vec->is_generic = 1;  // the variant is not read (no class-body reader here)
  Class* v = vec->get_imut();
  // The immutable variant of a class prints with an imut prefix, its value type repeats the
  // prefix, and export appends -imut instead.
  EXPECT_EQ(v->get_type()->to_text(), "imut Vec");
  EXPECT_EQ(v->get_type()->sub->to_text(), "<imut imut Vec>");
  EXPECT_EQ(v->get_type()->to_text_ex(1), "main.Vec-imut");
}

TEST(TypeText, MissingPackagesInDisplayForm) {
  World w;
  Type* t = w.cls(w.util_file, "Gv")->get_type();
  Type* m = w.cls("M")->get_type();
  w.b->tesk_package = nullptr;
  EXPECT_EQ(m->to_text(), "M");  // main namespace: the runtime package is not needed
  // Display of an item outside the main namespace needs the runtime package, while export does
  // not.
  EXPECT_EQ(build_error_message([&] { t->to_text(); }), "Cannot find tesk package (bug)");
  EXPECT_EQ(t->to_text_ex(1), "main.util.Gv");
  w.b->main_namespace = nullptr;
  // Without a main namespace even main items cannot be displayed.
  EXPECT_EQ(build_error_message([&] { m->to_text(); }), "Cannot find main:main namespace (bug)");
}

TEST(TypeSizes, SizesAndAlignment) {
  World w;
  Class* s1 = w.cls("S1", CLASS_STRUCT);
  s1->add_prop("a", w.t("u8"));
  s1->add_prop("b", w.t("u16"));
  // Sizes are assigned directly rather than computed, so size and bits follow these fields, e.g.
  // S1 gives 4 bytes and 32 bits.
  s1->size = 4;
  Class* big = w.cls("Big", CLASS_STRUCT);
  big->size = 24;
  Class* holder = w.cls("Holder", CLASS_STRUCT);
  holder->add_prop("inner", big->get_type()->sub);
  holder->size = 24;
  Class* empty = w.cls("Empty", CLASS_STRUCT);
  FuncInfo* info = sig(w.b, {}, {});
  struct Case {
    Type* type;
    u64 size, bits, ir_align, align_unit;
  } cases[] = {
      {w.t("u8"), 1, 8, 4, 1},
      {w.t("u16"), 2, 16, 4, 2},
      {w.t("i32"), 4, 32, 4, 4},
      {w.t("i64"), 8, 64, 8, 8},
      {w.t("bool"), 1, 1, 4, 1},
      {w.t("f64"), 8, 64, 8, 8},
      {w.t("String"), 8, 64, 8, 8},
      {w.t("ptr"), 8, 64, 8, 8},
      {w.t("int")->get_reference(), 8, 64, 8, 8},
      {null_type(w.b), 8, 64, 8, 8},
      {fn_type(w.b, info), 8, 64, 8, 8},
      {fnptr_type(w.b, info), 8, 64, 8, 8},
      {co_type(w.b, nullptr, nullptr), 8, 64, 8, 8},
      {generic_type(w.b), 8, 64, 8, 8},
      {array_type(w.b, w.t("i32"), 4), 16, 128, 8, 4},
      {array_type(w.b, w.t("u8"), 3), 3, 24, 4, 1},
      {array_type(w.b, nullptr, 3), 0, 0, 4, 0},
      {s1->get_type()->sub, 4, 32, 4, 2},
      {holder->get_type()->sub, 24, 192, 8, 8},
      {empty->get_type()->sub, 0, 0, 4, 0},
      {multi_type(w.b, {w.t("int"), w.t("int")}, false), 0, 0, 4, 0},
      {void_type(w.b), 0, 0, 4, 0},
      {none_type(w.b), 0, 0, 4, 0},
      {new_type(w.b, TYPE_UNDEFINED), 0, 0, 4, 0},
      {error_code_type(w.b, new_error_map(w.b)), 4, 32, 4, 4},
      {error_value_type(w.b, "a", 1), 4, 32, 4, 4},
      {w.cls("Vec")->get_type()->sub, 0, 0, 4, 0},
  };
  // ir_align is 4 for every listed type under 8 bytes and 8 for the rest, and align_unit is 0
  // wherever size is 0; e.g. [i32 x 4] is 16 bytes, 128 bits, ir_align 8 and align_unit 4, and
  // bool is 1 byte but 1 bit.
  for (const Case& c : cases) {
    std::string name = c.type->to_text();
    EXPECT_EQ(c.type->size(), c.size) << name;
    EXPECT_EQ(c.type->size_in_bits(), c.bits) << name;
    EXPECT_EQ(c.type->ir_align(), c.ir_align) << name;
    EXPECT_EQ(c.type->align_unit(), c.align_unit) << name;
  }
}

TEST(TypeSizes, IntFits) {
  World w;
  struct Case {
    const char* type;
    i64 value;
    bool is_signed, fits;
  } cases[] = {
      {"i8", 127, true, true},    {"i8", 128, true, false},   {"u8", 255, false, true},
      {"u8", 256, false, false},  {"i8", -128, true, true},   {"i8", -129, true, false},
      {"i64", -1, true, true},    {"u8", -1, false, false},   {"u8", -1, true, false},
      {"u64", -1, false, true},   {"i64", INT64_MIN, true, true}, {"i32", -2147483648LL, true, true},
      {"i32", -2147483649LL, true, false}, {"u32", 4294967295LL, false, true},
      {"i64", -1, false, true},  {"i16", 32767, true, true}, {"i16", 32768, true, false},
  };
  // The value is passed as raw u64 bits and is_signed says how to read them: -1 read unsigned is
  // 2^64-1, over u8's 255 but within u64.
  for (const Case& c : cases)
    EXPECT_EQ(w.t(c.type)->int_fits(static_cast<u64>(c.value), c.is_signed), c.fits)
        << c.type << " " << c.value << " " << c.is_signed;
  // Floats and bools fit no integer value.
  EXPECT_FALSE(w.t("f64")->int_fits(1, true));
  EXPECT_FALSE(w.t("bool")->int_fits(1, false));
}

TEST(TypePredicates, KindSets) {
  World w;
  u64 pointer_sized = 0, inline_kinds = 0, scalar = 0, number = 0;
  // Each predicate's kinds are folded into a mask with kind_bit, so a change to a predicate for
  // any kind shows as a different mask.
  for (u64 k = 0; k <= 19; k++) {
    Type* t = new_type(w.b, k);
    if (t->is_pointer_sized()) pointer_sized |= kind_bit(k);
    if (t->is_inline()) inline_kinds |= kind_bit(k);
    if (t->is_scalar()) scalar |= kind_bit(k);
    if (t->is_number()) number |= kind_bit(k);
  }
  EXPECT_EQ(pointer_sized, 0xA9026u);
  EXPECT_EQ(inline_kinds, kind_bit(3) | kind_bit(4) | kind_bit(9));
  EXPECT_EQ(scalar, kind_bit(5) | kind_bit(6) | kind_bit(7));
  EXPECT_EQ(number, kind_bit(6) | kind_bit(7));
  // Class references and fn values are garbage collected; struct values and fnptr are not.
  EXPECT_TRUE(w.cls("Vec")->get_type()->is_gc());
  EXPECT_FALSE(w.cls("Pt", CLASS_STRUCT)->get_type()->is_gc());
  EXPECT_TRUE(fn_type(w.b, nullptr)->is_gc());
  EXPECT_FALSE(fnptr_type(w.b, nullptr)->is_gc());
}

TEST(FuncInfoOps, CloneAndReturns) {
  World w;
  FuncInfo* f = sig(w.b, {w.t("int"), w.t("bool")}, {w.t("u8")}, true);
  // The clone gets a new error map holding the same entries.
  FuncInfo* c = f->clone(w.b);
  EXPECT_NE(c->errors, f->errors);
  EXPECT_EQ(c->errors->size(), 1u);
  EXPECT_EQ(c->can_error, 1);
  // without_first_arg returns a new fn type without the first argument and leaves f's arguments as
  // they were.
  Type* bound = f->without_first_arg(w.b);
  EXPECT_EQ(bound->kind, TYPE_FN);
  EXPECT_EQ(bound->func_info->args, std::vector<Type*>{w.t("bool")});
  EXPECT_EQ(f->args.size(), 2u);
  EXPECT_EQ(f->return_type(w.b), w.t("u8"));
  EXPECT_EQ(sig(w.b, {}, {})->return_type(w.b)->kind, TYPE_VOID);
  // For a function that can fail, the IR return type appends u32 and String after the results, so
  // results {u8} give (u8, u32, String); without errors it stays u8.
  Type* ir = f->ir_return_type(w.b);
  ASSERT_EQ(ir->kind, TYPE_MULTI);
  EXPECT_EQ(*ir->items, (std::vector<Type*>{w.t("u8"), w.t("u32"), w.t("String")}));
  FuncInfo* plain = sig(w.b, {}, {w.t("u8")});
  EXPECT_EQ(plain->ir_return_type(w.b), w.t("u8"));
}

}  // namespace types_test
}  // namespace tesk::test
