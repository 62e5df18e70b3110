#pragma once
// Transparent huge pages for malloc's memory where the system grants them on request.
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace tesk {

// A thread's malloc heap is a 64 MiB aligned mapping, mapped read-write whole (main sets
// a heap pad to match). Asking for transparent huge pages on it makes the kernel fault
// it in 2 MiB at a time: on virtual machines one fault per 4 KiB page of fresh memory
// cost more than the parsing, and LLVM's passes walking that memory miss the TLB less.
// Only a hint; where it fails nothing changes.
constexpr uintptr_t kMallocHeapSpan = uintptr_t(64) << 20;

// Offers the heap that holds `block`, unless it is `*advised` already; `*advised`
// then names it.
inline void advise_huge_heap(const void* block, uintptr_t* advised) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;  // a sanitizer's allocator has its own layout: huge pages there cost memory
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
  return;
#endif
#endif
  uintptr_t heap = reinterpret_cast<uintptr_t>(block) & ~(kMallocHeapSpan - 1);
  if (heap == *advised) return;
  *advised = heap;
  madvise(reinterpret_cast<void*>(heap), kMallocHeapSpan, MADV_HUGEPAGE);
}

// Offers the heap the calling thread allocates from now: a new one once the last
// filled up.
inline void advise_thread_heap() {
  static thread_local uintptr_t advised = 0;
  void* probe = std::malloc(1);
  if (!probe) return;
  advise_huge_heap(probe, &advised);
  std::free(probe);
}

}  // namespace tesk
