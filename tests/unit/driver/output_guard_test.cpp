// An output path is compared with the build's inputs as files, not as spellings.
#include "driver/output_guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "util/fs.h"

namespace tesk {
namespace {

struct OutputGuardTest : ::testing::Test {
  std::string dir;

  void SetUp() override {
    char tmpl[] = "/tmp/tesk-guard-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The real path is kept so that expected results compare with resolved spellings even where
    // the temporary directory is reached through a link.
    dir = path_real(tmpl);
    ASSERT_TRUE(make_dir(dir + "/src"));
    ASSERT_TRUE(make_dir(dir + "/other"));
    ASSERT_TRUE(write_file(dir + "/src/main.tesk", "fn main() {}\n"));
    ASSERT_TRUE(write_file(dir + "/src/data.txt", "data"));
    ASSERT_TRUE(write_file(dir + "/other/main.tesk", "fn main() {}\n"));
    // Relative link targets resolve from the link's own directory: src/link names src/main.tesk,
    // srclink names src, and src/dangling names nothing.
    ASSERT_EQ(::symlink("main.tesk", (dir + "/src/link").c_str()), 0);
    ASSERT_EQ(::symlink("src", (dir + "/srclink").c_str()), 0);
    // hard is a second name for the same file as src/data.txt.
    ASSERT_EQ(::link((dir + "/src/data.txt").c_str(), (dir + "/hard").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir + "/src/dangling").c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// hit is the entry of inputs or configs that the output would replace, returned in that list's own
// spelling.
TEST_F(OutputGuardTest, SameFileUnderAnySpellingIsFound) {
  const std::vector<std::string> inputs = {dir + "/src/main.tesk", dir + "/src/data.txt"};
  const std::vector<std::string> configs = {dir + "/src/tesk.json"};
  struct Case {
    std::string out;
    std::optional<std::string> hit;
  };
  const Case cases[] = {
      {dir + "/src/main.tesk", inputs[0]},
      {dir + "/src/./main.tesk", inputs[0]},
      {dir + "/other/../src/main.tesk", inputs[0]},
      {dir + "/src/link", inputs[0]},              // a symlink to the source
      {dir + "/srclink/main.tesk", inputs[0]},     // through a linked directory
      {dir + "/hard", inputs[1]},                  // a hard link of the embedded file
      {dir + "/src/tesk.json", configs[0]},        // absent, yet read by the next build
      {dir + "/srclink/tesk.json", configs[0]},
      {dir + "/other/main.tesk", std::nullopt},    // the same name, another file
      {dir + "/src/app", std::nullopt},            // not there yet
      {dir + "/src/dangling", std::nullopt},       // names no file
      {dir + "/missing/dir/app", std::nullopt},
      {dir + "/other/tesk.json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_overwrites(c.out, inputs, configs), c.hit) << c.out;
  }
}

// A relative output is joined to the working directory, so the test moves into src and returns to
// the saved directory at the end.
TEST_F(OutputGuardTest, RelativeOutputIsResolvedFromTheWorkingDirectory) {
  std::string before = current_dir();
  ASSERT_EQ(::chdir((dir + "/src").c_str()), 0);
  const std::vector<std::string> inputs = {dir + "/src/main.tesk"};
  EXPECT_EQ(output_overwrites("main.tesk", inputs, {}), inputs[0]);
  // From src, ../srclink/link passes through the linked directory and then the file link to reach
  // main.tesk.
  EXPECT_EQ(output_overwrites("../srclink/link", inputs, {}), inputs[0]);
  EXPECT_EQ(output_overwrites("tesk.json", inputs, {dir + "/src/tesk.json"}), dir + "/src/tesk.json");
  // A path that matches neither list gives nullopt.
  EXPECT_EQ(output_overwrites("app", inputs, {dir + "/src/tesk.json"}), std::nullopt);
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace tesk
