// Clears of frame slots that already hold null on every path are dropped; clears
// that may meet a value are kept.
#include <gtest/gtest.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "backend/frame_slots.h"

namespace tesk {
namespace {

// The frame: header words at 0 and 8, slots a (16), b (24), c (32). The prologue
// zeroes the slots. In the loop, a is set only on the way out, b on every iteration,
// c never; `latch` ends each iteration clearing all three as a scope end does.
const char* kLoop = R"(
@tesk__coro__gc_stack_sp = global ptr null
declare ptr @make()
declare void @use(ptr)
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)

define void @loop(i1 %go) {
start:
  %f = alloca [40 x i8], align 8
  %old = load ptr, ptr @tesk__coro__gc_stack_sp
  store ptr %f, ptr @tesk__coro__gc_stack_sp
  store ptr %old, ptr %f
  %z = getelementptr i8, ptr %f, i64 16
  call void @llvm.memset.p0.i64(ptr %z, i8 0, i64 24, i1 false)
  %a = getelementptr i8, ptr %f, i64 16
  %b = getelementptr i8, ptr %f, i64 24
  %c = getelementptr i8, ptr %f, i64 32
  store ptr null, ptr %c, !name !0
  br label %head
head:
  br i1 %go, label %body, label %out
body:
  %v = call ptr @make()
  store ptr %v, ptr %b
  call void @use(ptr %v)
  br label %latch
latch:
  store ptr null, ptr %a, !name !1
  store ptr null, ptr %b, !name !2
  store ptr null, ptr %c, !name !3
  store volatile ptr null, ptr %c, !name !4
  call void @llvm.memset.p0.i64(ptr %a, i8 0, i64 8, i1 false), !name !5
  call void @llvm.memset.p0.i64(ptr %a, i8 0, i64 16, i1 false), !name !6
  br label %head
out:
  %w = call ptr @make()
  store ptr %w, ptr %a
  call void @use(ptr %w)
  store ptr null, ptr %a, !name !7
  store ptr null, ptr %old, !name !8
  store ptr %old, ptr @tesk__coro__gc_stack_sp
  ret void
}

!0 = !{!"after prologue"}
!1 = !{!"a in latch"}
!2 = !{!"b in latch"}
!3 = !{!"c in latch"}
!4 = !{!"volatile c"}
!5 = !{!"memset a"}
!6 = !{!"memset a b"}
!7 = !{!"a after use"}
!8 = !{!"not the frame"}
)";

std::string after_drop(const std::string& text) {
  LLVMContextRef ctx = LLVMContextCreate();
  LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "clears.ll");
  LLVMModuleRef mod = nullptr;
  char* msg = nullptr;
  if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
    std::string error = msg ? msg : "";
    LLVMDisposeMessage(msg);
    LLVMContextDispose(ctx);
    ADD_FAILURE() << error;
    return "";
  }
  drop_repeated_clears(mod);
  char* printed = LLVMPrintModuleToString(mod);
  std::string out = printed;
  LLVMDisposeMessage(printed);
  LLVMDisposeModule(mod);
  LLVMContextDispose(ctx);
  return out;
}

// Each store or memset under test carries a named note; the printed module keeps the
// notes of the instructions left.
const char* const kNotes[] = {"after prologue", "a in latch", "b in latch", "c in latch", "volatile c",
                               "memset a",       "memset a b", "a after use", "not the frame"};

bool kept(const std::string& module, int mark) {
  return module.find(std::string("!\"") + kNotes[mark] + "\"") != std::string::npos;
}

// kLoop with every occurrence of each `from` replaced by its `to`.
std::string edited(std::initializer_list<std::pair<std::string, std::string>> edits) {
  std::string text = kLoop;
  for (const auto& [from, to] : edits) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

void check_drops(const std::string& m) {
  struct Case {
    int mark;
    bool kept;
    const char* why;
  };
  const Case cases[] = {
      {0, false, "the prologue's memset left c null"},
      {1, false, "a is set only on a path that leaves the loop"},
      {2, true, "b holds a value on the path from body"},
      {3, false, "c is never set"},
      {4, true, "volatile stores stay"},
      {5, false, "a memset of a null slot"},
      {6, false, "b was cleared just before, so both slots are null"},
      {7, true, "a holds w"},
      {8, true, "a store outside the frame"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kept(m, c.mark), c.kept) << c.why;
  }
}

TEST(FrameClears, DropsOnlyClearsOfSlotsNullOnEveryPath) {
  std::string m = after_drop(kLoop);
  ASSERT_FALSE(m.empty());
  check_drops(m);
  // The same three slots at the end of a frame of 73, past the first word of the
  // walk's slot sets.
  m = after_drop(edited({{"[40 x i8]", "[600 x i8]"},
                         {"i64 24, i1 false)\n  %a", "i64 584, i1 false)\n  %a"},
                         {"%f, i64 16\n  %b", "%f, i64 576\n  %b"},
                         {"%f, i64 24\n  %c", "%f, i64 584\n  %c"},
                         {"%f, i64 32\n", "%f, i64 592\n"}}));
  ASSERT_FALSE(m.empty());
  ASSERT_NE(m.find("[600 x i8]"), std::string::npos);
  ASSERT_NE(m.find("i64 584, i1 false)"), std::string::npos) << m;
  ASSERT_NE(m.find("%f, i64 592"), std::string::npos) << m;
  check_drops(m);
}

// Without the prologue's memset nothing is known at entry; a setjmp-like call makes
// the whole function keep its clears.
TEST(FrameClears, KnowsNothingBeforeTheFrameIsZeroedOrAroundReturnsTwice) {
  std::string no_memset = kLoop;
  no_memset.replace(no_memset.find("  call void @llvm.memset.p0.i64(ptr %z"), std::string("  call void @llvm.memset.p0.i64(ptr %z, i8 0, i64 24, i1 false)\n").size(), "");
  std::string m = after_drop(no_memset);
  ASSERT_FALSE(m.empty());
  EXPECT_TRUE(kept(m, 0));
  EXPECT_TRUE(kept(m, 1));
  EXPECT_FALSE(kept(m, 3)) << "the clear after the prologue makes c null";

  std::string twice = kLoop;
  twice.replace(twice.find("declare ptr @make()"), std::string("declare ptr @make()").size(),
                "declare ptr @make() returns_twice");
  m = after_drop(twice);
  ASSERT_FALSE(m.empty());
  for (int mark = 0; mark <= 8; mark++) EXPECT_TRUE(kept(m, mark)) << mark;

  // An address before the frame's start is outside what the walk tracks: it forgets
  // everything there instead of reading past its table.
  std::string before = kLoop;
  before.replace(before.find("  br label %head\nhead:"), std::string("  br label %head\nhead:").size(),
                 "  %under = getelementptr i8, ptr %f, i64 -8\n  store ptr null, ptr %under\n  br label %head\nhead:");
  m = after_drop(before);
  ASSERT_FALSE(m.empty());
  EXPECT_TRUE(kept(m, 1)) << "nothing is known in the loop after the store before the frame";
  EXPECT_TRUE(kept(m, 2));
}

}  // namespace
}  // namespace tesk
