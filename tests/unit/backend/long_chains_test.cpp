// The shapes a long flat expression leaves for the optimiser: the temporaries of a
// chain of calls are cleared one by one as the chain goes on, frame addresses come
// in the form the optimiser keeps, large frames are zeroed by the library, and very
// large functions are left out of optimising.
#include <gtest/gtest.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <string>
#include <vector>

#include "backend/frame_slots.h"
#include "backend/large_functions.h"

namespace tesk {
namespace {

struct Parsed {
  LLVMContextRef ctx = nullptr;
  LLVMModuleRef mod = nullptr;
  Parsed(const Parsed&) = delete;
  explicit Parsed(const std::string& text) {
    ctx = LLVMContextCreate();
    LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "chain.ll");
    char* msg = nullptr;
    if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
      ADD_FAILURE() << (msg ? msg : "");
      LLVMDisposeMessage(msg);
      mod = nullptr;
    }
  }
  ~Parsed() {
    if (mod) LLVMDisposeModule(mod);
    LLVMContextDispose(ctx);
  }
  LLVMValueRef fn(const char* name) const { return LLVMGetNamedFunction(mod, name); }
};

std::string name_of(LLVMValueRef v) {
  if (LLVMIsAConstantPointerNull(v)) return "null";
  size_t len = 0;
  const char* name = LLVMGetValueName2(v, &len);
  return std::string(name, len);
}

// The byte offset into the frame `frame` of an address, or -1.
long frame_offset(LLVMValueRef ptr, LLVMValueRef frame) {
  if (ptr == frame) return 0;
  if (!LLVMIsAGetElementPtrInst(ptr) || LLVMGetOperand(ptr, 0) != frame || LLVMGetNumOperands(ptr) != 2) return -1;
  LLVMValueRef index = LLVMGetOperand(ptr, 1);
  return LLVMIsAConstantInt(index) ? static_cast<long>(LLVMConstIntGetSExtValue(index)) : -1;
}

// The calls and the stores into frame slots of a function, one line each, in order.
std::vector<std::string> slot_trace(LLVMValueRef fn, LLVMValueRef frame) {
  std::vector<std::string> out;
  for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
      if (LLVMIsACallInst(i)) {
        std::string line = name_of(LLVMGetCalledValue(i)) + "(";
        if (LLVMGetNumArgOperands(i) > 0) line += name_of(LLVMGetOperand(i, 0));
        line += ")";
        if (!name_of(i).empty()) line = name_of(i) + " = " + line;
        out.push_back(line);
      } else if (LLVMIsAStoreInst(i)) {
        long at = frame_offset(LLVMGetOperand(i, 1), frame);
        if (at >= 16) out.push_back("slot " + std::to_string(at) + " = " + name_of(LLVMGetOperand(i, 0)));
      }
    }
  }
  return out;
}

// A frame of five slots, addressed as the IR text does (steps over the slots' start,
// no inbounds), and a chain v0 -> v1 -> v2 -> v3 in which each call takes the last
// result, which a slot holds meanwhile. `data` returns a raw pointer into its
// argument's object, which no slot holds.
const char* kChain = R"(
@tesk__coro__gc_stack_sp = global ptr null
declare ptr @make()
declare ptr @up(ptr)
declare ptr @data(ptr)
declare void @use(ptr)
declare void @llvm.memset.inline.p0.i64(ptr, i8, i64, i1)

define void @chain() {
start:
  %f = alloca [56 x i8], align 8
  br label %code
code:
  %old = load ptr, ptr @tesk__coro__gc_stack_sp
  store ptr %f, ptr @tesk__coro__gc_stack_sp
  %w0 = getelementptr ptr, ptr %f, i64 0
  store ptr %old, ptr %w0
  %w1 = getelementptr i64, ptr %f, i64 1
  store i64 5, ptr %w1
  %slots = getelementptr i8, ptr %f, i64 16
  call void @llvm.memset.inline.p0.i64(ptr %slots, i8 0, i64 40, i1 0)
  %a = getelementptr i8, ptr %slots, i32 0
  %b = getelementptr i8, ptr %slots, i32 8
  %c = getelementptr i8, ptr %slots, i32 16
  %d = getelementptr i8, ptr %slots, i32 24
  %v0 = call ptr @make()
  store ptr %v0, ptr %a
  %v1 = call ptr @up(ptr %v0)
  store ptr %v1, ptr %b
  %v2 = call ptr @up(ptr %v1)
  store ptr %v2, ptr %c
  %p = call ptr @data(ptr %v2)
  %v3 = call ptr @up(ptr %v2)
  store ptr %v3, ptr %d
  call void @use(ptr %p)
  call void @use(ptr %v3)
  store ptr %old, ptr @tesk__coro__gc_stack_sp
  ret void
}
)";

TEST(LongChains, EachTemporaryIsClearedAfterTheCallItFeeds) {
  Parsed m(kChain);
  ASSERT_TRUE(m.mod);
  canonical_frames(m.mod);
  clear_dead_slots(m.mod);
  LLVMValueRef fn = m.fn("chain");
  LLVMValueRef frame = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(fn));
  const std::vector<std::string> want = {
      "llvm.memset.inline.p0.i64(%f)",  // (its address became %f + 16)
      "v0 = make()",
      "slot 16 = v0",
      "v1 = up(v0)",
      "slot 16 = null",  // v0 is done once up has it: the result has a slot of its own
      "slot 24 = v1",
      "v2 = up(v1)",
      "slot 24 = null",
      "slot 32 = v2",
      "p = data(v2)",
      "v3 = up(v2)",
      "slot 40 = v3",
      "use(p)",
      "slot 32 = null",  // p points into v2's object and no slot holds it: v2 stays until here
      "use(v3)",
      "slot 40 = null",
  };
  std::vector<std::string> got = slot_trace(fn, frame);
  // The memset's operand is a fresh address, unnamed: compare the callee only.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].rfind("llvm.memset.inline.p0.i64(", 0), 0u) << got[0];
  got[0] = want[0];
  EXPECT_EQ(got, want);
}

// Every frame address, however the text computed it, is one inbounds step from the
// frame; a frame zeroed by more than a few hundred bytes is zeroed by the library.
TEST(LongChains, FrameAddressesAreOneInboundsStepAndLargeFramesUseMemset) {
  struct Case {
    int slots;
    const char* zeroing;
  };
  for (Case c : {Case{5, "llvm.memset.inline.p0.i64"}, Case{100, "llvm.memset.p0.i64"}}) {
    std::string bytes = std::to_string(16 + 8 * c.slots);
    std::string text = kChain;
    text.replace(text.find("[56 x i8]"), 9, "[" + bytes + " x i8]");
    text.replace(text.find("i64 40, i1 0"), 12, "i64 " + std::to_string(8 * c.slots) + ", i1 0");
    Parsed m(text);
    ASSERT_TRUE(m.mod);
    canonical_frames(m.mod);
    LLVMValueRef fn = m.fn("chain");
    LLVMValueRef frame = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(fn));
    int addresses = 0;
    std::string zeroing;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        if (LLVMIsAGetElementPtrInst(i)) {
          addresses++;
          EXPECT_TRUE(LLVMIsInBounds(i)) << c.slots;
          EXPECT_GE(frame_offset(i, frame), 0) << "an address not one step from the frame";
          EXPECT_EQ(LLVMGetGEPSourceElementType(i), LLVMInt8TypeInContext(m.ctx));
        }
        if (LLVMIsACallInst(i) && name_of(LLVMGetCalledValue(i)).rfind("llvm.memset", 0) == 0) {
          zeroing = name_of(LLVMGetCalledValue(i));
          EXPECT_EQ(frame_offset(LLVMGetOperand(i, 0), frame), 16);
        }
      }
    }
    EXPECT_EQ(addresses, 7) << "one per address the text computes";
    EXPECT_EQ(zeroing, c.zeroing) << c.slots << " slots";
  }
}

// A function of one instruction past the limit, and one at it.
std::string adds(const char* name, unsigned instructions) {
  std::string text = std::string("define i64 @") + name + "(i64 %x) {\n";
  std::string last = "%x";
  for (unsigned k = 0; k + 1 < instructions; k++) {
    std::string now = "%a" + std::to_string(k);
    text += "  " + now + " = add i64 " + last + ", 1\n";
    last = now;
  }
  return text + "  ret i64 " + last + "\n}\n";
}

TEST(LongChains, OnlyFunctionsPastTheLimitAreLeftOutOfOptimising) {
  Parsed m(adds("large", kLargeFunctionInstructions + 1) + adds("limit", kLargeFunctionInstructions) +
           "declare i64 @external(i64)\n");
  ASSERT_TRUE(m.mod);
  EXPECT_EQ(limit_large_functions(m.mod), 1u);
  unsigned optnone = LLVMGetEnumAttributeKindForName("optnone", 7);
  unsigned noinline = LLVMGetEnumAttributeKindForName("noinline", 8);
  struct Case {
    const char* name;
    bool large;
  };
  for (Case c : {Case{"large", true}, Case{"limit", false}, Case{"external", false}}) {
    LLVMValueRef fn = m.fn(c.name);
    EXPECT_EQ(is_large_function(fn), c.large) << c.name;
    EXPECT_EQ(LLVMGetEnumAttributeAtIndex(fn, LLVMAttributeFunctionIndex, optnone) != nullptr, c.large) << c.name;
    EXPECT_EQ(LLVMGetEnumAttributeAtIndex(fn, LLVMAttributeFunctionIndex, noinline) != nullptr, c.large) << c.name;
  }
}

}  // namespace
}  // namespace tesk
