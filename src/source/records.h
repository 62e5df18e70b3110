#pragma once
// Records of sources, packages and parsing. Operations live in the headers beside this one.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/fwd.h"
#include "util/ordered_map.h"

namespace tesk {

enum TokenKind : u64 {
  TOK_BLANK = 0,
  TOK_EOF = 1,
  TOK_WORD = 2,
  TOK_AT_WORD = 3,
  TOK_CHAR = 4,
  TOK_STRING = 5,
  TOK_SYMBOL = 6,
  TOK_INT = 7,
  TOK_FLOAT = 8,
  TOK_HEX = 9,
  TOK_OCTAL = 10,
  TOK_DOLLAR_WORD = 11,
};

// A saved position in a source file.
struct Chunk {
  Build* build = nullptr;
  SourceFile* file = nullptr;
  std::string_view content;       // the file's whole content (not copied; NUL follows it)
  u64 index = 0;
  u64 line = 1;
  u64 col = 1;
  const char* token_text = nullptr;
  u64 token_len = 0;
  std::string_view token() const { return token_text ? std::string_view(token_text, token_len) : std::string_view(); }
};

// Where string literals of one content end, by the offset of their opening quote, as
// far as an earlier scan found out: a literal whose "%{" no "}" closes is scanned to
// the end of the content, and the literals nested in it, which the tokenizer reads
// next, would each be scanned to the end again.
struct StringScanMemo {
  struct End {
    u64 end = 0;
    u64 len = 0;              // the content's end when the result depends on it, else 0
    bool terminated = false;
  };
  std::unordered_map<u64, End> ends;
  // The lines and columns of a long literal, by the offset after its quote: in a nest
  // of inline functions each one's parser passes over the literals inside it again.
  static constexpr u64 kMinSpan = 256;
  struct Span {
    u64 end = 0;
    u64 lines = 0;  // newlines passed
    u64 tail = 0;   // bytes after the last of them, or all bytes without one
  };
  std::unordered_map<u64, Span> spans;
};

// Where the bracketed scopes that skip_scope passed over in one content end, by the
// offset right after the opening bracket, so that no scope is scanned twice: an inline
// function's header is skipped over from inside the body of the one around it, and at
// each level of a nest the scan would otherwise run through every deeper level again.
// Kept only for scopes long enough that scanning them again would cost more than the
// look-up, whose scan did not depend on anything outside them: where the content ends
// (a string whose "%{" no "}" closes) or a compile-time directive block opened before.
struct ScopeEndMemo {
  static constexpr u64 kMinLength = 256;
  struct End {
    u64 index = 0;  // the closing bracket
    u64 lines = 0;  // newlines from the start to it
    u64 col = 0;    // its column, or with no newline the columns from the start to it
    u8 starts_line = 0;
  };
  std::unordered_map<u64, End> ends;
};

// What scans of one content found, for every parser of it while the build lasts: each
// inline function's body is read by a parser of its own.
struct ContentMemo {
  const char* data = nullptr;
  StringScanMemo strings;
  ScopeEndMemo scopes;
};

struct ParseContext {
  Build* build = nullptr;
  Unit* unit = nullptr;
  Func* func = nullptr;
  Parser* parser = nullptr;
  // The global whose type or default is read: reports name it, not the function that
  // reads it (the runtime's start-up, or none).
  Global* global = nullptr;
};

struct Parser {
  Chunk* chunk = nullptr;
  Build* build = nullptr;
  ParseContext* context = nullptr;
  Parser* parent = nullptr;
  const char* data = nullptr;
  u64 len = 0;
  u64 index = 0;
  u64 line = 1;
  u64 col = 1;
  const char* tok = nullptr;
  u64 tok_len = 0;
  u64 kind = TOK_BLANK;
  u8 char_value = 0;
  CompileMacroFrame* macros = nullptr;
  u64 save_index = 0, save_line = 0, save_col = 0;
  u64 save2_index = 0, save2_line = 0, save2_col = 0;
  Type* type_hint = nullptr;
  std::vector<Type*> hint_stack;
  Value* prefix_value = nullptr;
  std::string_view last_name;
  std::string_view last_ns;
  bool last_ns_null = true;  // last_ns is "null" (no namespace part) rather than empty
  u8 starts_line = 0;
  u8 in_co = 0;
  u8 in_loop = 0;
  u8 at_cursor = 0;
  // While set (ContentLimit), the content ends here for this parser, also after set_chunk.
  const char* limit = nullptr;
  u8 limit_token = 0;  // the byte at `limit` reads as a one-byte symbol before the end
  // The last token read: readers peek at a token and then read it, or peek at the same
  // place again, so a call at the same position with flags that would scan the same way
  // reuses its result. The data is fixed while the parser reads it; set_chunk to other
  // data empties this.
  struct TokenCache {
    u64 index = 0, line = 0, col = 0;
    u64 end_index = 0, end_line = 0, end_col = 0;
    u64 tok_start = 0, tok_len = 0, kind = 0;
    u8 flags_ok = 0;  // bit (skip_blanks | skip_newlines << 1) set: same scan; 0: empty
    u8 starts_line = 0;
    u8 char_value = 0;
  } tok_cache;
  // The build's memo of the content read last (content_memo).
  ContentMemo* memo = nullptr;
  // Tokens read so far whose extent depends on where the content ends.
  u64 end_bound_tokens = 0;

  std::string_view token() const { return std::string_view(tok ? tok : "", tok_len); }
  bool is(std::string_view text) const { return token() == text; }
};

// An identifier as written: name and namespace part.
struct IdentifierRef {
  std::string_view name;
  std::string_view ns;
};

enum CompileMacroKind : u64 {
  CM_IF = 1,
  CM_GLOBALS = 3,
  CM_OBJECT = 4,
  CM_TESTS = 5,
  CM_MACRO_VALUES = 6,
  CM_PROPERTIES = 7,
};

struct CompileMacroFrame {
  u64 kind = 0;
  CompileMacroFrame* parent = nullptr;
  OrderedMap<Identifier*> vars;
  u64 item_index = 0;
  Chunk* body = nullptr;
  std::vector<Class*> classes;
  std::vector<Global*> globals;
  std::vector<Identifier*> properties;
  std::vector<Func*> tests;
  std::vector<OrderedMap<Identifier*>*> macro_values;  // one variable map per repetition
  Identifier* loop_var = nullptr;
  Identifier* type_var = nullptr;
  u8 taken = 0;
  u8 had_else = 0;  // an "#else" was seen: a second one, or "#elif" after it, is an error
};

struct PackageConfig {
  std::shared_ptr<JsonValue> json;
  std::string path;
  std::string dir;
};

// Which package a Package is; never read from its name, which is only the name it was
// first loaded under (a dependency may be called `main` or share its name with another).
enum PackageKind : u8 { PACKAGE_DEPENDENCY = 0, PACKAGE_MAIN = 1, PACKAGE_RUNTIME = 2 };

struct Package {
  Build* build = nullptr;
  std::string name;
  // A dependency's part of its symbols: its name and a tag of its directory, which no
  // other package directory of the build has.
  std::string symbol;
  PackageKind kind = PACKAGE_DEPENDENCY;
  std::string dir;
  PackageConfig* config = nullptr;
  OrderedMap<Namespace*> namespaces;
  u64 link_level = 0;
};

struct Namespace {
  Package* package = nullptr;
  Build* build = nullptr;
  std::string name;
  std::string dir;
  Scope* scope = nullptr;
  Unit* unit = nullptr;
  OrderedMap<Chunk*> test_names;  // tests declared in the namespace: one function name each
};

struct Unit {
  Build* build = nullptr;
  std::string name;
  std::vector<Func*> funcs;
  std::vector<Global*> globals;
  std::vector<Class*> classes;
  std::vector<LinkLibrary*> links;
  OrderedMap<StringConst*> strings;
  std::string o_path;
  std::string ir_path;
  std::string prev_ir_path;
  std::string json_path;
  IrUnit* ir = nullptr;
  // Small functions of other units that this unit's code calls, as module texts the
  // back end links in for inlining only: part of what the unit's object is made from.
  std::string imports;
  u64 string_counter = 0;
  u8 used = 0;
};

struct SourceFile {
  Namespace* ns = nullptr;
  Build* build = nullptr;
  Unit* unit = nullptr;
  std::string path;
  std::string text;  // the content the chunks point into (a NUL follows it)
  Chunk* chunk = nullptr;
  Scope* scope = nullptr;
  std::vector<UseEntry*> uses;
  u8 generated = 0;
  u8 ignore_imut = 0;
  u8 ignore_access = 0;
  u8 from_editor = 0;
};

enum LinkKind : u64 { LINK_DYNAMIC = 1, LINK_STATIC = 2, LINK_FRAMEWORK = 3 };

struct LinkLibrary {
  u64 kind = LINK_DYNAMIC;
  std::string name;
};

struct UseEntry {
  IdentifierRef ref;
  std::vector<Identifier*> identifiers;
  Chunk* block = nullptr;
  Namespace* ns = nullptr;
};

}  // namespace tesk
