// What stands in the place of a cache file is removed only when it is not a regular
// file, only inside the cache directory, and never through a link.
#include "backend/cache_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "util/fs.h"

namespace tesk {
namespace {

// Fixture that builds a fresh temporary root holding `cache`, the directory under test, and
// `outside`, a sibling whose `keep` file must survive every removal.
struct CacheFilesTest : ::testing::Test {
  std::string root, cache, outside;

  void SetUp() override {
    char tmpl[] = "/tmp/tesk-cachefiles-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    cache = root + "/cache";
    outside = root + "/outside";
    ASSERT_TRUE(make_dir(cache));
    ASSERT_TRUE(make_dir(outside));
    ASSERT_TRUE(write_file(outside + "/keep", "keep"));
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  // Puts the named form at the path.
  void make(const std::string& path, const std::string& form) {
    if (form == "file") {
      ASSERT_TRUE(write_file(path, "bytes"));
    } else if (form == "directory tree") {
      ASSERT_TRUE(make_dir(path));
      ASSERT_TRUE(make_dir(path + "/inner"));
      ASSERT_TRUE(write_file(path + "/inner/file", "x"));
      // The link inside the tree points at `outside`, so a removal that followed links would empty
      // `outside` and `outside_intact` would fail.
      ASSERT_EQ(::symlink(outside.c_str(), (path + "/inner/link").c_str()), 0);
    } else if (form == "dangling symlink") {
      // The target's parent is never created, so this link dangles.
      ASSERT_EQ(::symlink((root + "/nowhere/target").c_str(), path.c_str()), 0);
    } else if (form == "symlink to a directory") {
      ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    } else if (form == "symlink to a file") {
      ASSERT_EQ(::symlink((outside + "/keep").c_str(), path.c_str()), 0);
    } else if (form == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
  }
  // Compares the whole content, so a truncated or deleted `keep` both count as damage.
  bool outside_intact() { return read_file(outside + "/keep") == std::optional<std::string>("keep"); }
};

// Uses lstat, which does not follow links, so a dangling symlink still counts as present.
bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(CacheFilesTest, WhatIsNotARegularFileIsRemoved) {
  struct Case {
    const char* form;
    bool stays;
  };
  const Case cases[] = {
      {"file", true},
      {"directory tree", false},
      {"dangling symlink", false},
      {"symlink to a directory", false},
      {"symlink to a file", false},
      {"fifo", false},
  };
  for (const Case& c : cases) {
    // Every case reuses one name, and the cleanup at the end of the loop empties it for the next
    // form.
    std::string path = cache + "/unit.o";
    make(path, c.form);
    // The call reports success both when it removes the entry and when it leaves a regular file in
    // place.
    EXPECT_TRUE(free_cache_entry(cache, path)) << c.form;
    EXPECT_EQ(lexists(path), c.stays) << c.form;
    // A kept regular file must also keep its bytes, not just its name.
    if (c.stays) EXPECT_EQ(read_file(path), std::optional<std::string>("bytes"));
    EXPECT_TRUE(outside_intact()) << c.form;
    std::system(("rm -rf '" + path + "'").c_str());
  }
  // Nothing there is free already.
  EXPECT_TRUE(free_cache_entry(cache, cache + "/absent.ir"));
}

TEST_F(CacheFilesTest, OnlyEntriesOfTheCacheDirectoryItselfAreTouched) {
  make(root + "/beside", "directory tree");
  ASSERT_TRUE(make_dir(cache + "/sub"));
  make(cache + "/sub/deeper", "directory tree");
  // Paths beside the cache, reached through `..`, nested one level deeper, the outside directory,
  // and the cache itself under three spellings; each call succeeds and removes nothing.
  const std::string paths[] = {root + "/beside", cache + "/../beside", cache + "/sub/deeper", outside, cache,
                               cache + "/", cache + "/."};
  for (const std::string& path : paths) {
    EXPECT_TRUE(free_cache_entry(cache, path)) << path;
  }
  EXPECT_TRUE(lexists(root + "/beside/inner/file"));
  EXPECT_TRUE(lexists(cache + "/sub/deeper/inner/file"));
  EXPECT_TRUE(outside_intact());
  // A cache directory named with a trailing slash finds its entries the same.
  make(cache + "/x.ir", "directory tree");
  // The entry is found even though the directory is given with a trailing slash.
  EXPECT_TRUE(free_cache_entry(cache + "/", cache + "/x.ir"));
  EXPECT_FALSE(lexists(cache + "/x.ir"));
}

TEST_F(CacheFilesTest, CleanFreesEveryEntryThatIsNotARegularFile) {
  make(cache + "/a.o", "file");
  // A regular file stays whatever its name or suffix.
  make(cache + "/build.lock", "file");
  make(cache + "/a.ir", "directory tree");
  make(cache + "/a-prev.ir", "dangling symlink");
  make(cache + "/build.stamp", "symlink to a directory");
  make(cache + "/b.o", "fifo");
  std::string failed;
  // Success leaves `failed` empty.
  EXPECT_TRUE(free_cache_dir_entries(cache, &failed));
  EXPECT_EQ(failed, "");
  std::vector<std::string> left = list_dir(cache);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.o", "build.lock"}));
  EXPECT_TRUE(outside_intact());
  // A cache directory that does not exist counts as already free.
  EXPECT_TRUE(free_cache_dir_entries(root + "/no-such-cache", &failed));
}

}  // namespace
}  // namespace tesk
