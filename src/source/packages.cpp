/*
 * Finds and registers packages and their namespaces from each package's "tesk.json".
 * load_dependency turns a dependency name into a canonical directory, using resolve_dependency or
 * the compiler's own library for "tesk". It reuses the Package already registered for that
 * directory or makes one through new_package and set_package_dir. get_namespace maps a name to a
 * directory through the config's "namespaces" object, claims that directory build-wide and loads
 * its sources. set_package_dir must run before any namespace lookup, since mapped_dir reads the
 * package's dir and config. find_package_config and namespace_for_dir work the other way: from a
 * source file to its config and namespace.
 */
#include "source/packages.h"

#include <cstdio>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "driver/name_hash.h"
#include "source/parse_error.h"
#include "source/units.h"
#include "tools/json.h"
#include "util/fs.h"
#include "util/strings.h"

namespace tesk {

namespace {

// The configuration's value under key; a missing key reads as null.
const JsonValue& config_member(const PackageConfig* config, std::string_view key) {
  // config must not be null: the lookup goes through config->json directly.
  return json_member(*config->json, key);
}

// dir as seen from root (both canonical): "a/lib", "../shared/lib", "." for root itself.
std::string relative_dir(std::string_view root, std::string_view dir) {
  // Empty pieces are dropped, so leading, doubled and trailing slashes make no parts: "/a//b/"
  // gives {"a", "b"}.
  auto parts = [](std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
      size_t slash = path.find('/', i);
      if (slash == std::string_view::npos) slash = path.size();
      if (slash > i) out.push_back(path.substr(i, slash - i));
      i = slash + 1;
    }
    return out;
  };
  std::vector<std::string_view> from = parts(root), to = parts(dir);
  // Example: root "/home/p" and dir "/home/shared/lib" share one part ("home"), so one ".." is
  // written for "p", then "shared/lib", giving "../shared/lib".
  size_t same = 0;
  while (same < from.size() && same < to.size() && from[same] == to[same]) same++;
  std::string out;
  for (size_t i = same; i < from.size(); i++) out += out.empty() ? ".." : "/..";
  for (size_t i = same; i < to.size(); i++) {
    if (!out.empty()) out += '/';
    out += to[i];
  }
  return out.empty() ? std::string(".") : out;
}

// The directory that holds a file, symlinks resolved: a link to a source file elsewhere
// still belongs where it lies, as listing that directory finds it there.
std::string real_dir_of(std::string_view file_path) {
  std::string dir = path_dir(path_resolve(file_path));
  // A file with no parent part is taken to lie in "/".
  return path_real(dir.empty() ? std::string("/") : dir);
}

}  // namespace

Package* new_package(Build* b, std::string_view name, PackageKind kind) {
  Package* pkg = b->make<Package>();
  pkg->build = b;
  pkg->name = std::string(name);
  // Dependencies get a hashed symbol in load_dependency; the main and runtime packages keep their
  // name.
  pkg->symbol = pkg->name;
  pkg->kind = kind;
  return pkg;
}

// The tag comes from the directory relative to the main package, so it stays the same
// from build to build (the cache keeps its objects) and wherever the project is checked
// out. Six letters keep `--ir` readable; a directory whose tag another one already has
// takes a longer one, and should the whole hash meet, the build stops rather than give
// two packages one name.
std::string dependency_symbol(Build* b, std::string_view name, const std::string& dir, const std::string& root) {
  const std::string hash = name_hash_text(relative_dir(root, dir));
  // Tries ever longer prefixes of the hash: with "name" and a taken "name-abc123", the next try is
  // "name-abc123" plus one more hash character. This only picks the symbol; load_dependency
  // registers it in package_symbols.
  for (size_t len = 6; len <= hash.size(); len++) {
    std::string symbol = cat({name, "-", std::string_view(hash).substr(0, len)});
    if (!b->package_symbols.contains(symbol)) return symbol;
  }
  build_error(b, "Two package directories have the same symbol tag: " + dir);
}

void set_package_dir(Package* pkg, const std::string& dir, bool required) {
  Build* b = pkg->build;
  // Registered before the config is read, so a second package claiming the same directory is
  // refused even when the first one's config is missing.
  if (b->packages.contains(dir)) build_error(b, "Build error: There 2 packages with the same directory: " + dir);
  log_detail(b, "> Set package directory: " + dir);
  pkg->dir = dir;
  b->packages.set(dir, pkg);
  std::string path = path_join(dir, "tesk.json");
  log_detail(b, "> Load package config: " + path);
  ConfigResult r = read_json_file(b, path);
  // Bad JSON always stops the build; a missing file does so only when required, otherwise config
  // stays null.
  if (r.invalid) build_error(b, "Invalid json syntax: " + path);
  if (!r.config && required) build_error(b, "Package config not found: " + path);
  pkg->config = r.config;
}

ConfigResult read_json_file(Build* b, const std::string& path) {
  ConfigResult r;
  std::optional<std::string> text = read_file(path);
  // An unreadable or missing file leaves both config null and invalid false, which callers treat
  // as "no config".
  if (!text) return r;
  JsonParseResult parsed = json_parse(*text);
  if (!parsed.ok()) {
    r.invalid = true;
    return r;
  }
  PackageConfig* config = b->make<PackageConfig>();
  config->json = parsed.value;
  config->path = path;
  // The config's own directory is what relative "src" paths and the "vendor" directory are
  // resolved against.
  config->dir = path_dir(path);
  r.config = config;
  return r;
}

Package* load_dependency(Package* pkg, std::string_view name) {
  Build* b = pkg->build;
  std::string dir;
  // "tesk" always names the compiler's library, whatever the config says and even when there is
  // none.
  if (name == "tesk") {
    dir = compiler_lib_dir();
  } else {
    if (!pkg->config) build_error(b, cat({"Cannot load package '", name, "', missing config file"}));
    DependencyResult r = resolve_dependency(pkg->config, name);
    switch (r.error) {
      case DependencyError::none:
        break;
      case DependencyError::nosrc:
        build_error(b, cat({"The package named '", name, "' has no valid 'src' defined in your dependencies"}));
      case DependencyError::noversion:
        build_error(b, cat({"The package named '", name, "' has no valid 'version' defined in your dependencies"}));
      case DependencyError::invalidsrc:
        build_error(b, r.message);
      case DependencyError::notfound:
        build_error(b, cat({"No package named '", name, "' found in your dependencies"}));
    }
    dir = r.dir;
    if (!is_dir(dir)) build_error(b, "Have you installed all your dependencies? Package directory not found: " + dir);
  }
  // One directory is one package, whatever path leads to it.
  dir = path_real(dir);
  Package* dep;
  if (Package** found = b->packages.find(dir)) {
    dep = *found;
  } else {
    log_detail(b, "> Creating package for directory: " + dir);
    dep = new_package(b, name, name == "tesk" ? PACKAGE_RUNTIME : PACKAGE_DEPENDENCY);
    set_package_dir(dep, dir, true);
    if (dep->kind == PACKAGE_DEPENDENCY) {
      const Namespace* main_ns = b->main_namespace;
      // The tag is taken relative to the main package's directory, or to "/" while no main
      // namespace exists yet.
      dep->symbol = dependency_symbol(b, name, dir, main_ns ? main_ns->package->dir : std::string("/"));
      b->package_symbols.set(dep->symbol, dep);
    }
  }
  // A dependency takes the highest link level of any package that loads it and is never lowered;
  // the runtime package keeps its own.
  if (dep->kind != PACKAGE_RUNTIME && pkg->link_level > dep->link_level) dep->link_level = pkg->link_level;
  return dep;
}

DependencyResult resolve_dependency(const PackageConfig* config, std::string_view name) {
  DependencyResult r;
  const JsonValue& entry = json_member(config_member(config, "dependencies"), name);
  // A missing "dependencies" object or a missing entry both read as null, so both report notfound.
  if (entry.kind == JSON_NULL) {
    r.error = DependencyError::notfound;
    r.message = "notfound";
    return r;
  }
  std::string src = json_string_value(json_member(entry, "src"));
  if (src.empty()) {
    r.error = DependencyError::nosrc;
    r.message = "nosrc";
    return r;
  }
  // A local path needs no version; whether the directory exists is checked by load_dependency.
  if (starts_with(src, ".")) {
    r.dir = path_join(config->dir, src);
    return r;
  }
  if (starts_with(src, kHostedPrefix)) {
    std::string version = json_string_value(json_member(entry, "version"));
    if (!valid_version(version)) {
      r.error = DependencyError::noversion;
      r.message = "noversion";
      return r;
    }
    // Every '/' becomes '.', e.g. "x/y/z" with version "1.2.3" resolves to "<config
    // dir>/vendor/x.y.z/1.2.3".
    std::string flat = src;
    for (char& c : flat)
      if (c == '/') c = '.';
    r.dir = path_join(path_join(path_join(config->dir, "vendor"), flat), version);
    return r;
  }
  r.error = DependencyError::invalidsrc;
  r.message = cat({"Invalid depedency 'src' for '", name,
                   "'. It should start with '.' for a directory, or with '", kHostedPrefix,
                   "' for a hosted package"});
  return r;
}

bool valid_version(std::string_view text) {
  // True only for exactly three non-empty, all-digit parts: "1.2.3" and "01.2.3" pass; "1.2",
  // "1..3", "v1.2.3" and "" fail.
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    parts++;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

std::optional<std::string> namespace_dir(const PackageConfig* config, std::string_view name) {
  if (!config) return std::nullopt;
  std::string dir = json_string_value(json_member(config_member(config, "namespaces"), name));
  // An empty value counts as no mapping, the same as a missing one.
  if (dir.empty()) return std::nullopt;
  return dir;
}

namespace {

// The directory the configuration gives a namespace of the package, resolved; nullopt
// when it gives none.
std::optional<std::string> mapped_dir(const Package* pkg, std::string_view name) {
  std::optional<std::string> rel = namespace_dir(pkg->config, name);
  if (!rel) return std::nullopt;
  // Canonical, so namespace_dirs compares each directory in one form however the config wrote it.
  return path_real(path_join(pkg->dir.empty() ? std::string(".") : pkg->dir, *rel));
}

// A directory is one namespace's: a second would load its files twice.
void claim_namespace_dir(Package* pkg, std::string_view name, const std::string& dir) {
  Build* b = pkg->build;
  // Only checks; the caller registers the directory once the namespace exists.
  if (b->namespace_dirs.contains(dir)) {
    build_error(b, cat({"There are 2 namespaces pointing to the same directory. Namespace: '", pkg->name, ":", name,
                        "' | Directory: ", dir}));
  }
  log_detail(b, cat({"> Init namespace: ", name, " => ", dir}));
}

}  // namespace

Namespace* get_namespace(Package* pkg, std::string_view name) {
  // Each package keeps one Namespace per name; null when the config maps none.
  if (Namespace** found = pkg->namespaces.find(name)) return *found;
  std::optional<std::string> dir = mapped_dir(pkg, name);
  if (!dir) return nullptr;
  Build* b = pkg->build;
  claim_namespace_dir(pkg, name, *dir);
  Unit* unit = unit_for_namespace(b, name, *dir);
  Namespace* ns = new_namespace(pkg, name, *dir, unit);
  b->namespace_dirs.set(*dir, ns);
  // Stored before its sources are loaded, so a lookup of this name while they load returns it
  // instead of claiming the directory again, which claim_namespace_dir would refuse.
  pkg->namespaces.set(name, ns);
  load_source_dir(ns, unit);
  return ns;
}

// The main namespace already exists; it only gets its directory and sources. False, changing
// nothing, when the config maps no "main".
bool map_main_namespace(Namespace* main_ns) {
  Package* pkg = main_ns->package;
  std::optional<std::string> dir = mapped_dir(pkg, "main");
  if (!dir) return false;
  claim_namespace_dir(pkg, "main", *dir);
  main_ns->dir = *dir;
  pkg->build->namespace_dirs.set(*dir, main_ns);
  load_source_dir(main_ns, main_ns->unit);
  return true;
}

Namespace* get_namespace_checked(Package* pkg, std::string_view name, Parser* parser) {
  Namespace* ns = get_namespace(pkg, name);
  if (ns) return ns;
  std::string msg = cat({"Package '", pkg->name, "' has no namespace named '", name, "'"});
  // With a parser the error is reported at its position; without one it is a build error.
  if (parser) parse_error(parser, msg);
  build_error(pkg->build, msg);
}

void load_all_namespaces(Package* pkg) {
  if (!pkg->config) return;
  const JsonValue& spaces = config_member(pkg->config, "namespaces");
  if (spaces.kind != JSON_OBJECT || !spaces.members) return;
  // An entry whose value is empty, or gives no string, maps to no directory and so stops the build
  // here.
  for (const auto& entry : *spaces.members) get_namespace_checked(pkg, entry.first, nullptr);
}

ConfigResult find_package_config(Build* b, std::string_view file_path) {
  std::string dir = real_dir_of(file_path);
  // Walks up from the file's real directory; the first "tesk.json" found is read, even if invalid,
  // and an empty result means none up to the root.
  for (;;) {
    std::string path = path_join(dir.empty() ? "/" : dir, "tesk.json");
    if (is_file(path)) return read_json_file(b, path);
    if (dir.empty() || dir == "/") return ConfigResult{};
    dir = path_dir(dir);
  }
}

// A namespace holds the files of its own directory only, so the file's directory must be
// the namespace's: with `main` at "src" and `util` at "src/util", a file of src/util is
// util's, and one of src/util/tools is no namespace's.
std::optional<std::string> namespace_for_dir(const PackageConfig* config, std::string_view file_path) {
  const JsonValue& spaces = config_member(config, "namespaces");
  if (spaces.kind != JSON_OBJECT || !spaces.members) return std::nullopt;
  std::string file_dir = real_dir_of(file_path);
  for (const auto& [name, value] : *spaces.members) {
    std::string rel = value ? json_string_value(*value) : std::string();
    if (rel.empty()) continue;
    // The first entry in member order whose canonical directory equals the file's exactly wins;
    // entries with empty values are passed over.
    if (path_real(path_join(config->dir, rel)) == file_dir) return name;
  }
  return std::nullopt;
}

}  // namespace tesk
