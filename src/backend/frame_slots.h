#pragma once
// Rewrites of a parsed module around GC frames, done before optimising. The frame of a
// function is the alloca it publishes as the collector's stack top; its slots are the
// words after the two header words. A function whose frame address goes anywhere else
// than loads, stores, address arithmetic and the zeroing memset is left alone.
#include <llvm-c/Types.h>

#include <cstdint>

namespace tesk {

// The global that heads the chain of frames, and the words before a frame's slots.
constexpr const char* kStackTop = "tesk__coro__gc_stack_sp";
constexpr int64_t kFrameHeaderBytes = 16;

// Whether the function makes a call that may return a second time (setjmp), or a call
// whose target is unknown: a slot read after it must see what was stored since the
// first return, which a value kept in a register would not.
bool calls_returns_twice(LLVMValueRef fn);

// Writes every address into a frame as one inbounds step from the frame itself, the
// form the optimiser gives them, so it has none of them to rewrite, and zeroes large
// frames through the library's memset instead of inline stores.
void canonical_frames(LLVMModuleRef module);

// Tells the optimiser that a function's own accesses through other pointers (object
// fields, element blocks) never touch its frame, so slot values stay in registers
// across field stores. Calls stay unannotated: the collector reads slots inside them.
void mark_frame_aliasing(LLVMModuleRef module);

// Reads of a slot take the value the function stored last, through a private copy
// of the frame that the optimiser keeps in registers: objects never move and nothing
// else writes a frame, so the slot itself only needs the stores, for the collector.
// Functions that call setjmp keep their reads.
void forward_slot_values(LLVMModuleRef module);

// Clears each frame slot right after the last use of what it holds (the value stored
// into it, a value loaded from it, or anything carried on from those: computed from
// them, put into or taken out of a group, passed through a phi or select, returned by
// a call that got them, stored into the function's own stack memory and loaded back;
// up to a value that goes straight into another slot, which then keeps it), so a dead
// local stops keeping its objects alive. A slot whose value goes where this cannot
// follow it is never cleared, nor any slot of a function that calls setjmp; one whose
// value is written into memory an argument points to (the caller's place for the
// result), which the caller reads only after the return, stays set until every
// return. A slot used again by a later loop iteration stays set around the whole loop.
void clear_dead_slots(LLVMModuleRef module);

// Removes stores of null into slots that already hold null on every path to them, and
// zeroing memsets whose slots all do: the clears of scope ends and dead slots that a
// loop repeats on each iteration although nothing set the slot since.
void drop_repeated_clears(LLVMModuleRef module);

}  // namespace tesk
