#include "backend/stage_objects.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "backend/imports.h"
#include "backend/linker.h"
#include "backend/llvm_object.h"
#include "backend/object_files.h"
#include "driver/errors.h"
#include "ir/class_views.h"
#include "ir/context.h"
#include "ir/unit_ir.h"
#include "source/records.h"
#include "util/fs.h"
#include "util/huge_pages.h"

namespace tesk {

namespace {

std::string seconds_since(u64 start_us) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(now_us() - start_us) / 1e6);
  return buf;
}

constexpr size_t kMiB = size_t{1} << 20;
// What a thread costs of an address-space limit besides its stack: the malloc arena
// glibc reserves for it.
constexpr size_t kThreadArenaBytes = 64 * kMiB;
// The least stack worth a thread of its own; below it the build's thread compiles.
constexpr size_t kLeastObjectStack = 32 * kMiB;

// Compiles the changed units on a few threads that take them in unit order. Each
// unit's work and messages are its own, so the outcome is that of one thread per unit;
// only as many LLVM modules, IR texts and stacks are alive at once as there are
// threads (a thread per unit kept them all until the last join). When no thread can be
// made the build's own thread compiles.
class ObjectWorkers {
 public:
  explicit ObjectWorkers(Build* b) : b_(b) {
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t left = address_space_left();
    if (left == SIZE_MAX) {
      max_threads_ = cores;
      stack_ = kObjectThreadStackBytes;
    } else {
      // Half of what is left under the limit for stacks and arenas, half for LLVM's heap.
      size_t budget = left / 2;
      stack_ = std::clamp(budget / cores, kLeastObjectStack, kObjectThreadStackBytes);
      max_threads_ = std::min(cores, budget / (stack_ + kThreadArenaBytes));
      if (max_threads_ == 0 && budget >= kLeastObjectStack + kThreadArenaBytes) {
        max_threads_ = 1;
        stack_ = budget - kThreadArenaBytes;
      }
    }
    // A backlog that keeps the threads busy without holding every unit's text.
    backlog_ = 2 * std::max<size_t>(max_threads_, 1);
    if (left != SIZE_MAX && b->verbose >= 1) {
      struct rlimit limit {};
      ::getrlimit(RLIMIT_AS, &limit);
      std::string line = "Address space limit of " + std::to_string(limit.rlim_cur >> 20) + " MiB: object files ";
      if (max_threads_ == 0) {
        line += "on the build's own thread";
      } else {
        line += "on up to " + std::to_string(max_threads_) + " threads with " + std::to_string(stack_ >> 20) +
                " MiB stacks";
      }
      log_line("⚠️", line);
    }
  }
  ObjectWorkers(const ObjectWorkers&) = delete;
  ObjectWorkers& operator=(const ObjectWorkers&) = delete;
  ~ObjectWorkers() { close(); }

  void add(ObjectTask task) {
    auto slot = std::make_unique<Slot>();
    slot->task = std::move(task);
    slot->task.messages = &slot->messages;
    std::unique_lock lock(m_);
    slots_.push_back(std::move(slot));
    work_.notify_one();
    if (slots_.size() - next_ > idle_) start_thread(lock);
    // Ahead of the threads by at most the backlog; without threads, compile here.
    while (slots_.size() - next_ > backlog_ && live_ > 0) done_.wait(lock);
    if (live_ == 0) run_here(lock);
  }

  // Waits for the units in the order they came (-vvv names each wait) and ends the
  // threads. Returns the number of units compiled.
  size_t finish() {
    std::unique_lock lock(m_);
    size_t n = slots_.size();
    for (size_t i = 0; i < n; i++) {
      if (b_->verbose >= 3) {
        lock.unlock();
        backend_print("> Waiting for Thread: " + std::to_string(i) + "/" + std::to_string(n));
        std::fflush(stdout);
        lock.lock();
      }
      while (!slots_[i]->done) {
        if (live_ == 0) {
          // A worker that ended on a fatal LLVM error is replaced, so that the next
          // unit's fatal error stays a build error; the build's own thread is last.
          if (max_threads_ > 0 && next_ < slots_.size()) start_thread(lock);
          if (live_ == 0) run_here(lock);
          continue;
        }
        done_.wait(lock);
      }
    }
    lock.unlock();
    close();
    return n;
  }

  // Every unit's messages, in unit order: the first error is that of the first unit
  // that failed, whichever thread finished first.
  void collect_messages() {
    for (auto& slot : slots_) {
      for (BuildMessage& m : slot->messages) b_->messages.push_back(std::move(m));
      slot->messages.clear();
    }
  }

 private:
  struct Slot {
    ObjectTask task;
    std::vector<BuildMessage> messages;
    bool done = false;
  };
  struct Worker {
    StackThread thread;
    bool ended = false;
  };

  // Another thread, unless the limit is reached or the system refuses one (then no
  // more are tried). Called with the lock held.
  void start_thread(std::unique_lock<std::mutex>& lock) {
    if (live_ >= max_threads_) return;
    Worker* w = nullptr;
    for (auto& old : workers_) {
      if (old->ended) {
        // Its thread ended on a fatal LLVM error; the handle is free again.
        old->thread.join();
        old->ended = false;
        w = old.get();
        break;
      }
    }
    if (!w) {
      workers_.push_back(std::make_unique<Worker>());
      w = workers_.back().get();
    }
    live_++;
    int error = 0;
    lock.unlock();
    bool started = w->thread.start(stack_, [this, w] { work(w); }, &error);
    lock.lock();
    if (!started) {
      live_--;
      w->ended = true;
      max_threads_ = live_;
      if (b_->verbose >= 1 && live_ == 0) {
        log_line("⚠️", std::string("No thread for object files (") + std::strerror(error) +
                           "): they are made on the build's own thread");
      }
    }
  }

  void work(Worker* w) {
    std::unique_lock lock(m_);
    // Runs also when a fatal LLVM error ends the thread inside a unit's work: the
    // unit is done (its error recorded) and the stage no longer counts on the thread.
    struct Leave {
      ObjectWorkers* pool;
      Worker* w;
      std::unique_lock<std::mutex>& lock;
      Slot* current = nullptr;
      ~Leave() {
        if (!lock.owns_lock()) lock.lock();
        if (current) current->done = true;
        pool->live_--;
        w->ended = true;
        pool->done_.notify_all();
      }
    } leave{this, w, lock};
    while (true) {
      idle_++;
      work_.wait(lock, [&] { return next_ < slots_.size() || closing_; });
      idle_--;
      if (next_ == slots_.size()) break;
      Slot* slot = slots_[next_++].get();
      leave.current = slot;
      done_.notify_all();
      lock.unlock();
      compile(slot, true);
      lock.lock();
      slot->done = true;
      leave.current = nullptr;
      done_.notify_all();
    }
  }

  // The next waiting unit on the build's own thread.
  void run_here(std::unique_lock<std::mutex>& lock) {
    if (next_ == slots_.size()) return;
    Slot* slot = slots_[next_++].get();
    // Done also when the work raises (out of memory): the stage's waits end.
    struct Done {
      Slot* slot;
      std::unique_lock<std::mutex>& lock;
      ~Done() {
        if (!lock.owns_lock()) lock.lock();
        slot->done = true;
      }
    } done{slot, lock};
    lock.unlock();
    compile(slot, false);
  }

  static void compile(Slot* slot, bool own_thread) {
    // LLVM's memory for the unit comes from this thread's heap.
    advise_thread_heap();
    try {
      object_file_thread(slot->task, own_thread);
    } catch (const std::bad_alloc&) {
      // Mostly an address-space limit: the unit's error says so, and the other units
      // go on.
      std::string text = "LLVM failed to create .o file: " + slot->task.object_path + ": " + std::strerror(ENOMEM);
      size_t left = address_space_left();
      struct rlimit limit {};
      if (left != SIZE_MAX && ::getrlimit(RLIMIT_AS, &limit) == 0) {
        text += " (address space limit of " + std::to_string(limit.rlim_cur >> 20) + " MiB, ulimit -v)";
      }
      global_lock();
      slot->messages.push_back(BuildMessage{MSG_ERROR, std::move(text)});
      global_unlock();
    }
    // The text is the bulk of what a unit holds; nothing reads it once compiled.
    std::string().swap(slot->task.ir_text);
    std::string().swap(slot->task.imports);
  }

  void close() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_) w->thread.join();
  }

  Build* b_;
  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t next_ = 0;  // the first unit no thread has taken
  size_t idle_ = 0;
  size_t live_ = 0;
  size_t max_threads_ = 1;
  size_t stack_ = kObjectThreadStackBytes;
  size_t backlog_ = 2;
  bool closing_ = false;
};

}  // namespace

size_t make_object_files(Build* b, const UnitIrSource& ir_of) {
  init_llvm_targets();
  ObjectWorkers workers(b);
  size_t compiled = 0;
  try {
    for (Unit* unit : b->units) {
      if (!unit->used) continue;
      if (std::optional<ObjectTask> task = generate_object_file(unit, ir_of(unit))) workers.add(std::move(*task));
    }
  } catch (...) {
    // A build error on the main thread lets the units already handed over finish
    // first: no thread outlives the stage.
    workers.finish();
    workers.collect_messages();
    throw;
  }
  compiled = workers.finish();
  workers.collect_messages();
  for (const BuildMessage& m : b->messages) {
    if (m.type == MSG_WARNING) continue;
    std::string text = m.message;
    b->messages.clear();
    build_error(b, text);
  }
  return compiled;
}

void objects_and_link(Build* b, const UnitIrSource& ir_of) {
  u64 t1 = now_us();
  make_object_files(b, ir_of);
  if (b->verbose >= 1) log_line("⌚️", "LLVM: Convert IR -> object files: " + seconds_since(t1) + "s");
  u64 t2 = now_us();
  link_executable(b);
  if (b->verbose >= 1) log_line("⌚️", "Linker: " + seconds_since(t2) + "s");
}

void stage_objects_and_link(Build* b) {
  // Several units are optimised apart: each takes the small functions it calls from the
  // others, chosen while every function's IR is still there.
  settle_class_views(b);
  if (!b->single_unit && b->optimise && b->mode != BUILD_IR) choose_imports(b);
  objects_and_link(b, [](Unit* unit) {
    IrUnit* u = get_unit_ir(unit);
    std::string text = unit_ir_text(u);
    // Beside the text, and in the unit's stamp with it.
    unit->imports += unit_tag_list(u);
    // The unit's text holds them all now; the LLVM work ahead needs the memory.
    release_function_texts(u);
    return text;
  });
}

}  // namespace tesk
