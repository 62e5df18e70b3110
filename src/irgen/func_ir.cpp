#include <cstring>
#include <memory>
#include <vector>

#include "driver/errors.h"
#include "expr/value.h"
#include "ir/context.h"
#include "ir/types.h"
#include "irgen/irgen.h"
#include "irgen/value_ir.h"
#include "model/records.h"
#include "source/records.h"

namespace tesk {

namespace {

// Nothing of a function may stay active in the unit once it is written or abandoned:
// the IrFunc is freed here, and a later writer must not reach its blocks.
struct ActiveFuncGuard {
  IrUnit* u;
  ~ActiveFuncGuard() { clear_active_ir_func(u); }
};

// A value a return gives that is made apart from the local kept in the result's place:
// the zero of a throw, of a return that passes an error on, of the end of the body.
bool zero_result(Value* v) { return v->kind == VAL_INT || v->kind == VAL_NULL; }

// The local that every return of a result kept in memory gives back whole (or as that
// result's item), which may then live in the caller's place for the result: it is
// made there, and no return copies it. A return of a zero writes the result as a whole
// once it has made it (a throw's message may still read the local). A local that lies
// elsewhere (an argument's copy, a closure's data, a stable stack, a collector's slot)
// does not move. Nor does one that an item after it in a return's group may write:
// the item is the local as it was read, which a copy made there keeps.
void find_result_decl(IrFunc* f) {
  Func* func = f->func;
  FuncAst* ast = func->get_ast();
  Type* rt = func->ir_return_type;
  if (!ir_in_memory(rt) || ast->returns.empty()) return;
  u64 item = kWholeResult;
  Type* item_type = rt;
  if (rt->kind == TYPE_MULTI) {
    for (u64 i = 0; i < rt->items->size() && item == kWholeResult; i++)
      if (ir_in_memory((*rt->items)[i])) item = i;
    if (item == kWholeResult) return;
    item_type = (*rt->items)[item];
  }
  Decl* d = nullptr;
  std::vector<Value*> later;
  for (Value* v : ast->returns) {
    Value* x = v;
    if (item != kWholeResult) {
      if (v->kind != VAL_GROUP || v->values.size() != rt->items->size()) return;
      x = v->values[item];
    } else if (v->kind == VAL_GROUP && v->values.size() == 1) {
      x = v->values[0];
    }
    if (zero_result(x)) continue;
    Decl* read = ir_local_read(x);
    if (!read || (d && read != d)) return;
    d = read;
    // The items after it run once it is read.
    if (item != kWholeResult)
      for (u64 i = item + 1; i < v->values.size(); i++) later.push_back(v->values[i]);
  }
  if (!d || !d->in_memory || d->is_arg || d->captured || d->stable || d->is_gc) return;
  if (ir_type(d->type) != ir_type(item_type)) return;
  if (ir_values_may_write(f, d, later)) return;
  f->result_decl = d;
  f->result_item = item;
}

}  // namespace

void build_func_ir(Func* func) {
  Build* b = func->build;
  if (b && b->verbose >= 3) log_detail(b, "> Stage 3.3: Building IR for: " + func->display_name);
  IrUnit* u = get_unit_ir(func->unit);
  auto f = std::make_unique<IrFunc>(u, func);
  ActiveFuncGuard guard{u};
  ir_write_func(f.get());
}

void ir_write_func(IrFunc* f) {
  IrUnit* u = f->unit;
  set_active_ir_func(u, f);
  FuncAst* ast = f->func->get_ast();
  if (!ast->scope) build_error(f->func->build, "Missing function AST object (bug)");
  // What the text written before noted goes with it.
  f->func->prop_classes.clear();
  f->func->viewed_classes.clear();
  find_result_decl(f);
  ir_statements(u, ast->scope->ast);
  f->func->ir_text = ir_join_blocks(f);
}

namespace {

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

}  // namespace

std::string_view ir_join_blocks(IrFunc* f) {
  TextWriter head(256);
  ir_func_header(head, f->func, false, false);
  constexpr std::string_view kEnter = "  br label %";
  constexpr std::string_view kEnd = "}\n\n";
  u64 size = head.length + kEnd.size();
  for (size_t i = 0; i < f->blocks.size(); i++) {
    IrBlock* blk = f->blocks[i];
    if (i == 1) size += kEnter.size() + blk->name.size() + 1;
    size += blk->name.size() + 2 + blk->text.length;
  }
  // Written straight into the store: no string per function.
  IrUnit* u = f->unit;
  char* start = u->func_texts.open(size);
  char* out = head.copy_to(start);
  for (size_t i = 0; i < f->blocks.size(); i++) {
    IrBlock* blk = f->blocks[i];
    // The entry block holds only stack allocations; it ends by entering the body.
    if (i == 1) {
      out = put(out, kEnter);
      out = put(out, blk->name);
      *out++ = '\n';
    }
    out = put(out, blk->name);
    out = put(out, ":\n");
    out = blk->text.copy_to(out);
  }
  out = put(out, kEnd);
  return u->func_texts.keep(size);
}

}  // namespace tesk
