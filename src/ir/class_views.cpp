#include "ir/class_views.h"

#include <algorithm>
#include <vector>

#include "driver/build.h"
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

constexpr int kMaxTypeDepth = 16;

void add_once(std::vector<Class*>& list, Class* c) {
  if (c && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}

// Calls visit on every class t names: its own (unless it is `skip`), what it points to,
// the generic types of those classes, the items of a multi value and the arguments and
// results of a function type (a function seen at another type receives its arguments
// as the types it declares).
template <typename Visit>
void each_named_class(Type* t, Class* skip, const Visit& visit, int depth) {
  if (!t || depth > kMaxTypeDepth) return;
  if (Class* own = t->class_) {
    if (own != skip) visit(own);
    if (own->generic_types) {
      for (Type* g : *own->generic_types) each_named_class(g, nullptr, visit, depth + 1);
    }
  }
  each_named_class(t->sub, skip, visit, depth + 1);
  if (t->items) {
    for (Type* item : *t->items) each_named_class(item, nullptr, visit, depth + 1);
  }
  if (t->func_info) {
    for (Type* a : t->func_info->args) each_named_class(a, nullptr, visit, depth + 1);
    for (Type* r : t->func_info->rets) each_named_class(r, nullptr, visit, depth + 1);
  }
}

}  // namespace

void note_view(Func* f, Type* t, bool inner_only) {
  if (!f || !t) return;
  Class* top = inner_only ? t->get_class() : nullptr;
  each_named_class(t, top, [f](Class* c) { add_once(f->viewed_classes, class_root(c)); }, 0);
}

void note_property_class(Func* f, Class* c) {
  if (f && c) add_once(f->prop_classes, class_root(c));
}

void settle_class_views(Build* b) {
  for (Class* c : b->classes) c->viewed = 0;
  std::vector<Class*> work;
  auto mark = [&work](Class* c) {
    c = class_root(c);
    if (!c || c->viewed) return;
    c->viewed = 1;
    work.push_back(c);
  };
  auto mark_views_of = [&mark](Func* f) {
    if (!f->used) return;
    for (Class* c : f->viewed_classes) mark(c);
  };
  for (Unit* unit : b->units) {
    for (Func* f : unit->funcs) mark_views_of(f);
  }
  for (Func* f : b->functions) mark_views_of(f);
  // A struct may be laid over any buffer.
  for (Class* c : b->classes) {
    if (c->kind == CLASS_STRUCT) mark(c);
  }
  // What a viewed record holds was read from memory of any kind: the classes of its
  // properties and its generic types are viewed too. Each class is taken once.
  while (!work.empty()) {
    Class* c = work.back();
    work.pop_back();
    for (auto& [name, prop] : c->get_props()) each_named_class(prop->type, nullptr, mark, 0);
    if (c->generic_types) {
      for (Type* g : *c->generic_types) each_named_class(g, nullptr, mark, 0);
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

}  // namespace tesk
