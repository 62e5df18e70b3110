#pragma once
#include <llvm-c/Types.h>

namespace tesk {

// Tells the optimiser that an Array's own fields (length, data) and its elements are
// different memory: the methods of Array tag their accesses to each, so a loop that
// stores elements keeps the length and the element block's address in registers.
// Element blocks are separate allocations and only ever reached through `data`, and
// the fields are tagged as the object's properties, so element stores are also known
// apart from the properties of other objects.
void mark_array_accesses(LLVMModuleRef module);

// Tells the optimiser that different properties of objects are different memory:
// objects never overlap, so a property at one offset of an object reference and one
// at another offset of any object reference never meet. Only references read from
// frame slots, fields or elements, or returned by calls count; runtime functions
// outside its containers and text, which view raw memory through classes, and raw
// pointer steps stay untagged. In a
// module of the whole program, so do the parameters that every call gives such a
// reference (a getter's field read then keeps its tag where it is inlined).
void mark_property_accesses(LLVMModuleRef module, bool whole_program);

// The type-based tag of a GC frame's words: under the root of the property tags, so
// that a property access (of an object, on the heap) and a frame access (on the stack)
// are known apart also where code of another function was inlined.
LLVMValueRef frame_slot_tag(LLVMContextRef ctx);

}  // namespace tesk
