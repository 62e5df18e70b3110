#pragma once
// Stage 3.4: one unit's IR to its object file, on a thread of its own when it changed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/build.h"
#include "util/stack_thread.h"

namespace tesk {

// Stack of an object-file thread: LLVM's optimiser recurses deeply on large units.
// Reserved address space; only the pages a thread touches cost memory. Under an
// address-space limit the threads take less (stage_objects.cpp).
constexpr size_t kObjectThreadStackBytes = size_t{512} << 20;

// The process-wide re-entrant lock that guards Build.messages while object-file
// threads run.
void global_lock();
void global_unlock();

// What one object-file thread reads; made before the thread starts, never changed.
struct ObjectTask {
  std::string ir_text;  // the unit's IR, also written to ir_path
  std::string ir_path;
  std::string prev_ir_path;
  std::string object_path;
  Target target;
  bool optimise = true;
  std::string imports;      // the unit's imports (backend/imports.h), or ""
  bool whole_program = false;  // the unit is the whole program
  std::string store_dir;    // TESK_OBJECT_STORE, or ""
  bool store_read = true;   // off for --clean: every object is made again
  std::vector<BuildMessage>* messages = nullptr;  // append only under global_lock
};

// Compiles the task and records a failure in task.messages. On an object-file thread
// (own_thread) a fatal LLVM error is recorded there too and ends only that thread; on
// the build's own thread it ends the process.
void object_file_thread(const ObjectTask& task, bool own_thread = true);

// Stage 3.4 for one used unit, given its assembled IR text. Returns the task that
// compiles the unit, or nullopt when its object file is reused or the build writes IR
// only (--ir). A unit is reused only when its -prev.ir file holds the stamp this build
// would write (object_stamp: the same text made the same way), its .o file holds the
// bytes its record vouches for (-v says when it does not), and --clean is off. The task's messages are the build's list until the caller points them
// elsewhere.
std::optional<ObjectTask> generate_object_file(Unit* unit, std::string ir_text);

// Every object file has a record beside it (.o.sum), written once the object is
// complete and before its -prev.ir: the object's size and a digest of its bytes. An
// object whose bytes differ from its record (cut short, overwritten, replaced, or left
// by a build that wrote no record) is never linked from the cache: its unit is
// compiled again.
std::string object_sum_path(const std::string& object_path);
// Size and digest of an object's bytes, as its record holds them.
std::string object_fingerprint(std::string_view bytes);
// The fingerprint of a file's bytes; "" when it cannot be read.
std::string file_fingerprint(const std::string& path);
// The object's bytes match its record.
bool object_intact(const std::string& object_path);

}  // namespace tesk
