// What may follow a name that denotes a type: static members and object literals of a
// class, enum items, and anonymous objects with their generated classes.
#include <string>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "tools/lsp.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "expr/read_value.h"
#include "expr/values.h"
#include "model/access.h"
#include "model/classes.h"
#include "model/generics.h"
#include "model/runtime.h"
#include "source/macro.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "source/units.h"
#include "util/strings.h"

namespace tesk {

namespace {

// Marked noreturn, as parse_error ends the read, so a caller's failing check needs no else branch.
[[noreturn]] void invalid_name(Parser* p) {
  parse_error(p, cat({"Invalid identifier name: '", p->token(), "' | Expected syntax: [a-zA-Z_]"}));
}

[[noreturn]] void expected(Parser* p, std::string_view want) {
  parse_error(p, cat({"Expected token: '", want, "', instead of: '", p->token(), "'"}));
}

// Null when the parser has no chunk. The access check in read_class_static_access is then skipped.
SourceFile* parser_file(Parser* p) { return p->chunk ? p->chunk->file : nullptr; }

// Raises an error instead of returning null, so callers can use the result directly.
Func* parser_context_func(Parser* p) {
  Func* f = p->context ? p->context->func : nullptr;
  if (!f) parse_error(p, "Missing function object in parser (bug)");
  return f;
}

}  // namespace

// Reads what follows a class name. A class macro named by the next token is expanded first.
// Otherwise, when no "." follows (and none was read already), a class or struct takes an object
// literal. After the dot, the name is looked up as a group, and a function of that group, then as
// a class function. A function marked no_args is called at once, so its result is returned in
// place of the function value.
Value* read_class_static_access(Parser* p, Class* cls, Scope* scope, u8 dot_read) {
  Build* b = p->build;
  if (cls->macros) {
    next_token(p, true, true, false);
    // In the class's own file "{" always starts an object literal.
    bool own_literal = p->is("{") && parser_context_func(p)->file == cls->file;
    // A macro whose name is "{" still expands outside the class's file.
    if (!own_literal) {
      if (Macro** m = cls->macros->find(p->token())) return expand_macro(p, scope, *m);
    }
  }

  next_token(p, false, false, false);
  if (!p->is(".") && !dot_read) {
    if (cls->kind != CLASS_CLASS && cls->kind != CLASS_STRUCT)
      parse_error(p, cat({"Unexpected token: '", p->token(), "'"}));
    next_token(p, true, true);
    if (!p->is("{")) parse_error(p, "Expected '.' or '{' after a class name");
    return read_object_literal(p, scope, cls, nullptr);
  }
  if (p->is(".")) next_token(p, false, false);
  if (p->at_cursor) lsp_complete_class_members(lsp_context(b), cls, parser_file(p));

  if (next_token(p, false, false) != TOK_WORD) invalid_name(p);
  std::string name(p->token());
  bool at_name = p->at_cursor;

  Func* func = nullptr;
  Group** group = cls->groups.find(name);
  // A class that is a mode of another finds the groups of its base.
  if (!group && cls->mode_base) group = cls->mode_base->groups.find(name);
  if (group) {
    if (p->at_cursor) lsp_define_group(lsp_context(b), *group);
    next_token(p, false, false);
    if (!p->is(".")) expected(p, ".");
    if (p->at_cursor) lsp_complete_group_functions(lsp_context(b), *group, parser_file(p));
    if (next_token(p, false, false) != TOK_WORD) invalid_name(p);
    name = std::string(p->token());
    // at_name now follows the function name after the group, so the definition lookup at the
    // cursor points at the function and not the group.
    at_name = p->at_cursor;
    if (Func** f = (*group)->funcs.find(name)) func = *f;
  }
  // Reached with the second name when the group has no such function, so "Cls.grp.fn" can still
  // resolve fn as a plain class function.
  if (!func) func = cls->get_function(name);
  if (!func) parse_error(p, "There's no function named '" + name + "' in the class '" + cls->display_name + "'");

  if (at_name) lsp_define_func(lsp_context(b), func);
  if (func->is_generic) func = read_function_generic_args(p, scope, func);
  SourceFile* file = parser_file(p);
  // Checked only when the parser knows its file; with no chunk, any access passes.
  if (file && !check_access(file, func->file, func->access, false).ok())
    parse_error(p, "Cannot access this function because it's defined as private");
  scope->note_call(func);

  Value* fv = value_func(func);
  // No call arguments are read here; the function takes none.
  if (func->no_args) return value_function_call(b, scope, fv, {});
  return fv;
}

// Reads ".name" after an enum. An item with a value chunk yields that read value. Any other item
// yields its stored integer as a constant.
Value* read_enum_item(Parser* p, Enum* en) {
  Build* b = p->build;
  next_token(p, false, false);
  if (!p->is(".")) expected(p, ".");
  if (p->at_cursor) lsp_complete_enum_values(lsp_context(b), en);
  if (next_token(p, false, false) != TOK_WORD) invalid_name(p);
  std::string name(p->token());
  Chunk** chunk = en->item_value_chunks.find(name);
  if (!chunk) parse_error(p, "Enum " + en->display_name + " does not have a value named: '" + name + "'");

  if (*chunk) {
    // Read again at every use, in the enum's file, with the enum's Type as hint.
    Type* type = en->get_type();
    Parser* sub = sub_parser(p, *chunk);
    push_type_hint(sub, type);
    Value* v = read_value(sub, en->file->scope, PRIO_ALL, 0);
    pop_type_hint(sub);
    // The read value's own Type is replaced, so the item always has the enum's Type.
    v->type = type;
    return v;
  }
  u64* number = en->item_values.find(name);
  if (!number) parse_error(p, "Missing integer value for enum item (bug)");
  // Only an integer hint is passed on; for any other hint the constant gets no hint.
  Type* hint = p->type_hint && p->type_hint->kind == TYPE_INT ? p->type_hint : nullptr;
  return value_constant(p, *number, hint);
}

// Reads "{ name: value, ... }", with each value read without a Type hint. It builds, or reuses, a
// generated class whose properties follow the order and Types of the values, and returns an object
// literal of that class.
Value* read_anonymous_object(Parser* p, Scope* scope) {
  Build* b = p->build;
  next_token(p, true, true);
  if (!p->is("{")) expected(p, "{");

  OrderedMap<Value*>* values = b->make_func_lived<OrderedMap<Value*>>();
  std::vector<Type*> types;
  for (;;) {
    next_token(p, true, true);
    while (p->is(",")) next_token(p, true, true);
    if (p->is("}")) break;
    if (p->kind != TOK_WORD) parse_error(p, cat({"Invalid property name: ", p->token()}));
    std::string name(p->token());
    if (values->contains(name)) parse_error(p, "Duplicate property name: " + name);
    next_token(p, true, false);
    if (!p->is(":")) expected(p, ":");
    Value* v = read_value(p, scope, PRIO_ALL, 0);
    // Kept in the same order as the map entries; both loops below index it with i.
    types.push_back(v->type);
    values->set(name, v);
  }

  // One class per shape: the names with the export-form texts of their Types, in order.
  std::string shape;
  size_t i = 0;
  for (auto& [name, v] : *values) {
    shape += name;
    shape += ':';
    shape += types[i++]->to_text_ex(1);
    shape += ';';
  }
  Class* cls;
  // Two literals "{a: 1}" and "{a: 2}" have equal shapes, so they share one class.
  if (Class** found = b->anon_object_classes.find(shape)) {
    cls = *found;
  } else {
    Func* func = parser_context_func(p);
    // The count of generated classes so far, so the first is custom_object_0, the next
    // custom_object_1.
    std::string n = std::to_string(b->anon_object_classes.size());
    cls = new_class(func->unit, func->file, 292, "custom_object_" + n, CLASS_CLASS, nullptr, nullptr);
    // Its symbol takes '-', which a declared class's name never holds.
    if (func->file && func->file->ns) cls->export_name = export_name(func->file->ns, "custom-object-" + n);
    b->anon_object_classes.set(shape, cls);
    i = 0;
    for (auto& [name, v] : *values) {
      Property* prop = cls->add_prop(name, types[i++]);
      prop->access = 292;
    }
    // Sized once, when first made; reuses keep that size.
    if (!cls->determine_size()) parse_error(p, "Cannot determine class size of: " + cls->display_name);
  }
  return value_class_init(p->context, cls, scope, nullptr, values);
}

}  // namespace tesk
