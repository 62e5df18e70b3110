// Function calls: reading "(" arguments ")" after a value, the call node with its
// result items, closure calls, and the GC argument buffers.
#include <string>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/values.h"
#include "model/funcs.h"
#include "model/generics.h"
#include "model/runtime.h"
#include "model/types.h"
#include "model/value_queries.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/control.h"

namespace tesk {

namespace {

void add_called(Func* caller, Func* callee) { caller->called.add(callee); }

// A GC reference, or a pointer into a heap object (`&make().node`), that no local holds:
// the callee does not keep it, and later arguments may collect.
bool needs_buffer(Scope* scope, Value* v) {
  if (!v->type) return false;
  if (v->kind == VAL_STRING || v->kind == VAL_DECL || v->kind == VAL_NULL || v->kind == VAL_BUFFER_VALUE) return false;
  if (!v->type->is_gc() && !(holds_address(v->type) && pointer_origin(v).heap)) return false;
  Func* f = scope->func;
  return f && !f->nobuffers;
}

// Whether evaluating `v` may run statements that assign a local of the caller: a value
// scope, a handler block, a reference handed to a callee. Closures copy what they
// capture, so a plain call cannot. Past `budget` nodes the answer is yes, which keeps
// the walk short on deep expressions.
bool may_assign_locals(Value* v, int& budget) {
  if (!v) return false;
  if (--budget < 0) return true;
  if (!v->pre_ast.empty() || v->kind == VAL_REFERENCE || v->kind == VAL_ASSIGN) return true;
  if (v->kind == VAL_CLASS_INIT && v->prop_values) {
    // Its scope holds only its own property stores; the values are what may assign.
    for (auto& entry : *v->prop_values)
      if (may_assign_locals(entry.second, budget)) return true;
    return false;
  }
  if (v->scope) return true;
  if (may_assign_locals(v->pre_value, budget) || may_assign_locals(v->op1, budget) ||
      may_assign_locals(v->op2, budget) || may_assign_locals(v->op3, budget))
    return true;
  for (Value* x : v->values)
    if (may_assign_locals(x, budget)) return true;
  return false;
}

bool may_assign_locals(Value* v) {
  int budget = 64;
  return may_assign_locals(v, budget);
}

// Past `budget` nodes the answer is yes, as above.
bool may_allocate(Value* v, int& budget) {
  if (!v) return false;
  if (--budget < 0) return true;
  if (!v->pre_ast.empty() || v->scope) return true;
  switch (v->kind) {
    case VAL_CALL:
    case VAL_CLASS_INIT:
    case VAL_ARRAY_INIT:
      return true;
    case VAL_DECL:
    case VAL_STRING:
    case VAL_NULL:
    case VAL_INT:
    case VAL_FLOAT:
    case VAL_BOOL:
    case VAL_FUNC:
    case VAL_GLOBAL:
      return false;
    default:
      break;
  }
  if (may_allocate(v->pre_value, budget) || may_allocate(v->op1, budget) || may_allocate(v->op2, budget) ||
      may_allocate(v->op3, budget))
    return true;
  for (Value* x : v->values)
    if (may_allocate(x, budget)) return true;
  return false;
}

// A GC local passed before a value that may assign that local: its old object would be
// held only in a register while the later value allocates, so it goes to a buffer too.
// So is a reference or pointer local that may point into a heap object (a struct
// pointer does only when it was given one already).
bool is_exposed_local(Scope* scope, Value* v) {
  if (v->kind != VAL_DECL || !v->type || !v->decl) return false;
  if (!v->decl->is_gc && !v->type->is_gc() && !(holds_address(v->type) && unknown_pointer_may_reach_heap(v->type)))
    return false;
  Func* f = scope->func;
  return f && !f->nobuffers;
}

// `fresh`: a later value runs statements, whose ends free the temporaries they took;
// reusing one of those would let that value overwrite this buffer.
Value* make_buffer(Scope* scope, Value* v, bool fresh = false) {
  Func* f = scope->func;
  // A pointer's buffer is a root when the pointer may lead into a heap object; a copy
  // of a local's pointer is one when that local turns out to be.
  bool root = v->type->is_gc();
  Decl* like = nullptr;
  if (!root && holds_address(v->type)) {
    PointerOrigin origin = pointer_origin(v);
    root = origin.heap;
    like = origin.like;
  }
  Decl* d = fresh ? f->new_temp_var(v->type, scope, root) : f->get_temp_var(v->type, scope, root);
  if (like) f->get_ast()->pointer_copies.emplace_back(d, like);
  Value* bv = f->build->make_func_lived<Value>();
  bv->kind = VAL_BUFFER_VALUE;
  bv->op1 = v;
  bv->decl = d;
  bv->type = v->type;
  return bv;
}

}  // namespace

Value* read_call_on_value(Parser* p, Scope* scope, Value* callee, u8 after_co) {
  Func* current = scope->get_func();
  if (!current) parse_error(p, "Missing function in scope object (bug)");
  Type* callee_type = callee->type;
  if (!callee_type || !callee_type->func_info)
    parse_error(p, "Function call on a non-function value. Value type: " +
                       (callee_type ? callee_type->to_text() : std::string("none")));
  // A null function value would be called at address 0: it is narrowed first, as an
  // object is before its properties are read.
  if (callee_type->nullable)
    parse_error(p, "You cannot access properties/functions on a nullable type: " + callee_type->to_text());
  FuncInfo* info = callee_type->func_info;

  std::vector<Value*> args;
  if (callee->kind == VAL_FUNC && callee->op1) args.push_back(callee->op1);
  read_call_args(p, scope, callee, ")", args);

  if (callee->kind == VAL_FUNC && callee->func) {
    Func* func = callee->func;
    if (func->template_) {
      func = infer_generic_types(p, func, args);
      callee = value_func(func);
    }
    add_called(current, func);
    if (is_instance_code(func)) {
      if (!func->refusal.empty()) parse_error(p, func->refusal);
      if (!func->parsed) p->build->first_calls.try_emplace(func, Build::CallSite{chunk_here(p), current});
    }
    for (size_t i = args.size(); i < func->args.size(); i++) {
      FuncArg* arg = func->args[i];
      if (!arg->default_) break;
      args.push_back(check_call_arg(p, scope, func, arg, arg->default_));
    }
  } else {
    current->opaque_calls = 1;
  }

  if (args.size() < info->args.size())
    parse_error(p, "Not enough values to call this function. Function type: " + callee_type->to_text());

  // `co` gives back the coroutine, which a `cothrow` inside ends.
  if (callee->kind == VAL_FUNC && callee->func && callee->func->is_exit && !after_co) {
    scope->did_exit = 1;
    scope->ends_unreachable = 1;
    if (callee->func->no_body) scope->unchecked_exit = callee->func;
  }

  Value* call = value_function_call(p->build, scope, callee, std::move(args));
  if (info->can_error && !after_co) return read_error_handler(p, scope, call, info->errors);
  return call;
}

Value* value_function_call(Build* b, Scope* scope, Value* callee, std::vector<Value*> args) {
  if (!callee->type || !callee->type->func_info) build_error(b, "Function call on a non-function value");
  FuncInfo* info = callee->type->func_info;

  if (callee->kind == VAL_FUNC && callee->func) scope->note_call(callee->func);

  if (callee->type->kind == TYPE_FN) {
    // A closure is called through its function pointer, with itself as first argument.
    args.insert(args.begin(), callee);
    Class* closure = runtime_class(b, "core", "Closure");
    Property** outer = closure->props.find("outer_func");
    if (!outer) build_error(b, "Missing closure 'func' property (bug)");
    FuncInfo* fi = new_func_info(b);
    for (Value* a : args) fi->args.push_back(a->type);
    fi->rets = info->rets;
    if (info->errors) fi->errors = b->make<ErrorMap>(*info->errors);
    fi->infinite = info->infinite;
    fi->can_error = fi->errors && !fi->errors->empty();
    Value* fptr = value_prop(*outer, callee);
    fptr->type = fnptr_type(b, fi);
    callee = fptr;
    info = fi;
  }

  value_buffer_gc_args(scope, args);

  const std::vector<Type*>& rets = info->rets;
  Value* call = b->make_func_lived<Value>();
  call->kind = VAL_CALL;
  call->op1 = callee;
  call->values = std::move(args);
  call->type = multi_type(b, rets, false);

  if (rets.size() >= 2 || info->can_error) {
    for (size_t i = 0; i < rets.size(); i++) call->items.push_back(value_return_value(call, i, rets[i]));
  }
  if (info->can_error) {
    Type* u32 = runtime_class_type(b, "type", "u32");
    Type* str = runtime_class_type(b, "type", "String");
    call->err_code = value_return_value(call, rets.size(), u32);
    call->err_msg = value_return_value(call, rets.size() + 1, str);
    std::vector<Type*> all = rets;
    all.push_back(u32);
    all.push_back(str);
    call->type = multi_type(b, all, true);
  }
  return call;
}

void value_buffer_gc_args(Scope* scope, std::vector<Value*>& args) {
  // Locals before the last argument that may assign one are buffered as well.
  size_t assigning = 0;
  for (size_t i = args.size(); i > 1; i--) {
    if (may_assign_locals(args[i - 1])) {
      assigning = i - 1;
      break;
    }
  }
  for (size_t i = 0; i < args.size(); i++) {
    Value*& v = args[i];
    bool exposed = i < assigning;
    if (needs_buffer(scope, v) || (exposed && is_exposed_local(scope, v))) v = make_buffer(scope, v, exposed);
  }
}

bool value_buffer_gc_props(Scope* scope, OrderedMap<Value*>& values) {
  // GC values are all read before the object is made and the other values run: a local
  // among them is exposed to any value that may assign it.
  bool assigning = false;
  for (auto& entry : values) assigning = assigning || may_assign_locals(entry.second);
  for (auto& entry : values) {
    Value*& v = entry.second;
    if (needs_buffer(scope, v) || (assigning && is_exposed_local(scope, v))) v = make_buffer(scope, v, assigning);
  }
  return assigning;
}

bool value_may_allocate(Value* v) {
  int budget = 64;
  return may_allocate(v, budget);
}

Value* value_hold_across(Scope* scope, Value* first, Value* then) {
  return value_hold_across(scope, first, std::vector<Value*>{then});
}

Value* value_hold_across(Scope* scope, Value* first, const std::vector<Value*>& then) {
  if (!needs_buffer(scope, first)) return first;
  bool allocates = false;
  bool runs_statements = false;
  for (Value* v : then) {
    allocates = allocates || value_may_allocate(v);
    runs_statements = runs_statements || may_assign_locals(v);
  }
  if (!allocates) return first;
  // The statements of a later value free the temporaries they took, which that value
  // writes again: the buffer must be none of them.
  return make_buffer(scope, first, runs_statements);
}

Value* value_buffer_gc_value(Scope* scope, Value* v, bool fresh) {
  Func* f = scope->func;
  if (!f || f->nobuffers) return v;
  if (fresh) return make_buffer(scope, v, true);
  if (v->kind == VAL_BUFFER_VALUE && v->decl) {
    FuncAst* ast = f->get_ast();
    // A buffer whose temporary was released already: take the temporary back.
    if (ast->take_free_temp(v->decl)) return v;
  }
  return make_buffer(scope, v);
}

}  // namespace tesk
