#pragma once
// The files the compiler keeps in a project's cache directory are regular files: what
// else stands in the place of one (a directory, a symlink, a FIFO) is removed before
// the file is read or written, so a damaged cache never fails every build.
#include <string>

namespace tesk {

// Frees `path` when it is an entry of `cache_dir` that is not a regular file: a
// directory goes with everything below it, a symlink is removed itself, never what it
// names. Anything outside the cache directory is left alone. False when the path still
// holds something that is not a regular file.
bool free_cache_entry(const std::string& cache_dir, const std::string& path);
// Frees every entry of the cache directory that is not a regular file (--clean).
// False when one could not be removed; the first such path is in *failed.
bool free_cache_dir_entries(const std::string& cache_dir, std::string* failed);

}  // namespace tesk
