// The locals whose address a function's code hands out: anything it calls may read or
// write them while it runs. And whether a piece of the code may write a given local.
#include <unordered_set>
#include <utility>
#include <vector>

#include "expr/value.h"
#include "irgen/irgen.h"
#include "model/records.h"
#include "source/records.h"

namespace tesk {

namespace {

// The local whose storage holds the place a reference is made of, or null (a place
// in a heap object, or one reached through a pointer the code made apart).
Decl* place_local(Value* place) {
  for (int depth = 0; place && depth < 256; depth++) {
    switch (place->kind) {
      case VAL_DECL: return place->decl;
      case VAL_PROP:
      case VAL_PTRV:
      case VAL_COPY:
      case VAL_REFERENCE:
      case VAL_LOAD_INLINE:
      case VAL_BUFFER_VALUE: place = place->op1; break;
      default: return nullptr;
    }
  }
  return nullptr;
}

// Whether op1 of the value is an address used by the value's own access alone: an
// item or property read or written through it, bytes loaded from it, a literal
// written into it.
bool own_access(const Value* v) {
  switch (v->kind) {
    case VAL_PTRV:
    case VAL_PROP:
    case VAL_LOAD_INLINE:
    case VAL_ARRAY_INIT:
    case VAL_CLASS_INIT: return true;
    default: return false;
  }
}

// Every value and statement a piece of code runs, each value once, nested as deep as
// the code goes without native stack. `use` hears each value as it is reached (with
// whether op1 of its user takes its address for its own access alone), `visit` each
// value once, `statement` each statement.
struct CodeWalk {
  std::unordered_set<const void*> seen;
  std::vector<Value*> values;
  std::vector<Scope*> scopes;

  virtual ~CodeWalk() = default;
  virtual void use(Value*, bool) {}
  virtual void visit(Value*) {}
  virtual void statement(AstNode*) {}

  void reach(Value* v, bool access) {
    if (!v) return;
    use(v, access);
    if (seen.insert(v).second) values.push_back(v);
  }
  void reach(Scope* s) {
    if (s && seen.insert(s).second) scopes.push_back(s);
  }
  void reach(AstNode* n) {
    statement(n);
    reach(n->value, false);
    reach(n->value2, false);
    reach(n->scope);
    reach(n->else_scope);
  }
  void expand(Value* v) {
    visit(v);
    reach(v->pre_value, false);
    for (AstNode* n : v->pre_ast) reach(n);
    for (Value* x : v->values) reach(x, false);
    for (Value* x : v->items) reach(x, false);
    reach(v->err_code, false);
    reach(v->err_msg, false);
    reach(v->op1, own_access(v));
    reach(v->op2, false);
    reach(v->op3, false);
    reach(v->scope);
    if (v->elements)
      for (Value* x : *v->elements) reach(x, false);
    if (v->prop_values)
      for (auto& entry : *v->prop_values) reach(entry.second, false);
  }
  void run() {
    while (!values.empty() || !scopes.empty()) {
      if (!scopes.empty()) {
        Scope* s = scopes.back();
        scopes.pop_back();
        for (AstNode* n : s->ast) reach(n);
        for (Value* x : s->vscope_values) reach(x, false);
        continue;
      }
      Value* v = values.back();
      values.pop_back();
      expand(v);
    }
  }
};

// A reference reached any other way is an address the code may pass on or keep.
struct AddressWalk : CodeWalk {
  std::unordered_set<const Decl*>& out;
  explicit AddressWalk(std::unordered_set<const Decl*>& found) : out(found) {}
  void use(Value* v, bool access) override {
    if (v->kind == VAL_REFERENCE && !access) {
      if (Decl* d = place_local(v->op1)) out.insert(d);
    }
  }
};

// What a piece of code may do to one local: write a place within it by name, or run
// anything that may write memory it does not name (a call, a store through an
// address), which reaches the local only where its address is handed out.
struct WriteWalk : CodeWalk {
  const Decl* local;
  bool names = false;   // writes a place within the local
  bool reaches = false;  // may write elsewhere, or run other code
  explicit WriteWalk(const Decl* d) : local(d) {}

  void write(Value* place) {
    if (place_local(place) == local) names = true;
    // A local or a global is itself the place it names; any other may lie anywhere.
    if (!place || (place->kind != VAL_DECL && place->kind != VAL_GLOBAL)) reaches = true;
  }
  // A write at an address: the place it is made of, else anywhere.
  void write_at(Value* address) {
    if (address && address->kind == VAL_REFERENCE) {
      write(address->op1);
      return;
    }
    if (address && place_local(address) == local) names = true;
    reaches = true;
  }
  void visit(Value* v) override {
    switch (v->kind) {
      // Reads, and values that only join or convert others.
      case VAL_FUNC:
      case VAL_STRING:
      case VAL_DECL:
      case VAL_PROP:
      case VAL_INT:
      case VAL_RETURN_VALUE:
      case VAL_MATH:
      case VAL_PTRV:
      case VAL_BOOL:
      case VAL_CAST:
      case VAL_GLOBAL:
      case VAL_NULL:
      case VAL_COMPARE:
      case VAL_AND_OR:
      case VAL_NOT:
      case VAL_UNDEFINED:
      case VAL_COPY:
      case VAL_PTR_OFFSET:
      case VAL_STACK_ALLOC:
      case VAL_THIS_OR_THAT:
      case VAL_ALT_VALUE:
      case VAL_ALT_BLOCK:
      case VAL_REFERENCE:
      case VAL_VALUE_SCOPE:
      case VAL_GROUP:
      case VAL_SYMBOL:
      case VAL_ATOMIC_LOAD:
      case VAL_FLOAT:
      case VAL_INLINE_SCOPE:
      case VAL_COND:
      case VAL_PHI:
      case VAL_LOAD_INLINE: return;
      // A hidden local of its own.
      case VAL_BUFFER_VALUE:
        if (v->decl == local) names = true;
        return;
      // Its statements store the properties, into a new object or its target.
      case VAL_CLASS_INIT: return;
      // Its statements store the items; a run of one repeated item is stored apart.
      case VAL_ARRAY_INIT:
        if (v->op3) write_at(v->op1);
        return;
      case VAL_ASSIGN:
      case VAL_INCR:
      case VAL_DECR:
      case VAL_ATOMIC:
      case VAL_ATOMIC_STORE:
        write(v->op1);
        return;
      default:
        // Calls, memory copies, jumps, and any kind not known here.
        reaches = true;
        return;
    }
  }
  void statement(AstNode* n) override {
    switch (n->kind) {
      case AST_DECLARE:
      case AST_DECL_OFFSET:
        if (n->decl == local) names = true;
        return;
      case AST_ASSIGN:
        write(n->value);
        return;
      case AST_ZERO_MEMORY:
        write_at(n->value);
        return;
      default: return;
    }
  }
};

}  // namespace

bool ir_local_addressed(IrFunc* f, const Decl* d) {
  if (!f->addressed_known) {
    f->addressed_known = true;
    FuncAst* ast = f->func->get_ast();
    AddressWalk walk(f->addressed);
    walk.reach(ast->scope);
    walk.reach(ast->prologue);
    walk.reach(ast->epilogue);
    walk.run();
  }
  return f->addressed.count(d) != 0;
}

bool ir_values_may_write(IrFunc* f, const Decl* d, const std::vector<Value*>& values) {
  if (values.empty()) return false;
  WriteWalk walk(d);
  for (Value* v : values) walk.reach(v, false);
  walk.run();
  return walk.names || (walk.reaches && ir_local_addressed(f, d));
}

}  // namespace tesk
