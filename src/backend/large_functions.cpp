#include "backend/large_functions.h"

#include <llvm-c/Core.h>

namespace tesk {

bool is_large_function(LLVMValueRef fn) {
  static const unsigned kind = LLVMGetEnumAttributeKindForName("optnone", 7);
  return LLVMGetEnumAttributeAtIndex(fn, LLVMAttributeFunctionIndex, kind) != nullptr;
}

unsigned limit_large_functions(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  LLVMAttributeRef optnone = LLVMCreateEnumAttribute(ctx, LLVMGetEnumAttributeKindForName("optnone", 7), 0);
  LLVMAttributeRef noinline = LLVMCreateEnumAttribute(ctx, LLVMGetEnumAttributeKindForName("noinline", 8), 0);
  const unsigned limit = kLargeFunctionInstructions;
  unsigned marked = 0;
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    unsigned count = 0;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb && count <= limit; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i && count <= limit; i = LLVMGetNextInstruction(i)) count++;
    }
    if (count <= limit) continue;
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, noinline);
    LLVMAddAttributeAtIndex(fn, LLVMAttributeFunctionIndex, optnone);
    marked++;
  }
  return marked;
}

}  // namespace tesk
