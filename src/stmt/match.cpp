// match: built at parse time into a chain of ifs inside one inline scope. A match over
// an error code checks that every error the callee declares has a case.
#include <string>
#include <vector>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/access.h"
#include "expr/literals.h"
#include "expr/read_value.h"
#include "expr/values.h"
#include "model/scope.h"
#include "model/type_reading.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/control.h"
#include "stmt/loop_util.h"
#include "stmt/statements.h"

namespace tesk {

Value* value_match_case(Parser* p, Value* match_value, Value* case_value) {
  Build* b = p->build;
  if (Value* decided = constant_comparison(b, match_value, case_value, OP_EQ)) return decided;
  Value* left = match_value;
  Value* right = case_value;
  balance_number_types(b, left, right);
  check_comparable(p->context, left->type, right->type);
  if (!left->type->compat(right->type, 0))
    error_at(p->context, incompatible_types(right->type, left->type));
  return value_compare(left, right, OP_EQ, core_type(b, "bool"));
}

Value* read_match(Parser* p, Scope* scope) {
  Build* b = p->build;
  Value* match_value = read_value(p, scope, PRIO_ALL, 0);

  // Errors of the matched code that no case names yet; null when the value is no error.
  ErrorMap* unhandled = nullptr;
  if (match_value->type && match_value->type->errors) unhandled = b->make<ErrorMap>(*match_value->type->errors);

  Type* result_type = nullptr;
  std::vector<Decl*> results;
  next_token(p, true, false, false);
  if (symbol_is(p, ":")) {
    next_token(p, true, false);
    result_type = read_type(p, scope, false, true);
    std::vector<Type*> types;
    if (result_type->kind == TYPE_MULTI && result_type->items)
      types = *result_type->items;
    else if (!kind_in(result_type->kind, KINDS_NO_VALUE))
      types.push_back(result_type);
    // A result type that holds no value: the match has no result.
    if (types.empty()) result_type = nullptr;
    for (Type* t : types) {
      Decl* d = new_decl(t, false, "");
      d->in_memory = 1;
      scope->add_decl(d);
      results.push_back(d);
    }
  }

  std::vector<std::vector<Value*>> result_items(results.size());
  next_token(p, true, true);
  if (!symbol_is(p, "{")) parse_error(p, "Expected token: '{', instead of: '" + token_text(p) + "'");

  // Each case after the first is read in the else scope of the one before, but the
  // cases stand at one depth, as the links of an "else if" chain do: each else scope
  // hangs off one scope that holds the null facts of the else scopes before it. So a
  // long match neither makes lookups walk past every earlier case nor nests its scopes.
  Scope* match_scope = new_scope(scope, SCOPE_BLOCK);
  Scope* outer = match_scope;
  Scope* folded = nullptr;  // the facts of the else scopes around `outer`
  Scope* then_scope = new_scope(outer, SCOPE_BINDING);
  Scope* else_scope = new_scope(outer, SCOPE_BINDING);
  bool had_default = false;
  u64 cases = 0;
  u64 leaving = 0;
  // Locals a case that goes on after the match may leave null, in case order: they are
  // nullable after the match, as after an if whose branch unsets them.
  std::vector<Decl*> unset;
  // The case tests and values: a fresh matched object is held while later values are made.
  std::vector<Value*> tests;
  std::vector<Value*> case_values;

  while (true) {
    next_token(p, true, true, false);
    if (symbol_is(p, "}")) break;
    if (had_default)
      parse_error(p,
                  "You cannot define cases after the 'default' case. You should move the 'default' case to the "
                  "bottom of the list.");

    Scope* case_scope;
    bool is_default = p->kind == TOK_WORD && p->is("default");
    if (is_default) {
      next_token(p, true, true);
      case_scope = outer;
    } else {
      push_type_hint(p, match_value->type);
      Value* case_value = read_value(p, outer, PRIO_ALL, 0);
      pop_type_hint(p);
      if (unhandled && case_value->type && case_value->type->kind == TYPE_ERROR_VALUE && case_value->type->errors &&
          !case_value->type->errors->empty())
        unhandled->erase(case_value->type->errors->entries().front().first);
      AstNode* n = b->make_func_lived<AstNode>();
      n->kind = AST_IF;
      n->value = value_match_case(p, match_value, case_value);
      tests.push_back(n->value);
      case_values.push_back(case_value);
      n->scope = then_scope;
      n->else_scope = else_scope;
      outer->ast.push_back(n);
      case_scope = then_scope;
    }

    next_token(p, true, true);
    if (!symbol_is(p, "=>")) parse_error(p, "Expected token: '=>', instead of: '" + token_text(p) + "'");

    Scope* body_scope = new_scope(case_scope, SCOPE_BLOCK);
    Value* body = read_inline_scope_value(p, body_scope);
    bool leaves = body_scope->did_exit;

    if (result_type && !leaves) {
      Value* result = value_inline_scope_result(body);
      // A constant the result's Type cannot hold is named, as beside a `?:` arm.
      check_constant_fits(p, result, result_type);
      Value* v = coerce_value(result, p->context, case_scope, result_type);
      std::vector<Value*> items = value_items(v);
      for (size_t i = 0; i < results.size(); i++) {
        if (i >= items.size()) parse_error(p, "Missing match value (bug)");
        note_pointer_store(case_scope, results[i], items[i]);
        case_scope->ast.push_back(ast_declare_node(b, results[i], items[i]));
        result_items[i].push_back(items[i]);
      }
    } else {
      append_value_statement(case_scope, body);
    }

    if (is_default) {
      had_default = true;
    } else {
      if (outer != match_scope) {
        if (!folded) folded = new_scope(match_scope, SCOPE_BINDING);
        fold_facts(folded, outer);
      }
      if (folded) link_scope_parent(else_scope, folded);
      outer = else_scope;
      then_scope = new_scope(outer, SCOPE_BINDING);
      else_scope = new_scope(outer, SCOPE_BINDING);
    }
    cases++;
    if (leaves) {
      leaving++;
    } else {
      unset.insert(unset.end(), body_scope->maybe_null.begin(), body_scope->maybe_null.end());
    }
  }
  next_token(p, true, true);
  for (Decl* d : unset) scope->set_maybe_null(d);
  if (Value* held = value_hold_across(scope, match_value, case_values); held != match_value) {
    for (Value* t : tests)
      if (t->op1 == match_value) t->op1 = held;
  }

  if (cases == 0) parse_error(p, "The match statement must have atleast 1 case");
  if (!had_default) {
    if (!unhandled)
      parse_error(p, "The match statement must have a 'default' case because it does not cover all values");
    if (!unhandled->empty()) {
      std::string names;
      for (const auto& entry : *unhandled) {
        if (!names.empty()) names += ", ";
        names += entry.first;
      }
      parse_error(p, "Not all error cases have been handled. Unhandled errors: " + names);
    }
  }
  if (leaving == cases) {
    scope->did_exit = 1;
    scope->ends_unreachable = 1;
  }

  Value* match = value_inline_scope(match_scope, result_type ? result_type : void_type(b));
  if (!result_type) return match;

  std::vector<Value*> values;
  for (size_t i = 0; i < results.size(); i++) {
    Value* v = value_decl(results[i]);
    v->pre_value = match;
    // What the cases give, for a place that looks at the constants among them.
    v->values = std::move(result_items[i]);
    values.push_back(v);
  }
  return value_group(b, values, 0);
}

}  // namespace tesk
