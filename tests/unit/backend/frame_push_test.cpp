// A GC frame is pushed where it is first needed (outside loops) and popped on every way
// out of the part of the function after that point; a frame needed nowhere goes; calls
// that end the program are cold.
#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <map>
#include <string>

#include "backend/frame_push.h"

namespace tesk {
namespace {

// The prologue every case shares: a frame of one slot (%s) at byte 16.
const char* kHead = R"(
@tesk__coro__gc_stack_sp = thread_local global ptr null
declare ptr @text(i64)
declare void @use(ptr)
declare void @fail(ptr)
declare i32 @again(ptr) returns_twice
declare void @llvm.memset.inline.p0.i64(ptr, i8, i64, i1)
)";

std::string prologue() {
  return "start:\n"
         "  %f = alloca [24 x i8], align 8\n"
         "  br label %code\n"
         "code:\n"
         "  %old = load ptr, ptr @tesk__coro__gc_stack_sp\n"
         "  store ptr %f, ptr @tesk__coro__gc_stack_sp\n"
         "  %w0 = getelementptr ptr, ptr %f, i64 0\n"
         "  store ptr %old, ptr %w0\n"
         "  %w1 = getelementptr i64, ptr %f, i64 1\n"
         "  store i64 1, ptr %w1\n"
         "  %slots = getelementptr i8, ptr %f, i64 16\n"
         "  call void @llvm.memset.inline.p0.i64(ptr %slots, i8 0, i64 8, i1 0)\n"
         "  %s = getelementptr i8, ptr %slots, i32 0\n";
}

// What each block does with the stack top after the pass.
struct Top {
  int pushes = 0;
  int pops = 0;
  int loads = 0;
};

struct Result {
  bool changed = false;
  bool valid = false;
  std::map<std::string, Top> blocks;
  std::string text;
  int cold_calls = 0;
};

Result run(const std::string& body) {
  std::string text = std::string(kHead) + body;
  LLVMContextRef ctx = LLVMContextCreate();
  LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "frame.ll");
  LLVMModuleRef mod = nullptr;
  char* msg = nullptr;
  Result r;
  if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
    ADD_FAILURE() << (msg ? msg : "parse error");
    LLVMDisposeMessage(msg);
    LLVMContextDispose(ctx);
    return r;
  }
  llvm::Module* m = llvm::unwrap(mod);
  for (llvm::Function& fn : *m) r.changed = sink_frame_push(fn) || r.changed;
  mark_cold_calls(mod);
  r.valid = !LLVMVerifyModule(mod, LLVMReturnStatusAction, &msg);
  if (msg) LLVMDisposeMessage(msg);
  llvm::GlobalVariable* top = m->getNamedGlobal("tesk__coro__gc_stack_sp");
  for (llvm::Function& fn : *m) {
    for (llvm::BasicBlock& bb : fn) {
      Top& t = r.blocks[bb.getName().str()];
      for (llvm::Instruction& i : bb) {
        if (auto* load = llvm::dyn_cast<llvm::LoadInst>(&i); load && load->getPointerOperand() == top) t.loads++;
        if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&i); store && store->getPointerOperand() == top) {
          (llvm::isa<llvm::AllocaInst>(store->getValueOperand()) ? t.pushes : t.pops)++;
        }
        if (auto* call = llvm::dyn_cast<llvm::CallInst>(&i); call && call->hasFnAttr(llvm::Attribute::Cold)) {
          r.cold_calls++;
        }
      }
    }
  }
  char* printed = LLVMPrintModuleToString(mod);
  r.text = printed;
  LLVMDisposeMessage(printed);
  LLVMDisposeModule(mod);
  LLVMContextDispose(ctx);
  return r;
}

// An accessor: the frame serves only the failing path, which builds a message into a
// slot; the good path calls out too, but with no slot set.
TEST(FramePush, MovesIntoTheOnlyPathThatNeedsIt) {
  Result r = run("define i8 @at(ptr %this, i64 %i) {\n" + prologue() +
                 "  %len = load i64, ptr %this\n"
                 "  %bad = icmp uge i64 %i, %len\n"
                 "  br i1 %bad, label %panic, label %ok\n"
                 "panic:\n"
                 "  %t = call ptr @text(i64 %i)\n"
                 "  store ptr %t, ptr %s\n"
                 "  call void @fail(ptr %t)\n"
                 "  unreachable\n"
                 "ok:\n"
                 "  %p = getelementptr i8, ptr %this, i64 %i\n"
                 "  %b = load i8, ptr %p\n"
                 "  %n = call ptr @text(i64 0)\n"
                 "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
                 "  ret i8 %b\n"
                 "}\n");
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.valid) << r.text;
  EXPECT_EQ(r.blocks["code"].pushes + r.blocks["code"].loads, 0) << r.text;
  EXPECT_EQ(r.blocks["panic"].pushes, 1) << r.text;
  EXPECT_EQ(r.blocks["panic"].loads, 1) << r.text;
  EXPECT_EQ(r.blocks["ok"].pops + r.blocks["ok"].loads, 0) << "the good path leaves the stack top alone\n" << r.text;
  EXPECT_EQ(r.cold_calls, 1) << "the call before `unreachable`";
}

// The slot is set in a loop: the frame is pushed once before the loop, not in it, and
// popped where the way out joins a path that never pushed it.
TEST(FramePush, PushesBeforeTheLoopAndPopsWherePathsJoin) {
  Result r = run("define void @each(i1 %go, i64 %n) {\n" + prologue() +
                 "  br i1 %go, label %pre, label %done\n"
                 "pre:\n"
                 "  br label %loop\n"
                 "loop:\n"
                 "  %i = phi i64 [ 0, %pre ], [ %i2, %loop ]\n"
                 "  %t = call ptr @text(i64 %i)\n"
                 "  store ptr %t, ptr %s\n"
                 "  call void @use(ptr %t)\n"
                 "  store ptr null, ptr %s\n"
                 "  %i2 = add i64 %i, 1\n"
                 "  %more = icmp ult i64 %i2, %n\n"
                 "  br i1 %more, label %loop, label %exit\n"
                 "exit:\n"
                 "  br label %done\n"
                 "done:\n"
                 "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
                 "  ret void\n"
                 "}\n");
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.valid) << r.text;
  EXPECT_EQ(r.blocks["pre"].pushes, 1) << r.text;
  EXPECT_EQ(r.blocks["loop"].pushes + r.blocks["loop"].pops, 0) << r.text;
  EXPECT_EQ(r.blocks["exit"].pops, 1) << r.text;
  EXPECT_EQ(r.blocks["done"].pops, 0) << r.text;
}

// A block inside the pushed part that also leaves it: the edge out gets its own block
// with the pop, and the block that ends the function pops nothing itself.
TEST(FramePush, SplitsAnEdgeThatLeavesThePushedPart) {
  Result r = run("define void @maybe(i1 %a, i1 %b) {\n" + prologue() +
                 "  br i1 %a, label %use, label %done\n"
                 "use:\n"
                 "  %t = call ptr @text(i64 1)\n"
                 "  store ptr %t, ptr %s\n"
                 "  call void @use(ptr %t)\n"
                 "  br i1 %b, label %more, label %done\n"
                 "more:\n"
                 "  call void @use(ptr %t)\n"
                 "  br label %done\n"
                 "done:\n"
                 "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
                 "  ret void\n"
                 "}\n");
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.valid) << r.text;
  EXPECT_EQ(r.blocks["use"].pushes, 1) << r.text;
  EXPECT_EQ(r.blocks["more"].pops, 1) << r.text;
  EXPECT_EQ(r.blocks["done"].pops, 0) << r.text;
  int pops = 0;
  for (const auto& [name, top] : r.blocks) pops += top.pops;
  EXPECT_EQ(pops, 2) << "one on each way out\n" << r.text;
}

// Nothing ever sets a slot: the frame goes altogether. Frames a call may need at once,
// or in a function that can return twice, stay where they are.
TEST(FramePush, DropsAFrameNothingNeedsAndKeepsOneNeededAtOnce) {
  struct Case {
    const char* name;
    std::string body;
    bool changed;
    int pushes_in_code;
  };
  const Case cases[] = {
      {"never set",
       "  call void @use(ptr null)\n"
       "  store ptr null, ptr %s\n"
       "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
       "  ret void\n",
       true, 0},
      {"set before a call",
       "  %t = call ptr @text(i64 1)\n"
       "  store ptr %t, ptr %s\n"
       "  call void @use(ptr %t)\n"
       "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
       "  ret void\n",
       false, 1},
      {"returns twice",
       "  %j = call i32 @again(ptr null)\n"
       "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
       "  ret void\n",
       false, 1},
  };
  for (const Case& c : cases) {
    Result r = run("define void @f() {\n" + prologue() + c.body + "}\n");
    EXPECT_EQ(r.changed, c.changed) << c.name;
    EXPECT_TRUE(r.valid) << c.name << "\n" << r.text;
    EXPECT_EQ(r.blocks["code"].pushes, c.pushes_in_code) << c.name << "\n" << r.text;
    int touches = 0;
    for (const auto& [name, top] : r.blocks) touches += top.pushes + top.pops + top.loads;
    EXPECT_EQ(touches == 0, c.pushes_in_code == 0) << c.name << "\n" << r.text;
  }
}

// A frame of 70 slots, past one word of the pass's slot sets: a slot set on one path and
// cleared again before it joins the other leaves the call after the join without need
// of the frame, so it is pushed on that path alone; cleared only in part, it stays.
TEST(FramePush, FollowsSlotsPastTheFirstSixtyFour) {
  struct Case {
    const char* name;
    const char* clear;  // what the setting path does with slot 65 after setting it
    int pushes_in_set;
  };
  const Case cases[] = {
      {"memset over slots 64 to 69",
       "  %z = getelementptr i8, ptr %slots, i64 512\n"
       "  call void @llvm.memset.inline.p0.i64(ptr %z, i8 0, i64 48, i1 0)\n",
       1},
      {"null stored", "  store ptr null, ptr %s65\n", 1},
      {"memset over slots 0 to 63",
       "  call void @llvm.memset.inline.p0.i64(ptr %slots, i8 0, i64 512, i1 0)\n", 0},
      {"no clear", "", 0},
  };
  for (const Case& c : cases) {
    Result r = run(std::string("define void @f(i1 %a) {\n") +
                   "start:\n"
                   "  %f = alloca [576 x i8], align 8\n"
                   "  br label %code\n"
                   "code:\n"
                   "  %old = load ptr, ptr @tesk__coro__gc_stack_sp\n"
                   "  store ptr %f, ptr @tesk__coro__gc_stack_sp\n"
                   "  %w0 = getelementptr ptr, ptr %f, i64 0\n"
                   "  store ptr %old, ptr %w0\n"
                   "  %w1 = getelementptr i64, ptr %f, i64 1\n"
                   "  store i64 70, ptr %w1\n"
                   "  %slots = getelementptr i8, ptr %f, i64 16\n"
                   "  call void @llvm.memset.inline.p0.i64(ptr %slots, i8 0, i64 560, i1 0)\n"
                   "  %s65 = getelementptr i8, ptr %slots, i64 520\n"
                   "  br i1 %a, label %set, label %join\n"
                   "set:\n"
                   "  %t = call ptr @text(i64 1)\n"
                   "  store ptr %t, ptr %s65\n" +
                   c.clear +
                   "  br label %join\n"
                   "join:\n"
                   "  call void @use(ptr null)\n"
                   "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n"
                   "  ret void\n"
                   "}\n");
    EXPECT_TRUE(r.valid) << c.name << "\n" << r.text;
    EXPECT_EQ(r.blocks["set"].pushes, c.pushes_in_set) << c.name << "\n" << r.text;
    EXPECT_EQ(r.blocks["code"].pushes, 1 - c.pushes_in_set) << c.name << "\n" << r.text;
  }
}

}  // namespace
}  // namespace tesk
