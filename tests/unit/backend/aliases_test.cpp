// Calls through an alias (a function written as an alias of an identical one) name
// the aliased function, so the optimiser can inline it.
#include <gtest/gtest.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <string>

#include "backend/aliases.h"

namespace tesk {
namespace {

TEST(Aliases, CallsNameTheAliasedFunction) {
  const std::string text = R"(
define i64 @first(i64 %x) {
  ret i64 %x
}
@second = alias i64 (i64), ptr @first
@table = global ptr @second
define i64 @user(i64 %x) {
  %y = call i64 @second(i64 %x)
  ret i64 %y
}
)";
  LLVMContextRef ctx = LLVMContextCreate();
  LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "aliases.ll");
  LLVMModuleRef mod = nullptr;
  char* msg = nullptr;
  ASSERT_FALSE(LLVMParseIRInContext(ctx, buf, &mod, &msg)) << (msg ? msg : "");
  call_aliased_functions(mod);
  char* printed = LLVMPrintModuleToString(mod);
  std::string out = printed;
  LLVMDisposeMessage(printed);
  EXPECT_NE(out.find("call i64 @first(i64 %x)"), std::string::npos) << out;
  EXPECT_NE(out.find("@table = global ptr @first"), std::string::npos) << out;
  // The alias itself stays: other units may name it.
  EXPECT_NE(out.find("@second = alias i64 (i64), ptr @first"), std::string::npos) << out;
  LLVMDisposeModule(mod);
  LLVMContextDispose(ctx);
}

}  // namespace
}  // namespace tesk
