#include "driver/output_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "driver/errors.h"
#include "source/records.h"
#include "util/fs.h"

namespace tesk {

namespace {

// The path with its directory resolved, for an output that need not exist yet ("" when
// the directory cannot be resolved). Not util/fs's path_real: a build being recorded
// must not take this probe for an input.
std::string canonical_output(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return "";
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return "";
  std::string out = real;
  ::free(real);
  if (out != "/") out += '/';
  return out + base;
}

// Standard descriptor `fd` is closed, or was never given to the process.
bool standard_descriptor_missing(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 && errno == EBADF;
}

// Writes all of `bytes` to `fd`: 0, or the system's code of the write it refused.
int write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The write function of the stream that stands for standard output.
ssize_t write_standard_stream(void*, const char* data, size_t size) {
  write_standard_output(std::string_view(data, size));
  return static_cast<ssize_t>(size);
}

}  // namespace

void guard_standard_streams() {
  for (int fd = 0; fd < 3; fd++) {
    // The lowest free number is taken: the first one missing.
    if (standard_descriptor_missing(fd) && ::open("/dev/null", O_RDONLY) != fd) break;
  }
  // Every write of the stdio buffer goes through write_standard_output, wherever in
  // the compiler it was printed from; the C library would only set the stream's error
  // flag and drop the bytes.
  cookie_io_functions_t io{nullptr, write_standard_stream, nullptr, nullptr};
  FILE* out = ::fopencookie(nullptr, "w", io);
  if (!out) return;
  // Buffered as the C library buffers standard output: by line for a person watching.
  std::setvbuf(out, nullptr, ::isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
  stdout = out;
}

void write_standard_output(std::string_view bytes) {
  if (int err = write_whole(1, bytes)) standard_output_failed(err);
}

void standard_output_failed(int err) {
  // One report: another thread that fails meanwhile waits for the end.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) {
    for (;;) ::pause();
  }
  std::string text = "cannot write to standard output: ";
  text += std::strerror(err);
  text += '\n';
  write_whole(2, text);
  // Nothing else is flushed: what standard output holds cannot arrive, and what runs
  // on other threads must not report success meanwhile.
  ::_exit(1);
}

std::optional<std::string> output_overwrites(const std::string& out_path, const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& configs) {
  struct stat out;
  if (::stat(out_path.c_str(), &out) == 0) {
    for (const std::string& in : inputs) {
      struct stat st;
      if (::stat(in.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return in;
    }
  }
  // A config the build looked for but did not find: the output would become it.
  std::string canonical = canonical_output(out_path);
  if (canonical.empty()) return std::nullopt;
  for (const std::string& config : configs) {
    if (config == canonical) return config;
  }
  return std::nullopt;
}

std::vector<std::string> build_input_files(const Build* b) {
  std::vector<std::string> inputs;
  inputs.reserve(b->loaded_files.size() + b->embedded_files.size() + b->packages.size());
  for (auto& [path, file] : b->loaded_files) {
    if (!file->generated) inputs.push_back(file->path);
  }
  for (const std::string& path : b->embedded_files) inputs.push_back(path);
  for (auto& [dir, pkg] : b->packages) {
    if (pkg->config) inputs.push_back(pkg->config->path);
  }
  return inputs;
}

std::vector<std::string> build_config_paths(const Build* b) {
  std::vector<std::string> configs;
  configs.reserve(b->packages.size());
  for (auto& [dir, pkg] : b->packages) configs.push_back(path_join(pkg->dir, "tesk.json"));
  return configs;
}

void refuse_output_over_inputs(Build* b, const std::vector<std::string>& inputs) {
  refuse_output_over_inputs(b, b->out_path, inputs);
}

void refuse_output_over_inputs(Build* b, const std::string& out_path, const std::vector<std::string>& inputs) {
  std::optional<std::string> hit = output_overwrites(out_path, inputs, build_config_paths(b));
  if (!hit) return;
  std::string message = "The output would overwrite a file the build reads: " + out_path;
  // A link names the file it shares with the input.
  char* real = ::realpath(hit->c_str(), nullptr);
  std::string input = real ? real : *hit;
  ::free(real);
  if (canonical_output(out_path) != input) message += " (the same file as " + input + ")";
  build_error(b, message);
}

}  // namespace tesk
