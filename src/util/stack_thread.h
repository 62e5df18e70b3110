#pragma once
// A thread with a stack of a chosen size. The stack is address space reserved
// without commit charge: pages become memory only when the thread touches them.
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace tesk {

class StackThread {
 public:
  StackThread() = default;
  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&& other) noexcept;
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;
  // A thread still running here is joined: it reads state owned by its starter.
  ~StackThread();

  // Starts body on a new thread with stack_bytes of stack (rounded up to pages).
  // False when the stack cannot be reserved or the thread cannot be created; then
  // *error, when given, holds the system's error number.
  bool start(size_t stack_bytes, std::function<void()> body, int* error = nullptr);
  bool joinable() const { return running_; }
  // Waits for the thread to end and releases its stack.
  void join();

 private:
  pthread_t thread_{};
  bool running_ = false;
  void* stack_ = nullptr;  // mapping, guard page included
  size_t mapped_ = 0;
  std::function<void()>* body_ = nullptr;
  void release();
};

// Bytes of address space the process may still map under its limit (ulimit -v):
// SIZE_MAX without a limit, 0 when it is spent. Stacks are sized by it, since a
// reservation counts against the limit although it costs no memory.
size_t address_space_left();

// A stack of `wanted` bytes, or less under an address-space limit: at most `share` of
// what is left (0 when that is under `least`, so the caller uses a thread it has).
size_t stack_within_limit(size_t wanted, size_t least, double share);

}  // namespace tesk
