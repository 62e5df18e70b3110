/*
 * Parses JSON text into trees of shared JsonValue nodes, encodes trees back to compact or 4-blank
 * indented text, and builds and reads those trees. JsonParser reads by recursive descent over a
 * string_view: value dispatches on the first byte and recurses into arrays and objects while
 * counting depth. Strings and number digits are collected in one scratch buffer that each read
 * clears. json_parse requires one whole value followed only by whitespace. json_prefix_invalid
 * uses the parser's reached_end flag to tell a failure on the bytes given from one that only ran
 * out of text. Encoding escapes strings and keys into valid UTF-8, and writes floats with at most
 * ten fraction digits.
 */
#include "tools/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tesk {

namespace {

// Deeper nesting than this is refused so hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 1000;

// pos can pass the end of text, because read advances it there too; error holds the last failure
// message with its index.
struct JsonParser {
  std::string_view text;
  size_t pos = 0;
  std::string scratch;
  std::string error;

  // Set once the parser looked at or beyond the end: until then what it decided
  // depends only on bytes it had.
  mutable bool reached_end = false;

  // Reading at or beyond the end yields 0.
  unsigned char peek() const {
    // A zero byte inside the text also yields 0, so callers treat it like the end, though
    // reached_end stays false for it.
    if (pos < text.size()) return (unsigned char)text[pos];
    reached_end = true;
    return 0;
  }
  unsigned char read() {
    unsigned char c = peek();
    // Advancing past the end keeps the later pos-- steps exact.
    pos++;
    return c;
  }
  void skip_ws() {
    while (true) {
      unsigned char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      pos++;
    }
  }
  bool fail(std::string_view message) {
    // The index is appended to the message, so "Expected ':' at index: " becomes, for example,
    // "Expected ':' at index: 7".
    error = std::string(message) + std::to_string(pos);
    return false;
  }
  bool fail_char(unsigned char c) {
    error = "Unknown value character '";
    error += (char)c;
    error += "' at index: " + std::to_string(pos);
    return false;
  }

  // After the opening quote; collects the bytes into scratch.
  bool read_string() {
    // Callers that need the text after a further read must copy it first, as object does for keys.
    scratch.clear();
    while (true) {
      unsigned char c = read();
      if (c == '\\') {
        c = read();
        switch (c) {
          case 'b': c = 8; break;
          case 'f': c = 12; break;
          case 'n': c = 10; break;
          case 'r': c = 13; break;
          case 't': c = 9; break;
          default: break;
        }
        // A backslash as the last byte fails here.
        if (c == 0) return fail("Unexpected EOF at index ");
        scratch += (char)c;
        continue;
      }
      if (c == 0) return fail("Unexpected EOF at index ");
      if (c == '"') return true;
      scratch += (char)c;
    }
  }

  // No exponent is read: in "1e5" the number ends at 1, and 'e' is left for the caller. Example:
  // "-12" gives the int -12, while "3.5" gives the float 3.5.
  JsonPtr number() {
    scratch.clear();
    bool neg = false;
    if (peek() == '-') {
      neg = true;
      pos++;
    }
    while (peek() >= '0' && peek() <= '9') scratch += (char)read();
    if (peek() != '.') {
      // Out-of-range digit runs wrap; the text gives them no defined value.
      u64 n = 0;
      for (char d : scratch) n = n * 10 + (u64)(d - '0');
      // Negating in unsigned arithmetic, then casting, gives the two's-complement value; "-5"
      // gives (i64)(0 - 5) = -5.
      return json_int(neg ? (i64)(0 - n) : (i64)n);
    }
    // Takes the '.', so from_chars sees it as the decimal point.
    scratch += (char)read();
    while (peek() >= '0' && peek() <= '9') scratch += (char)read();
    double x = 0;
    // from_chars ignores the locale; "." alone reads as 0.
    std::from_chars(scratch.data(), scratch.data() + scratch.size(), x);
    return json_float(neg ? -x : x);
  }

  JsonPtr value(int depth) {
    // The depth is checked before any byte is read, so input 1001 levels deep fails at the opening
    // byte of the innermost level.
    if (depth > kMaxDepth) {
      fail("Nesting too deep at index: ");
      return nullptr;
    }
    skip_ws();
    unsigned char c = read();
    if (c == '"') {
      if (!read_string()) return nullptr;
      return json_string(scratch);
    }
    if (c == '[') {
      auto arr = json_array();
      size_t count = 0;
      while (true) {
        skip_ws();
        c = read();
        if (c == ']') return arr;
        if (count >= 1) {
          if (c != ',') {
            fail("Missing array comma at index: ");
            return nullptr;
          }
          skip_ws();
        } else {
          // The first item must be parsed from the byte just read; later items follow a comma.
          pos--;  // back to the item's first byte
        }
        JsonPtr item = value(depth + 1);
        if (!item) return nullptr;
        arr->items->push_back(std::move(item));
        count++;
      }
    }
    // The '{' belongs to this level, so object receives the same depth and passes depth + 1 to its
    // members.
    if (c == '{') return object(depth);
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Steps back so number sees the sign or the first digit.
      pos--;
      return number();
    }
    if (c >= 'a' && c <= 'z') {
      pos--;
      scratch.clear();
      // Letters are taken while they can still spell a literal: the first that cannot
      // decides, whatever follows.
      auto spells_literal = [this] {
        for (std::string_view literal : {"null", "true", "false"})
          if (literal.substr(0, scratch.size()) == scratch) return true;
        return false;
      };
      while (peek() >= 'a' && peek() <= 'z') {
        scratch += (char)read();
        // Example: "nullx" collects "nullx" and fails, while "true1" stops at '1' and returns
        // true, leaving '1' for the caller.
        if (!spells_literal()) break;
      }
      if (scratch == "null") return json_null();
      if (scratch == "true") return json_bool(true);
      if (scratch == "false") return json_bool(false);
      // The error shows the first letter, with the index after the letters that were read.
      fail_char(c);
      return nullptr;
    }
    fail_char(c);
    return nullptr;
  }

  JsonPtr object(int depth) {
    auto obj = json_object();
    size_t count = 0;
    while (true) {
      skip_ws();
      unsigned char c = read();
      if (c == '}') return obj;
      if (count >= 1) {
        if (c != ',') {
          fail("Missing object comma at index: ");
          return nullptr;
        }
        skip_ws();
        // After a comma the next byte must be the key's opening quote.
        c = read();
      }
      if (c != '"') {
        fail("Invalid json object syntax at index: ");
        return nullptr;
      }
      if (!read_string()) return nullptr;
      // Copied because reading the member's value reuses scratch.
      std::string key = scratch;
      skip_ws();
      if (read() != ':') {
        fail("Expected ':' at index: ");
        return nullptr;
      }
      JsonPtr member = value(depth + 1);
      if (!member) return nullptr;
      // With a duplicate key, the first occurrence keeps its place and the last value wins.
      json_set(*obj, key, std::move(member));
      count++;
    }
  }
};

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not
// one; `*bad` is then how many bytes form the longest start of a sequence that could
// have been valid (at least 1), which one replacement character stands for.
size_t utf8_sequence(std::string_view s, size_t* bad) {
  auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i < n; i++) {
    // A sequence cut off by the end of s counts as bad. Example: "\xE2\x82" at the end gives *bad
    // = 2.
    bool ok = i < s.size() && byte(i) >= (i == 1 ? lo : 0x80) && byte(i) <= (i == 1 ? hi : 0xBF);
    if (!ok) {
      *bad = i;
      return 0;
    }
  }
  return n;
}

// Control bytes become \u00XX (the common ones their short forms) and bytes that are
// not UTF-8 become U+FFFD: a client rejects a message with either.
void escape_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t bad = 0;
      size_t n = utf8_sequence(s.substr(i), &bad);
      if (n) {
        out.append(s.data() + i, n);
        i += n;
      } else {
        out += "\xEF\xBF\xBD";
        // bad is at least 1, so the loop always advances.
        i += bad;
      }
      continue;
    }
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
}

// Example: 2.5 gives i = 2 and f = 5000000000; the digits "5000000000" are trimmed to "5", so the
// output is "2.5".
void float_into(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";  // JSON has no text for these
    return;
  }
  if (x < 0) {
    out += '-';
    x = -x;
  }
  if (x >= 18446744073709551616.0) {  // integer part beyond 64 bits: no fraction digits left anyway
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    out += buf;
    return;
  }
  constexpr u64 kScale = 10000000000ULL;
  // The cast is defined because x is below 2^64 here.
  u64 i = (u64)x;
  double f = (x - (double)i) * (double)kScale;
  u64 n = (u64)f;
  if (f - (double)n > 0.5) n++;
  // Rounding can reach the scale: 0.99999999999 carries into the integer part and prints "1".
  if (n >= kScale) {
    i++;
    n = 0;
  }
  out += std::to_string(i);
  // Whole values print without a '.', so 3.0 is read back by the parser as the int 3.
  if (n == 0) return;
  char buf[16];
  // The zero padding keeps leading fraction zeros: 0.05 gives "0500000000", which is trimmed to
  // "05".
  std::snprintf(buf, sizeof buf, "%010llu", (unsigned long long)n);
  std::string_view frac(buf);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  out += '.';
  out += frac;
}

// Compact output adds nothing; pretty output indents 4 blanks per depth.
void newline_indent(std::string& out, bool pretty, size_t depth) {
  if (!pretty) return;
  out += '\n';
  out.append(4 * depth, ' ');
}

void encode_into(std::string& out, const JsonValue& v, bool pretty, size_t depth) {
  switch (v.kind) {
    case JSON_STRING:
      out += '"';
      escape_into(out, v.string);
      out += '"';
      return;
    case JSON_BOOL: out += v.bool_ ? "true" : "false"; return;
    case JSON_INT: out += std::to_string(v.int_); return;
    case JSON_FLOAT: float_into(out, v.float_); return;
    case JSON_ARRAY: {
      // A list that was never made prints as "[]"; an empty list that exists prints as "[", a
      // newline, then "]" in pretty form.
      if (!v.items) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const JsonPtr& item : *v.items) {
        if (!first) out += ',';
        first = false;
        newline_indent(out, pretty, depth + 1);
        // A null item pointer is written as null.
        if (item)
          encode_into(out, *item, pretty, depth + 1);
        else
          out += "null";
      }
      newline_indent(out, pretty, depth);
      out += ']';
      return;
    }
    case JSON_OBJECT: {
      if (!v.members) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : *v.members) {
        if (!first) out += ',';
        first = false;
        newline_indent(out, pretty, depth + 1);
        // Keys are escaped like strings so the text stays valid JSON.
        out += '"';
        escape_into(out, key);
        out += pretty ? "\": " : "\":";
        if (member)
          encode_into(out, *member, pretty, depth + 1);
        else
          out += "null";
      }
      newline_indent(out, pretty, depth);
      out += '}';
      return;
    }
    // JSON_NULL, JSON_UNSET and any other kind are all written as null.
    default: out += "null"; return;
  }
}

}  // namespace

JsonParseResult json_parse(std::string_view text) {
  JsonParser p{text};
  p.scratch.reserve(100);
  JsonParseResult r;
  JsonPtr v = p.value(0);
  if (!v) {
    r.error = std::move(p.error);
    return r;
  }
  p.skip_ws();
  // Only whitespace may follow the value.
  if (p.pos < text.size()) {
    r.error = "Trailing character at index: " + std::to_string(p.pos);
    return r;
  }
  r.value = std::move(v);
  return r;
}

bool json_prefix_invalid(std::string_view text) {
  JsonParser p{text};
  JsonPtr v = p.value(0);
  if (v) {
    p.skip_ws();
    // A whole value followed by other bytes fails whatever could follow.
    return p.pos < text.size();  // trailing bytes after a whole value
  }
  // "[1x" fails without reaching the end, so it is invalid; "[1," reaches the end, so more bytes
  // could still complete it.
  return !p.reached_end;
}

std::string json_encode(const JsonValue& v, bool pretty) {
  std::string out;
  encode_into(out, v, pretty, 0);
  return out;
}

JsonPtr json_null() {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_NULL;
  return v;
}

JsonPtr json_bool(bool flag) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_BOOL;
  v->bool_ = flag ? 1 : 0;
  return v;
}

JsonPtr json_int(i64 n) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_INT;
  v->int_ = n;
  return v;
}

JsonPtr json_float(f64 x) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_FLOAT;
  v->float_ = x;
  return v;
}

JsonPtr json_string(std::string s) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_STRING;
  v->string = std::move(s);
  return v;
}

JsonPtr json_array(std::optional<JsonItems> items) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_ARRAY;
  // Unlike a default JsonValue, a value made here always has its list.
  v->items = items ? std::move(items) : JsonItems{};
  return v;
}

JsonPtr json_object(std::optional<JsonMembers> members) {
  auto v = std::make_shared<JsonValue>();
  v->kind = JSON_OBJECT;
  v->members = members ? std::move(members) : JsonMembers{};
  return v;
}

JsonMembers& json_members(JsonValue& v) {
  if (!v.members) v.members.emplace();
  return *v.members;
}

JsonItems& json_items(JsonValue& v) {
  if (!v.items) v.items.emplace();
  return *v.items;
}

JsonValue& json_get(JsonValue& v, std::string_view key) {
  // Any value becomes an object; its other fields are kept, as JsonValue allows.
  v.kind = JSON_OBJECT;
  JsonMembers& m = json_members(v);
  JsonPtr* found = m.find(key);
  if (!found) found = &m.set(key, json_null());
  // A member stored as a null pointer is replaced too, so the returned reference is always valid.
  if (!*found) *found = json_null();
  return **found;
}

void json_set(JsonValue& v, std::string_view key, JsonPtr member) {
  v.kind = JSON_OBJECT;
  json_members(v).set(key, std::move(member));
}

bool json_has(const JsonValue& v, std::string_view key) { return v.members && v.members->contains(key); }

const JsonValue& json_member(const JsonValue& v, std::string_view key) {
  // One shared null value that every failed lookup returns.
  static const JsonValue kNull = [] {
    JsonValue n;
    n.kind = JSON_NULL;
    return n;
  }();
  if (!v.members) return kNull;
  const JsonPtr* m = v.members->find(key);
  // The members are searched whatever the kind, and a null pointer member reads as null.
  return m && *m ? **m : kNull;
}

void json_push(JsonValue& v, JsonPtr item) {
  // Like json_set, this changes the kind and keeps the other fields.
  v.kind = JSON_ARRAY;
  json_items(v).push_back(std::move(item));
}

// Each reader returns its default value for any other kind instead of failing.
std::string json_string_value(const JsonValue& v) { return v.kind == JSON_STRING ? v.string : std::string(); }
i64 json_int_value(const JsonValue& v) { return v.kind == JSON_INT ? v.int_ : 0; }
bool json_bool_value(const JsonValue& v) { return v.kind == JSON_BOOL && v.bool_; }
bool json_is_string(const JsonValue& v) { return v.kind == JSON_STRING; }

}  // namespace tesk
