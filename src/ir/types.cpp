/*
 * Maps language types to LLVM IR type text and decides which values live in memory rather than in
 * registers: a struct, class or array of 64 or more counted scalars, or a group holding one. That
 * decision shapes parameters and results. Such values pass as byval pointers and return through an
 * sret pointer with a void result. Size and alignment follow LLVM's literal-struct layout, with
 * structs and classes as byte arrays aligned to 1. Function headers and declare lines are written
 * here, and each outside function is declared at most once per unit.
 */
#include "ir/types.h"

#include <algorithm>

#include "driver/errors.h"
#include "model/records.h"
#include "source/records.h"

namespace tesk {

std::string ir_int_type(u64 size) {
  switch (size) {
    case 1: return "i8";
    case 2: return "i16";
    case 4: return "i32";
    case 8: return "i64";
  }
  // Sizes other than 1, 2, 4 or 8 give a text that names the size instead of stopping the build.
  return "-unknown-int-size-" + std::to_string(size);
}

std::string ir_float_type(u64 size) {
  if (size == 4) return "float";
  if (size == 8) return "double";
  return "-unknown-float-size-" + std::to_string(size);
}

std::string ir_type(Type* type) {
  switch (type->kind) {
    case TYPE_VOID: return "void";
    case TYPE_POINTER:
    case TYPE_NULL:
    case TYPE_RAW_POINTER:
    case TYPE_FNPTR:
    case TYPE_FN:
    case TYPE_CO:
    case TYPE_REFERENCE: return "ptr";
    case TYPE_STRUCT:
    // A struct or class is only its bytes: a 12-byte struct is "[12 x i8]".
    case TYPE_CLASS: return "[" + std::to_string(type->size()) + " x i8]";
    case TYPE_INT: return ir_int_type(type->size());
    case TYPE_FLOAT: return ir_float_type(type->size());
    case TYPE_ARRAY:
      if (!type->sub) build_error(type->build, "Missing array-type in IR conversion (bug)");
      return "[" + std::to_string(type->count) + " x " + ir_type(type->sub) + "]";
    case TYPE_ERROR: return "i32";
    case TYPE_MULTI:
      if (!type->items) build_error(type->build, "Missing types for grouped types object (bug)");
      return ir_return_type(*type->items);
    case TYPE_BOOL: return "i1";
  }
  build_error(type->build, "Cannot convert type to IR-type: " + type->to_text());
}

// With no types the result is "void", one type is left unwrapped, and i64 with a pointer gives
// "{i64, ptr}".
std::string ir_return_type(const std::vector<Type*>& types) {
  if (types.empty()) return "void";
  if (types.size() == 1) return ir_type(types[0]);
  std::string r = "{";
  for (size_t i = 0; i < types.size(); i++) {
    if (i > 0) r += ", ";
    r += ir_type(types[i]);
  }
  r += "}";
  return r;
}

namespace {

// From this many scalars on (all levels counted, an inline struct's bytes each one), a
// value is kept in memory: LLVM takes a first-class aggregate apart scalar by scalar, so
// loading, storing, passing or joining a long one costs time with the square of its
// length, while a copy of its bytes costs its length.
constexpr u64 kMemoryScalars = 64;

u64 ir_scalars(Type* t) {
  switch (t->kind) {
    case TYPE_STRUCT:
    case TYPE_CLASS: return t->size();
    case TYPE_ARRAY: {
      // A zero-length array counts no scalars, so it never goes to memory.
      if (!t->sub || t->count == 0) return 0;
      u64 item = ir_scalars(t->sub);
      // Once one item reaches the limit, counting it as exactly the limit keeps the decision
      // (count × 64 ≥ 64) while keeping the product small for nested arrays.
      return item >= kMemoryScalars ? kMemoryScalars * t->count : item * t->count;
    }
    default: return 1;
  }
}

}  // namespace

bool ir_in_memory(Type* type) {
  if (!type) return false;
  switch (type->kind) {
    case TYPE_STRUCT:
    case TYPE_CLASS:
    // A 63-byte struct stays a value, while a 64-byte one is kept in memory.
    case TYPE_ARRAY: return ir_scalars(type) >= kMemoryScalars;
    case TYPE_MULTI:
      if (!type->items) return false;
      for (Type* item : *type->items)
        if (ir_in_memory(item)) return true;
      return false;
    default: return false;
  }
}

std::string ir_operand_type(Type* type) { return ir_in_memory(type) ? "ptr" : ir_type(type); }

// An in-memory result returns void because it is written through the sret pointer.
std::string ir_result_type(Type* type) { return ir_in_memory(type) ? "void" : ir_type(type); }

u64 ir_align(Type* type) {
  switch (type->kind) {
    case TYPE_STRUCT:
    // Byte arrays have alignment 1. Scalars align to their size: i64 to 8, bool to 1, an error to
    // 4.
    case TYPE_CLASS: return 1;
    case TYPE_ARRAY: return type->sub ? ir_align(type->sub) : 1;
    case TYPE_MULTI: {
      u64 a = 1;
      if (type->items)
        for (Type* item : *type->items) a = std::max(a, ir_align(item));
      return a;
    }
    case TYPE_VOID: return 1;
    default: {
      u64 s = ir_size(type);
      return s == 0 ? 1 : s;
    }
  }
}

u64 ir_size(Type* type) {
  switch (type->kind) {
    case TYPE_VOID: return 0;
    case TYPE_STRUCT:
    case TYPE_CLASS: return type->size();
    case TYPE_ARRAY: return type->sub ? type->count * ir_size(type->sub) : 0;
    case TYPE_BOOL: return 1;
    case TYPE_ERROR: return 4;
    case TYPE_MULTI: {
      // As LLVM lays out a literal struct: each field at its alignment, the whole
      // rounded up to the largest.
      u64 offset = 0;
      u64 align = 1;
      if (type->items) {
        for (Type* item : *type->items) {
          u64 a = ir_align(item);
          align = std::max(align, a);
          // For {bool, i64}, the bool puts the offset at 1, the i64 rounds it to 8 and then ends
          // at 16, and 16 is already a multiple of the largest alignment, 8.
          offset = (offset + a - 1) / a * a + ir_size(item);
        }
      }
      return (offset + align - 1) / align * align;
    }
    default:
      if (type->is_pointer_sized()) return 8;
      return type->size();
  }
}

void ir_param(TextWriter& w, Type* type, std::string_view name) {
  if (ir_in_memory(type)) {
    // Passed as a copy of its own in the caller's frame, as C passes a large struct.
    w << "ptr noundef byval(" << ir_type(type) << ") align 8";
    if (!name.empty()) w << " " << name;
    return;
  }
  w << ir_type(type) << " noundef";
  // Only pointers whose type is not nullable promise nonnull.
  if (type->is_pointer_sized() && !type->nullable) w << " nonnull";
  if (!name.empty()) w << " " << name;
}

void ir_func_header(TextWriter& w, Func* func, bool declare, bool with_prefix) {
  if (with_prefix) w << "declare " << ir_result_type(func->ir_return_type) << " @" << func->export_name;
  w << "(";
  bool first = true;
  if (ir_in_memory(func->ir_return_type)) {
    // A result kept in memory is written where the caller says, as C returns a large
    // struct.
    w << "ptr noalias sret(" << ir_type(func->ir_return_type) << ") align 8";
    // The pointer is named only in a definition, because declare lines carry no names.
    if (!declare) w << " " << kResultPointer;
    first = false;
  }
  for (FuncArg* arg : func->args) {
    if (!first) w << ", ";
    first = false;
    Decl* d = arg->decl;
    if (declare) {
      ir_param(w, d->type, {});
    } else if (d->is_arg && d->in_memory) {
      // The incoming pointer of an in-memory argument is named d->ir_name + "_init", so it is not
      // d->ir_name itself.
      ir_param(w, d->type, d->ir_name + "_init");
    } else {
      ir_param(w, d->type, d->ir_name);
    }
  }
  if (func->varargs) {
    if (!first) w << ", ";
    w << "...";
  }
  // A declaration ends at ")", with no attributes or body.
  if (declare) {
    w << ")\n";
    return;
  }
  w << ")";
  if (func->inline_) w << " alwaysinline";
  if (func->hot) w << " hot";
  w << " {\n";
}

void declare_used_func(IrUnit* u, Func* func) {
  if (func->template_ || func->is_generic) return;
  if (!func->used) return;
  // A function with a body in this unit gets its definition there, not a declare line.
  if (!func->no_body && func->unit == u->unit) return;
  if (u->funcs_set.count(func)) return;
  std::string name = "@" + func->export_name;
  // Checking the symbol as well keeps a second Func with the same export name from writing a
  // duplicate declare.
  if (u->names.contains(name)) return;
  u->names.set(name, 1);
  ir_func_header(u->decls, func, true, true);
  u->funcs.push_back(func);
  u->funcs_set.insert(func);
}

std::string ir_func_ref(IrUnit* u, Func* func) {
  // Any reference to an outside function declares it first as a side effect.
  declare_used_func(u, func);
  return "@" + func->export_name;
}

}  // namespace tesk
