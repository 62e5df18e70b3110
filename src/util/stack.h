#pragma once
// Threads with a large native stack for the recursive readers of the front end.
#include <functional>

#include "util/fwd.h"

namespace tesk {

// The front end's stack. 999 nested closures, the deepest single kind, take 21 MB in
// the sanitizer build (1 MB without); every kind at its limit at once stays under
// 50 MB. Reserved, not committed: pages cost memory only once touched.
inline constexpr u64 kFrontEndStackBytes = u64{512} << 20;

// kFrontEndStackBytes, or under an address-space limit (ulimit -v) a quarter of what is
// left of it, so that the object-file threads and the heap keep the rest; 0 when that
// is too little to be worth a thread.
u64 front_end_stack_bytes();

// Runs fn on a new thread with `bytes` of stack and waits for it. An exception that
// leaves fn is raised again on the calling thread. Falls back to the calling thread when
// no such thread can be made, or when bytes is 0.
void run_with_stack(u64 bytes, const std::function<void()>& fn);

}  // namespace tesk
