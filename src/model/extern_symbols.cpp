#include "model/extern_symbols.h"

#include <cctype>

#include "driver/build.h"
#include "driver/errors.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "source/units.h"
#include "util/strings.h"

namespace tesk {

namespace {

// The allocator pools' globals (pool_name in model/alloc_pools.cpp): "ALC_", the item
// size, "__" and the symbols of the class's functions, "null" where it has none.
bool pool_shaped(std::string_view symbol) {
  constexpr std::string_view kPrefix = "ALC_";
  if (symbol.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t i = kPrefix.size();
  while (i < symbol.size() && std::isdigit(static_cast<unsigned char>(symbol[i]))) i++;
  return i > kPrefix.size() && symbol.substr(i, 2) == "__";
}

// What the top-level identifier defines under `symbol`, if anything: a function with a
// body (a generic one has none of its own) or a global that is no declaration of C's.
std::string identifier_definition(Identifier* id, std::string_view symbol) {
  if (!id) return {};
  if (id->kind == IDENT_FUNC && id->func && !id->func->no_body && !id->func->is_generic &&
      id->func->export_name == symbol) {
    return cat({"the function '", id->func->display_name, "'"});
  }
  if (id->kind == IDENT_GLOBAL && id->global && !id->global->extern_ && id->global->export_name == symbol) {
    return cat({"the global '", id->global->display_name, "'"});
  }
  return {};
}

// Raised at `position` (the name, or the type right after it), or without one.
[[noreturn]] void refuse(Build* b, Chunk* position, std::string_view what, std::string_view symbol,
                         const std::string& definition) {
  std::string message = cat({"The extern ", what, " '", symbol, "' names a symbol this program defines itself (",
                             definition, "): extern declarations are for symbols from outside the program"});
  if (!position) build_error(b, message);
  Parser* p = new_parser(position, nullptr);
  next_token(p, false, false);
  parse_error(p, message);
}

}  // namespace

std::string symbol_definition(Build* b, std::string_view symbol) {
  if (!b) return {};
  for (Func* f : {b->entry_func, b->main_func}) {
    if (f && f->export_name == symbol) return cat({"the function '", f->display_name, "'"});
  }
  if (pool_shaped(symbol)) return "an allocator pool of the compiler's";
  // Every other symbol a name can spell is "tesk__<namespace>__<name>": the packages'
  // symbols hold a '.', members a '$' and the compiler's made ones a '-'.
  Package* runtime = b->tesk_package;
  if (!runtime || symbol.substr(0, 6) != "tesk__") return {};
  for (auto& [name, ns] : runtime->namespaces) {
    if (!ns || !ns->scope) continue;
    std::string prefix = export_name(ns, "");
    if (symbol.size() <= prefix.size() || symbol.substr(0, prefix.size()) != prefix) continue;
    Identifier** id = ns->scope->identifiers.find(symbol.substr(prefix.size()));
    std::string found = identifier_definition(id ? *id : nullptr, symbol);
    if (!found.empty()) return found;
  }
  return {};
}

void check_extern_global(Global* g) {
  if (!g || !g->extern_) return;
  std::string definition = symbol_definition(g->build, g->export_name);
  if (!definition.empty()) refuse(g->build, g->type_chunk, "global", g->export_name, definition);
}

void check_extern_func(Func* f) {
  if (!f || !f->no_body) return;
  std::string definition = symbol_definition(f->build, f->export_name);
  if (!definition.empty()) refuse(f->build, f->name_position, "function", f->export_name, definition);
}

}  // namespace tesk
