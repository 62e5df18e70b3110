/*
 * Checks how operations on values become LLVM instructions. It covers calls and the results taken
 * from them, nested calls, increments, arithmetic, compares, casts and not, groups built item by
 * item, assignments used as values, buffered values, atomics and memory copies, class and array
 * initialisers, and errors of malformed operations. It also checks how a fixed array is fitted to
 * a shorter wanted one. Each test builds values with the fixture, writes them through
 * ir_value_cached or ir_assignable_cached in a function opened by begin, and compares the active
 * block's text before end and assembly.
 */
#include "fixture.h"

namespace tesk::test {

// two can fail, so its IR return type gains an i32 error code and a ptr message after its two i64
// results: {i64, i64, i32, ptr}. Every result_v extracts by index from the same call.
TEST_F(ValueIrTest, CallResultsShareOneCall) {
  Type* i64 = int_t(8);
  Func* two = make_func(unit, "two", multi_t({i64, i64}), {});
  make_can_error(two);
  two->no_body = 1;
  Func* f = make_func(unit, "f", i64, {});
  begin(f);
  Value* call = call_v(two, {});
  Value* second = result_v(call, 1, i64);
  Value* code = result_v(call, 2, uint_t(4));
  call->items = {result_v(call, 0, i64), second};
  call->err_code = code;
  call->err_msg = result_v(call, 3, ptr_t());
  // The call is written at the first result read and memoised as %.0. The second read only adds
  // its extractvalue, and results never read add nothing.
  std::string a = ir_value_cached(ir(), second);
  std::string c = ir_value_cached(ir(), code);
  EXPECT_EQ(a, "%.1");
  EXPECT_EQ(c, "%.2");
  EXPECT_EQ(code_text(),
            "  %.0 = call {i64, i64, i32, ptr} @two()\n"
            "  %.1 = extractvalue {i64, i64, i32, ptr} %.0, 1\n"
            "  %.2 = extractvalue {i64, i64, i32, ptr} %.0, 2\n");
  ir_ret(ir(), a, "i64");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, NestedCallsInnerFirst) {
  Type* i64 = int_t(8);
  Func* g = make_func(unit, "g", i64, {i64});
  Func* h = make_func(unit, "h", i64, {i64, i64});
  Func* v = make_func(unit, "v", void_t(), {});
  for (Func* callee : {g, h, v}) callee->no_body = 1;
  Func* f = make_func(unit, "f", i64, {i64});
  begin(f);
  // Arguments are written before the call that takes them, so g's call is %.0 and h's is %.1.
  Value* outer = call_v(h, {call_v(g, {arg_v(f, 0)}), int_v(2)});
  EXPECT_EQ(ir_value_cached(ir(), outer), "%.1");
  // The callee is an operand of its own and keeps its memo as the function's symbol.
  EXPECT_EQ(outer->op1->ir, "@h");
  EXPECT_EQ(code_text(), "  %.0 = call i64 @g(i64 " + arg(f, 0) + ")\n  %.1 = call i64 @h(i64 %.0, i64 2)\n");
  // A call without result yields "void".
  EXPECT_EQ(ir_value_cached(ir(), call_v(v, {})), "void");
  ir_ret(ir(), "%.1", "i64");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, IncrementAndDecrement) {
  Type* i64 = int_t(8);
  struct Case {
    u64 kind;
    bool prefix;
    const char* op;
    const char* result;
  } cases[] = {
      {VAL_INCR, false, "add", "%.0"},
      {VAL_INCR, true, "add", "%.1"},
      {VAL_DECR, false, "sub", "%.0"},
      {VAL_DECR, true, "sub", "%.1"},
  };
  // Each case gets a fresh function, so temporaries restart at %.0. Prefix and postfix write the
  // same load, op and store. Postfix yields the loaded old value %.0, prefix the new value %.1.
  for (const Case& c : cases) {
    Func* f = make_func(unit, "f", i64, {});
    begin(f);
    Decl* x = mem_local(i64, "x");
    Value* step = un(c.kind, i64, decl_v(x));
    step->flag = c.prefix;
    EXPECT_EQ(ir_value_cached(ir(), step), c.result);
    EXPECT_EQ(code_text(), std::string("  %.0 = load i64, ptr %x\n  %.1 = ") + c.op +
                               " i64 %.0, 1\n  store i64 %.1, ptr %x\n");
    end(f);
  }
}

TEST_F(ValueIrTest, OperatorsCastsAndNot) {
  Type* i32 = int_t(4);
  Type* i64 = int_t(8);
  Func* f = make_func(unit, "ops", i64, {i32, i32});
  begin(f);
  Value* sum = math(arg_v(f, 0), arg_v(f, 1), OP_SUB);
  Value* less = bin(VAL_COMPARE, bool_t(), arg_v(f, 0), arg_v(f, 1), OP_LT);
  Value* neg = un(VAL_NOT, bool_t(), less);
  Value* wide = un(VAL_CAST, i64, sum);
  Value* not_true = un(VAL_NOT, bool_t(), bool_v(true));
  // The cast to a wider signed int writes sext. Evaluating wide first pulls in sum, so the sub is
  // %.0 and the cast %.1.
  EXPECT_EQ(ir_value_cached(ir(), wide), "%.1");
  EXPECT_EQ(ir_value_cached(ir(), neg), "%.3");
  // not is an xor with true. Even a constant operand is written as an instruction rather than
  // folded.
  EXPECT_EQ(ir_value_cached(ir(), not_true), "%.4");
  std::string a = arg(f, 0), c = arg(f, 1);
  EXPECT_EQ(code_text(),
            "  %.0 = sub i32 " + a + ", " + c + "\n"
            "  %.1 = sext i32 %.0 to i64\n"
            "  %.2 = icmp slt i32 " + a + ", " + c + "\n"
            "  %.3 = xor i1 %.2, true\n"
            "  %.4 = xor i1 1, true\n");
  ir_ret(ir(), "%.1", "i64");
  end(f);
  JitUnit jit(assemble());
  ASSERT_EQ(jit.error(), "");
  // 3 - 10 = -7, sign-extended to i64 by the sext.
  EXPECT_EQ(jit.function<int64_t(int32_t, int32_t)>("ops")(3, 10), -7);
}

TEST_F(ValueIrTest, GroupsInsertInOrder) {
  Type* i64 = int_t(8);
  Func* f = make_func(unit, "f", multi_t({i64, i64}), {i64});
  begin(f);
  Value* one = val(VAL_GROUP, multi_t({i64}));
  one->values = {arg_v(f, 0)};
  Value* pair = val(VAL_GROUP, multi_t({i64, i64}));
  pair->values = {arg_v(f, 0), int_v(9)};
  Value* empty = val(VAL_GROUP, multi_t({}));
  // An empty group has the empty operand and writes nothing.
  EXPECT_EQ(ir_value_cached(ir(), empty), "");
  EXPECT_EQ(code_text(), "");
  // A multi type of one item is that item's IR type: no aggregate to insert into.
  std::string a = arg(f, 0);
  EXPECT_EQ(ir_value_cached(ir(), one), a);
  EXPECT_EQ(code_text(), "");
  // Also when that item is itself a multi value.
  Value* nested = val(VAL_GROUP, multi_t({multi_t({i64, i64})}));
  nested->values = {pair};
  // The pair starts from undef and inserts its items at indexes 0 and 1 in the order of values.
  EXPECT_EQ(ir_value_cached(ir(), pair), "%.1");
  // The nested group's single item is the pair, so it returns the pair's memoised %.1 without
  // inserting.
  EXPECT_EQ(ir_value_cached(ir(), nested), "%.1");
  EXPECT_EQ(code_text(),
            "  %.0 = insertvalue {i64, i64} undef, i64 " + a + ", 0\n"
            "  %.1 = insertvalue {i64, i64} %.0, i64 9, 1\n");
  ir_ret(ir(), "%.1", "{i64, i64}");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, AssignmentAsValueHasNoBarrier) {
  Func* f = make_func(unit, "f", void_t(), {ptr_t(), class_ref_t()});
  begin(f);
  Value* target = prop_v(arg_v(f, 0), prop("child", class_ref_t(), 8));
  Value* assign = bin(VAL_ASSIGN, class_ref_t(), target, arg_v(f, 1));
  // An assignment used as a value yields the stored operand. Its target is a place, so only its
  // address is computed, with no load and no read comment.
  EXPECT_EQ(ir_value_cached(ir(), assign), arg(f, 1));
  // The store of a class reference is a plain store after the address, with no call written beside
  // it.
  EXPECT_EQ(code_text(), "  %.0 = getelementptr i8, ptr " + arg(f, 0) + ", i32 8\n  store ptr " + arg(f, 1) +
                             ", ptr %.0\n");
  ir_ret_void(ir());
  end(f);
  assemble();
}

TEST_F(ValueIrTest, BufferedValueStoresOnce) {
  Type* i64 = int_t(8);
  Func* f = make_func(unit, "f", i64, {i64});
  begin(f);
  Decl* hidden = mem_local(i64, "buf");
  Value* buf = un(VAL_BUFFER_VALUE, i64, math(arg_v(f, 0), int_v(1)));
  buf->decl = hidden;
  Value* sum = math(math(buf, buf), buf);
  // The buffered expression is written once and its result stored into the hidden local. Each of
  // the three uses of buf then reuses %.0 without reloading.
  EXPECT_EQ(ir_value_cached(ir(), sum), "%.2");
  EXPECT_EQ(ir_assignable_cached(ir(), buf), "%buf");
  EXPECT_EQ(code_text(),
            "; VAL.buffer_value\n"
            "  %.0 = add i64 " + arg(f, 0) + ", 1\n"
            "  store i64 %.0, ptr %buf\n"
            "  %.1 = add i64 %.0, %.0\n"
            "  %.2 = add i64 %.1, %.0\n");
  ir_ret(ir(), "%.2", "i64");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, AtomicsAndMemoryCopy) {
  Type* i64 = int_t(8);
  Func* f = make_func(unit, "f", i64, {ptr_t(), ptr_t()});
  begin(f);
  Value* count = prop_v(arg_v(f, 0), prop("count", i64, 8));
  // All three operations take count as a place, so its address is computed once and reused.
  Value* add = bin(VAL_ATOMIC, i64, count, int_v(2), OP_ADD);
  Value* store = bin(VAL_ATOMIC_STORE, i64, count, int_v(5));
  Value* load = un(VAL_ATOMIC_LOAD, i64, count);
  Value* copy = val(VAL_MEMCPY);
  copy->op1 = arg_v(f, 0);
  copy->op2 = arg_v(f, 1);
  copy->op3 = int_v(16);
  EXPECT_EQ(ir_value_cached(ir(), add), "%.1");
  // An atomic store yields the value it stored. A memory copy yields the marker "-mem-copy-", as
  // it has no result.
  EXPECT_EQ(ir_value_cached(ir(), store), "5");
  EXPECT_EQ(ir_value_cached(ir(), load), "%.2");
  EXPECT_EQ(ir_value_cached(ir(), copy), "-mem-copy-");
  std::string text = code_text();
  EXPECT_EQ(text.find("  %.0 = getelementptr i8, ptr " + arg(f, 0) + ", i32 8\n"
                      "  %.1 = atomicrmw add ptr %.0, i64 2 seq_cst"),
            0u)
      << text;
  // One address for all three accesses.
  EXPECT_EQ(text.find("getelementptr", 10), std::string::npos) << text;
  // The store uses release ordering and the load acquire, while the add uses seq_cst.
  EXPECT_NE(text.find("store atomic i64 5, ptr %.0 release, align 8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("%.2 = load atomic i64, ptr %.0 acquire, align 8\n"), std::string::npos) << text;
  // The destination comes first in the intrinsic's call.
  size_t m = text.find("llvm.memcpy");
  ASSERT_NE(m, std::string::npos) << text;
  // After the intrinsic's name, arg 1 appears before arg 0. The copy's op2 is therefore written as
  // the destination and op1 as the source.
  EXPECT_LT(text.find(arg(f, 1), m), text.find(arg(f, 0), m)) << text;
  ir_ret(ir(), "%.1", "i64");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, ClassAndArrayInitialisers) {
  Type* raw = kind_t(TYPE_RAW_POINTER);
  Type* i64 = int_t(8);
  Func* f = make_func(unit, "f", kind_t(TYPE_RAW_POINTER), {});
  begin(f);
  Value* storage = val(VAL_STACK_ALLOC, raw);
  storage->number = 16;
  Value* elem = bin(VAL_PTRV, i64, storage, int_v(1, uint_t(8)));
  Value* set = bin(VAL_ASSIGN, i64, elem, int_v(7));
  Value* fill = val(VAL_INLINE_SCOPE);
  fill->scope = scope_of({node(AST_VALUE, set)});
  Value* arr = bin(VAL_ARRAY_INIT, array_t(i64, 2), storage, fill);
  // The array initialiser's place is its storage's alloca, %.0, which lives in the start block.
  // Only the fill scope's element store appears in code_text.
  EXPECT_EQ(ir_assignable_cached(ir(), arr), "%.0");
  EXPECT_EQ(arr->ir, "%.0");
  Value* obj = val(VAL_STACK_ALLOC, raw);
  obj->number = 8;
  Value* init = un(VAL_CLASS_INIT, raw, obj);
  init->scope = scope_of({comment("------- CLASS INIT: C -------"), node(AST_VALUE, obj)});
  // A class initialiser yields its object's alloca, %.2. Its scope writes the comment, and the
  // object's value node adds no text.
  EXPECT_EQ(ir_value_cached(ir(), init), "%.2");
  EXPECT_EQ(code_text(),
            "  %.1 = getelementptr i64, ptr %.0, i64 1\n"
            "  store i64 7, ptr %.1\n"
            "; ------- CLASS INIT: C -------\n");
  ir_ret(ir(), "%.2", "ptr");
  end(f);
  assemble();
}

TEST_F(ValueIrTest, OperationErrors) {
  Func* f = make_func(unit, "f", void_t(), {});
  begin(f);
  Value* not_multi = result_v(int_v(1), 0, int_t(8));
  // The extraction is from an int, which is not a multi type. The test expects this message with
  // pre_value cleared.
  not_multi->pre_value = nullptr;
  struct Case {
    Value* v;
    const char* message;
  } cases[] = {
      {val(VAL_RETURN_VALUE), "# IR Error: Missing return-value on value (bug)"},
      {not_multi, "# IR Error: Extract value on non-multi type"},
      {val(VAL_CLASS_INIT), "# IR Error: Missing class init base value (bug)"},
      {un(VAL_CLASS_INIT, nullptr, int_v(1)), "# IR Error: Missing class init scope (bug)"},
      {val(VAL_ARRAY_INIT), "# IR Error: Missing IR initializer value in VAL.array_init (bug)"},
      {un(VAL_ARRAY_INIT, nullptr, int_v(1)), "# IR Error: Missing IR set-values in VAL.array_init (bug)"},
  };
  // The list covers each operation's missing base, scope or initialiser, checked before anything
  // is written.
  for (const Case& c : cases) EXPECT_EQ(err([&] { ir_value_cached(ir(), c.v); }), c.message);
  end(f);
}

// A fixed array where one with fewer items is wanted gives its first items: the same
// items are read back as the shorter array from a copy on the stack, items that are
// arrays of other counts are cut one by one; an array of the wanted type is itself.
TEST_F(ValueIrTest, AFixedArrayGivesTheWantedItems) {
  Type* i64 = int_t(8);
  Type* u8 = uint_t(1);
  struct Case {
    const char* name;
    Type* have;
    Type* want;
    const char* code;
  } cases[] = {
      {"same", array_t(i64, 2), array_t(i64, 2), ""},
      {"fewer items", array_t(i64, 4), array_t(i64, 2),
       "  store [4 x i64] %arg.a0.N, ptr %.0\n"
       "  %.1 = load [2 x i64], ptr %.0\n"},
      {"items cut", array_t(array_t(u8, 4), 3), array_t(array_t(u8, 2), 2),
       "  %.0 = extractvalue [3 x [4 x i8]] %arg.a0.N, 0\n"
       "  store [4 x i8] %.0, ptr %.1\n"
       "  %.2 = load [2 x i8], ptr %.1\n"
       "  %.3 = insertvalue [2 x [2 x i8]] undef, [2 x i8] %.2, 0\n"
       "  %.4 = extractvalue [3 x [4 x i8]] %arg.a0.N, 1\n"
       "  store [4 x i8] %.4, ptr %.5\n"
       "  %.6 = load [2 x i8], ptr %.5\n"
       "  %.7 = insertvalue [2 x [2 x i8]] %.3, [2 x i8] %.6, 1\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Func* f = make_func(unit, "fit" + std::to_string(k++), c.want, {c.have});
    begin(f);
    std::string given = arg(f, 0);
    // ir_fitted returns an operand of the wanted type. In the "same" case it returns the given
    // operand and writes no code.
    std::string fitted = ir_fitted(ir(), given, c.have, c.want);
    // Its operand's type: the wanted one where the value was cut.
    EXPECT_EQ(ir_fit_type(c.have, c.want), *c.code ? c.want : c.have);
    std::string code = code_text();
    // Argument names differ from function to function, so each is replaced by one placeholder
    // before comparing.
    for (size_t at = code.find(given); at != std::string::npos; at = code.find(given)) {
      code.replace(at, given.size(), "%arg.a0.N");
    }
    // For fewer items, the whole array is stored into a stack slot and read back as the shorter
    // type. For cut items, each of the first two outer items, at indexes 0 and 1, goes through its
    // own slot: stored as [4 x i8], loaded as [2 x i8], and inserted in turn.
    EXPECT_EQ(code, c.code);
    ir_ret(ir(), fitted, ir_type(c.want));
    end(f);
  }
  assemble();
}

}  // namespace tesk::test
