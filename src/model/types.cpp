// Type records: constructors, copies, variants and their caches, predicates.
#include "model/types.h"

#include "driver/build.h"
#include "driver/errors.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "source/records.h"
#include "util/strings.h"

namespace tesk {

// ---------------------------------------------------------------------------------
// Constructors

Type* new_type(Build* b, u64 kind) {
  // Allocated through the build's `make`; only `kind` and `build` are set here, and every other
  // constructor below starts from this.
  Type* t = b->make<Type>();
  t->kind = kind;
  t->build = b;
  return t;
}

Type* void_type(Build* b) { return new_type(b, TYPE_VOID); }
Type* null_type(Build* b) { return new_type(b, TYPE_NULL); }
Type* none_type(Build* b) { return new_type(b, TYPE_NONE); }
Type* generic_type(Build* b) { return new_type(b, TYPE_GENERIC); }

FuncInfo* new_func_info(Build* b) { return b->make<FuncInfo>(); }
ErrorMap* new_error_map(Build* b) { return b->make<ErrorMap>(); }

// The FuncInfo pointer is stored as given, so this Type and whoever built the info share one
// record.
Type* fnptr_type(Build* b, FuncInfo* info) {
  Type* t = new_type(b, TYPE_FNPTR);
  t->func_info = info;
  return t;
}

Type* fn_type(Build* b, FuncInfo* info) {
  Type* t = new_type(b, TYPE_FN);
  t->func_info = info;
  return t;
}

// The count is taken as given; the array-type readers check it against zero and the size limit.
Type* array_type(Build* b, Type* sub, u64 count) {
  Type* t = new_type(b, TYPE_ARRAY);
  t->sub = sub;
  t->count = count;
  return t;
}

Type* co_type(Build* b, std::vector<Type*>* items, ErrorMap* errors) {
  Type* t = new_type(b, TYPE_CO);
  t->items = items;
  t->errors = errors;
  // True only when there is a map and it holds at least one name, so a coroutine with an empty
  // error list counts as unable to fail.
  t->co_can_error = errors && !errors->empty();
  return t;
}

// Two or more items make a multi holding its own copy of the list; one item is returned itself and
// none gives void. `force` keeps even 0 or 1 items wrapped as a multi, e.g. {i32} with force is
// "(i32)", without it plain i32.
Type* multi_type(Build* b, const std::vector<Type*>& items, bool force) {
  if (items.size() >= 2 || force) {
    Type* t = new_type(b, TYPE_MULTI);
    t->items = b->make<std::vector<Type*>>(items);
    return t;
  }
  if (items.size() == 1) return items[0];
  return void_type(b);
}

// The code is carried as a runtime u32, so `size()` and layout come from that class's size.
Type* error_code_type(Build* b, ErrorMap* errors) {
  Class* u32_class = runtime_class(b, "type", "u32");
  Type* t = new_type(b, TYPE_ERROR);
  t->errors = errors;
  t->class_ = u32_class;
  return t;
}

// A single error as a Type: a fresh one-entry map pairing `name` with `code`.
Type* error_value_type(Build* b, std::string_view name, ErrorCode code) {
  Class* u32_class = runtime_class(b, "type", "u32");
  Type* t = new_type(b, TYPE_ERROR_VALUE);
  t->errors = new_error_map(b);
  t->errors->set(name, code);
  t->class_ = u32_class;
  return t;
}

namespace {
// The results part of a function's signature, as its FuncInfo lists them.
bool same_results(const FuncInfo* info, Type* rt) {
  // Mirrors how `func_pointer_type` fills `rets`: a multi becomes its item list, one value type
  // one entry, and void or other no-value kinds no entries.
  if (rt && rt->kind == TYPE_MULTI && rt->items) return info->rets == *rt->items;
  if (rt && !kind_in(rt->kind, KINDS_NO_VALUE)) return info->rets.size() == 1 && info->rets[0] == rt;
  return info->rets.empty();
}

// Argument and result Types and the error map are compared by pointer, not by structure, so any
// rebuilt Type or map counts as a change.
bool same_signature(const FuncInfo* info, const Func* func) {
  if (info->args.size() != func->args.size()) return false;
  for (size_t i = 0; i < info->args.size(); i++)
    if (info->args[i] != func->args[i]->type) return false;
  return same_results(info, func->return_type) && info->errors == func->errors &&
         info->infinite == func->varargs && info->can_error == func->can_error;
}
}  // namespace

Type* func_pointer_type(Func* func) {
  // Every reference to a function asks for this Type; Types are never changed once made,
  // so one serves them all while the signature is the same.
  if (func->pointer_type && same_signature(func->pointer_type->func_info, func)) return func->pointer_type;
  // Rebuilt whenever the function's signature no longer matches the cached info, and the new Type
  // replaces the cache.
  Build* b = func->build;
  FuncInfo* info = new_func_info(b);
  for (FuncArg* a : func->args) info->args.push_back(a->type);
  Type* rt = func->return_type;
  if (rt) {
    if (rt->kind == TYPE_MULTI && rt->items) {
      info->rets = *rt->items;
    } else if (!kind_in(rt->kind, KINDS_NO_VALUE)) {
      info->rets.push_back(rt);
    }
  }
  info->errors = func->errors;
  info->infinite = func->varargs;
  info->can_error = func->can_error;
  func->pointer_type = fnptr_type(b, info);
  return func->pointer_type;
}

// ---------------------------------------------------------------------------------
// Core types

Type* core_type(Build* b, std::string_view name) { return runtime_class_type(b, "type", name); }
Type* string_type(Build* b) { return core_type(b, "String"); }
Type* int_type(Build* b) { return core_type(b, "int"); }
Type* f64_type(Build* b) { return core_type(b, "f64"); }
Type* ptr_type(Build* b) { return core_type(b, "ptr"); }

std::string type_text(Type* t) { return t ? t->to_text() : std::string(); }

// Walks the value with an explicit stack and returns a label for the first non-nullable function,
// coroutine or structured class reference it finds inside, or null when there is none; fixed
// arrays push their element, and structs and classes push each property's type.
const char* zeroed_reference_kind(Type* t) {
  // Inline values nest without a cycle (each is inside the other's size); a list keeps
  // a deep nesting off the stack.
  std::vector<Type*> todo{t};
  while (!todo.empty()) {
    Type* x = todo.back();
    todo.pop_back();
    if (!x) continue;
    switch (x->kind) {
      case TYPE_POINTER:
        if (!x->nullable && x->sub && x->sub->is_inline_class() && x->sub->class_ && x->sub->class_->is_structured())
          return "class";
        break;
      case TYPE_FN:
      case TYPE_FNPTR:
        if (!x->nullable) return "function";
        break;
      case TYPE_CO:
        if (!x->nullable) return "coroutine";
        break;
      case TYPE_ARRAY:
        todo.push_back(x->sub);
        break;
      case TYPE_STRUCT:
      case TYPE_CLASS:
        if (x->class_) {
          for (auto& entry : x->class_->get_props()) todo.push_back(entry.second->type);
        }
        break;
      default:
        break;
    }
  }
  return nullptr;
}

// An empty result means an undefined value of this type is accepted.
std::string undefined_refusal(Type* t) {
  const char* kind = zeroed_reference_kind(t);
  if (!kind) return {};
  return cat({"A value of a non-nullable ", kind, " type cannot be @undefined"});
}

// Maps a byte size to a runtime number type, e.g. (4, float) gives f32 and (2, signed) gives i16;
// any other size, such as a 2-byte float, is a build error.
Type* number_type(Build* b, u64 size, bool is_float, bool is_signed) {
  std::string_view name;
  if (is_float) {
    if (size == 4) name = "f32";
    if (size == 8) name = "f64";
  } else if (is_signed) {
    if (size == 1) name = "i8";
    if (size == 2) name = "i16";
    if (size == 4) name = "i32";
    if (size == 8) name = "i64";
  } else {
    if (size == 1) name = "u8";
    if (size == 2) name = "u16";
    if (size == 4) name = "u32";
    if (size == 8) name = "u64";
  }
  if (name.empty()) build_error(b, "Cannot generate numeric type for size: " + std::to_string(size));
  return core_type(b, name);
}

// Ranges come from the byte size, e.g. a signed 1-byte int holds -128..127 and an unsigned one
// 0..255; i128 keeps the 64-bit unsigned top of 2^64-1 from overflowing, and sizes above 8 bytes
// are refused.
bool int_type_holds(const Type* t, i128 v) {
  if (t->kind != TYPE_INT) return false;
  u64 bits = 8 * t->size();
  if (bits == 0 || bits > 64) return false;
  i128 lo = t->signed_ ? -(i128(1) << (bits - 1)) : 0;
  i128 hi = (i128(1) << (t->signed_ ? bits - 1 : bits)) - 1;
  return v >= lo && v <= hi;
}

bool int_type_covers(const Type* w, const Type* h) {
  if (w->kind != TYPE_INT || h->kind != TYPE_INT) return false;
  // Same signedness needs an equal or larger size. A signed type covers an unsigned one only when
  // strictly larger (2-byte signed covers 1-byte unsigned, 1-byte signed does not), and an
  // unsigned type never covers a signed one.
  if (w->signed_ == h->signed_) return w->size() >= h->size();
  return w->signed_ && w->size() > h->size();
}

// ---------------------------------------------------------------------------------
// Copies and variants

Type* Type::copy() const {
  // Sub-type, function info, class and error map are shared with the original; only the `items`
  // list is duplicated, so the copy can have its list edited on its own.
  Type* t = build->make<Type>();
  t->kind = kind;
  t->build = build;
  t->sub = sub;
  t->count = count;
  t->func_info = func_info;
  t->class_ = class_;
  t->group = group;
  if (items) t->items = build->make<std::vector<Type*>>(*items);
  t->nullable = nullable;
  t->signed_ = signed_;
  t->imut = imut;
  // A narrowed or nullable coroutine must still carry its errors, and a copy of an
  // enum's Type is still that enum.
  t->errors = errors;
  t->co_can_error = co_can_error;
  t->enum_ = enum_;
  t->interior_ref = interior_ref;
  t->array_value = array_value;
  return t;
}

Type* Type::get_nullable() {
  // Types that are not pointer-sized have no null form and come back unchanged.
  if (nullable || !is_pointer_sized()) return this;
  // One cache field serves both directions: on a non-nullable Type it holds the nullable twin, on
  // a nullable one the non-nullable twin.
  if (nullable_cache) return nullable_cache;
  Type* t = copy();
  t->nullable = 1;
  nullable_cache = t;
  return t;
}

Type* Type::get_non_nullable() {
  if (!nullable || !is_pointer_sized()) return this;
  if (nullable_cache) return nullable_cache;
  Type* t = copy();
  t->nullable = 0;
  nullable_cache = t;
  return t;
}

Type* Type::nullable_like(Type* other) {
  // Multis are matched item by item; items past the end of `other`'s list stay as they are.
  if (is_pointer_sized() && other->nullable) return get_nullable();
  if (kind == TYPE_MULTI && items && other->kind == TYPE_MULTI && other->items) {
    std::vector<Type*> out;
    out.reserve(items->size());
    for (size_t i = 0; i < items->size(); i++) {
      Type* item = (*items)[i];
      out.push_back(i < other->items->size() ? item->nullable_like((*other->items)[i]) : item);
    }
    Type* t = new_type(build, TYPE_MULTI);
    t->items = build->make<std::vector<Type*>>(std::move(out));
    return t;
  }
  return this;
}

Type* Type::get_not_null() {
  // Unlike `get_nullable`, this also sets `not_null`, so the result is a distinct variant from a
  // plain non-nullable copy.
  if (!nullable && not_null) return this;
  if (not_null_cache) return not_null_cache;
  Type* t = copy();
  t->nullable = 0;
  t->not_null = 1;
  not_null_cache = t;
  return t;
}

Type* Type::get_ref() {
  // An inline class value's reference is the class Type itself, which already points at the
  // object.
  if (is_inline_class() && class_) return class_->get_type();
  Type* t = new_type(build, TYPE_POINTER);
  // Pointing at a fixed array folds its count into the pointer, e.g. [i32 x 4] becomes a pointer
  // with sub i32 and count 4 rather than a pointer to an array type. A fresh Type is made on each
  // call.
  if (kind == TYPE_ARRAY && sub) {
    t->sub = sub;
    t->count = count;
  } else {
    t->sub = this;
  }
  return t;
}

Type* Type::get_reference() {
  // Cached, so repeated requests return the same reference Type.
  if (ref_cache) return ref_cache;
  Type* t = get_ref()->copy();
  t->kind = TYPE_REFERENCE;
  ref_cache = t;
  return t;
}

// A count of 0 points at one value; any other count into a fixed array of that many
// items, one item included.
Type* Type::get_pointed() {
  if (kind_in(kind, KINDS_SUB_TEXT) && sub) {
    if (count == 0) return sub;
    // E.g. sub i32 with count 4 gives a new [i32 x 4] array type; count 0 gives i32 itself.
    return array_type(build, sub, count);
  }
  return this;
}

// A fixed-array literal or local is handled through a reference to its items; where a
// refusal names the value, it names the array the user wrote, not that reference.
Type* Type::as_written() {
  if (!array_value || !sub || count == 0 || !kind_in(kind, KINDS_SUB_TEXT)) return this;
  Type* t = array_type(build, sub, count);
  t->imut = imut;
  return t;
}

Class* Type::get_class() const {
  // Besides a direct class, a pointer to an inline class value yields that class, so a class
  // reference and its value type both answer.
  if (class_) return class_;
  if (kind == TYPE_POINTER && sub && sub->is_inline_class()) return sub->class_;
  return nullptr;
}

FuncInfo* Type::get_func_info() const {
  if (!func_info) build_error(build, "Missing function information (compiler bug)");
  return func_info;
}

Type* Type::get_imut() {
  if (imut) return this;
  if (kind == TYPE_FN) {
    Type* t = copy();
    t->imut = 0;
    return t;
  }
  // An inline struct or class value: the value type of the immutable variant.
  if (is_inline_class()) {
    // A class that is already immutable needs no variant.
    if (!class_ || class_->imut) return this;
    return class_->get_imut()->get_type()->sub;
  }
  if (sub && sub->is_inline_class() && sub->class_ && !sub->class_->imut) {
    Type* imut_ref = sub->class_->get_imut()->get_type();
    // The plain class reference shape: the variant's own Type (or its cached twins).
    if (kind == TYPE_POINTER && count == 0 && sub == sub->class_->get_type()->sub) {
      if (nullable) return imut_ref->get_nullable();
      if (not_null) return imut_ref->get_not_null();
      return imut_ref;
    }
    // Any other shape keeps its kind, count and nullability; only the element changes.
    Type* t = copy();
    t->sub = imut_ref->sub;
    return t;
  }
  // Arrays of inline values keep their layout with immutable elements.
  if (kind == TYPE_ARRAY && sub && sub->is_inline()) {
    Type* s = sub->get_imut();
    if (s == sub) return this;
    Type* t = copy();
    t->sub = s;
    return t;
  }
  return this;
}

Type* Type::with_imut(bool imut_flag) {
  // Clearing the flag only undoes an immutable inline class value that has a mutable class to
  // return to; every other Type comes back unchanged.
  if (imut_flag) return get_imut();
  if (imut && is_inline_class() && class_ && class_->imut && class_->mutable_class) {
    Type* t = copy();
    t->class_ = class_->mutable_class;
    t->imut = 0;
    return t;
  }
  return this;
}

Type* Type::get_imut_unless_async() {
  Class* c = get_class();
  // Async classes stay as they are, since their values are never made immutable.
  if (c && c->async) return this;
  return get_imut();
}

bool Type::is_imut_or_async() const {
  // Only inline class values can be mutable here; every other kind counts as immutable.
  if (!is_inline_class()) return true;
  if (class_ && class_->async) return true;
  return imut != 0;
}

bool Type::is_imut_class() const {
  if (!is_inline_class()) return true;
  return !class_ || class_->imut;
}

std::vector<Type*> Type::value_types() {
  if (kind == TYPE_MULTI && items) return *items;
  // Void and the other no-value kinds give an empty list, a multi its items, anything else one
  // value.
  if (kind_in(kind, KINDS_NO_VALUE)) return {};
  return {this};
}

u64 Type::value_count() const {
  if (kind_in(kind, KINDS_NO_VALUE)) return 0;
  if (kind == TYPE_MULTI && items) return items->size();
  return 1;
}

bool Type::is_gc() const {
  if (kind == TYPE_FN) return true;
  // Function values and pointers to class objects are the garbage-collected kinds; a class pointer
  // whose sub has no class stops the build.
  if (kind == TYPE_POINTER && sub && sub->kind == TYPE_CLASS) {
    if (!sub->class_) fatal_build_error("Type has no class: " + to_text() + " (bug)");
    return true;
  }
  return false;
}

// The received Type is turned into a reference first, so a value is checked as its pointer against
// this type.
bool Type::compat_ref(Type* have) const { return compat(have->get_ref(), 0); }

// ---------------------------------------------------------------------------------
// FuncInfo

FuncInfo* FuncInfo::clone(Build* b) const {
  FuncInfo* f = new_func_info(b);
  f->args = args;
  f->rets = rets;
  // The error map is copied into a new one, so changes to the clone's errors leave the original
  // alone.
  f->errors = new_error_map(b);
  if (errors) *f->errors = *errors;
  f->infinite = infinite;
  // `can_error` is recomputed from the copied map rather than copied from the original.
  f->can_error = !f->errors->empty();
  return f;
}

Type* FuncInfo::without_first_arg(Build* b) const {
  FuncInfo* f = clone(b);
  // The first argument is dropped, and a function with no arguments keeps an empty list.
  if (!f->args.empty()) f->args.erase(f->args.begin());
  return fn_type(b, f);
}

Type* FuncInfo::return_type(Build* b) const {
  // Zero results give void, one gives that Type, and two or more a forced multi.
  if (rets.empty()) return void_type(b);
  if (rets.size() == 1) return rets[0];
  return multi_type(b, rets, true);
}

std::vector<Type*> FuncInfo::ir_returns(Build* b) const {
  // A function that can fail returns two extra values after its own: a u32 error code and a
  // String, e.g. {int} becomes {int, u32, String}.
  if (!can_error) return rets;
  std::vector<Type*> out = rets;
  out.push_back(runtime_u32_type(b));
  out.push_back(runtime_string_type(b));
  return out;
}

Type* FuncInfo::ir_return_type(Build* b) const {
  // A scratch FuncInfo reuses `return_type` on the extended list, so a failing function with no
  // results still yields a two-item multi.
  FuncInfo tmp;
  tmp.rets = ir_returns(b);
  return tmp.return_type(b);
}

}  // namespace tesk
