// A frame slot stays set until the last use of what it holds, whichever way the
// value travels before that use: through groups (insertvalue, extractvalue), phis,
// selects, the function's own stack memory, integers, calls and the return. Where
// the value goes out of sight, or a second return from setjmp may come back to it,
// the slot is never cleared; where its uses end it is, unless the path ends unreachable.
// A value written into memory an argument points to stays until every return.
#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/IRReader.h>

#include <string>
#include <vector>

#include "backend/frame_slots.h"

namespace tesk {
namespace slot_lifetimes_test {

// Slots a (16) and b (24) of a frame pushed as the IR text does; POP stands for the
// frame's pop before each return. %place is memory of the caller's (its place for the
// result, say), which the collector may not scan.
const char* kHead = R"(
@tesk__coro__gc_stack_sp = global ptr null
@keep = global ptr null
declare ptr @make()
declare void @collect()
declare void @use(ptr)
declare void @use_int(i64)
declare void @put(ptr, ptr)
declare {ptr, i32} @wrap(ptr)
declare i32 @again(ptr) returns_twice
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)
declare void @llvm.memcpy.p0.p0.i64(ptr, ptr, i64, i1)

define RESULT @f(i1 %c, ptr %place) {
start:
  %f = alloca [32 x i8], align 8
  %old = load ptr, ptr @tesk__coro__gc_stack_sp
  store ptr %f, ptr @tesk__coro__gc_stack_sp
  store ptr %old, ptr %f
  %slots = getelementptr i8, ptr %f, i64 16
  call void @llvm.memset.p0.i64(ptr %slots, i8 0, i64 16, i1 false)
  %a = getelementptr i8, ptr %f, i64 16
  %b = getelementptr i8, ptr %f, i64 24
  %v = call ptr @make()
  store ptr %v, ptr %a
)";

// Builds the whole module for one case: kHead with its result type filled in, then the case's body
// with every "POP" marker line expanded, then the brace that closes @f. The body supplies every
// terminator of @f after the prologue.
std::string module_text(const std::string& result, const std::string& body) {
  std::string text = kHead;
  // kHead names RESULT once, in the define line of @f, and 6 is the length of "RESULT". A "ptr"
  // case thus gives "define ptr @f(i1 %c, ptr %place)".
  text.replace(text.find("RESULT"), 6, result);
  std::string rest = body;
  // The frame's pop writes the saved %old back into the stack pointer global. It is a store whose
  // address is no GEP of the frame, so events never lists it.
  const std::string pop = "  store ptr %old, ptr @tesk__coro__gc_stack_sp\n";
  // Each search resumes just past the text put in, so the expansion itself is never scanned again.
  // A body with one "POP" line gets one restoring store, which then sits just above its ret.
  for (size_t at = rest.find("POP\n"); at != std::string::npos; at = rest.find("POP\n", at + pop.size())) {
    rest.replace(at, 4, pop);
  }
  return text + rest + "}\n";
}

// Gives the names events prints: "null" for a null pointer constant, otherwise the value's IR name
// without its sigil. Unnamed values such as the constant i64 8 or i1 false give "?", which is why
// the memcpy lines read "two, one, ?, ?".
std::string name_of(LLVMValueRef v) {
  if (LLVMIsAConstantPointerNull(v)) return "null";
  size_t len = 0;
  const char* name = LLVMGetValueName2(v, &len);
  return len ? std::string(name, len) : "?";
}

// The calls (but the prologue's memset), stores into slots and returns of @f, one
// line each, in block order.
std::vector<std::string> events(LLVMValueRef fn) {
  // In kHead the first instruction of the entry block is the alloca %f. Its address is how slot
  // stores are told apart from stores into other memory.
  LLVMValueRef frame = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(fn));
  std::vector<std::string> out;
  // Blocks are walked in their layout order, and instructions in order within each block. Events
  // from both arms of a branch therefore follow one another, as in the "fail" and "go" cases.
  for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
    for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
      if (LLVMIsACallInst(i)) {
        std::string callee = name_of(LLVMGetCalledValue(i));
        // rfind with position 0 tests only for a prefix. This drops every memset call, including
        // the prologue's zeroing of both slots, while calls such as llvm.memcpy are still listed.
        if (callee.rfind("llvm.memset", 0) == 0) continue;
        std::string line = callee + "(";
        // The argument count leaves out the callee, which is the call's last operand. Operands 0
        // to count minus one are therefore just the arguments.
        for (unsigned k = 0; k < LLVMGetNumArgOperands(i); k++) {
          if (k) line += ", ";
          line += name_of(LLVMGetOperand(i, k));
        }
        line += ")";
        // Only calls that produce a value get a "name = " prefix, so "v = make()" but "collect()".
        if (LLVMGetTypeKind(LLVMTypeOf(i)) != LLVMVoidTypeKind) line = name_of(i) + " = " + line;
        out.push_back(line);
      } else if (LLVMIsAStoreInst(i)) {
        // For a store, operand 1 is the address and operand 0 is the value written.
        LLVMValueRef to = LLVMGetOperand(i, 1);
        // Only stores through a GEP based directly on %f count. Stores to %buf, %place, @keep or
        // @tesk__coro__gc_stack_sp are skipped, and so is "store ptr %old, ptr %f", whose address
        // is %f itself.
        if (!LLVMIsAGetElementPtrInst(to) || LLVMGetOperand(to, 0) != frame) continue;
        LLVMValueRef index = LLVMGetOperand(to, 1);
        // A non-constant offset becomes -1 and is filtered out together with offsets below 16.
        // Slot a is offset 16 and slot b is offset 24, so a clearing store shows as "slot 16 =
        // null".
        long at = LLVMIsAConstantInt(index) ? static_cast<long>(LLVMConstIntGetSExtValue(index)) : -1;
        if (at >= 16) out.push_back("slot " + std::to_string(at) + " = " + name_of(LLVMGetOperand(i, 0)));
      } else if (LLVMIsAReturnInst(i)) {
        // A ret with a value prints that value's name, as in "ret g1". A void ret prints just
        // "ret".
        out.push_back(LLVMGetNumOperands(i) ? "ret " + name_of(LLVMGetOperand(i, 0)) : "ret");
      }
    }
  }
  // The list is compared whole, so an extra, missing or moved slot store makes the case fail.
  return out;
}

// One scenario: a name for SCOPED_TRACE, the result type of @f, the body after the prologue, and
// the exact events expected after the pass.
struct Case {
  const char* name;
  const char* result;
  const char* body;  // after `%v = make()` went into slot a
  // Every want list starts with "v = make()" and "slot 16 = v", because both come from kHead.
  std::vector<std::string> want;
};

// The table is a function-local static, built on the first call and then returned by reference on
// every call.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"a value used before the collection only is cleared before it", "void", R"(
  call void @use(ptr %v)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "use(v)", "slot 16 = null", "collect()", "ret"}},
      {"an integer loaded from the object is no reference", "void", R"(
  %n = load i64, ptr %v
  call void @collect()
  call void @use_int(i64 %n)
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "slot 16 = null", "collect()", "use_int(n)", "ret"}},
      {"a group built item by item is returned", "{ptr, ptr}", R"(
  %g0 = insertvalue {ptr, ptr} undef, ptr %v, 0
  %w = call ptr @make()
  store ptr %w, ptr %b
  %g1 = insertvalue {ptr, ptr} %g0, ptr %w, 1
POP
  ret {ptr, ptr} %g1
)",
       {"v = make()", "slot 16 = v", "w = make()", "slot 24 = w", "ret g1"}},
      {"a group taken apart again", "void", R"(
  %g = insertvalue {ptr, i64} undef, ptr %v, 0
  call void @collect()
  %x = extractvalue {ptr, i64} %g, 0
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(x)", "slot 16 = null", "collect()", "ret"}},
      {"a phi", "void", R"(
  br i1 %c, label %left, label %right
left:
  br label %join
right:
  br label %join
join:
  %p = phi ptr [ %v, %left ], [ null, %right ]
  call void @collect()
  call void @use(ptr %p)
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(p)", "slot 16 = null", "ret"}},
      {"a select of groups", "{ptr, ptr}", R"(
  %g = insertvalue {ptr, ptr} undef, ptr %v, 0
  %s = select i1 %c, {ptr, ptr} %g, {ptr, ptr} zeroinitializer
  call void @collect()
POP
  ret {ptr, ptr} %s
)",
       {"v = make()", "slot 16 = v", "collect()", "ret s"}},
      {"an element of stack memory, loaded back through another address", "void", R"(
  %buf = alloca [2 x ptr], align 8
  %in = getelementptr ptr, ptr %buf, i64 1
  store ptr %v, ptr %in
  call void @collect()
  %out = getelementptr i8, ptr %buf, i64 8
  %x = load ptr, ptr %out
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(x)", "slot 16 = null", "collect()", "ret"}},
      {"stack memory copied into other stack memory", "void", R"(
  %one = alloca ptr, align 8
  %two = alloca ptr, align 8
  store ptr %v, ptr %one
  call void @llvm.memcpy.p0.p0.i64(ptr %two, ptr %one, i64 8, i1 false)
  call void @collect()
  %x = load ptr, ptr %two
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "llvm.memcpy.p0.p0.i64(two, one, ?, ?)", "collect()", "use(x)",
        "slot 16 = null", "collect()", "ret"}},
      {"a round trip through an integer", "void", R"(
  %i = ptrtoint ptr %v to i64
  call void @collect()
  %p = inttoptr i64 %i to ptr
  call void @use(ptr %p)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(p)", "slot 16 = null", "collect()", "ret"}},
      {"a group a call returns from its argument", "void", R"(
  %g = call {ptr, i32} @wrap(ptr %v)
  call void @collect()
  %x = extractvalue {ptr, i32} %g, 0
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "g = wrap(v)", "collect()", "use(x)", "slot 16 = null", "collect()", "ret"}},
      {"the return itself", "ptr", R"(
  call void @collect()
POP
  ret ptr %v
)",
       {"v = make()", "slot 16 = v", "collect()", "ret v"}},
      {"stack memory a call may write the value into", "void", R"(
  %buf = alloca ptr, align 8
  call void @put(ptr %buf, ptr %v)
  call void @collect()
  %x = load ptr, ptr %buf
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "put(buf, v)", "collect()", "use(x)", "collect()", "ret"}},
      {"stack memory whose address escapes", "void", R"(
  %buf = alloca ptr, align 8
  store ptr %v, ptr %buf
  store ptr %buf, ptr @keep
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "ret"}},
      {"a store through a loaded address while stack memory escapes", "void", R"(
  %buf = alloca ptr, align 8
  call void @put(ptr %buf, ptr null)
  %obj = load ptr, ptr @keep
  store ptr %v, ptr %obj
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "put(buf, null)", "collect()", "ret"}},
      {"a store into an object while no stack memory escapes", "void", R"(
  %buf = alloca ptr, align 8
  store ptr null, ptr %buf
  %obj = load ptr, ptr @keep
  store ptr %v, ptr %obj
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "slot 16 = null", "collect()", "ret"}},
      {"a call that returns twice keeps every slot set", "void", R"(
  call void @use(ptr %v)
  %r = call i32 @again(ptr null)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "use(v)", "r = again(null)", "collect()", "ret"}},
      {"a call through a pointer does not", "void", R"(
  call void @use(ptr %v)
  %fp = load ptr, ptr @keep
  call void %fp()
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "use(v)", "slot 16 = null", "fp()", "collect()", "ret"}},
      {"a path that ends unreachable keeps its slots, the one that goes on clears them", "void", R"(
  br i1 %c, label %fail, label %go
fail:
  call void @use(ptr %v)
  call void @collect()
  unreachable
go:
  call void @collect()
  call void @use(ptr %v)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "use(v)", "collect()", "collect()", "use(v)", "slot 16 = null", "collect()",
        "ret"}},
      {"a path that ends unreachable without a use", "void", R"(
  br i1 %c, label %fail, label %go
fail:
  call void @collect()
  unreachable
go:
  call void @use(ptr %v)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(v)", "slot 16 = null", "collect()", "ret"}},
      {"stack memory reached through a phi of addresses", "void", R"(
  %one = alloca ptr, align 8
  %two = alloca ptr, align 8
  br i1 %c, label %left, label %right
left:
  br label %join
right:
  br label %join
join:
  %to = phi ptr [ %one, %left ], [ %two, %right ]
  store ptr %v, ptr %to
  call void @collect()
  %x = load ptr, ptr %two
  call void @use(ptr %x)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "use(x)", "slot 16 = null", "collect()", "ret"}},
      {"a value written into the caller's memory stays until the return", "void", R"(
  %item = getelementptr {i64, ptr}, ptr %place, i32 0, i32 1
  store ptr %v, ptr %item
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "ret"}},
      {"on every path to a return, and no further where none follows", "void", R"(
  store ptr %v, ptr %place
  br i1 %c, label %fail, label %go
fail:
  call void @collect()
  unreachable
go:
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "collect()", "collect()", "ret"}},
      {"stack memory copied into the caller's memory", "void", R"(
  %buf = alloca [2 x ptr], align 8
  %in = getelementptr ptr, ptr %buf, i64 1
  store ptr %v, ptr %in
  call void @llvm.memcpy.p0.p0.i64(ptr %place, ptr %buf, i64 16, i1 false)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "llvm.memcpy.p0.p0.i64(place, buf, ?, ?)", "collect()", "ret"}},
      {"a value a call may write into the caller's memory", "void", R"(
  call void @put(ptr %place, ptr %v)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "put(place, v)", "collect()", "ret"}},
      {"the other slot, whose value stays here, is cleared", "void", R"(
  store ptr %v, ptr %place
  %w = call ptr @make()
  store ptr %w, ptr %b
  call void @use(ptr %w)
  call void @collect()
POP
  ret void
)",
       {"v = make()", "slot 16 = v", "w = make()", "slot 24 = w", "use(w)", "slot 24 = null", "collect()", "ret"}},
  };
  return table;
}

// Each case gets its own context and module: it is parsed, clear_dead_slots is run on it, the
// result is verified, and the events of @f are compared with the case's want list.
TEST(SlotLifetimes, SlotsStaySetUntilTheLastUseOfTheirValue) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string text = module_text(c.result, c.body);
    // A fresh context per case keeps the modules from sharing names or types. It is disposed on
    // every path out of the iteration.
    LLVMContextRef ctx = LLVMContextCreate();
    // The text is copied into the buffer, and LLVMParseIRInContext takes ownership of that buffer,
    // so it is never disposed here.
    LLVMMemoryBufferRef buf = LLVMCreateMemoryBufferWithMemoryRangeCopy(text.data(), text.size(), "slots.ll");
    LLVMModuleRef mod = nullptr;
    char* msg = nullptr;
    // A nonzero result means the text did not parse. The failure is reported with the diagnostic
    // and the full module text, and continue lets the remaining cases still run.
    if (LLVMParseIRInContext(ctx, buf, &mod, &msg)) {
      ADD_FAILURE() << (msg ? msg : "") << "\n" << text;
      LLVMDisposeMessage(msg);
      LLVMContextDispose(ctx);
      continue;
    }
    // The pass rewrites every function in the module in place, and only @f is examined afterwards.
    clear_dead_slots(mod);
    char* error = nullptr;
    // LLVMReturnStatusAction returns true for a broken module instead of aborting, and leaves the
    // description in error. The inserted clearing stores must leave the module valid.
    EXPECT_FALSE(LLVMVerifyModule(mod, LLVMReturnStatusAction, &error)) << error;
    LLVMDisposeMessage(error);
    // LLVMGetNamedFunction takes the name without the "@", so "f" finds @f.
    EXPECT_EQ(events(LLVMGetNamedFunction(mod, "f")), c.want);
    // The module belongs to ctx, so it is disposed before the context.
    LLVMDisposeModule(mod);
    LLVMContextDispose(ctx);
  }
}

}  // namespace slot_lifetimes_test
}  // namespace tesk
