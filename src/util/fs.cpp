/*
 * Wraps POSIX calls for reading, writing and probing files, listing directories and handling
 * paths. Reads and file comparisons go through open_regular, so only regular files are ever opened
 * for reading. The atomic writers write a sibling ".tmp" file and rename it over the target,
 * removing it on any failure. Reads, existence and type probes, listings and realpath lookups each
 * add an entry with their result to the FsRecord given by fs_recording() when one is active, so a
 * caller can capture what a run looked at.
 */
#include "util/fs.h"

#include "util/fs_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tesk {

namespace {

// Opens a regular file for reading and gives its status; -1 for anything else. What
// else a path may name is refused before it is opened: opening a FIFO waits for a
// writer, and a device may never end or may act on being opened. O_NONBLOCK keeps the
// open from waiting should the path be replaced in between; reading a regular file
// ignores it.
int open_regular(const std::string& path, struct stat* st) {
  if (::stat(path.c_str(), st) != 0 || !S_ISREG(st->st_mode)) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Unrecorded reader shared by read_file, copy_file and nothing else here, so copies leave no
// FS_READ entry.
std::optional<std::string> read_whole_file(const std::string& path) {
  struct stat st;
  int fd = open_regular(path, &st);
  if (fd < 0) return std::nullopt;
  std::string out;
  // The status size is only a first guess: a file that grew after fstat is still read to its end.
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // When the buffer is full it grows to twice plus 4096; for a 100-byte file the first read
    // fills it, it becomes 4296 bytes, and the next read returns 0 to confirm the end. A reported
    // size of 0 starts at 4096.
    if (got == out.size()) out.resize(out.size() * 2 + 4096);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Trims the spare room so the result holds exactly the bytes read.
  out.resize(got);
  return out;
}

// "1" or "0" for a recorded test.
std::string yes_no(bool b) { return b ? "1" : "0"; }

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  std::optional<std::string> out = read_whole_file(path);
  // An unreadable file is recorded with "-" in place of a digest.
  if (FsRecord* r = fs_recording()) r->add(FS_READ, path, out ? content_digest(*out) : "-");
  return out;
}

bool write_file(const std::string& path, std::string_view content) { return write_file(path, {content}); }

bool write_file(const std::string& path, std::initializer_list<std::string_view> pieces) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (std::string_view piece : pieces) {
    if (ok) ok = std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
  }
  // The first failure's reason is the one to report: closing after a failed write
  // may fail for another.
  int error = errno;
  // fclose flushes the stdio buffer, so a write error can first show up here; the errno of that
  // later failure is kept only when the writes themselves succeeded.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  errno = error;
  return ok;
}

bool copy_file(const std::string& from, const std::string& to) {
  auto data = read_whole_file(from);
  return data && write_file(to, *data);
}

std::optional<uint64_t> file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// A file that is already missing counts as removed.
bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copy_file_atomic(const std::string& from, const std::string& to) {
  // Written next to the target so rename replaces it in one step and readers see the old file or
  // the whole new one.
  std::string tmp = to + ".tmp";
  if (copy_file(from, tmp) && rename_file(tmp, to)) return true;
  remove_file(tmp);
  return false;
}

bool write_file_atomic(const std::string& path, std::string_view content) {
  return write_file_atomic(path, {content});
}

bool write_file_atomic(const std::string& path, std::initializer_list<std::string_view> pieces) {
  std::string tmp = path + ".tmp";
  if (write_file(tmp, pieces) && rename_file(tmp, path)) return true;
  remove_file(tmp);
  return false;
}

bool path_exists(const std::string& path) {
  struct stat st;
  bool yes = ::stat(path.c_str(), &st) == 0;
  if (FsRecord* r = fs_recording()) r->add(FS_EXISTS, path, yes_no(yes));
  return yes;
}

bool is_dir(const std::string& path) {
  struct stat st;
  bool yes = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (FsRecord* r = fs_recording()) r->add(FS_IS_DIR, path, yes_no(yes));
  return yes;
}

bool is_file(const std::string& path) {
  struct stat st;
  // True for any existing non-directory, FIFOs and devices included, unlike file_size and
  // open_regular.
  bool yes = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (FsRecord* r = fs_recording()) r->add(FS_IS_FILE, path, yes_no(yes));
  return yes;
}

bool make_dir(const std::string& path) {
  // An existing directory counts as success; otherwise the mkdir errno is restored after is_dir
  // may have changed it.
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  int error = errno;
  if (is_dir(path)) return true;
  errno = error;
  return false;
}

namespace {

std::vector<std::string> read_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  // A directory that cannot be opened yields an empty list.
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // Sorted so the result and its digest do not depend on readdir order.
  std::sort(names.begin(), names.end());
  return names;
}

void record_listing(FsProbeKind kind, const std::string& path, const std::vector<std::string>& names) {
  if (FsRecord* r = fs_recording()) {
    std::string all;
    for (const std::string& n : names) {
      all += n;
      // Each name ends with a NUL so ["ab","c"] and ["a","bc"] give different digests.
      all += '\0';
    }
    r->add(kind, path, content_digest(all));
  }
}

}  // namespace

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names = read_dir(path);
  record_listing(FS_LIST, path, names);
  return names;
}

std::vector<std::string> list_sources(const std::string& path) {
  std::vector<std::string> names = read_dir(path);
  // Filtered before recording, so the FS_SOURCES digest covers only ".tesk" names.
  std::erase_if(names, [](const std::string& n) { return !n.ends_with(".tesk"); });
  record_listing(FS_SOURCES, path, names);
  return names;
}

std::string current_dir() {
  char buf[PATH_MAX];
  // A failed getcwd yields "/".
  if (!::getcwd(buf, sizeof buf)) return "/";
  return buf;
}

std::string path_join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string r(a);
  // Exactly one slash joins the parts: ("a/", "//b") gives "a/b".
  if (r.back() != '/') r.push_back('/');
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  r.append(b);
  return r;
}

std::string path_resolve(std::string_view path) {
  // Purely textual: symlinks are not followed and nothing is checked on disk; "/x/../y/./z"
  // becomes "/y/z", and ".." at the root stays at the root.
  std::string full = (!path.empty() && path[0] == '/') ? std::string(path) : path_join(current_dir(), path);
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  // Every component was dropped, as for "/..", so the root is returned.
  return out.empty() ? "/" : out;
}

std::string path_real(std::string_view path) {
  std::string abs = path_resolve(path);
  char buf[PATH_MAX];
  // When realpath fails, for example on a missing path, the textually resolved path is returned
  // and recorded.
  std::string real = ::realpath(abs.c_str(), buf) ? std::string(buf) : abs;
  if (FsRecord* r = fs_recording()) r->add(FS_REAL, abs, real);
  return real;
}

std::string path_dir(std::string_view path) {
  size_t slash = path.rfind('/');
  // A path without a slash has no directory part and gives "".
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(0, slash));
}

std::string path_base(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string home_dir() {
  // An empty or unset HOME falls back to the passwd entry, then to "".
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string executable_dir() {
  char buf[PATH_MAX];
  // readlink does not NUL-terminate, so one byte is reserved and the terminator is added by hand.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Without /proc (or on error) the current directory stands in.
  if (n <= 0) return current_dir();
  buf[n] = 0;
  return path_dir(path_real(buf));
}

std::string compiler_lib_dir() { return path_real(path_join(executable_dir(), "lib")); }

bool file_mtime_ns(const std::string& path, uint64_t* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool file_equals(const std::string& path, std::string_view text) { return file_equals(path, {text}); }

bool file_equals(const std::string& path, std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  struct stat st;
  int fd = open_regular(path, &st);
  if (fd < 0) return false;
  // The sizes must match before any byte is compared; the pieces are compared as one stream in
  // order.
  if (static_cast<uint64_t>(st.st_size) != total) {
    ::close(fd);
    return false;
  }
  char buf[10240];
  bool equal = true;
  for (std::string_view text : pieces) {
    size_t done = 0;
    while (equal && done < text.size()) {
      // Reads at most what is left of the current piece, so no chunk straddles two pieces.
      ssize_t n = ::read(fd, buf, std::min(sizeof buf, text.size() - done));
      if (n < 0 && errno == EINTR) continue;
      // A file that shrank after its size was read, or a failed read, is not equal.
      if (n <= 0 || std::memcmp(buf, text.data() + done, static_cast<size_t>(n)) != 0) {
        equal = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return equal;
}

uint64_t now_us() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

std::string file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "-";
  char buf[160];
  // Device, inode, size, modification and change times: a replaced or rewritten file gets a
  // different string, and a missing one gives "-".
  std::snprintf(buf, sizeof buf, "%llu:%llu:%llu:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return buf;
}


}  // namespace tesk
