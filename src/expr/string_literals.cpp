// String literals with escapes and "%" interpolation, and the value directives
// #string, #embed and #embed_dir.
#include <functional>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "expr/read_value.h"
#include "expr/values.h"
#include "model/records.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/statements.h"
#include "util/fs.h"

namespace tesk {

namespace {

// Moves the parser forward to the byte at `to`, counting lines.
void move_to_offset(Parser* p, u64 to) {
  if (to > p->index) advance_chars(p, to - p->index);
}

Value* to_string_part(Parser* p, Scope* scope, Value* v) {
  Type* want = string_type(p->build);
  return coerce_value(v, p->context, scope, want);
}

// The value of a "%{ expression }" part, the parser standing after the "%{"; it is left
// after the "}". The expression is read whole, across lines and through strings of its
// own, and the next token must be its "}": the one the scan of the literal found, at which
// the tokenizer stops the reader as if it met the "}" there, so the reader can neither
// run past the literal's end for Stage 1 nor see another token than it would without it.
// The expression is read without the hint of the value the literal stands in: it becomes
// a String, and `"%{0x4}"` means the int 4 also where a float is wanted around it.
struct NoHint {
  Parser* p;
  explicit NoHint(Parser* parser) : p(parser) { push_type_hint(p, nullptr); }
  ~NoHint() { pop_type_hint(p); }
};

Value* read_interpolated_expr(Parser* p, Scope* scope, const StringPart& part) {
  NoHint no_hint(p);
  if (part.closed) {
    Value* v;
    {
      ContentLimit limit(p, part.end, true);
      v = read_value(p, scope, PRIO_ALL, 0);
    }
    expect_token(p, "}", true, true);
    // A reader that took the "}" itself (a macro matching it) leaves the parser past the
    // end of the expression that Stage 1 skipped.
    if (p->index != part.end + 1) error_unexpected_token(p);
    return v;
  }
  // No "}" anywhere: the literal ends at the first quote of the expression (or the end of
  // the content). The expression is read up to that quote; what follows it is what the
  // "}" was expected to be.
  {
    ContentLimit limit(p, part.end, true);
    const u64 kind = next_token(p, true, true, false);
    if (kind == TOK_SYMBOL && p->tok == p->data + part.end) {
      // Nothing before the quote: name the quote, not a string running on from it.
      next_token(p, true, true);
      parse_error(p, "Expected token: '}', instead of: '" + token_text(p) + "'");
    }
    if (kind == TOK_EOF) {
      next_token(p, true, true);
      parse_error(p, "Unexpected end of file");
    }
    read_value(p, scope, PRIO_ALL, 0);
  }
  expect_token(p, "}", true, true);
  // Only a reader that took brackets it never closed gets here.
  error_unexpected_token(p);
}

// The interpolated path: the parser stands after the whole string token, which
// scan_string_literal ended; its parts are read where that scan found them.
Value* read_interpolated(Parser* p, Scope* scope) {
  const char* data = p->data;
  const u64 start = static_cast<u64>(p->tok - data);
  const u64 token_end = p->index;
  // Back on the opening quote, then over it. In a nest of inline functions each level's
  // literal holds the deeper ones: a long one has its lines counted by the tokenizer.
  StringScanMemo* memo = string_scan_memo(p);
  u64 token_newlines = 0;
  auto span = memo->spans.find(start + 1);
  if (span != memo->spans.end() && span->second.end == token_end) {
    token_newlines = span->second.lines;
  } else {
    for (u64 i = 0; i < p->tok_len; i++) token_newlines += p->tok[i] == '\n';
  }
  if (token_newlines == 0) {
    p->col -= p->tok_len;
  } else {
    u64 line_start = start;
    while (line_start > 0 && data[line_start - 1] != '\n') line_start--;
    p->col = start - line_start + 1;
  }
  p->index = start;
  p->line -= token_newlines;
  advance_chars(p, 1);

  std::vector<StringPart> at;
  const StringScan scan = scan_string_literal(std::string_view(data, p->len), start,
                                              raw_string_at(std::string_view(data, p->len), start), &at,
                                              memo);
  if (scan.end != token_end) parse_bug(p, "A string literal scanned twice ends in two places");

  std::vector<Value*> parts;
  auto text_part = [&](u64 from, u64 to) {
    if (to > from) parts.push_back(value_string_literal(unescape_string(std::string_view(data + from, to - from)), p->context));
  };
  u64 text_from = p->index;
  for (const StringPart& part : at) {
    text_part(text_from, part.start);
    move_to_offset(p, part.start + (part.expr ? 2 : 1));
    if (part.expr) {
      Value* v = read_interpolated_expr(p, scope, part);
      parts.push_back(to_string_part(p, scope, v));
    } else {
      next_token(p, false, false);
      std::string name = token_text(p);
      Identifier* id = find_identifier(scope, p, name);
      if (!id) parse_error(p, "Unknown identifier: '" + name + "'");
      parts.push_back(to_string_part(p, scope, value_of_identifier(p, scope, id)));
    }
    text_from = p->index;
  }
  if (!scan.terminated) {
    move_to_offset(p, scan.end);
    parse_error(p, "Unexpected end of file");
  }
  text_part(text_from, scan.end - 1);
  move_to_offset(p, scan.end);
  return value_string_concat(scope, std::move(parts));
}

// The path of #embed / #embed_dir: a string literal, resolved against the package.
std::string read_embed_path(Parser* p) {
  next_token(p, true, true);
  if (p->kind != TOK_STRING) {
    parse_error(p, "Expected a string between doubles quotes, found: '" + token_text(p) + "'");
  }
  std::string_view tok = p->token();
  std::string path = unescape_string(tok.substr(1, tok.size() >= 2 ? tok.size() - 2 : 0));
  if (!path.empty() && path[0] == '/') return path;
  std::string base;
  SourceFile* f = p->chunk ? p->chunk->file : nullptr;
  if (f && f->ns && f->ns->package) base = f->ns->package->dir;
  return path_resolve(path_join(base, path));
}

void list_files(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  for (const std::string& name : list_dir(dir)) {
    std::string full = path_join(dir, name);
    std::string key = rel.empty() ? name : rel + "/" + name;
    if (is_dir(full))
      list_files(full, key, out);
    else
      out.push_back(key);
  }
}

}  // namespace

Value* value_string_concat(Scope* scope, std::vector<Value*> parts) {
  Build* b = scope->build;
  // The parts are all computed first and held as a call's arguments are: a temporary
  // goes to a buffer; a local only when a later part may assign it, else the local
  // holds its object itself (N reads of one local take no buffer). One call joins
  // them, given their addresses as a stack array of words: N parts cost N stores, not
  // N calls or N copies of code, and no node of their own.
  value_buffer_gc_args(scope, parts);
  Func* concat = runtime_class_func(b, "type", "String", "concat");
  scope->note_call(concat);
  Value* call = b->make_func_lived<Value>();
  call->kind = VAL_CALL;
  call->op1 = value_func(concat);
  // The runtime's join of the parts, handed words that are whole Strings: its own use.
  call->op1->container_view = 1;
  call->values = std::move(parts);
  call->type = string_type(b);
  call->flag = 1;
  // The new String is held by a local of its own (no temporary, which the statement's
  // end clears): it stays a root up to its last use wherever it goes next, through a
  // word of stack memory too.
  Scope* s = make_scope(SCOPE_BLOCK, b, scope);
  s->func = scope->func;
  Decl* joined = new_decl(call->type, false, "");
  joined->used = 1;
  s->add_decl(joined);
  s->ast.push_back(ast_declare_node(b, joined, call));
  return value_copy(value_inline_scope(s, call->type), value_decl(joined));
}

std::string unescape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'e': out += '\x1b'; break;
      default: out += e;
    }
  }
  return out;
}

Value* read_string_literal(Parser* p, Scope* scope) {
  std::string_view tok = p->token();
  if (tok.find('%') != std::string_view::npos) return read_interpolated(p, scope);
  std::string_view inner = tok.size() >= 2 ? tok.substr(1, tok.size() - 2) : std::string_view();
  return value_string_literal(unescape_string(inner), p->context);
}

Value* read_value_directive(Parser* p, Scope* scope) {
  Build* b = p->build;
  next_token(p, false, false);
  std::string word = token_text(p);
  if (word != "string" && word != "embed" && word != "embed_dir") {
    parse_error(p, "Unknown compile macro statement '#" + word + "'");
  }
  expect_token(p, "(", false, false);
  Value* result;
  if (word == "string") {
    next_token(p, true, true);
    std::string name = token_text(p);
    const std::string* text = b->defines.find(name);
    if (!text) parse_error(p, "Unknown compile macro definition: '" + name + "'");
    result = value_string_literal(*text, p->context);
  } else if (word == "embed") {
    std::string path = read_embed_path(p);
    if (!is_file(path)) parse_error(p, "Embed file not found: " + path);
    std::optional<std::string> content = read_file(path);
    if (!content) parse_error(p, "Failed to read embed file: " + path);
    b->embedded_files.push_back(path);
    result = value_string_literal(*content, p->context);
  } else {
    std::string dir = read_embed_path(p);
    if (!is_dir(dir)) parse_error(p, "Embed directory not found: " + dir);
    std::vector<std::string> files;
    list_files(dir, "", files);
    ValuePairs pairs;
    for (std::string& rel : files) {
      std::string path = path_join(dir, rel);
      std::optional<std::string> content = read_file(path);
      if (!content) parse_error(p, "Error reading embed file: " + rel);
      b->embedded_files.push_back(std::move(path));
      for (char& c : rel)
        if (c == '\\') c = '/';
      pairs.emplace_back(value_string_literal(rel, p->context), value_string_literal(*content, p->context));
    }
    Type* str = string_type(b);
    result = value_map_literal(b, p->context, scope, {str, str}, pairs);
  }
  expect_token(p, ")", true, true);
  return result;
}

}  // namespace tesk
