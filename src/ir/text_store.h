#pragma once
// Texts that live until a unit's IR is assembled, packed into large chunks: one
// allocation per chunk instead of one per text, all given back together.
#include <string_view>
#include <vector>

#include "util/fwd.h"

namespace tesk {

class TextStore {
 public:
  static constexpr u64 kChunk = 4u << 20;
  // Every unit has a store: most units are small, and a first chunk of kChunk (a huge
  // page once touched) cost each one 2 MiB. Chunks double from this size up to kChunk.
  static constexpr u64 kFirstChunk = 64u << 10;

  explicit TextStore(u64 chunk_size = kChunk, u64 first_chunk = kFirstChunk)
      : chunk_size_(chunk_size ? chunk_size : 1),
        next_chunk_(first_chunk && first_chunk < chunk_size_ ? first_chunk : chunk_size_) {}
  ~TextStore() { release(); }
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Room for n contiguous bytes after the kept texts; valid until the next open or
  // release. What is written there is kept only by keep(). A text larger than a
  // chunk gets a chunk of its own.
  char* open(u64 n);
  // Keeps the first n bytes of the last opened room and returns them.
  std::string_view keep(u64 n);
  // Gives every chunk back; views returned before are dangling afterwards.
  void release();

  u64 kept_bytes() const { return kept_; }
  u64 chunk_count() const { return chunks_.size(); }
  // Bytes of all chunks, kept or not.
  u64 reserved_bytes() const {
    u64 n = 0;
    for (const Chunk& c : chunks_) n += c.capacity;
    return n;
  }

 private:
  struct Chunk {
    char* data;
    u64 capacity;
    u64 used;
    u64 mapped;  // bytes mapped at data for a large chunk; 0 when it came from malloc
  };
  std::vector<Chunk> chunks_;
  u64 chunk_size_;
  u64 first_chunk_ = 0;  // set by the first open: release starts small again
  u64 next_chunk_;
  u64 kept_ = 0;
};

// A hash of a text that reads eight bytes at a time: function texts are long.
u64 text_hash(std::string_view text);
struct TextHash {
  size_t operator()(std::string_view text) const { return static_cast<size_t>(text_hash(text)); }
};

}  // namespace tesk
