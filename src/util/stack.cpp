#include "util/stack.h"

#include <exception>

#include "util/stack_thread.h"

namespace tesk {

u64 front_end_stack_bytes() {
  // The default stack of a main thread: less is not worth a thread of its own.
  constexpr u64 least = u64{8} << 20;
  return stack_within_limit(kFrontEndStackBytes, least, 0.25);
}

void run_with_stack(u64 bytes, const std::function<void()>& fn) {
  std::exception_ptr error;
  StackThread thread;
  const bool started = bytes > 0 && thread.start(bytes, [&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (!started) {
    fn();
    return;
  }
  thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace tesk
