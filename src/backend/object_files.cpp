#include "backend/object_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "backend/cache_files.h"
#include "backend/llvm_object.h"
#include "driver/errors.h"
#include "source/records.h"
#include "util/fs.h"
#include "util/fs_record.h"

namespace tesk {

namespace {
std::recursive_mutex g_lock;
}  // namespace

void global_lock() { g_lock.lock(); }
void global_unlock() { g_lock.unlock(); }

void object_file_thread(const ObjectTask& task, bool own_thread) {
  if (own_thread) mark_object_thread(task.messages, &task.object_path);
  auto err = compile_ir_text(task.ir_text, task.ir_path, task.prev_ir_path, task.object_path, task.target,
                             task.optimise, task.store_dir, task.store_read, task.imports, task.whole_program);
  if (!err) return;
  global_lock();
  task.messages->push_back(BuildMessage{MSG_ERROR, std::move(*err)});
  global_unlock();
}

std::string object_sum_path(const std::string& object_path) { return object_path + ".sum"; }

std::string object_fingerprint(std::string_view bytes) { return content_digest(bytes); }

std::string file_fingerprint(const std::string& path) {
  // Not regular (a FIFO would keep the open waiting): no fingerprint.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "";
  }
  size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    return object_fingerprint({});
  }
  // Mapped, not read: the bytes are digested where the page cache holds them.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) return "";
  std::string out = object_fingerprint(std::string_view(static_cast<const char*>(data), size));
  ::munmap(data, size);
  return out;
}

bool object_intact(const std::string& object_path) {
  std::optional<std::string> sum = read_file(object_sum_path(object_path));
  if (!sum || sum->empty()) return false;
  return file_fingerprint(object_path) == *sum;
}

namespace {

// Writes a unit's IR; false with the system's reason in errno. Tests meet a real "no
// space" through the full-disk hook of the object writes: TESK_TEST_FULL_DISK=ir
// sends the IR there too.
bool write_ir_file(const std::string& path, std::string_view text) {
  const char* full = std::getenv("TESK_TEST_FULL_DISK");
  if (full && std::strcmp(full, "ir") == 0) return write_file("/dev/full", text);
  return write_file(path, text);
}

// An object from an earlier build serves again only next to the stamp of the same IR
// made the same way (the same code of other units to inline, optimisation, target,
// whole program or not) and with the bytes its record vouches for; anything else is
// made again, also without --clean.
bool object_reusable(const Unit* unit, std::string_view ir_text) {
  const Build* b = unit->build;
  std::optional<u64> size = file_size(unit->o_path);
  if (!size) return false;
  ObjectStamp stamp = object_stamp(ir_text, unit->imports, b->target, b->optimise != 0, b->single_unit != 0);
  if (!file_equals(unit->prev_ir_path, {stamp.head, stamp.text, stamp.imports})) return false;
  if (*size > 0 && object_intact(unit->o_path)) return true;
  if (unit->build->verbose >= 1) {
    log_line("⚠️", "Cached object file damaged, compiling its unit again: " + unit->o_path);
  }
  return false;
}

}  // namespace

std::optional<ObjectTask> generate_object_file(Unit* unit, std::string ir_text) {
  Build* b = unit->build;
  // Idempotent; done here on the main thread so it is complete before the thread starts.
  init_llvm_targets();

  bool ir_only = b->mode == BUILD_IR;
  // Each file of the unit in the cache is a regular file, or is made one.
  for (const std::string& path : {unit->o_path, unit->ir_path, unit->prev_ir_path, object_sum_path(unit->o_path),
                                  unit->o_path + ".tmp"}) {
    if (!free_cache_entry(b->cache_dir, path)) build_error(b, "Failed to remove: " + path);
  }
  if (!ir_only && !b->clean && object_reusable(unit, ir_text)) return std::nullopt;
  if (!write_ir_file(unit->ir_path, ir_text)) {
    build_error(b, "Failed to write IR to file: " + unit->ir_path + ": " + std::strerror(errno));
  }
  if (ir_only) {
    write_ir_output(b, unit, ir_text);
    return std::nullopt;
  }
  if (b->verbose >= 3) backend_print("> Stage 3.4: Generating object file: " + unit->o_path);
  // The thread takes the text itself: LLVM parses it in place, and it becomes the stamp.
  const char* store = std::getenv("TESK_OBJECT_STORE");
  return ObjectTask{std::move(ir_text), unit->ir_path,   unit->prev_ir_path, unit->o_path,
                    b->target,          b->optimise != 0, unit->imports,      b->single_unit != 0,
                    store ? store : "", b->clean == 0,    &b->messages};
}

}  // namespace tesk
