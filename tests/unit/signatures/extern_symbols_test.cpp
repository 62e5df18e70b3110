// Stage 2.4 refuses an extern declaration that names a symbol the build defines itself.
#include <gtest/gtest.h>

#include "fixture.h"
#include "model/extern_symbols.h"

namespace tesk::sigtest {
namespace {

TEST(ExternSymbols, OnlySymbolsFromOutsideTheProgram) {
  SigWorld w({"fn main() {\n}\nfn __tesk_main__() {\n}\nfn helper() {\n}\n"});
  // The runtime's items: a global, a function, a generic function (no symbol of its
  // own) and a function of C's.
  w.file("global frames: ptr\nshared arena: uint\nfn collect() {\n}\nfn pick[T](a: T) T {\n}\nextern fn getpid() i32\n",
         w.gc_ns);
  // Beside the main namespace, whose `main` the extern one would clash with.
  w.file("extern global tesk__gc__frames: ptr\n"
         "extern shared tesk__gc__arena: uint\n"
         "extern fn tesk__gc__collect()\n"
         "extern global tesk__gc__pick: ptr\n"
         "extern global tesk__gc__getpid: ptr\n"
         "extern global tesk__gc__Pool: ptr\n"
         "extern global tesk__gc__missing: ptr\n"
         "extern global tesk__gcx__frames: ptr\n"
         "extern global tesk__gc__: ptr\n"
         "extern global __main__: ptr\n"
         "extern fn main()\n"
         "extern global helper: ptr\n"
         "extern global ALC_16__null__null: ptr\n"
         "extern global ALC_x: ptr\n"
         "extern global errno: i32\n",
         w.geo_ns);
  w.scan_queue();
  auto refused = [](const std::string& what, const std::string& name, const std::string& definition) {
    return "The extern " + what + " '" + name + "' names a symbol this program defines itself (" + definition +
           "): extern declarations are for symbols from outside the program";
  };
  struct Case {
    const char* name;
    bool func;
    std::string error;  // empty: taken
  };
  const Case cases[] = {
      {"tesk__gc__frames", false, refused("global", "tesk__gc__frames", "the global 'tesk:gc:frames'")},
      {"tesk__gc__arena", false, refused("global", "tesk__gc__arena", "the global 'tesk:gc:arena'")},
      {"tesk__gc__collect", true, refused("function", "tesk__gc__collect", "the function 'tesk:gc:collect'")},
      {"__main__", false, refused("global", "__main__", "the function 'main'")},
      {"main", true, refused("function", "main", "the function '__tesk_main__'")},
      {"ALC_16__null__null", false, refused("global", "ALC_16__null__null", "an allocator pool of the compiler's")},
      {"tesk__gc__pick", false, ""},
      {"tesk__gc__getpid", false, ""},
      {"tesk__gc__Pool", false, ""},
      {"tesk__gc__missing", false, ""},
      {"tesk__gcx__frames", false, ""},
      {"tesk__gc__", false, ""},
      // The program's own items hold a '.' in their symbols.
      {"helper", false, ""},
      {"ALC_x", false, ""},
      {"errno", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identifier** found = w.geo_ns->scope->identifiers.find(c.name);
    ASSERT_NE(found, nullptr);
    Identifier* id = *found;
    Outcome o = c.func ? run([id] { read_function_types(id->func); }) : run([id] { read_global_type(id->global); });
    EXPECT_EQ(o.failed, !c.error.empty()) << o.out;
    EXPECT_EQ(o.error, c.error);
    // Read whole all the same, for what uses it where the build goes on.
    if (!c.func) EXPECT_NE(id->global->type, nullptr);
  }
}

}  // namespace
}  // namespace tesk::sigtest
