/*
 * Keeps one process-wide pointer to the FsRecord that file-system probes are sent to, and builds
 * the answers stored with each probe. A record keeps each kind and path once under its mutex.
 * fs_probe_answer recomputes an answer for a later comparison, with the pointer cleared so its own
 * reads add nothing to the record. content_digest turns any byte string into its size plus two
 * 64-bit hashes.
 */
#include "util/fs_record.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/fs.h"

namespace tesk {

namespace {

std::atomic<FsRecord*> g_record{nullptr};

// Spreads every input bit over all output bits; used to finish each lane and the final result.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// r must lie in 1..63, since a shift by 64 is undefined; the calls use 29, 23 and 17.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

}  // namespace

FsRecord::~FsRecord() {
  FsRecord* self = this;
  // Clears the pointer only while it still names this record, so a record installed after this one
  // keeps receiving probes.
  g_record.compare_exchange_strong(self, nullptr);
}

// The key is the kind byte before the path, so one path probed as a read and as a listing counts
// twice; a repeated key keeps its first answer.
void FsRecord::add(char kind, std::string_view path, std::string answer) {
  std::string key;
  key.reserve(path.size() + 1);
  key += kind;
  key += path;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!seen_.insert(std::move(key)).second) return;
  probes_.push_back(FsProbe{kind, std::string(path), std::move(answer)});
}

void fs_record_to(FsRecord* record) { g_record.store(record); }

FsRecord* fs_recording() { return g_record.load(std::memory_order_relaxed); }

std::string fs_probe_answer(char kind, const std::string& path) {
  // Restored at the end, so the calls below run with no record and add no probes.
  FsRecord* was = g_record.exchange(nullptr);
  std::string answer;
  switch (kind) {
    case FS_READ: {
      std::optional<std::string> text = read_file(path);
      answer = text ? content_digest(*text) : "-";
      break;
    }
    case FS_LIST:
    case FS_SOURCES: {
      std::string names;
      for (const std::string& n : kind == FS_LIST ? list_dir(path) : list_sources(path)) {
        names += n;
        // The NUL after each name keeps ["ab","c"] and ["a","bc"] apart, since they join to
        // "ab\0c\0" and "a\0bc\0".
        names += '\0';
      }
      answer = content_digest(names);
      break;
    }
    case FS_IS_DIR: answer = is_dir(path) ? "1" : "0"; break;
    case FS_IS_FILE: answer = is_file(path) ? "1" : "0"; break;
    case FS_EXISTS: answer = path_exists(path) ? "1" : "0"; break;
    case FS_REAL: answer = path_real(path); break;
    default: answer = "?"; break;  // an unknown kind never matches a recorded answer
  }
  g_record.store(was);
  return answer;
}

// Two independent 64-bit lanes over 8-byte words; not for adversaries, only to tell
// a changed file from an unchanged one (the size is part of the text as well).
std::string content_digest(std::string_view bytes) {
  const uint64_t n = bytes.size();
  uint64_t a = 0x9e3779b97f4a7c15ull ^ n;
  uint64_t b = 0xc2b2ae3d27d4eb4full + n;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    a = rotl(a ^ w, 29) * 0x9fb21c651e98df25ull;
    b = rotl(b + w, 23) * 0xd6e8feb86659fd93ull;
    p += 8;
    left -= 8;
  }
  // The 0 to 7 trailing bytes fill the first bytes of a zeroed word. Mixing in their count
  // separates a text that ends in zero bytes from a shorter one.
  uint64_t w = 0;
  std::memcpy(&w, p, left);
  a = mix(a ^ w ^ (left << 56));
  b = mix(b + w + left);
  // The longest text is 20 digits, a colon and 32 hex digits, 53 characters plus the terminator.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu:%016llx%016llx", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(mix(a ^ rotl(b, 17))), static_cast<unsigned long long>(mix(b ^ a)));
  return buf;
}

}  // namespace tesk
