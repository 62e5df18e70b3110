/*
 * A test fixture, World, that builds a small compiler model directly in memory so unit tests can
 * run without loading source files. Its constructor creates one Unit, then the packages and
 * namespaces, then their files, then the runtime classes and functions. Each later step depends on
 * fields set by an earlier one. The helpers cls, func and parser add test-specific classes,
 * functions and parsers to that world. build_error_message and parse_error_report_of capture
 * stdout around a call that must fail and return the printed error.
 */
#pragma once
// A small program model built in memory: the main package with namespaces "main" and
// "util", a dependency package "web" with namespace "net", and a runtime package "tesk"
// whose namespaces hold the number, bool, ptr and String classes and a few functions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/build.h"
#include "driver/errors.h"
#include "model/classes.h"
#include "model/funcs.h"
#include "model/records.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"
#include "util/errors.h"

namespace tesk::test {

struct World {
  std::unique_ptr<Build> owner = std::make_unique<Build>();
  // Members are initialised in declaration order, so owner already holds the Build when b reads
  // it; moving b above owner would leave it null.
  Build* b = owner.get();
  Package* main_pkg = nullptr;
  Package* tesk = nullptr;
  Package* web = nullptr;
  Namespace* main_ns = nullptr;
  Namespace* util_ns = nullptr;
  Namespace* net_ns = nullptr;
  Unit* unit = nullptr;
  SourceFile* main_file = nullptr;
  SourceFile* util_file = nullptr;
  SourceFile* net_file = nullptr;
  SourceFile* type_file = nullptr;

  // Packages are keyed in b->packages by their directory "/pkg/<name>", so two packages with one
  // name share a key.
  Package* add_package(const std::string& name, PackageKind kind = PACKAGE_DEPENDENCY) {
    Package* p = b->make<Package>();
    p->build = b;
    p->name = name;
    p->symbol = name;
    p->kind = kind;
    p->dir = "/pkg/" + name;
    b->packages.set(p->dir, p);
    return p;
  }

  // The namespace takes the current unit, so unit must be set before the first call; the
  // constructor makes the Unit first for this reason.
  Namespace* add_ns(Package* pkg, const std::string& name) {
    Namespace* ns = b->make<Namespace>();
    ns->package = pkg;
    ns->build = b;
    ns->name = name;
    ns->dir = pkg->dir + "/" + name;
    // The namespace scope has no parent; file scopes made by add_file chain to it.
    ns->scope = make_scope(SCOPE_NAMESPACE, b, nullptr);
    ns->unit = unit;
    pkg->namespaces.set(name, ns);
    return ns;
  }

  SourceFile* add_file(Namespace* ns, const std::string& path) {
    SourceFile* f = b->make<SourceFile>();
    f->ns = ns;
    f->build = b;
    f->unit = unit;
    f->path = path;
    f->scope = make_scope(SCOPE_FILE, b, ns->scope);
    f->scope->file = f;
    return f;
  }

  // Registers the class in the scope of type_file's namespace, so type_file must exist before any
  // call.
  Class* runtime_number(const std::string& name, u64 kind, u64 size, bool is_signed) {
    Class* c = new_class(unit, type_file, 292, name, kind, nullptr, nullptr);
    c->size = size;
    c->signed_ = is_signed;
    type_file->ns->scope->identifiers.set(name, new_identifier_class(b, c));
    return c;
  }

  // Each call adds a fresh file "x.tesk" in the namespace and registers the function in the
  // namespace scope, so name lookups can find it.
  Func* runtime_function(Namespace* ns, const std::string& name) {
    SourceFile* f = add_file(ns, ns->dir + "/x.tesk");
    Func* fn = new_func(unit, f, f, 292, name, nullptr, nullptr, false);
    ns->scope->identifiers.set(name, new_identifier_func(b, fn));
    return fn;
  }

  World() {
    b->watch_mode = 1;  // errors raise instead of ending the process
    b->ptr_size = 8;
    unit = b->make<Unit>();
    unit->build = b;
    unit->name = "main";
    b->units.push_back(unit);

    main_pkg = add_package("main", PACKAGE_MAIN);
    main_ns = add_ns(main_pkg, "main");
    b->main_namespace = main_ns;
    util_ns = add_ns(main_pkg, "util");
    tesk = add_package("tesk", PACKAGE_RUNTIME);
    b->tesk_package = tesk;
    web = add_package("web");
    net_ns = add_ns(web, "net");

    main_file = add_file(main_ns, "/pkg/main/main.tesk");
    util_file = add_file(util_ns, "/pkg/main/util/u.tesk");
    net_file = add_file(net_ns, "/pkg/web/net/n.tesk");

    Namespace* type_ns = add_ns(tesk, "type");
    type_file = add_file(type_ns, "/pkg/tesk/type/t.tesk");
    add_ns(tesk, "core");
    add_ns(tesk, "io");
    add_ns(tesk, "gc");
    add_ns(tesk, "mem");

    // Each pair of these integer classes shares a byte size and differs only in sign; "uint" and
    // "int" are 8 bytes, matching ptr_size.
    for (auto [name, size, sign] : std::initializer_list<std::tuple<const char*, u64, bool>>{
             {"u8", 1, false}, {"i8", 1, true}, {"u16", 2, false}, {"i16", 2, true}, {"u32", 4, false},
             {"i32", 4, true}, {"u64", 8, false}, {"i64", 8, true}, {"uint", 8, false}, {"int", 8, true}})
      runtime_number(name, CLASS_INTEGER, size, sign);
    runtime_number("f32", CLASS_FLOAT, 4, true);
    runtime_number("f64", CLASS_FLOAT, 8, true);
    runtime_number("bool", CLASS_BOOLEAN, 1, false);
    runtime_number("ptr", CLASS_POINTER, 8, false);
    // The size passed in is overwritten just below; String gets 24 bytes, not 0.
    Class* s = runtime_number("String", CLASS_CLASS, 0, false);
    s->size = 24;
    // "io" and "core" were added above, so these lookups find existing namespaces.
    runtime_function(tesk->namespaces["io"], "println");
    runtime_function(tesk->namespaces["core"], "panic");
  }

  Type* t(const char* name) { return runtime_class_type(b, "type", name); }

  // Adds the class to the namespace scope of f, not the file scope, so every file of that
  // namespace sees it.
  Class* cls(SourceFile* f, const std::string& name, u64 kind = CLASS_CLASS) {
    Class* c = new_class(unit, f, 292, name, kind, nullptr, nullptr);
    f->ns->scope->identifiers.set(name, new_identifier_class(b, c));
    return c;
  }
  Class* cls(const std::string& name, u64 kind = CLASS_CLASS) { return cls(main_file, name, kind); }

  // Unlike runtime_function, the function is not entered into any scope, so name lookups cannot
  // find it.
  Func* func(const std::string& name, SourceFile* f = nullptr) {
    if (!f) f = main_file;
    return new_func(unit, f, f, 292, name, nullptr, nullptr, false);
  }

  // A parser over a text of its own, standing before the first token.
  Parser* parser(const std::string& text, SourceFile* f = nullptr) {
    // The chunk is built over the view the arena returns, not over text itself.
    std::string_view saved = b->arena.save(text);
    Chunk* c = new_chunk(b, f ? f : main_file, saved);
    return new_parser(c, nullptr);
  }
};

// Runs fn, which must end in a build error, and returns the error's message.
inline std::string build_error_message(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  bool raised = false;
  try {
    fn();
  } catch (const BuildFailure&) {
    raised = true;
  } catch (const ExitRequest&) {
    raised = true;
  }
  // Capture is ended before the raised check, so stdout is restored whether or not fn threw.
  std::string out = testing::internal::GetCapturedStdout();
  if (!raised) return "<no error>";
  // The box: "# Build error", a rule line, the message, a rule line.
  size_t a = out.find('\n', out.find("# Build error"));
  if (a == std::string::npos) return out;
  a = out.find('\n', a + 1);
  size_t e = out.rfind("\n---");
  if (a == std::string::npos || e == std::string::npos || e <= a) return out;
  // For "# Build error\n---\nmsg\n---\n": a ends at 17, the second newline; e is 21, the start of
  // the last "\n---"; substr(18, 3) is "msg". Because rfind takes the last rule, a message
  // spanning several lines is kept whole.
  return out.substr(a + 1, e - a - 1);
}

// Runs fn, which must end in a parse error, and returns the printed report.
inline std::string parse_error_report_of(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  bool raised = false;
  try {
    fn();
  } catch (const ParseFailure&) {
    raised = true;
  }
  std::string out = testing::internal::GetCapturedStdout();
  return raised ? out : "<no error>";
}

// fatal errors end the process; tests see them as ExitRequest.
struct ExitThrows {
  // Stays in effect for the object's lifetime; the destructor turns exit throwing off again, even
  // when a test fails early.
  ExitThrows() { set_exit_throws(true); }
  ~ExitThrows() { set_exit_throws(false); }
};

}  // namespace tesk::test
