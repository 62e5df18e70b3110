#include "driver/watch.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "driver/build_driver.h"
#include "driver/build_stamp.h"
#include "driver/errors.h"
#include "driver/options.h"
#include "source/records.h"
#include "util/errors.h"
#include "util/fs.h"
#include "util/fs_record.h"
#include "util/strings.h"

namespace tesk {

namespace {

constexpr u64 kPollMs = 500;
constexpr u64 kScanEvery = 3;  // polls between directory scans

}  // namespace

u64 allocated_bytes() {
  struct mallinfo2 mi = ::mallinfo2();
  return static_cast<u64>(mi.uordblks) + static_cast<u64>(mi.hblkhd);
}

bool WatchHost::mtime(const std::string& path, u64* out) { return file_mtime_ns(path, out); }

std::vector<std::string> WatchHost::list(const std::string& dir) { return list_dir(dir); }

std::optional<std::string> WatchHost::read(const std::string& path) { return read_file(path); }

std::string WatchHost::probe(char kind, const std::string& path) { return fs_probe_answer(kind, path); }

void WatchHost::print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void WatchHost::sleep_ms(u64 ms) {
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WatchHost::build(WatchState& st, const std::vector<std::string>& args) {
  BuildArgsResult parsed = parse_build_args(args);
  if (!parsed.build) {
    // A plain line, no box: watching goes on with the lists it has.
    print(parsed.error + "\n");
    return;
  }
  std::unique_ptr<Build> b = std::move(parsed.build);
  b->watch_mode = 1;
  try {
    run_build(b.get());
  } catch (const NamedError&) {
    // Its box or parse report was printed when it was raised.
  }
  // A build that stopped in its front end was still recording.
  stamp_end_front_end(b.get());
  watch_record_build(st, *b, *this);
}

bool watch_add_file(WatchState& st, const std::string& path) {
  if (!st.file_set.insert(path).second) return false;
  st.files.push_back(path);
  return true;
}

bool watch_add_dir(WatchState& st, const std::string& dir) {
  if (!st.dir_set.insert(dir).second) return false;
  st.dirs.push_back(dir);
  return true;
}

WatchState watch_start(const std::vector<std::string>& args, const std::vector<std::string>& files,
                       const std::optional<std::string>& project_dir) {
  WatchState st;
  for (const std::string& f : files) watch_add_file(st, f);
  if (project_dir) watch_add_dir(st, *project_dir);
  st.command_files = st.files;
  st.command_dir = project_dir;
  // Like the other raw options, only those before the program's arguments count.
  st.verbose = raw_has_option(args, "-v") || raw_has_option(args, "-vv") || raw_has_option(args, "-vvv");
  return st;
}

void watch_record_build(WatchState& st, const Build& b, WatchHost& host) {
  // A build that read nothing (it stopped before its front end) tells nothing new:
  // the lists stay, as after an option error.
  if (!b.inputs && b.loaded_files.empty() && b.namespace_dirs.empty()) {
    for (const std::string& path : st.files) {
      if (st.times.count(path)) continue;
      u64 t = 0;
      if (!host.mtime(path, &t)) t = 0;
      st.times[path] = t;
    }
    return;
  }
  // What this build read replaces what the earlier ones read: the command line's
  // files and directory, which every build starts from, then its namespace
  // directories and loaded files. A file a scan found in a directory still watched
  // stays, though no build loads it (the project directory holds such): it is not
  // new.
  std::vector<std::string> old_files = std::move(st.files);
  std::unordered_map<std::string, u64> old_times = std::move(st.times);
  st.files.clear();
  st.file_set.clear();
  st.dirs.clear();
  st.dir_set.clear();
  st.times.clear();
  st.removed.clear();
  // The command line as this build resolved it: a relative path follows the working
  // directory, which a renamed project folder takes along.
  if (!b.files.empty()) {
    st.command_files = b.files;
    if (st.command_dir && !b.project_dir.empty()) st.command_dir = b.project_dir;
  }
  // One of its files that is gone and that this build did not load is not watched:
  // every poll would report it removed and build again. A scan watches it again once
  // it is back.
  for (const std::string& f : st.command_files) {
    if (b.loaded_files.contains(f)) {
      watch_add_file(st, f);
      continue;
    }
    u64 t = 0;
    if (!host.mtime(f, &t)) {
      if (std::find(st.removed.begin(), st.removed.end(), f) == st.removed.end()) st.removed.push_back(f);
      continue;
    }
    if (watch_add_file(st, f)) st.times[f] = t;
  }
  if (st.command_dir) watch_add_dir(st, *st.command_dir);
  for (const auto& entry : b.namespace_dirs) watch_add_dir(st, entry.first);
  for (const auto& [path, file] : b.loaded_files) {
    watch_add_file(st, path);
    // The time first, then the content: a save after the time was taken shows as a
    // new time to the next poll, one before it as content the build did not read.
    u64 t = 0;
    if (!host.mtime(path, &t)) t = 0;
    st.times[path] = t;
    if (!file || st.stale) continue;
    // A file that is gone now is reported as removed by the next poll.
    std::optional<std::string> now = host.read(path);
    if (now && *now != file->text) st.stale = true;
  }
  for (const std::string& path : old_files) {
    if (st.file_set.count(path) || !st.dir_set.count(path_dir(path))) continue;
    watch_add_file(st, path);
    auto known = old_times.find(path);
    if (known != old_times.end()) st.times[path] = known->second;
  }
  // A file of the list that this build, stopped early, never came to read: what it
  // holds now is what the next build reads, so only a later change builds again.
  for (const std::string& path : st.files) {
    if (st.times.count(path)) continue;
    u64 t = 0;
    if (!host.mtime(path, &t)) t = 0;
    st.times[path] = t;
  }
  // A build without a record of its probes leaves the last build's inputs.
  if (!b.inputs) return;
  st.inputs.clear();
  for (const FsProbe& p : b.inputs->probes()) {
    // What the lists watch already: a loaded file by its time (a touch builds again),
    // a namespace directory by the scans that announce its new files.
    if (p.kind == FS_READ && b.loaded_files.contains(p.path)) continue;
    if (p.kind == FS_SOURCES && st.dir_set.count(p.path)) continue;
    WatchInput in{p.kind, p.path, p.answer, 0};
    // The time first, then the answer, as for the loaded files.
    if (!host.mtime(p.path, &in.time)) in.time = 0;
    if (!st.stale && host.probe(p.kind, p.path) != p.answer) st.stale = true;
    st.inputs.push_back(std::move(in));
  }
}

bool watch_scan_dirs(WatchState& st, WatchHost& host) {
  size_t before = st.files.size();
  for (size_t i = 0; i < st.removed.size();) {
    const std::string path = st.removed[i];
    u64 t = 0;
    if (st.file_set.count(path)) {
      st.removed.erase(st.removed.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!host.mtime(path, &t)) {
      i++;
      continue;
    }
    st.removed.erase(st.removed.begin() + static_cast<std::ptrdiff_t>(i));
    watch_add_file(st, path);
    st.times[path] = t;
    host.print("> New file: " + path + "\n");
  }
  for (size_t d = 0; d < st.dirs.size(); d++) {
    const std::string dir = st.dirs[d];
    for (const std::string& name : host.list(dir)) {
      std::string path = path_join(dir, name);
      if (!ends_with(path, ".tesk") || st.file_set.count(path)) continue;
      watch_add_file(st, path);
      u64 t = 0;
      if (!host.mtime(path, &t)) t = 0;
      st.times[path] = t;
      host.print("> New file: " + path + "\n");
    }
  }
  return st.files.size() > before;
}

WatchEvent watch_poll(WatchState& st, u64 t, WatchHost& host) {
  // Everything one poll finds is one build: a folder renamed away removes all its
  // files at once.
  WatchEvent event = WatchEvent::none;
  if (t % kScanEvery == 0 && watch_scan_dirs(st, host)) event = WatchEvent::new_file;
  size_t kept = 0;
  for (size_t i = 0; i < st.files.size(); i++) {
    std::string& path = st.files[i];
    u64 now = 0;
    if (!host.mtime(path, &now)) {
      host.print("> File removed: " + path + "\n");
      st.file_set.erase(path);
      st.removed.push_back(std::move(path));
      if (event == WatchEvent::none) event = WatchEvent::removed;
      continue;
    }
    auto known = st.times.find(path);
    if (known == st.times.end() || known->second != now) {
      st.times[path] = now;
      if (event == WatchEvent::none) event = WatchEvent::changed;
    }
    if (kept != i) st.files[kept] = std::move(path);
    kept++;
  }
  st.files.resize(kept);
  // Another input counts when what the build would read differs, not when it was only
  // touched: a directory's time changes with every file written into it. Contents and
  // listings are read again only when their time changed; a test of a path or its
  // resolution costs no more than its time, and a link changed further up shows in no
  // time of the path itself. Each is taken in, as the files' times are, also when the
  // files found something: a build that reads nothing (its file is gone) keeps these
  // inputs, and the same difference must not start a build at every poll.
  for (WatchInput& in : st.inputs) {
    if (in.kind == FS_READ || in.kind == FS_LIST || in.kind == FS_SOURCES) {
      u64 now = 0;
      if (!host.mtime(in.path, &now)) now = 0;
      if (now == in.time) continue;
      in.time = now;
    }
    std::string answer = host.probe(in.kind, in.path);
    if (answer == in.answer) continue;
    in.answer = std::move(answer);
    if (event == WatchEvent::none) event = WatchEvent::changed;
  }
  return event;
}

void watch_run(WatchHost& host, const std::vector<std::string>& args, const std::vector<std::string>& files,
               const std::optional<std::string>& project_dir) {
  WatchState st = watch_start(args, files, project_dir);
  for (;;) {
    host.print("> Files changed - build\n");
    if (st.verbose) host.print(cat({"> Watcher memory usage: ", std::to_string(allocated_bytes() >> 20), "mb\n"}));
    // A copy per build: the build may keep and edit its own list.
    st.stale = false;
    host.build(st, std::vector<std::string>(args));
    if (watch_scan_dirs(st, host)) continue;
    if (st.files.empty()) {
      host.print("# No files to watch\n");
      exit_process(1);
    }
    if (st.stale) continue;
    for (u64 t = 0;; t++) {
      if (watch_poll(st, t, host) != WatchEvent::none) break;
      host.sleep_ms(kPollMs);
    }
  }
}

void watch_loop(const std::vector<std::string>& args, const std::vector<std::string>& files,
                const std::optional<std::string>& project_dir) {
  WatchHost host;
  watch_run(host, args, files, project_dir);
}

}  // namespace tesk
