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

}  // namespace

void note_view(Func* f, Type* t, bool inner_only) {
  if (!f || !t) return;
  each_object_class(t, inner_only, [f](Class* c) { add_once(f->viewed_classes, class_root(c)); });
}

void note_class_view(Func* f, Class* c) {
  if (f && c) add_once(f->viewed_classes, class_root(c));
}

void note_property_class(Func* f, Class* c) {
  if (f && c) add_once(f->prop_classes, class_root(c));
}

bool one_object_types(Type* a, Type* b) {
  if (!a || !b) return false;
  Class* ca = a->get_class();
  Class* cb = b->get_class();
  if (ca && cb) return class_root(ca) == class_root(cb);
  auto behind = [](Type* value, Class* object) {
    if (!object) return false;
    Class* root = class_root(object);
    if (value->kind == TYPE_FN) return root == closure_class(value->build);
    if (value->kind == TYPE_CO) return root == coro_class(value->build);
    return false;
  };
  return behind(a, cb) || behind(b, ca);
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
  auto mark_views_of = [&mark_at](Func* f) {
    if (!f->used) return;
    // The runtime package's own code makes whole objects of raw memory (a fresh block, a
    // copy), so its views break no record of its containers.
    u8 level = in_runtime_namespace(f->code_file) ? VIEWED_BY_RUNTIME : VIEWED_BY_PROGRAM;
    for (Class* c : f->viewed_classes) mark_at(c, level);
  };
  for (Unit* unit : b->units) {
    for (Func* f : unit->funcs) mark_views_of(f);
  }
  for (Func* f : b->functions) mark_views_of(f);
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
