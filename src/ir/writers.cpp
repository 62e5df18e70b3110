/*
 * Writes LLVM IR instruction text into the unit's active block (active_ir_text) and returns the
 * operand that names the result, usually a fresh temporary from new_ir_temp. Most writers append
 * one line. The composite ones (ir_and_or, ir_write_barrier) create blocks and switch the active
 * block, so whatever is written next lands in the block they leave active. ir_call, ir_load_value
 * and ir_store_value follow the ir_in_memory convention: such a value travels as a pointer, is
 * returned through a leading sret place, is passed byval, and is copied with memcpy rather than
 * loaded or stored. ir_cast maps between bool, integer, float and pointer-sized types, with
 * saturating float-to-integer steps. Unsupported atomic types and operators stop the build through
 * build_error; internal inconsistencies go to ir_error.
 */
#include "ir/writers.h"

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/value.h"
#include "ir/context.h"
#include "ir/types.h"
#include "model/records.h"
#include "model/runtime.h"
#include "source/records.h"

namespace tesk {

// ---------------------------------------------------------------------------------
// Basic instructions

void ir_comment(IrUnit* u, std::string_view text) {
  TextWriter& w = active_ir_text(u);
  w << "; ";
  append_comment_text(w, text);
  w << "\n";
}

void ir_br(IrUnit* u, IrBlock* target) { active_ir_text(u) << "  br label %" << target->name << "\n"; }

void ir_br_cond(IrUnit* u, std::string_view cond, IrBlock* if_true, IrBlock* if_false) {
  active_ir_text(u) << "  br i1 " << cond << ", label %" << if_true->name << ", label %" << if_false->name << "\n";
}

void ir_store(IrUnit* u, std::string_view ptr, std::string_view value, std::string_view type) {
  active_ir_text(u) << "  store " << type << " " << value << ", ptr " << ptr << "\n";
}

std::string ir_load(IrUnit* u, std::string_view ptr, std::string_view type) {
  std::string t = new_ir_temp(u);
  active_ir_text(u) << "  " << t << " = load " << type << ", ptr " << ptr << "\n";
  return t;
}

void ir_ret(IrUnit* u, std::string_view value, std::string_view type) {
  active_ir_text(u) << "  ret " << type << " " << value << "\n";
}

void ir_ret_void(IrUnit* u) { active_ir_text(u) << "  ret void\n"; }

std::string ir_gep_bytes(IrUnit* u, std::string_view base, i64 offset) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  // The index is an i32 over i8 elements, so offset counts bytes: -4 gives the address four bytes
  // before base.
  w << "  " << t << " = getelementptr i8, ptr " << base << ", i32 ";
  w.append_i64(offset);
  w << "\n";
  return t;
}

std::string ir_gep(IrUnit* u, std::string_view base, std::string_view element_type, std::string_view index,
                   std::string_view index_type) {
  std::string t = new_ir_temp(u);
  active_ir_text(u) << "  " << t << " = getelementptr " << element_type << ", ptr " << base << ", " << index_type
                    << " " << index << "\n";
  return t;
}

// ---------------------------------------------------------------------------------
// Calls

std::string ir_call(IrUnit* u, std::string_view callee, FuncInfo* info, const std::vector<std::string>& args,
                    std::string_view into) {
  // For a result kept in memory, ir_result_type gives "void", so no temporary is taken for it.
  Type* result = info->ir_return_type(u->build);
  std::string ret = ir_result_type(result);
  // Extra arguments are allowed only for a variadic callee with at least one declared parameter,
  // because they reuse info->args.back() for their type.
  if (args.size() > info->args.size() && (!info->infinite || info->args.empty()))
    ir_error(u, "Call with more arguments than parameters (bug)");
  // A result kept in memory goes to a place of the caller's own, given first.
  std::string place;
  // The sret place is either the caller's `into` or a fresh alloca of the result's IR type in the
  // active function.
  if (ir_in_memory(result)) place = into.empty() ? ir_alloca_type(active_ir_func(u), ir_type(result)) : std::string(into);
  TextWriter& w = active_ir_text(u);
  std::string t;
  w << "  ";
  if (ret != "void") {
    t = new_ir_temp(u);
    w << t << " = ";
  }
  w << "call " << ret << " ";
  // A variadic call must spell out the callee's function type: the sret "ptr" if any, then the
  // fixed parameters, then "...". For example, a place plus one i64 parameter gives "call void
  // (ptr, i64, ...) ".
  if (info->infinite) {
    w << "(";
    // When a place exists, "ptr" is already written, so the first parameter needs a leading comma.
    bool first = place.empty();
    if (!first) w << "ptr";
    for (size_t i = 0; i < info->args.size(); i++) {
      if (!first) w << ", ";
      first = false;
      w << ir_operand_type(info->args[i]);
    }
    // With neither a place nor parameters, this yields "(...) ".
    w << (first ? "...) " : ", ...) ");
  }
  w << callee << "(";
  if (!place.empty()) w << "ptr sret(" << ir_type(result) << ") align 8 " << place;
  for (size_t i = 0; i < args.size(); i++) {
    if (i > 0 || !place.empty()) w << ", ";
    // Arguments past the declared parameters (variadic extras) are typed like the last parameter.
    Type* pt = i < info->args.size() ? info->args[i] : info->args.back();
    // An in-memory argument is the pointer to its bytes, passed byval so the callee works on its
    // own copy.
    if (ir_in_memory(pt)) {
      w << "ptr byval(" << ir_type(pt) << ") align 8 " << args[i];
    } else {
      w << ir_type(pt) << " " << args[i];
    }
  }
  w << ")\n";
  // The caller gets the sret place for an in-memory result; otherwise the temporary, or "void"
  // when nothing is returned.
  if (!place.empty()) return place;
  return ret == "void" ? std::string("void") : t;
}

std::string ir_extract_value(IrUnit* u, std::string_view aggregate, std::string_view type, i64 index) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  w << "  " << t << " = extractvalue " << type << " " << aggregate << ", ";
  w.append_i64(index);
  w << "\n";
  return t;
}

std::string ir_field(IrUnit* u, std::string_view base, std::string_view type, u64 i) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  // The leading "i32 0" steps through the base pointer itself; the second index selects field i.
  w << "  " << t << " = getelementptr " << type << ", ptr " << base << ", i32 0, i32 ";
  w.append_u64(i);
  w << "\n";
  return t;
}

// ---------------------------------------------------------------------------------
// Memory copy and atomic access

void ir_memcpy(IrUnit* u, std::string_view src, std::string_view dst, std::string_view length) {
  // The parameters take src before dst, but llvm.memcpy takes the destination first, hence the
  // swapped order here; "i1 0" marks the copy as not volatile.
  active_ir_text(u) << "  call void @llvm.memcpy.p0.p0.i64(ptr " << dst << ", ptr " << src << ", i64 " << length
                    << ", i1 0)\n";
}

void ir_memset_zero(IrUnit* u, std::string_view ptr, u64 bytes) {
  TextWriter& w = active_ir_text(u);
  // The inline variant of memset is used because it is never lowered to a library call.
  w << "  call void @llvm.memset.inline.p0.i64(ptr " << ptr << ", i8 0, i64 ";
  w.append_u64(bytes);
  w << ", i1 0)\n";
}

std::string ir_load_value(IrUnit* u, std::string_view ptr, Type* type) {
  // A first-class value is a plain load; only in-memory values need the room-and-copy path below.
  if (!ir_in_memory(type)) return ir_load(u, ptr, ir_type(type));
  // A copy of its own: the place may change while the value is still to be used.
  ir_comment(u, "Copy inline value");
  std::string room = ir_alloca_type(active_ir_func(u), ir_type(type));
  ir_memcpy(u, ptr, room, std::to_string(ir_size(type)));
  return room;
}

void ir_store_value(IrUnit* u, std::string_view ptr, std::string_view value, Type* type) {
  if (!ir_in_memory(type)) {
    ir_store(u, ptr, value, ir_type(type));
    return;
  }
  // For an in-memory type, value is a pointer to its bytes, and ir_size(type) of them are copied
  // to ptr.
  ir_memcpy(u, value, ptr, std::to_string(ir_size(type)));
}

std::string ir_zero_value(IrUnit* u, Type* type, bool zeroed) {
  // With zeroed false, the alloca is returned uninitialised.
  std::string room = ir_alloca_type(active_ir_func(u), ir_type(type));
  if (zeroed) ir_memset_zero(u, room, ir_size(type));
  return room;
}

u64 ir_atomic_align(IrUnit* u, Type* type) {
  u64 size = type->size();
  bool ok = false;
  // A pointer-sized type passes whatever its kind. Integers need 1, 2, 4 or 8 bytes, floats 4 or
  // 8. Bools and other kinds fail.
  if (type->is_pointer_sized()) ok = true;
  else if (type->kind == TYPE_INT) ok = size == 1 || size == 2 || size == 4 || size == 8;
  else if (type->kind == TYPE_FLOAT) ok = size == 4 || size == 8;
  if (!ok) build_error(u->build, "Atomic access is not supported for values of type: " + type->to_text());
  // The alignment equals the size: an atomic i32 gets "align 4".
  return size;
}

std::string ir_store_atomic(IrUnit* u, std::string_view ptr, std::string_view value, Type* type) {
  TextWriter& w = active_ir_text(u);
  std::string ty = ir_type(type);
  u64 align = ir_atomic_align(u, type);
  // Release ordering pairs with the acquire of ir_load_atomic. The stored operand itself is
  // returned as the expression's value.
  w << "  store atomic " << ty << " " << value << ", ptr " << ptr << " release, align ";
  w.append_u64(align);
  w << "\n";
  return std::string(value);
}

std::string ir_load_atomic(IrUnit* u, std::string_view ptr, Type* type) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  std::string ty = ir_type(type);
  u64 align = ir_atomic_align(u, type);
  w << "  " << t << " = load atomic " << ty << ", ptr " << ptr << " acquire, align ";
  w.append_u64(align);
  w << "\n";
  return t;
}

// ---------------------------------------------------------------------------------
// Arithmetic, comparison, short circuit

namespace {

bool is_float(Type* t) { return t->kind == TYPE_FLOAT; }

// Operation text of ir_op, each ending in a blank; null for a code without a row.
const char* math_op_text(u64 op, Type* type) {
  // Signedness matters only for integers; a float's signed_ flag is ignored.
  bool fl = is_float(type);
  bool sg = !fl && type->signed_;
  switch (op) {
    case OP_ADD: return fl ? "fadd " : "add ";
    case OP_SUB: return fl ? "fsub " : "sub ";
    case OP_MUL: return fl ? "fmul " : "mul ";
    case OP_DIV: return fl ? "fdiv " : sg ? "sdiv " : "udiv ";
    case OP_MOD: return fl ? "frem " : sg ? "srem " : "urem ";
    case OP_SHL: return "shl ";
    case OP_SHR: return "lshr ";
    case OP_BIT_AND: return "and ";
    case OP_BIT_OR: return "or ";
    case OP_BIT_XOR: return "xor ";
  }
  return nullptr;
}

const char* op_symbol(u64 op) {
  // Used only to name the operator in the atomic error message; codes past the table print "?".
  static const char* const symbols[] = {"?",  "+",  "-", "*",  "/",  "%",  "==", "!=", "<=", "<",
                                        ">=", ">", "&&", "||", "<<", ">>", "&",  "|",  "^"};
  return op < sizeof symbols / sizeof symbols[0] ? symbols[op] : "?";
}

}  // namespace

const char* atomic_rmw_op(u64 op, Type* type) {
  // Floats of 4 or 8 bytes get only fadd and fsub. Integers of 1, 2, 4 or 8 bytes get add, sub,
  // and, or, xor. Bools, pointers and other sizes get null.
  u64 size = type->size();
  if (type->kind == TYPE_FLOAT) {
    if (size != 4 && size != 8) return nullptr;
    if (op == OP_ADD) return "fadd ";
    if (op == OP_SUB) return "fsub ";
    return nullptr;
  }
  if (type->kind != TYPE_INT || !(size == 1 || size == 2 || size == 4 || size == 8)) return nullptr;
  switch (op) {
    case OP_ADD: return "add ";
    case OP_SUB: return "sub ";
    case OP_BIT_AND: return "and ";
    case OP_BIT_OR: return "or ";
    case OP_BIT_XOR: return "xor ";
  }
  return nullptr;
}

std::string ir_op(IrUnit* u, std::string_view left, std::string_view right, u64 op, Type* type, u8 atomic) {
  std::string ty = ir_type(type);
  const char* rmw = nullptr;
  if (atomic) {
    // Only the operations that atomicrmw has; anything else would be invalid IR.
    rmw = atomic_rmw_op(op, type);
    if (!rmw)
      build_error(u->build, std::string("Atomic operation '") + op_symbol(op) +
                                "' is not supported on values of type: " + type->to_text() +
                                ". Supported: + - & | ^ on integers, + - on floats");
  }
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  w << "  " << t << " = ";
  if (atomic) {
    // In the atomic form, left is the address to update, not a value. atomicrmw yields the value
    // held before the update, with sequentially consistent ordering.
    w << "atomicrmw " << rmw << "ptr " << left << ", " << ty << " " << right << " seq_cst\n";
    return t;
  }
  const char* text = math_op_text(op, type);
  // A null text here means an operator code outside math_op_text's switch reached the non-atomic
  // path.
  if (!text) ir_error(u, "Unknown IR math operation: " + std::to_string(op) + " (bug)");
  w << text << ty << " " << left << ", " << right << "\n";
  return t;
}

std::string ir_cmp(IrUnit* u, u64 op, std::string_view left, std::string_view right, Type* type) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  bool fl = is_float(type);
  bool sg = !fl && type->signed_;
  const char* pred;
  // Any code not matched below, equality included, compares for equality ("oeq"/"eq").
  switch (op) {
    // Unordered: NaN differs from everything, itself included, as `!(a == b)` says.
    case OP_NE: pred = fl ? "une" : "ne"; break;
    // The ordered float predicates make every <, <=, > and >= with a NaN operand false.
    case OP_LTE: pred = fl ? "ole" : sg ? "sle" : "ule"; break;
    case OP_LT: pred = fl ? "olt" : sg ? "slt" : "ult"; break;
    case OP_GTE: pred = fl ? "oge" : sg ? "sge" : "uge"; break;
    case OP_GT: pred = fl ? "ogt" : sg ? "sgt" : "ugt"; break;
    default: pred = fl ? "oeq" : "eq"; break;
  }
  w << "  " << t << " = " << (fl ? "fcmp " : "icmp ") << pred << " " << ir_type(type) << " " << left << ", "
    << right << "\n";
  return t;
}

std::string ir_and_or(IrUnit* u, u64 op, IrBlock* left_block, std::string_view left, IrBlock* right_start,
                      std::string_view right, IrBlock* right_end) {
  // The conditional branch goes into the currently active block, which must be left_block, since
  // the phi names it as the shortcut's source. The right operand's code is already written between
  // right_start and right_end.
  IrFunc* f = active_ir_func(u);
  IrBlock* after = new_ir_block(f, "and_or_after");
  const char* shortcut;
  // For `a || b`, a true a jumps straight to after with "true"; for `a && b`, a false a jumps
  // there with "false". Otherwise control runs through the right operand's blocks.
  if (op == OP_OR) {
    ir_br_cond(u, left, after, right_start);
    shortcut = "true";
  } else {
    ir_br_cond(u, left, right_start, after);
    shortcut = "false";
  }
  // right_end is closed with a branch to after, so the phi's second incoming edge comes from
  // right_end, not right_start.
  set_active_ir_block(u, right_end);
  ir_br(u, after);
  set_active_ir_block(u, after);
  return ir_phi(u, shortcut, left_block->name, right, right_end->name, "i1");
}

// ---------------------------------------------------------------------------------
// Phi nodes and casts

std::string ir_phi(IrUnit* u, std::string_view v1, std::string_view b1, std::string_view v2, std::string_view b2,
                   std::string_view type) {
  std::string t = new_ir_temp(u);
  active_ir_text(u) << "  " << t << " = phi " << type << " [ " << v1 << ", %" << b1 << " ], [ " << v2 << ", %"
                    << b2 << " ]\n";
  return t;
}

std::string ir_phi_list(IrUnit* u, const std::vector<std::string>& values, const std::vector<std::string>& blocks,
                        std::string_view type) {
  std::string t = new_ir_temp(u);
  TextWriter& w = active_ir_text(u);
  w << "  " << t << " = phi " << type << " ";
  // Pairs are taken up to the shorter of the two lists; a surplus value or block is dropped.
  for (size_t i = 0; i < values.size() && i < blocks.size(); i++) {
    if (i > 0) w << ", ";
    w << "[ " << values[i] << ", %" << blocks[i] << " ]";
  }
  w << "\n";
  return t;
}

namespace {

// A bool counts as 1 bit, matching its i1 form; every other type counts as 8 bits per byte of
// size.
u64 type_bits(Type* t) { return t->kind == TYPE_BOOL ? 1 : 8 * t->size(); }

std::string int_text(Type* t) { return t->kind == TYPE_BOOL ? "i1" : ir_int_type(t->size()); }

// 2^63 and -2^63 as LLVM writes a float constant (exact in f32 too).
constexpr const char* kTwo63 = "0x43E0000000000000";
constexpr const char* kMinusTwo63 = "0xC3E0000000000000";

}  // namespace

std::string ir_cast(IrUnit* u, std::string_view value, Type* from, Type* to) {
  bool from_ptr = from->is_pointer_sized();
  bool to_ptr = to->is_pointer_sized();
  // Between two pointer-sized types, no instruction is written and the operand is reused as it is.
  if (from_ptr && to_ptr) return std::string(value);
  TextWriter& w = active_ir_text(u);
  std::string v(value);
  std::string st = ir_type(from);
  std::string tt = ir_type(to);

  // A bool is true for any value other than zero (2, a non-null pointer, 0.5), so the
  // conversion compares instead of keeping the lowest bit.
  if (to->kind == TYPE_BOOL) {
    if (from->kind == TYPE_BOOL) return v;
    std::string t = new_ir_temp(u);
    if (from_ptr)
      w << "  " << t << " = icmp ne ptr " << v << ", null\n";
    else if (is_float(from))
      w << "  " << t << " = fcmp une " << st << " " << v << ", 0.0\n";
    else
      w << "  " << t << " = icmp ne " << st << " " << v << ", 0\n";
    return t;
  }

  std::string sint = int_text(from);
  // A pointer-sized source is first made an i64, so the integer and float paths below treat it as
  // a 64-bit integer.
  if (from_ptr) {
    std::string t = new_ir_temp(u);
    w << "  " << t << " = ptrtoint ptr " << v << " to i64\n";
    v = t;
    st = "i64";
    sint = "i64";
  }
  u64 sb = type_bits(from);
  u64 tb = type_bits(to);
  if (is_float(to)) {
    if (is_float(from)) {
      // Floats of equal width need no instruction; otherwise fpext widens and fptrunc narrows, for
      // example f32 to f64 is fpext.
      if (sb == tb) return v;
      std::string t = new_ir_temp(u);
      w << "  " << t << " = " << (sb < tb ? "fpext" : "fptrunc") << " " << st << " " << v << " to " << tt << "\n";
      return t;
    }
    std::string t = new_ir_temp(u);
    // The integer's signedness picks sitofp or uitofp; a pointer source is converted through its
    // i64.
    w << "  " << t << " = " << (from->signed_ ? "sitofp" : "uitofp") << " " << sint << " " << v << " to " << tt
      << "\n";
    return t;
  }
  if (is_float(from)) {
    // A float leaves through a saturating conversion to i64: NaN gives 0 and a value
    // beyond i64 its nearest end, where fptosi would give no value at all.
    const char* fsuffix = sb == 32 ? "f32" : "f64";
    // A 32-bit float uses the f32 intrinsics; every other float width uses f64.
    std::string s = new_ir_temp(u);
    w << "  " << s << " = call i64 @llvm.fptosi.sat.i64." << fsuffix << "(" << st << " " << v << ")\n";
    // Traced through: -1.5 gives s = -1 and neg and in both true, so the bits of -1 are kept. 1e19
    // gives neg false and returns un, 10000000000000000000. -1e19 fails the in check and returns
    // un, 0.
    if (to->kind == TYPE_INT && !to->signed_ && tb == 64) {
      // A u64 holds the values from 2^63 up; a negative value keeps the bits of its i64
      // down to -2^63, and below that gives the u64's nearest end, 0.
      std::string un = new_ir_temp(u);
      w << "  " << un << " = call i64 @llvm.fptoui.sat.i64." << fsuffix << "(" << st << " " << v << ")\n";
      std::string neg = new_ir_temp(u);
      w << "  " << neg << " = fcmp olt " << st << " " << v << ", 0.0\n";
      std::string in = new_ir_temp(u);
      w << "  " << in << " = fcmp oge " << st << " " << v << ", " << kMinusTwo63 << "\n";
      std::string cut = new_ir_temp(u);
      w << "  " << cut << " = and i1 " << neg << ", " << in << "\n";
      std::string t = new_ir_temp(u);
      w << "  " << t << " = select i1 " << cut << ", i64 " << s << ", i64 " << un << "\n";
      return t;
    }
    // For i8: 300.0 gives s = 300, which truncates to 44. 1e20 saturates s to the i64 maximum,
    // whose cut -1 is replaced by 127 because above is true. -1e20 gives s = the i64 minimum,
    // whose cut 0 becomes -128.
    if (to->kind == TYPE_INT && to->signed_ && tb < 64) {
      // The cut of the saturated i64 would turn its ends into -1 and 0: a value beyond
      // i64 gives the narrow type's own end instead. An unsigned type needs no such
      // step, as the cut of i64's ends is its own.
      std::string tint = int_text(to);
      std::string cut = new_ir_temp(u);
      w << "  " << cut << " = trunc i64 " << s << " to " << tint << "\n";
      std::string above = new_ir_temp(u);
      w << "  " << above << " = fcmp oge " << st << " " << v << ", " << kTwo63 << "\n";
      std::string below = new_ir_temp(u);
      w << "  " << below << " = fcmp olt " << st << " " << v << ", " << kMinusTwo63 << "\n";
      // half is 2^(tb-1): 128 for i8, so the ends written are 127 and -128.
      u64 half = u64(1) << (tb - 1);
      std::string high = new_ir_temp(u);
      w << "  " << high << " = select i1 " << above << ", " << tint << " " << std::to_string(half - 1) << ", " << tint
        << " " << cut << "\n";
      std::string t = new_ir_temp(u);
      w << "  " << t << " = select i1 " << below << ", " << tint << " -" << std::to_string(half) << ", " << tint << " "
        << high << "\n";
      return t;
    }
    // Other targets (unsigned integers, 64-bit signed, pointer-sized) carry on with the saturated
    // i64 through the width step below.
    v = s;
    st = "i64";
    sb = 64;
  }
  // A narrower target truncates; a wider one extends by the source's signedness. After a float
  // source, sb is 64, so only truncation can apply.
  if (sb != tb) {
    std::string t = new_ir_temp(u);
    const char* op = sb > tb ? "trunc" : from->signed_ ? "sext" : "zext";
    std::string tint = int_text(to);
    w << "  " << t << " = " << op << " " << st << " " << v << " to " << tint << "\n";
    v = t;
    st = tint;
  }
  // The integer, now at the target's width, becomes a pointer.
  if (to_ptr) {
    std::string t = new_ir_temp(u);
    w << "  " << t << " = inttoptr " << st << " " << v << " to ptr\n";
    return t;
  }
  return v;
}

// ---------------------------------------------------------------------------------
// GC write barrier

namespace {

// The lookup runs on each barrier written, and resolves gc.property_update in the tesk package's
// scope. Each missing link is reported as a compiler bug.
Func* find_property_update(Build* b) {
  Package* pkg = b->tesk_package;
  if (!pkg) build_error(b, "Cannot find tesk package (bug)");
  Namespace** ns = pkg->namespaces.find("gc");
  if (!ns || !*ns || !(*ns)->scope) build_error(b, "Compiler bug | Missing tesk namespace: gc");
  Identifier** id = (*ns)->scope->identifiers.find("property_update");
  if (!id || !*id) build_error(b, "Compiler bug | Missing tesk identifier: property_update");
  if (!(*id)->func) build_error(b, "Compiler bug | Identifier is not a function");
  return (*id)->func;
}

}  // namespace

std::string ir_write_barrier(IrUnit* u, std::string_view object, std::string_view prop_ptr, std::string_view value) {
  Type* u8t = runtime_class_type(u->build, "type", "u8");
  // The i8 index -4 addresses the byte four bytes before the object pointer; its two lowest bits
  // are tested below.
  std::string g = ir_gep(u, object, "i8", "-4", "i8");
  std::string h = ir_load(u, g, "i8");
  std::string m = ir_op(u, h, "3", OP_BIT_AND, u8t, 0);
  IrFunc* f = active_ir_func(u);
  IrBlock* not_new = new_ir_block(f, "if_not_new");
  IrBlock* is_new = new_ir_block(f, "if_new");
  IrBlock* after = new_ir_block(f, "after_new_check");
  // A nonzero result branches to if_not_new, which calls the runtime. Zero branches to if_new,
  // which only stores.
  std::string c = ir_cmp(u, OP_NE, m, "0", u8t);
  ir_br_cond(u, c, not_new, is_new);

  set_active_ir_block(u, not_new);
  Func* update = find_property_update(u->build);
  // ir_func_ref declares property_update in the unit when needed and gives its "@" name for the
  // call.
  std::string callee = ir_func_ref(u, update);
  // The runtime function receives the object, the property's address and the new reference; in
  // this branch, no store is written here.
  ir_call(u, callee, update->get_func_info(),
          {std::string(object), std::string(prop_ptr), std::string(value)});
  ir_br(u, after);

  set_active_ir_block(u, is_new);
  ir_store(u, prop_ptr, value, "ptr");
  ir_br(u, after);

  set_active_ir_block(u, after);
  // The stored reference is returned as the expression's value, with after_new_check left as the
  // active block for the caller.
  return std::string(value);
}

}  // namespace tesk
