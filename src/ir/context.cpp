/*
 * Keeps a unit's state while its IR is written: the IrUnit made once per unit, the active function
 * and block that writers add lines to, and each function's counters for block names and
 * temporaries. set_active_ir_func must come first, because the block accessors and new_ir_temp
 * stop with an IR error when nothing is active. Stack allocations go to the function's start block
 * whatever block is active.
 */
#include "ir/context.h"

#include "driver/errors.h"
#include "source/records.h"

namespace tesk {

// "start" is pushed first, so it is written first and is the entry block. Bodies begin in "code".
IrFunc::IrFunc(IrUnit* ir_unit, Func* ir_func) : unit(ir_unit), func(ir_func) {
  start = new IrBlock("start");
  code = new IrBlock("code");
  blocks.push_back(start);
  blocks.push_back(code);
}

IrFunc::~IrFunc() {
  // The function owns every block in `blocks`, including the fixed two, so blocks made by
  // new_ir_block must not be deleted elsewhere.
  for (IrBlock* b : blocks) delete b;
}

IrUnit* get_unit_ir(Unit* unit) {
  // The context is made once and kept on the unit, so every later call returns the same IrUnit.
  if (unit->ir) return unit->ir;
  IrUnit* u = unit->build->make<IrUnit>();
  u->unit = unit;
  u->build = unit->build;
  unit->ir = u;
  return u;
}

void set_active_ir_func(IrUnit* u, IrFunc* f) {
  u->func = f;
  // Writing resumes at "code", never "start", which only holds allocas.
  u->block = f->code;
}

void clear_active_ir_func(IrUnit* u) {
  // Loop targets and the value-scope block are reset too, so a new function never jumps to blocks
  // of the last one.
  u->func = nullptr;
  u->block = nullptr;
  u->continue_block = nullptr;
  u->break_block = nullptr;
  u->vscope_block = nullptr;
}

IrFunc* active_ir_func(IrUnit* u) {
  if (!u->func) ir_error(u, "Missing active func (bug)");
  return u->func;
}

void set_active_ir_block(IrUnit* u, IrBlock* block) { u->block = block; }

IrBlock* active_ir_block(IrUnit* u) {
  if (!u->block) ir_error(u, "Missing active block (bug)");
  return u->block;
}

TextWriter& active_ir_text(IrUnit* u) { return active_ir_block(u)->text; }

IrBlock* new_ir_block(IrFunc* f, std::string_view prefix) {
  std::string name;
  name.reserve(prefix.size() + 8);
  name += prefix;
  name += '_';
  // The counter belongs to the function, so prefix "loop" with counter 3 gives "loop_3", and the
  // next call gives "loop_4".
  name += std::to_string(f->block_counter++);
  auto* b = new IrBlock(std::move(name));
  f->blocks.push_back(b);
  return b;
}

std::string ir_alloca_bytes(IrFunc* f, u64 size) {
  // The temporary is numbered from the unit's active function, so f must be that function.
  std::string t = new_ir_temp(f->unit);
  TextWriter& w = f->start->text;
  w << "  " << t << " = alloca [";
  w.append_u64(size);
  w << " x i8], align 8\n";
  return t;
}

std::string ir_alloca_type(IrFunc* f, std::string_view type) {
  std::string t = new_ir_temp(f->unit);
  f->start->text << "  " << t << " = alloca " << type << ", align 8\n";
  return t;
}

std::string new_ir_temp(IrUnit* u) {
  if (!u->func) ir_error(u, "Missing IR function");
  // Counts per function from zero: "%.0", "%.1", and so on.
  return "%." + std::to_string(u->func->temp_counter++);
}

void ir_error(IrUnit* u, std::string_view message) {
  std::string text = "# IR Error: ";
  text += message;
  build_error(u->build, text);
}

}  // namespace tesk
