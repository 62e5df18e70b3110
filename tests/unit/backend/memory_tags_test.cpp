// Property tags claim that two accesses never meet. Only the functions the module
// lists as the runtime's container and text code take them: the program's own code
// and the rest of the runtime may view any address through a struct or class, so a
// reference they hold may start inside another object.
#include <gtest/gtest.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <map>
#include <string>
#include <vector>

#include "backend/memory_tags.h"

namespace tesk {
namespace {

// One body for every function: a reference read from the receiver's property at 8,
// and a property at 16 of what it refers to, read and written.
std::string peek(const std::string& name) {
  return "define i64 @" + name +
         "(ptr %arg.this.0) {\n"
         "  %f = getelementptr i8, ptr %arg.this.0, i32 8\n"
         "  %o = load ptr, ptr %f\n"
         "  %p = getelementptr i8, ptr %o, i32 16\n"
         "  %v = load i64, ptr %p\n"
         "  store i64 1, ptr %p\n"
         "  ret i64 %v\n"
         "}\n";
}

// Tagged accesses per function after marking a module of these functions that lists
// `listed` as the runtime's, with tesk__type__Box__peek called by `caller` with `arg`
// (instructions defining %arg).
std::map<std::string, int> tagged(const std::string& functions, const std::vector<std::string>& listed,
                                  const std::string& arg, bool whole_program) {
  std::string text = "declare ptr @make()\n" + functions;
  if (!listed.empty()) {
    text += "!tesk.tagged = !{!0}\n!0 = !{";
    for (size_t k = 0; k < listed.size(); k++) text += (k ? ", !\"" : "!\"") + listed[k] + "\"";
    text += "}\n";
  }
  if (!arg.empty()) {
    text += "define void @caller() {\n" + arg +
            "  %r = call i64 @tesk__type__Box__peek(ptr %arg)\n  ret void\n}\n";
  }
  LLVMContextRef ctx = LLVMContextCreate();
  LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "tags.ll");
  LLVMModuleRef mod = nullptr;
  char* msg = nullptr;
  std::map<std::string, int> out;
  if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
    ADD_FAILURE() << (msg ? msg : "") << "\n" << text;
    LLVMContextDispose(ctx);
    return out;
  }
  mark_property_accesses(mod, whole_program);
  unsigned tbaa = LLVMGetMDKindIDInContext(ctx, "tbaa", 4);
  for (LLVMValueRef fn = LLVMGetFirstFunction(mod); fn; fn = LLVMGetNextFunction(fn)) {
    size_t len = 0;
    const char* chars = LLVMGetValueName2(fn, &len);
    std::string name(chars, len);
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        if (LLVMGetMetadata(i, tbaa)) out[name]++;
      }
    }
  }
  LLVMDisposeModule(mod);
  LLVMContextDispose(ctx);
  return out;
}

TEST(MemoryTags, OnlyTheListedFunctionsTagTheirProperties) {
  struct Case {
    const char* name;
    bool listed;
    int per_unit;  // tagged accesses in a module of one unit
    int whole;     // and in a module of the whole program
  };
  // The loaded reference's two accesses; the receiver's own only where every call
  // gives a whole object (the caller passes what a call returned).
  const Case cases[] = {
      {"tesk__type__Box__peek", true, 2, 3},
      // No call in the whole program gives it anything but objects: none at all.
      {"tesk__type__Box__other", true, 2, 3},
      // A program's `extend` of a runtime class has the class's prefix but is not
      // listed; nor is a program's own function.
      {"tesk__type__Box__extended", false, 0, 0},
      {"user_peek", false, 0, 0},
      {"main__peek", false, 0, 0},
      // The rest of the runtime views raw memory through classes.
      {"tesk__gc__peek", false, 0, 0},
  };
  std::string functions;
  std::vector<std::string> listed;
  for (const Case& c : cases) {
    functions += peek(c.name);
    if (c.listed) listed.push_back(c.name);
  }
  for (bool whole : {false, true}) {
    auto counts = tagged(functions, listed, "  %arg = call ptr @make()\n", whole);
    for (const Case& c : cases) {
      EXPECT_EQ(counts[c.name], whole ? c.whole : c.per_unit) << c.name << (whole ? " (whole program)" : "");
    }
    EXPECT_EQ(counts["caller"], 0);
    // Without the list nothing is tagged.
    auto none = tagged(functions, {}, "  %arg = call ptr @make()\n", whole);
    for (const Case& c : cases) EXPECT_EQ(none[c.name], 0) << c.name;
  }
}

// A caller that passes an address inside an object (a view) keeps the receiver's
// accesses untagged in a module of the whole program; the loaded reference's stay.
TEST(MemoryTags, AViewPassedOnIsNoWholeObject) {
  const std::string views[] = {
      "  %obj = call ptr @make()\n  %arg = getelementptr i8, ptr %obj, i64 8\n",
      "  %obj = call ptr @make()\n  %arg = getelementptr i8, ptr %obj, i32 8\n",
      "  %obj = call ptr @make()\n  %w = ptrtoint ptr %obj to i64\n  %x = add i64 %w, 8\n"
      "  %arg = inttoptr i64 %x to ptr\n",
  };
  for (const std::string& view : views) {
    auto counts = tagged(peek("tesk__type__Box__peek"), {"tesk__type__Box__peek"}, view, true);
    EXPECT_EQ(counts["tesk__type__Box__peek"], 2) << view;
  }
}

}  // namespace
}  // namespace tesk
