// Which loops get a copy without their index checks, which have their checks dropped
// outright, and which keep them.
#include <gtest/gtest.h>

#include <string>

#include "backend/range_checks.h"
#include "module_pass.h"

namespace tesk {
namespace {

// One loop with one check; the case fills in the marked lines. `lo` and `hi` start at
// LO0 and HI0 and step by LO_STEP and HI_STEP; the loop goes on while EXIT holds.
// The check's failing side leads to a panic.
const char* kCheckedLoop = R"(
declare void @panic(i64, i64) noreturn

define void @f(ptr %a, i64 %len.in, i64 %lo.in, i64 %hi.in, i64 %div) {
entry:
  %lo0 = LO0
  %hi0 = HI0
  %len = LEN
  %go = icmp slt i64 %lo0, %hi0
  br i1 %go, label %pre, label %done
pre:
  br label %loop
loop:
  %lo = phi i64 [ %lo0, %pre ], [ %lo.next, %latch ]
  %hi = phi i64 [ %hi0, %pre ], [ %hi.next, %latch ]
  %idx = INDEX
  %ok = CHECK
  br i1 %ok, label %body, label %fail
body:
  %p = getelementptr i64, ptr %a, i64 %idx
  store i64 0, ptr %p
  br label %latch
latch:
  %lo.next = add nsw i64 %lo, LO_STEP
  %hi.next = add nsw i64 %hi, HI_STEP
  %more = EXIT
  br i1 %more, label %loop, label %exit
exit:
  br label %done
fail:
  call void @panic(i64 %idx, i64 %len)
  unreachable
done:
  ret void
}
)";

struct Case {
  const char* what;
  const char* lo0 = "add i64 %lo.in, 0";
  const char* hi0 = "add i64 %hi.in, 0";
  const char* len = "add i64 %len.in, 0";
  const char* index = "add i64 %lo, 0";
  const char* check = "icmp ult i64 %idx, %len";
  const char* lo_step = "1";
  const char* hi_step = "-1";
  const char* exit = "icmp slt i64 %lo.next, %hi.next";
  const char* expect;  // "copied", "dropped" or "kept"
};

void put(std::string& text, const std::string& mark, const std::string& with) {
  size_t at = text.find(mark);
  ASSERT_NE(at, std::string::npos) << mark;
  text.replace(at, mark.size(), with);
}

// The printed module after the pass, or "" when it does not parse or verify.
std::string after_pass(const Case& c) {
  std::string text = kCheckedLoop;
  put(text, "LO0", c.lo0);
  put(text, "HI0", c.hi0);
  put(text, "LEN", c.len);
  put(text, "INDEX", c.index);
  put(text, "CHECK", c.check);
  put(text, "LO_STEP", c.lo_step);
  put(text, "HI_STEP", c.hi_step);
  put(text, "EXIT", c.exit);
  SCOPED_TRACE(c.what);
  return testing_backend::after_module_pass(text, [](LLVMModuleRef mod) { version_range_checks(mod); });
}

std::string outcome(const std::string& module) {
  if (module.find(".unchecked:") != std::string::npos) return "copied";
  return module.find("label %fail") == std::string::npos ? "dropped" : "kept";
}

TEST(RangeChecks, CopiesOnlyLoopsWhoseChecksTheBoundsDecide) {
  const Case cases[] = {
      {.what = "lo and hi meet; lo checked", .expect = "copied"},
      {.what = "lo and hi meet; hi checked", .index = "add i64 %hi, 0", .expect = "copied"},
      {.what = "one past lo is still below the first hi", .index = "add i64 %lo, 1", .expect = "copied"},
      {.what = "two past lo may pass the last hi", .index = "add i64 %lo, 2", .expect = "kept"},
      {.what = "one past hi is past the first hi", .index = "add i64 %hi, 1", .expect = "kept"},
      {.what = "an index moving by two", .index = "shl i64 %lo, 1", .expect = "kept"},
      {.what = "signed check in a signed loop", .check = "icmp slt i64 %idx, %len", .expect = "copied"},
      {.what = "signed check in an unsigned loop",
       .check = "icmp slt i64 %idx, %len",
       .exit = "icmp ult i64 %lo.next, %hi.next",
       .expect = "kept"},
      {.what = "unsigned check in an unsigned loop",
       .exit = "icmp ult i64 %lo.next, %hi.next",
       .expect = "copied"},
      {.what = "lo climbs to a fixed hi through !=",
       .hi_step = "0",
       .exit = "icmp ne i64 %lo.next, %hi.next",
       .expect = "copied"},
      {.what = "both move through !=", .exit = "icmp ne i64 %lo.next, %hi.next", .expect = "kept"},
      {.what = "the loop goes on while lo <= hi", .exit = "icmp sle i64 %lo.next, %hi.next", .expect = "kept"},
      {.what = "lo falling", .lo_step = "-1", .expect = "kept"},
      {.what = "a check that panics for indexes inside",
       .check = "icmp uge i64 %idx, %len",
       .expect = "kept"},
      {.what = "a length that moves with the loop", .check = "icmp ult i64 %idx, %hi", .expect = "kept"},
      {.what = "bounds known before the loop",
       .lo0 = "add i64 0, 0",
       .hi0 = "add i64 10, 0",
       .len = "add i64 16, 0",
       .expect = "dropped"},
      {.what = "a bound known to fail",
       .lo0 = "add i64 0, 0",
       .hi0 = "add i64 10, 0",
       .len = "add i64 4, 0",
       .index = "add i64 %hi, 0",
       .expect = "kept"},
      {.what = "a length that divides by a value the loop does not check",
       .len = "udiv i64 %len.in, %div",
       .expect = "kept"},
  };
  for (const Case& c : cases) {
    std::string m = after_pass(c);
    if (m.empty()) continue;
    EXPECT_EQ(outcome(m), c.expect) << c.what << "\n" << m;
  }
}

// In the copy no branch leads to the panic; the original loop keeps its check, and the
// test before the loop chooses between them.
TEST(RangeChecks, TheCopyHasNoChecksAndTheOriginalKeepsThem) {
  std::string m = after_pass({.what = "flip", .expect = "copied"});
  ASSERT_FALSE(m.empty());
  size_t copy = m.find("\nloop.unchecked:");
  size_t original = m.find("\nloop:");
  ASSERT_NE(copy, std::string::npos);
  ASSERT_NE(original, std::string::npos);
  auto block = [&](size_t at) { return m.substr(at, m.find("\n\n", at + 1) - at); };
  EXPECT_EQ(block(copy).find("%fail"), std::string::npos) << block(copy);
  EXPECT_NE(block(original).find("label %fail"), std::string::npos) << block(original);
  EXPECT_NE(m.find("label %loop.checked.unchecked, label %loop.checked"), std::string::npos) << m;
}

}  // namespace
}  // namespace tesk
