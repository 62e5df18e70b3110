// Values computed from other values: calls and their results, operators, casts,
// memory copies, atomics, assignments as values, buffered values and aggregates.
#include <string>
#include <vector>

#include "driver/errors.h"
#include "expr/values.h"
#include "ir/context.h"
#include "ir/types.h"
#include "ir/writers.h"
#include "irgen/irgen.h"
#include "irgen/value_ir.h"
#include "model/records.h"
#include "model/runtime.h"

namespace tesk {

namespace {

// Arguments that go as one stack array of words and their count: each is stored as
// soon as it is computed, so that none stays live across the others.
std::vector<std::string> ir_packed_words(IrUnit* u, const std::vector<Value*>& values) {
  std::string array = ir_alloca_bytes(active_ir_func(u), values.size() * u->build->ptr_size);
  for (u64 i = 0; i < values.size(); i++) {
    std::string word = ir_value_cached(u, values[i]);
    std::string at = new_ir_temp(u);
    TextWriter& w = active_ir_text(u);
    w << "  " << at << " = getelementptr ptr, ptr " << array << ", i64 ";
    w.append_u64(i);
    w << "\n  store ptr " << word << ", ptr " << at << "\n";
  }
  return {array, std::to_string(values.size())};
}

// A value whose operand is made without running anything that could write memory.
bool quiet_value(const Value* v) {
  if (!v->pre_ast.empty() || v->pre_value) return false;
  switch (v->kind) {
    case VAL_INT:
    case VAL_FLOAT:
    case VAL_BOOL:
    case VAL_NULL:
    case VAL_STRING:
    case VAL_DECL: return true;
    default: return false;
  }
}

std::string ir_call_value(IrUnit* u, Value* v, std::string_view into = {}) {
  // Callee first, then the arguments left to right: nested calls come out inner first.
  // A bound method's receiver is the first argument, and runs in its place there.
  Value* fn = v->op1;
  std::string callee = fn->kind == VAL_FUNC && fn->op1 && fn->func ? ir_func_ref(u, fn->func) : ir_value_cached(u, fn);
  FuncInfo* info = v->op1->type ? v->op1->type->get_func_info() : nullptr;
  if (!info) ir_error(u, "Missing function info of callee (bug)");
  std::vector<std::string> args;
  if (v->flag) {
    args = ir_packed_words(u, v->values);
  } else {
    args.reserve(v->values.size());
    // The call copies a long argument (byval) as it starts: one read where it lies
    // needs no copy of its own first, when the arguments after it write nothing.
    size_t quiet_from = v->values.size();
    while (quiet_from > 0 && quiet_value(v->values[quiet_from - 1])) quiet_from--;
    for (size_t i = 0; i < v->values.size(); i++) {
      Value* arg = v->values[i];
      bool byval = i + 1 >= quiet_from && i < info->args.size() && ir_in_memory(info->args[i]) &&
                   ir_type(info->args[i]) == ir_type(arg->type);
      args.push_back(byval ? ir_value_bytes(u, arg) : ir_value_cached(u, arg));
    }
  }
  return ir_call(u, callee, info, args, into);
}

std::string ir_return_value(IrUnit* u, Value* v) {
  if (!v->op1) ir_error(u, "Missing return-value on value (bug)");
  std::string aggregate = ir_value_cached(u, v->op1);
  Type* t = v->op1->type;
  if (!t || t->kind != TYPE_MULTI) ir_error(u, "Extract value on non-multi type");
  if (ir_in_memory(t)) {
    // The item's place in the group's memory, which nothing writes again.
    Type* item = t->items && v->number < t->items->size() ? (*t->items)[v->number] : v->type;
    std::string at = ir_field(u, aggregate, ir_type(t), v->number);
    return ir_in_memory(item) ? at : ir_load(u, at, ir_type(item));
  }
  return ir_extract_value(u, aggregate, ir_type(t), static_cast<i64>(v->number));
}

std::string ir_step(IrUnit* u, Value* v, u64 op) {
  std::string ptr = ir_assignable_cached(u, v->op1);
  std::string type = ir_type(v->op1->type);
  std::string old = ir_load(u, ptr, type);
  std::string now = ir_op(u, old, "1", op, v->op1->type, 0);
  ir_store(u, ptr, now, type);
  return v->flag ? now : old;
}

std::string ir_not(IrUnit* u, Value* v) {
  std::string x = ir_value_cached(u, v->op1);
  std::string t = new_ir_temp(u);
  active_ir_text(u) << "  " << t << " = xor i1 " << x << ", true\n";
  return t;
}

std::string ir_class_init(IrUnit* u, Value* v) {
  if (!v->op1) ir_error(u, "Missing class init base value (bug)");
  if (!v->scope) ir_error(u, "Missing class init scope (bug)");
  ir_statements(u, v->scope->ast);
  // In place, the object is the target's place, and the statements above wrote its
  // properties; nothing takes the result.
  return v->in_place ? ir_object_operand(u, v->op1) : ir_value_cached(u, v->op1);
}

std::string ir_buffer_value(IrUnit* u, Value* v) {
  ir_comment(u, "VAL.buffer_value");
  std::string value = ir_value_cached(u, v->op1);
  if (!v->decl) ir_error(u, "Missing buffer variable (bug)");
  ir_store_value(u, v->decl->ir_name, value, v->decl->type);
  return value;
}

std::string ir_assign_value(IrUnit* u, Value* v) {
  // The value before the target's address. The store of @property_init initialises a
  // new object: no write barrier; that of @property_update has the barrier of its place.
  std::string value = ir_value_as(u, v->op2, v->op1->type);
  if (v->flag) {
    ir_store_place(u, v->op1, value, v->op1->type);
    return value;
  }
  std::string ptr = ir_assignable_cached(u, v->op1);
  ir_store_value(u, ptr, value, v->op1->type);
  return value;
}

std::string ir_insert_value(IrUnit* u, std::string_view aggregate_type, std::string_view aggregate,
                            std::string_view item_type, std::string_view item, u64 index) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  w << "  " << t << " = insertvalue " << aggregate_type << " " << aggregate << ", " << item_type << " " << item << ", ";
  w.append_u64(index);
  w << "\n";
  return t;
}

std::string ir_group(IrUnit* u, Value* v) {
  if (v->values.empty()) return "";
  // A multi type of one item has that item's own IR type, which insertvalue cannot
  // take: the group is then its item.
  if (v->values.size() == 1) return ir_value_cached(u, v->values[0]);
  std::string agg_type = ir_type(v->type);
  if (ir_in_memory(v->type)) {
    // Each item written into the group's own memory.
    std::string room = ir_alloca_type(active_ir_func(u), agg_type);
    ir_group_into(u, v, room);
    return room;
  }
  std::string current = "undef";
  for (size_t i = 0; i < v->values.size(); i++) {
    Value* item = v->values[i];
    current = ir_insert_value(u, agg_type, current, ir_type(item->type), ir_value_cached(u, item), i);
  }
  return current;
}

// Items number.. of the array all hold the constant op3: one loop stores them.
void ir_fill_items(IrUnit* u, const std::string& storage, Value* v) {
  IrFunc* f = active_ir_func(u);
  std::string item = ir_type(v->type->sub);
  std::string value = ir_value_cached(u, v->op3);
  std::string before = active_ir_block(u)->name;
  IrBlock* loop = new_ir_block(f, "fill");
  IrBlock* after = new_ir_block(f, "fill_after");
  ir_br(u, loop);
  set_active_ir_block(u, loop);
  std::string next = new_ir_temp(u);
  std::string index = ir_phi(u, std::to_string(v->number), before, next, loop->name, "i64");
  ir_store_value(u, ir_gep(u, storage, item, index, "i64"), value, v->type->sub);
  std::string done = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  w << "  " << next << " = add nuw i64 " << index << ", 1\n";
  w << "  " << done << " = icmp eq i64 " << next << ", ";
  w.append_u64(v->type->count);
  w << "\n";
  ir_br_cond(u, done, after, loop);
  set_active_ir_block(u, after);
}

std::string ir_array_init(IrUnit* u, Value* v) {
  if (!v->op1) ir_error(u, "Missing IR initializer value in VAL.array_init (bug)");
  if (!v->op2) ir_error(u, "Missing IR set-values in VAL.array_init (bug)");
  std::string storage = ir_value_cached(u, v->op1);
  ir_value_cached(u, v->op2);
  if (v->op3) ir_fill_items(u, storage, v);
  return storage;
}

std::string ir_select(IrUnit* u, std::string_view cond, std::string_view ty, std::string_view a, std::string_view b) {
  std::string t = new_ir_temp(u);
  active_ir_text(u) << "  " << t << " = select i1 " << cond << ", " << ty << " " << a << ", " << ty << " " << b
                    << "\n";
  return t;
}

// Integer division and remainder never reach the machine's trap or LLVM's undefined
// cases: a zero divisor panics (op3 holds the panic call), and the minimum signed value
// divided by -1 is itself with remainder 0.
std::string ir_int_division(IrUnit* u, Value* v, const std::string& left, const std::string& right) {
  Type* t = v->type;
  std::string ty = ir_type(t);
  if (v->op3) ir_panic_if(u, ir_cmp(u, OP_EQ, right, "0", t), v->op3, "div_zero", "div_ok");
  if (!t->signed_) return ir_op(u, left, right, v->number, t, 0);
  if (v->op2->kind == VAL_INT) {
    // A constant divisor other than -1 (all ones in the Type's width) needs no select.
    u64 bits = t->size() * 8;
    u64 mask = bits >= 64 ? ~u64(0) : (u64(1) << bits) - 1;
    if ((v->op2->number & mask) != mask) return ir_op(u, left, right, v->number, t, 0);
  }
  std::string minus_one = ir_cmp(u, OP_EQ, right, "-1", t);
  std::string divisor = ir_select(u, minus_one, ty, "1", right);
  std::string plain = ir_op(u, left, divisor, v->number, t, 0);
  std::string by_minus_one = v->number == OP_DIV ? ir_op(u, "0", left, OP_SUB, t, 0) : std::string("0");
  return ir_select(u, minus_one, ty, by_minus_one, plain);
}

// Shift counts wrap at 64 as constant folding does; a count at or beyond the width of a
// narrower Type shifts every bit out. LLVM would make either case poison.
std::string ir_shift(IrUnit* u, Value* v, const std::string& left, const std::string& right) {
  Type* t = v->type;
  u64 bits = t->size() * 8;
  if (v->op2->kind == VAL_INT && v->op2->number < bits) return ir_op(u, left, right, v->number, t, 0);
  std::string ty = ir_type(t);
  std::string count = ir_op(u, right, "63", OP_BIT_AND, t, 0);
  if (bits >= 64) return ir_op(u, left, count, v->number, t, 0);
  std::string too_far = ir_cmp(u, OP_GTE, count, std::to_string(bits), t);
  std::string safe = ir_select(u, too_far, ty, "0", count);
  std::string shifted = ir_op(u, left, safe, v->number, t, 0);
  return ir_select(u, too_far, ty, "0", shifted);
}

// An atomic place reached through a `&` or a pointer: an address off the place's
// alignment calls op3, which ends the program, before the access.
void atomic_alignment_check(IrUnit* u, Value* v, const std::string& ptr) {
  if (!v->op3) return;
  Type* uint_type = runtime_class_type(u->build, "type", "uint");
  Type* ptr_type = runtime_class_type(u->build, "type", "ptr");
  std::string address = ir_cast(u, ptr, ptr_type, uint_type);
  std::string low = ir_op(u, address, std::to_string(v->type->size() - 1), OP_BIT_AND, uint_type, 0);
  ir_panic_if(u, ir_cmp(u, OP_NE, low, "0", uint_type), v->op3, "misaligned", "aligned");
}

}  // namespace

void ir_panic_if(IrUnit* u, std::string_view cond, Value* panic, const char* fail, const char* ok) {
  IrFunc* f = active_ir_func(u);
  IrBlock* fail_block = new_ir_block(f, fail);
  IrBlock* ok_block = new_ir_block(f, ok);
  ir_br_cond(u, cond, fail_block, ok_block);
  set_active_ir_block(u, fail_block);
  ir_value_cached(u, panic);
  active_ir_text(u) << "  unreachable\n";
  set_active_ir_block(u, ok_block);
}

std::string ir_call_into(IrUnit* u, Value* call, std::string_view place) { return ir_call_value(u, call, place); }

void ir_group_into(IrUnit* u, Value* group, std::string_view place) {
  std::string agg_type = ir_type(group->type);
  for (size_t i = 0; i < group->values.size(); i++) {
    Value* item = group->values[i];
    if (ir_in_memory(item->type)) {
      // A long item is made in its field, or copied there from where it is.
      if (ir_result_in_place(u, item, place, i)) continue;
      std::string field = ir_field(u, place, agg_type, i);
      if (!ir_value_into(u, item, field)) ir_store_value(u, field, ir_value_bytes(u, item), item->type);
      continue;
    }
    std::string operand = ir_value_cached(u, item);
    ir_store_value(u, ir_field(u, place, agg_type, i), operand, item->type);
  }
}

std::string ir_value_op(IrUnit* u, Value* v) {
  switch (v->kind) {
    case VAL_CALL:
      return ir_call_value(u, v);
    case VAL_RETURN_VALUE:
      return ir_return_value(u, v);
    case VAL_MEMCPY: {
      std::string src = ir_value_cached(u, v->op1);
      std::string dst = ir_value_cached(u, v->op2);
      std::string count = ir_value_cached(u, v->op3);
      ir_memcpy(u, src, dst, count);
      return "-mem-copy-";
    }
    case VAL_MATH: {
      std::string left = ir_value_cached(u, v->op1);
      std::string right = ir_value_cached(u, v->op2);
      if (v->type->kind == TYPE_INT) {
        if (v->number == OP_DIV || v->number == OP_MOD) return ir_int_division(u, v, left, right);
        if (v->number == OP_SHL || v->number == OP_SHR) return ir_shift(u, v, left, right);
      }
      return ir_op(u, left, right, v->number, v->type, 0);
    }
    case VAL_INCR:
      return ir_step(u, v, OP_ADD);
    case VAL_DECR:
      return ir_step(u, v, OP_SUB);
    case VAL_CAST: {
      std::string x = ir_value_cached(u, v->op1);
      // A fixed array taken for a shorter one: its first items.
      if (v->type->kind == TYPE_ARRAY && v->op1->type->kind == TYPE_ARRAY)
        return ir_fitted(u, x, v->op1->type, v->type);
      return ir_cast(u, x, v->op1->type, v->type);
    }
    case VAL_COMPARE: {
      std::string left = ir_value_cached(u, v->op1);
      std::string right = ir_value_cached(u, v->op2);
      return ir_cmp(u, v->number, left, right, v->op1->type);
    }
    case VAL_CLASS_INIT:
      return ir_class_init(u, v);
    case VAL_BUFFER_VALUE:
      return ir_buffer_value(u, v);
    case VAL_NOT:
      return ir_not(u, v);
    case VAL_ASSIGN:
      return ir_assign_value(u, v);
    case VAL_GROUP:
      return ir_group(u, v);
    case VAL_ATOMIC: {
      std::string ptr = ir_assignable_cached(u, v->op1);
      std::string x = ir_value_cached(u, v->op2);
      atomic_alignment_check(u, v, ptr);
      return ir_op(u, ptr, x, v->number, v->type, 1);
    }
    case VAL_ATOMIC_STORE: {
      std::string ptr = ir_assignable_cached(u, v->op1);
      std::string x = ir_value_cached(u, v->op2);
      atomic_alignment_check(u, v, ptr);
      ir_store_atomic(u, ptr, x, v->type);
      // The barrier of a GC reference's place stores the same value once more, and
      // tells the collector.
      if (store_barrier(v->op1).kind != STORE_PLAIN) ir_store_place(u, v->op1, x, v->type);
      return x;
    }
    case VAL_ATOMIC_LOAD: {
      std::string ptr = ir_assignable_cached(u, v->op1);
      atomic_alignment_check(u, v, ptr);
      return ir_load_atomic(u, ptr, v->type);
    }
    case VAL_ARRAY_INIT:
      return ir_array_init(u, v);
    default:
      ir_error(u, "Unhandled IR value (bug), type: " + std::to_string(static_cast<i64>(v->kind)));
  }
}

Type* ir_fit_type(Type* have, Type* want) {
  if (!have || !want || have == want || have->kind != TYPE_ARRAY || want->kind != TYPE_ARRAY) return have;
  if (!have->sub || !want->sub || want->count > have->count) return have;
  return ir_type(have) == ir_type(want) ? have : want;
}

std::string ir_fitted(IrUnit* u, std::string_view operand, Type* have, Type* want) {
  if (ir_fit_type(have, want) == have) return std::string(operand);
  std::string have_ir = ir_type(have);
  std::string want_ir = ir_type(want);
  bool same_items = ir_type(have->sub) == ir_type(want->sub);
  if (ir_in_memory(have)) {
    // The larger array's first bytes are the cut one's.
    if (same_items) return ir_in_memory(want) ? std::string(operand) : ir_load(u, operand, want_ir);
    // Items that are arrays of other counts: each one cut, by one loop over the items
    // (its counter in memory, as an item's cut may open loops of its own).
    IrFunc* f = active_ir_func(u);
    std::string room = ir_alloca_type(f, want_ir);
    std::string counter = ir_alloca_type(f, "i64");
    ir_store(u, counter, "0", "i64");
    IrBlock* loop = new_ir_block(f, "cut");
    IrBlock* after = new_ir_block(f, "cut_after");
    ir_br(u, loop);
    set_active_ir_block(u, loop);
    std::string index = ir_load(u, counter, "i64");
    std::string from = ir_gep(u, operand, ir_type(have->sub), index, "i64");
    std::string item = ir_fitted(u, ir_load_value(u, from, have->sub), have->sub, want->sub);
    ir_store_value(u, ir_gep(u, room, ir_type(want->sub), index, "i64"), item, want->sub);
    std::string next = new_ir_temp(u);
    std::string done = new_ir_temp(u);
    TextWriter& w = active_ir_text(u);
    w << "  " << next << " = add nuw i64 " << index << ", 1\n";
    w << "  " << done << " = icmp eq i64 " << next << ", ";
    w.append_u64(want->count);
    w << "\n";
    ir_store(u, counter, next, "i64");
    ir_br_cond(u, done, after, loop);
    set_active_ir_block(u, after);
    return room;
  }
  if (same_items) {
    // The same items: the larger array's first bytes.
    std::string room = ir_alloca_bytes(active_ir_func(u), have->size());
    ir_store(u, room, operand, have_ir);
    return ir_load(u, room, want_ir);
  }
  // Items that are arrays of other counts: each one cut.
  std::string out = "undef";
  for (u64 i = 0; i < want->count; i++) {
    std::string item = ir_fitted(u, ir_extract_value(u, operand, have_ir, static_cast<i64>(i)), have->sub, want->sub);
    out = ir_insert_value(u, want_ir, out, ir_type(want->sub), item, i);
  }
  return out;
}

namespace {

void check_fitted(IrUnit* u, Value* value, Type* want) {
  // The front end fits every value to its place (fit_value); a longer array here would
  // be written past the place.
  if (ir_fit_type(value->type, want) != value->type)
    ir_error(u, "IR bug: a '" + value->type->to_text() + "' value reaches a '" + want->to_text() + "' place uncut");
}

}  // namespace

std::string ir_value_as(IrUnit* u, Value* value, Type* want) {
  check_fitted(u, value, want);
  return ir_value_cached(u, value);
}

std::string ir_bytes_as(IrUnit* u, Value* value, Type* want) {
  check_fitted(u, value, want);
  return ir_value_bytes(u, value);
}

}  // namespace tesk
