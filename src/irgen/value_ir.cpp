// Dispatch and memo of value operands, and the cases that need no control flow:
// functions, strings, locals, properties, constants, elements, globals and addresses.
#include "irgen/value_ir.h"

#include <cstdio>
#include <cstring>

#include "driver/errors.h"
#include "ir/class_views.h"
#include "ir/context.h"
#include "ir/data.h"
#include "ir/types.h"
#include "ir/unit_ir.h"
#include "ir/writers.h"
#include "irgen/irgen.h"
#include "model/records.h"
#include "model/runtime.h"
#include "source/records.h"

namespace tesk {

namespace {

// A compiler fault found while writing IR: one plain line, then exit 1 at once.
[[noreturn]] void fatal_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  exit_process(1);
}

std::string kind_text(u64 kind) { return std::to_string(static_cast<i64>(kind)); }

// Statements and pre-value that a value (or its address) needs first.
void write_head(IrUnit* u, Value* v) {
  if (!v->pre_ast.empty()) ir_statements(u, v->pre_ast);
  if (v->pre_value) ir_value_cached(u, v->pre_value);
}

std::string float_bits_text(f64 f) {
  u64 bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(bits));
  return buf;
}

// The null value of a Type as an operand: a constant of its IR type ("null" is one for
// pointers only).
std::string null_operand(Type* t) {
  if (!t || t->is_pointer_sized()) return "null";
  switch (t->kind) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_ERROR:
    case TYPE_ERROR_VALUE: return "0";
    case TYPE_FLOAT: return float_bits_text(0);
    case TYPE_STRUCT:
    case TYPE_CLASS:
    case TYPE_ARRAY:
    case TYPE_MULTI: return "zeroinitializer";
    default: return "null";
  }
}

// GC references in properties carry tag bits in their two low bits.
bool prop_holds_tagged_ref(Property* prop) {
  Type* t = prop->type;
  if (!t) return false;
  if (t->kind == TYPE_FN) return true;
  if (t->kind != TYPE_POINTER || !t->sub || t->sub->kind != TYPE_CLASS) return false;
  if (!t->sub->class_) fatal_line("Type has no class: " + t->to_text() + " (bug)");
  return true;
}

// The zero of a Type as an operand; a value kept in memory is zeroed bytes of its own.
std::string zero_operand(IrUnit* u, Type* t) {
  if (ir_in_memory(t)) return ir_zero_value(u, t, true);
  return null_operand(t);
}

std::string clear_tag_bits(IrUnit* u, const std::string& loaded) {
  Type* uint_type = runtime_class_type(u->build, "type", "uint");
  Type* ptr_type = runtime_class_type(u->build, "type", "ptr");
  std::string as_int = ir_cast(u, loaded, ptr_type, uint_type);
  std::string cleared = ir_op(u, as_int, "-4", OP_BIT_AND, uint_type, 0);
  return ir_cast(u, cleared, uint_type, ptr_type);
}

// An integer narrower than 64 bits used as an index widens by its own signedness:
// getelementptr would read the bits of a u8 200 as item -56.
bool narrow_index(Type* t) { return t && t->kind == TYPE_INT && t->size() < 8; }

// The item number a constant index names.
u64 constant_index(Value* index) {
  u64 n = index->number;
  if (!narrow_index(index->type)) return n;
  u64 bits = index->type->size() * 8;
  u64 low = n & ((u64(1) << bits) - 1);
  if (!index->type->signed_ || !(low >> (bits - 1))) return low;
  return low | (~u64(0) << bits);
}

// An index as an i64 operand, for every getelementptr whose index a program computes.
std::string index_operand(IrUnit* u, Value* index) {
  std::string x = ir_value_cached(u, index);
  if (!narrow_index(index->type)) return x;
  if (index->kind == VAL_INT) return std::to_string(static_cast<i64>(constant_index(index)));
  Type* wide = runtime_class_type(u->build, "type", index->type->signed_ ? "int" : "uint");
  return ir_cast(u, x, index->type, wide);
}

// An index of a fixed array known only when it runs, outside the count (Value.number,
// unsigned: a negative index is outside too), calls op3, which never returns: no item
// outside the array is read or written.
void index_check(IrUnit* u, Value* v, const std::string& index) {
  Type* uint_type = runtime_class_type(u->build, "type", "uint");
  ir_panic_if(u, ir_cmp(u, OP_GTE, index, std::to_string(v->number), uint_type), v->op3, "index_out", "index_ok");
}

// An item of a fixed array at a constant index, within the array's bytes: a place of
// the array's own, as a property is of its object.
bool fixed_array_item(Value* v) {
  Value* ref = v->op1;
  Value* array = ref && ref->kind == VAL_REFERENCE ? ref->op1 : nullptr;
  if (!array || !array->type || array->type->kind != TYPE_ARRAY) return false;
  if (!v->op2 || v->op2->kind != VAL_INT || !v->type) return false;
  u64 item = v->type->size();
  u64 room = array->type->size();
  u64 n = constant_index(v->op2);
  return item > 0 && n < room / item && (n + 1) * item <= room;
}

// The address cases of ir_assignable, without the head.
std::string assignable_case(IrUnit* u, Value* v) {
  switch (v->kind) {
    case VAL_DECL:
      if (!v->decl) ir_error(u, "Missing decl (bug)");
      return v->decl->ir_name;
    case VAL_PROP: {
      if (!v->property) ir_error(u, "Missing property (bug)");
      std::string object = ir_object_operand(u, v->op1);
      return ir_gep_bytes(u, object, static_cast<i64>(v->property->offset));
    }
    case VAL_PTRV: {
      std::string ptr = fixed_array_item(v) ? ir_object_operand(u, v->op1) : ir_value_cached(u, v->op1);
      std::string index = index_operand(u, v->op2);
      if (v->op3) index_check(u, v, index);
      return ir_gep(u, ptr, ir_type(v->type), index, "i64");
    }
    case VAL_GLOBAL:
      if (!v->global) ir_error(u, "Missing global (bug)");
      ir_declare_global(u, v->global);
      return v->global->ir_name;
    case VAL_CLASS_INIT:
    case VAL_ARRAY_INIT:
      return ir_value_cached(u, v);
    case VAL_BUFFER_VALUE:
      ir_value_cached(u, v);
      if (!v->decl) ir_error(u, "Missing buffer variable (bug)");
      return v->decl->ir_name;
    case VAL_COPY:
      if (!v->op1) ir_error(u, "Missing wrap value (bug)");
      return ir_assignable_cached(u, v->op1);
    default:
      ir_error(u, "IR: Unknown assignable value: " + kind_text(v->kind));
  }
}

// The value's own address, memoised like ir_assignable_cached; the head is ir_value's.
std::string own_address(IrUnit* u, Value* v) {
  if (!v->ir_ptr_done) {
    v->ir_ptr = assignable_case(u, v);
    v->ir_ptr_done = 1;
  }
  return v->ir_ptr;
}

std::string value_case(IrUnit* u, Value* v) {
  switch (v->kind) {
    case VAL_FUNC:
      if (!v->func) ir_error(u, "Missing func (bug)");
      // A bound method's receiver runs for what it does, also where the method is taken
      // as a value and not called (a call passes the same value as its first argument).
      if (v->op1) ir_value_cached(u, v->op1);
      return ir_func_ref(u, v->func);
    case VAL_STRING:
      if (!v->string_const) ir_error(u, "Missing str object");
      return ir_gep_bytes(u, "@" + v->string_const->symbol, 8);
    case VAL_DECL: {
      Decl* d = v->decl;
      if (!d) ir_error(u, "Missing decl (bug)");
      if (d->in_memory) return ir_load_value(u, d->ir_name, d->type);
      if (d->is_arg) return d->ir_name;
      return d->ir_value;
    }
    case VAL_PROP: {
      if (!v->property) ir_error(u, "Missing property (bug)");
      ir_comment(u, "Read prop: " + v->property->name);
      std::string ptr = own_address(u, v);
      std::string loaded = ir_load_value(u, ptr, v->type);
      if (prop_holds_tagged_ref(v->property)) return clear_tag_bits(u, loaded);
      return loaded;
    }
    case VAL_INT:
      // The zero of a value held inline (a fixed array's, an inline struct's) is an
      // aggregate constant, not a number.
      if (v->type && (v->type->is_inline() || v->type->kind == TYPE_MULTI)) return zero_operand(u, v->type);
      return std::to_string(static_cast<i64>(v->number));
    case VAL_PTRV: {
      std::string ptr = own_address(u, v);
      return ir_load_value(u, ptr, v->type);
    }
    case VAL_BOOL:
      return v->flag ? "1" : "0";
    case VAL_GLOBAL: {
      if (!v->global) ir_error(u, "Missing global in ir_value() (bug)");
      if (!v->global->type) ir_error(u, "Missing global type in ir_value() (bug)");
      std::string ptr = own_address(u, v);
      return ir_load_value(u, ptr, v->global->type);
    }
    case VAL_NULL:
      return zero_operand(u, v->type);
    case VAL_UNDEFINED:
      // Zero, not LLVM's undef: a branch on it, or a call that takes it, would have no
      // defined meaning.
      if (ir_in_memory(v->type)) return ir_zero_value(u, v->type, false);
      return null_operand(v->type);
    case VAL_COPY:
      if (!v->op1) ir_error(u, "Missing wrap value (bug)");
      return ir_value_cached(u, v->op1);
    case VAL_PTR_OFFSET: {
      std::string ptr = ir_value_cached(u, v->op1);
      std::string offset = index_operand(u, v->op2);
      if (!v->element) fatal_line("Missing type for IR value ptr_offset");
      return ir_gep(u, ptr, ir_type(v->element), offset, "i64");
    }
    case VAL_STACK_ALLOC:
      return ir_alloca_bytes(active_ir_func(u), v->number);
    case VAL_REFERENCE:
      return ir_assignable_cached(u, v->op1);
    case VAL_SYMBOL:
      if (Class** cls = u->build->vtables.find(v->symbol)) ir_vtable_global(u, *cls);
      return "@" + v->symbol;
    case VAL_FLOAT: {
      // LLVM takes a float constant as the double of the same value, which must be
      // exact in single precision: round 4-byte floats to it first.
      f64 f = v->float_value;
      if (v->type && v->type->kind == TYPE_FLOAT && v->type->class_ && v->type->size() == 4) {
        f = static_cast<f64>(static_cast<float>(f));
      }
      return float_bits_text(f);
    }
    case VAL_LOAD_INLINE: {
      std::string ptr = ir_value_cached(u, v->op1);
      ir_comment(u, "Load inline value");
      return ir_load_value(u, ptr, v->type);
    }
    case VAL_AND_OR:
    case VAL_THIS_OR_THAT:
    case VAL_ALT_VALUE:
    case VAL_ALT_BLOCK:
    case VAL_VALUE_SCOPE:
    case VAL_SETJMP:
    case VAL_LONGJMP:
    case VAL_INLINE_SCOPE:
    case VAL_COND:
    case VAL_PHI:
      return ir_value_flow(u, v);
    case VAL_DECL_STORE:
      // Never built by the front end; reaching it here is a compiler fault.
      ir_error(u, "Unhandled IR value (bug), type: " + kind_text(v->kind));
    default:
      return ir_value_op(u, v);
  }
}

// A property holding an address without a type of what it addresses: a raw pointer, or
// the collector's GcPtr.
bool raw_pointer_type(Type* t) {
  if (!t) return false;
  if (t->kind == TYPE_RAW_POINTER) return true;
  if (t->kind == TYPE_ARRAY) return raw_pointer_type(t->sub);
  Class* held = class_root(t->get_class());
  return held && held->name == "GcPtr" && in_runtime_namespace(held->file, "gc");
}

bool holds_raw_pointer(Property* prop) { return prop && raw_pointer_type(prop->type); }

// Code outside the runtime and the compiler's own, of which a closure's function is
// too here: it reads its Closure's data as the compiler stored it.
bool program_code(Func* f) { return is_program_code(f) && !is_closure_function(f); }

// A property of one of the runtime's containers touched by other code than theirs: a
// write may break what their code relies on (a length past the block, a block of
// other words), and a raw pointer read out of one (the element block) lets any word be
// stored among the items, which the container's code then reads back as references.
bool exposes_container(Value* v, bool read) {
  if (!read) return true;
  return holds_raw_pointer(v->property);
}

// The code written to the layout of the runtime's class c: the code of c's namespace,
// and the compiler's: the functions it makes (a closure's function, a coroutine's
// entry), a closure's call (it reads the function of a value typed as a closure), and
// the start and await code of a coroutine, read into the function that starts or
// awaits it, whose object is a local that code declares.
bool runtime_class_code(Func* f, Value* v, Class* c) {
  const SourceFile* home = c->file;
  if (home && home->ns && in_runtime_namespace(f->code_file, home->ns->name)) return true;
  if ((f->code_file && f->code_file->generated) || is_closure_function(f)) return true;
  Value* object = v->op1;
  while (object && (object->kind == VAL_COPY || object->kind == VAL_BUFFER_VALUE) && object->op1) object = object->op1;
  if (!object) return false;
  if (object->kind == VAL_DECL && object->decl && object->decl->chunk && object->decl->chunk->file) {
    return object->decl->chunk->file->generated;
  }
  return false;
}

// A raw pointer in an object of one of the runtime's classes addresses memory that the
// class's code manages: a container's items, a closure's data, a coroutine's arguments.
// Read out or written by other code, any word may be stored there, which that code then
// reads back as what it stored: a view of what the class's objects hold (where Closure
// is viewed, so is every closure's data). A raw pointer in an object of the program's
// own classes needs none: the program put it there, and every way of making an address
// of an object (a cast, a conversion, @ref and &, a raw read, C) views what it
// addresses where the address is made.
void note_runtime_memory(Func* f, Value* v, bool read, bool container) {
  Type* object = v->op1 ? v->op1->type : nullptr;
  Class* c = object ? class_root(object->get_class()) : nullptr;
  if (!c || !in_runtime_namespace(c->file)) return;
  if (is_container_class(c)) {
    // Its items may be any word: the container's own class stays whole.
    if (!container && exposes_container(v, read)) note_view(f, object, true);
    return;
  }
  if (!holds_raw_pointer(v->property) || runtime_class_code(f, v, c)) return;
  // Memory of the runtime's other classes (the collector's) may hold any object.
  if (!is_value_object_class(c) && program_code(f)) {
    note_view_all(f);
    return;
  }
  note_view(f, object, false);
}

// The closure value the compiler makes (lower/closures.cpp): a new Closure whose
// function is its own, made without source, cast to the type of that function's calls.
bool closure_of_its_function(Value* v) {
  Value* object = v->op1;
  if (!object || object->kind != VAL_CLASS_INIT || !object->prop_values) return false;
  Value** callee = object->prop_values->find("outer_func");
  return callee && *callee && (*callee)->kind == VAL_FUNC && is_closure_function((*callee)->func);
}

// C may hand back any address as a value of any type its declaration names: an
// argument (it may keep it and return it later, or write into what it refers to), the
// result, an out-pointer, a callback's arguments.
void note_extern(Func* f, Func* callee) {
  for (FuncArg* a : callee->args) note_view(f, a->type, false);
  note_view(f, callee->return_type, false);
  note_view(f, callee->ir_return_type, false);
}

// A function of the runtime's containers that other packages may not call, reached
// where access checks are off: it takes what it is given as the container's own memory
// (a raw block, an index it does not check), which only their own code keeps whole.
// Every class it names may then be seen at any address: its class, its arguments and
// results, and the types it was made for.
bool container_private_func(Func* f, Func* callee) {
  if (!callee || !ir_is_container_code(callee) || (callee->access & 7) == ACCESS_PUBLIC) return false;
  return !in_runtime_namespace(f->code_file);
}

void note_container_func(Func* f, Func* callee) {
  if (callee->class_) note_view(f, callee->class_->get_type(), false);
  for (FuncArg* a : callee->args) note_view(f, a->type, false);
  note_view(f, callee->return_type, false);
  for (auto& [name, t] : callee->generic_types) note_view(f, t, false);
}

// A value that joins others (a value scope's returns, either side of `?:`, `??`, `!?`)
// or is stored as it is (@property_update) takes each as the type `as`, which only
// accepts it (a raw pointer accepts every reference): each is cast to it. A null holds
// no address.
void note_taken_as(Func* f, Type* as, Value* item) {
  if (!item || !item->type || !as || kind_in(as->kind, KINDS_NO_VALUE)) return;
  if (item->type->kind == TYPE_NULL) return;
  note_cast(f, item->type, as);
}

// What holds the memory of a place (ir/class_views.h): the object a property lies in,
// out through the inline values it lies in; for an item of a fixed array, or a place
// reached through a reference, what holds the place referenced; for an item of a
// runtime container's storage, the container's items. A local, a global or a buffered
// value lies in no object.
void note_place_holder(Func* f, Value* place) {
  for (int depth = 0; place && depth < 64; depth++) {
    switch (place->kind) {
      case VAL_PROP: {
        if (place->property) note_class_view(f, place->property->class_);
        Value* object = place->op1;
        if (!object) return;
        if (object->type) note_class_view(f, object->type->get_class());
        if (object->kind == VAL_REFERENCE) {
          place = object->op1;
        } else if (object->type && object->type->is_inline()) {
          place = object;
        } else {
          return;
        }
        break;
      }
      case VAL_PTRV: {
        Value* pointer = place->op1;
        while (pointer && (pointer->kind == VAL_BUFFER_VALUE || pointer->kind == VAL_COPY)) pointer = pointer->op1;
        if (!pointer) return;
        if (pointer->kind == VAL_REFERENCE) {
          place = pointer->op1;
          break;
        }
        Value* object = pointer->kind == VAL_PROP ? pointer->op1 : nullptr;
        Class* c = object && object->type ? object->type->get_class() : nullptr;
        if (c && is_container_class(c)) note_view(f, object->type, true);
        return;
      }
      case VAL_COPY:
        place = place->op1;
        break;
      default:
        return;
    }
  }
}

// A value that yields an address or sees memory raw: it views what holds the memory it
// addresses, and every class its type and its operands' types name.
void note_raw(Func* f, Value* v) {
  if (v->kind == VAL_REFERENCE && v->op1) note_place_holder(f, v->op1);
  note_view(f, v->type, false);
  for (Value* op : {v->op1, v->op2, v->op3}) {
    if (op) note_view(f, op->type, v->container_view);
  }
}

// What the value shows of the classes the function touches (ir/class_views.h): the
// classes whose properties it reads or writes, and those it views. The cases below are
// the ways that keep objects whole; any other value, and any kind not listed, sees
// memory raw. `read`: the value is read, not only given an address to store at.
void note_classes(IrUnit* u, Value* v, bool read) {
  Func* f = u->func ? u->func->func : nullptr;
  if (!f) return;
  auto inline_class = [](Type* t) { return t && t->is_inline_class(); };
  auto extern_func = [](Value* fv) { return fv && fv->kind == VAL_FUNC && fv->func && fv->func->no_body; };
  bool container = v->container_view || ir_is_container_code(f);
  // A reference passed on as a raw pointer: what it refers to may be written raw
  // (mem:copy, @memcpy, @ptrv, C), or it may be stored as a word anywhere; a function's
  // address may be called with any words. A closure keeps its own function's address.
  if (v->raw_from && !container && !(v->kind == VAL_FUNC && is_closure_function(v->func))) {
    note_view(f, v->raw_from, false);
  }
  switch (v->kind) {
    // No address, or typed references copied, compared, passed and returned.
    case VAL_INT:
    case VAL_BOOL:
    case VAL_FLOAT:
    case VAL_NULL:
    case VAL_UNDEFINED:
    case VAL_STRING:
    case VAL_DECL:
    case VAL_BUFFER_VALUE:
    case VAL_COPY:
    case VAL_MATH:
    case VAL_COMPARE:
    case VAL_NOT:
    case VAL_AND_OR:
    case VAL_ALT_BLOCK:
    case VAL_VALUE_SCOPE:
    case VAL_INLINE_SCOPE:
    case VAL_GROUP:
    case VAL_RETURN_VALUE:
    // Steps, stores and atomics of a place: its address serves that access (the
    // place itself is noted where its address is made).
    case VAL_INCR:
    case VAL_DECR:
    case VAL_ATOMIC:
    case VAL_ATOMIC_LOAD:
    // New storage: an object, a fixed array filled item by item.
    case VAL_CLASS_INIT:
    case VAL_ARRAY_INIT:
      return;
    // Values joined into one: typed references as they are, where the types agree.
    case VAL_PHI:
      for (Value* item : v->values) note_taken_as(f, v->type, item);
      return;
    case VAL_THIS_OR_THAT:
      note_taken_as(f, v->type, v->op2);
      note_taken_as(f, v->type, v->op3);
      return;
    case VAL_ALT_VALUE:
      note_taken_as(f, v->type, v->op1);
      note_taken_as(f, v->type, v->op2);
      return;
    case VAL_COND:
      note_taken_as(f, v->type, v->op2);
      return;
    // A store of a value as the place's type (the place is noted where its address is
    // made).
    case VAL_ASSIGN:
    case VAL_ATOMIC_STORE:
      if (v->op1) note_taken_as(f, v->op1->type, v->op2);
      return;
    case VAL_PROP:
      // One property through a reference, its address used by this access alone.
      if (v->property) note_property_class(f, v->property->class_);
      // An inline value lies inside another object.
      if (inline_class(v->type)) note_view(f, v->type, false);
      if (v->op1 && inline_class(v->op1->type)) note_view(f, v->op1->type, false);
      note_runtime_memory(f, v, read, container);
      return;
    case VAL_FUNC:
      if (extern_func(v)) note_extern(f, v->func);
      if (!v->container_view && container_private_func(f, v->func)) note_container_func(f, v->func);
      return;
    case VAL_CALL:
      if (extern_func(v->op1)) {
        note_extern(f, v->op1->func);
        // And what it is given, as it is (varargs take no declared type).
        for (Value* a : v->values) note_view(f, a->raw_from ? a->raw_from : a->type, false);
      }
      return;
    case VAL_GLOBAL:
      note_global(f, v->global, v->runtime_own);
      return;
    case VAL_CAST:
      // A container's casts turn its elements into words and back, and its fresh blocks
      // into objects; a new closure is cast to the type of its own function's calls.
      if (v->container_view || closure_of_its_function(v)) return;
      if (v->op1) {
        note_cast(f, v->op1->type, v->type);
      } else {
        note_view(f, v->type, false);
      }
      return;
    case VAL_PTRV:
      if (v->op1) note_view(f, v->op1->type, v->container_view);
      // Raw memory has no type: a reference read from it may be any address, and one
      // stored into it may be read back as anything (a word, another class). A
      // container's own code reads back only what it stored.
      if (inline_class(v->type) || !v->container_view) note_view(f, v->type, false);
      return;
    default:
      // References, pointer steps, inline values loaded from a pointer, stack areas,
      // symbols, raw copies, jump buffers.
      note_raw(f, v);
      return;
  }
}

}  // namespace

std::string ir_value(IrUnit* u, Value* value) {
  write_head(u, value);
  note_classes(u, value, true);
  if (value->kind > VAL_LOAD_INLINE) ir_error(u, "Unhandled IR value (bug), type: " + kind_text(value->kind));
  return value_case(u, value);
}

std::string ir_value_cached(IrUnit* u, Value* value) {
  if (!value) ir_error(u, "Missing IR value (bug)");
  if (!value->ir_done) {
    value->ir = ir_value(u, value);
    value->ir_done = 1;
    if (value->ir_block.empty()) value->ir_block = active_ir_block(u)->name;
  }
  return value->ir;
}

std::string ir_assignable(IrUnit* u, Value* value) {
  // These evaluate the value itself, whose own head then runs; running it here too
  // would write the pre-statements twice.
  bool self = value->kind == VAL_CLASS_INIT || value->kind == VAL_ARRAY_INIT || value->kind == VAL_BUFFER_VALUE;
  if (!self) write_head(u, value);
  note_classes(u, value, false);
  return assignable_case(u, value);
}

std::string ir_value_bytes(IrUnit* u, Value* value) {
  if (!value || value->ir_done || !ir_in_memory(value->type)) return ir_value_cached(u, value);
  // A place read keeps no memo here, so it may be read again: only a head that is
  // written once (a pre-value) may run first.
  if (!value->pre_ast.empty()) return ir_value_cached(u, value);
  switch (value->kind) {
    case VAL_COPY:
      if (!value->op1 || ir_type(value->op1->type) != ir_type(value->type)) break;
      if (value->pre_value) ir_value_cached(u, value->pre_value);
      note_classes(u, value, true);
      return ir_value_bytes(u, value->op1);
    case VAL_LOAD_INLINE:
      if (!value->op1) break;
      if (value->pre_value) ir_value_cached(u, value->pre_value);
      note_classes(u, value, true);
      return ir_value_cached(u, value->op1);
    case VAL_DECL:
      if (!value->decl || !value->decl->in_memory) break;
      if (value->pre_value) ir_value_cached(u, value->pre_value);
      return value->decl->ir_name;
    case VAL_GLOBAL:
      if (!value->global || value->global->type != value->type) break;
      if (value->pre_value) ir_value_cached(u, value->pre_value);
      note_classes(u, value, true);
      return own_address(u, value);
    case VAL_PROP:
    case VAL_PTRV:
      if (value->pre_value) ir_value_cached(u, value->pre_value);
      note_classes(u, value, true);
      if (value->kind == VAL_PROP) ir_comment(u, "Read prop: " + value->property->name);
      return own_address(u, value);
    default: break;
  }
  return ir_value_cached(u, value);
}

Decl* ir_local_read(Value* v) {
  if (v->kind == VAL_DECL) return v->decl;
  if (v->kind != VAL_LOAD_INLINE) return nullptr;
  Value* ref = v->op1;
  while (ref && ref->kind == VAL_COPY) ref = ref->op1;
  if (!ref || ref->kind != VAL_REFERENCE || !ref->op1 || ref->op1->kind != VAL_DECL) return nullptr;
  return ref->op1->decl;
}

bool ir_is_result_local(IrUnit* u, Value* v, std::string_view place, u64 item) {
  IrFunc* f = u->func;
  return f && f->result_decl && item == f->result_item && place == kResultPointer && ir_local_read(v) == f->result_decl;
}

bool ir_result_in_place(IrUnit* u, Value* v, std::string_view place, u64 item) {
  if (!ir_is_result_local(u, v, place, item)) return false;
  IrFunc* f = u->func;
  std::string from = ir_value_bytes(u, v);
  if (from == f->result_decl->ir_name) return true;
  // Read through a head that made a copy of its own first.
  std::string to = item == kWholeResult ? std::string(place) : ir_field(u, place, ir_type(f->func->ir_return_type), item);
  ir_store_value(u, to, from, v->type);
  return true;
}

bool ir_value_into(IrUnit* u, Value* value, std::string_view place) {
  if (!value || value->ir_done || !ir_in_memory(value->type)) return false;
  switch (value->kind) {
    case VAL_COPY:
      // Its statements, then what it copies, written there.
      if (!value->op1 || ir_type(value->op1->type) != ir_type(value->type)) return false;
      write_head(u, value);
      note_classes(u, value, true);
      if (!ir_value_into(u, value->op1, place)) ir_store_value(u, place, ir_value_bytes(u, value->op1), value->type);
      break;
    case VAL_CALL:
      write_head(u, value);
      note_classes(u, value, true);
      ir_call_into(u, value, place);
      break;
    case VAL_VALUE_SCOPE:
      if (!value->pre_ast.empty() || value->pre_value) return false;
      note_classes(u, value, true);
      if (!ir_value_scope_into(u, value, place)) return false;
      break;
    case VAL_THIS_OR_THAT: {
      // Each branch writes its value there: no join of two copies.
      write_head(u, value);
      note_classes(u, value, true);
      std::string cond = ir_value_cached(u, value->op1);
      IrFunc* f = active_ir_func(u);
      IrBlock* yes = new_ir_block(f, "this_or_that_v1");
      IrBlock* no = new_ir_block(f, "this_or_that_v2");
      IrBlock* after = new_ir_block(f, "this_or_that_after");
      ir_br_cond(u, cond, yes, no);
      for (auto [block, branch] : {std::pair{yes, value->op2}, std::pair{no, value->op3}}) {
        set_active_ir_block(u, block);
        if (!ir_value_into(u, branch, place)) ir_store_value(u, place, ir_value_bytes(u, branch), branch->type);
        ir_br(u, after);
      }
      set_active_ir_block(u, after);
      break;
    }
    case VAL_GROUP: {
      // Each item written into its field: no group of its own to copy from.
      if (value->values.size() < 2) return false;
      write_head(u, value);
      note_classes(u, value, true);
      ir_group_into(u, value, place);
      break;
    }
    case VAL_INT:
    case VAL_NULL:
      // The zero of a value kept in memory, made there.
      write_head(u, value);
      note_classes(u, value, true);
      ir_memset_zero(u, place, ir_size(value->type));
      break;
    case VAL_LOAD_INLINE:
    case VAL_DECL:
    case VAL_GLOBAL:
    case VAL_PROP:
    case VAL_PTRV: {
      // Read where it is, once, now.
      std::string from = ir_value_bytes(u, value);
      if (value->ir_done) return false;
      ir_store_value(u, place, from, value->type);
      return true;
    }
    default:
      return false;
  }
  value->ir = std::string(place);
  value->ir_done = 1;
  value->ir_block = active_ir_block(u)->name;
  return true;
}

bool ir_call_result_into(IrUnit* u, Value* value, std::string_view place) {
  Value* call = value;
  while (call && call->kind == VAL_COPY && call->op1 && ir_type(call->op1->type) == ir_type(call->type)) call = call->op1;
  if (!call || call->kind != VAL_CALL || call->ir_done) return false;
  return ir_value_into(u, value, place);
}

std::string ir_object_operand(IrUnit* u, Value* value) {
  bool bare = value && value->pre_ast.empty() && !value->pre_value;
  if (bare && value->kind == VAL_REFERENCE && value->op1 && !value->ir_done) {
    std::string address = ir_assignable_cached(u, value->op1);
    // Where the operand became available, as the memo records it (a phi takes it).
    if (value->ir_block.empty()) value->ir_block = active_ir_block(u)->name;
    return address;
  }
  return ir_value_cached(u, value);
}

std::string ir_assignable_cached(IrUnit* u, Value* value) {
  if (!value) ir_error(u, "Missing IR value (bug)");
  if (!value->ir_ptr_done) {
    value->ir_ptr = ir_assignable(u, value);
    value->ir_ptr_done = 1;
  }
  return value->ir_ptr;
}

}  // namespace tesk
