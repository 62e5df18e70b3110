#pragma once
// The on-demand tokenizer: a Parser stands on a byte position inside one file's content
// and reads the next token whenever a reader asks for it. Positions are byte based.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "source/records.h"

namespace tesk {

// Creation
Parser* new_parser(Chunk* chunk, Parser* parent);
Parser* sub_parser(Parser* p, Chunk* chunk);
void set_chunk(Parser* p, Chunk* chunk);

// Reading. Newlines are skipped only when both skip flags are set; advance false peeks.
u64 next_token(Parser* p, bool skip_blanks, bool skip_newlines, bool advance = true);
std::string token_text(Parser* p);
bool token_is(Parser* p, std::string_view text);
bool symbol_is(Parser* p, std::string_view text);
u8 char_at(Parser* p, u64 n);

// Positions
Chunk* chunk_here(Parser* p);
// A position needed only while the current statement is read (dies with the body).
Chunk* statement_chunk(Parser* p);
Chunk* chunk_at_token(Parser* p);
void save_position(Parser* p);
void restore_position(Parser* p);
void save_position2(Parser* p);
void restore_position2(Parser* p);
void advance_chars(Parser* p, u64 n);

// Skipping without building tokens
void skip_blanks(Parser* p, bool newlines_too);
void skip_word_chars(Parser* p);
u64 read_number_rest(Parser* p);
void skip_string_rest(Parser* p);

// A part of a string literal that its reader evaluates: "%name" or "%{ expression }".
struct StringPart {
  u64 start = 0;        // the '%'
  u64 end = 0;          // a name: the byte after it; an expression: its '}', or, when no
                        // '}' closes it, the quote that ends the literal or the end of the
                        // content
  bool expr = false;
  bool closed = false;  // an expression ended by its own '}'
};

struct StringScan {
  u64 end = 0;              // the byte after the literal
  bool terminated = false;  // it ends at a quote, not at the end of the content
  bool at_end = false;      // found at the end of the content: a shorter content may end it elsewhere
};

// Where the string literal whose opening quote is at `open` ends: the one reading of it
// that the tokenizer (and so every skip of Stage 1) and the value reader share. A raw
// literal has no parts. `parts`, when given, gets the literal's own parts in order; only
// the last can be an expression that is not closed. `memo`, when given, keeps the ends
// of the strings nested in it for later scans of the same content.
StringScan scan_string_literal(std::string_view src, u64 open, bool raw, std::vector<StringPart>* parts,
                               StringScanMemo* memo = nullptr);
// The build's memo of what scans of the parser's current content found, shared by
// every parser of that content; and its parts.
ContentMemo* content_memo(Parser* p);
StringScanMemo* string_scan_memo(Parser* p);
// A quote right after a lone word `r` opens a raw string: never interpolated.
bool raw_string_at(std::string_view src, u64 quote);
// Passes over the scope whose opening bracket was just read, to its closing bracket
// (then the current token). A long scope is scanned once: its end is kept in the build's
// memo for the content, and later skips over it, from any parser, go straight there.
void skip_scope(Parser* p, std::string_view closer);
ScopeEndMemo* scope_end_memo(Parser* p);
// Passes over one written type as read_type reads it, resolving nothing. Without
// `error_names` the "!" names after a fn, fnptr or co type are left unread.
void skip_type(Parser* p, bool error_names = true);
void skip_qualified_name(Parser* p, bool skip_newlines);

// Expecting: each reads one token; a mismatch is a parse error.
void expect_token(Parser* p, std::string_view a, bool skip_blanks, bool skip_newlines);
void expect_token2(Parser* p, std::string_view a, std::string_view b, bool skip_blanks, bool skip_newlines,
                   bool advance = true);
void expect_token3(Parser* p, std::string_view a, std::string_view b, std::string_view c, bool skip_blanks,
                   bool skip_newlines);
void expect_token_in(Parser* p, std::initializer_list<std::string_view> list, bool skip_blanks, bool skip_newlines);
void expect_word(Parser* p, bool skip_blanks, bool skip_newlines);
void expect_string(Parser* p, bool skip_blanks, bool skip_newlines);
u64 expect_newline(Parser* p);
[[noreturn]] void error_unexpected_token(Parser* p);
[[noreturn]] void error_unexpected_eof(Parser* p);
[[noreturn]] void parse_bug(Parser* p, std::string_view message);

// The tokens that start an error handler after a call that can fail, in the order the
// message that lists them uses. An await of a coroutine that declares no errors reads a
// handler only when one follows (without one, a cothrow there panics), and neither "!>"
// nor "!!": such an error has no name the function could declare to pass it up, and
// "!!" is what that await does anyway. There, as after a call that cannot fail, they are
// unknown tokens.
struct HandlerToken {
  std::string_view text;
  bool after_errorless_await;
};
inline constexpr HandlerToken kHandlerTokens[] = {
    {"!", true}, {"!?", true}, {"!>", false}, {"!!", false}, {"_", true}, {"->", true},
};
// The current token starts an error handler.
bool is_handler_token(Parser* p);
// Peeks, on the same line: a handler that an await of a coroutine declaring no errors
// reads follows.
bool peek_marker_token(Parser* p);

// While it lives, the parser's content ends at `end` (an offset into it): the tokenizer
// finds the end of the content there, so a reader cannot run past it, also through
// set_chunk to a position inside it. With `end_is_token`, the byte at `end` is read there
// as a one-byte symbol first, so a reader stopped by it names the byte it met.
class ContentLimit {
 public:
  ContentLimit(Parser* p, u64 end, bool end_is_token = false);
  ~ContentLimit();
  ContentLimit(const ContentLimit&) = delete;
  ContentLimit& operator=(const ContentLimit&) = delete;

 private:
  Parser* p_;
  const char* data_;
  u64 len_;
  const char* limit_;
  u8 limit_token_;
};

// Context and hints
Func* get_parser_func(Parser* p);
Func* parser_func_or_none(Parser* p);  // null stands for the error `none`
void push_type_hint(Parser* p, Type* type);
void pop_type_hint(Parser* p);

// Byte classes of the tokenizer.
constexpr bool is_digit_byte(u8 c) { return c >= '0' && c <= '9'; }
constexpr bool is_word_byte(u8 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit_byte(c) || c == '_';
}

}  // namespace tesk
