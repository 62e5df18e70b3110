#include "backend/frame_slots.h"

#include "backend/large_functions.h"

#include <llvm-c/Core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/memory_tags.h"

namespace tesk {

namespace {

// Frames zeroed by more bytes than this are zeroed by the library's memset.
constexpr unsigned long long kInlineZeroBytes = 256;

// A function's frame: the alloca and every address computed from it, with its byte
// offset in the frame.
struct Frame {
  LLVMValueRef base = nullptr;
  std::unordered_map<LLVMValueRef, int64_t> offset;
};

bool is_op(LLVMValueRef v, LLVMOpcode op) { return LLVMIsAInstruction(v) && LLVMGetInstructionOpcode(v) == op; }

// Byte size of a GEP step over an element type the frame code uses; 0 for others.
int64_t step_bytes(LLVMTypeRef t) {
  switch (LLVMGetTypeKind(t)) {
    case LLVMPointerTypeKind:
      return 8;
    case LLVMIntegerTypeKind:
      return LLVMGetIntTypeWidth(t) % 8 == 0 ? LLVMGetIntTypeWidth(t) / 8 : 0;
    default:
      return 0;
  }
}

// Size of a frame allocated as bytes; -1 for any other shape.
int64_t frame_bytes(LLVMValueRef alloca) {
  LLVMTypeRef t = LLVMGetAllocatedType(alloca);
  if (LLVMGetTypeKind(t) != LLVMArrayTypeKind) return -1;
  LLVMTypeRef e = LLVMGetElementType(t);
  if (LLVMGetTypeKind(e) != LLVMIntegerTypeKind || LLVMGetIntTypeWidth(e) != 8) return -1;
  return static_cast<int64_t>(LLVMGetArrayLength(t));
}

// Whether a call's callee is a function whose name starts with prefix.
bool calls_named(LLVMValueRef call, const char* prefix) {
  LLVMValueRef callee = LLVMGetCalledValue(call);
  if (!callee || !LLVMIsAFunction(callee)) return false;
  size_t len = 0;
  const char* name = LLVMGetValueName2(callee, &len);
  size_t n = std::strlen(prefix);
  return len >= n && std::strncmp(name, prefix, n) == 0;
}

bool is_memset(LLVMValueRef call) { return calls_named(call, "llvm.memset"); }

// Finds the frame of fn; false when it has none or its address escapes, or when the
// function reads the stack top beyond its prologue (it walks frames itself).
bool find_frame(LLVMValueRef fn, LLVMValueRef top, Frame* frame) {
  int top_loads = 0;
  for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
      LLVMOpcode op = LLVMGetInstructionOpcode(i);
      if (op == LLVMLoad && LLVMGetOperand(i, 0) == top) top_loads++;
      if (op == LLVMStore && LLVMGetOperand(i, 1) == top && LLVMIsAAllocaInst(LLVMGetOperand(i, 0))) {
        if (frame->base && frame->base != LLVMGetOperand(i, 0)) return false;
        frame->base = LLVMGetOperand(i, 0);
      }
    }
  }
  if (!frame->base || top_loads > 1) return false;
  std::vector<LLVMValueRef> work{frame->base};
  frame->offset[frame->base] = 0;
  while (!work.empty()) {
    LLVMValueRef p = work.back();
    work.pop_back();
    int64_t at = frame->offset[p];
    for (LLVMUseRef u = LLVMGetFirstUse(p); u; u = LLVMGetNextUse(u)) {
      LLVMValueRef user = LLVMGetUser(u);
      if (!LLVMIsAInstruction(user)) return false;
      switch (LLVMGetInstructionOpcode(user)) {
        case LLVMLoad:
          break;
        case LLVMStore:
          if (LLVMGetOperand(user, 0) == p && !(p == frame->base && LLVMGetOperand(user, 1) == top)) return false;
          break;
        case LLVMGetElementPtr: {
          if (LLVMGetOperand(user, 0) != p || LLVMGetNumOperands(user) != 2) return false;
          LLVMValueRef index = LLVMGetOperand(user, 1);
          int64_t step = step_bytes(LLVMGetGEPSourceElementType(user));
          if (!LLVMIsAConstantInt(index) || step == 0) return false;
          if (frame->offset.count(user)) return false;
          frame->offset[user] = at + LLVMConstIntGetSExtValue(index) * step;
          work.push_back(user);
          break;
        }
        case LLVMCall:
          if (!is_memset(user) || LLVMGetOperand(user, 0) != p) return false;
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

bool plain_access(LLVMValueRef i) {
  return !LLVMGetVolatile(i) && LLVMGetOrdering(i) == LLVMAtomicOrderingNotAtomic;
}

LLVMValueRef access_pointer(LLVMValueRef i) {
  if (is_op(i, LLVMLoad)) return LLVMGetOperand(i, 0);
  if (is_op(i, LLVMStore)) return LLVMGetOperand(i, 1);
  return nullptr;
}

// Every address into the frame as one inbounds GEP from the frame itself, where it
// stood: the form the optimiser would give it. Left as the IR text has them (steps
// over other addresses, no inbounds) each would be rewritten there, and every rewrite
// makes the optimiser walk all uses of the frame again, which a frame of thousands
// of slots (the temporaries of one long expression) makes quadratic.
void canonical_addresses(LLVMBuilderRef builder, Frame* frame) {
  LLVMContextRef ctx = LLVMGetTypeContext(LLVMTypeOf(frame->base));
  LLVMTypeRef i8 = LLVMInt8TypeInContext(ctx);
  LLVMTypeRef i64 = LLVMInt64TypeInContext(ctx);
  int64_t size = frame_bytes(frame->base);
  std::vector<std::pair<LLVMValueRef, int64_t>> old;
  for (const auto& [ptr, at] : frame->offset) {
    if (ptr != frame->base) old.emplace_back(ptr, at);
  }
  frame->offset.clear();
  frame->offset[frame->base] = 0;
  for (auto& [ptr, at] : old) {
    LLVMValueRef off = LLVMConstInt(i64, static_cast<unsigned long long>(at), 1);
    LLVMPositionBuilderBefore(builder, ptr);
    // The new address takes the old one's name (a local's, in dumps of the module).
    size_t len = 0;
    const char* old_name = LLVMGetValueName2(ptr, &len);
    std::string name(old_name, len);
    LLVMSetValueName2(ptr, "", 0);
    LLVMValueRef now = at >= 0 && at <= size ? LLVMBuildInBoundsGEP2(builder, i8, frame->base, &off, 1, name.c_str())
                                             : LLVMBuildGEP2(builder, i8, frame->base, &off, 1, name.c_str());
    frame->offset[now] = at;
    LLVMReplaceAllUsesWith(ptr, now);
  }
  for (auto& [ptr, at] : old) LLVMInstructionEraseFromParent(ptr);
}

template <typename F>
void each_function_frame(LLVMModuleRef module, F&& f) {
  LLVMValueRef top = LLVMGetNamedGlobal(module, kStackTop);
  if (!top) return;
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    if (!LLVMGetFirstBasicBlock(fn)) continue;
    Frame frame;
    if (find_frame(fn, top, &frame)) f(fn, frame);
  }
}

// --- liveness of frame slots ---

struct SlotLiveness {
  LLVMValueRef fn;
  const Frame& frame;
  std::vector<int64_t> slot_offset;             // slot index -> byte offset
  std::unordered_map<int64_t, int> slot_of;     // byte offset -> slot index
  std::unordered_map<LLVMValueRef, std::vector<int>> uses;  // instruction -> slots it needs
  std::unordered_map<LLVMValueRef, int> kills;  // store into a slot -> the slot
  std::vector<bool> pinned;                     // slots whose values go out of sight
  std::vector<bool> to_return;                  // slots whose values a caller reads after the return

  SlotLiveness(LLVMValueRef f, const Frame& fr) : fn(f), frame(fr) {}

  int slot_at(LLVMValueRef ptr) const {
    auto it = frame.offset.find(ptr);
    if (it == frame.offset.end()) return -1;
    auto s = slot_of.find(it->second);
    return s == slot_of.end() ? -1 : s->second;
  }

  void add_use(LLVMValueRef inst, int slot) {
    std::vector<int>& v = uses[inst];
    if (v.empty() || v.back() != slot) v.push_back(slot);
  }

  // A value that goes into a frame slot as soon as it is made: from there on that
  // slot's own liveness covers it (the collector finds the object behind a pointer
  // into it too), so the slot it came from need not stay set for its uses. A chain of
  // calls that each take the last one's result thus frees each temporary after the
  // call it feeds, instead of keeping them all to the chain's end.
  bool held_in_slot(LLVMValueRef v) const {
    LLVMValueRef next = LLVMGetNextInstruction(v);
    return next && is_op(next, LLVMStore) && LLVMGetOperand(next, 0) == v && plain_access(next) &&
           slot_at(LLVMGetOperand(next, 1)) >= 0;
  }

  // The function's own stack memory (allocas other than the frame) an address may
  // point into, through address arithmetic, casts, phis and selects. `unknown` when
  // it may also come from where an address of any kind can (a load, a call, an
  // integer); not for arguments and globals, which never point at this function's
  // stack. `caller` when it may come from an argument: memory of a caller's (the place
  // for its result above all) that the collector may not scan, read once this
  // function has returned. The frame is left out: its slots have liveness of their own.
  struct StackTargets {
    std::vector<LLVMValueRef> allocas;
    bool unknown = false;
    bool caller = false;
  };
  std::unordered_map<LLVMValueRef, StackTargets> stack_targets;

  // Whether an address is an alloca or computed from addresses (what stack_memory
  // walks through); anything else it answers at once.
  static bool walks_through(LLVMValueRef p) {
    if (!LLVMIsAInstruction(p)) return false;
    switch (LLVMGetInstructionOpcode(p)) {
      case LLVMAlloca:
      case LLVMGetElementPtr:
      case LLVMBitCast:
      case LLVMAddrSpaceCast:
      case LLVMSelect:
      case LLVMPHI:
        return true;
      default:
        return false;
    }
  }

  const StackTargets& stack_memory(LLVMValueRef ptr) {
    // Most addresses are what a call or load returned, or a global: no walk, no entry.
    static const StackTargets kUnknown{{}, true, false}, kCaller{{}, false, true}, kNone;
    if (LLVMIsAArgument(ptr)) return kCaller;
    if (!LLVMIsAInstruction(ptr)) return kNone;
    if (!walks_through(ptr)) return kUnknown;
    if (frame.offset.count(ptr)) return kNone;
    auto found = stack_targets.find(ptr);
    if (found != stack_targets.end()) return found->second;
    StackTargets t;
    std::unordered_set<LLVMValueRef> seen{ptr};
    std::vector<LLVMValueRef> work{ptr};
    while (!work.empty()) {
      LLVMValueRef p = work.back();
      work.pop_back();
      if (LLVMIsAArgument(p)) t.caller = true;
      if (frame.offset.count(p) || !LLVMIsAInstruction(p)) continue;
      if (LLVMIsAAllocaInst(p)) {
        t.allocas.push_back(p);
        continue;
      }
      auto from = [&](LLVMValueRef q) {
        if (seen.insert(q).second) work.push_back(q);
      };
      switch (LLVMGetInstructionOpcode(p)) {
        case LLVMGetElementPtr:
        case LLVMBitCast:
        case LLVMAddrSpaceCast:
          from(LLVMGetOperand(p, 0));
          break;
        case LLVMSelect:
          from(LLVMGetOperand(p, 1));
          from(LLVMGetOperand(p, 2));
          break;
        case LLVMPHI:
          for (unsigned k = 0; k < LLVMCountIncoming(p); k++) from(LLVMGetIncomingValue(p, k));
          break;
        default:
          t.unknown = true;
          break;
      }
    }
    return stack_targets.emplace(ptr, std::move(t)).first->second;
  }

  // What reads back a stack memory (an alloca and every address computed from it):
  // its loads, and the copies out of it (a copy into other stack memory counts that
  // memory's loads too). `escapes` when the address goes where it cannot be followed
  // (stored, turned into an integer, handed to a call): anything may read a value
  // there later.
  struct StackReaders {
    std::vector<LLVMValueRef> loads;
    std::vector<LLVMValueRef> calls;
    bool escapes = false;
    bool copied_out = false;  // into memory that may be escaped stack memory
    bool to_caller = false;   // into a caller's memory (see StackTargets)
  };
  std::unordered_map<LLVMValueRef, StackReaders> stack_readers;

  const StackReaders& readers_of(LLVMValueRef alloca) {
    auto found = stack_readers.find(alloca);
    if (found != stack_readers.end()) return found->second;
    StackReaders r;
    std::unordered_set<LLVMValueRef> allocas{alloca}, seen{alloca};
    std::vector<LLVMValueRef> work{alloca};
    auto address = [&](LLVMValueRef a) {
      if (seen.insert(a).second) work.push_back(a);
    };
    while (!work.empty() && !r.escapes) {
      LLVMValueRef a = work.back();
      work.pop_back();
      for (LLVMUseRef u = LLVMGetFirstUse(a); u && !r.escapes; u = LLVMGetNextUse(u)) {
        LLVMValueRef user = LLVMGetUser(u);
        if (!LLVMIsAInstruction(user)) {
          r.escapes = true;
          break;
        }
        switch (LLVMGetInstructionOpcode(user)) {
          case LLVMGetElementPtr:
            if (LLVMGetOperand(user, 0) != a) r.escapes = true;  // the address as an index
            address(user);
            break;
          case LLVMBitCast:
          case LLVMAddrSpaceCast:
          case LLVMPHI:
          case LLVMSelect:
            address(user);
            break;
          case LLVMLoad:
            r.loads.push_back(user);
            break;
          case LLVMStore:
            if (LLVMGetOperand(user, 0) == a) r.escapes = true;
            break;
          case LLVMICmp:
            break;
          case LLVMCall: {
            if (calls_named(user, "llvm.lifetime.") || is_memset(user)) break;
            if (calls_named(user, "llvm.memcpy") || calls_named(user, "llvm.memmove")) {
              // A copy out of it: into other stack memory that memory's loads read
              // what was here; into anything else the copy itself is the last read.
              if (LLVMGetOperand(user, 1) == a) {
                const StackTargets& to = stack_memory(LLVMGetOperand(user, 0));
                if (to.unknown) r.copied_out = true;
                if (to.caller) r.to_caller = true;
                for (LLVMValueRef into : to.allocas) {
                  if (allocas.insert(into).second) address(into);
                }
                r.calls.push_back(user);
              }
              break;
            }
            // Any other callee may keep the address and read through it later.
            r.escapes = true;
            break;
          }
          default:
            r.escapes = true;
        }
      }
    }
    return stack_readers.emplace(alloca, std::move(r)).first->second;
  }

  // Whether any stack memory of the function has an address that escapes: a value
  // written through an address of unknown origin may land there.
  int any_escaped_stack = -1;

  bool stack_escapes() {
    if (any_escaped_stack >= 0) return any_escaped_stack;
    any_escaped_stack = 0;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb && !any_escaped_stack; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        if (LLVMIsAAllocaInst(i) && !frame.offset.count(i) && readers_of(i).escapes) {
          any_escaped_stack = 1;
          break;
        }
      }
    }
    return any_escaped_stack;
  }

  // Whether a value of type t may hold a reference: a pointer, or an aggregate or
  // vector with one inside.
  static bool may_hold_reference(LLVMTypeRef t) {
    switch (LLVMGetTypeKind(t)) {
      case LLVMPointerTypeKind:
        return true;
      case LLVMStructTypeKind: {
        unsigned n = LLVMCountStructElementTypes(t);
        for (unsigned k = 0; k < n; k++) {
          if (may_hold_reference(LLVMStructGetTypeAtIndex(t, k))) return true;
        }
        return false;
      }
      case LLVMArrayTypeKind:
      case LLVMVectorTypeKind:
        return may_hold_reference(LLVMGetElementType(t));
      default:
        return false;
    }
  }

  // What keeps slot s needed: every instruction that reads it, or uses a value stored
  // into it or read from it, or one carried on from such a value, whichever way it
  // goes: computed from it (an address, an integer, a group built with insertvalue,
  // a phi or select), read out of it (a reference loaded from the object, or a group
  // taken apart again), returned by a call it was passed to, or stored into the
  // function's own stack memory and loaded back. A value that goes straight into
  // another slot is that slot's to keep. When a value goes where it cannot be
  // followed, the slot is never cleared.
  void trace(int s, const std::vector<LLVMValueRef>& roots) {
    std::unordered_set<LLVMValueRef> seen;
    std::unordered_set<LLVMValueRef> stacks;
    std::vector<LLVMValueRef> work;
    for (LLVMValueRef r : roots) {
      if (seen.insert(r).second) work.push_back(r);
    }
    auto reach = [&](LLVMValueRef v) {
      if (seen.insert(v).second) work.push_back(v);
    };
    // A value stored into stack memory lives on in it: whatever reads it back.
    auto into_stack = [&](LLVMValueRef memory) {
      if (!stacks.insert(memory).second) return;
      const StackReaders& r = readers_of(memory);
      if (r.escapes || (r.copied_out && stack_escapes())) pinned[s] = true;
      if (r.to_caller) to_return[s] = true;
      for (LLVMValueRef load : r.loads) reach(load);
      for (LLVMValueRef call : r.calls) add_use(call, s);
    };
    // Memory that an instruction writes v into, by a store, an atomic or a call that
    // gets both (memcpy, an out-argument).
    auto written_to = [&](LLVMValueRef to) {
      const StackTargets& t = stack_memory(to);
      for (LLVMValueRef memory : t.allocas) into_stack(memory);
      if (t.unknown && stack_escapes()) pinned[s] = true;
      if (t.caller) to_return[s] = true;
    };
    while (!work.empty() && !pinned[s]) {
      LLVMValueRef v = work.back();
      work.pop_back();
      for (LLVMUseRef u = LLVMGetFirstUse(v); u; u = LLVMGetNextUse(u)) {
        LLVMValueRef user = LLVMGetUser(u);
        if (!LLVMIsAInstruction(user)) continue;
        LLVMOpcode op = LLVMGetInstructionOpcode(user);
        if (op == LLVMPHI) {
          // A value flowing into a phi is needed at the end of its incoming block.
          unsigned n = LLVMCountIncoming(user);
          for (unsigned k = 0; k < n; k++) {
            if (LLVMGetIncomingValue(user, k) == v) {
              add_use(LLVMGetBasicBlockTerminator(LLVMGetIncomingBlock(user, k)), s);
            }
          }
          reach(user);
          continue;
        }
        if (op == LLVMStore) {
          LLVMValueRef to = LLVMGetOperand(user, 1);
          if (LLVMGetOperand(user, 0) == v) {
            if (slot_at(to) == s) continue;  // the slot's own store defines it
            if (slot_at(to) < 0) written_to(to);
          }
          add_use(user, s);
          continue;
        }
        add_use(user, s);
        if (op == LLVMAtomicRMW || op == LLVMAtomicCmpXchg) {
          if (LLVMGetOperand(user, 0) != v) written_to(LLVMGetOperand(user, 0));
          reach(user);
          continue;
        }
        if (op == LLVMCall || op == LLVMInvoke || op == LLVMCallBr) {
          // The callee may write v into memory another argument points to.
          unsigned args = LLVMGetNumArgOperands(user);
          for (unsigned k = 0; k < args; k++) {
            LLVMValueRef arg = LLVMGetOperand(user, k);
            if (arg != v && LLVMGetTypeKind(LLVMTypeOf(arg)) == LLVMPointerTypeKind) written_to(arg);
          }
        }
        LLVMTypeRef type = LLVMTypeOf(user);
        if (op == LLVMLoad || op == LLVMCall || op == LLVMInvoke || op == LLVMCallBr) {
          // A loaded integer is data of the object, a returned one no reference the
          // collector would know: only what may hold a reference carries the value.
          if (may_hold_reference(type) && !held_in_slot(user)) reach(user);
        } else if (LLVMGetTypeKind(type) != LLVMVoidTypeKind) {
          reach(user);
        }
      }
    }
  }

  bool collect() {
    std::vector<int64_t> offsets;
    for (const auto& [ptr, off] : frame.offset) {
      if (off < kFrameHeaderBytes || off % 8 != 0) continue;
      bool accessed = false;
      for (LLVMUseRef u = LLVMGetFirstUse(ptr); u; u = LLVMGetNextUse(u)) {
        LLVMValueRef user = LLVMGetUser(u);
        if (access_pointer(user) == ptr) accessed = true;
      }
      if (accessed) offsets.push_back(off);
    }
    // Numbered in frame order, so the clears come out in the same order every time.
    std::sort(offsets.begin(), offsets.end());
    for (int64_t off : offsets) {
      if (slot_of.try_emplace(off, static_cast<int>(slot_offset.size())).second) slot_offset.push_back(off);
    }
    if (slot_offset.empty()) return false;
    pinned.assign(slot_offset.size(), false);
    to_return.assign(slot_offset.size(), false);
    std::vector<std::vector<LLVMValueRef>> roots(slot_offset.size());
    for (const auto& [ptr, off] : frame.offset) {
      int s = slot_at(ptr);
      if (s < 0) continue;
      for (LLVMUseRef u = LLVMGetFirstUse(ptr); u; u = LLVMGetNextUse(u)) {
        LLVMValueRef user = LLVMGetUser(u);
        if (access_pointer(user) != ptr) continue;
        if (is_op(user, LLVMLoad)) {
          add_use(user, s);
          roots[s].push_back(user);
          continue;
        }
        kills[user] = s;
        LLVMValueRef value = LLVMGetOperand(user, 0);
        if (LLVMIsAInstruction(value) || LLVMIsAArgument(value)) roots[s].push_back(value);
      }
    }
    for (size_t s = 0; s < roots.size(); s++) trace(static_cast<int>(s), roots[s]);
    // A value written where a caller reads it once this function has returned (its
    // result place, memory an argument points to) is out of the collector's sight
    // there: the slot keeps it until every return, and the caller's own slot from then on.
    std::vector<LLVMValueRef> rets;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      LLVMValueRef term = LLVMGetBasicBlockTerminator(bb);
      if (term && LLVMGetInstructionOpcode(term) == LLVMRet) rets.push_back(term);
    }
    for (size_t s = 0; s < roots.size(); s++) {
      if (!to_return[s]) continue;
      for (LLVMValueRef ret : rets) add_use(ret, static_cast<int>(s));
    }
    return true;
  }

  // One instruction's effect on one slot, in program order.
  struct Event {
    size_t block;
    LLVMValueRef inst;
    bool use;
    bool kill;
  };

  // Liveness slot by slot, each over the blocks it reaches only, so the work grows with
  // the sizes of the live ranges rather than with slots times blocks or instructions.
  void run(LLVMContextRef ctx) {
    size_t n = slot_offset.size();
    std::vector<LLVMBasicBlockRef> blocks;
    std::unordered_map<LLVMBasicBlockRef, size_t> block_index;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      block_index[bb] = blocks.size();
      blocks.push_back(bb);
    }
    std::vector<std::vector<size_t>> preds(blocks.size());
    std::vector<std::vector<size_t>> succs(blocks.size());
    std::vector<std::vector<Event>> events(n);
    // A block that ends unreachable (a panic's call) never comes back to the frame:
    // clears there would only cost code, one per live slot at every such exit.
    std::vector<bool> ends_unreachable(blocks.size(), false);
    for (size_t b = 0; b < blocks.size(); b++) {
      LLVMValueRef term = LLVMGetBasicBlockTerminator(blocks[b]);
      ends_unreachable[b] = term && LLVMGetInstructionOpcode(term) == LLVMUnreachable;
      unsigned count = term ? LLVMGetNumSuccessors(term) : 0;
      for (unsigned k = 0; k < count; k++) {
        size_t to = block_index.at(LLVMGetSuccessor(term, k));
        succs[b].push_back(to);
        preds[to].push_back(b);
      }
      for (LLVMValueRef i = LLVMGetFirstInstruction(blocks[b]); i; i = LLVMGetNextInstruction(i)) {
        auto k = kills.find(i);
        int killed = k == kills.end() ? -1 : k->second;
        auto u = uses.find(i);
        if (u != uses.end()) {
          for (int s : u->second) events[s].push_back(Event{b, i, true, s == killed});
        }
        if (killed >= 0 && (u == uses.end() || std::find(u->second.begin(), u->second.end(), killed) == u->second.end())) {
          events[killed].push_back(Event{b, i, false, true});
        }
      }
    }

    std::vector<std::pair<LLVMValueRef, int>> after;        // clear after the instruction
    std::vector<std::pair<size_t, int>> entering;           // clear on entry to the block
    std::vector<size_t> live_in(blocks.size(), 0), live_out(blocks.size(), 0), killing(blocks.size(), 0);
    std::vector<size_t> work, live_at_end;
    for (size_t s = 0; s < n; s++) {
      const std::vector<Event>& ev = events[s];
      if (ev.empty() || pinned[s]) continue;
      size_t mark = s + 1;
      work.clear();
      live_at_end.clear();
      // Blocks that need the slot on entry: a use before any store into it.
      for (size_t e = 0; e < ev.size();) {
        size_t b = ev[e].block;
        bool exposed = false, decided = false;
        for (; e < ev.size() && ev[e].block == b; e++) {
          if (!decided && ev[e].use) exposed = true;
          if (ev[e].use || ev[e].kill) decided = true;
          if (ev[e].kill) killing[b] = mark;
        }
        if (exposed && live_in[b] != mark) {
          live_in[b] = mark;
          work.push_back(b);
        }
      }
      while (!work.empty()) {
        size_t b = work.back();
        work.pop_back();
        for (size_t p : preds[b]) {
          if (live_out[p] != mark) {
            live_out[p] = mark;
            live_at_end.push_back(p);
          }
          if (killing[p] != mark && live_in[p] != mark) {
            live_in[p] = mark;
            work.push_back(p);
          }
        }
      }
      // Inside the blocks that touch it: after the last instruction that needs it.
      for (size_t e = ev.size(); e > 0;) {
        size_t b = ev[e - 1].block;
        bool live = live_out[b] == mark;
        size_t first = e;
        while (first > 0 && ev[first - 1].block == b) first--;
        for (size_t k = e; k-- > first;) {
          const Event& x = ev[k];
          bool live_after = live;
          live = x.use || (live_after && !x.kill);
          if (LLVMIsATerminatorInst(x.inst)) {
            if (x.use && live_out[b] != mark) live_at_end.push_back(b);
            continue;
          }
          if (LLVMIsAPHINode(x.inst) || live_after || ends_unreachable[b]) continue;
          if (x.use || !LLVMIsAConstantPointerNull(LLVMGetOperand(x.inst, 0))) after.emplace_back(x.inst, static_cast<int>(s));
        }
        e = first;
      }
      // Edges out of a block where it is still needed into one where it is not.
      for (size_t b : live_at_end) {
        for (size_t to : succs[b]) {
          if (live_in[to] != mark && !ends_unreachable[to]) entering.emplace_back(to, static_cast<int>(s));
        }
      }
    }

    LLVMBuilderRef builder = LLVMCreateBuilderInContext(ctx);
    LLVMTypeRef i8 = LLVMInt8TypeInContext(ctx);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(ctx);
    LLVMValueRef null = LLVMConstPointerNull(LLVMPointerTypeInContext(ctx, 0));
    auto clear_before = [&](LLVMValueRef at, int s) {
      LLVMPositionBuilderBefore(builder, at);
      LLVMValueRef off = LLVMConstInt(i64, static_cast<unsigned long long>(slot_offset[s]), 0);
      LLVMBuildStore(builder, null, LLVMBuildInBoundsGEP2(builder, i8, frame.base, &off, 1, ""));
    };
    for (auto& [i, s] : after) clear_before(LLVMGetNextInstruction(i), s);
    std::sort(entering.begin(), entering.end());
    entering.erase(std::unique(entering.begin(), entering.end()), entering.end());
    for (auto& [b, s] : entering) {
      LLVMValueRef first = LLVMGetFirstInstruction(blocks[b]);
      while (first && LLVMIsAPHINode(first)) first = LLVMGetNextInstruction(first);
      if (first) clear_before(first, s);
    }
    LLVMDisposeBuilder(builder);
  }
};

}  // namespace

namespace {

// 1 when a call is marked to return twice (itself or its callee), 2 when its target is
// unknown, else 0.
int returns_twice(LLVMValueRef call) {
  static const unsigned kind = LLVMGetEnumAttributeKindForName("returns_twice", 13);
  if (LLVMGetCallSiteEnumAttribute(call, LLVMAttributeFunctionIndex, kind)) return 1;
  LLVMValueRef callee = LLVMGetCalledValue(call);
  if (!callee || !LLVMIsAFunction(callee)) return 2;
  return LLVMGetEnumAttributeAtIndex(callee, LLVMAttributeFunctionIndex, kind) ? 1 : 0;
}

// Whether fn makes a call that returns twice or, with `unknown` set, a call whose
// target is unknown.
bool any_returns_twice(LLVMValueRef fn, bool unknown) {
  for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
      if (!is_op(i, LLVMCall)) continue;
      int twice = returns_twice(i);
      if (twice == 1 || (twice == 2 && unknown)) return true;
    }
  }
  return false;
}

}  // namespace

bool calls_returns_twice(LLVMValueRef fn) { return any_returns_twice(fn, true); }

void forward_slot_values(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  LLVMBuilderRef builder = LLVMCreateBuilderInContext(ctx);
  LLVMTypeRef i8 = LLVMInt8TypeInContext(ctx);
  LLVMTypeRef i64 = LLVMInt64TypeInContext(ctx);
  LLVMValueRef null = LLVMConstPointerNull(LLVMPointerTypeInContext(ctx, 0));
  each_function_frame(module, [&](LLVMValueRef fn, const Frame& frame) {
    // The copy only serves the optimiser, which leaves large functions alone.
    if (calls_returns_twice(fn) || is_large_function(fn)) return;
    // Collected first: the rewrite adds uses to the lists being walked.
    std::vector<std::pair<LLVMValueRef, int64_t>> accesses;
    for (const auto& [ptr, at] : frame.offset) {
      for (LLVMUseRef u = LLVMGetFirstUse(ptr); u; u = LLVMGetNextUse(u)) {
        LLVMValueRef user = LLVMGetUser(u);
        bool access = access_pointer(user) == ptr || (is_op(user, LLVMCall) && LLVMGetOperand(user, 0) == ptr);
        if (access) accesses.emplace_back(user, at);
      }
    }
    // The memset must zero a known length to be copied slot by slot.
    for (auto& [i, at] : accesses) {
      if (!is_op(i, LLVMCall)) continue;
      LLVMValueRef fill = LLVMGetOperand(i, 1);
      if (!LLVMIsAConstantInt(fill) || LLVMConstIntGetZExtValue(fill) != 0) return;
      if (!LLVMIsAConstantInt(LLVMGetOperand(i, 2))) return;
    }
    LLVMPositionBuilderBefore(builder, frame.base);
    LLVMValueRef shadow = LLVMBuildAlloca(builder, LLVMGetAllocatedType(frame.base), "");
    LLVMSetAlignment(shadow, LLVMGetAlignment(frame.base));
    auto shadow_at = [&](LLVMValueRef before, int64_t at) {
      LLVMPositionBuilderBefore(builder, before);
      LLVMValueRef off = LLVMConstInt(i64, static_cast<unsigned long long>(at), 0);
      return LLVMBuildGEP2(builder, i8, shadow, &off, 1, "");
    };
    for (auto& [i, at] : accesses) {
      if (is_op(i, LLVMLoad)) {
        if (at >= kFrameHeaderBytes) LLVMSetOperand(i, 0, shadow_at(i, at));
        continue;
      }
      // Stores go to both: the collector reads the frame.
      LLVMValueRef next = LLVMGetNextInstruction(i);
      if (is_op(i, LLVMStore)) {
        if (at < kFrameHeaderBytes) continue;
        LLVMValueRef to = shadow_at(next, at);
        LLVMBuildStore(builder, LLVMGetOperand(i, 0), to);
        continue;
      }
      int64_t end = at + static_cast<int64_t>(LLVMConstIntGetZExtValue(LLVMGetOperand(i, 2)));
      for (int64_t slot = std::max(at, kFrameHeaderBytes); slot + 8 <= end; slot += 8) {
        LLVMValueRef to = shadow_at(next, slot);
        LLVMBuildStore(builder, null, to);
      }
    }
  });
  LLVMDisposeBuilder(builder);
}

namespace {

// Which slots hold null on every path to each point: a forward walk that starts with
// nothing known at entry (the prologue's memset zeroes the frame) and meets paths by
// intersection. Only 8-byte null stores and zeroing memsets of a constant length make
// a slot known; any other store into the frame forgets what it may overlap.
struct NullSlots {
  const Frame& frame;
  size_t words = 0;

  explicit NullSlots(const Frame& f) : frame(f) {
    for (const auto& [ptr, off] : frame.offset) {
      if (off >= 0) words = std::max(words, static_cast<size_t>(off / 8 + 2));
    }
  }

  // Packed 64 to a word: the walk meets every block's slots at each of its
  // predecessors, and a huge function has thousands of both.
  struct Bits {
    std::vector<uint64_t> w;
    Bits(size_t words, bool value) : w((words + 63) / 64, value ? ~uint64_t{0} : 0) {}
    bool get(size_t k) const { return (w[k / 64] >> (k % 64)) & 1; }
    void put(size_t k, bool v) {
      uint64_t bit = uint64_t{1} << (k % 64);
      w[k / 64] = v ? (w[k / 64] | bit) : (w[k / 64] & ~bit);
    }
    void clear() { std::fill(w.begin(), w.end(), 0); }
    void meet(const Bits& other) {
      for (size_t k = 0; k < w.size(); k++) w[k] &= other.w[k];
    }
    bool operator!=(const Bits& other) const { return w != other.w; }
  };

  // What `i` does to the known slots; `redundant` says whether it only wrote nulls
  // where nulls already were.
  void step(LLVMValueRef i, Bits* known, bool* redundant) const {
    *redundant = false;
    if (is_op(i, LLVMStore)) {
      auto it = frame.offset.find(LLVMGetOperand(i, 1));
      if (it == frame.offset.end()) return;
      int64_t at = it->second;
      if (at < 0) {
        known->clear();
        return;
      }
      LLVMValueRef value = LLVMGetOperand(i, 0);
      bool null_word = LLVMIsAConstantPointerNull(value) && at % 8 == 0 && at >= kFrameHeaderBytes;
      if (null_word) {
        size_t w = static_cast<size_t>(at / 8);
        *redundant = known->get(w) && plain_access(i);
        known->put(w, true);
        return;
      }
      // Any other store forgets the words it touches (all of them for a type of
      // another size than a pointer or an integer).
      LLVMTypeRef type = LLVMTypeOf(value);
      int64_t bytes = 0;
      if (LLVMGetTypeKind(type) == LLVMPointerTypeKind) bytes = 8;
      if (LLVMGetTypeKind(type) == LLVMIntegerTypeKind) bytes = (LLVMGetIntTypeWidth(type) + 7) / 8;
      if (bytes == 0) {
        known->clear();
      } else {
        for (int64_t w = at / 8; w <= (at + bytes - 1) / 8 && static_cast<size_t>(w) < words; w++) known->put(w, false);
      }
      return;
    }
    if (is_op(i, LLVMCall) && is_memset(i)) {
      auto it = frame.offset.find(LLVMGetOperand(i, 0));
      if (it == frame.offset.end()) return;
      int64_t at = it->second;
      LLVMValueRef fill = LLVMGetOperand(i, 1);
      LLVMValueRef len = LLVMGetOperand(i, 2);
      bool zero = LLVMIsAConstantInt(fill) && LLVMConstIntGetZExtValue(fill) == 0;
      if (!zero || !LLVMIsAConstantInt(len) || at < 0) {
        known->clear();
        return;
      }
      int64_t end = at + static_cast<int64_t>(LLVMConstIntGetZExtValue(len));
      bool all_known = at % 8 == 0 && end % 8 == 0 && at >= kFrameHeaderBytes && end > at;
      for (int64_t w = at / 8; w * 8 < end && static_cast<size_t>(w) < words; w++) {
        bool whole = w * 8 >= at && w * 8 + 8 <= end;
        if (!known->get(w)) all_known = false;
        known->put(w, whole);
      }
      *redundant = all_known && !LLVMGetVolatile(i);
    }
  }
};

}  // namespace

void drop_repeated_clears(LLVMModuleRef module) {
  each_function_frame(module, [&](LLVMValueRef fn, const Frame& frame) {
    // A second return from setjmp comes with the frame as a later point left it.
    if (calls_returns_twice(fn)) return;
    NullSlots slots(frame);
    std::vector<LLVMBasicBlockRef> blocks;
    std::unordered_map<LLVMBasicBlockRef, size_t> index;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      index[bb] = blocks.size();
      blocks.push_back(bb);
    }
    std::vector<std::vector<size_t>> preds(blocks.size());
    for (size_t b = 0; b < blocks.size(); b++) {
      LLVMValueRef term = LLVMGetBasicBlockTerminator(blocks[b]);
      unsigned n = term ? LLVMGetNumSuccessors(term) : 0;
      for (unsigned k = 0; k < n; k++) preds[index.at(LLVMGetSuccessor(term, k))].push_back(b);
    }
    // Blocks not yet reached know everything, so loops settle on what holds around them.
    std::vector<NullSlots::Bits> out(blocks.size(), NullSlots::Bits(slots.words, true));
    auto block_in = [&](size_t b) {
      NullSlots::Bits in(slots.words, b != 0);
      if (b == 0) return in;
      for (size_t p : preds[b]) in.meet(out[p]);
      return in;
    };
    bool changed = true;
    while (changed) {
      changed = false;
      for (size_t b = 0; b < blocks.size(); b++) {
        NullSlots::Bits known = block_in(b);
        bool redundant = false;
        for (LLVMValueRef i = LLVMGetFirstInstruction(blocks[b]); i; i = LLVMGetNextInstruction(i)) {
          slots.step(i, &known, &redundant);
        }
        if (known != out[b]) {
          out[b] = std::move(known);
          changed = true;
        }
      }
    }
    std::vector<LLVMValueRef> drop;
    for (size_t b = 0; b < blocks.size(); b++) {
      NullSlots::Bits known = block_in(b);
      bool redundant = false;
      for (LLVMValueRef i = LLVMGetFirstInstruction(blocks[b]); i; i = LLVMGetNextInstruction(i)) {
        slots.step(i, &known, &redundant);
        if (redundant) drop.push_back(i);
      }
    }
    for (LLVMValueRef i : drop) LLVMInstructionEraseFromParent(i);
  });
}

void mark_frame_aliasing(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  unsigned scope_kind = LLVMGetMDKindIDInContext(ctx, "alias.scope", 11);
  unsigned noalias_kind = LLVMGetMDKindIDInContext(ctx, "noalias", 7);
  const char* domain_name = "tesk frames";
  LLVMMetadataRef domain_name_md = LLVMMDStringInContext2(ctx, domain_name, std::strlen(domain_name));
  LLVMMetadataRef domain = LLVMMDNodeInContext2(ctx, &domain_name_md, 1);
  unsigned tbaa_kind = LLVMGetMDKindIDInContext(ctx, "tbaa", 4);
  LLVMValueRef slot_tag = frame_slot_tag(ctx);
  each_function_frame(module, [&](LLVMValueRef fn, const Frame& frame) {
    size_t len = 0;
    const char* name = LLVMGetValueName2(fn, &len);
    std::string scope_name = "frame of " + std::string(name, len);
    LLVMMetadataRef parts[2] = {LLVMMDStringInContext2(ctx, scope_name.data(), scope_name.size()), domain};
    LLVMMetadataRef scope = LLVMMDNodeInContext2(ctx, parts, 2);
    LLVMValueRef scopes = LLVMMetadataAsValue(ctx, LLVMMDNodeInContext2(ctx, &scope, 1));
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        LLVMValueRef ptr = access_pointer(i);
        if (!ptr || !plain_access(i)) continue;
        bool in_frame = frame.offset.count(ptr);
        LLVMSetMetadata(i, in_frame ? scope_kind : noalias_kind, scopes);
        if (in_frame) LLVMSetMetadata(i, tbaa_kind, slot_tag);
      }
    }
  });
}

void canonical_frames(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  LLVMBuilderRef builder = LLVMCreateBuilderInContext(ctx);
  each_function_frame(module, [&](LLVMValueRef, const Frame& frame) {
    Frame copy = frame;
    canonical_addresses(builder, &copy);
  });
  // A large area (a frame, a zero inline value) is zeroed through the library's
  // memset: written inline, its thousands of stores make instruction selection
  // quadratic in the block.
  LLVMTypeRef ptr = LLVMPointerTypeInContext(ctx, 0);
  LLVMTypeRef i64 = LLVMInt64TypeInContext(ctx);
  LLVMValueRef memset = nullptr;
  LLVMTypeRef memset_type = nullptr;
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i;) {
        LLVMValueRef user = i;
        i = LLVMGetNextInstruction(i);
        if (!is_op(user, LLVMCall) || !calls_named(user, "llvm.memset.inline")) continue;
        LLVMValueRef len = LLVMGetOperand(user, 2);
        if (!LLVMIsAConstantInt(len) || LLVMConstIntGetZExtValue(len) <= kInlineZeroBytes) continue;
        if (!memset) {
          LLVMTypeRef types[] = {ptr, i64};
          unsigned id = LLVMLookupIntrinsicID("llvm.memset", 11);
          memset = LLVMGetIntrinsicDeclaration(module, id, types, 2);
          memset_type = LLVMIntrinsicGetType(ctx, id, types, 2);
        }
        LLVMValueRef args[] = {LLVMGetOperand(user, 0), LLVMGetOperand(user, 1), len, LLVMGetOperand(user, 3)};
        LLVMPositionBuilderBefore(builder, user);
        LLVMBuildCall2(builder, memset_type, memset, args, 4, "");
        LLVMInstructionEraseFromParent(user);
      }
    }
  }
  LLVMDisposeBuilder(builder);
}

void clear_dead_slots(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  each_function_frame(module, [&](LLVMValueRef fn, const Frame& frame) {
    // A second return from setjmp resumes with the slots as a later point left them,
    // by an edge the liveness cannot see: such a function keeps its slots set. (A call
    // that may return twice is marked so, or LLVM itself would miscompile around it.)
    if (any_returns_twice(fn, false)) return;
    SlotLiveness live(fn, frame);
    if (live.collect()) live.run(ctx);
  });
}

}  // namespace tesk
