#include "ir/class_views.h"

#include <algorithm>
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

}  // namespace

void note_view(Func* f, Type* t, bool inner_only) {
  if (!f || !t) return;
  Class* top = inner_only ? t->get_class() : nullptr;
  each_named_class(t, top, [f](Class* c) { add_once(f->viewed_classes, class_root(c)); }, 0);
}

void note_class_view(Func* f, Class* c) {
  if (f && c) add_once(f->viewed_classes, class_root(c));
}

void note_property_class(Func* f, Class* c) {
  if (f && c) add_once(f->prop_classes, class_root(c));
}

bool one_object_types(Type* a, Type* b) {
  Class* ca = a ? a->get_class() : nullptr;
  Class* cb = b ? b->get_class() : nullptr;
  return ca && cb && class_root(ca) == class_root(cb);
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
  for (Class* c : b->classes) {
    if (c->kind == CLASS_STRUCT) mark_at(c, VIEWED_BY_PROGRAM);
  }
  // What a viewed record holds was read from memory of any kind: the classes of its
  // properties and its generic types are viewed too, by the same code.
  while (!work.empty()) {
    Class* c = work.back();
    work.pop_back();
    u8 level = c->viewed;
    auto mark = [&mark_at, level](Class* held) { mark_at(held, level); };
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

bool container_sees_whole_objects(const Func* f) {
  if (!f->build || !f->build->views_settled) return false;
  for (const Class* c : f->prop_classes) {
    if (c->viewed == VIEWED_BY_PROGRAM) return false;
  }
  return true;
}

}  // namespace tesk
