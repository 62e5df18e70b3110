#pragma once
// Instruction writers: each appends one or a few lines to the active block of the unit
// and returns the operand of its result, if it has one.
#include <string>
#include <string_view>
#include <vector>

#include "ir/records.h"

namespace tesk {

// Appends text as an IR comment line may hold it: a line break would end the comment
// and leave the rest to be read as IR, so every control byte is written as "\" and two
// hex digits (a "\" the text holds stays as written). Every text written into a
// comment goes through it: names and paths are the user's (a project directory may
// hold a newline).
template <typename Out>
void append_comment_text(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t from = 0;
  for (size_t i = 0; i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    out.append(text.substr(from, i - from));
    const char escaped[3] = {'\\', kHex[c >> 4], kHex[c & 15]};
    out.append(std::string_view(escaped, 3));
    from = i + 1;
  }
  out.append(text.substr(from));
}

// Basic instructions
void ir_comment(IrUnit* u, std::string_view text);
void ir_br(IrUnit* u, IrBlock* target);
void ir_br_cond(IrUnit* u, std::string_view cond, IrBlock* if_true, IrBlock* if_false);
void ir_store(IrUnit* u, std::string_view ptr, std::string_view value, std::string_view type);
std::string ir_load(IrUnit* u, std::string_view ptr, std::string_view type);
void ir_ret(IrUnit* u, std::string_view value, std::string_view type);
void ir_ret_void(IrUnit* u);
std::string ir_gep_bytes(IrUnit* u, std::string_view base, i64 offset);
std::string ir_gep(IrUnit* u, std::string_view base, std::string_view element_type,
                   std::string_view index, std::string_view index_type);

// Calls: returns the result temporary, or "void" for a call without result.
// A result kept in memory is written to `into` when given (a place nothing else can see
// yet), else to a place of the caller's own; either is the returned operand.
std::string ir_call(IrUnit* u, std::string_view callee, FuncInfo* info, const std::vector<std::string>& args,
                    std::string_view into = {});
std::string ir_extract_value(IrUnit* u, std::string_view aggregate, std::string_view type, i64 index);
// The address of field i of a literal struct of IR type `type` held at `base`.
std::string ir_field(IrUnit* u, std::string_view base, std::string_view type, u64 i);

// Whole values of a type in memory: a load and a store, or, for a value kept in memory
// (ir_in_memory), a copy of its bytes (a load makes a copy of its own).
std::string ir_load_value(IrUnit* u, std::string_view ptr, Type* type);
void ir_store_value(IrUnit* u, std::string_view ptr, std::string_view value, Type* type);
// A value kept in memory that is all zero bytes (or undefined, zeroed clear).
std::string ir_zero_value(IrUnit* u, Type* type, bool zeroed);

// Memory copy and atomic access
void ir_memcpy(IrUnit* u, std::string_view src, std::string_view dst, std::string_view length);
// Zeroes `bytes` bytes at `ptr`, written out in place (no call to the C library).
void ir_memset_zero(IrUnit* u, std::string_view ptr, u64 bytes);
std::string ir_store_atomic(IrUnit* u, std::string_view ptr, std::string_view value, Type* type);
std::string ir_load_atomic(IrUnit* u, std::string_view ptr, Type* type);
// Alignment of an atomic access of the type: its own size. Types that LLVM cannot
// access atomically (bool, inline values, odd sizes) are a build error.
u64 ir_atomic_align(IrUnit* u, Type* type);
// The atomicrmw operation of an operator on a type ("add", "fsub", ...), or null
// when LLVM has none for it; the front end checks atomic operators with it.
const char* atomic_rmw_op(u64 op, Type* type);

// Arithmetic, comparison, short circuit
std::string ir_op(IrUnit* u, std::string_view left, std::string_view right, u64 op, Type* type, u8 atomic);
std::string ir_cmp(IrUnit* u, u64 op, std::string_view left, std::string_view right, Type* type);
std::string ir_and_or(IrUnit* u, u64 op, IrBlock* left_block, std::string_view left, IrBlock* right_start,
                      std::string_view right, IrBlock* right_end);

// Phi nodes and casts
std::string ir_phi(IrUnit* u, std::string_view v1, std::string_view b1, std::string_view v2,
                   std::string_view b2, std::string_view type);
std::string ir_phi_list(IrUnit* u, const std::vector<std::string>& values,
                        const std::vector<std::string>& blocks, std::string_view type);
std::string ir_cast(IrUnit* u, std::string_view value, Type* from, Type* to);

// Store of a GC reference into a property of an object; leaves "after_new_check" active.
std::string ir_write_barrier(IrUnit* u, std::string_view object, std::string_view prop_ptr, std::string_view value);

}  // namespace tesk
