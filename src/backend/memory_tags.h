#pragma once
#include <llvm-c/Types.h>

namespace tesk {

// Tells the optimiser that an Array's own fields (length, data) and its elements are
// different memory: the methods of Array (those the module lists as the runtime's, see
// below) tag their accesses to each, so a loop that stores elements keeps the length
// and the element block's address in registers.
// Element blocks are separate allocations and only ever reached through `data`, and
// the fields are tagged as the object's properties, so element stores are also known
// apart from the properties of other objects.
void mark_array_accesses(LLVMModuleRef module);

// Tells the optimiser that different properties of whole records are different
// memory: such records never overlap, so a property at one offset of one and one at
// another offset of any other never meet. Only the functions the module lists
// (`kTaggedFunctions`: the runtime's container and text code where the program makes
// no views of the records it touches, and the program's functions that touch only
// classes no code views; ir/class_views.h) take these tags, and only on references
// read from frame slots, fields or elements, or returned by calls (in a module of the
// whole program also parameters that every call gives such a reference). Other code
// may view memory through classes and structs at any address, so its accesses claim
// nothing.
void mark_property_accesses(LLVMModuleRef module, bool whole_program);

// The type-based tag of a GC frame's words: under the root of the property tags, so
// that a property access (of an object, on the heap) and a frame access (on the stack)
// are known apart also where code of another function was inlined.
LLVMValueRef frame_slot_tag(LLVMContextRef ctx);

}  // namespace tesk
