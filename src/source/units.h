#pragma once
// Namespaces, compilation units and loaded source files; the two name forms.
#include <string>
#include <string_view>

#include "source/records.h"

namespace tesk {

Namespace* new_namespace(Package* pkg, std::string_view name, const std::string& dir, Unit* unit);
// A unit whose cache files are named name + "_" + hash in the cache directory.
Unit* new_unit(Build* b, std::string_view name, std::string_view hash);
// A unit with the cache files base + ".o", ".ir", "-prev.ir", ".json".
Unit* new_unit_with_base(Build* b, std::string_view name, const std::string& base);
Unit* main_unit(Build* b);
Unit* unit_for_namespace(Build* b, std::string_view name, std::string_view dir);

SourceFile* load_source_file(Namespace* ns, std::string_view path, Unit* unit);
// load_source_file after the "loaded twice" check; records the file in Build.loaded_files.
SourceFile* load_namespace_file(Namespace* ns, std::string_view path, Unit* unit);
SourceFile* load_template_file(Namespace* ns, std::string_view name, Unit* unit);
void load_source_dir(Namespace* ns, Unit* unit);

// Symbol name: main.ns.name in the main package, dep.pkg-TAG.ns.name in a dependency
// (Package.symbol), tesk__ns__name in the runtime package; the namespace part is left
// out for "main".
std::string export_name(const Namespace* ns, std::string_view name);

// What the compiler joins to a symbol. A declared name holds letters, digits and '_'
// only; every join begins with a byte outside them, so a symbol the compiler makes
// never meets one that a declaration names, whatever the user calls things:
//   member_symbol: a class's function or group, a group's function   main.Vec$push
//   made_symbol:   a part that no declaration names (a generic key,   main.Vec-VTABLE
//                  a vtable, an entry function, a variant)
// Names the compiler gives without a declaration (anonymous functions and classes,
// tests) take '-' in their symbol for the same reason: main.anon-func-3.
std::string member_symbol(std::string_view owner, std::string_view name);
std::string made_symbol(std::string_view base, std::string_view part);
// The same with ":" (pkg:ns:name): the name shown to users.
std::string display_name(const Namespace* ns, std::string_view name);

}  // namespace tesk
