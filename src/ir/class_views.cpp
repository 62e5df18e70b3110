#include "ir/class_views.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "driver/build.h"
#include "model/runtime.h"
#include "model/types.h"
#include "source/records.h"

namespace tesk {

Class* class_root(Class* c) {
  // Variants point one step to their base; the bound only guards against a cycle.
  for (int i = 0; c && i < 16; i++) {
    if (c->mutable_class && c->mutable_class != c) {
      c = c->mutable_class;
    } else if (c->mode_base && c->mode_base != c) {
      c = c->mode_base;
    } else {
      break;
    }
  }
  return c;
}

namespace {

void add_once(std::vector<Class*>& list, Class* c) {
  if (c && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}

// The runtime's class, or none while its namespace is not loaded: no object of it
// exists then. Never a build error, unlike runtime_class.
Class* loaded_runtime_class(Build* b, std::string_view ns, std::string_view name) {
  Package* pkg = b ? b->tesk_package : nullptr;
  Namespace** n = pkg ? pkg->namespaces.find(ns) : nullptr;
  if (!n || !*n || !(*n)->scope) return nullptr;
  Identifier** id = (*n)->scope->identifiers.find(name);
  return id && *id ? (*id)->class_ : nullptr;
}

Class* closure_class(Build* b) { return loaded_runtime_class(b, "core", "Closure"); }
Class* coro_class(Build* b) { return loaded_runtime_class(b, "coro", "Coro"); }

// The objects of closure and coroutine values are the runtime's Closure and Coro, which
// no type of such a value names: whether t names either kind, where each_named_class
// looks (t, what it points to, its classes' generic types, items, arguments, results).
struct ObjectKinds {
  bool fn = false;
  bool co = false;
};

// With `self` clear, only what t holds counts, not t's own kind.
void find_object_kinds(Type* t, ObjectKinds& found, int depth, bool self) {
  if (!t || depth > 16 || (found.fn && found.co)) return;
  if (self) {
    found.fn = found.fn || t->kind == TYPE_FN;
    found.co = found.co || t->kind == TYPE_CO;
  }
  if (t->class_ && t->class_->generic_types) {
    for (Type* g : *t->class_->generic_types) find_object_kinds(g, found, depth + 1, true);
  }
  find_object_kinds(t->sub, found, depth + 1, true);
  if (t->items) {
    for (Type* item : *t->items) find_object_kinds(item, found, depth + 1, true);
  }
  if (t->func_info) {
    for (Type* a : t->func_info->args) find_object_kinds(a, found, depth + 1, true);
    for (Type* r : t->func_info->rets) find_object_kinds(r, found, depth + 1, true);
  }
}

// Calls visit on every class whose objects a value of t may be or point into; with
// `inner_only` not t's own (its class, or the object behind a closure or coroutine).
template <typename Visit>
void each_object_class(Type* t, bool inner_only, const Visit& visit) {
  if (!t) return;
  each_named_class(t, inner_only ? t->get_class() : nullptr, visit, 0);
  ObjectKinds found;
  find_object_kinds(t, found, 0, !inner_only);
  if (found.fn) {
    if (Class* c = closure_class(t->build)) visit(c);
  }
  if (found.co) {
    if (Class* c = coro_class(t->build)) visit(c);
  }
}

// A closure's captured values live in an object of a class that lower/closures.cpp
// makes in the generated-code file, the only classes declared there; the closure's
// `data` holds it, typed as the collector's GcPtr.
bool is_closure_data(const Class* c) { return c->file && c->file->generated; }

// The record a value of t is or refers to: the root of its class or struct, the
// runtime's Closure behind a closure value and Coro behind a coroutine; none for
// numbers, raw pointers and the other kinds, whose places are inside them.
Class* place_record(Type* t) {
  if (t->kind == TYPE_FN) return class_root(closure_class(t->build));
  if (t->kind == TYPE_CO) return class_root(coro_class(t->build));
  Class* c = t->get_class();
  if (!c || (c->kind != CLASS_CLASS && c->kind != CLASS_STRUCT && c->kind != CLASS_SLICE)) return nullptr;
  return class_root(c);
}

void note_retyped(Func* f, Type* from, Type* to, int depth);

// One side has the place, the other none: what it holds is read as anything.
void note_place_pair(Func* f, Type* from, Type* to, int depth) {
  if (from && to) {
    note_retyped(f, from, to, depth + 1);
  } else {
    note_view(f, from ? from : to, false);
  }
}

// Places by position; lists of different lengths do not line up.
void note_place_lists(Func* f, const std::vector<Type*>* from, const std::vector<Type*>* to, int depth) {
  if (from && to && from->size() == to->size()) {
    for (size_t i = 0; i < from->size(); i++) note_retyped(f, (*from)[i], (*to)[i], depth + 1);
    return;
  }
  for (const std::vector<Type*>* list : {from, to}) {
    if (list) {
      for (Type* t : *list) note_view(f, t, false);
    }
  }
}

// What a call passes and returns: the arguments one side passes are read as the
// other's, and so are the results. A signature that can fail returns an error code and
// a message after them: where only one side can, the message is read from whatever the
// other returns there.
void note_signatures(Func* f, FuncInfo* from, FuncInfo* to, int depth) {
  note_place_lists(f, from ? &from->args : nullptr, to ? &to->args : nullptr, depth);
  note_place_lists(f, from ? &from->rets : nullptr, to ? &to->rets : nullptr, depth);
  if ((from && from->can_error) != (to && to->can_error)) {
    note_class_view(f, loaded_runtime_class(f->build, "type", "String"));
  }
}

// A cast reads what a value of `from` holds at each place (the record it is or refers
// to, a pointer's target, a multi value's items, a function's arguments and results, a
// coroutine's results) as what `to` has there. Where both name one record the memory
// is read as it is; elsewhere both sides' classes are viewed.
void note_retyped(Func* f, Type* from, Type* to, int depth) {
  Class* a = place_record(from);
  Class* b = place_record(to);
  if (a != b || depth > 16) {
    note_view(f, from, false);
    note_view(f, to, false);
    return;
  }
  if (a) {
    // One record, whose class's generic types are the instance's own. A closure's calls
    // and a coroutine's results are places beside it, which the runtime's class of
    // the value does not have: a cast to that class forgets them, and any type may be
    // cast out of it (a closure taking a class, seen as Closure, then called with
    // words).
    note_signatures(f, from->kind == TYPE_FN ? from->func_info : nullptr,
                    to->kind == TYPE_FN ? to->func_info : nullptr, depth);
    note_place_lists(f, from->kind == TYPE_CO ? from->items : nullptr, to->kind == TYPE_CO ? to->items : nullptr,
                     depth);
    return;
  }
  if (from->sub || to->sub) note_place_pair(f, from->sub, to->sub, depth);
  note_place_lists(f, from->items, to->items, depth);
  if (from->func_info || to->func_info) note_signatures(f, from->func_info, to->func_info, depth);
}

}  // namespace

void note_view(Func* f, Type* t, bool inner_only) {
  if (!f || !t) return;
  each_object_class(t, inner_only, [f](Class* c) { add_once(f->viewed_classes, class_root(c)); });
}

void note_class_view(Func* f, Class* c) {
  if (f && c) add_once(f->viewed_classes, class_root(c));
}

void note_view_all(Func* f) {
  if (f) f->views_all = 1;
}

bool is_value_object_class(Class* c) {
  Class* root = class_root(c);
  return root && (root == class_root(closure_class(c->build)) || root == class_root(coro_class(c->build)));
}

void note_property_class(Func* f, Class* c) {
  if (f && c) add_once(f->prop_classes, class_root(c));
}

bool is_program_code(const Func* f) {
  if (!f || in_runtime_namespace(f->code_file)) return false;
  return !(f->code_file && f->code_file->generated);
}

void note_global(Func* f, Global* g, bool compiler_own) {
  if (!f || !g) return;
  if (g->extern_) {
    note_view(f, g->type, false);
    return;
  }
  if (compiler_own || !in_runtime_namespace(g->file) || !is_program_code(f)) return;
  AllocatorPool** pool = f->build ? f->build->alloc_pools.find(g->name) : nullptr;
  if (pool && *pool && (*pool)->global == g) return;
  note_view_all(f);
}

void note_cast(Func* f, Type* from, Type* to) {
  // One type names one record at every place.
  if (f && from && to && from != to) note_retyped(f, from, to, 0);
}

bool is_closure_function(const Func* f) {
  if (!f || f->header || f->args.empty() || !f->args[0]->type) return false;
  Class* c = f->args[0]->type->get_class();
  return c && class_root(c) == class_root(closure_class(f->build));
}

bool is_container_class(Class* c) {
  const Class* root = class_root(c);
  if (root && root->generic_base) root = root->generic_base;
  return root && in_runtime_namespace(root->file, "type");
}

void settle_class_views(Build* b) {
  for (Class* c : b->classes) c->viewed = 0;
  std::vector<Class*> work;
  // A class met again at a higher level is taken again: each at most twice.
  auto mark_at = [&work](Class* c, u8 level) {
    c = class_root(c);
    if (!c || c->viewed >= level) return;
    c->viewed = level;
    work.push_back(c);
  };
  auto mark_views_of = [&mark_at](Func* f) -> u8 {
    if (!f->used) return 0;
    // The runtime package's own code makes whole objects of raw memory (a fresh block, a
    // copy), so its views break no record of its containers.
    u8 level = in_runtime_namespace(f->code_file) ? VIEWED_BY_RUNTIME : VIEWED_BY_PROGRAM;
    for (Class* c : f->viewed_classes) mark_at(c, level);
    return f->views_all ? level : u8(0);
  };
  u8 all_level = 0;
  for (Unit* unit : b->units) {
    for (Func* f : unit->funcs) all_level = std::max(all_level, mark_views_of(f));
  }
  for (Func* f : b->functions) all_level = std::max(all_level, mark_views_of(f));
  if (all_level) {
    for (Class* c : b->classes) mark_at(c, all_level);
  }
  // A struct may be laid over any buffer.
  std::vector<Class*> closure_data;
  for (Class* c : b->classes) {
    if (c->kind == CLASS_STRUCT) mark_at(c, VIEWED_BY_PROGRAM);
    if (is_closure_data(c)) closure_data.push_back(c);
  }
  Class* closure = class_root(closure_class(b));
  // What a viewed record holds was read from memory of any kind: the classes of its
  // properties and its generic types are viewed too, by the same code, and so are the
  // data of every closure where closures are.
  while (!work.empty()) {
    Class* c = work.back();
    work.pop_back();
    u8 level = c->viewed;
    auto mark = [&mark_at, level](Class* held) { mark_at(held, level); };
    for (auto& [name, prop] : c->get_props()) each_object_class(prop->type, false, mark);
    if (c->generic_types) {
      for (Type* g : *c->generic_types) each_object_class(g, false, mark);
    }
    if (c == closure) {
      for (Class* data : closure_data) mark(data);
    }
  }
  b->views_settled = 1;
}

bool func_sees_whole_objects(const Func* f) {
  if (!f->build || !f->build->views_settled || f->prop_classes.empty()) return false;
  for (const Class* c : f->prop_classes) {
    if (c->kind != CLASS_CLASS || c->viewed) return false;
  }
  return true;
}

bool container_sees_whole_objects(const Func* f) {
  if (!f->build || !f->build->views_settled) return false;
  for (const Class* c : f->prop_classes) {
    if (c->viewed == VIEWED_BY_PROGRAM) return false;
  }
  return true;
}

}  // namespace tesk
