#pragma once
// IR of one function (Stage 3.3) and of its statement lists.
#include <string>
#include <vector>

#include "ir/records.h"
#include "stmt/ast.h"
#include "util/fwd.h"

namespace tesk {

// Stage 3.3 of the function: writes its body and sets Func.ir_text; nothing is left
// active in the unit's IR context afterwards.
void build_func_ir(Func* func);
// Makes the function active, writes its statements and joins its blocks.
void ir_write_func(IrFunc* f);
// The function text from "(" to the closing "}" and blank line, kept in the unit's
// store until the unit is assembled.
std::string_view ir_join_blocks(IrFunc* f);

// Whether the function's code hands out the local's address anywhere (a reference
// passed, kept or returned), so that what it calls may reach the local. Found for the
// whole function at the first question.
bool ir_local_addressed(IrFunc* f, const Decl* d);
// Whether running the values may write the local: a place within it written by name,
// or a call or a store through an address where the function hands its address out.
bool ir_values_may_write(IrFunc* f, const Decl* d, const std::vector<Value*>& values);

// Writes the nodes in order into the active block, moving it as control flow demands.
void ir_statements(IrUnit* u, std::vector<AstNode*>& nodes);
// The statements from index `from` up to `to` (excluded), or to the end as it grows.
void ir_statements_from(IrUnit* u, std::vector<AstNode*>& nodes, size_t from, size_t to);
// Stores the operand `value` into the place `target`, through the write barrier that a
// GC reference stored there needs.
void ir_store_place(IrUnit* u, Value* target, std::string_view value, Type* type);
// Loops and branches; afterwards their after-block is active.
void ir_while(IrUnit* u, Value* cond, Scope* body);
void ir_each(IrUnit* u, Scope* body);
void ir_if(IrUnit* u, Value* cond, Scope* then_scope, Scope* else_scope);

}  // namespace tesk
