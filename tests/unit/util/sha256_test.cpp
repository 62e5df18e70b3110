/*
 * Checks the sha256 function against known digests by turning each 32-byte result into lowercase
 * hex and comparing it with the expected string.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tesk {

namespace {

// Each byte becomes two digits, high nibble first, so 32 bytes give 64 characters; a byte of 0xba
// becomes "b" then "a".
std::string hex_of(const std::array<uint8_t, 32>& d) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The published test vectors, with tails that fill one block, need a second one, and
// many blocks.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On failure, the input's size is logged rather than its text, so the million-byte case does not
  // flood the output.
  for (const Case& c : cases) EXPECT_EQ(hex_of(sha256(c.text)), c.digest) << c.text.size() << " bytes";
}

}  // namespace

}  // namespace tesk
