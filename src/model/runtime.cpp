// Lookups of runtime-package items.
#include "model/runtime.h"

#include <new>
#include <string>

#include "driver/build.h"
#include "driver/errors.h"
#include "model/class_reading.h"
#include "model/types.h"
#include "source/records.h"

namespace tesk {

// True only when the file has a namespace whose package is the build's runtime package. An empty
// ns accepts any namespace of that package, while in_runtime_namespace(f, "type") is false for a
// file of the package's "io" namespace.
bool in_runtime_namespace(const SourceFile* file, std::string_view ns) {
  const Namespace* at = file ? file->ns : nullptr;
  return at && at->package && at->package == at->build->tesk_package && (ns.empty() || at->name == ns);
}

Package* get_tesk_package(Build* b) {
  if (!b->tesk_package) build_error(b, "Cannot find tesk package (bug)");
  return b->tesk_package;
}

Namespace* get_main_namespace(Build* b) {
  if (!b->main_namespace) build_error(b, "Cannot find main:main namespace (bug)");
  return b->main_namespace;
}

// Where a lookup found its result: the positions of the namespace in the package and of
// the name in the namespace's scope. A hit is taken only after checking that those
// entries still hold exactly the keys asked for, so it gives what a fresh lookup would,
// whatever was added, overwritten or erased since.
struct RuntimeSlot {
  // The package the positions were taken in. A slot left null, or filled for another package,
  // never hits.
  Package* pkg = nullptr;
  // ns_pos indexes pkg->namespaces.entries(); id_pos indexes that namespace's scope identifiers.
  u32 ns_pos = 0;
  u32 id_pos = 0;
};

namespace {

// Slot count of the lookup cache. It must stay a power of two, because runtime_slot_index masks
// with kRuntimeSlots - 1. Two keys that land in one slot replace each other's entry, and the later
// lookup then misses and refills it: this costs a search, never a wrong result.
constexpr size_t kRuntimeSlots = 256;

// Cheap hash built from the two lengths and a few characters: the first, middle and last of the
// name, and the first of ns. For example, name "u32" in ns "type": h = 3*131+4 = 397, then 397*31
// + 117*7 + 50 + 51*3 = 13329, then 13329*17 + 116 = 226709, and 226709 & 255 = 149.
size_t runtime_slot_index(std::string_view ns, std::string_view name) {
  size_t h = name.size() * 131 + ns.size();
  if (!name.empty()) h = h * 31 + u8(name[0]) * 7 + u8(name.back()) + u8(name[name.size() / 2]) * 3;
  if (!ns.empty()) h = h * 17 + u8(ns[0]);
  return h & (kRuntimeSlots - 1);
}

// Returns the cached identifier only when the slot was filled for this same package and both
// stored positions are still in range and still hold exactly the keys asked for. Any mismatch
// gives null and the caller searches again. Positions index entries(), the same order that
// index_of reports.
Identifier* runtime_cached(Package* pkg, const RuntimeSlot& slot, std::string_view ns, std::string_view name) {
  if (slot.pkg != pkg) return nullptr;
  const auto& nss = pkg->namespaces.entries();
  if (slot.ns_pos >= nss.size() || nss[slot.ns_pos].first != ns) return nullptr;
  Namespace* n = nss[slot.ns_pos].second;
  if (!n || !n->scope) return nullptr;
  const auto& ids = n->scope->identifiers.entries();
  if (slot.id_pos >= ids.size() || ids[slot.id_pos].first != name) return nullptr;
  return ids[slot.id_pos].second;
}

}  // namespace

// The first call allocates the slot table in the build arena and constructs every slot with a null
// package, so no slot hits before it is filled. On a miss, the namespace and the name are found by
// index_of. A missing namespace or name is reported as a build error. Otherwise their positions
// are stored in the slot for the next lookup of the same keys.
Identifier* runtime_identifier(Build* b, std::string_view ns, std::string_view name) {
  Package* pkg = get_tesk_package(b);
  if (!b->runtime_slots) {
    b->runtime_slots = static_cast<RuntimeSlot*>(b->arena.alloc(kRuntimeSlots * sizeof(RuntimeSlot), alignof(RuntimeSlot)));
    for (size_t i = 0; i < kRuntimeSlots; i++) new (&b->runtime_slots[i]) RuntimeSlot();
  }
  RuntimeSlot& slot = b->runtime_slots[runtime_slot_index(ns, name)];
  if (Identifier* id = runtime_cached(pkg, slot, ns, name)) return id;
  size_t ns_pos = pkg->namespaces.index_of(ns);
  Namespace* n = ns_pos == OrderedMap<Namespace*>::npos ? nullptr : pkg->namespaces.entries()[ns_pos].second;
  if (!n) build_error(b, "Compiler bug | Missing tesk namespace: " + std::string(ns));
  Scope* scope = n->scope;
  size_t id_pos = scope ? scope->identifiers.index_of(name) : IdentifierMap::npos;
  Identifier* id = id_pos == IdentifierMap::npos ? nullptr : scope->identifiers.entries()[id_pos].second;
  if (!id) build_error(b, "Compiler bug | Missing tesk identifier: " + std::string(name));
  slot = RuntimeSlot{pkg, u32(ns_pos), u32(id_pos)};
  return id;
}

Func* runtime_func(Build* b, std::string_view ns, std::string_view name) {
  Identifier* id = runtime_identifier(b, ns, name);
  if (!id->func) build_error(b, "Compiler bug | Identifier is not a function");
  return id->func;
}

Class* runtime_class(Build* b, std::string_view ns, std::string_view name) {
  Identifier* id = runtime_identifier(b, ns, name);
  if (!id->class_) build_error(b, "Compiler bug | Identifier is not a class");
  return id->class_;
}

Global* runtime_global(Build* b, std::string_view ns, std::string_view name) {
  Identifier* id = runtime_identifier(b, ns, name);
  if (!id->global) build_error(b, "Compiler bug | Identifier is not a global variable");
  return id->global;
}

Func* runtime_class_func(Build* b, std::string_view ns, std::string_view class_name, std::string_view func_name) {
  Class* c = runtime_class(b, ns, class_name);
  // Looks only in the class's own funcs map. An entry that is present but null counts as missing.
  Func** f = c->funcs.find(func_name);
  if (!f || !*f) build_error(b, "Compiler bug | Missing tesk class function: " + std::string(func_name));
  return *f;
}

Type* runtime_class_type(Build* b, std::string_view ns, std::string_view name) {
  return runtime_class(b, ns, name)->get_type();
}

Type* runtime_u32_type(Build* b) { return runtime_class_type(b, "type", "u32"); }
Type* runtime_string_type(Build* b) { return runtime_class_type(b, "type", "String"); }

// Instantiates the runtime Array class with String as its single generic type, then returns the
// instance's type.
Type* runtime_array_string_type(Build* b) {
  Class* array = runtime_class(b, "type", "Array");
  Class* inst = get_generic_class(b, array, {runtime_string_type(b)});
  return inst->get_type();
}

}  // namespace tesk
