// Number balancing and the arithmetic, shift and bit operators.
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

// Whether the constant can take over the other side's integer Type: its value, read by
// its own signedness, must lie in that Type's range (an unsigned 200 is no i8).
bool constant_fits(Value* c, Type* other) {
  return int_value_fits(other, c->number, c->type->signed_ && static_cast<i64>(c->number) < 0);
}

bool try_adopt(Value* c, Value* other) {
  if (other->kind == VAL_INT || other->type->kind != TYPE_INT) return false;
  if (!constant_fits(c, other->type)) return false;
  c->type = other->type;
  return true;
}

bool same_number_type(Type* a, Type* b) {
  return a->kind == b->kind && a->signed_ == b->signed_ && a->size() == b->size();
}

// Folds two constants; false when the result is left to run time (a zero divisor).
bool fold(u64 op, u64 a, u64 b, bool is_signed, u64* out) {
  i64 sa = static_cast<i64>(a);
  i64 sb = static_cast<i64>(b);
  switch (op) {
    case OP_ADD: *out = a + b; return true;
    case OP_SUB: *out = a - b; return true;
    case OP_MUL: *out = a * b; return true;
    case OP_DIV:
    case OP_MOD:
      if (b == 0) return false;
      if (is_signed) {
        // The one quotient that does not fit wraps, as the machine would.
        if (sa == INT64_MIN && sb == -1) {
          *out = op == OP_DIV ? a : 0;
          return true;
        }
        *out = static_cast<u64>(op == OP_DIV ? sa / sb : sa % sb);
      } else {
        *out = op == OP_DIV ? a / b : a % b;
      }
      return true;
    case OP_SHL: *out = a << (b % 64); return true;
    case OP_SHR: *out = a >> (b % 64); return true;
    case OP_BIT_AND: *out = a & b; return true;
    case OP_BIT_OR: *out = a | b; return true;
    case OP_BIT_XOR: *out = a ^ b; return true;
    default: return false;
  }
}

bool is_math_kind(Type* t) { return t->kind == TYPE_RAW_POINTER || t->kind == TYPE_INT || t->kind == TYPE_FLOAT; }

}  // namespace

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

  if (left->kind == VAL_INT) {
    if (try_adopt(left, right)) return;
  } else if (right->kind == VAL_INT) {
    if (try_adopt(right, left)) return;
  }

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
  if (m > ptr) return;
  Type* common = number_type(b, m, is_float, is_signed);
  if (!same_number_type(lt, common)) left = value_cast(left, common);
  if (!same_number_type(rt, common)) right = value_cast(right, common);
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
  balance_number_types(b, left, right);
  bool compatible = left->type->compat(right->type, 0);
  bool int_division = (op == OP_DIV || op == OP_MOD) && left->type->kind == TYPE_INT;
  if (int_division && right->kind == VAL_INT && right->number == 0) parse_error(p, "Division by zero");
  if (left->kind == VAL_INT && right->kind == VAL_INT && compatible) {
    u64 folded;
    if (fold(op, left->number, right->number, left->type->signed_ != 0, &folded)) return value_int(folded, left->type);
  }
  if (!compatible) error_at(ctx, incompatible_types(right->type, left->type));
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
