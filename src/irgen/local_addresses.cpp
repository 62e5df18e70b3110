// The locals whose address a function's code hands out: anything it calls may read or
// write them while it runs.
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

struct AddressWalk {
  std::unordered_set<const Decl*>& out;
  std::unordered_set<const void*> seen;
  std::vector<Value*> values;
  std::vector<Scope*> scopes;

  // A reference reached any other way is an address the code may pass on or keep.
  void reach(Value* v, bool access) {
    if (!v) return;
    if (v->kind == VAL_REFERENCE && !access) {
      if (Decl* d = place_local(v->op1)) out.insert(d);
    }
    if (seen.insert(v).second) values.push_back(v);
  }
  void reach(Scope* s) {
    if (s && seen.insert(s).second) scopes.push_back(s);
  }
  void reach(AstNode* n) {
    reach(n->value, false);
    reach(n->value2, false);
    reach(n->scope);
    reach(n->else_scope);
  }
  void expand(Value* v) {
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
    // A worklist: nesting as deep as the code goes takes no native stack.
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

}  // namespace

bool ir_local_addressed(IrFunc* f, const Decl* d) {
  if (!f->addressed_known) {
    f->addressed_known = true;
    FuncAst* ast = f->func->get_ast();
    AddressWalk walk{f->addressed, {}, {}, {}};
    walk.reach(ast->scope);
    walk.reach(ast->prologue);
    walk.reach(ast->epilogue);
    walk.run();
  }
  return f->addressed.count(d) != 0;
}

}  // namespace tesk
