// The shapes a long flat expression leaves for the optimiser: the temporaries of a
// chain of calls are cleared one by one as the chain goes on, frame addresses come
// in the form the optimiser keeps, large frames are zeroed by the library, and very
// large functions are left out of optimising.
#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/ExecutionEngine.h>
#include <llvm-c/IRReader.h>
#include <llvm-c/Linker.h>
#include <llvm-c/Transforms/PassManagerBuilder.h>

#include <algorithm>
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

// A chain of `count` adds from `from`, ending in %<prefix><count-1>: filler that takes a
// function past the size the optimiser takes.
std::string filler(const std::string& prefix, const std::string& from, unsigned count) {
  std::string text;
  std::string last = from;
  for (unsigned k = 0; k < count; k++) {
    std::string now = "%" + prefix + std::to_string(k);
    text += "  " + now + " = add i64 " + last + ", 1\n";
    last = now;
  }
  return text;
}

// What a function returns, run by LLVM's interpreter (which takes the module for its
// lifetime and hands it back).
std::vector<long long> run_all(LLVMModuleRef mod, const char* name, const std::vector<std::vector<long long>>& calls) {
  LLVMLinkInInterpreter();
  LLVMExecutionEngineRef ee = nullptr;
  char* msg = nullptr;
  std::vector<long long> out;
  if (LLVMCreateInterpreterForModule(&ee, mod, &msg)) {
    ADD_FAILURE() << (msg ? msg : "");
    LLVMDisposeMessage(msg);
    return out;
  }
  LLVMValueRef fn = LLVMGetNamedFunction(mod, name);
  for (const std::vector<long long>& args : calls) {
    std::vector<LLVMGenericValueRef> values;
    LLVMValueRef param = LLVMGetFirstParam(fn);
    for (long long a : args) {
      values.push_back(LLVMCreateGenericValueOfInt(LLVMTypeOf(param), static_cast<unsigned long long>(a), 1));
      param = LLVMGetNextParam(param);
    }
    LLVMGenericValueRef result = LLVMRunFunction(ee, fn, values.size(), values.data());
    out.push_back(static_cast<long long>(LLVMGenericValueToInt(result, 1)));
    LLVMDisposeGenericValue(result);
    for (LLVMGenericValueRef v : values) LLVMDisposeGenericValue(v);
  }
  LLVMModuleRef back = nullptr;
  LLVMRemoveModule(ee, mod, &back, &msg);
  LLVMDisposeExecutionEngine(ee);
  return out;
}

bool verifies(LLVMModuleRef mod) {
  char* msg = nullptr;
  bool broken = LLVMVerifyModule(mod, LLVMReturnStatusAction, &msg);
  if (broken) ADD_FAILURE() << msg;
  LLVMDisposeMessage(msg);
  return !broken;
}

std::string text_of(LLVMValueRef v) {
  char* s = LLVMPrintValueToString(v);
  std::string out = s;
  LLVMDisposeMessage(s);
  return out;
}

// The block where a use reads its value: a phi reads at the end of the incoming block.
LLVMBasicBlockRef use_block(LLVMUseRef use) {
  LLVMValueRef user = LLVMGetUser(use);
  if (LLVMIsAPHINode(user)) {
    for (unsigned k = 0; k < LLVMCountIncoming(user); k++) {
      if (LLVMGetOperandUse(user, k) == use) return LLVMGetIncomingBlock(user, k);
    }
  }
  return LLVMGetInstructionParent(user);
}

// A large function whose arguments and values cross blocks every way the code makes
// them: a local declared in the block after the entry, a frame address made there, a
// value read in other blocks and by a phi, a loop, blocks that only jump on, and a
// phi that takes one value. `small` crosses blocks too but stays as it is.
std::string crossing_module() {
  return R"(
define i64 @large(i64 %a, i64 %b, i1 %c) {
start:
  %frame = alloca [32 x i8], align 8
  br label %code
code:
  %local = alloca i64, align 8
  store i64 0, ptr %local
  %slot = getelementptr inbounds i8, ptr %frame, i64 16
  store i64 %b, ptr %slot
  %s = add i64 %a, %b
  br i1 %c, label %left, label %right
left:
  %l = mul i64 %s, %a
  store i64 %l, ptr %local
  br label %one
one:
  %only = phi i64 [ %l, %left ]
  br label %join
right:
  %r = sub i64 %s, %b
  br label %hop
hop:
  br label %hop2
hop2:
  br label %join
join:
  %p = phi i64 [ %only, %one ], [ %r, %hop2 ]
  %n = and i64 %a, 7
  br i1 %c, label %loop, label %exit
loop:
  %i = phi i64 [ 0, %join ], [ %next, %loop ]
  %next = add i64 %i, 1
  %sum = add i64 %next, %s
  store i64 %sum, ptr %local
  %done = icmp ugt i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  br label %after
after:
  %v = load i64, ptr %local
  %w = load i64, ptr %slot
)" + filler("f", "%p", kLargeFunctionInstructions) +
         R"(  %t = add i64 %f)" + std::to_string(kLargeFunctionInstructions - 1) + R"(, %v
  %u = add i64 %t, %s
  %x = mul i64 %u, %w
  ret i64 %x
}

define i64 @small(i64 %a, i1 %c) {
start:
  br i1 %c, label %yes, label %no
yes:
  %y = add i64 %a, 1
  br label %no
no:
  %z = phi i64 [ %a, %start ], [ %y, %yes ]
  %q = mul i64 %z, %a
  ret i64 %q
}
)";
}

// Past the limit no register lives across blocks: the code generator's cost for one
// grows with the blocks it crosses times the blocks that read it. Every argument and
// value read in another block goes through a stack slot of the entry block (frame
// addresses are made again where used), blocks that only jump on are skipped, and the
// function still computes what it did.
TEST(LongChains, LargeFunctionsKeepNoValueAcrossBlocks) {
  std::string text = crossing_module();
  Parsed before(text);
  Parsed after(text);
  ASSERT_TRUE(before.mod && after.mod);
  std::string small_before = text_of(after.fn("small"));
  EXPECT_EQ(limit_large_functions(after.mod), 1u);
  ASSERT_TRUE(verifies(after.mod));
  EXPECT_EQ(text_of(after.fn("small")), small_before);

  LLVMValueRef large = after.fn("large");
  LLVMBasicBlockRef entry = LLVMGetEntryBasicBlock(large);
  std::vector<std::string> crossing;
  for (LLVMValueRef arg = LLVMGetFirstParam(large); arg; arg = LLVMGetNextParam(arg)) {
    for (LLVMUseRef use = LLVMGetFirstUse(arg); use; use = LLVMGetNextUse(use)) {
      if (use_block(use) != entry) crossing.push_back(name_of(arg));
    }
  }
  int blocks = 0;
  int pieces = 0;  // full pieces cut from a long block
  for (LLVMBasicBlockRef bb = entry; bb; bb = LLVMGetNextBasicBlock(bb)) {
    blocks++;
    unsigned count = 0;
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) count++;
    // A piece also loads the values it reads from other blocks.
    if (bb != entry) EXPECT_LE(count, kLargeBlockInstructions + 16);
    if (count > kLargeBlockInstructions) pieces++;
    LLVMValueRef first = LLVMGetFirstInstruction(bb);
    if (bb != entry && first == LLVMGetBasicBlockTerminator(bb) && LLVMGetInstructionOpcode(first) == LLVMBr &&
        !LLVMIsConditional(first)) {
      ADD_FAILURE() << "a block that only jumps: " << text_of(first);
    }
    for (LLVMValueRef i = first; i; i = LLVMGetNextInstruction(i)) {
      if (LLVMIsAAllocaInst(i)) {
        EXPECT_EQ(bb, entry) << "a stack slot outside the entry block: " << text_of(i);
        continue;
      }
      for (LLVMUseRef use = LLVMGetFirstUse(i); use; use = LLVMGetNextUse(use)) {
        if (use_block(use) != bb) crossing.push_back(text_of(i));
      }
    }
  }
  EXPECT_EQ(crossing, std::vector<std::string>{}) << "values read outside their block";
  // start+code, left+one, right+hop+hop2, join, loop, after: `exit` only jumped on; the
  // filler is cut into pieces.
  EXPECT_GT(pieces, 0);
  EXPECT_EQ(blocks - pieces, 6);

  std::vector<std::vector<long long>> calls = {{3, 4, 1}, {3, 4, 0}, {-9, 2, 1}, {15, -6, 0}};
  std::vector<long long> want = run_all(before.mod, "large", calls);
  ASSERT_EQ(want.size(), calls.size());
  EXPECT_EQ(run_all(after.mod, "large", calls), want);
}

// The optimiser runs with the bodies of large functions set aside: while it runs such
// a function is a stand-in of a few instructions, so the analyses that passes work out
// before skipping it cost nothing. What the body names escapes through the stand-in: a
// global only it writes is not taken for a constant, a helper it calls with another
// argument than the other callers is not specialised, a private string and a helper
// only it uses are kept, and the intrinsic it calls is there again after. An unused
// large function may go, as any unused function does.
TEST(LongChains, TheOptimiserRunsWithLargeBodiesSetAside) {
  unsigned n = kLargeFunctionInstructions;
  std::string text = R"(
@counter = internal global i64 0
@text = private unnamed_addr constant [4 x i8] c"abc\00"
declare void @llvm.assume(i1)

define internal i64 @helper(i64 %x) noinline {
  %y = mul i64 %x, 10
  ret i64 %y
}

define internal i64 @only_large(i64 %x) noinline {
  %y = add i64 %x, 1000
  ret i64 %y
}

define i64 @small() {
  %h = call i64 @helper(i64 3)
  %c = load i64, ptr @counter
  %s = add i64 %h, %c
  ret i64 %s
}

define i64 @large(i64 %a) {
entry:
  call void @llvm.assume(i1 true)
  %h = call i64 @helper(i64 7)
  %o = call i64 @only_large(i64 %h)
  %byte = load i8, ptr @text
  %wide = zext i8 %byte to i64
)" + filler("f", "%o", n) +
                     "  %sum = add i64 %f" + std::to_string(n - 1) + R"(, %wide
  store i64 %a, ptr @counter
  ret i64 %sum
}

define internal i64 @unused_large(i64 %a) {
entry:
)" + filler("g", "%a", n) +
                     "  ret i64 %g" + std::to_string(n - 1) + R"(
}

define i64 @both(i64 %a) {
  %l = call i64 @large(i64 %a)
  %s = call i64 @small()
  %m = mul i64 %l, 100000
  %r = add i64 %m, %s
  ret i64 %r
}
)";
  Parsed m(text);
  ASSERT_TRUE(m.mod);
  EXPECT_EQ(limit_large_functions(m.mod), 2u);
  std::vector<std::string> body_before;
  for (LLVMValueRef i = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(m.fn("large"))); i; i = LLVMGetNextInstruction(i))
    body_before.push_back(text_of(i));

  size_t largest_while_set_aside = 0;
  with_large_bodies_set_aside(m.mod, [&] {
    for (const char* name : {"large", "unused_large"}) {
      size_t count = 0;
      for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(m.fn(name)); bb; bb = LLVMGetNextBasicBlock(bb))
        for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) count++;
      largest_while_set_aside = std::max(largest_while_set_aside, count);
    }
    LLVMPassManagerBuilderRef builder = LLVMPassManagerBuilderCreate();
    LLVMPassManagerBuilderSetOptLevel(builder, 3);
    LLVMPassManagerBuilderUseInlinerWithThreshold(builder, 1000);
    LLVMPassManagerRef passes = LLVMCreatePassManager();
    LLVMPassManagerBuilderPopulateModulePassManager(builder, passes);
    LLVMRunPassManager(passes, m.mod);
    LLVMDisposePassManager(passes);
    LLVMPassManagerBuilderDispose(builder);
  });
  EXPECT_LE(largest_while_set_aside, 3u) << "a large body stayed in the module";
  ASSERT_TRUE(verifies(m.mod));

  std::vector<std::string> body_after;
  for (LLVMValueRef i = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(m.fn("large"))); i; i = LLVMGetNextInstruction(i))
    body_after.push_back(text_of(i));
  EXPECT_EQ(body_after, body_before);
  EXPECT_EQ(m.fn("unused_large"), nullptr);
  for (LLVMValueRef fn = LLVMGetFirstFunction(m.mod); fn; fn = LLVMGetNextFunction(fn))
    EXPECT_EQ(name_of(fn).rfind("tesk.", 0), std::string::npos) << "a stand-in's callee stayed: " << name_of(fn);
  EXPECT_TRUE(is_large_function(m.fn("large")));

  // large: (7 * 10 + 1000) + 20000 adds + 'a'; small after it: 3 * 10 + the stored 5.
  long long large = 70 + 1000 + n + 'a';
  EXPECT_EQ(run_all(m.mod, "both", {{5}}), std::vector<long long>{large * 100000 + 35});
}

// Large functions move, body and all, into a module of their own, which the code
// generator makes at its lowest level; the unit keeps a declaration of each. What the
// two then share by name stays one symbol: a local global, string or helper named on
// both sides becomes hidden under the unit's prefix, an external one keeps its name,
// and small functions are untouched. Joined again by symbol, as the linker joins the
// two objects, the program computes what it did.
TEST(LongChains, LargeFunctionsMoveToAModuleOfTheirOwn) {
  unsigned n = kLargeFunctionInstructions;
  std::string text = R"(
@counter = internal global i64 5
@text = private unnamed_addr constant [4 x i8] c"abc\00"
@shared = global i64 7
declare i64 @llvm.ctpop.i64(i64)

define internal i64 @helper(i64 %x) noinline {
  %y = mul i64 %x, 10
  ret i64 %y
}

define internal i64 @large(i64 %a) {
entry:
  %h = call i64 @helper(i64 %a)
  %byte = load i8, ptr @text
  %wide = zext i8 %byte to i64
  %c = load i64, ptr @counter
  %s = load i64, ptr @shared
  %p = call i64 @llvm.ctpop.i64(i64 %c)
  %m = add i64 %p, %s
)" + filler("f", "%h", n) +
                     "  %sum = add i64 %f" + std::to_string(n - 1) + R"(, %wide
  %all = add i64 %sum, %m
  ret i64 %all
}

define i64 @small(i64 %a) {
  %l = call i64 @large(i64 %a)
  %h = call i64 @helper(i64 1)
  %r = add i64 %l, %h
  ret i64 %r
}
)";
  Parsed before(text);
  Parsed m(text);
  ASSERT_TRUE(before.mod && m.mod);
  std::vector<std::vector<long long>> calls = {{3}, {-40}};
  std::vector<long long> want = run_all(before.mod, "small", calls);
  ASSERT_EQ(want, (std::vector<long long>{30 + n + 'a' + 2 + 7 + 10, -400 + n + 'a' + 2 + 7 + 10}));

  std::string small_before = text_of(m.fn("small"));
  LLVMModuleRef none = LLVMModuleCreateWithNameInContext("none", m.ctx);
  EXPECT_EQ(move_large_functions(m.mod, none, "unit."), 0u) << "moved before any function was marked";
  EXPECT_EQ(LLVMGetFirstFunction(none), nullptr);
  LLVMDisposeModule(none);

  EXPECT_EQ(limit_large_functions(m.mod), 1u);
  LLVMModuleRef large = LLVMModuleCreateWithNameInContext("large", m.ctx);
  EXPECT_EQ(move_large_functions(m.mod, large, "unit."), 1u);
  ASSERT_TRUE(verifies(m.mod));
  ASSERT_TRUE(verifies(large));
  // small is as it was but for the names of what it calls.
  for (std::string name : {"@large(", "@helper("}) small_before.replace(small_before.find(name), 1, "@unit.");
  EXPECT_EQ(text_of(m.fn("small")), small_before);

  // Each function and global as each side holds it: defined, or only declared.
  struct Case {
    const char* name;        // in the large module
    bool defined_there;
    bool defined_in_unit;
    bool hidden;
  };
  for (Case c : {Case{"unit.large", true, false, true}, Case{"unit.helper", false, true, true},
                 Case{"unit.counter", false, true, true}, Case{"unit.text", false, true, true},
                 Case{"shared", false, true, false}}) {
    LLVMValueRef there = LLVMGetNamedFunction(large, c.name);
    if (!there) there = LLVMGetNamedGlobal(large, c.name);
    LLVMValueRef here = LLVMGetNamedFunction(m.mod, c.name);
    if (!here) here = LLVMGetNamedGlobal(m.mod, c.name);
    ASSERT_TRUE(there && here) << c.name;
    EXPECT_EQ(!LLVMIsDeclaration(there), c.defined_there) << c.name;
    EXPECT_EQ(!LLVMIsDeclaration(here), c.defined_in_unit) << c.name;
    for (LLVMValueRef v : {there, here}) {
      EXPECT_EQ(LLVMGetVisibility(v) == LLVMHiddenVisibility, c.hidden) << c.name;
      EXPECT_NE(LLVMGetLinkage(v), LLVMInternalLinkage) << c.name;
      EXPECT_NE(LLVMGetLinkage(v), LLVMPrivateLinkage) << c.name;
    }
  }
  EXPECT_NE(LLVMGetNamedFunction(large, "llvm.ctpop.i64"), nullptr);
  EXPECT_EQ(LLVMGetNamedFunction(large, "small"), nullptr);

  // Joined by symbol, as the linker joins the two objects.
  char* msg = nullptr;
  ASSERT_FALSE(LLVMLinkModules2(m.mod, large)) << (msg ? msg : "");
  ASSERT_TRUE(verifies(m.mod));
  EXPECT_EQ(run_all(m.mod, "small", calls), want);
}

// The fast instruction selector hands a thread-local access and everything before it in
// its block to the slow one: the frame's pop at the end of a large function of one block
// starts a block of its own once moved; the push near the start stays where it is.
TEST(LongChains, ThreadLocalAccessesStartTheirBlocksInLargeFunctions) {
  unsigned n = kLargeFunctionInstructions;
  std::string text = R"(
@sp = external thread_local(initialexec) global ptr

define i64 @large(i64 %a) {
entry:
  %frame = alloca [16 x i8]
  %old = load ptr, ptr @sp
  store ptr %frame, ptr @sp
)" + filler("f", "%a", n) +
                     "  store ptr %old, ptr @sp\n  ret i64 %f" + std::to_string(n - 1) + "\n}\n";
  Parsed m(text);
  ASSERT_TRUE(m.mod);
  EXPECT_EQ(limit_large_functions(m.mod), 1u);
  LLVMModuleRef large = LLVMModuleCreateWithNameInContext("large", m.ctx);
  EXPECT_EQ(move_large_functions(m.mod, large, "unit."), 1u);
  ASSERT_TRUE(verifies(large));
  LLVMValueRef fn = LLVMGetNamedFunction(large, "large");
  ASSERT_TRUE(fn);
  std::vector<std::string> firsts;
  std::vector<std::string> accesses;
  for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
    firsts.push_back(text_of(LLVMGetFirstInstruction(bb)));
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
      std::string t = text_of(i);
      if (t.find("@sp") != std::string::npos) accesses.push_back(t);
    }
  }
  ASSERT_GE(firsts.size(), 2u);
  EXPECT_NE(firsts[0].find("alloca"), std::string::npos) << firsts[0];
  // The pop stores %old, or its copy loaded in the last piece.
  EXPECT_EQ(firsts.back().find("store ptr %"), 2u) << firsts.back();
  EXPECT_NE(firsts.back().find(", ptr @sp"), std::string::npos) << firsts.back();
  EXPECT_EQ(accesses.size(), 3u);
  LLVMDisposeModule(large);
}

}  // namespace
}  // namespace tesk
