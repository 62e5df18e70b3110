// Number balancing and the arithmetic, shift and bit operators.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "expr/values.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/records.h"

namespace tesk {

namespace {

// The Type two number Types meet in, or null where it would be wider than a pointer.
// An operand's own Type names it where it is that Type (`x + 300` on a u8 is an `int`,
// as 300 alone is), unless it is an enum's.
Type* common_number_type(Build* b, Type* lt, Type* rt) {
  bool is_signed = lt->signed_ || rt->signed_;
  bool is_float = lt->kind == TYPE_FLOAT || rt->kind == TYPE_FLOAT;
  u64 ptr = b->ptr_size;
  u64 l = lt->size();
  u64 r = rt->size();
  if (!is_float && is_signed) {
    // An unsigned side needs the next size up to keep its range among signed values.
    if (!lt->signed_ && l < ptr) l *= 2;
    if (!rt->signed_ && r < ptr) r *= 2;
  }
  u64 m = l > r ? l : r;
  if (m > ptr) return nullptr;
  Type* common = number_type(b, m, is_float, is_signed);
  for (Type* own : {lt, rt})
    if (!own->enum_ && same_number_type(own, common)) return own;
  return common;
}

bool try_adopt(Value* c, Value* other) {
  if (other->kind == VAL_INT || other->type->kind != TYPE_INT) return false;
  if (!int_type_holds(other->type, constant_value(c))) return false;
  c->type = other->type;
  return true;
}

constexpr i128 CONSTANT_MIN = -(i128(1) << 63);
constexpr i128 CONSTANT_MAX = (i128(1) << 64) - 1;

std::string i128_text(i128 v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string out;
  while (m) {
    out.insert(out.begin(), char('0' + int(m % 10)));
    m /= 10;
  }
  return negative ? "-" + out : out;
}

// Folds two integer constants to the exact result; `width` is the bits of the Type the
// operation runs in, whose pattern a negative number shifted right is read as.
// A result beyond 64 bits is reported as a literal beyond them is.
i128 fold_exact(Parser* p, u64 op, i128 a, i128 b, u64 width) {
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: {
      // Each factor is below 2^64 in size: the product fits in 128 bits unsigned.
      unsigned __int128 ma = a < 0 ? -a : a;
      unsigned __int128 mb = b < 0 ? -b : b;
      if (ma != 0 && mb > (~static_cast<unsigned __int128>(0) >> 1) / ma) parse_error(p, "Number too large");
      return a * b;
    }
    case OP_DIV:
    case OP_MOD:
      if (b == 0) parse_error(p, "Division by zero");
      return op == OP_DIV ? a / b : a % b;
    case OP_SHL:
    case OP_SHR:
      if (b < 0) parse_error(p, "Negative shift count: " + i128_text(b));
      if (op == OP_SHL) {
        if (a == 0) return 0;
        if (b >= 64) parse_error(p, "Number too large");
        return a * (i128(1) << b);
      }
      // The run time shifts a negative number's bits in its Type's width, zero-filled.
      if (a < 0) a += i128(1) << width;
      return b >= 64 ? 0 : a >> b;
    case OP_BIT_AND: return a & b;
    case OP_BIT_OR: return a | b;
    case OP_BIT_XOR: return a ^ b;
    default: return 0;
  }
}

bool compare_exact(u64 op, i128 a, i128 b) {
  switch (op) {
    case OP_EQ: return a == b;
    case OP_NE: return a != b;
    case OP_LT: return a < b;
    case OP_LTE: return a <= b;
    case OP_GT: return a > b;
    default: return a >= b;
  }
}

// The operation on two float constants of one Type, in its precision, as the run time
// computes it; false for an operator floats have no row for.
template <typename F>
bool fold_float(u64 op, F a, F b, F& out) {
  switch (op) {
    case OP_ADD: out = a + b; return true;
    case OP_SUB: out = a - b; return true;
    case OP_MUL: out = a * b; return true;
    case OP_DIV: out = a / b; return true;
    case OP_MOD: out = std::fmod(a, b); return true;
    default: return false;
  }
}

bool is_math_kind(Type* t) { return t->kind == TYPE_RAW_POINTER || t->kind == TYPE_INT || t->kind == TYPE_FLOAT; }

// The hexadecimal digits of v in groups of four from the right, as a literal is written.
std::string hex_grouped(unsigned __int128 v, u64 digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (u64 i = 0; i < digits; i++) {
    if (i && i % 4 == 0) out.insert(out.begin(), '_');
    out.insert(out.begin(), kDigits[u64(v >> (4 * i)) & 15]);
  }
  return "0x" + out;
}

// What to write for the bits of a negative value v that the unsigned Type t cannot hold.
std::string unsigned_hint(i128 v, const Type* t) {
  if (t->kind != TYPE_INT || t->signed_ || t->enum_) return "";
  u64 bits = 8 * t->size();
  // A value of the signed Type of that width: its bits as an unsigned number are what a
  // user who wrote -1 for "all ones" means.
  if (v >= 0 || bits == 0 || bits > 64 || v < -(i128(1) << (bits - 1))) return "";
  unsigned __int128 same = static_cast<unsigned __int128>((i128(1) << bits) + v);
  std::string name = t->to_text();
  return ". A '" + name + "' holds no negative number: write " + i128_text(i128(same)) + " (" +
         hex_grouped(same, bits / 4) + ") for the bits of " + i128_text(v);
}

// The shortest text that reads back as x (as an f32 when `single`), laid out as the
// runtime's own text of a float is: plain from 1e-5 up to 1e21, else d.ddde+XX.
std::string float_text(f64 x, bool single) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  std::to_chars_result r = single
                               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(x), std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  std::string out = negative ? "-" : "";
  if (exp >= -5 && exp < 21) {
    if (exp < 0) return out + "0." + std::string(size_t(-exp - 1), '0') + digits;
    size_t whole = size_t(exp) + 1;
    if (digits.size() < whole) digits.append(whole - digits.size(), '0');
    std::string fraction = digits.substr(whole);
    return out + digits.substr(0, whole) + "." + (fraction.empty() ? "0" : fraction);
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  std::string e_digits = std::to_string(exp < 0 ? -exp : exp);
  if (e_digits.size() < 2) e_digits.insert(e_digits.begin(), '0');
  return out + "e" + (exp < 0 ? "-" : "+") + e_digits;
}

}  // namespace

std::string unsigned_constant_hint(const Value* c, const Type* t) {
  if (!is_int_constant(c)) return "";
  return unsigned_hint(constant_value(c), t);
}

bool plain_constant(const Value* v) {
  return (is_int_constant(v) || is_float_constant(v)) && v->pre_ast.empty() && !v->pre_value;
}

Value* float_constant_as(const Value* c, Type* t) {
  bool single = t->size() == 4;
  f64 x;
  if (is_float_constant(c)) {
    x = float_constant_value(c);
    if (single) x = static_cast<float>(x);
  } else if (c->type->signed_) {
    i64 n = static_cast<i64>(c->number);
    x = single ? static_cast<f64>(static_cast<float>(n)) : static_cast<f64>(n);
  } else {
    x = single ? static_cast<f64>(static_cast<float>(c->number)) : static_cast<f64>(c->number);
  }
  return value_float(x, t);
}

bool is_float_constant(const Value* v) { return v->kind == VAL_FLOAT && v->type && v->type->kind == TYPE_FLOAT; }

f64 float_constant_value(const Value* c) {
  // A 4-byte float constant holds the f64 it was written as; the program sees it rounded.
  return c->type->size() == 4 ? static_cast<f64>(static_cast<float>(c->float_value)) : c->float_value;
}

bool int_type_holds_float(const Type* t, f64 x) {
  if (!std::isfinite(x)) return false;
  f64 whole = std::trunc(x);
  // No integer Type holds 2^64, and i128 holds everything below it.
  if (std::fabs(whole) >= 0x1p65) return false;
  return int_type_holds(t, static_cast<i128>(whole));
}

std::string float_constant_refusal(const Value* c, const Type* t) {
  f64 x = float_constant_value(c);
  std::string msg =
      "The constant " + float_text(x, c->type->size() == 4) + " does not fit the type '" + t->to_text() + "'";
  if (std::isfinite(x) && std::fabs(x) < 0x1p65) msg += unsigned_hint(static_cast<i128>(std::trunc(x)), t);
  return msg;
}

void check_constant_beside(Parser* p, Value* left, Value* right) {
  if (is_int_constant(left) == is_int_constant(right) || !left->type->is_int() || !right->type->is_int()) return;
  Value* c = is_int_constant(left) ? left : right;
  Type* other = c == left ? right->type : left->type;
  if (int_type_holds(other, constant_value(c))) return;
  Type* common = common_number_type(p->context->build, left->type, right->type);
  if (!common || !int_type_holds(common, constant_value(c)) || !int_type_covers(common, other))
    constant_out_of_range(p, c, other);
}

void constant_out_of_range(Parser* p, Value* c, Type* t) {
  parse_error(p, "The constant " + i128_text(constant_value(c)) + " does not fit the type '" + t->to_text() + "'" +
                     unsigned_constant_hint(c, t));
}

bool same_number_type(const Type* a, const Type* b) {
  return a->kind == b->kind && a->signed_ == b->signed_ && a->size() == b->size();
}

bool is_int_constant(const Value* v) { return v->kind == VAL_INT && v->type && v->type->kind == TYPE_INT; }

i128 constant_value(const Value* c) {
  return c->type->signed_ ? i128(static_cast<i64>(c->number)) : i128(c->number);
}

Type* constant_type(Build* b, i128 v, Type* hint, Type* also) {
  if (v < CONSTANT_MIN || v > CONSTANT_MAX) return nullptr;
  for (Type* t : {hint, also})
    if (t && int_type_holds(t, v)) return t;
  Type* i = int_type(b);
  return int_type_holds(i, v) ? i : core_type(b, "uint");
}

Value* value_constant(Parser* p, i128 v, Type* hint, Type* also) {
  Type* t = constant_type(p->build, v, hint, also);
  if (!t) parse_error(p, "Number too large");
  return value_int(static_cast<u64>(v), t);
}

Value* constant_comparison(Build* b, Value* left, Value* right, u64 op) {
  if (!left->type || !right->type || left->type->kind != TYPE_INT || right->type->kind != TYPE_INT) return nullptr;
  // Items of two enums are not compared: the type rule refuses them.
  if (left->type->enum_ != right->type->enum_ && left->type->enum_ && right->type->enum_) return nullptr;
  bool lc = is_int_constant(left);
  bool rc = is_int_constant(right);
  if (lc && rc) return value_bool(b, compare_exact(op, constant_value(left), constant_value(right)));
  if (lc == rc) return nullptr;
  Value* c = lc ? left : right;
  Value* other = lc ? right : left;
  i128 v = constant_value(c);
  if (int_type_holds(other->type, v)) return nullptr;
  // Every value of the other side lies on one side of the constant.
  bool above = v > 0;
  i128 as_other = above ? CONSTANT_MIN : CONSTANT_MAX;
  bool result = lc ? compare_exact(op, v, as_other) : compare_exact(op, as_other, v);
  Value* decided = value_bool(b, result);
  decided->pre_value = other;
  return decided;
}

void check_comparable(ParseContext* ctx, Type* left, Type* right) {
  constexpr u64 held = KINDS_POINTER_SIZED | KINDS_NUMBER | kind_bit(TYPE_BOOL) | kind_bit(TYPE_ERROR) |
                       kind_bit(TYPE_ERROR_VALUE);
  for (Type* t : {left, right}) {
    if (t && !kind_in(t->kind, held)) error_at(ctx, "Cannot compare values of type: '" + t->to_text() + "'");
  }
}

void balance_number_types(Build* b, Value*& left, Value*& right) {
  if (left->type->kind == TYPE_RAW_POINTER) left = value_cast(left, core_type(b, "uint"));
  if (right->type->kind == TYPE_RAW_POINTER) right = value_cast(right, core_type(b, "uint"));
  Type* lt = left->type;
  Type* rt = right->type;
  if (!lt->is_number() || !rt->is_number()) return;

  if (is_int_constant(left)) {
    if (try_adopt(left, right)) return;
  } else if (is_int_constant(right)) {
    if (try_adopt(right, left)) return;
  }

  Type* common = common_number_type(b, lt, rt);
  if (!common) return;
  // A constant the common Type cannot hold is not cut: it stays as it is, for the
  // caller's check to refuse.
  auto place = [&](Value*& v) {
    if (same_number_type(v->type, common)) return;
    if (is_int_constant(v) && common->kind == TYPE_INT && !int_type_holds(common, constant_value(v))) return;
    // A constant meeting a float is that float's constant, which an operation on two
    // of them folds.
    v = common->kind == TYPE_FLOAT && plain_constant(v) ? float_constant_as(v, common) : value_cast(v, common);
  };
  place(left);
  place(right);
}

namespace {

// An addition with a String on either side converts the other side to String (neither
// may be null); returns the String class when it did.
Class* string_add_operands(ParseContext* ctx, Scope* scope, Value*& left, Value*& right) {
  Class* string_class = runtime_class(ctx->build, "type", "String");
  Class* lc = left->type->get_class();
  Class* rc = right->type->get_class();
  if ((lc != string_class && rc != string_class) || left->type->nullable || right->type->nullable) return nullptr;
  if (rc == string_class)
    left = convert_value(left, ctx, scope, right->type);
  else
    right = convert_value(right, ctx, scope, left->type);
  return string_class;
}

}  // namespace

bool add_string_part(Parser* p, Scope* scope, std::vector<Value*>& parts, Value*& left, Value*& right) {
  ParseContext* ctx = p->context;
  Class* string_class = string_add_operands(ctx, scope, left, right);
  if (!string_class || left->type->get_class() != string_class || right->type->get_class() != string_class)
    return false;
  // Only String's own addition joins: a mode of it, or one taking another type, is a call.
  Func* add = string_class->find_add_function(right->type);
  if (!add || add->is_generic || add->class_ != string_class || add->args.size() < 2 ||
      !add->args[1]->type->compat(right->type, 0))
    return false;
  if (parts.empty()) parts.push_back(left);
  parts.push_back(right);
  return true;
}

Value* join_string_parts(Parser* p, Scope* scope, std::vector<Value*>& parts, Value* left) {
  if (parts.empty()) return left;
  std::vector<Value*> taken = std::move(parts);
  parts.clear();
  if (taken.size() > 2) return value_string_concat(scope, std::move(taken));
  return math_op_value(p, scope, OP_ADD, taken[0], taken[1]);
}

Value* math_op_value(Parser* p, Scope* scope, u64 op, Value* left, Value* right) {
  ParseContext* ctx = p->context;
  Build* b = ctx->build;

  if (op == OP_ADD) {
    string_add_operands(ctx, scope, left, right);
    Class* lc = left->type->get_class();
    if (!left->type->nullable && lc) {
      Func* add = lc->find_add_function(right->type);
      if (!add && lc->mode_base) add = lc->mode_base->find_add_function(right->type);
      if (add && !add->is_generic) {
        Value* arg = coerce_value(right, ctx, scope, add->args[1]->type);
        return value_function_call(b, scope, value_func(add), {left, arg});
      }
    }
  }

  if (left->type->kind == TYPE_RAW_POINTER && (op == OP_ADD || (op == OP_SUB && right->kind == VAL_INT))) {
    Value* offset = convert_value(right, ctx, scope, core_type(b, "int"));
    if (offset->type->kind == TYPE_INT) {
      if (op == OP_SUB) offset = value_int(u64(0) - right->number, offset->type);
      return value_ptr_offset(left, offset, nullptr);
    }
  }

  if (!is_math_kind(left->type) || !is_math_kind(right->type)) {
    parse_error(p, "Cannot do math operations on types: '" + left->type->to_text() + "' <> '" +
                       right->type->to_text() + "'");
  }
  if (op == OP_SHL || op == OP_SHR || op == OP_BIT_AND || op == OP_BIT_OR || op == OP_BIT_XOR) {
    // Before balancing, which would make both sides floats: the message names the side
    // the user wrote as one.
    if (left->type->kind == TYPE_FLOAT) parse_error(p, "Left value must be an integer for this operator");
    if (right->type->kind == TYPE_FLOAT) parse_error(p, "Right value must be an integer for this operator");
  }
  if (is_int_constant(left) && is_int_constant(right)) {
    // Two constants fold to the exact result, typed as a literal of that value is: by
    // the hint, else by the Type they meet in, else `int` or `uint`.
    Type* common = common_number_type(b, left->type, right->type);
    u64 width = common ? common->size() * 8 : 64;
    i128 v = fold_exact(p, op, constant_value(left), constant_value(right), width);
    Type* hint = p->type_hint && p->type_hint->is_int() ? p->type_hint : nullptr;
    return value_constant(p, v, hint, common);
  }
  check_constant_beside(p, left, right);
  balance_number_types(b, left, right);
  bool compatible = left->type->compat(right->type, 0);
  bool int_division = (op == OP_DIV || op == OP_MOD) && left->type->kind == TYPE_INT;
  if (int_division && right->kind == VAL_INT && right->number == 0) parse_error(p, "Division by zero");
  if (!compatible) error_at(ctx, incompatible_types(right->type, left->type));
  if (left->type->kind == TYPE_FLOAT && plain_constant(left) && plain_constant(right) &&
      same_number_type(left->type, right->type)) {
    // Two float constants fold to what the run time would compute, so that an integer
    // place weighs the result as it weighs a constant.
    f64 a = float_constant_value(left);
    f64 c = float_constant_value(right);
    if (left->type->size() == 4) {
      float r;
      if (fold_float<float>(op, static_cast<float>(a), static_cast<float>(c), r)) return value_float(r, left->type);
    } else {
      f64 r;
      if (fold_float<f64>(op, a, c, r)) return value_float(r, left->type);
    }
  }
  // A pointer into a fresh object stays a root while the right side is computed.
  Value* math = value_math(value_hold_across(scope, left, right), right, op, left->type);
  if (int_division && right->kind != VAL_INT) {
    // A divisor known only at run time: its IR tests for zero and calls this panic.
    Func* panic = runtime_func(b, "core", "panic");
    context_note_func(ctx, panic);
    math->op3 = value_function_call(b, scope, value_func(panic), {value_string_literal("division by zero", ctx)});
  }
  return math;
}

}  // namespace tesk
