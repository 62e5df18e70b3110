/*
 * Runs a callable on a pthread whose stack is an anonymous mapping with an inaccessible guard page
 * at its low end, and sizes such stacks under the address-space limit. start reserves and guards
 * the mapping, moves the body to the heap and creates the thread. join waits for the thread, then
 * release unmaps the stack and deletes the body. The destructor, move assignment and a second
 * start each join first, so a mapping is never freed under a running thread.
 */
#include "util/stack_thread.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace tesk {

namespace {

// The body lives on the heap through body_, so it stays at one address while the StackThread is
// moved.
void* thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

StackThread::StackThread(StackThread&& other) noexcept { *this = std::move(other); }

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this == &other) return *this;
  // Waits for any thread this object still runs before taking the other's. The other is left not
  // running with nothing mapped, so its join does nothing.
  join();
  thread_ = other.thread_;
  running_ = std::exchange(other.running_, false);
  stack_ = std::exchange(other.stack_, nullptr);
  mapped_ = std::exchange(other.mapped_, 0);
  body_ = std::exchange(other.body_, nullptr);
  return *this;
}

StackThread::~StackThread() { join(); }

bool StackThread::start(size_t stack_bytes, std::function<void()> body, int* error) {
  join();
  auto fail = [&](int code) {
    if (error) *error = code;
    release();
    return false;
  };
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, plus one guard page: with 4096-byte pages, 10000 bytes give usable
  // 12288 and mapped 16384.
  size_t usable = (stack_bytes + page - 1) / page * page;
  mapped_ = usable + page;
  // MAP_NORESERVE: no commit charge for the whole size, only for touched pages.
  stack_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                  -1, 0);
  if (stack_ == MAP_FAILED) {
    stack_ = nullptr;
    mapped_ = 0;
    return fail(errno);
  }
  // The lowest page stays inaccessible, so an overflow faults instead of writing
  // into a neighbouring mapping.
  if (::mprotect(stack_, page, PROT_NONE) != 0) return fail(errno);
  body_ = new std::function<void()>(std::move(body));
  pthread_attr_t attr;
  if (int code = ::pthread_attr_init(&attr)) return fail(code);
  // The usable stack begins one page above the mapping, so a downward-growing stack runs into the
  // guard page.
  int code = ::pthread_attr_setstack(&attr, static_cast<char*>(stack_) + page, usable);
  if (code == 0) code = ::pthread_create(&thread_, &attr, thread_main, body_);
  ::pthread_attr_destroy(&attr);
  if (code != 0) return fail(code);
  // Set only once the thread exists, so join never waits on a handle that was not created.
  running_ = true;
  return true;
}

void StackThread::join() {
  if (running_) {
    ::pthread_join(thread_, nullptr);
    running_ = false;
  }
  // Also runs when no thread was started, which frees the mapping and body a failed start could
  // leave.
  release();
}

void StackThread::release() {
  delete body_;
  body_ = nullptr;
  if (stack_) ::munmap(stack_, mapped_);
  stack_ = nullptr;
  mapped_ = 0;
}

size_t address_space_left() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The first field of statm is the mapped size in pages.
  unsigned long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    // An unreadable statm counts as nothing used, so the whole limit is reported as left.
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  size_t used = static_cast<size_t>(pages) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t cap = static_cast<size_t>(limit.rlim_cur);
  // With a limit of 4 GiB and 1 GiB mapped, 3 GiB is left; past the limit the answer is 0.
  return used < cap ? cap - used : 0;
}

size_t stack_within_limit(size_t wanted, size_t least, double share) {
  size_t left = address_space_left();
  if (left == SIZE_MAX) return wanted;
  // Say wanted is 512 MiB, least 8 MiB and share 0.25. With 1 GiB left the room is 256 MiB, which
  // is returned. With 16 MiB left the room is 4 MiB, which is under least, so 0 is returned.
  size_t room = static_cast<size_t>(static_cast<double>(left) * share);
  if (room >= wanted) return wanted;
  return room >= least ? room : 0;
}

}  // namespace tesk
