/*
 * Checks how Stage 3 sizes allocations and lays out a function's GC frame. Each test builds a
 * World from declaration texts, then calls layout_gc_slots, insert_gc_frame or parse_function_ast,
 * inside run so that errors are captured. Layout must come before frame insertion, because
 * insert_gc_frame reads the slot counts, offsets and hidden stable-stack decl that layout leaves
 * on the FuncAst. parse_function_ast does both itself.
 */
#include "fixture.h"

namespace tesk::s3test {
namespace {

const char* kDecls =
    "class Obj {\n    n: int\n}\n"
    "struct Pair {\n    a: int\n    b: i32\n}\n"
    "fn one(o: Obj, n: int) {\n}\n"
    "fn empty() {\n}\n";

// Up to 128 bytes the classes go in steps of 8, with index = ceil(bytes/8) - 1 and 0 bytes sharing
// index 0. For example, 12 gives ceil(1.5) - 1 = 1 and an item of 16. Above 128 the item size
// doubles each class, so 129 gives index 16 and 256 bytes.
TEST(SizeClass, Table) {
  World w({kDecls});
  struct Case {
    u64 bytes, index, item;
  } cases[] = {{0, 0, 8}, {1, 0, 8},   {8, 0, 8},     {9, 1, 16},     {12, 1, 16},    {16, 1, 16},
               {121, 15, 128}, {128, 15, 128}, {129, 16, 256}, {256, 16, 256}, {257, 17, 512},
               {512, 17, 512}, {513, 18, 1024}};
  for (const Case& c : cases) {
    SizeClass sc = size_class(w.b, c.bytes);
    EXPECT_EQ(sc.index, c.index) << c.bytes;
    EXPECT_EQ(sc.item_size, c.item) << c.bytes;
    // Whatever the class, the item must be at least as large as the request.
    EXPECT_GE(sc.item_size, c.bytes) << c.bytes;
  }
}

TEST(LayoutGcSlots, SlotsForGcLocalsAndAssignedArgs) {
  World w({kDecls});
  Func* f = w.fn("one");
  Type* obj = w.must_cls("Obj")->get_type();
  Outcome o = run([&] {
    f->init_scope();
    Decl* x = w.local(f, "x", obj);
    Decl* n = w.local(f, "n2", w.core("int"));
    Decl* y = w.local(f, "y", obj);
    // Only the two Obj locals get 8-byte slots, in declaration order. The int local n gets no
    // slot, and its offset stays at 0.
    layout_gc_slots(f);
    FuncAst* a = f->get_ast();
    // The argument `o` is never assigned: no slot.
    EXPECT_EQ(a->gc_slot_count, 2u);
    EXPECT_EQ(a->slot_bytes, 16u);
    EXPECT_EQ(x->offset, 0u);
    EXPECT_EQ(y->offset, 8u);
    ASSERT_EQ(a->gc_decls.size(), 2u);
    EXPECT_EQ(a->gc_decls[0], x);
    EXPECT_EQ(a->gc_decls[1], y);
    EXPECT_EQ(n->offset, 0u);
    EXPECT_TRUE(f->has_gc_slots);
    EXPECT_EQ(a->stable_stack_decl, nullptr);

    // Assigned anywhere in the body, the argument lives in memory and takes a slot.
    f->args[0]->decl->in_memory = 1;
    layout_gc_slots(f);
    EXPECT_EQ(a->gc_slot_count, 3u);
    EXPECT_EQ(f->args[0]->decl->offset, 0u);
    EXPECT_EQ(x->offset, 8u);
    EXPECT_EQ(a->gc_decls.size(), 3u);
  });
  EXPECT_FALSE(o.failed) << o.out;
}

TEST(LayoutGcSlots, StableLocalsAndNoGcSlots) {
  World w({kDecls});
  Func* f = w.fn("empty");
  Outcome o = run([&] {
    f->init_scope();
    // The stable Pair lives in the stable area, not in a GC slot. Its 12 bytes are rounded to 16,
    // the item size of its size class.
    Decl* pair = w.local(f, "p", w.must_cls("Pair")->get_type()->sub);  // 12 bytes inline
    pair->make_stable();
    Decl* g = w.local(f, "g", w.must_cls("Obj")->get_type());
    layout_gc_slots(f);
    FuncAst* a = f->get_ast();
    EXPECT_EQ(a->stable_bytes, 16u);
    EXPECT_EQ(pair->offset, 0u);
    ASSERT_NE(a->stable_stack_decl, nullptr);
    EXPECT_EQ(a->stable_stack_decl->name, "tesk_stable_stack");
    EXPECT_EQ(a->stable_stack_decl->ir_name, "%tesk_stable_stack");
    EXPECT_TRUE(a->stable_stack_decl->is_gc);
    // g takes slot 0. The hidden pointer to the stable area takes the next 8 bytes, making two GC
    // slots in all.
    EXPECT_EQ(a->stable_stack_decl->offset, 8u);  // after g's slot
    EXPECT_EQ(g->offset, 0u);
    EXPECT_EQ(a->gc_slot_count, 2u);
    // The order is the stable local first, then g at index 1, then the hidden decl last.
    ASSERT_EQ(a->gc_decls.size(), 3u);
    EXPECT_EQ(a->gc_decls[0], pair);
    EXPECT_EQ(a->gc_decls[2], a->stable_stack_decl);

    // Without GC slots: the GC local is a plain local (a stack slot only when it lives
    // in memory); the stable area still takes its hidden slot.
    f->reduced = 1;
    // With reduced set, g has no GC slot even though it is in memory. The hidden stable-stack decl
    // is now the only slot and moves to offset 0.
    g->in_memory = 1;
    layout_gc_slots(f);
    EXPECT_EQ(a->gc_slot_count, 1u);
    EXPECT_EQ(a->stable_stack_decl->offset, 0u);
    ASSERT_EQ(a->gc_decls.size(), 3u);
    EXPECT_EQ(a->gc_decls[1], g);
    EXPECT_TRUE(f->has_gc_slots);
  });
  EXPECT_FALSE(o.failed) << o.out;
}

// Two Obj locals give a frame of two 8-byte slots.
TEST(InsertGcFrame, FrameOfTwoSlots) {
  World w({kDecls});
  Func* f = w.fn("empty");
  Outcome o = run([&] {
    f->init_scope();
    Type* obj = w.must_cls("Obj")->get_type();
    w.local(f, "x", obj);
    w.local(f, "y", obj);
    layout_gc_slots(f);
    insert_gc_frame(f);
  });
  ASSERT_FALSE(o.failed) << o.out;
  FuncAst* a = f->get_ast();
  ASSERT_FALSE(a->scope->ast.empty());
  // The prologue runs as a nested scope at the very start of the body.
  EXPECT_EQ(a->scope->ast[0]->kind, AST_SCOPE);
  EXPECT_EQ(a->scope->ast[0]->scope, a->prologue);
  EXPECT_EQ(kinds(a->prologue->ast),
            "#INCREASE GC STACK 0 5 5 5 15 0 #INIT LOCAL VARIABLES 13 13 #END LOCAL VARIABLES");
  std::vector<AstNode*>& p = a->prologue->ast;
  Value* old = p[1]->value;
  EXPECT_EQ(old->kind, VAL_GLOBAL);
  EXPECT_EQ(old->global->name, "gc_stack_sp");
  Value* frame = p[2]->value2;
  EXPECT_EQ(frame->kind, VAL_STACK_ALLOC);
  // The 32 bytes are two header words (the previous gc_stack_sp and the slot count) plus 2 slots
  // of 8 bytes each.
  EXPECT_EQ(frame->number, 32u);
  EXPECT_EQ(p[2]->value, old);  // gc_stack_sp = frame
  EXPECT_EQ(p[3]->value->kind, VAL_PTRV);  // word 0 = previous
  EXPECT_EQ(p[3]->value->op2->number, 0u);
  EXPECT_EQ(p[3]->value2, old);
  EXPECT_EQ(p[4]->value->op2->number, 1u);  // word 1 = N
  EXPECT_EQ(p[4]->value2->number, 2u);
  // Only the 16 slot bytes are zeroed, starting at slot_base, which is 16 bytes past the frame
  // start, after the two header words.
  EXPECT_EQ(p[5]->number, 16u);  // zeroed slots
  EXPECT_EQ(p[5]->value, a->slot_base);
  EXPECT_EQ(a->slot_base->kind, VAL_PTR_OFFSET);
  EXPECT_EQ(a->slot_base->op2->number, 16u);
  // The pop stores back what was read on entry: the same value object.
  ASSERT_EQ(kinds(a->epilogue->ast), "#REDUCE GC STACK 5");
  // The epilogue puts gc_stack_sp back to the value saved at entry, which pops this frame.
  EXPECT_EQ(a->epilogue->ast[1]->value, old);
  EXPECT_EQ(a->epilogue->ast[1]->value2, old);
  // The function records the global it uses.
  EXPECT_EQ(f->used_globals.size(), 1u);
}

// An int and a Pair that is not stable need no GC slots. The prologue therefore only initialises
// locals, and no pop is added.
TEST(InsertGcFrame, NoSlotsNoFrame) {
  World w({kDecls});
  Func* f = w.fn("empty");
  Outcome o = run([&] {
    f->init_scope();
    w.local(f, "n", w.core("int"));
    Decl* pair = w.local(f, "p", w.must_cls("Pair")->get_type()->sub);
    (void)pair;
    layout_gc_slots(f);
    insert_gc_frame(f);
  });
  ASSERT_FALSE(o.failed) << o.out;
  FuncAst* a = f->get_ast();
  EXPECT_FALSE(f->has_gc_slots);
  EXPECT_EQ(kinds(a->prologue->ast), "#INIT LOCAL VARIABLES 13 #END LOCAL VARIABLES");
  EXPECT_TRUE(a->epilogue->ast.empty());
  EXPECT_EQ(a->slot_base, nullptr);
}

// A stable local makes the prologue fetch the stable area from the runtime pools before the GC
// frame is pushed.
TEST(InsertGcFrame, StableStackFromItsPool) {
  World w({kDecls});
  Func* f = w.fn("empty");
  Outcome o = run([&] {
    f->init_scope();
    w.local(f, "p", w.must_cls("Pair")->get_type()->sub)->make_stable();
    layout_gc_slots(f);
    insert_gc_frame(f);
  });
  ASSERT_FALSE(o.failed) << o.out;
  FuncAst* a = f->get_ast();
  EXPECT_EQ(kinds(a->prologue->ast),
            "#STABLE STACK 0 #INCREASE GC STACK 0 5 5 5 15 0 #INIT LOCAL VARIABLES 13 13 "
            "#END LOCAL VARIABLES 5");
  Value* call = a->prologue->ast[1]->value;
  ASSERT_EQ(call->kind, VAL_CALL);
  EXPECT_EQ(a->stable_alloc, call);
  EXPECT_EQ(call->op1->func->name, "get");
  ASSERT_EQ(call->values.size(), 1u);
  Value* pool = call->values[0];
  EXPECT_EQ(pool->kind, VAL_PTRV);
  // Index 1 is the class of the 16-byte stable area, as in the SizeClass table.
  EXPECT_EQ(pool->op2->number, 1u);  // size class of 16 bytes
  EXPECT_EQ(pool->op1->kind, VAL_REFERENCE);
  EXPECT_EQ(pool->op1->op1->global->name, "pools");
  // The last prologue step stores the pool's result into the hidden decl, and this marks the decl
  // as used.
  AstNode* last = a->prologue->ast.back();
  EXPECT_EQ(last->value->decl, a->stable_stack_decl);
  EXPECT_TRUE(a->stable_stack_decl->used);
  EXPECT_EQ(last->value2, call);
}

// An entrance function still gets its prologue built, but it is not placed at the start of the
// body and no epilogue is added.
TEST(InsertGcFrame, EntranceFunctionKeepsItsPrologueForAllocas) {
  World w({kDecls});
  Func* f = w.fn("empty");
  f->entrance = 1;
  Outcome o = run([&] {
    f->init_scope();
    w.local(f, "x", w.must_cls("Obj")->get_type());
    layout_gc_slots(f);
    insert_gc_frame(f);
  });
  ASSERT_FALSE(o.failed) << o.out;
  FuncAst* a = f->get_ast();
  EXPECT_TRUE(a->scope->ast.empty());
  EXPECT_FALSE(a->prologue->ast.empty());
  EXPECT_TRUE(a->epilogue->ast.empty());
}

// In this World, gc_stack_sp cannot be found. insert_gc_frame stops with this error even though
// the function has no locals.
TEST(InsertGcFrame, RuntimeWithoutGcStackSpFails) {
  World w({kDecls}, false);
  Func* f = w.fn("empty");
  Outcome o = run([&] {
    f->init_scope();
    layout_gc_slots(f);
    insert_gc_frame(f);
  });
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.error, "Compiler bug | Missing tesk identifier: gc_stack_sp");
}

// A function with no body chunk produces a warning, not a failure, and stays unparsed with no AST.
TEST(ParseFunctionAst, BodylessFunctionWarns) {
  World w({kDecls});
  Func* f = w.fn("empty");
  f->body_chunk = nullptr;
  Outcome o = run([&] { parse_function_ast(f); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_EQ(f->ast, nullptr);
  EXPECT_FALSE(f->parsed);
  ASSERT_FALSE(w.b->messages.empty());
  EXPECT_EQ(w.b->messages.back().type, MSG_WARNING);
  EXPECT_EQ(w.b->messages.back().message, "Missing function body");
}

TEST(ParseFunctionAst, ReadsBodyAndLaysOutFrame) {
  World w({kDecls, "fn holder(o: Obj) {\n    let a = o\n    let b = o\n}\n"});
  Func* f = w.fn("holder");
  Outcome o = run([&] { parse_function_ast(f); });
  ASSERT_FALSE(o.failed) << o.out;
  EXPECT_TRUE(f->parsed);
  FuncAst* a = f->get_ast();
  // Only the Obj locals a and b get slots. The argument o is never assigned, so it gets none.
  EXPECT_EQ(a->gc_slot_count, 2u);
  EXPECT_TRUE(f->has_gc_slots);
  EXPECT_EQ(a->scope->ast.front()->kind, AST_SCOPE);
  // A second run starts from scratch: same layout, nothing doubled.
  Outcome again = run([&] { parse_function_ast(f); });
  ASSERT_FALSE(again.failed) << again.out;
  EXPECT_NE(f->get_ast(), a);
  EXPECT_EQ(f->get_ast()->gc_slot_count, 2u);
  // The rebuilt scope holds the same number of decls as a single parse would.
  EXPECT_EQ(f->get_ast()->scope->decls.size(), 3u);
}

// A reference or pointer local takes a GC slot when it may point into a heap object,
// where the collector finds the object around the address; one that points at a local,
// a struct on the stack or a global needs none.
TEST(LayoutGcSlots, PointersIntoHeapObjectsTakeSlots) {
  // Each function shows one way a reference or pointer local gets its value. It may come from a
  // local, a struct on the stack or a global; from a field of a heap object or @ref of one; from a
  // call; from an argument; or from a copy made inside a loop.
  World w({kDecls,
           "class Holder {\n    o: Obj\n    n: int\n    pair: <Pair>\n}\n"
           "global gn: int\n"
           "fn field(h: Holder) &int {\n    return &h.n\n}\n"
           "fn to_locals() {\n    let n = 1\n    let p: <Pair> = { a: 1, b: 2 }\n"
           "    let r = &n\n    let q = &p.a\n    let g = &gn\n    let c = r\n}\n"
           "fn into_object(h: Holder) {\n    let r = &h.o\n    let q = &h.pair.a\n    let p = @ref(h.n)\n}\n"
           "fn from_call(h: Holder) {\n    let r = field(h)\n    let c = r\n}\n"
           "fn argument(a: &int, h: Holder) {\n    let c = a\n}\n"
           "fn argument_assigned(a: &int, h: Holder) {\n    a = &h.n\n}\n"
           // The copy reads `r` before the loop gives it a pointer into the object.
           "fn copy_in_loop(h: Holder) {\n    let n = 1\n    let r = &n\n    let i = 0\n"
           "    while i < 2 {\n        let c = r\n        r = &h.n\n        i += 1\n    }\n}\n"});
  struct Case {
    const char* fn;
    const char* slotted;  // the reference and pointer locals with slots, in order
  } cases[] = {
      {"to_locals", ""},
      {"into_object", "r q p"},
      {"from_call", "r c"},
      {"argument", ""},
      {"argument_assigned", "a"},
      {"copy_in_loop", "r c"},
  };
  // Each function is parsed in full, so the slot choice comes from its real body.
  for (const Case& c : cases) {
    Func* f = w.fn(c.fn);
    Outcome o = run([&] { parse_function_ast(f); });
    ASSERT_FALSE(o.failed) << c.fn << ": " << o.out;
    std::string slotted;
    for (Decl* d : f->get_ast()->gc_decls) {
      // Object locals, which always take slots, are skipped, as are unnamed hidden decls. What is
      // left is the reference and pointer locals that were given a GC slot.
      if (!d->is_gc || d->type->is_gc() || d->name.empty()) continue;
      if (!slotted.empty()) slotted += ' ';
      slotted += d->name;
    }
    EXPECT_EQ(slotted, c.slotted) << c.fn;
  }
}

}  // namespace
}  // namespace tesk::s3test
