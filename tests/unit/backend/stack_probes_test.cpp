// Which frames get stack probes, and of what size: on AArch64 the largest allocations of
// a frame over the limit move into one block taken after a probe, small frames stay as
// they are; x86-64 gets the function attribute, except on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/stack_probes.h"
#include "module_pass.h"

namespace tesk {
namespace {

// The printed module after the pass, or "" when it does not parse or verify; `changed`
// gets the pass's count.
std::string probed(const std::string& ir, const char* os, const char* arch, unsigned* changed) {
  return testing_backend::after_module_pass(ir, [&](LLVMModuleRef mod) { *changed = probe_stack_frames(mod, os, arch); });
}

// A function that takes ALLOCAS only on the branch where %go holds, each passed to @use.
std::string branched_frame(const std::string& allocas, const std::string& uses) {
  return "declare void @use(ptr)\n"
         "define void @f(i1 %go) {\n"
         "entry:\n"
         "  br i1 %go, label %more, label %done\n"
         "more:\n" +
         allocas + uses +
         "  br label %done\n"
         "done:\n"
         "  ret void\n"
         "}\n";
}

// A function whose entry block holds ALLOCAS, each passed to @use.
std::string frame(const std::string& allocas, const std::string& uses) {
  return "declare void @use(ptr)\n"
         "define void @f() {\n" +
         allocas + uses +
         "  ret void\n"
         "}\n";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(StackProbes, Arm64MovesTheLargestAllocationsOfAFrameOverTheLimitIntoOneProbedBlock) {
  struct Case {
    const char* what;
    std::string ir;
    unsigned changed;
    // Parts the printed module holds (each once) and parts it does not hold.
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const std::string use_a = "  call void @use(ptr %a)\n";
  const std::string use_ab = use_a + "  call void @use(ptr %b)\n";
  const std::string use_abc = use_ab + "  call void @use(ptr %c)\n";
  std::vector<Case> cases = {
      {"2048 bytes: at the limit, unchanged",
       frame("  %a = alloca [256 x i64], align 8\n", use_a),
       0,
       {"%a = alloca [256 x i64], align 8"},
       {"asm", "alloca i8"}},
      {"2056 bytes: over it, the whole of it probed",
       frame("  %a = alloca [257 x i64], align 8\n", use_a),
       1,
       {"call i64 asm sideeffect", "(i64 2064)", "%a = alloca i8, i64 %", "align 16"},
       {"[257 x i64]"}},
      {"1600 + 800 bytes: the larger one moves, the rest fits",
       frame("  %a = alloca [200 x i64], align 8\n  %b = alloca [100 x i64], align 8\n", use_ab),
       1,
       {"(i64 1600)", "%a = alloca i8, i64 %", "%b = alloca [100 x i64], align 8"},
       {"[200 x i64]"}},
      {"2400 + 2240 + 80 bytes: two move, one block, the second at its offset",
       frame("  %a = alloca [300 x i64], align 8\n  %b = alloca [280 x i64], align 8\n"
             "  %c = alloca [10 x i64], align 8\n",
             use_abc),
       1,
       {"(i64 4640)", "%a = alloca i8, i64 %", "%b = getelementptr inbounds i8, ptr %a, i64 2400",
        "%c = alloca [10 x i64], align 8"},
       {"[300 x i64]", "[280 x i64]"}},
      {"a block over-aligned: the block takes its alignment",
       frame("  %a = alloca [100 x i64], align 8\n  %b = alloca [300 x i64], align 64\n", use_ab),
       1,
       {"(i64 2400)", "%b = alloca i8, i64 %", "align 64", "%a = alloca [100 x i64], align 8"},
       {"[300 x i64]"}},
      {"unoptimised: the locals' block joins the entry block and is probed as a frame",
       "declare void @use(ptr)\n"
       "define void @f() {\n"
       "start:\n"
       "  br label %code\n"
       "code:\n"
       "  %a = alloca [300000 x i64], align 8\n"
       "  call void @use(ptr %a)\n"
       "  ret void\n"
       "}\n",
       1,
       {"(i64 2400000)", "%a = alloca i8, i64 %"},
       {"[300000 x i64]", "code:"}},
      {"a size known only when run is probed before it is taken",
       "declare void @use(ptr)\n"
       "define void @f(i1 %go, i64 %n) {\n"
       "entry:\n"
       "  br i1 %go, label %more, label %done\n"
       "more:\n"
       "  %a = alloca i64, i64 %n, align 8\n"
       "  call void @use(ptr %a)\n"
       "  br label %done\n"
       "done:\n"
       "  ret void\n"
       "}\n",
       1,
       {"mul i64 %n, 8", "call i64 asm sideeffect", "%a = alloca i64, i64 %n, align 8"},
       {}},
      {"constant allocations taken when reached: a run over the limit is probed",
       branched_frame("  %a = alloca [200 x i64], align 8\n  %b = alloca [100 x i64], align 8\n", use_ab),
       1,
       {"(i64 2400)", "%a = alloca [200 x i64], align 8", "%b = alloca [100 x i64], align 8"},
       {}},
      {"and one within it is not",
       branched_frame("  %a = alloca [200 x i64], align 8\n", use_a),
       0,
       {"%a = alloca [200 x i64], align 8"},
       {"asm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned changed = 99;
    std::string out = probed(c.ir, "linux", "arm64", &changed);
    EXPECT_EQ(changed, c.changed);
    for (const std::string& part : c.has) EXPECT_EQ(count(out, part), 1u) << part << "\n" << out;
    for (const std::string& part : c.lacks) EXPECT_EQ(count(out, part), 0u) << part << "\n" << out;
    EXPECT_EQ(count(out, "probe-stack"), 0u) << out;
  }
}

TEST(StackProbes, X86GetsTheAttributeOnEveryDefinitionButOnWindows) {
  const std::string ir = frame("  %a = alloca [300000 x i64], align 8\n", "  call void @use(ptr %a)\n") +
                         "define void @g() {\n  ret void\n}\n";
  struct Case {
    const char* os;
    unsigned changed;
  };
  for (const Case& c : {Case{"linux", 2}, Case{"macos", 2}, Case{"win", 0}}) {
    SCOPED_TRACE(c.os);
    unsigned changed = 99;
    std::string out = probed(ir, c.os, "x64", &changed);
    EXPECT_EQ(changed, c.changed);
    // Both functions name the one attribute group that holds it.
    EXPECT_EQ(count(out, "\"probe-stack\"=\"inline-asm\""), c.changed ? 1u : 0u) << out;
    EXPECT_EQ(count(out, "() #"), c.changed) << out;
    // The frame itself is the code generator's business there.
    EXPECT_EQ(count(out, "alloca [300000 x i64]"), 1u);
    EXPECT_EQ(count(out, "asm sideeffect"), 0u);
  }
}

}  // namespace
}  // namespace tesk
