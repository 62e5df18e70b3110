#include <string>

#include "driver/errors.h"
#include "expr/value.h"
#include "expr/values.h"
#include "ir/context.h"
#include "ir/types.h"
#include "ir/writers.h"
#include "irgen/irgen.h"
#include "irgen/value_ir.h"
#include "model/records.h"
#include "model/runtime.h"
#include "source/records.h"

namespace tesk {

namespace {

// Inconsistencies the statement reader should never produce: one line, exit code 1.
[[noreturn]] void ir_bug_exit(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  exit_process(1);
}

Value* node_value(AstNode* node) {
  if (!node->value) fatal_build_error("Missing token value (bug)");
  return node->value;
}

Value* node_value2(AstNode* node) {
  if (!node->value2) fatal_build_error("Missing token value (bug)");
  return node->value2;
}

Decl* node_decl(AstNode* node) {
  if (!node->decl) fatal_build_error("Missing token decl (bug)");
  return node->decl;
}

void ir_declare(IrUnit* u, AstNode* node) {
  Decl* d = node_decl(node);
  Value* value = node_value(node);
  active_ir_func(u);
  // A new local shares no byte with any place it is given, nor can anything read it yet.
  if (d->in_memory && ir_type(value->type) == ir_type(d->type) && ir_value_into(u, value, d->ir_name)) return;
  std::string v = ir_in_memory(d->type) && d->in_memory ? ir_bytes_as(u, value, d->type) : ir_value_as(u, value, d->type);
  if (!d->used) return;
  if (d->in_memory) {
    ir_store_value(u, d->ir_name, v, d->type);
    return;
  }
  if (d->is_gc && !u->func->func->reduced) {
    // The slot keeps the reference visible to the collector; reads use the operand.
    ir_store(u, d->ir_name, v, ir_type(d->type));
  }
  d->ir_value = v;
}

// Whether the return's value is the local kept in the result's place, or a group that
// holds it as the item kept there.
bool gives_result_decl(IrUnit* u, Value* value) {
  IrFunc* f = u->func;
  if (f->result_item == kWholeResult) return ir_is_result_local(u, value, kResultPointer, kWholeResult);
  return value->kind == VAL_GROUP && f->result_item < value->values.size() &&
         ir_is_result_local(u, value->values[f->result_item], kResultPointer, f->result_item);
}

// A value kept in memory that a value scope or the function returns, written straight
// where it goes: the value scope's place, or the caller's place for the result (the
// return's value is computed before the function's exit statements, which touch
// neither).
bool ir_value_to_result(IrUnit* u, std::vector<AstNode*>& nodes, size_t i) {
  Value* value = node_value(nodes[i]);
  if (value->ir_done || !ir_in_memory(value->type)) return false;
  if (u->vscope_values) {
    for (Value* v : *u->vscope_values) {
      if (v != value) continue;
      if (!ir_value_into(u, value, u->vscope_place))
        ir_store_value(u, u->vscope_place, ir_value_bytes(u, value), value->type);
      return true;
    }
  }
  Type* result = u->func->func->ir_return_type;
  if (!ir_in_memory(result) || ir_type(result) != ir_type(value->type)) return false;
  // The return that takes it follows within the exit statements.
  for (size_t k = i + 1; k < nodes.size() && k < i + 64; k++) {
    if (nodes[k]->kind != AST_RETURN) continue;
    if (nodes[k]->value != value) return false;
    if (u->func->result_decl && !gives_result_decl(u, value)) {
      // Any other value may read that local while it is made: it is made apart, then
      // copied.
      return false;
    }
    bool in_place = ir_result_in_place(u, value, kResultPointer, kWholeResult);
    if (!in_place && !ir_value_into(u, value, kResultPointer)) return false;
    // A place read keeps no memo of its own: the return finds its copy made.
    if (!value->ir_done) {
      value->ir = kResultPointer;
      value->ir_done = 1;
      value->ir_block = active_ir_block(u)->name;
    }
    return true;
  }
  return false;
}

void ir_return(IrUnit* u, AstNode* node) {
  if (!node->value) {
    ir_ret_void(u);
    return;
  }
  Type* want = u->func->func->ir_return_type;
  if (ir_in_memory(want)) {
    // The caller's place for the result is its own.
    std::string v = ir_bytes_as(u, node->value, want);
    if (v != kResultPointer) ir_store_value(u, kResultPointer, v, node->value->type);
    ir_ret_void(u);
    return;
  }
  std::string v = ir_value_as(u, node->value, want);
  std::string type = ir_type(node->value->type);
  // An empty result group of a function without results has no operand.
  if (type == "void") {
    ir_ret_void(u);
    return;
  }
  ir_ret(u, v, type);
}

// Whether a store needs the collector's barrier cannot be told for a class type without
// its class.
void check_class_known(Type* t) {
  if (t && t->kind == TYPE_POINTER && t->sub && t->sub->kind == TYPE_CLASS && !t->sub->class_)
    ir_bug_exit("Type has no class: " + t->to_text() + " (bug)");
}

// A local of the value's type, kept in memory, whose address the function never hands
// out: nothing but the function's own code reads or writes it.
bool unreachable_local(IrUnit* u, Value* target, Value* value) {
  Decl* d = target->kind == VAL_DECL ? target->decl : nullptr;
  if (!d || !target->pre_ast.empty() || target->pre_value || !ir_in_memory(value->type)) return false;
  if (!d->in_memory || d->captured || d->stable || d->is_gc || ir_type(d->type) != ir_type(value->type)) return false;
  return !ir_local_addressed(u->func, d);
}

void ir_assign(IrUnit* u, AstNode* node) {
  Value* target = node_value(node);
  Value* value = node_value2(node);
  // A call's result goes straight into such a local. Any other place may be read by the
  // call (`g = f()` where f reads g, `x = f(x)`): the result has a place of its own,
  // copied from once the call is done.
  if (unreachable_local(u, target, value) && ir_call_result_into(u, value, target->decl->ir_name)) return;
  // A local or a global is found without running anything, and a place of its type is
  // either itself or apart from it: a value kept in memory is copied straight from
  // where it is read.
  bool plain_place = (target->kind == VAL_DECL || target->kind == VAL_GLOBAL) && target->pre_ast.empty() &&
                     !target->pre_value && ir_in_memory(value->type);
  std::string v = plain_place ? ir_bytes_as(u, value, target->type) : ir_value_as(u, value, target->type);
  if (plain_place && v == ir_assignable_cached(u, target)) return;  // itself
  ir_store_place(u, target, v, value->type);
}

// gc:store_ref stores the value and finds the object that holds the address, if any.
void ir_store_ref(IrUnit* u, std::string_view ptr, std::string_view value) {
  Func* store_ref = runtime_func(u->build, "gc", "store_ref");
  std::string callee = ir_func_ref(u, store_ref);
  ir_call(u, callee, store_ref->get_func_info(), {std::string(ptr), std::string(value)});
}

void ir_decl_offset(IrUnit* u, AstNode* node) {
  Decl* d = node->decl;
  if (!d) ir_bug_exit("IR bug: Missing decl while defining decl_offset");
  IrFunc* f = active_ir_func(u);
  active_ir_block(u);
  std::string type = ir_type(d->type);
  const std::string& name = d->ir_name;
  Build* b = d->type && d->type->build ? d->type->build : u->build;
  u64 ptr_size = b->ptr_size;
  u64 align = d->type && d->type->size() < ptr_size ? 4 : ptr_size;
  TextWriter& w = active_ir_text(u);
  if (d->stable || (d->is_gc && !f->func->reduced)) {
    FuncAst* ast = f->func->get_ast();
    Value* base = d->stable ? ast->stable_alloc : ast->slot_base;
    if (!base) {
      ir_bug_exit(d->stable ? "IR bug: Missing cache_stable_adr in decl_offset"
                            : "IR bug: Missing cache_stack_adr in decl_offset");
    }
    std::string adr = ir_value_cached(u, base);
    TextWriter& out = active_ir_text(u);
    out << "  " << name << " = getelementptr i8, ptr " << adr << ", i32 ";
    out.append_u64(d->offset);
    out << "\n";
  } else if (d->is_arg && ir_in_memory(d->type)) {
    // Passed as a copy of the caller's (byval), which is the function's own: its place.
    w << "  " << name << " = getelementptr i8, ptr " << name << "_init, i64 0\n";
    return;
  } else if (d == f->result_decl) {
    // Made where the caller takes the result: every return gives it back.
    if (f->result_item == kWholeResult) {
      w << "  " << name << " = getelementptr i8, ptr " << kResultPointer << ", i64 0\n";
    } else {
      w << "  " << name << " = getelementptr " << ir_type(f->func->ir_return_type) << ", ptr " << kResultPointer
        << ", i32 0, i32 ";
      w.append_u64(f->result_item);
      w << "\n";
    }
  } else {
    w << "  " << name << " = alloca " << type << ", align ";
    w.append_u64(align);
    w << "\n";
  }
  if (d->is_arg && ir_in_memory(d->type)) {
    // Passed as the caller's copy (byval): its bytes.
    ir_memcpy(u, name + "_init", name, std::to_string(ir_size(d->type)));
  } else if (d->is_arg) {
    TextWriter& out = active_ir_text(u);
    out << "  store " << type << " " << name << "_init, ptr " << name << ", align ";
    out.append_u64(align);
    out << "\n";
  }
}

void ir_zero_memory(IrUnit* u, AstNode* node) {
  ir_memset_zero(u, ir_value_cached(u, node_value(node)), node->number);
}

// Loop bodies see their own break and continue targets; the enclosing ones come back
// before anything after the body is written.
struct LoopTargets {
  IrUnit* u;
  IrBlock* saved_continue;
  IrBlock* saved_break;
  LoopTargets(IrUnit* unit, IrBlock* cont, IrBlock* brk)
      : u(unit), saved_continue(unit->continue_block), saved_break(unit->break_block) {
    u->continue_block = cont;
    u->break_block = brk;
  }
  ~LoopTargets() {
    u->continue_block = saved_continue;
    u->break_block = saved_break;
  }
};

}  // namespace

void ir_store_place(IrUnit* u, Value* target, std::string_view value, Type* type) {
  check_class_known(target->type);
  if (target->kind == VAL_PROP && target->op1) check_class_known(target->op1->type);
  StoreBarrier barrier = store_barrier(target);
  if (barrier.kind == STORE_OBJECT) {
    std::string object = ir_value_cached(u, barrier.owner);
    std::string ptr = ir_assignable_cached(u, target);
    ir_write_barrier(u, object, ptr, value);
    return;
  }
  std::string ptr = ir_assignable_cached(u, target);
  if (barrier.kind == STORE_ANY) {
    ir_store_ref(u, ptr, value);
    return;
  }
  ir_store_value(u, ptr, value, type);
}

void ir_statements(IrUnit* u, std::vector<AstNode*>& nodes) { ir_statements_from(u, nodes, 0, SIZE_MAX); }

void ir_statements_from(IrUnit* u, std::vector<AstNode*>& nodes, size_t from, size_t to) {
  // Indexed: a writer may append to a list that is being written.
  for (size_t i = from; i < nodes.size() && i < to; i++) {
    AstNode* node = nodes[i];
    switch (node->kind) {
      case AST_VALUE:
        if (ir_value_to_result(u, nodes, i)) break;
        // Nothing uses a statement's value: a reference there makes the address for
        // the values after it, each of which notes its own use.
        ir_object_operand(u, node_value(node));
        break;
      case AST_DECLARE:
        ir_declare(u, node);
        break;
      case AST_RETURN:
        ir_return(u, node);
        break;
      case AST_WHILE:
        ir_while(u, node_value(node), node->scope);
        break;
      case AST_IF:
        ir_if(u, node_value(node), node->scope, node->else_scope);
        break;
      case AST_ASSIGN:
        ir_assign(u, node);
        break;
      case AST_BREAK:
        if (!u->break_block) ir_error(u, "Missing ir block for 'break' (bug)");
        ir_br(u, u->break_block);
        break;
      case AST_CONTINUE:
        if (!u->continue_block) ir_error(u, "Missing ir block for 'continue' (bug)");
        ir_br(u, u->continue_block);
        break;
      case AST_COMMENT:
        ir_comment(u, node->text);
        break;
      case AST_SCOPE:
        if (node->scope) ir_statements(u, node->scope->ast);
        break;
      case AST_EACH:
        ir_each(u, node->scope);
        break;
      case AST_VSCOPE_RETURN:
        if (!u->vscope_block) ir_error(u, "Missing IR vscope block (bug)");
        ir_br(u, u->vscope_block);
        break;
      case AST_DECL_OFFSET:
        ir_decl_offset(u, node);
        break;
      case AST_UNREACHABLE:
        active_ir_text(u) << "  unreachable\n";
        break;
      case AST_ZERO_MEMORY:
        ir_zero_memory(u, node);
        break;
      default:
        ir_error(u, "Unknown IR token: " + std::to_string(node->kind));
    }
  }
}

void ir_while(IrUnit* u, Value* cond, Scope* body) {
  IrFunc* f = active_ir_func(u);
  IrBlock* cond_block = new_ir_block(f, "while_cond");
  IrBlock* code_block = new_ir_block(f, "while_code");
  IrBlock* after_block = new_ir_block(f, "while_after");
  ir_br(u, cond_block);
  set_active_ir_block(u, cond_block);
  std::string x = ir_value_cached(u, cond);
  ir_br_cond(u, x, code_block, after_block);
  set_active_ir_block(u, code_block);
  {
    LoopTargets targets(u, cond_block, after_block);
    if (body) ir_statements(u, body->ast);
  }
  if (!body || !body->did_exit) ir_br(u, cond_block);
  set_active_ir_block(u, after_block);
}

void ir_each(IrUnit* u, Scope* body) {
  IrFunc* f = active_ir_func(u);
  IrBlock* code_block = new_ir_block(f, "each_code");
  IrBlock* after_block = new_ir_block(f, "each_after");
  ir_br(u, code_block);
  set_active_ir_block(u, code_block);
  {
    LoopTargets targets(u, code_block, after_block);
    if (body) ir_statements(u, body->ast);
  }
  if (!body || !body->did_exit) ir_br(u, code_block);
  set_active_ir_block(u, after_block);
}

// An else branch whose last statement is an if (every "else if") goes on in this loop
// instead of nesting, so a long chain takes no native stack; what each branch has left
// to write after the if's inside it waits in `open`. The IR is the nested writing's.
void ir_if(IrUnit* u, Value* cond, Scope* then_scope, Scope* else_scope) {
  struct Open {
    Scope* else_scope;
    size_t next;  // the else branch's statements after its if
    IrBlock* after_block;
  };
  std::vector<Open> open;
  IrFunc* f = active_ir_func(u);
  for (;;) {
    IrBlock* then_block = new_ir_block(f, "if_code");
    IrBlock* else_block = else_scope ? new_ir_block(f, "if_else") : nullptr;
    IrBlock* after_block = new_ir_block(f, "if_after");
    std::string x = ir_value_cached(u, cond);
    ir_br_cond(u, x, then_block, else_block ? else_block : after_block);
    set_active_ir_block(u, then_block);
    if (then_scope) ir_statements(u, then_scope->ast);
    if (!then_scope || !then_scope->did_exit) ir_br(u, after_block);
    if (!else_scope) {
      set_active_ir_block(u, after_block);
      break;
    }
    set_active_ir_block(u, else_block);
    std::vector<AstNode*>& nodes = else_scope->ast;
    if (!nodes.empty() && nodes.back()->kind == AST_IF) {
      const size_t last = nodes.size() - 1;
      AstNode* inner = nodes[last];
      ir_statements_from(u, nodes, 0, last);
      open.push_back({else_scope, last + 1, after_block});
      cond = node_value(inner);
      then_scope = inner->scope;
      else_scope = inner->else_scope;
      continue;
    }
    ir_statements(u, nodes);
    if (!else_scope->did_exit) ir_br(u, after_block);
    set_active_ir_block(u, after_block);
    break;
  }
  while (!open.empty()) {
    const Open o = open.back();
    open.pop_back();
    ir_statements_from(u, o.else_scope->ast, o.next, SIZE_MAX);
    if (!o.else_scope->did_exit) ir_br(u, o.after_block);
    set_active_ir_block(u, o.after_block);
  }
}

}  // namespace tesk
