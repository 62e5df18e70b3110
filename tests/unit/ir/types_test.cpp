/*
 * Checks the type side of the IR writer. It covers how each model type maps to an LLVM type name,
 * how parameters and function heads are written, and when a used function gets a declaration in a
 * unit. It also covers which values are kept in memory and passed through sret or byval
 * parameters. Most tests compare writer output with exact strings; the last one assembles a caller
 * through LLVM.
 */
#include "ir_fixture.h"

namespace tesk::test {

// Pointer-like kinds map to ptr, and structs and classes to a byte array of their size. Integers
// of 1, 2, 4 and 8 bytes become i8 to i64, and floats of 4 and 8 bytes become float and double.
// Other sizes give a marker text instead of failing. A multi of no items is void, of one item the
// item itself, and otherwise a literal struct, nesting as needed.
TEST_F(IrTest, IrTypeOfEveryKind) {
  struct Case {
    Type* type;
    const char* text;
  };
  Type* i64 = int_t(8);
  std::vector<Case> cases = {
      {void_t(), "void"},
      {ptr_t(), "ptr"},
      {kind_t(TYPE_NULL), "ptr"},
      {kind_t(TYPE_RAW_POINTER), "ptr"},
      {kind_t(TYPE_FNPTR), "ptr"},
      {kind_t(TYPE_FN), "ptr"},
      {kind_t(TYPE_CO), "ptr"},
      {kind_t(TYPE_REFERENCE), "ptr"},
      {struct_t(24), "[24 x i8]"},
      {type_of(TYPE_CLASS, new_class(CLASS_CLASS, 16, false)), "[16 x i8]"},
      {int_t(1), "i8"},
      {uint_t(2), "i16"},
      {int_t(4), "i32"},
      {i64, "i64"},
      {int_t(3), "-unknown-int-size-3"},
      {float_t(4), "float"},
      {float_t(8), "double"},
      {float_t(2), "-unknown-float-size-2"},
      {array_t(array_t(i64, 3), 2), "[2 x [3 x i64]]"},
      {kind_t(TYPE_ERROR), "i32"},
      {multi_t({}), "void"},
      {multi_t({i64}), "i64"},
      {multi_t({i64, ptr_t(), bool_t()}), "{i64, ptr, i1}"},
      {multi_t({i64, multi_t({int_t(4), float_t(8)})}), "{i64, {i32, double}}"},
      {bool_t(), "i1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ir_type(c.type), c.text) << "kind " << c.type->kind;
  // ir_return_type applies the same multi rules to a bare list.
  EXPECT_EQ(ir_return_type({}), "void");
  EXPECT_EQ(ir_return_type({i64}), "i64");
  EXPECT_EQ(ir_return_type({i64, uint_t(4), ptr_t()}), "{i64, i32, ptr}");
}

TEST_F(IrTest, IrTypeErrors) {
  for (u64 kind : std::vector<u64>{TYPE_UNDEFINED, TYPE_ERROR_VALUE, TYPE_NONE, TYPE_GENERIC, 20}) {
    Type* t = kind_t(kind);
    // These kinds have no IR form and each raises one message built from the type's text.
    EXPECT_EQ(error_of([&] { ir_type(t); }), "Cannot convert type to IR-type: " + t->to_text()) << kind;
  }
  Type* arr = array_t(nullptr, 2);
  // An array without an element type, like a multi without an item list, is reported as a bug.
  EXPECT_EQ(error_of([&] { ir_type(arr); }), "Missing array-type in IR conversion (bug)");
  Type* multi = kind_t(TYPE_MULTI);
  EXPECT_EQ(error_of([&] { ir_type(multi); }), "Missing types for grouped types object (bug)");
}

// Every parameter gets noundef, and non-nullable pointer-like kinds also get nonnull. The name
// follows after a space only when one is given.
TEST_F(IrTest, ParametersCarryNoundefAndNonnull) {
  struct Case {
    Type* type;
    const char* name;
    const char* text;
  };
  std::vector<Case> cases = {
      {ptr_t(false), "", "ptr noundef nonnull"},
      {ptr_t(true), "", "ptr noundef"},
      {kind_t(TYPE_FN), "%arg.f.1", "ptr noundef nonnull %arg.f.1"},
      {kind_t(TYPE_REFERENCE, true), "%r", "ptr noundef %r"},
      {bool_t(), "", "i1 noundef"},
      {int_t(8), "%x", "i64 noundef %x"},
      {struct_t(16), "", "[16 x i8] noundef"},
  };
  for (const Case& c : cases) {
    TextWriter w(64);
    ir_param(w, c.type, c.name);
    EXPECT_EQ(w.to_string(), c.text);
  }
}

TEST_F(IrTest, FunctionHeads) {
  Func* f = make_func(unit, "f", int_t(8), {ptr_t(), int_t(8)});
  f->varargs = 1;
  TextWriter decl(64);
  ir_func_header(decl, f, true, true);
  // Declaration form: the keyword, return type and symbol, parameters without names, then ... for
  // varargs and a newline.
  EXPECT_EQ(decl.to_string(), "declare i64 @f(ptr noundef nonnull, i64 noundef, ...)\n");

  Func* g = make_func(unit, "g", void_t(), {ptr_t(), bool_t()});
  g->inline_ = 1;
  g->args[0]->decl->ir_name = "%arg.a.1";
  g->args[1]->decl->ir_name = "%arg.b.2";
  TextWriter def(64);
  ir_func_header(def, g, false, false);
  // Definition form starts at the parameter list, uses the argument Decl names and ends with the
  // attributes and the opening brace.
  EXPECT_EQ(def.to_string(), "(ptr noundef nonnull %arg.a.1, i1 noundef %arg.b.2) alwaysinline {\n");

  // Both attributes; an argument that lives in memory arrives as "<name>_init".
  Func* h = make_func(unit, "h", void_t(), {int_t(4)});
  h->inline_ = 1;
  h->hot = 1;
  h->args[0]->decl->in_memory = 1;
  h->args[0]->decl->ir_name = "%arg.x.3";
  TextWriter def2(64);
  ir_func_header(def2, h, false, false);
  EXPECT_EQ(def2.to_string(), "(i32 noundef %arg.x.3_init) alwaysinline hot {\n");
  // A declaration never carries attributes.
  TextWriter decl2(64);
  ir_func_header(decl2, h, true, true);
  EXPECT_EQ(decl2.to_string(), "declare void @h(i32 noundef)\n");

  Func* v = make_func(unit, "v", void_t(), {});
  v->varargs = 1;
  TextWriter decl3(64), def3(64);
  ir_func_header(decl3, v, true, true);
  ir_func_header(def3, v, false, false);
  EXPECT_EQ(decl3.to_string(), "declare void @v(...)\n");
  EXPECT_EQ(def3.to_string(), "(...) {\n");

  // A function that can fail declares its aggregate result.
  Func* e = make_func(unit, "e", void_t(), {});
  make_can_error(e);
  TextWriter decl4(64);
  ir_func_header(decl4, e, true, true);
  // A void function that can fail returns only the u32 and pointer pair.
  EXPECT_EQ(decl4.to_string(), "declare {i32, ptr} @e()\n");
}

// ir_func_ref returns the symbol and declares only functions of other units and bodyless ones,
// once each. Unused, generic and template functions are skipped. Declared functions go to decls,
// funcs and names in the order they are first referred to.
TEST_F(IrTest, DeclareUsedFuncOnlyWhenTheUnitNeedsIt) {
  Unit* other = new_unit("other");
  IrUnit* u = ir();
  Func* remote = make_func(other, "remote", int_t(8), {ptr_t()});
  Func* local = make_func(unit, "local", void_t(), {});
  Func* ext = make_func(unit, "ext", void_t(), {});
  ext->no_body = 1;
  Func* unused = make_func(other, "unused", void_t(), {}, false);
  Func* generic = make_func(other, "generic", void_t(), {});
  generic->is_generic = 1;
  Func* templ = make_func(other, "templ", void_t(), {});
  templ->template_ = 1;

  EXPECT_EQ(ir_func_ref(u, remote), "@remote");
  EXPECT_EQ(ir_func_ref(u, remote), "@remote");
  EXPECT_EQ(ir_func_ref(u, local), "@local");
  EXPECT_EQ(ir_func_ref(u, ext), "@ext");
  for (Func* f : {unused, generic, templ}) declare_used_func(u, f);
  EXPECT_EQ(u->decls.to_string(), "declare i64 @remote(ptr noundef nonnull)\ndeclare void @ext()\n");
  EXPECT_EQ(u->funcs, (std::vector<Func*>{remote, ext}));
  EXPECT_TRUE(u->names.contains("@remote"));
  EXPECT_FALSE(u->names.contains("@local"));

  // A symbol already written as a global is not declared again.
  Global* g = make_global(other, "clash", int_t(8));
  ir_declare_global(u, g);
  Func* clash = make_func(other, "clash", void_t(), {});
  declare_used_func(u, clash);
  // The second call checks that the clash is refused again, not just on the first attempt.
  declare_used_func(u, clash);
  EXPECT_EQ(u->decls.to_string(), "declare i64 @remote(ptr noundef nonnull)\ndeclare void @ext()\n");
  EXPECT_EQ(u->funcs.size(), 2u);
}

}  // namespace tesk::test

namespace tesk::test {

// Inline values from 64 scalars on are kept in memory, and so is a group holding one;
// their sizes are LLVM's.
TEST_F(IrTest, LongInlineValuesAreKeptInMemory) {
  Type* i64 = int_t(8);
  struct Case {
    Type* type;
    bool in_memory;
    u64 size;
    const char* operand;
  };
  // Counted in scalars: struct_t(64) is 64 bytes, and 8 arrays of 8 i64 are 64 values. Any count
  // of 63 stays inline. A multi holding an in-memory item is kept in memory with LLVM's padding.
  // For i32, 100 bytes and i16 that is 4 + 100 + 2 = 106, rounded to 108 for the i32's alignment;
  // {i64, i32} pads 12 to 16.
  std::vector<Case> cases = {
      {i64, false, 8, "i64"},
      {struct_t(63), false, 63, "[63 x i8]"},
      {struct_t(64), true, 64, "ptr"},
      {array_t(i64, 63), false, 504, "[63 x i64]"},
      {array_t(i64, 64), true, 512, "ptr"},
      {array_t(array_t(i64, 8), 8), true, 512, "ptr"},
      {array_t(struct_t(16), 4), true, 64, "ptr"},
      {array_t(bool_t(), 100), true, 100, "ptr"},
      {multi_t({i64, int_t(4)}), false, 16, "{i64, i32}"},
      {multi_t({array_t(i64, 9000), uint_t(4), ptr_t()}), true, 72016, "ptr"},
      {multi_t({int_t(4), struct_t(100), int_t(2)}), true, 108, "ptr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ir_in_memory(c.type), c.in_memory) << ir_type(c.type);
    EXPECT_EQ(ir_size(c.type), c.size) << ir_type(c.type);
    EXPECT_EQ(ir_operand_type(c.type), c.operand);
    // In-memory values travel as ptr and a function returning one returns void, its result coming
    // back through the caller's place.
    EXPECT_EQ(ir_result_type(c.type), c.in_memory ? "void" : ir_type(c.type));
  }
}

// A result kept in memory comes back through a first `sret` parameter, one argument
// goes `byval`: heads, declarations and calls agree, through LLVM.
TEST_F(IrTest, ResultsKeptInMemoryGoThroughTheCallersPlace) {
  Unit* other = new_unit("other");
  Type* big = array_t(int_t(8), 100);
  Func* make = make_func(other, "make", big, {int_t(8)});
  Func* fails = make_func(other, "fails", big, {});
  make_can_error(fails);
  Func* takes = make_func(other, "takes", void_t(), {big});
  TextWriter decl(64);
  ir_func_header(decl, make, true, true);
  // The sret parameter comes before the real arguments, with noalias, the element type and align
  // 8; a byval argument keeps noundef and adds the type and align.
  EXPECT_EQ(decl.to_string(), "declare void @make(ptr noalias sret([100 x i64]) align 8, i64 noundef)\n");
  TextWriter decl2(64);
  ir_func_header(decl2, takes, true, true);
  EXPECT_EQ(decl2.to_string(), "declare void @takes(ptr noundef byval([100 x i64]) align 8)\n");
  Func* g = make_func(other, "g", big, {});
  TextWriter def(64);
  ir_func_header(def, g, false, false);
  // In a definition the sret parameter is named %ret.sret.
  EXPECT_EQ(def.to_string(), "(ptr noalias sret([100 x i64]) align 8 %ret.sret) {\n");

  Func* f = make_func(unit, "caller", int_t(8), {});
  begin(f);
  IrUnit* u = ir();
  // Without a destination the call returns a place of its own, later passed byval and loaded from.
  // With into, as on the next call, it writes there and returns into.
  std::string v = ir_call(u, ir_func_ref(u, make), info_of(make), {"7"});
  std::string into = ir_alloca_type(u->func, ir_type(big));
  EXPECT_EQ(ir_call(u, ir_func_ref(u, make), info_of(make), {"8"}, into), into);
  ir_call(u, ir_func_ref(u, takes), info_of(takes), {v});
  std::string r = ir_call(u, ir_func_ref(u, fails), info_of(fails), {});
  std::string code = ir_load(u, ir_gep(u, r, ir_type(fails->ir_return_type), "0", "i64"), "i64");
  std::string item = ir_load_value(u, v, big);
  // Storing an in-memory value copies it with memcpy, 800 bytes for 100 i64s, as the check below
  // expects.
  ir_store_value(u, into, item, big);
  ir_ret(u, code, "i64");
  end(f);
  std::string text = assemble();
  EXPECT_NE(text.find("call void @make(ptr sret([100 x i64]) align 8 " + into + ", i64 8)"), std::string::npos);
  EXPECT_NE(text.find("call void @takes(ptr byval([100 x i64]) align 8 " + v + ")"), std::string::npos);
  EXPECT_NE(text.find("call void @llvm.memcpy.p0.p0.i64(ptr " + into + ", ptr " + item + ", i64 800, i1 0)"),
            std::string::npos);
}

}  // namespace tesk::test
