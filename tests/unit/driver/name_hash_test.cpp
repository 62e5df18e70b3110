/*
 * Checks the name hash: `name_hash_u32` gives a 32-bit code and `name_hash_text` a 32-letter text.
 * The `err::` constants are these codes of their own names. Fixed values pin the output, and
 * further checks cover the output alphabet, that every input byte counts, and that hashing a list
 * of parts equals hashing their joined text.
 */
#include "driver/name_hash.h"

#include <gtest/gtest.h>

namespace tesk {
namespace {

struct HashCase {
  const char* input;
  // Cases whose text form is not pinned check only the code.
  const char* text;  // nullptr when only the code is known
  u32 code;
};

// Fixed pairs, so any change to the hash shows up here first.
TEST(NameHash, KnownValues) {
  const HashCase cases[] = {
      {"not_found", "N78XipY9tjMfCdseTISovkvBa0YNzKBT", 0xafb5a413},
      {"build_error", "84Bi5yAAxqoo7fPmaZZdxkc8VHpAYfw0", 0x93e6f7a4},
      {"abc", "YvcZ3ii3ReYLOkn290BNMUOIBUrhF91O", 0x59c7c23b},
      {"a", "Sve1SuPqvPGZctL1MwI4UCS9Cct0tKG4", 0xfe9f17d8},
      {"end", nullptr, 0x9d6aa9c5},
      {"out_of_range", nullptr, 0x8237c5c0},
      {"empty", nullptr, 0x6609c512},
      {"invalid", nullptr, 0xf4fef40d},
      {"fail", nullptr, 0x9d6f22ca},
      {"open", nullptr, 0x736a8ccb},
      {"read", nullptr, 0xa0d07ca4},
      {"more", nullptr, 0xb41409e5},
      {"stop_build", nullptr, 0x939ee8b8},
      {"parse_error", nullptr, 0x8d795765},
      {"complex", nullptr, 0x15f5fc14},
      {"key_not_found", nullptr, 0x2ea9ac88},
      {"error", nullptr, 0xdad49186},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.text) {
      EXPECT_EQ(name_hash_text(c.input), c.text);
    }
    EXPECT_EQ(name_hash_u32(c.input), c.code);
  }
}

// Each `err::` constant must equal the hash of the name it is written as.
TEST(NameHash, ConstantsMatchTheirNames) {
  const std::pair<const char*, u32> cases[] = {
      {"not_found", err::not_found},   {"build_error", err::build_error}, {"end", err::end},
      {"out_of_range", err::out_of_range}, {"empty", err::empty},     {"invalid", err::invalid},
      {"fail", err::fail},             {"open", err::open},               {"read", err::read},
      {"more", err::more},             {"stop_build", err::stop_build},   {"parse_error", err::parse_error},
      {"complex", err::complex},       {"key_not_found", err::key_not_found}, {"error", err::error},
  };
  for (auto [name, code] : cases) EXPECT_EQ(name_hash_u32(name), code) << name;
}

// The output is always 32 letters from this alphabet, even for bytes above 0x7f and for path
// separators.
TEST(NameHash, LettersFromTheAlphabetOnly) {
  const std::string alphabet = "TMpUivZnQsHw1klS3Ah5d6qr7tjKxJOIEmYP8VgGzcDR0f2uBe4aobWLNCFy9X";
  for (std::string s : {std::string("x"), std::string(32, 'q'), std::string(100, '\xff'), std::string("a/b\\c d")}) {
    std::string h = name_hash_text(s);
    ASSERT_EQ(h.size(), 32u);
    for (char c : h) EXPECT_NE(alphabet.find(c), std::string::npos);
  }
}

// 31, 32 and 33 repeated bytes hash apart, so the buffer length is part of the result, and so is
// the order of bytes.
TEST(NameHash, EveryByteCounts) {
  // Texts at and around the 32-byte buffer size, and texts that differ only after
  // their 32nd byte, all hash differently.
  std::string base(40, 'k');
  std::string other = base;
  other[39] = 'm';
  EXPECT_NE(name_hash_text(base), name_hash_text(other));
  EXPECT_NE(name_hash_text(std::string(31, 'k')), name_hash_text(std::string(32, 'k')));
  EXPECT_NE(name_hash_text(std::string(32, 'k')), name_hash_text(std::string(33, 'k')));
  EXPECT_NE(name_hash_text("ab"), name_hash_text("ba"));
}

// Every pair of cut points a ≤ b splits a text into three parts, empty ones included; hashing the
// parts must match hashing the whole text.
TEST(NameHash, PartsHashAsTheirJoinedText) {
  // Texts shorter than the 32-byte buffer (the hash goes round them several times),
  // around it and long ones, cut at every place into three parts (empty ones too).
  const std::string texts[] = {"a", "abc", std::string(31, 'x') + "y", std::string(32, 'q'),
                               "tesk-object-store 2\nx86_64-pc-linux-gnu O3\n12\ndefine void @f()"};
  for (const std::string& t : texts) {
    for (size_t a = 0; a <= t.size(); a++) {
      for (size_t b = a; b <= t.size(); b++) {
        std::string_view v = t;
        ASSERT_EQ(name_hash_text({v.substr(0, a), v.substr(a, b - a), v.substr(b)}), name_hash_text(t))
            << t << " cut at " << a << " and " << b;
      }
    }
  }
  // Empty parts add nothing: two empty parts hash like one empty text.
  EXPECT_EQ(name_hash_text({"", ""}), name_hash_text(""));
}

}  // namespace
}  // namespace tesk
