#pragma once
// Runs a backend rewrite over hand-written IR and prints the module it leaves.
#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <functional>
#include <string>

namespace tesk::testing_backend {

// The printed module after `pass`, or "" (with a test failure) when the text does not
// parse or the rewritten module does not verify.
inline std::string after_module_pass(const std::string& ir, const std::function<void(LLVMModuleRef)>& pass) {
  LLVMContextRef ctx = LLVMContextCreate();
  LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(ir.data(), ir.size(), "pass.ll");
  LLVMModuleRef mod = nullptr;
  char* msg = nullptr;
  std::string out;
  if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
    ADD_FAILURE() << "does not parse: " << (msg ? msg : "");
  } else {
    pass(mod);
    if (LLVMVerifyModule(mod, LLVMReturnStatusAction, &msg)) {
      ADD_FAILURE() << "does not verify: " << (msg ? msg : "");
    } else {
      char* text = LLVMPrintModuleToString(mod);
      out = text;
      LLVMDisposeMessage(text);
    }
    LLVMDisposeModule(mod);
  }
  if (msg) LLVMDisposeMessage(msg);
  LLVMContextDispose(ctx);
  return out;
}

}  // namespace tesk::testing_backend
