// The object store (TESK_OBJECT_STORE) keys its entries by the IR that LLVM reads:
// comments, which name the paths of a unit's files, make no entry of their own, while
// a ";" inside a quoted string is code.
#include <gtest/gtest.h>

#include "backend/llvm_object.h"
#include "backend_fixture.h"

namespace tesk {
namespace {

using namespace testing_backend;

size_t store_entries(const std::string& store) {
  size_t n = 0;
  for (const std::string& name : list_dir(store)) n += name.ends_with(".entry") ? 1 : 0;
  return n;
}

TEST(ObjectStore, EntriesAreKeyedByTheCodeNotItsComments) {
  init_llvm_targets();
  struct Case {
    const char* why;
    std::string text;
    bool new_entry;
    const char* message;  // the string the object must hold
  };
  // hello_ir with the comments the writer puts before a function, and one after a line.
  auto located = [](const std::string& path, const std::string& message, const std::string& after_ret) {
    std::string text = "; Function: main\n; Location: " + path + " @ Line: 3\n" + hello_ir(message);
    return text.replace(text.find("ret i32 0\n"), 10, "ret i32 0" + after_ret + "\n");
  };
  const Case cases[] = {
      {"first build", located("/one/tree/main.tesk", "x;1", ""), true, "x;1"},
      {"only comments differ", located("/another/tree/main.tesk", "x;1", "; \"done"), false, "x;1"},
      {"a ';' in a string is code", located("/one/tree/main.tesk", "x;2", ""), true, "x;2"},
      {"a quote in a comment opens no string", located("/odd\"dir/main.tesk", "x;3", ""), true, "x;3"},
      {"nor does it close one", located("/odd\"dir/main.tesk", "x;4", ""), true, "x;4"},
  };
  std::string dir = make_temp_dir();
  std::string store = path_join(dir, "store");
  Target t = target_of("linux", "linux", "x64");
  size_t entries = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string unit = path_join(dir, "u" + std::to_string(n++));
    auto err = compile_ir_text(c.text, unit + ".ir", unit + "-prev.ir", unit + ".o", t, false, store);
    ASSERT_FALSE(err) << *err;
    entries += c.new_entry ? 1 : 0;
    EXPECT_EQ(store_entries(store), entries);
    std::optional<std::string> object = read_file(unit + ".o");
    ASSERT_TRUE(object);
    EXPECT_NE(object->find(c.message), std::string::npos);
  }
}

}  // namespace
}  // namespace tesk
