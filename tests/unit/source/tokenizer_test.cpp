// The tokenizer: kinds, texts, positions, the starts-line flag, and the scanners.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/records.h"
#include "source/parse_error.h"
#include "source/parser.h"

namespace tesk {
namespace {

using testutil::catch_error;
using testutil::error_line;
using testutil::text_parser;
using testutil::watch_build;

struct Tok {
  u64 kind;
  std::string text;
  u64 line = 0;
  u64 col = 0;
  int starts_line = -1;  // -1: not checked
};

bool operator==(const Tok& a, const Tok& b) {
  return a.kind == b.kind && a.text == b.text && (a.line == 0 || b.line == 0 || a.line == b.line) &&
         (a.col == 0 || b.col == 0 || a.col == b.col) &&
         (a.starts_line < 0 || b.starts_line < 0 || a.starts_line == b.starts_line);
}

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{kind " << t.kind << ", '" << t.text << "', " << t.line << ":" << t.col << ", sl " << t.starts_line
            << "}";
}

// Every token up to the end, blanks and newlines skipped; the end itself is left out.
std::vector<Tok> tokens(const std::string& text) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), text);
  std::vector<Tok> out;
  while (next_token(p, true, true) != TOK_EOF) {
    Chunk* at = chunk_at_token(p);
    out.push_back({p->kind, token_text(p), at->line, at->col, p->starts_line});
  }
  return out;
}

std::vector<Tok> kinds(const std::string& text) {
  std::vector<Tok> out;
  for (Tok t : tokens(text)) out.push_back({t.kind, t.text});
  return out;
}

TEST(Tokenizer, KindsTextsLinesColumnsAndStartsLine) {
  std::string text =
      "fn main() {\n"
      "  x = @size $len 'a' \"s\\\"t\" 1_0 2.5 0xFF 0c17\n"
      "}";
  std::vector<Tok> want = {
      {TOK_WORD, "fn", 1, 1, 1},         {TOK_WORD, "main", 1, 4, 0},        {TOK_SYMBOL, "(", 1, 8, 0},
      {TOK_SYMBOL, ")", 1, 9, 0},        {TOK_SYMBOL, "{", 1, 11, 0},        {TOK_WORD, "x", 2, 3, 1},
      {TOK_SYMBOL, "=", 2, 5, 0},        {TOK_AT_WORD, "@size", 2, 7, 0},    {TOK_DOLLAR_WORD, "$len", 2, 13, 0},
      {TOK_CHAR, "'a'", 2, 18, 0},       {TOK_STRING, "\"s\\\"t\"", 2, 22, 0}, {TOK_INT, "1_0", 2, 29, 0},
      {TOK_FLOAT, "2.5", 2, 33, 0},      {TOK_HEX, "0xFF", 2, 37, 0},        {TOK_OCTAL, "0c17", 2, 42, 0},
      {TOK_SYMBOL, "}", 3, 1, 1},
  };
  EXPECT_EQ(tokens(text), want);
}

TEST(Tokenizer, EveryTwoByteSymbolAndTheThreePoints) {
  for (const char* s : {"==", "=>", ">=", ">>", "!!", "!=", "!>", "!?", "++", "+=", "--", "-=", "->", "<<",
                        "<=", "<{", "%=", "*=", "/=", "^=", "&&", "&=", "|=", "||", "?!", "??", "..."}) {
    EXPECT_EQ(kinds(s), (std::vector<Tok>{{TOK_SYMBOL, s}})) << s;
    // Followed by a word, the symbol stays whole.
    EXPECT_EQ(kinds(std::string(s) + "a"), (std::vector<Tok>{{TOK_SYMBOL, s}, {TOK_WORD, "a"}})) << s;
  }
}

TEST(Tokenizer, SymbolsThatStayOneByte) {
  struct Case {
    const char* text;
    std::vector<std::string> symbols;
  } cases[] = {
      {"..", {".", "."}},        {"<<=", {"<<", "="}},  {">>=", {">>", "="}}, {"::", {":", ":"}},
      {"=<", {"=", "<"}},        {"! =", {"!", "="}},   {"#[", {"#", "["}},   {"-->", {"--", ">"}},
      {"....", {"...", "."}},    {"~^", {"~", "^"}},    {"?:", {"?", ":"}},   {"/ /", {"/", "/"}},
      {"}{)(][,;", {"}", "{", ")", "(", "]", "[", ",", ";"}},
  };
  for (const Case& c : cases) {
    std::vector<Tok> want;
    for (const std::string& s : c.symbols) want.push_back({TOK_SYMBOL, s});
    EXPECT_EQ(kinds(c.text), want) << c.text;
  }
}

TEST(Tokenizer, NumberForms) {
  struct Case {
    const char* text;
    std::vector<Tok> want;
  } cases[] = {
      {"0x1F_FF", {{TOK_HEX, "0x1F_FF"}}},
      {"0c17", {{TOK_OCTAL, "0c17"}}},
      {"1_000.5", {{TOK_FLOAT, "1_000.5"}}},
      {"0.5", {{TOK_FLOAT, "0.5"}}},
      {"007", {{TOK_INT, "007"}}},
      {"1_", {{TOK_INT, "1_"}}},
      {"0x", {{TOK_HEX, "0x"}}},
      {"0c", {{TOK_OCTAL, "0c"}}},
      {"0x_FF", {{TOK_HEX, "0x_FF"}}},
      {"1.foo", {{TOK_INT, "1"}, {TOK_SYMBOL, "."}, {TOK_WORD, "foo"}}},
      {"1.5.x", {{TOK_FLOAT, "1.5"}, {TOK_SYMBOL, "."}, {TOK_WORD, "x"}}},
      {"1..2", {{TOK_INT, "1"}, {TOK_SYMBOL, "."}, {TOK_SYMBOL, "."}, {TOK_INT, "2"}}},
      {"0_x1", {{TOK_INT, "0_"}, {TOK_WORD, "x1"}}},
      {"0X1", {{TOK_INT, "0"}, {TOK_WORD, "X1"}}},
      {"0C7", {{TOK_INT, "0"}, {TOK_WORD, "C7"}}},
      {"0c19", {{TOK_OCTAL, "0c1"}, {TOK_INT, "9"}}},
      {"0xfg", {{TOK_HEX, "0xf"}, {TOK_WORD, "g"}}},
      {"12\n3", {{TOK_INT, "12"}, {TOK_INT, "3"}}},
      {"-5", {{TOK_SYMBOL, "-"}, {TOK_INT, "5"}}},
      {"1e5", {{TOK_INT, "1"}, {TOK_WORD, "e5"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.want) << c.text;
}

TEST(Tokenizer, NumberFollowedByNewlineKeepsPositions) {
  EXPECT_EQ(tokens("0\n12\n0x1\nz"),
            (std::vector<Tok>{{TOK_INT, "0", 1, 1, 1}, {TOK_INT, "12", 2, 1, 1}, {TOK_HEX, "0x1", 3, 1, 1},
                              {TOK_WORD, "z", 4, 1, 1}}));
}

TEST(Tokenizer, AtAndDollarWords) {
  EXPECT_EQ(kinds("@a_1b $x @ $ @1"), (std::vector<Tok>{{TOK_AT_WORD, "@a_1b"},
                                                         {TOK_DOLLAR_WORD, "$x"},
                                                         {TOK_AT_WORD, "@"},
                                                         {TOK_DOLLAR_WORD, "$"},
                                                         {TOK_AT_WORD, "@1"}}));
  EXPECT_EQ(kinds("$x.y"), (std::vector<Tok>{{TOK_DOLLAR_WORD, "$x"}, {TOK_SYMBOL, "."}, {TOK_WORD, "y"}}));
  EXPECT_EQ(kinds("_a9 a_"), (std::vector<Tok>{{TOK_WORD, "_a9"}, {TOK_WORD, "a_"}}));
}

TEST(Tokenizer, BlanksAreTokensWhenNotSkipped) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a  b");
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(next_token(p, false, false), TOK_BLANK);
  EXPECT_EQ(p->col, 2u);
  EXPECT_EQ(p->tok_len, 0u);
  EXPECT_EQ(next_token(p, false, false), TOK_BLANK);  // nothing consumed
  EXPECT_EQ(p->col, 2u);
  EXPECT_EQ(next_token(p, true, false), TOK_WORD);
  EXPECT_EQ(token_text(p), "b");
  EXPECT_EQ(p->col - p->tok_len, 4u);
  // Tab and carriage return are blanks.
  EXPECT_EQ(tokens("a\t\rb"), (std::vector<Tok>{{TOK_WORD, "a", 1, 1}, {TOK_WORD, "b", 1, 4}}));
}

TEST(Tokenizer, NewlinesSkippedOnlyWithBothFlags) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "x\ny");
  next_token(p, true, true);
  EXPECT_EQ(next_token(p, true, false), TOK_BLANK);
  EXPECT_EQ(p->line, 1u);
  EXPECT_EQ(next_token(p, false, true), TOK_BLANK);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->starts_line, 1);
}

TEST(Tokenizer, CommentTakesItsNewlineWhateverTheFlags) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "x // note\ny");
  next_token(p, true, true);
  EXPECT_EQ(p->starts_line, 1);  // first token of the file
  EXPECT_EQ(next_token(p, true, false), TOK_WORD);
  EXPECT_EQ(token_text(p), "y");
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->starts_line, 1);

  Parser* q = text_parser(b.get(), "x// c\ny");
  next_token(q, true, true);
  EXPECT_EQ(next_token(q, false, false), TOK_WORD);
  EXPECT_EQ(token_text(q), "y");

  EXPECT_EQ(tokens("// a\n// b\nz"), (std::vector<Tok>{{TOK_WORD, "z", 3, 1, 1}}));
  EXPECT_EQ(tokens("a b / c"), (std::vector<Tok>{{TOK_WORD, "a", 1, 1, 1},
                                                 {TOK_WORD, "b", 1, 3, 0},
                                                 {TOK_SYMBOL, "/", 1, 5, 0},
                                                 {TOK_WORD, "c", 1, 7, 0}}));
}

TEST(Tokenizer, CommentAtEndWithoutNewlineCountsNoLine) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "x // c");
  next_token(p, true, true);
  EXPECT_EQ(next_token(p, true, true), TOK_EOF);
  EXPECT_EQ(p->line, 1u);
  EXPECT_EQ(p->col, 7u);
  EXPECT_EQ(p->index, 6u);
}

TEST(Tokenizer, StartsLineOnlyForFirstTokenOfALine) {
  EXPECT_EQ(tokens("a b\n  c d\n\ne"), (std::vector<Tok>{{TOK_WORD, "a", 1, 1, 1},
                                                         {TOK_WORD, "b", 1, 3, 0},
                                                         {TOK_WORD, "c", 2, 3, 1},
                                                         {TOK_WORD, "d", 2, 5, 0},
                                                         {TOK_WORD, "e", 4, 1, 1}}));
}

TEST(Tokenizer, PeekThenReadGivesTheSameToken) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a\n  b c");
  next_token(p, true, true);
  u64 index = p->index, line = p->line, col = p->col;
  EXPECT_EQ(next_token(p, true, true, false), TOK_WORD);
  EXPECT_EQ(token_text(p), "b");
  EXPECT_EQ(p->starts_line, 1);
  EXPECT_EQ(p->index, index);
  EXPECT_EQ(p->line, line);
  EXPECT_EQ(p->col, col);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "b");
  EXPECT_EQ(p->starts_line, 1);
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->col, 4u);
  next_token(p, true, true, false);
  EXPECT_EQ(p->starts_line, 0);
}

TEST(Tokenizer, NewlinesPassedAreCountedAsParsedLines) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a\n\nb\nc");
  next_token(p, true, true);
  next_token(p, true, true, false);  // a peek counts too
  EXPECT_EQ(b->loc_parsed, 2u);
  next_token(p, true, true);  // the token peeked at: its lines are not read again
  EXPECT_EQ(b->loc_parsed, 2u);
  next_token(p, true, true);
  EXPECT_EQ(b->loc_parsed, 3u);
  // Read again from an earlier place, the lines count again.
  Parser* q = text_parser(b.get(), "a\n\nb\nc");
  next_token(q, true, true);
  save_position(q);
  next_token(q, true, true);
  next_token(q, true, true);
  restore_position(q);
  next_token(q, true, true);
  EXPECT_EQ(b->loc_parsed, 3u + 3u + 2u);
}

// A token read twice from the same place (a peek, then the read) is the same token with
// the same end, whatever other flags the second call gives, as a parser reading afresh
// would give it.
TEST(Tokenizer, RereadAtTheSamePlaceMatchesAFreshRead) {
  struct Flags {
    bool blanks, newlines, advance;
  };
  const Flags sets[] = {{false, false, false}, {false, false, true}, {true, false, false}, {true, false, true},
                        {true, true, false},   {true, true, true},   {false, true, true}};
  const char* texts[] = {"a  b",  "a\n  b", "a\n\n c", "a b", "a// c\n d", "a'x' 'y'", "a \"s\" 1.5",
                         "a\t\r)", "a",      "a \n",    "a+=b", "a\n// c\n\nd"};
  for (const char* text : texts) {
    for (const Flags& first : sets) {
      for (const Flags& second : sets) {
        auto b = watch_build();
        Parser* p = text_parser(b.get(), text);
        next_token(p, true, true);  // "a"
        next_token(p, first.blanks, first.newlines, first.advance);
        p->char_value = 0;  // a reread character token must give its value again
        u64 kind = next_token(p, second.blanks, second.newlines, second.advance);

        auto fb = watch_build();
        Parser* f = text_parser(fb.get(), text);
        next_token(f, true, true);
        if (first.advance) next_token(f, first.blanks, first.newlines, true);
        f->char_value = 0;
        u64 want = next_token(f, second.blanks, second.newlines, second.advance);
        std::string where = std::string(text) + " first " + std::to_string(first.blanks) +
                            std::to_string(first.newlines) + std::to_string(first.advance) + " second " +
                            std::to_string(second.blanks) + std::to_string(second.newlines) +
                            std::to_string(second.advance);
        EXPECT_EQ(kind, want) << where;
        EXPECT_EQ(p->kind, f->kind) << where;
        EXPECT_EQ(token_text(p), token_text(f)) << where;
        EXPECT_EQ(p->index, f->index) << where;
        EXPECT_EQ(p->line, f->line) << where;
        EXPECT_EQ(p->col, f->col) << where;
        EXPECT_EQ(p->starts_line, f->starts_line) << where;
        if (kind == TOK_CHAR) {
          EXPECT_EQ(p->char_value, f->char_value) << where;
        }
      }
    }
  }
}

TEST(Tokenizer, RereadAfterMovingIsScannedAgain) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "ab cd\nef gh");
  next_token(p, true, true);
  save_position(p);
  EXPECT_EQ(next_token(p, true, true, false), TOK_WORD);
  EXPECT_EQ(token_text(p), "cd");
  // Moved on by other means than a token read: the next read starts there.
  advance_chars(p, 3);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "ef");
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->col, 3u);
  restore_position(p);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "cd");
  EXPECT_EQ(p->line, 1u);
  EXPECT_EQ(p->col, 6u);

  // The same byte index in another text is read from that text.
  Parser* other = text_parser(b.get(), "xy zw\nuv");
  next_token(other, true, true);
  Chunk* there = chunk_here(other);
  Parser* q = text_parser(b.get(), "ab cd\nef gh");
  next_token(q, true, true);
  EXPECT_EQ(next_token(q, true, true, false), TOK_WORD);
  EXPECT_EQ(token_text(q), "cd");
  set_chunk(q, there);
  EXPECT_EQ(next_token(q, true, true), TOK_WORD);
  EXPECT_EQ(token_text(q), "zw");
  EXPECT_EQ(q->data + q->index, there->content.data() + 5);

  // The same index at another line or column (a chunk placed elsewhere) is read afresh.
  Parser* r = text_parser(b.get(), "ab\ncd");
  next_token(r, true, true, false);
  EXPECT_EQ(r->starts_line, 1);
  r->line = 7;
  r->col = 3;
  next_token(r, true, true);
  EXPECT_EQ(token_text(r), "ab");
  EXPECT_EQ(r->line, 7u);
  EXPECT_EQ(r->col, 5u);
  EXPECT_EQ(r->starts_line, 0);
}

TEST(Tokenizer, LinesAndColumnsAfterRereads) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "x\n\n   y  z\nw");
  next_token(p, true, true);
  for (int i = 0; i < 3; i++) {
    next_token(p, true, true, false);
    EXPECT_EQ(p->line, 1u);
    EXPECT_EQ(p->col, 2u);
  }
  next_token(p, true, false, false);
  EXPECT_EQ(p->kind, TOK_BLANK);
  next_token(p, true, true);
  EXPECT_EQ(token_text(p), "y");
  EXPECT_EQ(chunk_at_token(p)->col, 4u);
  EXPECT_EQ(p->line, 3u);
  EXPECT_EQ(p->col, 5u);
  EXPECT_EQ(next_token(p, false, false, false), TOK_BLANK);
  EXPECT_EQ(next_token(p, true, false, false), TOK_WORD);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "z");
  EXPECT_EQ(p->line, 3u);
  EXPECT_EQ(p->col, 8u);
  EXPECT_EQ(p->starts_line, 0);
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "w");
  EXPECT_EQ(p->line, 4u);
  EXPECT_EQ(p->col, 2u);
  EXPECT_EQ(p->starts_line, 1);
}

TEST(Tokenizer, StringLiterals) {
  EXPECT_EQ(tokens("\"a\\\"b\" x"), (std::vector<Tok>{{TOK_STRING, "\"a\\\"b\"", 1, 1}, {TOK_WORD, "x", 1, 8}}));
  // A newline inside the literal moves the line; the next token is placed right.
  // (The start of a token that spans lines is not kept: line and column unchecked.)
  EXPECT_EQ(tokens("\"a\nb\" y"), (std::vector<Tok>{{TOK_STRING, "\"a\nb\""}, {TOK_WORD, "y", 2, 4}}));
  EXPECT_EQ(tokens("\"a\\\nb\" y"), (std::vector<Tok>{{TOK_STRING, "\"a\\\nb\""}, {TOK_WORD, "y", 2, 4}}));
  // Unterminated: runs to the end without an error.
  EXPECT_EQ(kinds("x \"abc ) }"), (std::vector<Tok>{{TOK_WORD, "x"}, {TOK_STRING, "\"abc ) }"}}));
  EXPECT_EQ(kinds("\"ab\\"), (std::vector<Tok>{{TOK_STRING, "\"ab\\"}}));
  // Bytes of any value inside strings and comments.
  EXPECT_EQ(kinds("\"\xC3\xA9\" // \xC3\x01\n"), (std::vector<Tok>{{TOK_STRING, "\"\xC3\xA9\""}}));
}

TEST(Tokenizer, StringLiteralsWithInterpolation) {
  // The expression of "%{ }" belongs to the literal: its quotes, braces, character
  // literals and comments do not end it.
  struct Case {
    const char* source;
    const char* literal;
  } cases[] = {
      {"\"<%{ f(\")\") }>\" x", "\"<%{ f(\")\") }>\""},
      {"\"%{ f(\"\\\"\") }\" x", "\"%{ f(\"\\\"\") }\""},
      {"\"%{ {a: \"}\"} }\" x", "\"%{ {a: \"}\"} }\""},
      {"\"%{ c == '\"' }\" x", "\"%{ c == '\"' }\""},
      {"\"%{ c == '\\'' }\" x", "\"%{ c == '\\'' }\""},
      {"\"%{ f( // \"\n) }\" x", "\"%{ f( // \"\n) }\""},
      {"\"%{ f(\"%{ g(\"}\") }\") }\" x", "\"%{ f(\"%{ g(\"}\") }\") }\""},
      // Escaped, "%{" is plain text and a quote after it ends the literal.
      {"\"\\%{ \" x", "\"\\%{ \""},
      {"\"100%\" x", "\"100%\""},
  };
  for (const Case& c : cases) {
    std::vector<Tok> got = kinds(c.source);
    ASSERT_EQ(got.size(), 2u) << c.source;
    EXPECT_EQ(got[0], (Tok{TOK_STRING, c.literal})) << c.source;
    EXPECT_EQ(got[1], (Tok{TOK_WORD, "x"})) << c.source;
  }
}

// An expression inside "%{ }" is read as tokens up to the "}" that closes it, so a
// string inside it may span lines and follow any word. Only an expression that no "}"
// closes before the end ends the literal early: at the first quote met in it. The first
// token is the literal, and the scan the value reader uses ends it there too.
TEST(Tokenizer, StringLiteralEndsWhereItsReaderEndsIt) {
  struct Case {
    const char* source;
    const char* literal;
    bool terminated;
  } cases[] = {
      // A string inside an expression spans lines, at any bracket depth, also through an
      // escaped newline and an expression of its own.
      {"\"a %{\"x\ny\"} b\" x", "\"a %{\"x\ny\"} b\"", true},
      {"\"a%{ f(\")\n\") }\" x", "\"a%{ f(\")\n\") }\"", true},
      {"\"a%{ f(\"%{ g(\n) }\") }\" x", "\"a%{ f(\"%{ g(\n) }\") }\"", true},
      {"\"a%{ f(\"b\\\nc\") }\" x", "\"a%{ f(\"b\\\nc\") }\"", true},
      // A string right after a word: a macro's argument, or the value after `return`.
      {"\"say: %{ shout \"hi\" } done\" x", "\"say: %{ shout \"hi\" } done\"", true},
      {"\"%{ v ?! return \"b\" }\" x", "\"%{ v ?! return \"b\" }\"", true},
      {"\"a%{ f(\n  \"}\") }\" x", "\"a%{ f(\n  \"}\") }\"", true},
      // A closer that nothing opened does not close the expression; its "}" does.
      {"\"%{ n ) }\" x", "\"%{ n ) }\"", true},
      {"\"%{ n ] + \"]\" }\" x", "\"%{ n ] + \"]\" }\"", true},
      // A comment in an expression takes the rest of its line.
      {"\"%{ x // }\"\n}\" x", "\"%{ x // }\"\n}\"", true},
      // No "}" closes the expression: the literal ends at its first quote, whatever
      // follows, also when that quote opens a string that runs past later code.
      {"\"total=%{\")\n}\nfn other() int {\n    return 2\n}\n", "\"total=%{\"", true},
      {"\"total=%{\")\n}\nfn other() String {\n    return \"x\"\n}\n", "\"total=%{\"", true},
      {"\"w=%{n\")\n    println(\"ok\")\n}\n", "\"w=%{n\"", true},
      {"\"a%{ f(\"b", "\"a%{ f(\"", true},
      // Its first quote, not one inside a string or comment of the expression.
      {"\"a%{ f(\"%{ \"b\" ) // \"\n x\" y", "\"a%{ f(\"", true},
      // No closing quote: the end of the content ends the literal.
      {"\"a%{", "\"a%{", false},
      {"\"a%{ b }", "\"a%{ b }", false},
      {"\"a\\", "\"a\\", false},
  };
  for (const Case& c : cases) {
    std::vector<Tok> got = kinds(c.source);
    ASSERT_FALSE(got.empty()) << c.source;
    EXPECT_EQ(got[0], (Tok{TOK_STRING, c.literal})) << c.source;
    std::vector<StringPart> parts;
    StringScan scan = scan_string_literal(c.source, 0, false, &parts);
    EXPECT_EQ(scan.end, std::string(c.literal).size()) << c.source;
    EXPECT_EQ(scan.terminated, c.terminated) << c.source;
  }
}

TEST(Tokenizer, StringLiteralParts) {
  struct Part {
    std::string text;  // from the '%' to the part's end
    bool expr;
    bool closed;
    bool operator==(const Part& o) const { return text == o.text && expr == o.expr && closed == o.closed; }
  };
  struct Case {
    const char* literal;
    std::vector<Part> parts;
  } cases[] = {
      {"\"hi %name! %{ a + 1 }%{b}\"", {{"%name", false, false}, {"%{ a + 1 ", true, true}, {"%{b", true, true}}},
      // Escaped, after another '%', or in a nested literal: only the literal's own parts.
      {"\"\\%x %%y 100% %{ f(\"%z %{w}\") }\"", {{"%y", false, false}, {"%{ f(\"%z %{w}\") ", true, true}}},
      // Not closed: up to the quote that ends the literal then, or to the end. A closer
      // it never opened does not end it.
      {"\"%{name\"", {{"%{name", true, false}}},
      {"\"%{ n ) %m\"", {{"%{ n ) %m", true, false}}},
      {"\"%{a}%{ n", {{"%{a", true, true}, {"%{ n", true, false}}},
      {"\"%{ f(\"\n", {{"%{ f(", true, false}}},
  };
  for (const Case& c : cases) {
    std::vector<StringPart> parts;
    const std::string_view src = c.literal;
    scan_string_literal(src, 0, false, &parts);
    std::vector<Part> got;
    for (const StringPart& part : parts)
      got.push_back({std::string(src.substr(part.start, part.end - part.start)), part.expr, part.closed});
    EXPECT_TRUE(got == c.parts) << c.literal;
  }
  // A raw literal has none.
  std::vector<StringPart> parts;
  scan_string_literal("r\"%x %{y}\"", 1, true, &parts);
  EXPECT_TRUE(parts.empty());
}

// Random literals from the bytes that steer the scan: the token and the scan agree, and
// the parts lie in order inside the literal, each expression after its "%{".
TEST(Tokenizer, StringLiteralScanInvariants) {
  const char alphabet[] = "\"%{}()[]\\\n r'/x_";
  u64 seed = 12345;
  auto next = [&seed](u64 bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  for (int round = 0; round < 20000; round++) {
    std::string text = "\"";
    const u64 n = next(24);
    for (u64 i = 0; i < n; i++) text += alphabet[next(sizeof(alphabet) - 1)];
    std::vector<StringPart> parts;
    StringScan scan = scan_string_literal(text, 0, false, &parts);
    ASSERT_GE(scan.end, 1u) << text;
    ASSERT_LE(scan.end, text.size()) << text;
    if (scan.terminated) {
      EXPECT_EQ(text[scan.end - 1], '"') << text;
    } else {
      EXPECT_EQ(scan.end, text.size()) << text;
    }
    u64 at = 1;
    for (const StringPart& part : parts) {
      EXPECT_GE(part.start, at) << text;
      EXPECT_EQ(text[part.start], '%') << text;
      EXPECT_GE(part.end, part.start + 2) << text;
      EXPECT_LE(part.end, scan.end) << text;
      if (part.closed) {
        EXPECT_EQ(text[part.end], '}') << text;
      }
      at = part.end + (part.closed ? 1 : 0);
    }
    auto b = watch_build();
    Parser* p = text_parser(b.get(), text);
    ASSERT_EQ(next_token(p, false, false), TOK_STRING) << text;
    EXPECT_EQ(p->tok_len, scan.end) << text;
  }
}

// The memo of string ends answers as a scan without it: at every quote of random texts,
// in a random order, with the content ended at the text's end or earlier, parts too.
TEST(Tokenizer, StringScanMemoAgrees) {
  // Pieces, so that "%{" and quotes come often enough to nest.
  const char* const pieces[] = {"\"", "\"", "%{", "%{", "}", "{", "(", ")", "]", "\\", "\n", " r", "'", "//", "x"};
  u64 seed = 777;
  auto next = [&seed](u64 bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  auto same_parts = [](const std::vector<StringPart>& a, const std::vector<StringPart>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].expr != b[i].expr || a[i].closed != b[i].closed)
        return false;
    return true;
  };
  for (int round = 0; round < 5000; round++) {
    std::string text;
    const u64 n = 1 + next(30);
    for (u64 i = 0; i < n; i++) text += pieces[next(std::size(pieces))];
    std::vector<u64> quotes;
    for (u64 i = 0; i < text.size(); i++)
      if (text[i] == '"') quotes.push_back(i);
    for (size_t i = quotes.size(); i > 1; i--) std::swap(quotes[i - 1], quotes[next(i)]);
    StringScanMemo memo;
    for (int pass = 0; pass < 2; pass++) {
      for (u64 q : quotes) {
        const u64 len = pass == 0 ? text.size() : q + 1 + next(text.size() - q);
        const std::string_view src(text.data(), len);
        const bool raw = raw_string_at(src, q);
        std::vector<StringPart> with, without;
        const StringScan a = scan_string_literal(src, q, raw, nullptr, &memo);
        const StringScan b = scan_string_literal(src, q, raw, nullptr);
        ASSERT_EQ(a.end, b.end) << text << " at " << q << " of " << len;
        ASSERT_EQ(a.terminated, b.terminated) << text << " at " << q << " of " << len;
        scan_string_literal(src, q, raw, &with, &memo);
        scan_string_literal(src, q, raw, &without);
        ASSERT_TRUE(same_parts(with, without)) << text << " at " << q << " of " << len;
      }
    }
  }
}

// A long literal's lines are counted once per content and kept; every parser of the
// content that passes over it, whole or cut short, stands at the line and column of its
// offset.
TEST(Tokenizer, LongStringsKeepTheirLinesAndColumns) {
  const std::string pad(300, 'x');
  const std::string texts[] = {
      "a \"" + pad + "\" b",
      "a \"" + pad + "\n" + pad + "\n" + pad + "\" b\n c",
      "a\n  \"%{ \"" + pad + "\n\" }" + pad + "\" b",
      "a \"%{ f(\"" + pad + "\n\", \"" + pad + "\") }\n\" b \"" + pad + "\"\n\"" + pad + "\"",
      "a \"" + pad + "%{\n" + pad + "\n\"" + pad,
  };
  // Each token with the parser's line and column after it, up to the end or `len`.
  auto positions = [](Parser* p, u64 len) {
    std::optional<ContentLimit> limited;
    if (len < p->len) limited.emplace(p, len);
    std::vector<std::string> out;
    while (next_token(p, true, true) != TOK_EOF) {
      u64 line = 1, col = 1;
      for (u64 i = 0; i < p->index; i++) {
        line += p->data[i] == '\n';
        col = p->data[i] == '\n' ? 1 : col + 1;
      }
      EXPECT_EQ(p->line, line) << p->index;
      EXPECT_EQ(p->col, col) << p->index;
      out.push_back(token_text(p).substr(0, 8) + " " + std::to_string(p->index));
    }
    return out;
  };
  for (const std::string& text : texts) {
    auto shared = watch_build();
    SourceFile* file = testutil::text_file(shared.get(), text);
    for (u64 len : {text.size(), text.size() - 2, text.size() / 2, text.size()}) {
      auto fresh = watch_build();
      const auto want = positions(text_parser(fresh.get(), text), len);
      EXPECT_EQ(positions(new_parser(file->chunk, nullptr), len), want) << text << " to " << len;
      EXPECT_EQ(positions(new_parser(file->chunk, nullptr), len), want) << text << " to " << len;
    }
    EXPECT_GT(string_scan_memo(new_parser(file->chunk, nullptr))->spans.size(), 0u) << text;
  }
}

TEST(Tokenizer, CharacterLiteralValues) {
  struct Case {
    const char* text;
    u8 value;
  } cases[] = {
      {"'a'", 'a'},  {"' '", ' '},   {"'\"'", '"'},  {"'\\a'", 7},   {"'\\b'", 8},   {"'\\e'", 27},
      {"'\\f'", 12}, {"'\\n'", 10},  {"'\\r'", 13},  {"'\\t'", 9},   {"'\\v'", 11},  {"'\\q'", 'q'},
      {"'\\\\'", '\\'}, {"'\\''", '\''}, {"'\\0'", '0'}, {"'\\\"'", '"'},
  };
  for (const Case& c : cases) {
    auto b = watch_build();
    Parser* p = text_parser(b.get(), std::string(c.text) + " x");
    EXPECT_EQ(next_token(p, true, true), TOK_CHAR) << c.text;
    EXPECT_EQ(token_text(p), c.text);
    EXPECT_EQ(p->char_value, c.value) << c.text;
    EXPECT_EQ(next_token(p, true, true), TOK_WORD);
    EXPECT_EQ(p->col - p->tok_len, std::string(c.text).size() + 2) << c.text;
  }
}

TEST(Tokenizer, ScannerErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"''", "Missing character between single quotes"},
      {"'ab'", "Missing single quote, found: 'b'"},
      {"'a", "Unexpected end of file"},
      {"'", "Unexpected end of file"},
      {"'\\", "Unexpected end of file"},
      {"x \xC3", "Parse error, unsupported character/byte: 195"},
      {"\x01", "Parse error, unsupported character/byte: 1"},
      {"a\x7F", "Parse error, unsupported character/byte: 127"},
      {"a\x1b", "Parse error, unsupported character/byte: 27"},
      {"\xff", "Parse error, unsupported character/byte: 255"},
  };
  for (const Case& c : cases) {
    auto b = watch_build();
    Parser* p = text_parser(b.get(), c.text);
    auto caught = catch_error([&] {
      while (next_token(p, true, true) != TOK_EOF) {
      }
    });
    EXPECT_TRUE(caught.parse_failure) << c.text;
    EXPECT_EQ(error_line(caught.out), c.message) << c.text;
  }
}

TEST(Tokenizer, PositionsAndSavedPositions) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "ab cd\nef");
  next_token(p, true, true);
  next_token(p, true, true);
  Chunk* here = chunk_here(p);
  Chunk* at = chunk_at_token(p);
  EXPECT_EQ(here->index, 5u);
  EXPECT_EQ(here->col, 6u);
  EXPECT_EQ(at->index, 3u);
  EXPECT_EQ(at->col, 4u);
  EXPECT_EQ(at->token(), "cd");
  EXPECT_EQ(at->file, p->chunk->file);
  save_position(p);
  advance_chars(p, 2);  // newline and "e"
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->col, 2u);
  EXPECT_EQ(char_at(p, 0), 'f');
  EXPECT_EQ(char_at(p, 1), 0);  // past the end
  save_position2(p);
  restore_position(p);
  EXPECT_EQ(p->index, 5u);
  EXPECT_EQ(p->line, 1u);
  restore_position2(p);
  EXPECT_EQ(p->index, 7u);
  advance_chars(p, 10);  // stops at the end
  EXPECT_EQ(p->index, 8u);

  // A sub-parser over a stored chunk continues from there.
  Parser* sub = sub_parser(p, here);
  EXPECT_EQ(next_token(sub, true, true), TOK_WORD);
  EXPECT_EQ(token_text(sub), "ef");
  EXPECT_EQ(sub->line, 2u);
}

TEST(Tokenizer, SkipBlanksAndWordChars) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), " \t\n x_1+");
  skip_blanks(p, false);
  EXPECT_EQ(p->index, 2u);
  skip_blanks(p, true);
  EXPECT_EQ(p->index, 4u);
  EXPECT_EQ(p->line, 2u);
  EXPECT_EQ(p->col, 2u);
  skip_word_chars(p);
  EXPECT_EQ(p->index, 7u);
  EXPECT_EQ(p->col, 5u);
}

TEST(Tokenizer, NewParserAndSubParserContexts) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a");
  EXPECT_EQ(p->context->build, b.get());
  EXPECT_EQ(p->context->parser, p);
  EXPECT_EQ(p->context->unit, nullptr);
  EXPECT_EQ(p->starts_line, 1);
  Unit unit;
  Type hint;
  p->context->unit = &unit;
  p->type_hint = &hint;
  p->in_loop = 1;
  Parser* sub = sub_parser(p, p->chunk);
  EXPECT_EQ(sub->parent, p);
  EXPECT_EQ(sub->context->unit, &unit);
  EXPECT_NE(sub->context, p->context);
  EXPECT_EQ(sub->context->parser, sub);
  EXPECT_EQ(sub->type_hint, &hint);
  EXPECT_EQ(sub->in_loop, 1);
  EXPECT_EQ(sub->macros, nullptr);

  Type other;
  push_type_hint(sub, &other);
  EXPECT_EQ(sub->type_hint, &other);
  pop_type_hint(sub);
  EXPECT_EQ(sub->type_hint, &hint);
  pop_type_hint(sub);
  EXPECT_EQ(sub->type_hint, nullptr);
}

TEST(Tokenizer, SetChunkMovesTheParser) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "one two\nthree");
  next_token(p, true, true);
  Chunk* after_one = chunk_here(p);
  next_token(p, true, true);
  next_token(p, true, true);
  EXPECT_EQ(token_text(p), "three");
  set_chunk(p, after_one);
  EXPECT_EQ(token_text(p), "one");
  EXPECT_EQ(next_token(p, true, true), TOK_WORD);
  EXPECT_EQ(token_text(p), "two");
}

// A reader confined to a part of the content meets its end there; with the end as a
// token, it meets the byte there once, as the one-byte symbol it stands for.
TEST(Tokenizer, ContentLimitEndsTheContent) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a + } b");
  {
    ContentLimit limit(p, 4);
    EXPECT_EQ(next_token(p, true, true), TOK_WORD);
    EXPECT_EQ(next_token(p, true, true), TOK_SYMBOL);
    EXPECT_EQ(next_token(p, true, true), TOK_EOF);
  }
  EXPECT_EQ(next_token(p, true, true), TOK_SYMBOL);
  EXPECT_EQ(token_text(p), "}");
  Parser* q = text_parser(b.get(), "a +\n } b");
  {
    ContentLimit limit(q, 5, true);
    next_token(q, true, true);
    next_token(q, true, true);
    // Peeked, then read: the same token, at its own line and column.
    EXPECT_EQ(next_token(q, true, true, false), TOK_SYMBOL);
    EXPECT_EQ(next_token(q, true, true), TOK_SYMBOL);
    EXPECT_EQ(token_text(q), "}");
    EXPECT_EQ(q->line, 2u);
    EXPECT_EQ(q->col, 3u);
    EXPECT_EQ(next_token(q, true, true), TOK_EOF);
  }
  EXPECT_EQ(next_token(q, true, true), TOK_WORD);
  EXPECT_EQ(token_text(q), "b");
}

TEST(Tokenizer, MarkerTokens) {
  struct Case {
    const char* text;
    bool marker;
  } cases[] = {{" !", true}, {"!?", true}, {" _", true}, {"->", true}, {"!!", false},
               {"!>", false}, {"!=", false}, {"\n!", false}, {"_a", false}, {"", false}};
  for (const Case& c : cases) {
    auto b = watch_build();
    Parser* p = text_parser(b.get(), c.text);
    EXPECT_EQ(peek_marker_token(p), c.marker) << c.text;
    EXPECT_EQ(p->index, 0u);
  }
}

}  // namespace
}  // namespace tesk
