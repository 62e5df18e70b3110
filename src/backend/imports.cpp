#include "backend/imports.h"

#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>
#include <llvm-c/Linker.h>

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ir/data.h"
#include "ir/text_writer.h"
#include "ir/types.h"
#include "ir/unit_ir.h"
#include "model/records.h"
#include "source/records.h"

namespace tesk {

namespace {

// A function is taken when its IR text (before any optimising) is at most this long:
// accessors and index checks, whose panic message is built by a function of its own.
// Inlining more into every call site costs more compile time than it saves.
constexpr size_t kMaxFunctionBytes = 1200;
// Calls followed from the unit's own code: its callees and theirs.
constexpr int kMaxDepth = 2;
// The IR a unit takes from others at most: a base, and a share of its own.
constexpr size_t kBaseUnitBytes = 16000;
constexpr size_t kUnitShare = 32;

constexpr std::string_view kPieceHead = "; Import: ";
constexpr std::string_view kPieceStart = "\n; Import: ";

bool is_emitted(const Func* f) { return f->used && !f->no_body && !f->is_generic && !f->template_; }

// The symbols a function's IR text may name, by name (without the "@").
struct Symbols {
  std::unordered_map<std::string_view, const Func*> funcs;
  std::unordered_map<std::string_view, const Global*> globals;
  std::unordered_set<std::string_view> intrinsics;

  explicit Symbols(Build* b) {
    for (Unit* unit : b->units) {
      for (Func* f : unit->funcs) {
        if (!f->template_ && !f->is_generic) funcs.emplace(f->export_name, f);
      }
    }
    for (Func* f : b->functions) {
      if (!f->template_ && !f->is_generic) funcs.emplace(f->export_name, f);
    }
    for (Global* g : b->globals) {
      if (g->ir_name.size() > 1) globals.emplace(std::string_view(g->ir_name).substr(1), g);
    }
    for (std::string_view name : {"llvm.frameaddress", "llvm.stacksave", "llvm.eh.sjlj.setjmp", "llvm.eh.sjlj.longjmp",
                                  "_setjmp", "longjmp", "llvm.memset.inline.p0.i64", "llvm.memcpy.p0.p0.i64",
                                  "llvm.fptosi.sat.i64.f64", "llvm.fptosi.sat.i64.f32", "llvm.fptoui.sat.i64.f64",
                                  "llvm.fptoui.sat.i64.f32"}) {
      intrinsics.insert(name);
    }
  }
};

// The string constant of f's body that its text names by `symbol`; null when none.
const StringConst* string_of(const Func* f, std::string_view symbol) {
  for (const StringConst* sc : f->used_strings) {
    if (sc->symbol == symbol) return sc;
  }
  return nullptr;
}

// What another unit may take in of f: in every unit, whoever imports it, so that a
// unit's text does not depend on the other units' choices (nor its object, shared by
// many programs through the store, as the runtime's are). The program's main runs
// once: nothing gains from taking it into the entry's unit.
bool may_be_imported(const Func* f) {
  return is_emitted(f) && f->unit && !f->varargs && !f->entrance && f != f->build->main_func && !f->ir_text.empty() &&
         f->ir_text.size() <= kMaxFunctionBytes;
}

bool importable(const Func* f, const Unit* into) { return may_be_imported(f) && f->unit != into && f->unit->used; }

bool symbol_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '-';
}

// One function as a module of its own: every symbol its text names declared (the
// globals and functions of other units, its own unit's included), its string
// constants defined as every unit defines them (one object in the program, whichever
// units keep a copy), and its body as an available_externally definition. False, with
// nothing written, when the text names something this cannot declare.
bool write_piece(TextWriter& w, const Func* f, const Symbols& symbols) {
  std::string_view text = f->ir_text;
  TextWriter lines(1024);
  std::unordered_set<std::string_view> named;
  for (size_t i = text.find('@'); i != std::string_view::npos; i = text.find('@', i + 1)) {
    size_t end = i + 1;
    while (end < text.size() && symbol_char(text[end])) end++;
    std::string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) return false;
    if (!named.insert(name).second || symbols.intrinsics.count(name)) continue;
    if (name.starts_with(kStringSymbolPrefix)) {
      const StringConst* sc = string_of(f, name);
      if (!sc) return false;
      ir_string_line(lines, sc);
      continue;
    }
    if (auto g = symbols.globals.find(name); g != symbols.globals.end()) {
      if (!g->second->type) return false;
      ir_external_global_line(lines, g->second);
      continue;
    }
    auto c = symbols.funcs.find(name);
    if (c == symbols.funcs.end()) return false;
    if (c->second != f) ir_func_header(lines, const_cast<Func*>(c->second), true, true);
  }
  w << kPieceHead << f->export_name << "\n";
  std::string intrinsics;
  ir_intrinsics(intrinsics);
  w << intrinsics;
  w.append(lines);
  w << "define available_externally " << ir_result_type(f->ir_return_type) << " @" << f->export_name << text << "\n";
  if (ir_takes_property_tags(f)) {
    std::string listed;
    ir_tagged_functions(listed, {f});
    w << listed;
  }
  return true;
}

}  // namespace

void choose_imports(Build* b) {
  Symbols symbols(b);
  // The runtime's units and the program's entry are built once for many programs or
  // run once: they take nothing.
  std::unordered_set<const Unit*> plain{b->generated_unit};
  if (b->tesk_package) {
    for (const auto& entry : b->tesk_package->namespaces) plain.insert(entry.second->unit);
  }
  for (Unit* unit : b->units) {
    unit->imports.clear();
    if (!unit->used || plain.count(unit)) continue;
    size_t own = 0;
    for (Func* f : unit->funcs) {
      if (is_emitted(f)) own += f->ir_text.size();
    }
    size_t budget = kBaseUnitBytes + own / kUnitShare;
    // Nearest calls first, so that the budget goes to what the unit calls directly.
    std::deque<std::pair<Func*, int>> work;
    std::unordered_set<Func*> seen;
    for (Func* f : unit->funcs) {
      if (!is_emitted(f)) continue;
      for (Func* c : f->called) {
        if (seen.insert(c).second) work.emplace_back(c, 1);
      }
    }
    TextWriter w(4096);
    size_t taken = 0;
    while (!work.empty()) {
      auto [f, depth] = work.front();
      work.pop_front();
      if (!importable(f, unit) || taken + f->ir_text.size() > budget) continue;
      if (!write_piece(w, f, symbols)) continue;
      taken += f->ir_text.size();
      if (depth >= kMaxDepth) continue;
      for (Func* c : f->called) {
        if (seen.insert(c).second) work.emplace_back(c, depth + 1);
      }
    }
    unit->imports = w.to_string();
  }
}

bool link_imports(LLVMModuleRef module, std::string_view imports) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  // Copies: linking sets the module's own again.
  std::string layout = LLVMGetDataLayoutStr(module);
  std::string triple = LLVMGetTarget(module);
  size_t at = 0;
  while (at < imports.size()) {
    // Pieces start at a line that begins with the head.
    size_t next = imports.find(kPieceStart, at);
    next = next == std::string_view::npos ? imports.size() : next + 1;
    std::string_view piece = imports.substr(at, next - at);
    at = next;
    LLVMMemoryBufferRef buffer = LLVMCreateMemoryBufferWithMemoryRangeCopy(piece.data(), piece.size(), "imports");
    LLVMModuleRef part = nullptr;
    char* message = nullptr;
    if (LLVMParseIRInContext(ctx, buffer, &part, &message)) {
      if (message) LLVMDisposeMessage(message);
      if (part) LLVMDisposeModule(part);
      continue;
    }
    if (message) LLVMDisposeMessage(message);
    message = nullptr;
    if (LLVMVerifyModule(part, LLVMReturnStatusAction, &message)) {
      if (message) LLVMDisposeMessage(message);
      LLVMDisposeModule(part);
      continue;
    }
    if (message) LLVMDisposeMessage(message);
    LLVMSetDataLayout(part, layout.c_str());
    LLVMSetTarget(part, triple.c_str());
    if (LLVMLinkModules2(module, part)) return false;
  }
  return true;
}

}  // namespace tesk
