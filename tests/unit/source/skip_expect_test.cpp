// Skipping scopes and types, directives inside skipped scopes, and the expect operations.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/records.h"
#include "source/compile_macro.h"
#include "source/parse_error.h"
#include "source/parser.h"

namespace tesk {
namespace {

using testutil::catch_error;
using testutil::error_line;
using testutil::text_parser;
using testutil::watch_build;

struct SkipCase {
  const char* text;
  const char* expect;  // the next token after the skip, or the error message
};

// Runs the skip over the text; returns the token that follows it, or the error message.
std::string run_skip(const char* text, const std::function<void(Parser*)>& skip) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), text);
  std::string result;
  auto caught = catch_error([&] {
    skip(p);
    next_token(p, true, true);
    result = p->kind == TOK_EOF ? "<eof>" : token_text(p);
  });
  if (caught.parse_failure) return error_line(caught.out);
  return result;
}

TEST(SkipScope, Table) {
  SkipCase cases[] = {
      {"a, (b, [c]), {d}) tail", "tail"},
      {"a ] ) x", "Incorrect scope ending. Expected ')', Found: ']'"},
      {"a (b", "Missing scope closing character, expected to find: ')'"},
      {"a (b ]", "Incorrect scope ending. Expected ')', Found: ']'"},
      {"\")\" ')' ) x", "x"},
      {"// )\n ) x", "x"},
      {"<{ a } ) x", "x"},
      {"f(\"unterminated ) x", "Missing scope closing character, expected to find: ')'"},
  };
  for (const SkipCase& c : cases) EXPECT_EQ(run_skip(c.text, [](Parser* p) { skip_scope(p, ")"); }), c.expect) << c.text;
  EXPECT_EQ(run_skip("{ [ ] } } x", [](Parser* p) { skip_scope(p, "}"); }), "x");
  EXPECT_EQ(run_skip("a } x", [](Parser* p) { skip_scope(p, "]"); }), "Incorrect scope ending. Expected ']', Found: '}'");
}

TEST(SkipScope, DirectivesKeepTheBracketsOfTheElseBranch) {
  SkipCase cases[] = {
      // The first branch is passed over, the #else branch is counted.
      {"\n#if A\n{\n#else\n{ }\n#end\n} x", "x"},
      {"\n#if A\n{\n#elif B\n(\n#else\n#end\n} x", "x"},
      {"\n#if A\n#if B\n{\n#end\n{\n#end\n} x", "x"},
      {"\n#loop items\n{\n#end\n} x", "x"},
      // A "#" that does not start its line is only a symbol.
      {"a # if\n} x", "x"},
      {"\n#else\n}", "Unexpected '#else' token. There's no previous #if to match with"},
      {"\n#elif X\n}", "Unexpected '#elif' token. There's no previous #if to match with"},
      {"\n#end\n}", "Unexpected '#end' token. There's no previous #if to match with"},
      {"\n#if A\n}", "Missing compile macro '#end' token"},
      {"\n#print x\n} x", "x"},
  };
  for (const SkipCase& c : cases) EXPECT_EQ(run_skip(c.text, [](Parser* p) { skip_scope(p, "}"); }), c.expect) << c.text;
}

TEST(SkipScope, OpenDirectiveIsReportedAtTheEnd) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "\n#if A\n}\n#else\n}");
  skip_scope(p, "}");
  EXPECT_NE(top_compile_macro(p, CM_IF), nullptr);
  auto caught = catch_error([&] { check_open_compile_macro(p); });
  EXPECT_EQ(error_line(caught.out), "Missing compile macro '#end' token");
}

// A long scope is scanned once per content: a later skip over it, by another parser of
// the same content, goes to its end without reading a line of it, and ends where a scan
// ends, with the same closing token.
TEST(SkipScope, LongScopeIsScannedOnce) {
  std::string inner;
  for (int i = 0; i < 100; i++) inner += "\n    f(a[i], \"}\") // )\n";
  const std::string text = "{ {" + inner + "\n  } } tail";
  const u64 inner_start = 3;
  auto b = watch_build();
  SourceFile* file = testutil::text_file(b.get(), text);
  Parser* outer = new_parser(file->chunk, nullptr);
  next_token(outer, true, true);
  skip_scope(outer, "}");
  ASSERT_EQ(next_token(outer, true, true), TOK_WORD);
  EXPECT_EQ(token_text(outer), "tail");

  Parser* p = new_parser(file->chunk, nullptr);
  next_token(p, true, true);
  next_token(p, true, true);
  ASSERT_EQ(p->index, inner_start);
  const u64 lines_read = b->loc_parsed;
  skip_scope(p, "}");
  EXPECT_EQ(b->loc_parsed, lines_read);
  const u64 close = text.size() - 8;
  ASSERT_EQ(text[close], '}');
  EXPECT_EQ(p->tok, p->data + close);
  EXPECT_EQ(token_text(p), "}");
  EXPECT_EQ(p->index, close + 1);
  EXPECT_EQ(p->line, 202u);
  EXPECT_EQ(p->col, 4u);
  EXPECT_EQ(p->starts_line, 1);
  ASSERT_EQ(next_token(p, true, true), TOK_SYMBOL);
  EXPECT_EQ(p->col, 6u);

  // A closer that is not the one kept is found by a scan, which reports it.
  Parser* q = new_parser(file->chunk, nullptr);
  next_token(q, true, true);
  next_token(q, true, true);
  auto caught = catch_error([&] { skip_scope(q, ")"); });
  EXPECT_EQ(error_line(caught.out), "Incorrect scope ending. Expected ')', Found: '}'");
}

// Skips from a memo of earlier skips end as skips without one: from every bracket of
// random texts (nested scopes long enough to be kept, strings with "%{", comments,
// directive blocks, now and then a stray piece), in a random order, inside an open
// directive block or none, with the content ended at its end or earlier (as in a "%{"
// expression, where the byte at the end is read as a symbol).
TEST(SkipScope, MemoAgrees) {
  const std::string filler(90, 'x');
  const char* const stray[] = {"(", ")", "{", "}", "]", "\"", "%{", "'", "\n#else\n", "\n#end\n", "\n#if A\n"};
  u64 seed = 4242;
  auto next = [&seed](u64 bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  std::function<std::string(int)> gen = [&](int depth) {
    std::string out;
    const u64 items = 1 + next(depth < 4 ? 6 : 2);
    for (u64 i = 0; i < items; i++) {
      switch (next(depth < 4 ? 12 : 7)) {
        case 0: out += filler; break;
        case 1: out += " y\n"; break;
        case 2: out += "\"a)\""; break;
        case 3: out += "'}' // ]\n"; break;
        case 4: out += "\"%{ " + gen(depth + 1) + " }\""; break;
        case 5: out += next(20) == 0 ? stray[next(std::size(stray))] : " "; break;
        case 6: out += "\n#if A\n" + gen(depth + 1) + (next(2) ? "\n#else\n" + gen(depth + 1) : "") + "\n#end\n"; break;
        case 7: case 8: out += "(" + gen(depth + 1) + ")"; break;
        case 9: case 10: out += "{\n" + gen(depth + 1) + "\n}"; break;
        default: out += "[" + gen(depth + 1) + "]"; break;
      }
    }
    return out;
  };
  // Where the skip ended (position, closing token, open directive blocks), or its error.
  auto outcome = [](Parser* p, u64 at, u64 len, bool len_token, int blocks, bool limit) {
    u64 line = 1, col = 1;
    for (u64 i = 0; i < at; i++) {
      if (p->data[i] == '\n') {
        line++;
        col = 1;
      } else {
        col++;
      }
    }
    p->index = at;
    p->line = line;
    p->col = col;
    for (int i = 0; i < blocks; i++) push_compile_macro(p, CM_IF);
    std::optional<ContentLimit> limited;
    if (limit) limited.emplace(p, len, len_token);
    const char closer = p->data[at - 1] == '(' ? ')' : p->data[at - 1] == '[' ? ']' : '}';
    std::string result;
    auto caught = catch_error([&] {
      skip_scope(p, std::string_view(&closer, 1));
      int open = 0;
      for (CompileMacroFrame* f = p->macros; f; f = f->parent) open++;
      result = std::to_string(p->index) + " " + std::to_string(p->line) + ":" + std::to_string(p->col) + " '" +
               token_text(p) + "' " + std::to_string(p->starts_line) + " blocks " + std::to_string(open);
    });
    return caught.parse_failure ? error_line(caught.out) : result;
  };
  int kept = 0;
  for (int round = 0; round < 300; round++) {
    const std::string text = gen(0);
    std::vector<u64> starts;
    for (u64 i = 0; i < text.size(); i++)
      if (text[i] == '(' || text[i] == '{' || text[i] == '[') starts.push_back(i + 1);
    for (size_t i = starts.size(); i > 1; i--) std::swap(starts[i - 1], starts[next(i)]);
    auto shared = watch_build();
    SourceFile* file = testutil::text_file(shared.get(), text);
    for (int pass = 0; pass < 2; pass++) {
      for (u64 at : starts) {
        const bool limit = pass == 1;
        const u64 len = limit ? at + next(text.size() - at + 1) : text.size();
        const bool len_token = next(2) == 0;
        const int blocks = static_cast<int>(next(3)) == 0 ? 1 : 0;
        auto fresh = watch_build();
        const std::string want =
            outcome(new_parser(testutil::text_file(fresh.get(), text)->chunk, nullptr), at, len, len_token, blocks, limit);
        const std::string got = outcome(new_parser(file->chunk, nullptr), at, len, len_token, blocks, limit);
        ASSERT_EQ(got, want) << text << "\nfrom " << at << " in " << len << (len_token ? " (end read)" : "")
                             << " with " << blocks << " open";
      }
    }
    kept += static_cast<int>(content_memo(new_parser(file->chunk, nullptr))->scopes.ends.size());
  }
  // Enough scopes were kept for the comparison to mean something.
  EXPECT_GT(kept, 300);
}

TEST(SkipType, Table) {
  SkipCase cases[] = {
      {"int NEXT", "NEXT"},
      {"?*&int NEXT", "NEXT"},
      {"core:String NEXT", "NEXT"},
      {"Map[int, Array[String]] NEXT", "NEXT"},
      {"fn(int, bool)(String) NEXT", "NEXT"},
      {"fnptr()() NEXT", "NEXT"},
      {"co(int) NEXT", "NEXT"},
      {"co NEXT", "NEXT"},
      {"(int, bool) NEXT", "NEXT"},
      {"[int, 3] NEXT", "NEXT"},
      {"<?Array[int]> NEXT", "NEXT"},
      {"int\n[NEXT]", "["},  // brackets on the next line are not generic arguments
      {"core :String", ":"},
      {"fn(int)x", "Expected token: '(', instead of: 'x'"},
      {"fn x", "Expected token: '(', instead of: ''"},
      {"<int]", "Expected token: '>', instead of: ']'"},
      {"123", "Invalid type syntax"},
      {"core:5", "Invalid type syntax"},
      {"Map[int", "Missing scope closing character, expected to find: ']'"},
      {"typeof (a)", "Expected token: '(', instead of: ''"},
      // An error name follows its "!" directly.
      {"fnptr()() ! a", "Invalid error name syntax: "},
      {"?co(int) !a !1", "Invalid error name syntax: 1"},
      {"fn()() !\"a\"", "Invalid error name syntax: \"a\""},
  };
  for (const SkipCase& c : cases) EXPECT_EQ(run_skip(c.text, [](Parser* p) { skip_type(p); }), c.expect) << c.text;

  // A function's header passes over the names after its result type itself; those
  // inside the type are still the type's.
  const SkipCase result_types[] = {
      {"fn()() !a", "!"},
      {"?co(int) !a", "!"},
      {"co !a", "!"},
      {"fnptr()() ! a", "!"},
      {"<fn()() !a> NEXT", "NEXT"},
      {"fn(fn()() !a)(co !b) NEXT", "NEXT"},
      {"Array[fn()() !a] !own", "!"},
  };
  for (const SkipCase& c : result_types) {
    EXPECT_EQ(run_skip(c.text, [](Parser* p) { skip_type(p, false); }), c.expect) << c.text;
  }
}

TEST(SkipQualifiedName, Table) {
  auto skip = [](Parser* p) { skip_qualified_name(p, false); };
  EXPECT_EQ(run_skip("a:b c", skip), "c");
  EXPECT_EQ(run_skip(" name(", skip), "(");
  EXPECT_EQ(run_skip("a: b", skip), "Invalid identifier name: '' | Expected syntax: [a-zA-Z_]");
  EXPECT_EQ(run_skip("1", skip), "Invalid identifier name: '1' | Expected syntax: [a-zA-Z_]");
  EXPECT_EQ(run_skip("\nx", skip), "Invalid identifier name: '' | Expected syntax: [a-zA-Z_]");
  EXPECT_EQ(run_skip("\nx", [](Parser* p) { skip_qualified_name(p, true); }), "<eof>");
}

TEST(Expect, MessagesOnMismatch) {
  struct Case {
    const char* text;
    std::function<void(Parser*)> op;
    const char* message;  // "" when the operation succeeds
  } cases[] = {
      {"x", [](Parser* p) { expect_token(p, "(", true, true); }, "Expected token: '(', instead of: 'x'"},
      {" (", [](Parser* p) { expect_token(p, "(", true, false); }, ""},
      {"\n(", [](Parser* p) { expect_token(p, "(", true, false); }, "Expected token: '(', instead of: ''"},
      {"c", [](Parser* p) { expect_token2(p, "a", "b", true, true); }, "Expected token: 'a' or 'b', instead of: 'c'"},
      {"b", [](Parser* p) { expect_token2(p, "a", "b", true, true); }, ""},
      {"d", [](Parser* p) { expect_token3(p, "a", "b", "c", true, true); },
       "Expected token: 'a', 'b' or 'c', instead of: 'd'"},
      {"c", [](Parser* p) { expect_token3(p, "a", "b", "c", true, true); }, ""},
      {"d", [](Parser* p) { expect_token_in(p, {"a", "b", "c"}, true, true); },
       "Unexpected token: 'd', expected: 'a', 'b', 'c'"},
      {"b", [](Parser* p) { expect_token_in(p, {"a", "b"}, true, true); }, ""},
      {"1", [](Parser* p) { expect_word(p, true, true); },
       "Expected a valid identifier name ([a-Z_]{1}[a-Z0-9_]*), found: '1'"},
      {"@x", [](Parser* p) { expect_word(p, true, true); },
       "Expected a valid identifier name ([a-Z_]{1}[a-Z0-9_]*), found: '@x'"},
      {"x", [](Parser* p) { expect_string(p, true, true); }, "Expected a string between doubles quotes, found: 'x'"},
      {"\"x\"", [](Parser* p) { expect_string(p, true, true); }, ""},
      {"x", [](Parser* p) { error_unexpected_token((next_token(p, true, true), p)); }, "Unexpected token: 'x'"},
      {"", [](Parser* p) { error_unexpected_eof(p); }, "Unexpected end of file"},
      {"", [](Parser* p) { parse_bug(p, "Lost track"); }, "Lost track (BUG)"},
      {"", [](Parser* p) { get_parser_func(p); }, "Missing function object in parser (bug)"},
  };
  for (const Case& c : cases) {
    auto b = watch_build();
    Parser* p = text_parser(b.get(), c.text);
    auto caught = catch_error([&] { c.op(p); });
    EXPECT_EQ(caught.parse_failure, c.message[0] != 0) << c.text << " / " << c.message;
    EXPECT_EQ(error_line(caught.out), c.message) << c.text;
  }
}

TEST(Expect, Token2PeekDoesNotMove) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), " b");
  expect_token2(p, "a", "b", true, true, false);
  EXPECT_EQ(p->index, 0u);
  EXPECT_EQ(token_text(p), "b");
}

TEST(Expect, Newline) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "a\n  b c");
  next_token(p, true, true);
  EXPECT_EQ(expect_newline(p), TOK_WORD);
  EXPECT_EQ(p->index, 1u);  // a peek
  next_token(p, true, true);
  auto caught = catch_error([&] { expect_newline(p); });
  EXPECT_EQ(error_line(caught.out), "Expected a newline");
}

TEST(Expect, ParserFunctionFromContext) {
  auto b = watch_build();
  Parser* p = text_parser(b.get(), "");
  EXPECT_EQ(parser_func_or_none(p), nullptr);
  Func f;
  p->context->func = &f;
  EXPECT_EQ(get_parser_func(p), &f);
  EXPECT_EQ(parser_func_or_none(p), &f);
}

}  // namespace
}  // namespace tesk
