// Units assembled by the IR writer (unit_ir_text) go through LLVM for every target and
// through the driver's entry of Stage 3.4 and 4.
#include <gtest/gtest.h>

#include "backend/imports.h"
#include "backend/llvm_object.h"
#include "backend/stage_objects.h"
#include "backend_fixture.h"
#include "ir/context.h"
#include "ir/data.h"
#include "ir/unit_ir.h"
#include "model/records.h"

namespace tesk {
namespace {

using namespace testing_backend;

// A unit holding one used function that returns nothing.
Unit* unit_with_function(Build* b, const std::string& dir, const std::string& name) {
  Unit* u = add_unit(b, dir, name);
  Type* void_type = b->make<Type>();
  void_type->build = b;
  Func* f = b->make<Func>();
  f->unit = u;
  f->export_name = name + "__run";
  f->display_name = name + ":run";
  f->ir_return_type = void_type;
  f->ir_text = "() #0 {\nstart:\n  ret void\n}\n";
  f->used = 1;
  u->funcs.push_back(f);
  return u;
}

TEST(WriterUnits, AssembledUnitBecomesAnObjectForEveryTarget) {
  init_llvm_targets();
  const std::pair<const char*, const char*> targets[] = {
      {"linux", "x64"}, {"linux", "arm64"}, {"macos", "x64"}, {"macos", "arm64"}, {"win", "x64"}};
  std::string dir = make_temp_dir();
  for (auto [os, arch] : targets) {
    SCOPED_TRACE(std::string(os) + "-" + arch);
    std::unique_ptr<Build> b = std::make_unique<Build>();
    b->target = target_of("linux", os, arch);
    Unit* u = unit_with_function(b.get(), dir, std::string("u_") + os + "_" + arch);
    std::string text = unit_ir_text(get_unit_ir(u));
    ASSERT_TRUE(write_file(u->ir_path, text));
    auto err = compile_ir_file(u->ir_path, u->prev_ir_path, u->o_path, b->target, true);
    ASSERT_FALSE(err) << *err << "\n" << text;
    std::string syms = run_tool({"llvm-objdump-15", "-t", u->o_path});
    EXPECT_NE(syms.find(u->name + "__run"), std::string::npos) << syms;
  }
}

TEST(WriterUnits, DriverEntryWritesIrOutput) {
  std::string dir = make_temp_dir();
  std::unique_ptr<Build> b = std::make_unique<Build>();
  b->target = target_of("linux", "linux", "x64");
  b->mode = BUILD_IR;
  b->out_path = path_join(dir, "out.ir");
  Unit* u = unit_with_function(b.get(), dir, "single");
  stage_objects_and_link(b.get());
  auto out = read_file(b->out_path);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("define dso_local void @single__run() #0 {"), std::string::npos) << *out;
  // No object was made, so no stamp may claim one.
  EXPECT_FALSE(path_exists(u->prev_ir_path));
  EXPECT_FALSE(path_exists(u->o_path));
}

// ---- A whole program assembled by the IR writer, through the driver's entry ----

Type* int32_type(Build* b) {
  Class* c = b->make<Class>();
  c->build = b;
  c->kind = CLASS_INTEGER;
  c->size = 4;
  c->signed_ = 1;
  c->name = "i32";
  Type* t = b->make<Type>();
  t->kind = TYPE_INT;
  t->build = b;
  t->class_ = c;
  t->signed_ = 1;
  return t;
}

Func* writer_func(Build* b, Unit* u, const std::string& name, Type* ret) {
  Func* f = b->make<Func>();
  f->build = b;
  f->unit = u;
  f->name = name;
  f->export_name = name;
  f->display_name = u->name + ":" + name;
  f->return_type = ret;
  f->ir_return_type = ret;
  f->used = 1;
  u->funcs.push_back(f);
  return f;
}

// Unit "main" calls greet() of unit "greet", which prints the greeting through libc's
// puts, declared in its own unit without a body. Each call makes new records, as each
// build of the compiler does.
std::unique_ptr<Build> writer_program(const std::string& dir, const std::string& greeting) {
  auto b = std::make_unique<Build>();
  b->target = target_of("linux", "linux", "x64");
  b->cache_dir = dir;
  b->out_path = path_join(dir, "app");
  b->verbose = 3;
  add_runtime_package(b.get(), dir);
  Type* i32 = int32_type(b.get());
  Type* void_type = b->make<Type>();
  void_type->build = b.get();
  Type* ptr = b->make<Type>();
  ptr->kind = TYPE_POINTER;
  ptr->build = b.get();

  Unit* main_unit = add_unit(b.get(), dir, "main");
  Unit* greet_unit = add_unit(b.get(), dir, "greet");

  Func* puts = writer_func(b.get(), greet_unit, "puts", i32);
  puts->no_body = 1;
  FuncArg* text_arg = b->make<FuncArg>();
  text_arg->name = "text";
  text_arg->type = ptr;
  text_arg->decl = b->make<Decl>();
  text_arg->decl->type = ptr;
  puts->args.push_back(text_arg);

  Func* greet = writer_func(b.get(), greet_unit, "greet", void_type);
  StringConst* sc = unit_string_const(greet_unit, greeting);
  sc->used = 1;
  greet->used_strings.push_back(sc);
  greet->called.push_back(puts);
  // The bytes of a string constant start 16 bytes in: header, then length.
  // The function's text is a view: the build keeps what it views.
  greet->ir_text = *b->make<std::string>("() {\nstart:\n  %.0 = getelementptr i8, ptr @" + sc->symbol +
                                         ", i32 16\n  %.1 = call i32 @puts(ptr %.0)\n  ret void\n}\n\n");

  Func* main_fn = writer_func(b.get(), main_unit, "main", i32);
  main_fn->called.push_back(greet);
  main_fn->ir_text = "() {\nstart:\n  call void @greet()\n  ret i32 0\n}\n\n";

  auto* libc = b->make<LinkLibrary>(LinkLibrary{LINK_DYNAMIC, "c"});
  greet_unit->links.push_back(libc);
  b->links.push_back(libc);
  return b;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(WriterUnits, ProgramBuildsRunsAndRebuildsOnlyWhatChanged) {
  ExitThrows exits;
  ScopedUnsetEnv no_term("TERM");
  std::string dir = make_temp_dir();
  const std::string started = "> Stage 3.4: Generating object file: ";
  auto build = [&](Build* b) {
    int code = 0;
    std::string out = capture_stdout([&] { stage_objects_and_link(b); }, &code);
    EXPECT_EQ(code, -1) << out;
    return out;
  };

  auto first = writer_program(dir, "hello from the writer");
  std::string out = build(first.get());
  EXPECT_EQ(count_of(out, started), 2u) << out;
  EXPECT_NE(out.find("> Stage 4: Link executable\n"), std::string::npos) << out;
  EXPECT_EQ(run_tool({first->out_path}), "hello from the writer\n");
  auto greet_ir = read_file(first->units[1]->ir_path);
  ASSERT_TRUE(greet_ir);
  EXPECT_NE(greet_ir->find("declare i32 @puts(ptr noundef nonnull)\n"), std::string::npos) << *greet_ir;

  // The same program again: the assembled text is unchanged, so no thread starts and
  // the first build's objects are linked.
  ASSERT_EQ(::unlink(first->out_path.c_str()), 0);
  auto second = writer_program(dir, "hello from the writer");
  out = build(second.get());
  EXPECT_EQ(count_of(out, started), 0u) << out;
  EXPECT_EQ(count_of(out, "> Waiting for Thread: "), 0u) << out;
  EXPECT_EQ(run_tool({second->out_path}), "hello from the writer\n");

  // Another greeting changes greet's IR: greet is compiled again, and so is main,
  // which took greet in to inline it.
  auto third = writer_program(dir, "changed greeting");
  out = build(third.get());
  EXPECT_EQ(count_of(out, started), 2u) << out;
  EXPECT_NE(out.find(started + third->units[1]->o_path + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(started + third->units[0]->o_path + "\n"), std::string::npos) << out;
  EXPECT_EQ(run_tool({third->out_path}), "changed greeting\n");

  // --clean compiles every used unit although nothing changed.
  auto clean = writer_program(dir, "changed greeting");
  clean->clean = 1;
  out = build(clean.get());
  EXPECT_EQ(count_of(out, started), 2u) << out;
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

using namespace testing_backend;

// main takes greet in: greet's body as an available_externally definition, with what
// it names declared: puts, and its string constant defined exactly as greet's unit
// defines it (one symbol the linker keeps once, never a copy of its own). greet calls only a C function
// and takes nothing. A body over the size limit, or one naming a symbol or string
// constant the build has no record of, stays out.
TEST(WriterUnits, UnitTakesInTheSmallFunctionsItCalls) {
  std::string dir = make_temp_dir();
  auto b = writer_program(dir, "hello");
  choose_imports(b.get());
  const std::string& taken = b->units[0]->imports;
  EXPECT_NE(taken.find("; Import: greet\n"), std::string::npos) << taken;
  EXPECT_NE(taken.find("define available_externally void @greet() {\n"), std::string::npos) << taken;
  EXPECT_NE(taken.find("declare i32 @puts(ptr noundef nonnull)\n"), std::string::npos) << taken;
  StringConst* greeting = b->units[1]->funcs[1]->used_strings[0];
  std::string line = "@" + greeting->symbol + " = linkonce_odr hidden global <{ i64, i64, [6 x i8] }>";
  EXPECT_NE(taken.find(line), std::string::npos) << taken;
  EXPECT_NE(taken.find("getelementptr i8, ptr @" + greeting->symbol + ", i32 16\n"), std::string::npos) << taken;
  EXPECT_TRUE(b->units[1]->imports.empty()) << b->units[1]->imports;
  // greet's unit defines the same constant, byte for byte; main's unit has none of its
  // own, and neither needs an alias.
  std::string greet_text = unit_ir_text(get_unit_ir(b->units[1]));
  size_t at = greet_text.find(line);
  ASSERT_NE(at, std::string::npos) << greet_text;
  std::string defined = greet_text.substr(at, greet_text.find('\n', at) + 1 - at);
  EXPECT_NE(taken.find(defined), std::string::npos) << defined << taken;
  EXPECT_EQ(count_of(greet_text, "alias"), 0u);
  EXPECT_EQ(count_of(unit_ir_text(get_unit_ir(b->units[0])), "alias"), 0u);
  // Neither unit holds code of the runtime's containers: no function takes property
  // tags, and no piece lists one.
  EXPECT_EQ(greet_text.find(kTaggedFunctions), std::string::npos) << greet_text;
  EXPECT_EQ(taken.find(kTaggedFunctions), std::string::npos) << taken;
  std::string listed;
  ir_tagged_functions(listed, {b->units[1]->funcs[1], b->units[0]->funcs[0]});
  EXPECT_EQ(listed, "!tesk.tagged = !{!0}\n!0 = !{!\"greet\", !\"main\"}\n");
  // A name with characters a metadata string cannot hold as they are.
  std::string greet_name = b->units[1]->funcs[1]->export_name;
  b->units[1]->funcs[1]->export_name = "Vec\"push\\\n";
  listed.clear();
  ir_tagged_functions(listed, {b->units[1]->funcs[1]});
  b->units[1]->funcs[1]->export_name = greet_name;
  EXPECT_EQ(listed, "!tesk.tagged = !{!0}\n!0 = !{!\"Vec\\22push\\5C\\0A\"}\n");

  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      {"too long", "() {\nstart:\n" + std::string(8000, ';') + "\n  ret void\n}\n\n"},
      {"names an unknown symbol", "() {\nstart:\n  call void @nowhere()\n  ret void\n}\n\n"},
      {"names a string constant it does not use",
       "() {\nstart:\n  %.0 = getelementptr i8, ptr @" + ir_string_symbol("not used") + ", i32 16\n  ret void\n}\n\n"},
  };
  for (const Case& c : cases) {
    auto other = writer_program(dir, "hello");
    other->units[1]->funcs[1]->ir_text = c.text;
    choose_imports(other.get());
    EXPECT_TRUE(other->units[0]->imports.empty()) << c.why << "\n" << other->units[0]->imports;
  }
}

// The imports reach the optimiser only: main's object calls puts itself and neither
// defines nor calls greet, and names greet's string constant; a piece LLVM does not accept is left out; the stamp holds
// the text and the imports, so the same text with other imports is compiled again.
TEST(WriterUnits, ImportsAreInlinedAndStamped) {
  init_llvm_targets();
  std::string dir = make_temp_dir();
  auto b = writer_program(dir, "hello");
  choose_imports(b.get());
  Unit* main_unit = b->units[0];
  std::string text = unit_ir_text(get_unit_ir(main_unit));
  std::string imports = "; Import: broken\ndefine available_externally void @broken() {\n  ret i32 0\n}\n" +
                        main_unit->imports;
  auto err = compile_ir_text(text, main_unit->ir_path, main_unit->prev_ir_path, main_unit->o_path, b->target, true,
                             "", true, imports);
  ASSERT_FALSE(err) << *err;
  std::string syms = run_tool({"llvm-objdump-15", "-t", main_unit->o_path});
  EXPECT_NE(syms.find("*UND*\t0000000000000000 puts"), std::string::npos) << syms;
  EXPECT_EQ(syms.find(" greet\n"), std::string::npos) << syms;
  // The inlined body's greeting is the program's one constant: main's object holds a
  // weak copy, which the linker merges with greet's.
  std::string greeting = b->units[1]->funcs[1]->used_strings[0]->symbol;
  EXPECT_NE(syms.find(" w "), std::string::npos) << syms;
  EXPECT_NE(syms.find(".hidden " + greeting + "\n"), std::string::npos) << syms;
  EXPECT_TRUE(file_equals(main_unit->prev_ir_path, stamp_of(text, b->target, true, imports)));
  EXPECT_FALSE(file_equals(main_unit->prev_ir_path, stamp_of(text, b->target, true)));
}

}  // namespace
}  // namespace tesk
