/*
 * Builds a JSON tree that documents every namespace of the main namespace's package, and writes it
 * as JSON or markdown to standard output or a file. doc_tree walks each namespace's unit and
 * collects its classes through doc_class_json, its free functions through doc_function_json and
 * its globals inline. Argument defaults are read inside one fake function taken from
 * generated_code_func, whose scope doc_tree initialises before any default is read. Generic
 * functions and methods are written through a placeholder instance from doc_placeholder, which
 * sets the in_docs flag that doc_function_json requires.
 */
#include "tools/doc.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/cli.h"
#include "driver/errors.h"
#include "driver/output_guard.h"
#include "driver/stages.h"
#include "expr/read_value.h"
#include "lower/generated.h"
#include "model/access.h"
#include "model/generics.h"
#include "model/runtime.h"
#include "model/signatures.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"
#include "util/fs.h"
#include "util/strings.h"

namespace tesk {

namespace {

// Writes the bytes as they are: no newline is added and embedded zero bytes are kept.
void write_out(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Only the names are listed, in the map's order; their entries are not written.
JsonPtr generic_names_json(const GenericNames& names) {
  JsonPtr list = json_array();
  for (auto& [name, entry] : names) json_push(*list, json_string(name));
  return list;
}

// A generic function is documented through one instance for placeholder Types named
// after its generic names, listed under the function's plain name.
Func* doc_placeholder(Func* generic) {
  Build* b = generic->build;
  Func* inst = get_generic_function(generic, placeholder_types(b, *generic->generic_names), nullptr);
  // Without this flag doc_function_json skips the instance.
  inst->in_docs = 1;
  // The entry is then keyed by the generic function's own name.
  inst->name = generic->name;
  return inst;
}

// Both are needed, because doc_placeholder dereferences generic_names.
bool is_generic_func(const Func* f) { return f->is_generic && f->generic_names; }

// The generic functions (not methods) a namespace declares, in declaration order.
std::vector<Func*> namespace_generic_funcs(Namespace* ns) {
  std::vector<Func*> out;
  // A namespace without a scope has no functions to list.
  if (!ns->scope) return out;
  for (auto& [name, id] : ns->scope->identifiers) {
    Func* f = id && id->kind == IDENT_FUNC ? id->func : nullptr;
    // Methods are left to their class, and identifiers whose function belongs to another unit are
    // left out.
    if (f && is_generic_func(f) && !f->class_ && f->unit == ns->unit) out.push_back(f);
  }
  return out;
}

// A generic class counts as declared for the documentation: its placeholder instance,
// made later under the same name, then takes over its entry and its place.
bool class_in_docs(const Class* c) { return c->documented || (c->is_generic && c->generic_names && !c->generic_base); }

// Builds the class entry. The property and function objects are attached before they are filled;
// because JsonPtr is shared, the later additions show up in the entry.
JsonPtr doc_class_json(Class* c, Func* fake, bool no_private) {
  JsonPtr obj = json_object();
  json_set(*obj, "act", doc_act_json(c->access));
  JsonPtr props = json_object();
  JsonPtr funcs = json_object();
  json_set(*obj, "properties", props);
  json_set(*obj, "functions", funcs);
  if (c->mode_base) json_set(*obj, "mode_for", json_string(c->mode_base->get_type()->to_text()));
  if (c->generic_names && !c->generic_names->empty()) json_set(*obj, "generics", generic_names_json(*c->generic_names));

  u64 index = 0;
  for (auto& [name, prop] : c->get_props()) {
    // The index is taken before the private check, so hidden properties still count; "_VTABLE" is
    // dropped only when it is the class's first property.
    u64 at = index++;
    if (no_private && is_private_access(prop->access)) continue;
    if (at == 0 && name == "_VTABLE") continue;
    JsonPtr p = json_object();
    json_set(*p, "type", json_string(prop->type ? prop->type->to_text() : std::string()));
    json_set(*p, "act", doc_act_json(prop->access));
    json_set(*props, prop->name, p);
  }
  for (auto& [name, f] : c->funcs) {
    if (no_private && is_private_access(f->access)) continue;
    // A non-generic method is written only if its in_docs flag is already set.
    doc_function_json(*funcs, is_generic_func(f) ? doc_placeholder(f) : f, fake);
  }
  return obj;
}

// The value of an argument's default, read inside the fake function with the names of
// the documented function's signature in reach.
Value* read_default_value(FuncArg* arg, Func* func, Func* fake) {
  Parser* p = new_parser(arg->default_, nullptr);
  p->context->func = fake;
  // Uses the fake function's file's unit when it has a file, else the fake function's own unit.
  p->context->unit = fake->file ? fake->file->unit : fake->unit;
  // The default is read against the argument's declared type.
  push_type_hint(p, arg->type);
  Scope* body = fake->get_ast()->scope;
  // Each call points the shared fake body at the current function's declaration scope, replacing
  // the scope the previous call set.
  body->outer = func->decl_scope;
  return read_value(p, body, PRIO_ALL, 0);
}

}  // namespace

// The access level is written as its sign text.
JsonPtr doc_act_json(AccessLevel access) { return json_string(access_level_sign(access)); }

JsonPtr doc_default_value_json(Value* value) {
  std::optional<std::string> text = value_doc_text(value);
  // A value with no text is written as "...".
  return json_string(text ? *text : std::string("..."));
}

// Skips functions without in_docs. json_set replaces an earlier entry of the same name in place.
void doc_function_json(JsonValue& object, Func* func, Func* fake) {
  if (!func->in_docs) return;
  JsonPtr obj = json_object();
  json_set(object, func->name, obj);
  // The declared generic names, then those that `$T` arguments introduce.
  JsonPtr generics = json_array();
  // A name that is both declared and introduced by a `$T` argument appears once, at its first
  // position.
  std::vector<std::string_view> names;
  auto add_name = [&](std::string_view name) {
    for (std::string_view n : names)
      if (n == name) return;
    names.push_back(name);
    json_push(*generics, json_string(std::string(name)));
  };
  if (func->generic_names)
    for (auto& [name, entry] : *func->generic_names) add_name(name);
  for (FuncArg* arg : func->args)
    if (arg->is_generic) add_name(arg->generic_name);
  // The "generics" key is written only when there is at least one name.
  if (!names.empty()) json_set(*obj, "generics", generics);
  json_set(*obj, "act", doc_act_json(func->access));
  json_set(*obj, "is_static", json_bool(func->static_ != 0));

  JsonPtr args = json_array();
  for (size_t i = 0; i < func->args.size(); i++) {
    FuncArg* arg = func->args[i];
    // The receiver of a method is implied.
    if (i == 0 && func->class_ && !func->static_) continue;
    JsonPtr a = json_object();
    json_push(*args, a);
    json_set(*a, "name", json_string(arg->name));
    json_set(*a, "type", json_string(arg->type ? arg->type->to_text() : std::string()));
    // The default text is parsed again each time the function is documented.
    if (arg->default_) json_set(*a, "default-value", doc_default_value_json(read_default_value(arg, func, fake)));
  }
  json_set(*obj, "arguments", args);
  json_set(*obj, "return-type", json_string(func->return_type ? func->return_type->to_text() : std::string()));
  JsonPtr errors = json_array();
  if (func->errors)
    for (auto& [name, code] : *func->errors) json_push(*errors, json_string(name));
  json_set(*obj, "errors", errors);
}

JsonPtr doc_tree(Build* b, bool no_private) {
  JsonPtr root = json_object();
  JsonPtr namespaces = json_object();
  json_set(*root, "namespaces", namespaces);

  Package* pkg = get_main_namespace(b)->package;
  Func* fake = generated_code_func(b);
  // Must run before any default value is read, because read_default_value uses the fake function's
  // AST scope.
  fake->init_scope();

  for (auto& [ns_name, ns] : pkg->namespaces) {
    JsonPtr ns_obj = json_object();
    JsonPtr classes = json_object();
    JsonPtr funcs = json_object();
    JsonPtr globals = json_object();
    json_set(*ns_obj, "classes", classes);
    json_set(*ns_obj, "functions", funcs);
    json_set(*ns_obj, "globals", globals);
    // Every namespace gets all three keys, even one without a unit, which keeps them empty.
    json_set(*namespaces, ns_name, ns_obj);
    Unit* unit = ns->unit;
    if (!unit) continue;
    // Their placeholder instances join the unit's function list, after the others.
    for (Func* f : namespace_generic_funcs(ns)) doc_placeholder(f);

    // Lists are walked by index: reading a default value may add to them.
    for (size_t i = 0; i < unit->classes.size(); i++) {
      Class* c = unit->classes[i];
      if (no_private && is_private_access(c->access)) continue;
      if (!class_in_docs(c)) continue;
      json_set(*classes, c->name, doc_class_json(c, fake, no_private));
    }
    for (size_t i = 0; i < unit->funcs.size(); i++) {
      Func* f = unit->funcs[i];
      // Methods are skipped here; doc_class_json writes them under their class.
      if (f->class_) continue;
      if (no_private && is_private_access(f->access)) continue;
      doc_function_json(*funcs, f, fake);
    }
    for (size_t i = 0; i < unit->globals.size(); i++) {
      Global* g = unit->globals[i];
      if (no_private && is_private_access(g->access)) continue;
      JsonPtr obj = json_object();
      json_set(*obj, "act", doc_act_json(g->access));
      json_set(*obj, "type", json_string(g->type ? g->type->to_text() : std::string()));
      // The "shared" flag is written for each global as a bool.
      json_set(*obj, "shared", json_bool(g->shared != 0));
      json_set(*globals, g->name, obj);
    }
  }
  return root;
}

// Example with markdown: "app.exe" loses ".exe", then "app" does not end in ".md", so the result
// is "app.doc.md". A JSON path "out.json" is kept unchanged.
std::string doc_output_path(std::string_view path, bool markdown) {
  std::string_view suffix = markdown ? ".md" : ".json";
  while (ends_with(path, ".exe")) path.remove_suffix(4);
  std::string out(path);
  if (!ends_with(out, suffix)) out = cat({out, ".doc", suffix});
  return out;
}

void doc_command(Build* b) {
  bool no_private = cli_has_flag(b->cli, "--no-private");
  bool markdown = cli_has_flag(b->cli, "--markdown");
  JsonPtr root = doc_tree(b, no_private);
  // The tree is built before the output is chosen, so printing and writing to a file get the same
  // text.
  std::string text = markdown ? doc_markdown(*root) : json_encode(*root, true);

  std::optional<std::string> out = cli_arg_value(b->cli, "-o", true);
  if (!out) {
    // Without "-o" the text goes to standard output with one newline added.
    write_out(text);
    write_out("\n");
    return;
  }
  std::string path = doc_output_path(*out, markdown);
  // The path check against the build's input files runs before anything is written.
  refuse_output_over_inputs(b, path, build_input_files(b));
  if (!write_file(path, text)) {
    // The failure is reported on standard output, and the process ends with code 1.
    write_out(cat({"Failed to write file: ", path, "\n"}));
    exit_process(1);
  }
}

std::string doc_usage_text() {
  return "\n"
         "# The doc generator will generate documentation for all namespaces\n"
         "# that are defined found in the {directory}/tesk.json config\n"
         "\n"
         "# Basic usage:\n"
         " tesk doc {directory}\n"
         "\n"
         "# Output markdown instead of json\n"
         " tesk doc {directory} --markdown\n"
         "\n"
         "# Output to file\n"
         " tesk doc {directory} -o {path}\n"
         "\n"
         "# Ignore private fields\n"
         " tesk doc {directory} --no-private\n"
         "\n"
         "# You can also use any argument that's used for 'build'\n"
         " tesk doc {directory} --def \"X=Y\" --static -vvv ...\n"
         "\n";
}

// Prints the usage text, then ends the process with the given code.
void doc_usage(int code) {
  write_out(doc_usage_text());
  exit_process(code);
}

}  // namespace tesk
