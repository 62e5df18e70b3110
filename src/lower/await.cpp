// `await`: waits for a coroutine and reads its results back out of the coroutine object,
// in the layout the entry function of `co` wrote them.
#include <string>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/values.h"
#include "lower/generated.h"
#include "lower/lowering.h"
#include "model/runtime.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/control.h"

namespace tesk {

namespace {

// Where each item lies: its gc_args entry for a traced item, else its offset in the
// byte buffer.
std::vector<u64> item_places(const std::vector<Type*>& items) {
  std::vector<u64> places;
  places.reserve(items.size());
  u64 g = 0;
  u64 offset = 0;
  for (Type* t : items) {
    if (coro_traced(t)) {
      places.push_back(g++);
    } else {
      places.push_back(offset);
      offset += t->size();
    }
  }
  return places;
}

void add_plain_read(TemplateText& c, u64 i, u64 offset) {
  c.add("@ptrv(coro.args + ").add_number(offset).add(", RETT").add_number(i).add(")");
}

// A value of item i for the error path, which the handler's value replaces. No number
// casts to a value held inline (a fixed array, an inline struct): that one is read from
// its place in the byte buffer, as on success; the buffer is as large as the results.
void add_error_value(TemplateText& c, Type* t, u64 i, u64 place) {
  if (t->is_inline() && !coro_traced(t)) {
    add_plain_read(c, i, place);
    return;
  }
  c.add(t->is_pointer_sized() ? "null" : "0").add(".@cast(RETT").add_number(i).add(")");
}

}  // namespace

std::string coro_await_code(const std::vector<Type*>& items, const std::vector<ErrorCode>& declared) {
  u64 n = items.size();
  std::vector<u64> places = item_places(items);
  TemplateText c;
  c.add("<{\n").add("let coro = AWAIT_ON_VALUE.@cast(CORO_CLASS)\n").add("AWAIT_CORO_FUNC(coro)\n");
  c.add("if coro.error_code != 0 {\n");
  if (!declared.empty()) {
    // `cothrow` fails a coroutine with any name: one its type does not declare ends the
    // program here, as no handler (a `match` over the declared names) can take it.
    c.add("if ");
    for (size_t i = 0; i < declared.size(); i++) {
      if (i > 0) c.add(" && ");
      c.add("coro.error_code != ").add_number(declared[i]);
    }
    c.add(" {\nAWAIT_PANIC(AWAIT_UNDECLARED)\n}\n");
  }
  // Several results are one group: "return a, b" would return the first alone.
  const char* open = n > 1 ? "(" : "";
  const char* close = n > 1 ? ")" : "";
  if (n > 0) {
    c.add("return ").add(open);
    for (u64 i = 0; i < n; i++) {
      if (i > 0) c.add(", ");
      add_error_value(c, items[i], i, places[i]);
    }
    c.add(close).add("\n");
  } else {
    c.add("  return 0\n");
  }
  c.add("}\n");
  for (u64 i = 0; i < n; i++) {
    c.add("let retv").add_number(i).add(" = ");
    if (coro_traced(items[i])) {
      c.add("(coro.gc_args.get(").add_number(places[i]).add(") !? null.@cast(GCPTR)).@cast(RETT").add_number(i).add(
          ")\n");
    } else {
      add_plain_read(c, i, places[i]);
      c.add("\n");
    }
  }
  if (n > 0) {
    c.add("return ").add(open);
    for (u64 i = 0; i < n; i++) {
      if (i > 0) c.add(", ");
      c.add("retv").add_number(i);
    }
    c.add(close).add("\n");
  } else {
    c.add("return 0\n");
  }
  c.add("}\n");
  return c.text;
}

Value* coro_await_template(Parser* p, Scope* scope, Value* co_value) {
  Build* b = p->build;
  generated_code_file(b);
  Func* func = p->context ? p->context->func : nullptr;
  if (!func) parse_error(p, "Missing function object in parser (bug)");
  Type* t = co_value->type;
  if (!t || t->kind != TYPE_CO) parse_error(p, "Cannot use await on this type: " + (t ? t->to_text() : std::string()));

  std::vector<Type*> items = t->items ? *t->items : std::vector<Type*>();
  ErrorMap* errors = t->errors ? t->errors : new_error_map(b);
  bool can_error = t->co_can_error;

  ParseContext* ctx = p->context;
  Scope* ph = template_child_scope(scope);
  Class* coro = runtime_class(b, "coro", "Coro");
  template_bind(ctx, ph, "CORO_CLASS", new_identifier_class(b, coro));
  template_bind(ctx, ph, "GCPTR", new_identifier_type(b, runtime_class_type(b, "gc", "GcPtr")));
  template_bind(ctx, ph, "AWAIT_ON_VALUE", new_identifier_value(b, co_value));
  Func* await_coro = runtime_func(b, "coro", "await_coro");
  template_bind(ctx, ph, "AWAIT_CORO_FUNC", new_identifier_func(b, await_coro));
  func->called.push_back(await_coro);
  for (u64 i = 0; i < items.size(); i++)
    template_bind(ctx, ph, "RETT" + std::to_string(i), new_identifier_type(b, items[i]));
  std::string where = " (" + p->chunk->file->path + " | line: " + std::to_string(p->line) + ")";
  std::vector<ErrorCode> declared;
  if (can_error) {
    for (const auto& entry : errors->entries()) declared.push_back(entry.second);
    Func* panic = runtime_func(b, "core", "panic");
    template_bind(ctx, ph, "AWAIT_PANIC", new_identifier_func(b, panic));
    // As the implicit handler below says where it stands.
    template_bind(ctx, ph, "AWAIT_UNDECLARED",
                  new_identifier_value(b, value_string_literal("# Undeclared await error" + where, ctx)));
  }

  Value* r = template_read_value(p, ph, coro_await_code(items, declared));

  Property* code = coro->get_prop("error_code");
  if (!code) parse_error(p, "Missing error_code property");
  Property* msg = coro->get_prop("error_msg");
  if (!msg) parse_error(p, "Missing error_msg property");
  // Typed by the property, immutable when the awaited value is. Both are read after the
  // template has run: a failed coroutine must reach AWAIT_CORO_FUNC too, or it is never
  // taken off the runtime's live list.
  r->err_code = value_copy(r, value_prop(code, co_value));
  r->err_msg = value_copy(r, value_prop(msg, co_value));

  if (can_error || peek_marker_token(p)) return read_error_handler(p, scope, r, errors);
  std::string message = "# Missing await error handler" + where;
  return panic_on_error(p, scope, r, message);
}

}  // namespace tesk
