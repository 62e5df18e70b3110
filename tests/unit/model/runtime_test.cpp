// Runtime-package lookups against a small runtime package read from disk
// (fixtures/runtime) by the real loaders and Stage 1.
#include "driver/stages.h"
#include "source/packages.h"
#include "source/units.h"
#include "world.h"

namespace tesk::test {
namespace {

// Exercises the runtime lookup helpers (runtime_class, runtime_func, runtime_global,
// runtime_identifier and the type shortcuts built on them) against a runtime package read from the
// fixture directory. FixtureBuild prepares every build the same way: it creates the main and
// runtime packages, loads four runtime namespaces and the main source directory, then runs Stage 1
// over the queued files, so each test starts from parsed identifiers. Failures are compared
// through build_error_message against their exact message text. kFixtures is built from
// TESK_SOURCE_DIR so the fixtures are found whatever the working directory.
const std::string kFixtures = std::string(TESK_SOURCE_DIR) + "/tests/unit/model/fixtures";

// A build whose runtime package is the fixture; namespaces core, io, type and gc are
// loaded as the driver loads the required ones, "coro" is configured but not loaded.
// The main namespace (fixtures/user) declares a String of its own.
struct FixtureBuild {
  // owner holds the Build so that it is destroyed with the fixture; b is a plain alias for tests
  // and must not be used after the FixtureBuild is gone.
  std::unique_ptr<Build> owner = std::make_unique<Build>();
  // Members initialise in declaration order, so owner already holds the Build when get() is read
  // here.
  Build* b = owner.get();

  FixtureBuild() {
    b->watch_mode = 1;
    b->ptr_size = 8;
    b->single_unit = 1;
    b->target.os = "linux";
    b->target.arch = "x64";
    // The main package, its namespace and b->main_namespace all point at fixtures/user, so
    // load_source_dir reads the user code that declares its own String.
    Unit* unit = main_unit(b);
    Package* main_pkg = new_package(b, "main", PACKAGE_MAIN);
    main_pkg->dir = kFixtures + "/user";
    Namespace* main_ns = new_namespace(main_pkg, "main", kFixtures + "/user", unit);
    main_pkg->namespaces.set("main", main_ns);
    b->main_namespace = main_ns;
    // The runtime package is attached as b->tesk_package, which every runtime lookup starts from;
    // the failure cases clear it to reach the missing-package message.
    Package* tesk = new_package(b, "tesk", PACKAGE_RUNTIME);
    set_package_dir(tesk, kFixtures + "/runtime", true);
    b->tesk_package = tesk;
    // Only these four namespaces are requested, so coro stays unloaded and lookups into it fail.
    for (const char* ns : {"core", "io", "type", "gc"}) get_namespace(tesk, ns);
    load_source_dir(main_ns, unit);
    // size() is re-read on each pass, so files queued while Stage 1 runs are processed as well.
    for (size_t i = 0; i < b->stage1_queue.size(); i++) stage_1_file(b->stage1_queue[i]);
  }
};

TEST(RuntimeLookups, Found) {
  FixtureBuild f;
  Build* b = f.b;
  // The user also declares String, so checking the owning package shows the runtime copy was found
  // rather than the user's.
  Class* string_class = runtime_class(b, "type", "String");
  EXPECT_EQ(string_class->file->ns->package, b->tesk_package);
  EXPECT_EQ(runtime_string_type(b), string_class->get_type());
  EXPECT_EQ(runtime_class_type(b, "type", "String"), runtime_string_type(b));
  EXPECT_EQ(runtime_u32_type(b)->kind, TYPE_INT);
  EXPECT_EQ(runtime_u32_type(b)->size(), 4u);
  EXPECT_EQ(core_type(b, "ptr")->kind, TYPE_RAW_POINTER);
  EXPECT_EQ(runtime_func(b, "core", "panic")->name, "panic");
  EXPECT_EQ(runtime_global(b, "core", "run_count")->name, "run_count");
  // panic is registered in TestResults' function table under the name submit_entry, and
  // runtime_class_func must return exactly that pointer.
  Func* submit = runtime_func(b, "core", "panic");
  runtime_class(b, "core", "TestResults")->funcs.set("submit_entry", submit);
  EXPECT_EQ(runtime_class_func(b, "core", "TestResults", "submit_entry"), submit);
  // The display text has no package or namespace prefix, even though the class lives in the
  // runtime type namespace.
  EXPECT_EQ(string_type(b)->to_text(), "String");
}

TEST(RuntimeLookups, UserStringDoesNotChangeTheRuntimeOne) {
  FixtureBuild f;
  Build* b = f.b;
  // The ASSERTs stop the test before user->class_ is read if the main namespace has no String
  // class.
  Identifier* user = b->main_namespace->scope->identifiers["String"];
  ASSERT_NE(user, nullptr);
  ASSERT_NE(user->class_, nullptr);
  Class* runtime = runtime_class(b, "type", "String");
  EXPECT_NE(user->class_, runtime);
  // Both the typed lookup and string_type must still resolve to the runtime class while the main
  // namespace binds the same name.
  EXPECT_EQ(runtime_class_type(b, "type", "String")->get_class(), runtime);
  EXPECT_EQ(string_type(b)->get_class(), runtime);
  // A lookup from user code finds the user's class first.
  EXPECT_EQ(find_identifier(b->main_namespace->scope, nullptr, "String"), user);
}

TEST(RuntimeLookups, FailureTable) {
  // what labels a failing case, lookup makes the call that must fail on the given build, and
  // message is the exact text expected.
  struct Case {
    const char* what;
    std::function<void(Build*)> lookup;
    const char* message;
  } cases[] = {
      {"no runtime package", [](Build* b) {
         // With the package cleared, the lookup fails before any namespace is searched.
         b->tesk_package = nullptr;
         runtime_class(b, "type", "String");
       },
       "Cannot find tesk package (bug)"},
      {"namespace not in the package", [](Build* b) { runtime_class(b, "net", "Socket"); },
       "Compiler bug | Missing tesk namespace: net"},
      {"configured but not loaded", [](Build* b) { runtime_class(b, "coro", "Coro"); },
       "Compiler bug | Missing tesk namespace: coro"},
      {"missing name", [](Build* b) { runtime_class(b, "type", "Array"); },
       "Compiler bug | Missing tesk identifier: Array"},
      {"use names are not searched", [](Build* b) { runtime_func(b, "io", "String"); },
       "Compiler bug | Missing tesk identifier: String"},
      {"not a function", [](Build* b) { runtime_func(b, "type", "String"); },
       "Compiler bug | Identifier is not a function"},
      {"not a class", [](Build* b) { runtime_class(b, "type", "length_of"); },
       "Compiler bug | Identifier is not a class"},
      {"not a class (type)", [](Build* b) { runtime_class_type(b, "core", "panic"); },
       "Compiler bug | Identifier is not a class"},
      {"not a class (class func)", [](Build* b) { runtime_class_func(b, "core", "run_count", "x"); },
       "Compiler bug | Identifier is not a class"},
      {"not a global", [](Build* b) { runtime_global(b, "core", "panic"); },
       "Compiler bug | Identifier is not a global variable"},
      {"missing class function", [](Build* b) { runtime_class_func(b, "gc", "Pool", "get"); },
       "Compiler bug | Missing tesk class function: get"},
      {"group functions are not found", [](Build* b) {
         // init is reachable only through a group of Pool; runtime_class_func searches the class's
         // own funcs table, so init is still reported missing.
         Class* pool = runtime_class(b, "gc", "Pool");
         Group* g = b->make<Group>();
         g->funcs.set("init", runtime_func(b, "core", "panic"));
         pool->groups.set("setup", g);
         runtime_class_func(b, "gc", "Pool", "init");
       },
       "Compiler bug | Missing tesk class function: init"},
      {"core type", [](Build* b) { core_type(b, "Map"); }, "Compiler bug | Missing tesk identifier: Map"},
      {"number type", [](Build* b) { number_type(b, 2, false, true); }, "Compiler bug | Missing tesk identifier: i16"},
      {"error code type", [](Build* b) {
         // error_code_type takes its class from the runtime u32, so erasing u32 from the type
         // namespace makes it fail.
         b->tesk_package->namespaces["type"]->scope->identifiers.erase("u32");
         error_code_type(b, new_error_map(b));
       },
       "Compiler bug | Missing tesk identifier: u32"},
      {"runtime default name", [](Build* b) { find_identifier(b->main_namespace->scope, nullptr, "print"); },
       "Compiler bug | Missing tesk identifier: print"},
      {"runtime default namespace", [](Build* b) {
         // With core erased, the default-name lookup of exit fails at the namespace step rather
         // than at the identifier.
         b->tesk_package->namespaces.erase("core");
         find_identifier(b->main_namespace->scope, nullptr, "exit");
       },
       "Compiler bug | Missing tesk namespace: core"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh build, because several cases clear the package or erase namespaces
    // and identifiers, which would change the outcome of later cases.
    FixtureBuild f;
    EXPECT_EQ(build_error_message([&] { c.lookup(f.b); }), c.message) << c.what;
  }
}

// Repeated lookups are served from a cache; after each change to the package or its
// namespaces a lookup must still give what a first lookup in a fresh build gives.
TEST(RuntimeLookups, RepeatedLookupsFollowChanges) {
  FixtureBuild f;
  Build* b = f.b;
  Scope* type_scope = b->tesk_package->namespaces["type"]->scope;
  Class* string_class = runtime_class(b, "type", "String");
  // Repeated lookups with unchanged tables must all return the first result.
  for (int i = 0; i < 3; i++) EXPECT_EQ(runtime_class(b, "type", "String"), string_class);
  // The name given by a temporary buffer rather than a literal.
  std::string name = "String";
  EXPECT_EQ(runtime_class(b, "type", std::string_view(name)), string_class);
  // name is changed in place, so the next lookup passes a view over the same buffer with other
  // text and must fail rather than return the String entry.
  name = "Strong";
  EXPECT_EQ(build_error_message([&] { runtime_class(b, "type", std::string_view(name)); }),
            "Compiler bug | Missing tesk identifier: Strong");

  // change alters the build, ns and name give the lookup, expect computes the wanted identifier
  // after the change, and message is used only when expect is null.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* ns;
    const char* name;
    std::function<Identifier*()> expect;  // null: the lookup fails with message
    const char* message;
  } steps[] = {
      {"an earlier entry erased shifts positions",
       [&] { type_scope->identifiers.erase("int"); }, "type", "String",
       [&] { return *type_scope->identifiers.find("String"); }, nullptr},
      {"an erased name is missing", [] {}, "type", "int", nullptr, "Compiler bug | Missing tesk identifier: int"},
      {"an overwritten name gives the new identifier",
       [&] { type_scope->identifiers.set("String", new_identifier_func(b, runtime_func(b, "core", "panic"))); },
       "type", "String", [&] { return *type_scope->identifiers.find("String"); }, nullptr},
      {"a name set to null is missing", [&] { type_scope->identifiers.set("bool", nullptr); }, "type", "bool",
       nullptr, "Compiler bug | Missing tesk identifier: bool"},
      {"an earlier namespace erased", [&] { b->tesk_package->namespaces.erase("core"); }, "io", "println",
       [&] { return *b->tesk_package->namespaces["io"]->scope->identifiers.find("println"); }, nullptr},
      {"an erased namespace is missing", [] {}, "core", "panic", nullptr,
       "Compiler bug | Missing tesk namespace: core"},
      {"the package gone", [&] { b->tesk_package = nullptr; }, "io", "println", nullptr,
       "Cannot find tesk package (bug)"},
  };
  // Each step builds on the changes of all earlier steps, so their order matters: the erased int
  // and core stay erased for the steps after them.
  for (const Step& st : steps) {
    // Looked up once before the change so that a stale entry would be there to hit.
    build_error_message([&] { runtime_identifier(b, st.ns, st.name); });
    // Stdout is captured around the change so that anything it prints stays out of the test
    // output; the captured text is thrown away.
    testing::internal::CaptureStdout();
    st.change();
    testing::internal::GetCapturedStdout();
    // Two lookups after the change: the second must give the same answer as the first.
    for (int i = 0; i < 2; i++) {
      if (st.expect) {
        // expect runs only after the change, so it reads the table entry as it is now.
        Identifier* want = st.expect();
        ASSERT_NE(want, nullptr) << st.what;
        EXPECT_EQ(runtime_identifier(b, st.ns, st.name), want) << st.what;
      } else {
        EXPECT_EQ(build_error_message([&] { runtime_identifier(b, st.ns, st.name); }), st.message) << st.what;
      }
    }
  }
}

// Two builds in turn: the second never sees the first one's runtime items.
TEST(RuntimeLookups, EachBuildGetsItsOwnItems) {
  {
    // This build is destroyed at the end of its block after one lookup, so anything it left behind
    // would be visible to the second build.
    FixtureBuild f;
    runtime_class(f.b, "type", "String");
  }
  FixtureBuild g;
  Class* second = runtime_class(g.b, "type", "String");
  // The class must be the one bound in g's own type namespace, not one from the earlier build.
  EXPECT_EQ(second, (*g.b->tesk_package->namespaces["type"]->scope->identifiers.find("String"))->class_);
  EXPECT_EQ(second->file->ns->package, g.b->tesk_package);
}

TEST(RuntimeLookups, DefaultsResolveIntoRuntimeNamespaces) {
  FixtureBuild f;
  Build* b = f.b;
  Scope* s = b->main_namespace->scope;
  // Names not bound in the main namespace fall back to runtime defaults spread over the type, core
  // and io namespaces.
  EXPECT_EQ(find_identifier(s, nullptr, "int")->class_, runtime_class(b, "type", "int"));
  EXPECT_EQ(find_identifier(s, nullptr, "panic")->func, runtime_func(b, "core", "panic"));
  EXPECT_EQ(find_identifier(s, nullptr, "println")->func, runtime_func(b, "io", "println"));
  // run_count exists in core, but as it is no default name the lookup gives null and raises no
  // error.
  EXPECT_EQ(find_identifier(s, nullptr, "run_count"), nullptr);  // not a default name
}

}  // namespace
}  // namespace tesk::test
