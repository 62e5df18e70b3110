// Classes: construction, names, Types, members, operator lookups and immutable variants.
#include "model/classes.h"

#include <string>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "model/class_reading.h"
#include "model/funcs.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "source/records.h"
#include "source/units.h"

namespace tesk {

Class* new_class(Unit* unit, SourceFile* file, AccessLevel access, std::string_view name, u64 kind,
                 GenericNames* generic_names, Chunk* body) {
  Build* b = unit->build;
  Class* c = b->make<Class>();
  c->unit = unit;
  c->build = b;
  c->file = file;
  c->access = access;
  c->body = body;
  c->kind = kind;

  Scope* file_scope = file ? file->scope : nullptr;
  // The class scope's parent is the file scope, or none when there is no file.
  c->scope = make_scope(SCOPE_CLASS, b, file_scope);

  bool anonymous = name.empty();
  // An anonymous class's symbol spells its name with '-', which no declared class
  // name holds.
  std::string symbol;
  // The build-wide counter numbers anonymous classes and structs together. With the counter at 3,
  // a struct gets name anon_struct_3 and symbol anon-struct-3, and the counter moves to 4.
  if (anonymous) {
    std::string n = std::to_string(b->anon_counter);
    c->name = (kind == CLASS_STRUCT ? "anon_struct_" : "anon_class_") + n;
    symbol = (kind == CLASS_STRUCT ? "anon-struct-" : "anon-class-") + n;
    b->anon_counter++;
  } else {
    c->name = std::string(name);
    symbol = c->name;
  }
  Namespace* ns = file ? file->ns : nullptr;
  c->export_name = ns ? export_name(ns, symbol) : symbol;

  Namespace* main_ns = get_main_namespace(b);
  Package* pkg = ns ? ns->package : nullptr;
  // Classes with no package, or in the main or runtime package, show their bare name; classes
  // elsewhere get a namespace-qualified display name.
  if (!pkg || pkg == main_ns->package || pkg->kind == PACKAGE_RUNTIME) {
    if (anonymous)
      c->display_name = kind == CLASS_STRUCT ? "<anonymous-struct>" : "<anonymous-class>";
    else
      c->display_name = c->name;
  } else {
    c->display_name = display_name(ns, c->name);
  }

  c->generic_names = generic_names;
  // A generic class is not documented itself; its instances are collected in generic_instances.
  if (generic_names) {
    c->is_generic = 1;
    c->documented = 0;
    c->generic_instances = b->make<OrderedMap<Class*>>();
  } else {
    c->documented = 1;
  }

  // Registering in the unit list is what lets read_all_class_bodies reach classes created while
  // bodies are read.
  b->classes.push_back(c);
  unit->classes.push_back(c);
  return c;
}

Type* Class::get_type() {
  // The Type is built once and cached, so every caller shares the same Type object.
  if (type_cache) return type_cache;
  u64 tk = 0;
  switch (kind) {
    case CLASS_CLASS: tk = TYPE_CLASS; break;
    case CLASS_STRUCT: tk = TYPE_STRUCT; break;
    case CLASS_POINTER: tk = TYPE_RAW_POINTER; break;
    case CLASS_INTEGER: tk = TYPE_INT; break;
    case CLASS_FLOAT: tk = TYPE_FLOAT; break;
    case CLASS_BOOLEAN: tk = TYPE_BOOL; break;
    default: build_error(build, "Unknown type in function Class.get_type() (compiler bug)");
  }
  Type* t = new_type(build, tk);
  t->class_ = this;
  t->signed_ = signed_;
  t->imut = imut;
  // For a structured class, the cached type is a pointer whose sub is the class type, so values of
  // the class are references.
  if (is_structured()) {
    Type* ref = new_type(build, TYPE_POINTER);
    ref->sub = t;
    t = ref;
  }
  type_cache = t;
  return t;
}

// ---------------------------------------------------------------------------------
// Members

Property* Class::add_prop(std::string_view prop_name, Type* type) {
  // The name is not checked against existing members, nor added to member_names.
  Property* p = build->make<Property>();
  p->name = std::string(prop_name);
  p->type = type;
  p->class_ = this;
  p->access = ACCESS_DEFAULT;
  props.set(prop_name, p);
  return p;
}

Property* Class::get_prop(std::string_view prop_name) {
  if (Property** p = props.find(prop_name)) return *p;
  // A mode falls back to its base's property only when it has no function of that name, so a mode
  // function hides a base property.
  if (mode_base && !funcs.contains(prop_name)) {
    if (Property** p = mode_base->props.find(prop_name)) return *p;
  }
  return nullptr;
}

OrderedMap<Property*>& Class::get_props() {
  Class* root = this;
  while (root->mode_base) root = root->mode_base;
  return root->props;
}

Func* Class::get_function(std::string_view func_name) {
  if (Func** f = funcs.find(func_name)) return *f;
  if (mode_base) {
    // Only the direct base is consulted after the class's own functions.
    if (Func** f = mode_base->funcs.find(func_name)) return *f;
  }
  return nullptr;
}

OrderedMap<Func*> Class::get_functions() {
  OrderedMap<Func*> out;
  // The base's functions are set first and the class's own after them, so for a shared name the
  // class's own function is set last.
  if (mode_base)
    for (auto& [n, f] : mode_base->funcs) out.set(n, f);
  for (auto& [n, f] : funcs) out.set(n, f);
  return out;
}

Group* Class::get_group(std::string_view group_name) {
  if (Group** g = groups.find(group_name)) return *g;
  if (mode_base) {
    if (Group** g = mode_base->groups.find(group_name)) return *g;
  }
  return nullptr;
}

Func* Class::find_to_function(Type* wanted) {
  Class* wanted_class = wanted->get_class();
  for (Func* f : to_funcs) {
    Type* rt = f->return_type;
    if (!rt) continue;
    // The first to-function whose return type is compatible with wanted and of the same class
    // wins.
    if (!wanted->compat(rt, 0)) continue;
    if (rt->get_class() != wanted_class) continue;
    return f;
  }
  return nullptr;
}

Func* Class::find_add_function(Type* right) {
  // The right operand is the parameter after `this`.
  for (Func* f : add_funcs) {
    if (f->args.size() < 2) continue;
    if (f->args[1]->type->compat(right, 0)) return f;
  }
  Class* rc = right->get_class();
  if (!rc) return nullptr;
  for (Func* f : add_funcs) {
    if (f->args.size() < 2) continue;
    if (rc->find_to_function(f->args[1]->type)) return f;
  }
  return nullptr;
}

Func* find_operator_func(const std::vector<Func*>& funcs, Type* left, Type* right) {
  for (Func* f : funcs) {
    if (f->args.size() < 2) continue;
    // The first function whose first two parameters accept left and right is returned.
    if (f->args[0]->type->compat(left, 0) && f->args[1]->type->compat(right, 0)) return f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Use

namespace {

bool holds_gc_refs_in(Type* t, std::vector<Class*>& seen) {
  if (!t) return false;
  if (t->is_gc()) return true;
  // A fixed array is checked through its element type.
  if (t->kind == TYPE_ARRAY) return holds_gc_refs_in(t->sub, seen);
  if (!t->is_inline_class() || !t->class_) return false;
  Class* c = t->class_;
  // A class already on the seen list answers false, which stops the walk on cycles between inline
  // classes.
  for (Class* s : seen)
    if (s == c) return false;
  seen.push_back(c);
  // get_props is used, so a mode is checked through its base's properties.
  for (auto& [name, prop] : c->get_props())
    if (holds_gc_refs_in(prop->type, seen)) return true;
  return false;
}

[[noreturn]] void refuse_inline_value(Parser* p, Type* t, Chunk* at) {
  std::string message = "Inline values of a class that holds GC references are not supported: " + t->to_text();
  // With a parser, the error is raised at its current position; otherwise it is raised at `at`
  // through a fresh parser.
  if (p) parse_error(p, message);
  Parser* q = new_parser(at, nullptr);
  set_chunk(q, at);
  parse_error(q, message);
}

}  // namespace

bool holds_gc_refs(Type* t) {
  std::vector<Class*> seen;
  return holds_gc_refs_in(t, seen);
}

void check_inline_value_type(Parser* p, Type* t, Chunk* at) {
  if (!t->is_inline_class() && t->kind != TYPE_ARRAY) return;
  Build* b = p->build;
  // Property types may not be complete before sizes are done, so the check is queued and run by
  // check_pending_inline_types.
  if (!b->sizes_done) {
    b->pending_inline_types.push_back({at, t});
    return;
  }
  if (holds_gc_refs(t)) refuse_inline_value(p, t, at);
}

void check_pending_inline_types(Build* b) {
  for (auto& [at, t] : b->pending_inline_types)
    if (holds_gc_refs(t)) refuse_inline_value(nullptr, t, at);
  b->pending_inline_types.clear();
}

void Class::mark_used() {
  if (used) return;
  // new_class_used is raised only on the first use of this class.
  if (!used_noted) build->new_class_used = 1;
  used = 1;
  used_noted = 1;
  if (unit) unit->used = 1;
  // The class's gc_action and gc_free functions are kept alive together with the class.
  if (Func** f = funcs.find("gc_action")) (*f)->mark_used();
  if (Func** f = funcs.find("gc_free")) (*f)->mark_used();
}

// ---------------------------------------------------------------------------------
// Immutable variants

std::string Class::vtable_name() const { return made_symbol(export_name, "VTABLE"); }

Class* Class::get_imut() {
  if (imut_variant) return imut_variant;
  // new_class also registers the variant in the build and unit lists; the name, symbols and flags
  // are then overwritten.
  Class* v = new_class(unit, file, access, name, kind, nullptr, body);
  v->name = "imut_" + name;
  // A suffix, not a prefix: the variant of an instance (Vec-<key>-imut) and an instance
  // of the variant (Vec-imut-<key>) are two classes and need two symbols.
  v->export_name = made_symbol(export_name, "imut");
  v->display_name = "imut " + display_name;
  v->body = body;
  v->mutable_class = this;
  v->imut = 1;
  v->is_generic = is_generic;
  v->generic_names = generic_names;
  v->generic_types = generic_types;
  v->slice = slice;
  v->packed = packed;
  imut_variant = v;

  // A generic variant is not read; it only gets its own instance map.
  if (v->is_generic) {
    v->generic_instances = build->make<OrderedMap<Class*>>();
    return v;
  }
  // For an instance, the generic types are bound before its body is read.
  if (v->generic_types && !v->generic_types->empty()) v->bind_generic_types();
  read_class_body(v);
  // Signatures of the functions read so far; the list is copied since reading may add.
  std::vector<Func*> fns;
  for (auto& [n, f] : v->funcs) fns.push_back(f);
  for (Func* f : fns) read_function_types(f);
  // Once sizes are already done, a late variant is sized here, since the size stage will not
  // return to it.
  if (build->sizes_done && !v->determine_size())
    build_error(build, "Cannot determine class size of: " + v->get_type()->to_text());
  return v;
}

void check_offset_functions(Class* cls) {
  if (Func* f = cls->offset_func) {
    Build* b = cls->build;
    if (f->args.empty())
      build_error(b, "The $offset function '" + f->display_name + "' must have atleast 1 argument");
    std::vector<Type*> rets;
    Type* rt = f->return_type;
    // A multi return counts its items, a single type counts one unless its kind is a no-value
    // kind, and no return type counts zero. Exactly one non-void return is required.
    if (rt) {
      if (rt->kind == TYPE_MULTI) {
        if (rt->items) rets = *rt->items;
      } else if (!kind_in(rt->kind, KINDS_NO_VALUE)) {
        rets.push_back(rt);
      }
    }
    if (rets.size() != 1) build_error(b, "The $offset function '" + f->display_name + "' can only have 1 return type");
    if (rets[0]->kind == TYPE_VOID)
      build_error(b, "The $offset function '" + f->display_name + "' cannot have a 'void' return type");
  }
  if (Func* g = cls->offset_assign_func) {
    if (g->args.size() < 2)
      build_error(cls->build, "The $offset_assign function '" + g->display_name + "' must have atleast 2 argument");
  }
}

}  // namespace tesk
