/*
 * Exercises the build-argument parser of the driver. Each fixture test feeds an argument list
 * through parse, which turns process exits into ExitRequest exceptions and captures stdout, then
 * checks the Build record, its error text or the printed usage. BuildArgsTest gives each test a
 * fresh temporary HOME, so cache directories land under home_/.tesk/cache. cache_for rebuilds the
 * expected directory from the same key fields the parser fills. The CacheKey tests check that
 * build_cache_key prefixes each text with its length, so distinct inputs never share a key. The
 * remaining tables cover output paths, target names, compile conditions and the "--" separator.
 */
#include "driver/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <unordered_set>

#include "driver/build_driver.h"
#include "driver/cli.h"
#include "driver/errors.h"
#include "driver/name_hash.h"
#include "util/fs.h"

namespace tesk {
namespace options_test {

using Strings = std::vector<std::string>;

// Result of one parse call. parse sets code to 0 when parse_build_args returns and to the
// requested exit code when it exits, and sets exited only in the second case. Tests use this to
// tell a returned error (null build, error text set) from a process exit.
struct Outcome {
  int code = -1;
  bool exited = false;
  std::string out;
  BuildArgsResult result;
};

// Runs parse_build_args with exits turned into exceptions and stdout captured.
Outcome parse(const Strings& args, std::string_view os = "linux", std::string_view arch = "x64") {
  // Without this the parser's usage and error exits would end the test process; with it they throw
  // ExitRequest, which is caught below.
  set_exit_throws(true);
  Outcome o;
  // Capture begins before the call so that everything the parser prints, from usage text to the ">
  // Cache directory:" line, lands in out.
  testing::internal::CaptureStdout();
  try {
    o.result = parse_build_args(args, os, arch);
    o.code = 0;
  } catch (const ExitRequest& e) {
    o.code = e.code;
    o.exited = true;
  }
  // Flushes C stdio buffers so that text printed through them is in the capture before it is read.
  std::fflush(stdout);
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

// A private HOME and a project with two source files and a sub-directory.
class BuildArgsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills the XXXXXX in place, so tmpl becomes the unique directory name kept in root_.
    char tmpl[] = "/tmp/tesk-options-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    home_ = root_ + "/home";
    proj_ = root_ + "/proj";
    ASSERT_TRUE(make_dir(home_));
    ASSERT_TRUE(make_dir(proj_));
    // The layout serves later cases: sub is a second directory for the two-directories error and
    // for a project directory given with a trailing slash, and notes.txt is an existing path that
    // is neither a .tesk file nor a directory.
    ASSERT_TRUE(make_dir(proj_ + "/sub"));
    ASSERT_TRUE(write_file(proj_ + "/main.tesk", "fn main() {}\n"));
    ASSERT_TRUE(write_file(proj_ + "/other.tesk", ""));
    ASSERT_TRUE(write_file(proj_ + "/notes.txt", ""));
    // The caller's HOME is saved for TearDown; an unset HOME is saved as the empty string.
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    // With HOME in the temporary tree, every cache directory the parser creates lies under
    // home_/.tesk/cache, where cache_of and cache_for can predict it.
    setenv("HOME", home_.c_str(), 1);
    unsetenv("TERM");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // Expected cache path for a key: its name_hash_text under home_/.tesk/cache. This matches only a
  // key that met no other key with the same name, since such a key gets a "-2" suffix instead.
  std::string cache_of(const std::string& key) { return home_ + "/.tesk/cache/" + name_hash_text(key); }
  // The cache directory of a build of proj_ with the flags (optimise, debug, test,
  // release as "1000"), the first "--def" value and the files (null: left out).
  std::string cache_for(std::string_view flags, std::string_view def, const Strings* files,
                        const Target& target = {"linux", "x64", "linux", "x64", "linux-x64", 8}) {
    // Fills the same key fields the parser does; anything not set here, such as the version, keeps
    // its CacheKeyInput default.
    CacheKeyInput in;
    in.project_dir = proj_;
    // The default target pairs a linux x64 host with a linux-x64 build; tests of another target
    // pass their own, as FlagsAndModes does for win-x64.
    in.target = &target;
    // Each character picks one flag in key order: "0111" is --no-opt with debug, test and release
    // on, and "1000" is the default build.
    in.optimise = flags[0] == '1';
    in.debug = flags[1] == '1';
    in.test = flags[2] == '1';
    in.release = flags[3] == '1';
    in.first_def = def;
    // A null list leaves the files out of the key, as an "--lsp" build does.
    in.files = files;
    return cache_of(build_cache_key(in));
  }

  std::string root_, home_, proj_, old_home_;
};

// These inputs make parse_build_args return an error text and no Build, without exiting.
TEST_F(BuildArgsTest, Errors) {
  const std::string main = proj_ + "/main.tesk";
  // The first message names only --nope, and "--markdown" is refused outside a docs build.
  // "/sub/../nope" is resolved before it is reported. A second path that is not a .tesk file is
  // taken as a project directory, so notes.txt fails as one, and two directories are both named in
  // the message.
  const std::pair<Strings, std::string> cases[] = {
      {{main, "--nope", "-x"}, "Unknown build argument: --nope"},
      {{main, "--markdown"}, "Unknown build argument: --markdown"},
      {{main, "-o"}, "Missing value for option: -o"},
      {{main, "--target"}, "Missing value for option: --target"},
      {{proj_ + "/missing.tesk"}, "File not found: " + proj_ + "/missing.tesk"},
      {{proj_ + "/sub/../nope"}, "File not found: " + proj_ + "/nope"},
      {{main, proj_ + "/notes.txt"}, "Invalid project directory: " + proj_ + "/notes.txt"},
      {{main, proj_, proj_ + "/sub"},
       "You can only pass 1 project directory in your cli arguments\nDir1: " + proj_ + "\nDir2: " + proj_ + "/sub"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    Outcome o = parse(args);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.result.build, nullptr);
    EXPECT_EQ(o.result.error, error);
  }
}

// These inputs print to stdout and exit: help exits 0 with the usage text, and the others exit 1.
// A directory with no .tesk file, and --docs without a directory, add the usage after their
// message. A repeated -o and a bad target print only their message, the target one framed as a
// build error.
TEST_F(BuildArgsTest, UsageAndProcessExits) {
  const std::string main = proj_ + "/main.tesk";
  const std::string usage = build_usage_text();
  struct Case {
    Strings args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{main, "-h"}, 0, usage},
      {{"--help"}, 0, usage},
      {{proj_}, 1, "You did not mention any *.tesk files in your build command\nNothing to compile\n" + usage},
      {{main, "--docs"}, 1, "Missing project directory in your cli arguments\n" + usage},
      {{main, "-o", "a", "-o", "b"}, 1, "The '-o' argument was passed multiple times\n"},
      {{main, "--target", "win-arm64"},
       1,
       "# Build error\n-----------------------------\nInvalid target: win-arm64\nSupported: win-x64, linux-x64, "
       "linux-arm64, macos-x64, macos-arm64\n-----------------------------\n"},
  };
  for (const Case& c : cases) {
    // The last argument is enough to tell the cases apart in a failure trace.
    SCOPED_TRACE(c.args.back());
    Outcome o = parse(c.args);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
  }
}

// With only -v added, the build is an executable for the host target with optimise on, and the
// cache directory is printed.
TEST_F(BuildArgsTest, BuildRecordFromFile) {
  Outcome o = parse({proj_ + "/main.tesk", "-v"});
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  Build* b = o.result.build.get();
  const std::string main = proj_ + "/main.tesk";
  // The key spelled by hand: each text is preceded by its length and a colon, so the version
  // "0.1.8" gets 5, "linux" 5 and "x64" 3. Then come the four flags as "1000" (optimise only),
  // "|0:" for no --def value, and the length-prefixed file.
  std::string key = std::to_string(proj_.size()) + ":" + proj_ + "||5:0.1.85:linux3:x641000|0:|" +
                    std::to_string(main.size()) + ":" + main;
  EXPECT_EQ(b->project_dir, proj_);
  EXPECT_EQ(b->files, Strings{main});
  EXPECT_EQ(b->cache_dir, cache_of(key));
  EXPECT_TRUE(is_dir(b->cache_dir));
  // The parser creates the directory and records the key followed by a newline at the start of
  // cache.key; more may follow that line.
  EXPECT_TRUE(read_file(b->cache_dir + "/cache.key").value_or("").starts_with(key + "\n"));
  EXPECT_EQ(o.out, "> Cache directory: " + b->cache_dir + "\n");
  // Without -o on a linux target the output goes to out inside the cache directory.
  EXPECT_EQ(b->out_path, b->cache_dir + "/out");
  EXPECT_EQ(b->mode, BUILD_EXECUTABLE);
  EXPECT_EQ(b->target.name, "linux-x64");
  EXPECT_EQ(b->target.host_os, "linux");
  EXPECT_EQ(b->verbose, 1u);
  EXPECT_EQ(b->optimise, 1);
  EXPECT_EQ(b->single_unit, 0);
  EXPECT_EQ(b->run, 0);
  // cli.args keeps only the positional arguments, so -v is absent.
  EXPECT_EQ(b->cli.args, Strings{proj_ + "/main.tesk"});
}

// Every boolean flag at once, on a win-x64 target from a linux host.
TEST_F(BuildArgsTest, FlagsAndModes) {
  const std::string main = proj_ + "/main.tesk";
  Outcome o = parse({main, "-t", "-r", "-c", "-d", "--static", "-nw", "--no-opt", "-vv", "-v", "--release",
                     "-o", root_ + "/app", "--target", "win-x64"});
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  Build* b = o.result.build.get();
  EXPECT_TRUE(b->test && b->run && b->clean && b->debug && b->static_ && b->no_warn);
  EXPECT_EQ(b->optimise, 0);
  // -vv followed by -v leaves verbose at 2.
  EXPECT_EQ(b->verbose, 2u);
  EXPECT_EQ(b->single_unit, 1);
  // A win-x64 target gets ".exe" appended to the -o path.
  EXPECT_EQ(b->out_path, root_ + "/app.exe");
  const Strings files = {main};
  // Only --no-opt, -d, -t and --release enter the key, as "0111", and the target enters it as
  // win-x64. -r, -c, --static, -nw, the -v flags and -o leave the key unchanged.
  EXPECT_EQ(b->cache_dir, cache_for("0111", "", &files, {"linux", "x64", "win", "x64", "win-x64", 8}));

  // IR mode appends ".ll" to the -o path.
  o = parse({main, "--ir", "-o", root_ + "/x"});
  ASSERT_NE(o.result.build, nullptr);
  EXPECT_EQ(o.result.build->mode, BUILD_IR);
  EXPECT_EQ(o.result.build->single_unit, 1);
  EXPECT_EQ(o.result.build->out_path, root_ + "/x.ll");
  // "--ir" does not change the key; "--release" does.
  EXPECT_EQ(o.result.build->cache_dir, cache_for("1000", "", &files));

  // --docs outranks --ir and takes a directory with no files. It also accepts --markdown, which
  // Errors shows is refused without --docs.
  o = parse({proj_, "--docs", "--ir", "--markdown", "--no-private"});
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  EXPECT_EQ(o.result.build->mode, BUILD_DOCS);
  EXPECT_TRUE(o.result.build->files.empty());
  EXPECT_EQ(o.result.build->project_dir, proj_);
}

// Options after "--" go to cli.rest unread, so mode and key stay those of a plain --run build.
TEST_F(BuildArgsTest, RawOptionsOnlyBeforeSeparator) {
  const std::string main = proj_ + "/main.tesk";
  // After "--" these belong to the program that --run starts.
  Outcome o = parse({main, "--run", "--", "--ir", "--docs", "--watch", "-w", "--lsp"});
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  EXPECT_EQ(o.result.build->mode, BUILD_EXECUTABLE);
  EXPECT_EQ(o.result.build->cli.rest, (Strings{"--ir", "--docs", "--watch", "-w", "--lsp"}));
  const Strings files = {main};
  EXPECT_EQ(o.result.build->cache_dir, cache_for("1000", "", &files));

  // The value of -o is no option either.
  o = parse({main, "-o", "--ir"});
  // -o consumes the next argument even when it looks like an option. Mode therefore stays
  // executable, and the path is taken verbatim, with no extension on a linux target.
  ASSERT_NE(o.result.build, nullptr);
  EXPECT_EQ(o.result.build->mode, BUILD_EXECUTABLE);
  EXPECT_EQ(o.result.build->out_path, "--ir");

  // Before the separator they count: "--lsp" leaves the files out of the key.
  o = parse({main, "--lsp", "--def", "A=1", "--def", "B=2"});
  // Only the first --def value, "A=1", enters the key; "B=2" does not change it.
  ASSERT_NE(o.result.build, nullptr);
  EXPECT_EQ(o.result.build->cache_dir, cache_for("1000", "A=1", nullptr));
}

TEST_F(BuildArgsTest, ShortcutHandsTheProgramItsArgumentsUnchanged) {
  // tesk app.tesk a "b c" --ir -o x: exactly these five arguments reach the program.
  const std::string main = proj_ + "/main.tesk";
  // The program arguments include build options and an argument with a space, to show that none of
  // them is split or parsed.
  const Strings program = {"a", "b c", "--ir", "-o", "x"};
  // shortcut_args puts "--run" and "--" between the file and the program's arguments, so the
  // parser stops reading options at the separator.
  Strings list = shortcut_args(main, program);
  EXPECT_EQ(list, (Strings{main, "--run", "--", "a", "b c", "--ir", "-o", "x"}));
  Outcome o = parse(list);
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  Build* b = o.result.build.get();
  EXPECT_EQ(b->run, 1);
  EXPECT_EQ(b->mode, BUILD_EXECUTABLE);
  EXPECT_EQ(b->cli.rest, program);
  EXPECT_EQ(b->out_path, b->cache_dir + "/out");
  Strings argv = {b->out_path};
  argv.insert(argv.end(), program.begin(), program.end());
  // The command line of the run is the output path followed by cli.rest as given.
  EXPECT_EQ(run_command_argv(b), argv);
}

TEST_F(BuildArgsTest, ProjectDirectory) {
  // From the first file, from the directory argument, and resolved.
  Outcome o = parse({proj_ + "/sub/../other.tesk", proj_ + "/main.tesk"});
  // The project directory comes from the first file's directory after "sub/.." is resolved. The
  // files keep their given order in resolved form.
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  EXPECT_EQ(o.result.build->project_dir, proj_);
  EXPECT_EQ(o.result.build->files, (Strings{proj_ + "/other.tesk", proj_ + "/main.tesk"}));

  // A directory argument overrides the file's directory, and its trailing slash is dropped.
  o = parse({proj_ + "/main.tesk", proj_ + "/sub/"});
  ASSERT_NE(o.result.build, nullptr) << o.result.error;
  EXPECT_EQ(o.result.build->project_dir, proj_ + "/sub");

  // The same file twice stays twice, in the list and in the key.
  o = parse({proj_ + "/main.tesk", proj_ + "/main.tesk"});
  ASSERT_NE(o.result.build, nullptr);
  EXPECT_EQ(o.result.build->files.size(), 2u);
  const Strings twice = {proj_ + "/main.tesk", proj_ + "/main.tesk"};
  // Both copies enter the key, one length-prefixed entry each.
  EXPECT_EQ(o.result.build->cache_dir, cache_for("1000", "", &twice));
}

TEST_F(BuildArgsTest, CacheDirectoryErrors) {
  // A regular file at home_/.tesk makes creating the cache tree under it fail.
  ASSERT_TRUE(write_file(home_ + "/.tesk", "a file in the way"));
  Outcome o = parse({proj_ + "/main.tesk"});
  EXPECT_EQ(o.result.build, nullptr);
  // The message names the path that failed and the system error text.
  EXPECT_EQ(o.result.error, "Failed to create cache directory: " + home_ + "/.tesk: File exists");

  std::string dir;
  // With an empty home argument, create_cache_dir returns this message instead of a directory.
  EXPECT_EQ(create_cache_dir("k", "", &dir),
            "Cannot find user home directory, so we cannot create the cache directory");
}

// Two keys whose 32-letter names are the same: the second key must not reuse the
// first one's objects.
TEST_F(BuildArgsTest, CacheDirectoryOfAnotherKeyWithTheSameName) {
  // Keys of two programs of one directory, one built for linux-x64, one for linux-arm64.
  const std::string a = "/work/main/tests/e2e/gc/Inputs||0.1.8linuxx640000||/work/main/tests/e2e/gc/Inputs/wide_args.tesk";
  const std::string b = "/work/main/tests/e2e/gc/Inputs||0.1.8linuxarm640000||/work/main/tests/e2e/gc/Inputs/buffers.tesk";
  // The test depends on the two keys sharing a name; this assertion stops it at once if they do
  // not.
  ASSERT_EQ(name_hash_text(a), name_hash_text(b));
  std::string da, db, da2;
  ASSERT_EQ(create_cache_dir(a, home_, &da), "");
  // The second key finds its name taken by a directory recording another key, so it gets the name
  // with "-2" appended.
  ASSERT_EQ(create_cache_dir(b, home_, &db), "");
  // Asking again for the first key returns its original directory, so directories are matched by
  // the key recorded in cache.key, not by creation order.
  ASSERT_EQ(create_cache_dir(a, home_, &da2), "");
  EXPECT_EQ(da, home_ + "/.tesk/cache/" + name_hash_text(a));
  EXPECT_EQ(db, da + "-2");
  EXPECT_EQ(da2, da);

  // Another compiler on the same key: the directory stays, its stamps go, as the
  // objects beside them may be that compiler's.
  ASSERT_TRUE(write_file(da + "/cache.key", a + "\nanother compiler"));
  // The first line still holds the key but what follows differs, as another compiler would write
  // it; a -prev.ir stamp and an object file sit beside it.
  ASSERT_TRUE(write_file(da + "/core_x-prev.ir", "ir"));
  ASSERT_TRUE(write_file(da + "/core_x.o", "object"));
  ASSERT_EQ(create_cache_dir(a, home_, &da2), "");
  EXPECT_EQ(da2, da);
  // The stamp is removed, the object stays, and cache.key is rewritten.
  EXPECT_FALSE(path_exists(da + "/core_x-prev.ir"));
  EXPECT_TRUE(path_exists(da + "/core_x.o"));
  EXPECT_FALSE(file_equals(da + "/cache.key", a + "\nanother compiler"));
}

// A path or "--def" value may hold a newline, and the key with it: its directory is
// still its own, also once another compiler used it.
TEST_F(BuildArgsTest, CacheDirectoryOfAKeyWithANewline) {
  Target linux_x64{"linux", "x64", "linux", "x64", "linux-x64", 8};
  const Strings files = {"/p\nq/r/m.tesk"};
  CacheKeyInput in;
  // A newline inside the project directory puts one inside the key as well.
  in.project_dir = "/p\nq/r";
  in.target = &linux_x64;
  in.files = &files;
  const std::string key = build_cache_key(in);
  std::string dir, again;
  ASSERT_EQ(create_cache_dir(key, home_, &dir), "");
  // The key with a newline still gets the plain hashed name, with no suffix.
  EXPECT_EQ(dir, cache_of(key));
  // The whole key followed by other text marks another compiler's use, as in the previous test;
  // the directory is kept and its stamp removed.
  ASSERT_TRUE(write_file(dir + "/cache.key", key + "\nanother compiler"));
  ASSERT_TRUE(write_file(dir + "/main_x-prev.ir", "stamp"));
  ASSERT_EQ(create_cache_dir(key, home_, &again), "");
  EXPECT_EQ(again, dir);
  EXPECT_FALSE(path_exists(dir + "/main_x-prev.ir"));
}

// Fixed keys show the format: every text follows its length and a colon, and the fields are joined
// by '|'.
TEST(CacheKey, KnownProject) {
  Target linux_x64{"linux", "x64", "linux", "x64", "linux-x64", 8};
  Target win_x64{"win", "x64", "win", "x64", "win-x64", 8};
  Strings one = {"/home/u/proj/main.tesk"};
  Strings two = {"/home/u/proj/a.tesk", "/home/u/proj/b.tesk"};
  CacheKeyInput in;
  in.project_dir = "/home/u/proj";
  in.target = &win_x64;
  in.files = &one;
  // "/home/u/proj" is 12 characters and "/home/u/proj/main.tesk" 22, hence 12: and 22:. "1000" is
  // optimise alone, and "|0:" is an absent --def value.
  EXPECT_EQ(build_cache_key(in), "12:/home/u/proj||5:0.1.83:win3:x641000|0:|22:/home/u/proj/main.tesk");

  in.target = &linux_x64;
  EXPECT_EQ(build_cache_key(in), "12:/home/u/proj||5:0.1.85:linux3:x641000|0:|22:/home/u/proj/main.tesk");

  // The flags become "0111" and the --def value "A=1,B" gets 5:. Each of the two files is added
  // with its own length, 19.
  in.optimise = false;
  in.debug = true;
  in.test = true;
  in.release = true;
  in.first_def = "A=1,B";
  in.files = &two;
  EXPECT_EQ(build_cache_key(in),
            "12:/home/u/proj||5:0.1.85:linux3:x640111|5:A=1,B|19:/home/u/proj/a.tesk|19:/home/u/proj/b.tesk");
  // Without files the key ends after the --def value, with no trailing separator.
  in.files = nullptr;
  EXPECT_EQ(build_cache_key(in), "12:/home/u/proj||5:0.1.85:linux3:x640111|5:A=1,B");
}

// The key as it was once spelled, its texts side by side without their lengths.
std::string unprefixed_key(const CacheKeyInput& in) {
  // Plain concatenation: different inputs can run together into one text, which the length
  // prefixes of build_cache_key keep apart.
  std::string key = std::string(in.project_dir) + "||" + std::string(in.version) + in.target->os + in.target->arch;
  for (bool flag : {in.optimise, in.debug, in.test, in.release}) key += flag ? '1' : '0';
  key += "|" + std::string(in.first_def);
  if (in.files) {
    for (const std::string& f : *in.files) key += "|" + f;
  }
  return key;
}

// Inputs that once spelled one key, and so shared a cache directory (where the objects
// of one build served the other): each pair now has two keys.
TEST(CacheKey, InputsThatOnceSpelledOneKeyNowDiffer) {
  Target linux_x64{"linux", "x64", "linux", "x64", "linux-x64", 8};
  // shifted spells "linuxx" + "64", the same text as "linux" + "x64". short_os with version
  // "0.1.8li" gives "0.1.8li" + "nux", the same text as "0.1.8" + "linux".
  Target shifted{"linux", "x64", "linuxx", "64", "linuxx-64", 8};
  Target short_os{"linux", "x64", "nux", "x64", "nux-x64", 8};
  const Strings f = {"/p/main.tesk"};
  const Strings ab = {"/p/a.tesk", "/p/b.tesk"};
  const Strings b = {"/p/b.tesk"};
  const Strings joined = {"/p/a.tesk|/p/b.tesk"};
  const Strings a = {"/p/a.tesk"};
  // Builds one CacheKeyInput, with the target defaulting to linux_x64 and the version to
  // kTeskVersion; flags are read as in cache_for.
  auto in = [&](std::string_view dir, std::string_view flags, std::string_view def, const Strings* files,
                const Target* t = nullptr, std::string_view version = kTeskVersion) {
    CacheKeyInput k;
    k.project_dir = dir;
    k.version = version;
    k.target = t ? t : &linux_x64;
    k.optimise = flags[0] == '1';
    k.debug = flags[1] == '1';
    k.test = flags[2] == '1';
    k.release = flags[3] == '1';
    k.first_def = def;
    k.files = files;
    return k;
  };
  struct Pair {
    const char* what;
    CacheKeyInput one, other;
  } pairs[] = {
      {"a '|' in the --def value reads as a file", in("/p", "1000", "x|/p/a.tesk", &b), in("/p", "1000", "x", &ab)},
      {"a --def value that starts with '|', and none", in("/p", "1000", "|/p/a.tesk", &b),
       in("/p", "1000", "", &ab)},
      {"the project directory takes in the version, target and flags: default and --no-opt",
       in("/tmp/a", "1000", "||0.1.8linuxx640000|", &f), in("/tmp/a||0.1.8linuxx641000|", "0000", "", &f)},
      {"a folder named a|b: --no-opt --release and default",
       in("/tmp/a", "1000", "b||0.1.8linuxx640001|", &f), in("/tmp/a||0.1.8linuxx641000|b", "0001", "", &f)},
      {"the debug and test flags", in("/p", "1000", "||0.1.8linuxx641100|", &f),
       in("/p||0.1.8linuxx641000|", "1100", "", &f)},
      {"the version shifts into the project directory", in("/p||1", "1000", "", &f, nullptr, "2"),
       in("/p", "1000", "", &f, nullptr, "1||2")},
      {"the version shifts into the system", in("/p", "1000", "", &f, &linux_x64, "0.1.8"),
       in("/p", "1000", "", &f, &short_os, "0.1.8li")},
      {"system and architecture split elsewhere", in("/p", "1000", "", &f, &linux_x64),
       in("/p", "1000", "", &f, &shifted)},
      {"one file whose path holds '|', and two files", in("/p", "1000", "", &joined), in("/p", "1000", "", &ab)},
      {"--lsp with a '|' in the --def value, and a file", in("/p", "1000", "x|/p/a.tesk", nullptr),
       in("/p", "1000", "x", &a)},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    // Asserting the collision first keeps each case a real collision under plain concatenation;
    // the prefixed keys and their hashed names must then differ.
    ASSERT_EQ(unprefixed_key(p.one), unprefixed_key(p.other));
    EXPECT_NE(build_cache_key(p.one), build_cache_key(p.other));
    EXPECT_NE(name_hash_text(build_cache_key(p.one)), name_hash_text(build_cache_key(p.other)));
  }
}

// Every combination of a few awkward texts in every field gives a key of its own, and
// the same inputs in other strings give the same key.
TEST(CacheKey, EveryInputHasItsOwnKey) {
  // Texts made of separators, colons and digits, so that one field can imitate a length prefix or
  // the boundary of another.
  const std::string texts[] = {"", "|", "1|", ":0", "|3:"};
  const Target targets[] = {{"linux", "x64", "linux", "x64", "linux-x64", 8},
                            {"linux", "x64", "linuxx", "64", "linuxx-64", 8},
                            {"linux", "x64", "", "|", "-|", 8},
                            {"linux", "x64", "|", "", "|-", 8}};
  // Five one-file lists and 25 two-file lists; with the null list that makes 31 file choices.
  std::vector<Strings> file_lists;
  for (const std::string& t : texts) {
    file_lists.push_back({t});
    for (const std::string& u : texts) file_lists.push_back({t, u});
  }
  std::unordered_set<std::string> keys;
  size_t inputs = 0;
  for (const std::string& dir : texts) {
    for (const std::string& version : texts) {
      for (const std::string& def : texts) {
        for (const Target& target : targets) {
          for (int flags = 0; flags < 16; flags++) {
            // files 0 stands for no list, so the loop runs to file_lists.size() inclusive.
            for (size_t files = 0; files <= file_lists.size(); files++) {
              CacheKeyInput in;
              in.project_dir = dir;
              in.version = version;
              in.target = &target;
              in.optimise = flags & 1;
              in.debug = flags & 2;
              in.test = flags & 4;
              in.release = flags & 8;
              in.first_def = def;
              in.files = files == 0 ? nullptr : &file_lists[files - 1];
              keys.insert(build_cache_key(in));
              inputs++;
            }
          }
        }
      }
    }
  }
  // 5 dirs × 5 versions × 5 defs × 4 targets × 16 flag sets × 31 file choices give 248000 inputs,
  // and each must have added a new key.
  EXPECT_EQ(keys.size(), inputs);

  // Equal contents held in separate objects give one key, so the key depends on the texts, not on
  // where they are stored.
  Target t1{"linux", "x64", "linux", "x64", "linux-x64", 8};
  Target t2 = t1;
  Strings f1 = {"/p/a|b.tesk"};
  Strings f2 = f1;
  std::string dir1 = "/tmp/a|b", dir2 = dir1, def1 = "X=1|", def2 = def1;
  CacheKeyInput one, other;
  one.project_dir = dir1;
  other.project_dir = dir2;
  one.target = &t1;
  other.target = &t2;
  one.first_def = def1;
  other.first_def = def2;
  one.files = &f1;
  other.files = &f2;
  EXPECT_EQ(build_cache_key(one), build_cache_key(other));
}

// Without -o the output is out in the cache directory "/c", and executables gain ".exe" only on
// win and only if it is missing. IR gains ".ll" unless the path ends in ".ll" or ".ir", so
// "app.exe" becomes "app.exe.ll". Docs paths are kept as given.
TEST(OutputPath, Table) {
  struct Case {
    std::optional<std::string> given;
    u64 mode;
    const char* os;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, BUILD_EXECUTABLE, "linux", "/c/out"},
      {std::nullopt, BUILD_EXECUTABLE, "win", "/c/out.exe"},
      {"app", BUILD_EXECUTABLE, "win", "app.exe"},
      {"app.exe", BUILD_EXECUTABLE, "win", "app.exe"},
      {"app", BUILD_EXECUTABLE, "linux", "app"},
      {"app", BUILD_EXECUTABLE, "macos", "app"},
      {"app.exe", BUILD_EXECUTABLE, "linux", "app.exe"},
      {std::nullopt, BUILD_IR, "linux", "/c/out.ll"},
      {"out.ir", BUILD_IR, "win", "out.ir"},
      {"out.ll", BUILD_IR, "linux", "out.ll"},
      {"out", BUILD_IR, "win", "out.ll"},
      {"app.exe", BUILD_IR, "win", "app.exe.ll"},
      {"app", BUILD_DOCS, "win", "app"},
      {std::nullopt, BUILD_DOCS, "win", "/c/out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(build_output_path(c.given, "/c", c.mode, c.os), c.want);
  }
}

TEST(ParseTarget, Names) {
  // parse_target exits on a bad name; this makes it throw ExitRequest instead.
  set_exit_throws(true);
  const char* names[] = {"win-x64", "linux-x64", "linux-arm64", "macos-x64", "macos-arm64"};
  for (const char* n : names) {
    CliArgs cli = parse_cli_args({"--target", n}, {"--target"}, {"--target"});
    Target t = parse_target(cli, "linux", "x64");
    EXPECT_EQ(t.name, n);
    EXPECT_EQ(t.os + "-" + t.arch, n);
    EXPECT_EQ(t.host_os, "linux");
    // All five targets report a pointer size of 8 and keep the host system passed in.
    EXPECT_EQ(t.ptr_size, 8u);
  }
  // Without --target the host decides: a Windows host builds for win-x64.
  EXPECT_EQ(parse_target(CliArgs{}, "win", "x64").name, "win-x64");
  EXPECT_EQ(parse_target(CliArgs{}, "linux", "x64").name, "linux-x64");
  // With the host arguments left out, the default host gives linux-x64.
  EXPECT_EQ(parse_target(CliArgs{}).name, "linux-x64");

  // Case differences, a bare system, an empty name and a trailing dash are all refused, like an
  // unsupported pair.
  for (const char* bad : {"win-arm64", "linux", "LINUX-X64", "", "linux-x64-"}) {
    CliArgs cli = parse_cli_args({"--target", bad}, {"--target"}, {"--target"});
    testing::internal::CaptureStdout();
    int code = -1;
    try {
      parse_target(cli, "linux", "x64");
    } catch (const ExitRequest& e) {
      code = e.code;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1) << bad;
    // Only the start of the message is checked; the supported names follow it.
    EXPECT_NE(out.find(std::string("Invalid target: ") + bad + "\nSupported: win-x64,"), std::string::npos);
  }
}

// Six built-in conditions come first in a fixed order, then names from --def values in the order
// first seen. A later value for a name, built-in or not, replaces the earlier one in place.
TEST(CompileConditions, Table) {
  using Defines = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* target;
    bool test, static_, debug;
    Strings defs;
    Defines want;
  };
  // In the last case, " X=1=2 , Y " gives X=1 and Y=1, since a bare name means 1. "X=3,Z=" then
  // replaces X with 3 and adds Z as empty, and "GC_DEBUG" sets that built-in to 1 without moving
  // it.
  const Case cases[] = {
      {"linux-x64", false, false, false, {},
       {{"OS", "linux"}, {"ARCH", "x64"}, {"TEST", "0"}, {"STATIC", "0"}, {"GC_DEBUG", "0"}, {"DEBUG", "0"}}},
      {"macos-arm64", true, true, true, {},
       {{"OS", "macos"}, {"ARCH", "arm64"}, {"TEST", "1"}, {"STATIC", "1"}, {"GC_DEBUG", "0"}, {"DEBUG", "1"}}},
      {"win-x64", false, false, false, {"A=1,B"},
       {{"OS", "win"}, {"ARCH", "x64"}, {"TEST", "0"}, {"STATIC", "0"}, {"GC_DEBUG", "0"}, {"DEBUG", "0"},
        {"A", "1"}, {"B", "1"}}},
      // OS=x overrides the variable (in its first place), not the target.
      {"linux-x64", false, false, false, {"OS=x"},
       {{"OS", "x"}, {"ARCH", "x64"}, {"TEST", "0"}, {"STATIC", "0"}, {"GC_DEBUG", "0"}, {"DEBUG", "0"}}},
      // Every --def applies, in order; blanks around a piece go, text after a second "=" too.
      {"linux-x64", false, false, false, {" X=1=2 , Y ", "X=3,Z=", "GC_DEBUG"},
       {{"OS", "linux"}, {"ARCH", "x64"}, {"TEST", "0"}, {"STATIC", "0"}, {"GC_DEBUG", "1"}, {"DEBUG", "0"},
        {"X", "3"}, {"Y", "1"}, {"Z", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Build b;
    Strings list = {"--target", c.target};
    for (auto& d : c.defs) {
      list.push_back("--def");
      list.push_back(d);
    }
    CliArgs cli = parse_cli_args(list, {"--target", "--def"}, {"--target", "--def"});
    b.target = parse_target(cli, "linux", "x64");
    b.test = c.test;
    b.static_ = c.static_;
    b.debug = c.debug;
    // set_compile_conditions reads the target, test, static_ and debug already set on b, plus
    // every --def in cli.
    set_compile_conditions(&b, cli);
    Defines got;
    // b.defines is walked in its own order, so the comparison also checks the order of the
    // entries.
    for (auto& [k, v] : b.defines) got.emplace_back(k, v);
    EXPECT_EQ(got, c.want);
    // Overriding OS in the defines leaves the target's os as parsed.
    EXPECT_EQ(b.target.os, std::string(c.target).substr(0, std::string(c.target).find('-')));
  }
}

// separator_index gives the position of the first "--" that is not the value of an option taking
// one, or the list size when there is none. After -o or --def the first "--" is a value, so {"-o",
// "--", "--"} and {"--def", "--"} both give 2.
TEST(RawOptions, SeparatorIndex) {
  EXPECT_EQ(separator_index({"a", "--", "b"}), 1u);
  EXPECT_EQ(separator_index({"-o", "--", "--"}), 2u);
  EXPECT_EQ(separator_index({"--def", "--"}), 2u);
  EXPECT_EQ(separator_index({}), 0u);
  // raw_has_option looks only before the separator and skips option values: in {"-l", "--ir"} the
  // --ir is read as the value of -l.
  EXPECT_TRUE(raw_has_option({"a", "--ir", "--"}, "--ir"));
  EXPECT_FALSE(raw_has_option({"a", "--", "--ir"}, "--ir"));
  EXPECT_FALSE(raw_has_option({"-l", "--ir"}, "--ir"));
}

}  // namespace options_test
}  // namespace tesk
