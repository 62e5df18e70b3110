// Number balancing and math operators: balanced Types, constant adoption and folding,
// raw pointer offsets, `$add` calls with String conversions, and the errors.
#include <cmath>
#include <cstdint>

#include "fixture.h"

namespace tesk::valtest {
namespace math_test {

const char* kDecls =
    "integer myint signed 8 {}\n"
    "enum Color : u8 {\n  red\n}\n"
    "class Money {\n"
    "    v: int\n"
    "    fn str() String $to {\n"
    "    }\n"
    "}\n";

const char* kArgs =
    "u8v: u8, i8v: i8, u16v: u16, i16v: i16, u32v: u32, i32v: i32, u64v: u64, i64v: i64, intv: int, "
    "f32v: f32, f64v: f64, p: ptr, flag: bool, s: String, ns: ?String, m: Money, c: Color";

// The Type text, with "cast " in front of a cast node.
std::string desc(Value* v) { return (v->kind == VAL_CAST ? "cast " : "") + text(v->type); }

TEST(BalanceNumberTypes, Table) {
  World w({kDecls}, kArgs);
  struct Case {
    const char* left;   // a local's name, or a number for an int constant
    const char* right;
    const char* expected;
  } cases[] = {
      {"u8v", "i8v", "cast i16 | cast i16"},  // u8 counts double among signed values
      {"u32v", "i32v", "cast i64 | cast i64"},
      {"u64v", "i32v", "cast i64 | cast i64"},  // 8 bytes: no doubling
      {"u8v", "u16v", "cast u16 | u16"},
      {"i8v", "i16v", "cast i16 | i16"},
      {"f32v", "i64v", "cast f64 | cast f64"},
      {"f32v", "u16v", "f32 | cast f32"},
      {"5", "u8v", "u8 | u8"},          // the constant adopts the variable's Type
      {"u8v", "5", "u8 | u8"},          // also on the right
      {"300", "u8v", "int | cast int"},  // 300 > 255: no adoption; the constant's own Type names the result
      {"5", "f32v", "f64 | cast f64"},  // a constant meeting a float becomes its constant
      {"5", "7", "int | int"},
      {"-1", "i8v", "i8 | i8"},
      {"-128", "i8v", "i8 | i8"},
      {"-129", "i8v", "int | cast int"},
      {"-1", "u8v", "int | cast int"},
      {"-1", "i64v", "i64 | i64"},  // a negative constant fits the signed 64-bit Type
      {"flag", "intv", "bool | int"},  // not numbers: unchanged
      // An unsigned constant is read as the value it is, not as its bits.
      {"100:u8", "i8v", "i8 | i8"},
      {"200:u8", "i8v", "cast i16 | cast i16"},
      {"i8v", "200:uint", "cast i64 | cast i64"},
      {"32767:u16", "i16v", "i16 | i16"},
      {"32768:u16", "i16v", "cast i32 | cast i32"},
      {"18446744073709551615:uint", "i64v", "uint | i64"},  // never cut: the caller refuses or decides it
      {"18446744073709551615:uint", "u64v", "u64 | u64"},
      {"255:u8", "u64v", "u64 | u64"},
  };
  auto operand = [&](const char* s) -> Value* {
    std::string t = s;
    size_t colon = t.find(':');
    if (colon != std::string::npos) return value_int(std::stoull(t.substr(0, colon)), w.core(t.substr(colon + 1)));
    if ((s[0] >= '0' && s[0] <= '9') || s[0] == '-') return value_int(u64(std::stoll(s)), w.core("int"));
    return w.decl_value(s);
  };
  for (const Case& c : cases) {
    Value* l = operand(c.left);
    Value* r = operand(c.right);
    Value* l0 = l;
    Value* r0 = r;
    balance_number_types(w.b, l, r);
    EXPECT_EQ(desc(l) + " | " + desc(r), c.expected) << c.left << " " << c.right;
    // An adopting constant is the same Value, changed in place.
    if (l0->kind == VAL_INT && l->kind == VAL_INT) {
      EXPECT_EQ(l, l0);
    }
    if (r0->kind == VAL_INT && r->kind == VAL_INT) {
      EXPECT_EQ(r, r0);
    }
  }

  // A raw pointer is first seen as uint, and that cast is balanced again.
  Value* l = w.decl_value("p");
  Value* r = w.decl_value("intv");
  Value* r0 = r;
  balance_number_types(w.b, l, r);
  EXPECT_EQ(desc(l), "cast int");
  ASSERT_EQ(l->op1->kind, VAL_CAST);
  EXPECT_EQ(text(l->op1->type), "uint");
  EXPECT_EQ(r, r0);
}

struct MathResult {
  Value* v = nullptr;
  std::string error;  // "" when it worked
};

MathResult math(World& w, u64 op, Value* l, Value* r, Type* hint = nullptr) {
  MathResult m;
  Parser* p = w.parser("x\n");
  if (hint) push_type_hint(p, hint);
  Outcome o = run([&] { m.v = math_op_value(p, w.body, op, l, r); });
  if (o.failed) m.error = o.error;
  return m;
}

// `expected` is a refusal's message, or the Type text of a node of that kind (a Type's
// text has no blank). False when a refusal was expected.
bool expect_node(const MathResult& m, const std::string& expected, u64 kind, const std::string& what) {
  if (expected.find(' ') != std::string::npos) {
    EXPECT_EQ(m.error, expected) << what;
    return false;
  }
  EXPECT_EQ(m.error, "") << what;
  if (!m.v) return false;
  EXPECT_EQ(m.v->kind, kind) << what;
  EXPECT_EQ(text(m.v->type), expected) << what;
  return true;
}

TEST(MathOpValue, ConstantFolding) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  Type* u = w.core("u64");
  Type* u8 = w.core("u8");
  Type* i8 = w.core("i8");
  const u64 top = 0xFFFFFFFFFFFFFFFFull;
  struct Case {
    u64 op;
    u64 a, b;
    Type* type;  // of both operands
    Type* hint;
    u64 expected;
    const char* result;  // its Type, or the refusal
  } cases[] = {
      {OP_ADD, 7, 3, i, nullptr, 10, "int"},
      {OP_SUB, 3, 7, i, nullptr, u64(-4), "int"},
      {OP_MUL, 7, 3, i, nullptr, 21, "int"},
      {OP_DIV, u64(-7), 2, i, nullptr, u64(-3), "int"},  // truncated toward zero
      {OP_MOD, u64(-7), 2, i, nullptr, u64(-1), "int"},  // sign of the left number
      {OP_DIV, top - 7, 2, u, nullptr, 0x7FFFFFFFFFFFFFFCull, "u64"},
      {OP_SHR, u64(-8), 1, i, nullptr, 0x7FFFFFFFFFFFFFFCull, "int"},  // zero-filled in 64 bits
      {OP_SHR, u64(-8), 1, i8, nullptr, 124, "i8"},  // zero-filled in the 8 bits of its Type
      {OP_BIT_AND, 6, 3, i, nullptr, 2, "int"},
      {OP_BIT_OR, 6, 3, i, nullptr, 7, "int"},
      {OP_BIT_XOR, 6, 3, i, nullptr, 5, "int"},
      {OP_BIT_AND, u64(-1), 255, i, u8, 255, "u8"},
      // Exact: a result beyond the operands' Type keeps its value in `int`.
      {OP_ADD, 200, 100, u8, u8, 300, "int"},
      {OP_SUB, 2, 3, u8, u8, u64(-1), "int"},
      {OP_SHL, 1, 8, u8, u8, 256, "int"},
      {OP_SUB, 1000, 999, i, u8, 1, "u8"},  // the hint holds it
      {OP_ADD, 97, 1, u8, nullptr, 98, "u8"},  // else the operands' Type
      {OP_ADD, 0x7FFFFFFFFFFFFFFFull, 1, i, nullptr, 0x8000000000000000ull, "uint"},
      {OP_DIV, 0x8000000000000000ull, u64(-1), i, nullptr, 0x8000000000000000ull, "uint"},
      {OP_SHL, 0, 200, i, nullptr, 0, "int"},
      {OP_SHR, 5, 70, i, nullptr, 0, "int"},
      {OP_ADD, top, 1, w.core("uint"), nullptr, 0, "Number too large"},
      {OP_SHL, 1, 64, i, nullptr, 0, "Number too large"},
      {OP_MUL, top, top, w.core("uint"), nullptr, 0, "Number too large"},
      {OP_SUB, 0x8000000000000000ull, 1, i, nullptr, 0, "Number too large"},
      {OP_SUB, 0, top, w.core("uint"), nullptr, 0, "Number too large"},
      {OP_SHL, 1, u64(-1), i, nullptr, 0, "Negative shift count: -1"},
      {OP_MOD, 1, 0, i, nullptr, 0, "Division by zero"},
  };
  for (const Case& c : cases) {
    MathResult m = math(w, c.op, value_int(c.a, c.type), value_int(c.b, c.type), c.hint);
    std::string what = std::to_string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b);
    if (expect_node(m, c.result, VAL_INT, what)) {
      EXPECT_EQ(m.v->number, c.expected) << what;
    }
  }
}

// Two float constants fold in their Type's precision, as the run time computes them;
// an integer constant beside a float is that float's constant first. Expected values
// from Python (struct rounding for f32).
TEST(MathOpValue, FloatConstantFolding) {
  World w({kDecls}, kArgs);
  Type* f64t = w.core("f64");
  Type* f32t = w.core("f32");
  Type* i = w.core("int");
  auto fl = [](f64 x, Type* t) { return value_float(x, t); };
  struct Case {
    const char* name;
    u64 op;
    Value* l;
    Value* r;
    const char* type;
    f64 expected;
  } cases[] = {
      {"f64 sum", OP_ADD, fl(0.1, f64t), fl(0.2, f64t), "f64", 0.30000000000000004},
      {"f32 sum", OP_ADD, fl(0.1, f32t), fl(0.2, f32t), "f32", 0.30000001192092896},
      {"f32 beside f64", OP_ADD, fl(0.1, f32t), fl(0.0, f64t), "f64", 0.10000000149011612},
      {"f32 overflows", OP_MUL, fl(1e20, f32t), fl(1e20, f32t), "f32", HUGE_VAL},
      {"f64 product", OP_MUL, fl(1e30, f64t), fl(10.0, f64t), "f64", 1e31},
      {"remainder", OP_MOD, fl(7.5, f64t), fl(2.0, f64t), "f64", 1.5},
      {"division by zero", OP_DIV, fl(-1.0, f64t), fl(0.0, f64t), "f64", -HUGE_VAL},
      {"int beside f64", OP_SUB, value_int(u64(-1), i), fl(0.5, f64t), "f64", -1.5},
      // 2^24 + 1 rounds to 2^24 in an f32, straight from the integer.
      {"int beside f32", OP_ADD, value_int(16777217, w.core("i32")), fl(0.0, f32t), "f32", 16777216.0},
  };
  for (const Case& c : cases) {
    MathResult m = math(w, c.op, c.l, c.r);
    if (!expect_node(m, c.type, VAL_FLOAT, c.name)) continue;
    EXPECT_EQ(float_constant_value(m.v), c.expected) << c.name;
  }
  // 0 / 0 is a NaN constant.
  MathResult nan = math(w, OP_DIV, fl(0.0, f64t), fl(0.0, f64t));
  ASSERT_EQ(nan.error, "");
  EXPECT_TRUE(std::isnan(float_constant_value(nan.v)));
}

// A float constant in an integer place: held once cut toward zero, else refused by its
// value with the shortest text that reads back as it.
TEST(FloatConstantRefusal, HeldOnceCutTowardZero) {
  World w({kDecls}, kArgs);
  Type* f64t = w.core("f64");
  Type* f32t = w.core("f32");
  struct Case {
    f64 value;
    Type* type;
    const char* place;
    const char* refusal;  // "" where the place holds it
  } cases[] = {
      {-0.9, f64t, "u64", ""},
      {255.9, f64t, "u8", ""},
      {-128.9, f64t, "i8", ""},
      {18446744073709549568.0, f64t, "u64", ""},  // the largest f64 below 2^64
      {-1.0, f64t, "u64",
       "The constant -1.0 does not fit the type 'u64'. A 'u64' holds no negative number: write "
       "18446744073709551615 (0xFFFF_FFFF_FFFF_FFFF) for the bits of -1"},
      {-2.5, f64t, "u8", "The constant -2.5 does not fit the type 'u8'. A 'u8' holds no negative number: write 254 "
                         "(0xFE) for the bits of -2"},
      {256.0, f64t, "u8", "The constant 256.0 does not fit the type 'u8'"},
      {-129.0, f64t, "i8", "The constant -129.0 does not fit the type 'i8'"},
      {1e29, f64t, "uint", "The constant 1e+29 does not fit the type 'uint'"},
      {18446744073709551616.0, f64t, "u64", "The constant 18446744073709552000.0 does not fit the type 'u64'"},
      {-1e30, f64t, "int", "The constant -1e+30 does not fit the type 'int'"},
      {9223372036854775808.0, f64t, "int", "The constant 9223372036854776000.0 does not fit the type 'int'"},
      {0.5e-6, f64t, "u8", ""},
      // Seen as the program sees it: 3e9 + 1 is 3e9 in an f32.
      {3000000001.0, f32t, "i32", "The constant 3000000000.0 does not fit the type 'i32'"},
      {HUGE_VAL, f64t, "u64", "The constant inf does not fit the type 'u64'"},
      {NAN, f64t, "u8", "The constant nan does not fit the type 'u8'"},
  };
  for (const Case& c : cases) {
    Value* k = value_float(c.value, c.type);
    Type* place = w.core(c.place);
    std::string what = std::to_string(c.value) + " " + c.place;
    EXPECT_EQ(int_type_holds_float(place, float_constant_value(k)), *c.refusal == 0) << what;
    if (*c.refusal) {
      EXPECT_EQ(float_constant_refusal(k, place), c.refusal) << what;
    }
  }
}

TEST(MathOpValue, ConstantsBeyondTheOtherSide) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  Type* ui = w.core("uint");
  struct Case {
    const char* var;
    u64 number;
    Type* type;
    const char* result;  // the result's Type, or the refusal
  } cases[] = {
      {"u8v", 300, i, "int"},  // met in a Type that holds both
      {"u8v", u64(-1), i, "int"},
      {"i8v", 0xFFFFFFFFFFFFFFFFull, ui, "The constant 18446744073709551615 does not fit the type 'i8'"},
      {"intv", 0x8000000000000000ull, ui, "The constant 9223372036854775808 does not fit the type 'int'"},
      {"u64v", u64(-1), i,
       "The constant -1 does not fit the type 'u64'. A 'u64' holds no negative number: write "
       "18446744073709551615 (0xFFFF_FFFF_FFFF_FFFF) for the bits of -1"},
      {"u32v", u64(-1), i, "int"},
      {"u64v", 0xFFFFFFFFFFFFFFFFull, ui, "u64"},
  };
  for (const Case& c : cases) {
    for (bool left : {false, true}) {
      Value* v = w.decl_value(c.var);
      Value* k = value_int(c.number, c.type);
      MathResult m = left ? math(w, OP_ADD, k, v) : math(w, OP_ADD, v, k);
      std::string what = std::string(c.var) + " " + std::to_string(c.number) + (left ? " left" : " right");
      expect_node(m, c.result, VAL_MATH, what);
    }
  }
}

TEST(UnsignedConstantHint, SameBitsWhereTheyExist) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  struct Case {
    u64 number;
    const char* place;
    const char* hint;
  } cases[] = {
      {u64(-1), "u64", ". A 'u64' holds no negative number: write 18446744073709551615 (0xFFFF_FFFF_FFFF_FFFF) "
                       "for the bits of -1"},
      {u64(-1), "uint", ". A 'uint' holds no negative number: write 18446744073709551615 (0xFFFF_FFFF_FFFF_FFFF) "
                        "for the bits of -1"},
      {u64(-5), "u8", ". A 'u8' holds no negative number: write 251 (0xFB) for the bits of -5"},
      {u64(-128), "u8", ". A 'u8' holds no negative number: write 128 (0x80) for the bits of -128"},
      {u64(-129), "u8", ""},  // no i8 has these bits
      {u64(-2), "u32", ". A 'u32' holds no negative number: write 4294967294 (0xFFFF_FFFE) for the bits of -2"},
      {u64(-32768), "u16", ". A 'u16' holds no negative number: write 32768 (0x8000) for the bits of -32768"},
      {u64(-9223372036854775807LL - 1), "u64",
       ". A 'u64' holds no negative number: write 9223372036854775808 (0x8000_0000_0000_0000) for the bits of "
       "-9223372036854775808"},
      {5, "u8", ""},
      {u64(-1), "i8", ""},
      {u64(-1), "int", ""},
  };
  for (const Case& c : cases) {
    Value* k = value_int(c.number, i);
    EXPECT_EQ(unsigned_constant_hint(k, w.core(c.place)), c.hint) << c.place << " " << i64(c.number);
  }
  // Only a constant gets one.
  EXPECT_EQ(unsigned_constant_hint(w.decl_value("intv"), w.core("u64")), "");
}

TEST(ConstantComparison, DecidedByValue) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  Type* ui = w.core("uint");
  struct Case {
    const char* var;  // null: two constants
    u64 number;
    Type* type;
    u64 op;
    int expected;  // 1 true, 0 false, -1 compared at run time
  } cases[] = {
      {"u8v", u64(-1), i, OP_EQ, 0},
      {"u8v", u64(-1), i, OP_GT, 1},  // u8v > -1
      {"u8v", 300, i, OP_LT, 1},
      {"u64v", u64(-1), i, OP_EQ, 0},
      {"u64v", u64(-1), i, OP_NE, 1},
      {"intv", 0x8000000000000000ull, ui, OP_LT, 1},
      {"intv", 0x8000000000000000ull, ui, OP_GTE, 0},
      {"i8v", 128, i, OP_LTE, 1},
      {"i8v", u64(-129), i, OP_GT, 1},
      {"u8v", 255, i, OP_EQ, -1},  // it holds the constant: a comparison that runs
      {"f64v", u64(-1), i, OP_EQ, -1},
      {nullptr, 0xFFFFFFFFFFFFFFFFull, ui, OP_EQ, 0},  // 2^64-1 == -1
      {nullptr, 0xFFFFFFFFFFFFFFFFull, ui, OP_LT, 1},  // -1 < 2^64-1
  };
  for (const Case& c : cases) {
    Value* k = value_int(c.number, c.type);
    Value* v = c.var ? w.decl_value(c.var) : value_int(u64(-1), i);
    Value* r = constant_comparison(w.b, v, k, c.op);
    std::string what = std::string(c.var ? c.var : "-1") + " " + std::to_string(c.op) + " " + std::to_string(c.number);
    if (c.expected < 0) {
      EXPECT_EQ(r, nullptr) << what;
      continue;
    }
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->kind, VAL_BOOL) << what;
    EXPECT_EQ(r->flag, c.expected) << what;
    // The variable is still read: its value is the decision's pre-value.
    if (c.var) {
      EXPECT_EQ(r->pre_value, v) << what;
    }
  }
}

TEST(ConstantType, OneRuleForEveryWidth) {
  World w({kDecls}, kArgs);
  const i128 two63 = i128(1) << 63;
  struct Case {
    i128 v;
    const char* hint;
    const char* expected;  // "" beyond 64 bits
  } cases[] = {
      {255, "u8", "u8"},     {256, "u8", "int"},   {-1, "u8", "int"},     {-128, "i8", "i8"},
      {-129, "i8", "int"},   {65535, "u16", "u16"}, {-1, "u64", "int"},   {two63 - 1, "i64", "i64"},
      {two63, "i64", "uint"}, {two63, "u64", "u64"}, {-two63, nullptr, "int"}, {(two63 << 1) - 1, nullptr, "uint"},
      {two63 << 1, "u64", ""}, {-two63 - 1, "i64", ""},
  };
  for (const Case& c : cases) {
    Type* t = constant_type(w.b, c.v, c.hint ? w.core(c.hint) : nullptr);
    EXPECT_EQ(t ? text(t) : std::string(), c.expected) << (c.hint ? c.hint : "-");
  }
}

TEST(MathOpValue, NodesThatAreNotFolded) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  struct Case {
    const char* name;
    Value* l;
    Value* r;
    u64 op;
    const char* type_text;
  } cases[] = {
      {"constant and variable", value_int(1, i), w.decl_value("intv"), OP_ADD, "int"},
      {"variables", w.decl_value("u8v"), w.decl_value("i8v"), OP_MUL, "i16"},
      {"float constants", value_cast(value_int(1, i), w.core("f64")), value_cast(value_int(2, i), w.core("f64")),
       OP_ADD, "f64"},
  };
  for (const Case& c : cases) {
    MathResult m = math(w, c.op, c.l, c.r);
    ASSERT_EQ(m.error, "") << c.name;
    EXPECT_EQ(m.v->kind, VAL_MATH) << c.name;
    EXPECT_EQ(m.v->number, c.op) << c.name;
    EXPECT_EQ(text(m.v->type), c.type_text) << c.name;
  }
}

TEST(MathOpValue, IntegerDivisionByZero) {
  World w({kDecls}, kArgs);
  Type* i = w.core("int");
  // A constant zero divisor is refused, whether the dividend is constant or not.
  for (u64 op : {OP_DIV, OP_MOD}) {
    EXPECT_EQ(math(w, op, value_int(1, i), value_int(0, i)).error, "Division by zero") << op;
    EXPECT_EQ(math(w, op, w.decl_value("intv"), value_int(0, i)).error, "Division by zero") << op;
  }
  // A divisor known at run time carries the panic call its IR makes on zero.
  MathResult m = math(w, OP_DIV, value_int(7, i), w.decl_value("intv"));
  ASSERT_EQ(m.error, "");
  ASSERT_NE(m.v->op3, nullptr);
  EXPECT_EQ(m.v->op3->kind, VAL_CALL);
  // A non-zero constant divisor needs no test.
  MathResult c = math(w, OP_MOD, w.decl_value("intv"), value_int(3, i));
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.v->op3, nullptr);
}

TEST(MathOpValue, RawPointers) {
  World w({kDecls}, kArgs);
  // Minus a constant: an offset of the negated constant.
  MathResult sub = math(w, OP_SUB, w.decl_value("p"), value_int(4, w.core("int")));
  ASSERT_EQ(sub.error, "");
  EXPECT_EQ(sub.v->kind, VAL_PTR_OFFSET);
  EXPECT_EQ(text(sub.v->type), "ptr");
  EXPECT_EQ(sub.v->element, w.core("u8"));
  EXPECT_EQ(sub.v->op2->kind, VAL_INT);
  EXPECT_EQ(i64(sub.v->op2->number), -4);

  // Plus a number that converts to int.
  MathResult add = math(w, OP_ADD, w.decl_value("p"), w.decl_value("u8v"));
  ASSERT_EQ(add.error, "");
  EXPECT_EQ(add.v->kind, VAL_PTR_OFFSET);
  EXPECT_EQ(desc(add.v->op2), "cast int");

  // Minus a variable: a difference of two unsigned numbers.
  MathResult diff = math(w, OP_SUB, w.decl_value("p"), w.decl_value("u64v"));
  ASSERT_EQ(diff.error, "");
  EXPECT_EQ(diff.v->kind, VAL_MATH);
  EXPECT_EQ(text(diff.v->type), "uint");
}

TEST(MathOpValue, StringsAndAddFunctions) {
  World w({kDecls}, kArgs);
  Func* concat = w.method("String", "concat");
  ASSERT_NE(concat, nullptr);
  Func* str = w.method("Money", "str");

  // String + Money: the Money goes through its $to function, then String's $add.
  MathResult a = math(w, OP_ADD, w.decl_value("s"), w.decl_value("m"));
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.v->kind, VAL_CALL);
  EXPECT_EQ(a.v->op1->func, concat);
  ASSERT_EQ(a.v->values.size(), 2u);
  EXPECT_EQ(a.v->values[0]->decl, w.local("s"));
  // The converted argument is a GC reference made by a call: the call buffers it.
  Value* converted = a.v->values[1];
  if (converted->kind == VAL_BUFFER_VALUE) converted = converted->op1;
  ASSERT_EQ(converted->kind, VAL_CALL);
  EXPECT_EQ(converted->op1->func, str);
  EXPECT_EQ(text(a.v->type), "String");

  // Swapped: the left side is converted.
  MathResult b = math(w, OP_ADD, w.decl_value("m"), w.decl_value("s"));
  ASSERT_EQ(b.error, "");
  ASSERT_EQ(b.v->kind, VAL_CALL);
  EXPECT_EQ(b.v->op1->func, concat);
  Value* left = b.v->values[0];
  if (left->kind == VAL_BUFFER_VALUE) left = left->op1;
  ASSERT_EQ(left->kind, VAL_CALL);
  EXPECT_EQ(left->op1->func, str);

  // Through the value reader.
  Value* read = w.read("s + s");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, VAL_CALL);
  EXPECT_EQ(read->op1->func, concat);
}

TEST(MathOpValue, Errors) {
  World w({kDecls}, kArgs);
  struct Case {
    const char* left;
    const char* right;
    u64 op;
    const char* error;
  } cases[] = {
      // A nullable String gets neither conversion nor $add.
      {"ns", "s", OP_ADD, "Cannot do math operations on types: '?String' <> 'String'"},
      {"s", "intv", OP_ADD, "Cannot do math operations on types: 'String' <> 'int'"},
      {"flag", "intv", OP_SUB, "Cannot do math operations on types: 'bool' <> 'int'"},
      {"s", "m", OP_SUB, "Cannot do math operations on types: 'String' <> 'Money'"},
      {"f32v", "intv", OP_SHL, "Left value must be an integer for this operator"},
      {"intv", "f64v", OP_SHR, "Right value must be an integer for this operator"},
      // Bit operators take integers only, as shifts do.
      {"f64v", "intv", OP_BIT_AND, "Left value must be an integer for this operator"},
      {"intv", "f32v", OP_BIT_XOR, "Right value must be an integer for this operator"},
      {"f32v", "f32v", OP_BIT_OR, "Left value must be an integer for this operator"},
      {"c", "u8v", OP_BIT_OR, "Incompatible types. Passing a 'u8' value to a 'Color(u8)' type"},
  };
  for (const Case& c : cases) {
    MathResult m = math(w, c.op, w.decl_value(c.left), w.decl_value(c.right));
    EXPECT_EQ(m.error, c.error) << c.left << " " << c.right;
  }
}

}  // namespace math_test
}  // namespace tesk::valtest
