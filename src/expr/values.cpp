// Constructors of Value nodes, one per kind.
#include "expr/values.h"

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"

namespace tesk {

namespace {

// Every constructor here starts from this: a node allocated with the Build's make_func_lived,
// given only its kind and type, all other fields left at their defaults.
Value* new_value(Build* b, u64 kind, Type* type) {
  Value* v = b->make_func_lived<Value>();
  v->kind = kind;
  v->type = type;
  return v;
}

// Constructors without a Build argument allocate in the Build of a Type they carry.
Build* build_of(Type* t) { return t->build; }

// Shared by the math, compare, and_or and atomic constructors: the left and right operands go to
// op1 and op2, and the OpCode is kept in `number`.
Value* binary(u64 kind, Value* left, Value* right, u64 op, Type* type) {
  Value* v = new_value(build_of(type), kind, type);
  v->op1 = left;
  v->op2 = right;
  v->number = op;
  return v;
}

}  // namespace

// The node's type is the pointer type of the function, so a function named as a value is typed as
// its address.
Value* value_func(Func* func) {
  Value* v = new_value(func->build, VAL_FUNC, func_pointer_type(func));
  v->func = func;
  return v;
}

Value* value_string(Build* b, StringConst* sc) {
  Value* v = new_value(b, VAL_STRING, string_type(b));
  v->string_const = sc;
  return v;
}

Value* value_decl(Decl* decl) {
  // Making the node also marks the declaration used, so each read of a local counts as a use
  // without a separate step.
  Value* v = new_value(build_of(decl->type), VAL_DECL, decl->type);
  v->decl = decl;
  decl->used = 1;
  return v;
}

Value* value_prop(Property* prop, Value* object) {
  Type* t = prop->type;
  // Reading a property through an immutable object yields the immutable form of the property's
  // type, even where the property itself is mutable.
  if (object->type && object->type->imut) t = t->get_imut();
  Value* v = new_value(build_of(prop->type), VAL_PROP, t);
  v->op1 = object;
  v->property = prop;
  return v;
}

Value* value_int(u64 number, Type* type) {
  Value* v = new_value(build_of(type), VAL_INT, type);
  v->number = number;
  return v;
}

Value* value_float(f64 number, Type* type) {
  Value* v = new_value(build_of(type), VAL_FLOAT, type);
  v->float_value = number;
  return v;
}

Value* value_return_value(Value* multi, u64 index, Type* type) {
  Value* v = new_value(build_of(type), VAL_RETURN_VALUE, type);
  v->op1 = multi;
  // The multi-result value is both the operand and the pre_value, so the node can read item
  // `index` of it and also has it evaluated first.
  v->pre_value = multi;
  v->number = index;
  return v;
}

Value* value_memcpy(Build* b, Value* dest, Value* src, Value* count) {
  Value* v = new_value(b, VAL_MEMCPY, void_type(b));
  v->op1 = dest;
  v->op2 = src;
  v->op3 = count;
  return v;
}

Value* value_math(Value* left, Value* right, u64 op, Type* type) { return binary(VAL_MATH, left, right, op, type); }

Value* value_compare(Value* left, Value* right, u64 op, Type* type) {
  return binary(VAL_COMPARE, left, right, op, type);
}

Value* value_and_or(Value* left, Value* right, u64 op, Type* type) {
  // Example: for `a || b` with a.false_decls = {x} and b.false_decls = {y}, the result's false
  // list is {x, y} and the true lists of both operands are emptied. When the left list is
  // non-empty, the right list is appended to the left operand's own vector before it is copied, so
  // the left operand keeps the merged list as well.
  Value* v = binary(VAL_AND_OR, left, right, op, type);
  // "a || b" is false only when both are: facts of both false lists hold. "a && b"
  // likewise for the true lists. The other list of each operand no longer applies.
  bool is_or = op == OP_OR;
  std::vector<Decl*>& l = is_or ? left->false_decls : left->true_decls;
  std::vector<Decl*>& r = is_or ? right->false_decls : right->true_decls;
  if (l.empty()) {
    (is_or ? v->false_decls : v->true_decls) = r;
  } else {
    // This appends into the left operand's vector itself, not into a copy.
    l.insert(l.end(), r.begin(), r.end());
    (is_or ? v->false_decls : v->true_decls) = l;
  }
  if (is_or) {
    left->true_decls.clear();
    right->true_decls.clear();
  } else {
    left->false_decls.clear();
    right->false_decls.clear();
  }
  return v;
}

Value* value_atomic(Value* target, Value* value, u64 op) {
  return binary(VAL_ATOMIC, target, value, op, target->type);
}

Value* value_atomic_store(Value* target, Value* value) {
  return binary(VAL_ATOMIC_STORE, target, value, 0, target->type);
}

Value* value_atomic_load(Value* target) {
  Value* v = new_value(build_of(target->type), VAL_ATOMIC_LOAD, target->type);
  v->op1 = target;
  return v;
}

// The result is typed as the element, and the element is also kept in `element` for IR generation.
Value* value_ptrv(Value* pointer, Type* element, Value* index) {
  Value* v = new_value(build_of(element), VAL_PTRV, element);
  v->op1 = pointer;
  v->op2 = index;
  v->element = element;
  return v;
}

Value* value_ptr_offset(Value* pointer, Value* offset, Type* element) {
  Build* b = build_of(pointer->type);
  Value* v = new_value(b, VAL_PTR_OFFSET, core_type(b, "ptr"));
  v->op1 = pointer;
  v->op2 = offset;
  // With no element given, the offset is taken over u8 elements.
  v->element = element ? element : core_type(b, "u8");
  return v;
}

Value* value_incr(Value* target, u8 prefix) {
  Value* v = new_value(build_of(target->type), VAL_INCR, target->type);
  v->op1 = target;
  // Only the low bit of `prefix` is kept, so any odd value selects the prefix form.
  v->flag = prefix & 1;
  return v;
}

Value* value_decr(Value* target, u8 prefix) {
  Value* v = new_value(build_of(target->type), VAL_DECR, target->type);
  v->op1 = target;
  v->flag = prefix & 1;
  return v;
}

Value* value_bool(Build* b, u8 flag) {
  Value* v = new_value(b, VAL_BOOL, core_type(b, "bool"));
  v->flag = flag & 1;
  return v;
}

Value* note_container_view(Parser* p, Value* v) {
  // Marked only when the parser is reading a file of the runtime's "type" namespace. A null parser
  // or chunk leaves the value unmarked.
  if (p && p->chunk && in_runtime_namespace(p->chunk->file, "type")) v->container_view = 1;
  return v;
}

Value* value_cast(Value* value, Type* type) {
  Value* v = new_value(build_of(type), VAL_CAST, type);
  v->op1 = value;
  return v;
}

Value* value_not(Value* value) {
  Value* v = new_value(build_of(value->type), VAL_NOT, value->type);
  v->op1 = value;
  return v;
}

Value* value_global(Global* global) {
  // A global with no type yet is reported as a build error instead of producing an untyped node.
  if (!global->type) build_error(global->build, "Missing global type (bug). Name: " + global->name);
  Value* v = new_value(global->build, VAL_GLOBAL, global->type);
  v->global = global;
  return v;
}

// This form makes the type nullable, while value_null_plain below keeps the given type unchanged.
Value* value_null(Type* type) { return new_value(build_of(type), VAL_NULL, type->get_nullable()); }

Value* value_null_plain(Type* type) { return new_value(build_of(type), VAL_NULL, type); }

// Choice by type: void gives nullptr, so callers must handle a missing value. Pointer-sized types
// give a null typed non-nullable. Floats give 0.0, and everything else gives the integer 0.
Value* value_default(Type* type) {
  if (type->kind == TYPE_VOID) return nullptr;
  if (type->is_pointer_sized()) {
    Value* v = value_null(type);
    v->type = v->type->get_non_nullable();
    return v;
  }
  if (type->kind == TYPE_FLOAT) {
    Value* v = new_value(build_of(type), VAL_FLOAT, type);
    v->float_value = 0.0;
    return v;
  }
  return value_int(0, type);
}

Value* value_undefined(Build* b) { return new_value(b, VAL_UNDEFINED, void_type(b)); }

Value* value_stack_alloc(Build* b, u64 bytes) {
  Value* v = new_value(b, VAL_STACK_ALLOC, core_type(b, "ptr"));
  v->number = bytes;
  return v;
}

Value* value_this_or_that(Value* cond, Value* when_true, Value* when_false, Type* type) {
  Value* v = new_value(build_of(type), VAL_THIS_OR_THAT, type);
  v->op1 = cond;
  v->op2 = when_true;
  v->op3 = when_false;
  return v;
}

Value* value_group(Build* b, const std::vector<Value*>& values, u8 force) {
  // A single value without the force bit is returned as it is, with no group node. With the bit
  // set, even one value gets a group of one item.
  if (values.size() == 1 && !(force & 1)) return values[0];
  std::vector<Type*> types;
  types.reserve(values.size());
  for (Value* item : values) types.push_back(item->type);
  Value* v = new_value(b, VAL_GROUP, multi_type(b, types, force & 1));
  v->values = values;
  // The same list serves as both `values` and `items`, so a group reads like a call's results.
  v->items = values;
  return v;
}

Value* value_value_scope(Scope* scope, Value* phi) {
  Value* v = new_value(build_of(phi->type), VAL_VALUE_SCOPE, phi->type);
  v->scope = scope;
  v->op1 = phi;
  return v;
}

Value* value_setjmp(Build* b, Value* buffer) {
  Value* v = new_value(b, VAL_SETJMP, core_type(b, "i32"));
  v->op1 = buffer;
  return v;
}

Value* value_longjmp(Build* b, Value* buffer) {
  Value* v = new_value(b, VAL_LONGJMP, void_type(b));
  v->op1 = buffer;
  return v;
}

Value* value_symbol(std::string_view name, Type* type) {
  Value* v = new_value(build_of(type), VAL_SYMBOL, type);
  v->symbol = std::string(name);
  return v;
}

Value* value_assign(Value* target, Value* value) {
  Value* v = new_value(build_of(target->type), VAL_ASSIGN, target->type);
  v->op1 = target;
  v->op2 = value;
  return v;
}

Value* value_copy(Value* value) {
  Value* v = new_value(build_of(value->type), VAL_COPY, value->type);
  v->op1 = value;
  return v;
}

Value* value_copy(Value* pre_value, Value* value) {
  Value* v = value_copy(value);
  v->pre_value = pre_value;
  return v;
}

Value* value_cond(Value* cond, Value* value) {
  Value* v = new_value(build_of(value->type), VAL_COND, value->type);
  v->op1 = cond;
  v->op2 = value;
  return v;
}

Value* value_error_check(Build* b, Value* call) {
  Value* code = call->err_code;
  if (!code) build_error(b, "Missing error code value (bug)");
  Value* zero = value_int(0, code->type);
  return value_compare(code, zero, OP_NE, core_type(b, "bool"));
}

Value* value_inline_scope(Scope* scope, Type* type) {
  Value* v = new_value(build_of(type), VAL_INLINE_SCOPE, type);
  v->scope = scope;
  return v;
}

Value* value_phi(const std::vector<Value*>& values, Type* type) {
  Value* v = new_value(build_of(type), VAL_PHI, type);
  v->values = values;
  return v;
}

Value* value_reference(ParseContext* ctx, Value* value, u8 stable) {
  bool global = false;
  // Only locals, properties, pointer element reads, buffer values and globals can be referenced.
  // Any other kind reports an error at the parse context.
  switch (value->kind) {
    case VAL_DECL:
    case VAL_PROP:
    case VAL_PTRV:
    case VAL_BUFFER_VALUE: break;
    case VAL_GLOBAL: global = true; break;
    default: error_at(ctx, "Trying to get reference from non-assignable value");
  }
  Type* t = value->type;
  Type* r;
  // Globals and stable requests take the ref type. Other places take the reference type, which may
  // be narrowed below.
  if (global || (stable & 1)) {
    r = t->get_ref();
  } else {
    r = t->get_reference();
    // A reference to an inline value inside a GC object may be used but not stored. The
    // mark belongs to this value: the cached reference Type serves every other one.
    if (t->is_inline() && value->kind == VAL_PROP && value->op1 && value->op1->type && value->op1->type->is_gc()) {
      // The cached reference Type is copied before marking, so only this node carries
      // interior_ref.
      r = r->copy();
      r->interior_ref = 1;
    }
  }
  Value* v = new_value(build_of(t), VAL_REFERENCE, r);
  v->op1 = value;
  return v;
}

Value* value_array_stand_in(Value* ref) {
  Type* t = ref->type;
  // Returned unchanged when the type is already marked, is not a reference or pointer, has no sub
  // type, or has a count of zero.
  if (!t || t->array_value || !t->sub || t->count == 0 || (t->kind != TYPE_REFERENCE && t->kind != TYPE_POINTER))
    return ref;
  // The mark belongs to this value: the cached reference Type serves `&` too.
  t = t->copy();
  // The node's own type is replaced in place by a marked copy, and the same node is returned.
  t->array_value = 1;
  ref->type = t;
  return ref;
}

// Wraps only a pointer-sized type of a kind in KINDS_SUB_TEXT whose pointed type is inline. Every
// other value comes back unwrapped.
Value* value_load_inline(Value* value) {
  Type* t = value->type;
  if (!t || !t->is_pointer_sized()) return value;
  if (!kind_in(t->kind, KINDS_SUB_TEXT) || !t->sub) return value;
  Type* loaded = t->get_pointed();
  if (!loaded->is_inline()) return value;
  Value* v = new_value(build_of(t), VAL_LOAD_INLINE, loaded);
  v->op1 = value;
  return v;
}

Value* value_load_inline(Value* pointer, Type* as) {
  Value* v = new_value(build_of(as), VAL_LOAD_INLINE, as);
  v->op1 = pointer;
  return v;
}

// Returns null unless the type is a reference or pointer to a single non-inline value with no
// count and no class. Otherwise it returns the sub type that value_held reads.
Type* held_value_type(Type* t) {
  if (!t || (t->kind != TYPE_REFERENCE && t->kind != TYPE_POINTER)) return nullptr;
  // A count points into a fixed array (of one item too), not at one value.
  if (!t->sub || t->count != 0 || t->get_class() || t->sub->is_inline()) return nullptr;
  return t->sub;
}

Value* value_held(Value* location) {
  Type* held = held_value_type(location->type);
  if (!held) return location;
  // The held value is read as element 0 through the location.
  return value_ptrv(location, held, value_int(0, int_type(build_of(held))));
}

// Example: a property of an object whose type is GC gives STORE_OBJECT with that object. A
// property of a `&local` struct keeps walking to the local and gives the empty result.
StoreBarrier store_barrier(Value* target) {
  if (!target->type || !target->type->is_gc()) return {};
  // Walks from the place to the memory it lies in: a property lies in its object, and
  // a place reached through a reference lies where the referenced place does. A pointer
  // from anywhere else may point into a heap object.
  Value* place = target;
  for (;;) {
    switch (place->kind) {
      case VAL_DECL:
      case VAL_BUFFER_VALUE: return {};
      // A global gets a plain store, and it reports itself as shared only when it is marked
      // shared.
      case VAL_GLOBAL: return {STORE_PLAIN, nullptr, place->global && place->global->shared ? place->global : nullptr};
      case VAL_PROP: {
        Value* object = place->op1;
        // A property with no object, or a pointer read not reached through a reference, may lie in
        // a heap object, so any store barrier is used.
        if (!object) return {STORE_ANY, nullptr};
        if (object->type && object->type->is_gc()) return {STORE_OBJECT, object};
        if (object->kind == VAL_REFERENCE && object->op1) {
          place = object->op1;
          break;
        }
        // A struct, which the collector does not trace, or the fresh object of a
        // literal (reached through an untyped copy of its allocation), which is young.
        return {};
      }
      case VAL_PTRV: {
        Value* pointer = place->op1;
        if (!pointer || pointer->kind != VAL_REFERENCE || !pointer->op1) return {STORE_ANY, nullptr};
        place = pointer->op1;
        break;
      }
      default: return {STORE_ANY, nullptr};
    }
  }
}

Value* value_share_check(ParseContext* ctx, Scope* scope, Value* target, Value* value) {
  // Nothing is checked unless the target is a shared global. Otherwise the stored value is passed
  // through the runtime's share_null_check call, and that call is returned.
  if (!store_barrier(target).shared) return nullptr;
  Build* b = scope->build;
  Func* check = runtime_func(b, "gc", "share_null_check");
  context_note_func(ctx, check);
  return value_function_call(b, scope, value_func(check), {value});
}

void note_store_barrier(ParseContext* ctx, Value* target) {
  StoreBarrier barrier = store_barrier(target);
  // A plain store needs no runtime function. A store into a GC object notes property_update, and
  // every other kind notes store_ref.
  if (barrier.kind == STORE_PLAIN) return;
  Build* b = build_of(target->type);
  context_note_func(ctx, runtime_func(b, "gc", barrier.kind == STORE_OBJECT ? "property_update" : "store_ref"));
}

}  // namespace tesk
