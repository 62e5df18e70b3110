// The file watcher: what it watches, what a poll decides, and the loop driven by a
// fake file system and a fake clock (the count of 500 ms sleeps).
#include "driver/watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <regex>

#include "driver/errors.h"
#include "source/records.h"
#include "util/errors.h"
#include "util/fs.h"
#include "util/fs_record.h"
#include "util/strings.h"

namespace tesk {
namespace {

using Strings = std::vector<std::string>;

// Thrown by the fake clock to leave the loop, which never returns by itself.
struct StopLoop {};

struct FakeHost : WatchHost {
  std::map<std::string, u64> fs;  // path -> modification time; a directory lists the paths below it
  std::map<std::string, std::string> text;  // path -> content ("" when not set)
  std::string out;                // what the watcher printed, with "[build]" per build
  int sleeps = 0;
  int max_sleeps = 40;
  std::vector<Strings> build_args;
  std::vector<int> build_at;  // the count of sleeps before each build
  // What a build loads: its files and namespace directories.
  Strings loads;
  Strings load_dirs;
  // What else it probes, answered from the fake file system; a build without a record
  // stopped before it read anything.
  std::vector<std::pair<char, std::string>> probes;
  bool records = true;
  std::map<std::string, std::string> real;  // path -> what it resolves to (itself when absent)
  // The fake clock: runs after sleep number `sleeps`.
  std::function<void(FakeHost&)> on_sleep;
  // Runs in build number `builds` (from 1) after it read its files.
  std::function<void(FakeHost&)> during_build;
  int builds = 0;
  // A watcher that builds without end never sleeps: the count of builds stops it too.
  int max_builds = 30;
  // The working directory that relative arguments resolve against, at each build: a
  // renamed folder takes the working directory inside it along.
  std::string cwd = "/";

  bool mtime(const std::string& path, u64* t) override {
    auto it = fs.find(path);
    if (it == fs.end()) return false;
    *t = it->second;
    return true;
  }
  std::vector<std::string> list(const std::string& dir) override {
    std::vector<std::string> names;
    for (const auto& [path, t] : fs)
      if (path_dir(path) == dir) names.push_back(path_base(path));
    return names;
  }
  std::optional<std::string> read(const std::string& path) override {
    if (!fs.count(path)) return std::nullopt;
    return text[path];
  }
  std::string probe(char kind, const std::string& path) override {
    bool there = fs.count(path) > 0;
    switch (kind) {
      case FS_READ:
        return there ? content_digest(text[path]) : "-";
      case FS_LIST:
      case FS_SOURCES: {
        std::string names;
        for (const std::string& n : list(path))
          if (kind == FS_LIST || ends_with(n, ".tesk")) names += n + "\n";
        return names;
      }
      case FS_REAL:
        return real.count(path) ? real[path] : path;
      default:
        return there ? "1" : "0";
    }
  }
  void print(std::string_view s) override { out += s; }
  void sleep_ms(u64 ms) override {
    EXPECT_EQ(ms, 500u);
    sleeps++;
    if (sleeps > max_sleeps) throw StopLoop{};
    if (on_sleep) on_sleep(*this);
  }
  void build(WatchState& st, const Strings& args) override {
    out += "[build]\n";
    if (++builds > max_builds) throw StopLoop{};
    build_args.push_back(args);
    build_at.push_back(sleeps);
    // As the option parser does: the command line's files and directory, resolved
    // against the working directory; a file that is gone is an error before any build.
    Build b;
    for (size_t i = 0; i < args.size(); i++) {
      const std::string& arg = args[i];
      if (arg == "-o") i++;
      if (arg.empty() || arg[0] == '-') continue;
      std::string path = arg[0] == '/' ? arg : path_join(cwd, arg);
      if (!ends_with(path, ".tesk")) {
        b.project_dir = path;
        continue;
      }
      if (!fs.count(path)) {
        out += "File not found: " + path + "\n";
        return;
      }
      b.files.push_back(path);
    }
    if (records) b.inputs = std::make_shared<FsRecord>();
    auto record = [&](char kind, const std::string& path) {
      if (b.inputs) b.inputs->add(kind, path, probe(kind, path));
    };
    for (const std::string& d : load_dirs) {
      b.namespace_dirs.set(d, nullptr);
      record(FS_SOURCES, d);
    }
    for (const std::string& f : loads) {
      record(FS_READ, f);
      if (!fs.count(f)) continue;  // a missing file cannot be loaded
      SourceFile* file = b.make<SourceFile>();
      file->path = f;
      file->text = text[f];
      b.loaded_files.set(f, file);
    }
    for (const auto& [kind, path] : probes) record(kind, path);
    if (during_build) during_build(*this);
    watch_record_build(st, b, *this);
  }
};

// Runs the loop until the fake clock stops it or the process would end.
struct LoopEnd {
  bool stopped = false;
  int exit_code = -1;
};
LoopEnd run_loop(FakeHost& host, const Strings& args, const Strings& files, std::optional<std::string> dir) {
  set_exit_throws(true);
  LoopEnd end;
  try {
    watch_run(host, args, files, dir);
  } catch (const StopLoop&) {
    end.stopped = true;
  } catch (const ExitRequest& e) {
    end.exit_code = e.code;
  }
  return end;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(WatchState, StartsWithTheCommandLine) {
  WatchState st = watch_start({"/p/a.tesk", "-o", "x"}, {"/p/a.tesk", "/p/b.tesk", "/p/a.tesk"}, std::nullopt);
  EXPECT_EQ(st.files, (Strings{"/p/a.tesk", "/p/b.tesk"}));
  EXPECT_TRUE(st.dirs.empty());
  EXPECT_TRUE(st.times.empty());

  st = watch_start({}, {"/p/a.tesk"}, std::string("/p"));
  EXPECT_EQ(st.dirs, (Strings{"/p"}));
}

TEST(WatchState, VerboseSwitch) {
  struct Case {
    Strings args;
    bool verbose;
  } cases[] = {
      {{"a.tesk"}, false},
      {{"a.tesk", "-v"}, true},
      {{"-vv", "a.tesk"}, true},
      {{"a.tesk", "-vvv"}, true},
      {{"a.tesk", "-o", "-v"}, false},        // the value of -o
      {{"a.tesk", "--", "-v"}, false},        // an argument of the program
      {{"a.tesk", "-V", "--verbose"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(watch_start(c.args, {}, std::nullopt).verbose, c.verbose) << c.args.back();
}

TEST(WatchState, RecordBuildAddsLoadedFilesAndDirectoriesOnce) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 11}, {"/lib/core/c.tesk", 22}};
  WatchState st = watch_start({}, {"/p/a.tesk"}, std::string("/p"));
  Build b;
  b.namespace_dirs.set("/lib/core", nullptr);
  b.namespace_dirs.set("/p", nullptr);
  b.loaded_files.set("/lib/core/c.tesk", nullptr);
  b.loaded_files.set("/p/a.tesk", nullptr);
  b.loaded_files.set("/p/gone.tesk", nullptr);  // deleted after it was loaded
  watch_record_build(st, b, host);
  watch_record_build(st, b, host);
  EXPECT_EQ(st.dirs, (Strings{"/p", "/lib/core"}));
  EXPECT_EQ(st.files, (Strings{"/p/a.tesk", "/lib/core/c.tesk", "/p/gone.tesk"}));
  EXPECT_EQ(st.times["/p/a.tesk"], 11u);
  EXPECT_EQ(st.times["/lib/core/c.tesk"], 22u);
  EXPECT_EQ(st.times["/p/gone.tesk"], 0u);
  EXPECT_TRUE(host.out.empty());
}

// Each build's record replaces the lists: what it no longer reads (a namespace mapped
// elsewhere) is no longer watched, and files reported removed are forgotten. The
// command line's file and directory stay, and so does a file a scan found in that
// directory, though no build loads it.
TEST(WatchState, EachBuildReplacesWhatIsWatched) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/ns/x.tesk", 1}, {"/p/ns2/y.tesk", 1}, {"/p/extra.tesk", 1}};
  host.loads = {"/p/a.tesk", "/p/ns/x.tesk"};
  host.load_dirs = {"/p/ns"};
  WatchState st = watch_start({}, {"/p/a.tesk"}, std::string("/p"));
  host.build(st, {"/p/a.tesk"});
  EXPECT_TRUE(watch_scan_dirs(st, host));
  EXPECT_EQ(st.files, (Strings{"/p/a.tesk", "/p/ns/x.tesk", "/p/extra.tesk"}));
  st.removed = {"/p/old.tesk"};

  host.loads = {"/p/a.tesk", "/p/ns2/y.tesk"};
  host.load_dirs = {"/p/ns2"};
  host.build(st, {"/p/a.tesk"});
  EXPECT_EQ(st.files, (Strings{"/p/a.tesk", "/p/ns2/y.tesk", "/p/extra.tesk"}));
  EXPECT_EQ(st.dirs, (Strings{"/p", "/p/ns2"}));
  EXPECT_EQ(st.times.count("/p/ns/x.tesk"), 0u);
  EXPECT_TRUE(st.removed.empty());
  host.fs["/p/ns/x.tesk"] = 2, host.fs["/p/ns/new.tesk"] = 2;
  EXPECT_EQ(watch_poll(st, 0, host), WatchEvent::none);
  EXPECT_EQ(host.out, "[build]\n> New file: /p/extra.tesk\n[build]\n");

  // A build that read nothing leaves the lists as they are.
  host.records = false;
  host.loads.clear();
  host.load_dirs.clear();
  host.build(st, {"/p/a.tesk"});
  EXPECT_EQ(st.files, (Strings{"/p/a.tesk", "/p/ns2/y.tesk", "/p/extra.tesk"}));
  EXPECT_EQ(st.dirs, (Strings{"/p", "/p/ns2"}));
}

// A file that changes while the build runs is recorded with its time after the build,
// so only its content tells that the build did not see the change: the state goes
// stale, and the loop builds again without waiting for a poll.
TEST(WatchState, RecordBuildComparesWithWhatTheBuildRead) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> during;
    bool stale;
    u64 time;  // recorded for a.tesk
  } cases[] = {
      {"nothing", [](FakeHost&) {}, false, 1},
      {"saved", [](FakeHost& h) { h.fs["/p/a.tesk"] = 2, h.text["/p/a.tesk"] = "v2"; }, true, 2},
      {"saved within the same clock tick", [](FakeHost& h) { h.text["/p/a.tesk"] = "v2"; }, true, 1},
      {"touched", [](FakeHost& h) { h.fs["/p/a.tesk"] = 2; }, false, 2},
      {"saved and put back", [](FakeHost& h) { h.fs["/p/a.tesk"] = 3; }, false, 3},
      {"another file saved", [](FakeHost& h) { h.fs["/lib/t.tesk"] = 2, h.text["/lib/t.tesk"] = "t2"; }, true, 1},
      {"removed", [](FakeHost& h) { h.fs.erase("/p/a.tesk"); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.fs = {{"/p/a.tesk", 1}, {"/lib/t.tesk", 1}};
    host.text = {{"/p/a.tesk", "v1"}, {"/lib/t.tesk", "t1"}};
    host.loads = {"/p/a.tesk", "/lib/t.tesk"};
    host.during_build = c.during;
    WatchState st = watch_start({}, {"/p/a.tesk"}, std::nullopt);
    host.build(st, {});
    EXPECT_EQ(st.stale, c.stale);
    EXPECT_EQ(st.times["/p/a.tesk"], c.time);
    EXPECT_EQ(host.out, "[build]\n");
  }
}

// A file of the command line that is gone after the build, and that the build did not
// load (it stopped before, or found the file elsewhere), is not watched: each poll would
// report it removed and build again. Once it is back, a scan announces it. One that the
// build loaded is watched, and the next poll reports it removed.
TEST(WatchState, ACommandLineFileThatIsGoneIsNotWatched) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/b.tesk", 1}, {"/lib/t.tesk", 1}};
  host.loads = {"/lib/t.tesk", "/p/b.tesk"};
  host.during_build = [](FakeHost& h) { h.fs.erase("/p/a.tesk"), h.fs.erase("/p/b.tesk"); };
  WatchState st = watch_start({}, {"/p/a.tesk", "/p/b.tesk"}, std::nullopt);
  host.build(st, {"/p/a.tesk", "/p/b.tesk"});
  EXPECT_EQ(st.files, (Strings{"/p/b.tesk", "/lib/t.tesk"}));
  EXPECT_EQ(st.removed, (Strings{"/p/a.tesk"}));
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::removed);
  EXPECT_EQ(watch_poll(st, 0, host), WatchEvent::none);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
  host.fs["/p/a.tesk"] = 2;
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
  EXPECT_EQ(watch_poll(st, 3, host), WatchEvent::new_file);
  EXPECT_EQ(host.out, "[build]\n> File removed: /p/b.tesk\n> New file: /p/a.tesk\n");
  EXPECT_EQ(st.files, (Strings{"/lib/t.tesk", "/p/a.tesk"}));
  EXPECT_EQ(st.times["/p/a.tesk"], 2u);
}

// One poll on a watched state: a.tesk and b.tesk recorded at time 1, directory /p.
TEST(WatchPoll, Decisions) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&, WatchState&)> change;
    u64 t;
    WatchEvent event;
    std::string out;
    Strings files_after;
    WatchEvent again = WatchEvent::none;  // the next poll: what was seen is not seen again
  } cases[] = {
      {"nothing", [](FakeHost&, WatchState&) {}, 0, WatchEvent::none, "", {"/p/a.tesk", "/p/b.tesk"}},
      {"touched", [](FakeHost& h, WatchState&) { h.fs["/p/b.tesk"] = 2; }, 1, WatchEvent::changed, "",
       {"/p/a.tesk", "/p/b.tesk"}},
      {"older time counts too", [](FakeHost& h, WatchState&) { h.fs["/p/a.tesk"] = 0; }, 1, WatchEvent::changed, "",
       {"/p/a.tesk", "/p/b.tesk"}},
      {"removed", [](FakeHost& h, WatchState&) { h.fs.erase("/p/a.tesk"); }, 1, WatchEvent::removed,
       "> File removed: /p/a.tesk\n", {"/p/b.tesk"}},
      {"all removed at once, each reported", [](FakeHost& h, WatchState&) { h.fs.erase("/p/a.tesk"), h.fs.erase("/p/b.tesk"); },
       2, WatchEvent::removed, "> File removed: /p/a.tesk\n> File removed: /p/b.tesk\n", {}},
      {"a change and a removal", [](FakeHost& h, WatchState&) { h.fs["/p/a.tesk"] = 2, h.fs.erase("/p/b.tesk"); }, 1,
       WatchEvent::changed, "> File removed: /p/b.tesk\n", {"/p/a.tesk"}},
      {"a new file and a removal", [](FakeHost& h, WatchState&) { h.fs["/p/c.tesk"] = 5, h.fs.erase("/p/a.tesk"); }, 3,
       WatchEvent::new_file, "> New file: /p/c.tesk\n> File removed: /p/a.tesk\n", {"/p/b.tesk", "/p/c.tesk"}},
      {"new file on a scan poll", [](FakeHost& h, WatchState&) { h.fs["/p/c.tesk"] = 5; }, 3, WatchEvent::new_file,
       "> New file: /p/c.tesk\n", {"/p/a.tesk", "/p/b.tesk", "/p/c.tesk"}},
      {"new file between scans", [](FakeHost& h, WatchState&) { h.fs["/p/c.tesk"] = 5; }, 4, WatchEvent::none, "",
       {"/p/a.tesk", "/p/b.tesk"}},
      {"other files are not watched", [](FakeHost& h, WatchState&) { h.fs["/p/notes.txt"] = 5; }, 0,
       WatchEvent::none, "", {"/p/a.tesk", "/p/b.tesk"}},
      {"subdirectories are not listed", [](FakeHost& h, WatchState&) { h.fs["/p/sub/d.tesk"] = 5; }, 0,
       WatchEvent::none, "", {"/p/a.tesk", "/p/b.tesk"}},
      {"a file without a recorded time", [](FakeHost&, WatchState& st) { st.times.erase("/p/b.tesk"); }, 1,
       WatchEvent::changed, "", {"/p/a.tesk", "/p/b.tesk"}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.fs = {{"/p/a.tesk", 1}, {"/p/b.tesk", 1}};
    WatchState st = watch_start({}, {"/p/a.tesk", "/p/b.tesk"}, std::string("/p"));
    st.times = {{"/p/a.tesk", 1}, {"/p/b.tesk", 1}};
    c.change(host, st);
    EXPECT_EQ(watch_poll(st, c.t, host), c.event) << c.name;
    EXPECT_EQ(host.out, c.out) << c.name;
    EXPECT_EQ(st.files, c.files_after) << c.name;
    EXPECT_EQ(watch_poll(st, c.t, host), c.again) << c.name;
  }
}

TEST(WatchPoll, NewFileTimeIsRecorded) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/new.tesk", 9}};
  WatchState st = watch_start({}, {"/p/a.tesk"}, std::string("/p"));
  st.times["/p/a.tesk"] = 1;
  EXPECT_TRUE(watch_scan_dirs(st, host));
  EXPECT_EQ(st.times["/p/new.tesk"], 9u);
  EXPECT_FALSE(watch_scan_dirs(st, host));
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
}

// What else a build read, beside its sources: recorded after the build, and one poll
// after a change. The build loads /p/a.tesk and the namespace directory /p/ns, and reads
// /p/tesk.json (absent in some cases), /p/data.txt, the listing of /p/assets, the
// listing of sources of /p/other, whether /p/dep is a directory and where it leads.
TEST(WatchInputs, ChangesOfWhatTheBuildRead) {
  struct Case {
    const char* name;
    bool config;  // /p/tesk.json there at build time
    std::function<void(FakeHost&)> change;
    WatchEvent event;
  } cases[] = {
      {"nothing", true, [](FakeHost&) {}, WatchEvent::none},
      {"config created", false, [](FakeHost& h) { h.fs["/p/tesk.json"] = 5, h.text["/p/tesk.json"] = "{}"; },
       WatchEvent::changed},
      {"config edited", true, [](FakeHost& h) { h.fs["/p/tesk.json"] = 5, h.text["/p/tesk.json"] = "{\"x\""; },
       WatchEvent::changed},
      {"config removed", true, [](FakeHost& h) { h.fs.erase("/p/tesk.json"); }, WatchEvent::changed},
      {"config touched", true, [](FakeHost& h) { h.fs["/p/tesk.json"] = 5; }, WatchEvent::none},
      {"embedded file saved", true, [](FakeHost& h) { h.fs["/p/data.txt"] = 5, h.text["/p/data.txt"] = "two"; },
       WatchEvent::changed},
      {"embedded directory gains a file", true,
       [](FakeHost& h) { h.fs["/p/assets/b.txt"] = 5, h.fs["/p/assets"] = 5; }, WatchEvent::changed},
      {"a source directory gains another file", true,
       [](FakeHost& h) { h.fs["/p/other/notes.txt"] = 5, h.fs["/p/other"] = 5; }, WatchEvent::none},
      {"a source directory gains a source", true,
       [](FakeHost& h) { h.fs["/p/other/b.tesk"] = 5, h.fs["/p/other"] = 5; }, WatchEvent::changed},
      {"a directory appears", true, [](FakeHost& h) { h.fs["/p/dep"] = 5; }, WatchEvent::changed},
      {"a link further up leads elsewhere", true, [](FakeHost& h) { h.real["/p/dep"] = "/elsewhere/dep"; },
       WatchEvent::changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.fs = {{"/p/a.tesk", 1},      {"/p/ns/n.tesk", 1}, {"/p/data.txt", 1},
               {"/p/assets", 1},      {"/p/other", 1},     {"/p/other/o.tesk", 1}};
    host.text = {{"/p/data.txt", "one"}};
    if (c.config) host.fs["/p/tesk.json"] = 1, host.text["/p/tesk.json"] = "{}";
    host.loads = {"/p/a.tesk"};
    host.load_dirs = {"/p/ns"};
    host.probes = {{FS_READ, "/p/tesk.json"}, {FS_READ, "/p/data.txt"},  {FS_LIST, "/p/assets"},
                   {FS_SOURCES, "/p/other"},  {FS_IS_DIR, "/p/dep"},     {FS_REAL, "/p/dep"}};
    WatchState st = watch_start({}, {"/p/a.tesk"}, std::nullopt);
    host.build(st, {});
    EXPECT_FALSE(st.stale);
    // The loaded file and the namespace directory are the lists' to watch.
    Strings inputs;
    for (const WatchInput& in : st.inputs) inputs.push_back(std::string(1, in.kind) + " " + in.path);
    EXPECT_EQ(inputs, (Strings{"r /p/tesk.json", "r /p/data.txt", "l /p/assets", "s /p/other", "d /p/dep",
                               "p /p/dep"}));
    c.change(host);
    EXPECT_EQ(watch_poll(st, 1, host), c.event);
    EXPECT_EQ(host.out, "[build]\n");
    // Seen once, as a file's new time is: a build that reads nothing keeps these inputs,
    // and must not be followed by another at every poll.
    EXPECT_EQ(watch_poll(st, 2, host), WatchEvent::none);
  }
}

// All that one poll finds is one build, the other inputs included: a config gone with
// the files that were removed does not start a second build.
TEST(WatchInputs, SeenInThePollThatFindsAFile) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/tesk.json", 1}};
  host.text = {{"/p/tesk.json", "{}"}};
  host.loads = {"/p/a.tesk"};
  host.probes = {{FS_READ, "/p/tesk.json"}, {FS_IS_DIR, "/p/dep"}};
  WatchState st = watch_start({}, {"/p/a.tesk"}, std::nullopt);
  host.build(st, {});
  host.fs.erase("/p/a.tesk"), host.fs.erase("/p/tesk.json"), host.fs["/p/dep"] = 2;
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::removed);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
  host.fs["/p/tesk.json"] = 3, host.fs.erase("/p/dep");
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
}

// An input saved while the build ran leaves the state stale, as a source does; a build
// that stopped before it read anything keeps the inputs of the one before; the next
// build that read replaces them (what it no longer reads is no longer watched).
TEST(WatchInputs, RecordedAfterEveryBuild) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/tesk.json", 1}, {"/p/old.txt", 1}};
  host.text = {{"/p/tesk.json", "{}"}};
  host.loads = {"/p/a.tesk"};
  host.probes = {{FS_READ, "/p/tesk.json"}, {FS_READ, "/p/old.txt"}};
  host.during_build = [](FakeHost& h) {
    if (h.builds == 1) h.text["/p/tesk.json"] = "{\"x\": 1}";
  };
  WatchState st = watch_start({}, {"/p/a.tesk"}, std::nullopt);
  host.build(st, {});
  EXPECT_TRUE(st.stale);
  st.stale = false;
  host.build(st, {});
  EXPECT_FALSE(st.stale);
  EXPECT_EQ(st.inputs.size(), 2u);

  host.records = false;
  host.build(st, {});
  ASSERT_EQ(st.inputs.size(), 2u);
  host.fs["/p/old.txt"] = 2, host.text["/p/old.txt"] = "x";
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);

  host.records = true;
  host.probes = {{FS_READ, "/p/tesk.json"}};
  host.build(st, {});
  ASSERT_EQ(st.inputs.size(), 1u);
  host.fs["/p/old.txt"] = 3, host.text["/p/old.txt"] = "y";
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
}

TEST(WatchLoop, RebuildsWhenAConfigAppears) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}};
  host.loads = {"/p/a.tesk"};
  host.probes = {{FS_READ, "/p/tesk.json"}};
  host.max_sleeps = 6;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 2) h.fs["/p/tesk.json"] = 2, h.text["/p/tesk.json"] = "{}";
  };
  LoopEnd end = run_loop(host, {"/p/a.tesk"}, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.out, "> Files changed - build\n[build]\n> Files changed - build\n[build]\n");
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2}));
}

// A build that stopped before it loaded the file of the command line (a broken
// tesk.json, say) is not built again and again: the file's time is taken after it, and
// only a change of it or of what the build read starts the next.
TEST(WatchLoop, ABuildThatStoppedEarlyWaitsForAChange) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/tesk.json", 1}};
  host.text = {{"/p/tesk.json", "{"}};
  host.probes = {{FS_READ, "/p/tesk.json"}};
  host.max_sleeps = 9;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 3) h.fs["/p/tesk.json"] = 2, h.text["/p/tesk.json"] = "{}";
    if (h.sleeps == 6) h.fs["/p/a.tesk"] = 2;
  };
  LoopEnd end = run_loop(host, {"/p/a.tesk"}, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 3, 6}));
}

TEST(WatchLoop, RebuildsOnTouchAndPollsEvery500ms) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/lib/t.tesk", 1}};
  host.loads = {"/lib/t.tesk", "/p/a.tesk"};
  host.max_sleeps = 6;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 2) h.fs["/p/a.tesk"] = 2;  // same content, new time
  };
  Strings args = {"/p/a.tesk", "-o", "app"};
  LoopEnd end = run_loop(host, args, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  // Build, two quiet polls, the poll after the touch rebuilds, then quiet polls.
  EXPECT_EQ(host.out, "> Files changed - build\n[build]\n> Files changed - build\n[build]\n");
  ASSERT_EQ(host.build_args.size(), 2u);
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2}));  // seen by the first poll after the touch
  EXPECT_EQ(host.build_args[0], args);
  EXPECT_EQ(host.build_args[1], args);
}

TEST(WatchLoop, SaveDuringABuildBuildsAgainAtOnce) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/lib/t.tesk", 1}};
  host.text = {{"/p/a.tesk", "v0"}};
  host.loads = {"/lib/t.tesk", "/p/a.tesk"};
  host.max_sleeps = 8;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 2) h.fs["/p/a.tesk"] = 2, h.text["/p/a.tesk"] = "v1";
  };
  // Version 2 is saved while version 1 builds.
  host.during_build = [](FakeHost& h) {
    if (h.builds == 2) h.fs["/p/a.tesk"] = 3, h.text["/p/a.tesk"] = "v2";
  };
  LoopEnd end = run_loop(host, {"/p/a.tesk"}, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.out, "> Files changed - build\n[build]\n> Files changed - build\n[build]\n"
                      "> Files changed - build\n[build]\n");
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2, 2}));
}

TEST(WatchLoop, NewFileInProjectDirectoryStartsABuild) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/old.tesk", 1}};
  host.loads = {"/p/a.tesk"};
  host.max_sleeps = 8;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 1) h.fs["/p/b.tesk"] = 3;
  };
  LoopEnd end = run_loop(host, {"/p/a.tesk", "/p"}, {"/p/a.tesk"}, std::string("/p"));
  EXPECT_TRUE(end.stopped);
  // The scan after the first build finds old.tesk and builds again at once; b.tesk
  // appears after the first sleep and is found by the scan of poll 3.
  EXPECT_EQ(host.out,
            "> Files changed - build\n[build]\n> New file: /p/old.tesk\n"
            "> Files changed - build\n[build]\n"
            "> New file: /p/b.tesk\n> Files changed - build\n[build]\n");
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 0, 3}));  // b.tesk waits for the scan of poll 3
}

TEST(WatchLoop, AllFilesRemovedEndsWithNothingToWatch) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/p/b.tesk", 1}};
  host.loads = {"/p/a.tesk", "/p/b.tesk"};
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 1) h.fs.clear();
  };
  LoopEnd end = run_loop(host, {"/p/a.tesk", "/p/b.tesk"}, {"/p/a.tesk", "/p/b.tesk"}, std::nullopt);
  EXPECT_EQ(end.exit_code, 1);
  // Both are seen by one poll: one build.
  EXPECT_EQ(host.out,
            "> Files changed - build\n[build]\n"
            "> File removed: /p/a.tesk\n> File removed: /p/b.tesk\n> Files changed - build\n[build]\n"
            "File not found: /p/a.tesk\n"
            "# No files to watch\n");
  EXPECT_EQ(host.sleeps, 1);
}

TEST(WatchLoop, RemovedFileThatComesBackIsWatchedAgain) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}, {"/lib/t.tesk", 1}};
  host.loads = {"/p/a.tesk", "/lib/t.tesk"};
  host.max_sleeps = 12;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 1) h.fs.erase("/p/a.tesk");
    if (h.sleeps == 4) h.fs["/p/a.tesk"] = 5;
    if (h.sleeps == 8) h.fs["/p/a.tesk"] = 6;
  };
  // No watched directory holds a.tesk: only its own return brings it back, and it is
  // then watched as before (the change after sleep 8 builds again).
  LoopEnd end = run_loop(host, {"/p/a.tesk"}, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.out,
            "> Files changed - build\n[build]\n"
            "> File removed: /p/a.tesk\n> Files changed - build\n[build]\nFile not found: /p/a.tesk\n"
            "> New file: /p/a.tesk\n> Files changed - build\n[build]\n"
            "> Files changed - build\n[build]\n");
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 1, 4, 8}));
}

// The project's folder renamed away takes its six files at once: each is reported,
// and one build follows (its file is gone: an option error, the lists stay); renamed
// back, they come back together, and again one build follows.
TEST(WatchLoop, AFolderRenamedIsOneBuild) {
  static const Strings project = {"/p/main.tesk",   "/p/util/a.tesk", "/p/util/b.tesk",
                                  "/p/util/c.tesk", "/p/util/d.tesk", "/p/util/e.tesk"};
  FakeHost host;
  for (const std::string& f : project) host.fs[f] = 1;
  host.fs["/lib/t.tesk"] = 1;
  host.loads = project;
  host.loads.push_back("/lib/t.tesk");
  host.load_dirs = {"/p/util"};
  host.max_sleeps = 12;
  host.on_sleep = [](FakeHost& h) {
    for (const std::string& f : project) {
      if (h.sleeps == 2) h.fs.erase(f), h.fs["/q" + f.substr(2)] = 1;
      if (h.sleeps == 5) h.fs.erase("/q" + f.substr(2)), h.fs[f] = 1;
    }
  };
  LoopEnd end = run_loop(host, {"/p/main.tesk"}, {"/p/main.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(count(host.out, "> File removed: "), 6) << host.out;
  EXPECT_EQ(count(host.out, "> New file: "), 6) << host.out;
  // The return is seen by the directory scan of the poll after sleep 5.
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2, 5})) << host.out;
}

// The watcher runs in the project's folder (its command line names "main.tesk"), and
// the folder is renamed: the working directory moves along, so the build that follows
// reads the files at their new place, the command line's file among them. The old
// paths are each reported once and watched no more: one build for the rename, then
// one per change, or the end when nothing is left to watch.
TEST(WatchLoop, TheFolderItRunsInRenamed) {
  // Renames the folder `from` to `to`: its files, the working directory, and what the
  // build reads.
  static const auto move = [](FakeHost& h, const std::string& from, const std::string& to) {
    auto moved = [&](const std::string& path) {
      return path == from || starts_with(path, from + "/") ? to + path.substr(from.size()) : path;
    };
    std::map<std::string, u64> fs;
    for (const auto& [path, t] : h.fs) fs[moved(path)] = t;
    h.fs = std::move(fs);
    h.cwd = moved(h.cwd);
    for (std::string& f : h.loads) f = moved(f);
    for (std::string& d : h.load_dirs) d = moved(d);
    for (auto& probe : h.probes) probe.second = moved(probe.second);
  };
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> on_sleep;
    std::vector<int> build_at;
    int removed;         // "> File removed: " lines
    int exit_code = -1;  // -1: still watching when the clock stops
  } cases[] = {
      {"renamed", [](FakeHost& h) { if (h.sleeps == 2) move(h, "/p", "/q"); }, {0, 2}, 6},
      {"renamed, then a file saved at its new place",
       [](FakeHost& h) {
         if (h.sleeps == 2) move(h, "/p", "/q");
         if (h.sleeps == 5) h.fs["/q/util/c.tesk"] = 2;
       },
       {0, 2, 5}, 6},
      {"renamed and back",
       [](FakeHost& h) {
         if (h.sleeps == 2) move(h, "/p", "/q");
         if (h.sleeps == 5) move(h, "/q", "/p");
         if (h.sleeps == 8) h.fs["/p/main.tesk"] = 2;
       },
       {0, 2, 5, 8}, 12},
      // The build after the rename stops before it loads anything: the command line's
      // file at its new place is still watched.
      {"renamed, then a build that loads nothing",
       [](FakeHost& h) {
         if (h.sleeps == 2) move(h, "/p", "/q"), h.loads.clear(), h.load_dirs.clear();
         if (h.sleeps == 5) h.fs["/q/main.tesk"] = 2;
       },
       {0, 2, 5}, 6},
      {"renamed, then removed",
       [](FakeHost& h) {
         if (h.sleeps == 2) move(h, "/p", "/q");
         if (h.sleeps == 5) h.fs.clear();
       },
       {0, 2, 5}, 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.cwd = "/p";
    host.loads = {"/p/main.tesk", "/p/util/a.tesk", "/p/util/b.tesk", "/p/util/c.tesk", "/p/util/d.tesk",
                  "/p/util/e.tesk"};
    for (const std::string& f : host.loads) host.fs[f] = 1;
    host.load_dirs = {"/p/util"};
    host.probes = {{FS_READ, "/p/tesk.json"}};
    host.max_sleeps = 12;
    host.on_sleep = c.on_sleep;
    LoopEnd end = run_loop(host, {"main.tesk", "-o", "app"}, {"/p/main.tesk"}, std::nullopt);
    EXPECT_EQ(end.stopped, c.exit_code < 0) << host.out;
    EXPECT_EQ(end.exit_code, c.exit_code) << host.out;
    EXPECT_EQ(host.build_at, c.build_at) << host.out;
    EXPECT_EQ(count(host.out, "> File removed: "), c.removed) << host.out;
    EXPECT_EQ(count(host.out, "> File removed: /p/main.tesk\n"), 1) << host.out;
    for (const Strings& args : host.build_args) EXPECT_EQ(args, (Strings{"main.tesk", "-o", "app"}));
    if (c.exit_code == 1) {
      EXPECT_TRUE(ends_with(host.out, "File not found: /q/main.tesk\n# No files to watch\n")) << host.out;
    }
  }
}

// The command line reaches the project through a link (/l leads to /p), and the folder
// is renamed: the link leads nowhere, and the build after it stops at its missing file
// and reads nothing. The link's new answer is seen once: no build follows at every
// poll. The folder renamed back, its files are announced and one build follows.
TEST(WatchLoop, AFolderRenamedBehindALink) {
  FakeHost host;
  host.fs = {{"/l/main.tesk", 1}, {"/p/tesk.json", 1}, {"/p/util/a.tesk", 1}, {"/lib/t.tesk", 1}};
  host.real = {{"/l", "/p"}};
  host.loads = {"/l/main.tesk", "/p/util/a.tesk", "/lib/t.tesk"};
  host.load_dirs = {"/p/util"};
  host.probes = {{FS_REAL, "/l"}, {FS_READ, "/p/tesk.json"}, {FS_IS_DIR, "/p/util"}};
  host.max_sleeps = 10;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 2) {
      h.fs.erase("/l/main.tesk"), h.fs.erase("/p/tesk.json"), h.fs.erase("/p/util/a.tesk"), h.real.clear();
      h.fs["/q/main.tesk"] = 1, h.fs["/q/tesk.json"] = 1, h.fs["/q/util/a.tesk"] = 1;
    }
    if (h.sleeps == 5) {
      h.fs.erase("/q/main.tesk"), h.fs.erase("/q/tesk.json"), h.fs.erase("/q/util/a.tesk");
      h.fs["/l/main.tesk"] = 1, h.fs["/p/tesk.json"] = 1, h.fs["/p/util/a.tesk"] = 1, h.real = {{"/l", "/p"}};
    }
  };
  LoopEnd end = run_loop(host, {"/l/main.tesk"}, {"/l/main.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2, 5})) << host.out;
  EXPECT_EQ(host.out,
            "> Files changed - build\n[build]\n"
            "> File removed: /l/main.tesk\n> File removed: /p/util/a.tesk\n> Files changed - build\n[build]\n"
            "File not found: /l/main.tesk\n"
            "> New file: /l/main.tesk\n> New file: /p/util/a.tesk\n> Files changed - build\n[build]\n");
}

// After tesk.json maps the namespace elsewhere, the old folder's files are no longer
// read: an edit there builds nothing, an edit of the newly mapped one builds.
TEST(WatchLoop, AFileNoLongerReadStartsNoBuild) {
  FakeHost host;
  host.fs = {{"/p/main.tesk", 1}, {"/p/tesk.json", 1}, {"/p/util/a.tesk", 1}, {"/p/util2/a.tesk", 1}};
  host.text = {{"/p/tesk.json", "util"}};
  host.loads = {"/p/main.tesk", "/p/util/a.tesk"};
  host.load_dirs = {"/p/util"};
  host.probes = {{FS_READ, "/p/tesk.json"}};
  host.max_sleeps = 12;
  host.on_sleep = [](FakeHost& h) {
    if (h.sleeps == 2) {
      h.fs["/p/tesk.json"] = 2, h.text["/p/tesk.json"] = "util2";
      h.loads = {"/p/main.tesk", "/p/util2/a.tesk"};
      h.load_dirs = {"/p/util2"};
    }
    if (h.sleeps == 5) h.fs["/p/util/a.tesk"] = 3, h.fs["/p/util/b.tesk"] = 3;
    if (h.sleeps == 8) h.fs["/p/util2/a.tesk"] = 3;
  };
  LoopEnd end = run_loop(host, {"/p/main.tesk"}, {"/p/main.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(host.build_at, (std::vector<int>{0, 2, 8})) << host.out;
  EXPECT_EQ(host.out.find("/p/util/"), std::string::npos) << host.out;
}

TEST(WatchLoop, VerboseMemoryLineBeforeEachBuild) {
  FakeHost host;
  host.fs = {{"/p/a.tesk", 1}};
  host.loads = {"/p/a.tesk"};
  host.max_sleeps = 1;
  LoopEnd end = run_loop(host, {"/p/a.tesk", "-vv"}, {"/p/a.tesk"}, std::nullopt);
  EXPECT_TRUE(end.stopped);
  EXPECT_TRUE(std::regex_match(host.out, std::regex("> Files changed - build\n> Watcher memory usage: [0-9]+mb\n"
                                                    "\\[build\\]\n")))
      << host.out;
}

// The real build step: parse the options, build in watch mode, record what it loaded.
class RealBuild : public testing::Test {
 protected:
  std::string dir;
  std::string old_home;
  bool had_home = false;
  std::string cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/tesk-watch-XXXXXX";
    dir = path_real(::mkdtemp(tmpl));
    ::mkdir((dir + "/home").c_str(), 0755);
    const char* h = std::getenv("HOME");
    had_home = h != nullptr;
    if (h) old_home = h;
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::unsetenv("TERM");
    set_exit_throws(true);
  }
  void TearDown() override {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ADD_FAILURE() << "chdir " << cwd;
    if (had_home) ::setenv("HOME", old_home.c_str(), 1);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    write_file(path, text);
    return path;
  }
  // Runs f with standard output captured.
  template <typename F>
  std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(RealBuild, RecordsTheLoadedFilesAndTheirTimes) {
  std::string x = file("x.tesk", "fn main() {\n}\n");
  WatchHost host;
  WatchState st = watch_start({x}, {x}, std::nullopt);
  std::string out = captured([&] { host.build(st, {x}); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  std::string lib = compiler_lib_dir();
  EXPECT_EQ(st.files.front(), x);
  EXPECT_EQ(st.file_set.count(lib + "/templates/main.tesk"), 1u);
  EXPECT_EQ(st.dir_set.count(lib + "/core"), 1u);
  for (const std::string& f : st.files) {
    u64 t = 0;
    ASSERT_TRUE(file_mtime_ns(f, &t)) << f;
    EXPECT_EQ(st.times[f], t) << f;
  }
  // Nothing changed since: the next poll is quiet.
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
}

TEST_F(RealBuild, ErrorsOfTheBuildDoNotEndTheWatcher) {
  std::string x = file("x.tesk", "fn main( {\n");
  WatchHost host;
  WatchState st = watch_start({x}, {x}, std::nullopt);
  std::string out = captured([&] { host.build(st, {x}); });
  // The parse report, only printed; it stands for the main the file did not get to.
  EXPECT_NE(out.find("# Parser error\n# File: " + x + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Your program has no 'main' function"), std::string::npos) << out;
  EXPECT_NE(st.times[x], 0u);  // the broken file is watched for its fix
}

TEST_F(RealBuild, OptionErrorIsAPlainLineAndKeepsTheLists) {
  std::string x = file("x.tesk", "fn main() {\n}\n");
  WatchHost host;
  WatchState st = watch_start({x}, {x}, std::string(dir));
  ::unlink(x.c_str());
  std::string out = captured([&] { host.build(st, {x, dir}); });
  EXPECT_EQ(out, "File not found: " + x + "\n");
  EXPECT_EQ(st.files, (Strings{x}));
  EXPECT_EQ(st.dirs, (Strings{dir}));
  EXPECT_TRUE(st.times.empty());
}

// A broken tesk.json stops the build in its set-up: it is reported as a plain build
// reports it, and watched for its fix; the build after the fix follows its embedded file.
TEST_F(RealBuild, ConfigAndEmbeddedFilesOfTheBuildAreWatched) {
  std::string x = file("main.tesk", "use util\nfn main() {\n    println(util:name() + #embed(\"data.txt\"))\n}\n");
  std::string config = file("tesk.json", "{\"namespaces\": {\"util\": ");
  ::mkdir((dir + "/util").c_str(), 0755);
  file("util/u.tesk", "+fn name() String {\n    return \"a\"\n}\n");
  std::string data = file("data.txt", "one");
  WatchHost host;
  WatchState st = watch_start({x}, {x}, std::nullopt);
  auto inputs = [&] {
    std::string all;
    for (const WatchInput& in : st.inputs) all += std::string(1, in.kind) + " " + in.path + "\n";
    return all;
  };
  std::string out = captured([&] { host.build(st, {x, "-o", dir + "/app"}); });
  EXPECT_EQ(out, "# Build error\n-----------------------------\nInvalid json syntax: " + config +
                     "\n-----------------------------\n");
  EXPECT_NE(inputs().find("r " + config + "\n"), std::string::npos) << inputs();
  EXPECT_FALSE(st.stale);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);

  file("tesk.json", "{\"namespaces\": {\"util\": \"util\"}}");
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);
  out = captured([&] { host.build(st, {x, "-o", dir + "/app"}); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  EXPECT_NE(inputs().find("r " + data + "\n"), std::string::npos) << inputs();
  EXPECT_EQ(st.dir_set.count(dir + "/util"), 1u);
  EXPECT_FALSE(st.stale);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);

  file("data.txt", "two");
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);
}

// tesk.json maps the namespace to another folder: the build after it watches that
// folder and its file only, so an edit in the old folder builds nothing, and an edit
// of the newly mapped file builds.
TEST_F(RealBuild, ANamespaceMappedElsewhereIsNoLongerWatched) {
  std::string x = file("main.tesk", "use util\nfn main() {\n    println(util:name())\n}\n");
  file("tesk.json", "{\"namespaces\": {\"util\": \"src/util\"}}");
  for (const char* d : {"/src", "/src/util", "/src/util2"}) ::mkdir((dir + d).c_str(), 0755);
  std::string old_file = file("src/util/u.tesk", "+fn name() String {\n    return \"a\"\n}\n");
  std::string new_file = file("src/util2/u.tesk", "+fn name() String {\n    return \"b\"\n}\n");
  WatchHost host;
  WatchState st = watch_start({x}, {x}, std::nullopt);
  std::string out = captured([&] { host.build(st, {x, "-o", dir + "/app"}); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  EXPECT_EQ(st.file_set.count(old_file), 1u);
  EXPECT_EQ(st.dir_set.count(dir + "/src/util"), 1u);

  file("tesk.json", "{\"namespaces\": {\"util\": \"src/util2\"}}");
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);
  out = captured([&] { host.build(st, {x, "-o", dir + "/app"}); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  EXPECT_EQ(st.file_set.count(old_file), 0u);
  EXPECT_EQ(st.dir_set.count(dir + "/src/util"), 0u);
  EXPECT_EQ(st.file_set.count(new_file), 1u);
  EXPECT_EQ(st.file_set.count(x), 1u);

  file("src/util/u.tesk", "+fn name() String {\n    return \"c\"\n}\n");
  file("src/util/v.tesk", "+fn other() String {\n    return \"v\"\n}\n");
  EXPECT_EQ(watch_poll(st, 0, host), WatchEvent::none);
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
  file("src/util2/u.tesk", "+fn name() String {\n    return \"d\"\n}\n");
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::changed);
}

// The watcher runs in the project's folder, which is renamed: the next build finds the
// command line's file through the moved working directory, and the old path, gone, is
// no longer watched, so the polls after that build are quiet.
TEST_F(RealBuild, TheFolderItRunsInRenamed) {
  ::mkdir((dir + "/proj").c_str(), 0755);
  std::string x = file("proj/main.tesk", "fn main() {\n}\n");
  cwd = current_dir();
  ASSERT_EQ(::chdir((dir + "/proj").c_str()), 0);
  WatchHost host;
  Strings args = {"main.tesk", "-o", "app"};
  WatchState st = watch_start(args, {x}, std::nullopt);
  std::string out = captured([&] { host.build(st, args); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);

  ASSERT_EQ(::rename((dir + "/proj").c_str(), (dir + "/moved").c_str()), 0);
  std::string y = dir + "/moved/main.tesk";
  out = captured([&] { EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::removed); });
  EXPECT_EQ(out, "> File removed: " + x + "\n");
  out = captured([&] { host.build(st, args); });
  EXPECT_NE(out.find("> Compiled in "), std::string::npos) << out;
  EXPECT_EQ(st.file_set.count(x), 0u);
  EXPECT_EQ(st.file_set.count(y), 1u);
  EXPECT_EQ(st.command_files, (Strings{y}));
  out = captured([&] {
    EXPECT_EQ(watch_poll(st, 0, host), WatchEvent::none);
    EXPECT_EQ(watch_poll(st, 1, host), WatchEvent::none);
  });
  EXPECT_EQ(out, "");
}

// With --run the first build that reaches its end runs the program and ends the
// process: no poll ever happens.
TEST_F(RealBuild, RunEndsTheWatcherAfterTheFirstBuild) {
  std::string x = file("x.tesk", "fn main() {\n}\n");
  struct CountingHost : WatchHost {
    int sleeps = 0;
    void sleep_ms(u64) override {
      if (++sleeps > 3) throw StopLoop{};
    }
  } host;
  LoopEnd end;
  std::string out = captured([&] {
    try {
      watch_run(host, {x, "--run"}, {x}, std::nullopt);
    } catch (const StopLoop&) {
      end.stopped = true;
    } catch (const ExitRequest& e) {
      end.exit_code = e.code;
    }
  });
  EXPECT_FALSE(end.stopped) << out;
  EXPECT_GE(end.exit_code, 0);
  EXPECT_EQ(host.sleeps, 0);
  EXPECT_EQ(count(out, "> Files changed - build\n"), 1) << out;
  EXPECT_EQ(out.find("Compiled in"), std::string::npos) << out;

  // Without --run, or with --run and a build that fails, the build is followed by polling.
  for (bool broken : {false, true}) {
    if (broken) file("x.tesk", "fn main( {\n");
    Strings args = broken ? Strings{x, "--run"} : Strings{x};
    host.sleeps = 0;
    end = LoopEnd{};
    out = captured([&] {
      try {
        watch_run(host, args, {x}, std::nullopt);
      } catch (const StopLoop&) {
        end.stopped = true;
      }
    });
    EXPECT_TRUE(end.stopped) << broken;
    EXPECT_EQ(count(out, "> Files changed - build\n"), 1) << out;
    EXPECT_EQ(count(out, "# Parser error\n"), broken ? 1 : 0) << out;
  }
}

}  // namespace
}  // namespace tesk
