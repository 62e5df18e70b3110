/*
 * Clears whatever is not a regular file out of a cache directory. free_cache_entry handles one
 * path and free_cache_dir_entries walks the whole directory; both go through free_entry, which
 * keeps regular files and hands anything else to remove_tree_at. That function deletes
 * recursively, naming each entry relative to an open directory descriptor, so a symlink met on the
 * way is removed rather than followed.
 */
#include "backend/cache_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace tesk {

namespace {

// Removes the entry `name` of the open directory `dir_fd`, and for a directory all it
// holds first; symlinks are removed, not followed.
bool remove_tree_at(int dir_fd, const char* name) {
  // Flag 0 removes a file or symlink; ENOENT means it is already gone. A directory makes unlinkat
  // fail with EISDIR on Linux or EPERM on other systems, so both fall through to emptying it.
  if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // The call comes before `&& ok`, so it runs even after an earlier failure and as much as
    // possible is removed.
    ok = remove_tree_at(::dirfd(d), e->d_name) && ok;
  }
  ::closedir(d);
  return (::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// The name of `path` when it is an entry of `dir` itself, else "".
std::string_view entry_name(const std::string& dir, const std::string& path) {
  // Examples: dir "/c" and path "/c/x" give "x"; "/c/x/y" gives "" because it is nested; "/cx"
  // gives "" because no '/' follows the prefix; dir "/c/" and path "/c/x" give "x".
  if (dir.empty() || path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0) return {};
  if (dir.back() != '/' && path[dir.size()] != '/') return {};
  std::string_view name = std::string_view(path).substr(dir.back() == '/' ? dir.size() : dir.size() + 1);
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
  return name;
}

bool free_entry(int dir_fd, const char* name) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  return remove_tree_at(dir_fd, name);
}

}  // namespace

bool free_cache_entry(const std::string& cache_dir, const std::string& path) {
  std::string name(entry_name(cache_dir, path));
  // A path that is not a direct entry of the cache directory is left alone and reported as fine.
  if (name.empty()) return true;
  struct stat st;
  // The common case costs one lstat.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  int dir_fd = ::open(cache_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  // free_entry stats the name again, this time relative to the opened directory.
  bool ok = free_entry(dir_fd, name.c_str());
  ::close(dir_fd);
  return ok;
}

bool free_cache_dir_entries(const std::string& cache_dir, std::string* failed) {
  int dir_fd = ::open(cache_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return true;  // nothing there to free
  // A duplicate descriptor is used because closedir closes the one fdopendir takes, and dir_fd
  // must stay open for free_entry.
  DIR* d = ::fdopendir(::dup(dir_fd));
  bool ok = true;
  if (d) {
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      // Skipping DT_REG saves a stat. Entries whose type is unknown go through free_entry, which
      // stats them.
      if (name == "." || name == ".." || e->d_type == DT_REG) continue;
      if (free_entry(dir_fd, e->d_name)) continue;
      // Only the first failing path is recorded.
      if (ok && failed) *failed = cache_dir + "/" + e->d_name;
      ok = false;
    }
    ::closedir(d);
  }
  ::close(dir_fd);
  return ok;
}

}  // namespace tesk
