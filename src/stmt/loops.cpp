// if chains, while loops, break and continue, and the null facts they carry between
// scopes. Loop bodies are read twice: the first reading only finds which locals may be
// null again when the next iteration starts, the second one is kept. Where the first
// shows that the second would make the same, the first is kept instead (KeepCheck).
#include <algorithm>
#include <functional>
#include <unordered_set>

#include "driver/build.h"
#include "driver/errors.h"
#include "expr/read_value.h"
#include "expr/values.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parse_error.h"
#include "source/parser.h"
#include "stmt/control.h"
#include "stmt/loop_util.h"
#include "stmt/statements.h"

namespace tesk {

namespace {

// One reading of a while loop: condition and body in a fresh loop scope.
Scope* read_while_once(Parser* p, Scope* scope, const std::vector<Decl*>* unset, Value** cond_out) {
  Scope* loop = new_scope(scope, SCOPE_LOOP);
  if (unset)
    for (Decl* d : *unset) loop->set_maybe_null(d);
  Value* cond = read_value(p, loop, PRIO_ALL, 0);
  if (!cond->type || cond->type->kind != TYPE_BOOL)
    parse_error(p, "The while condition value must be of type bool, not: " + type_text_or_none(cond->type));
  bool single = read_body_opener(p);
  for (Decl* d : cond->true_decls) add_not_null(loop, d);
  read_statements(p, loop, single ? 1 : 0);
  *cond_out = cond;
  return loop;
}

// The loop scope around `scope` within its function, or null.
Scope* enclosing_loop(Scope* scope) {
  for (Scope* s = scope; s; s = s->parent) {
    if (s->kind == SCOPE_LOOP) return s;
    if (s->kind == SCOPE_FUNCTION) return nullptr;
  }
  return nullptr;
}

// Appends each local of the unset lists between `scope` and `loop` (both included) to
// `into`, each at most once per walk.
void collect_unset(Scope* scope, Scope* loop, std::vector<Decl*>& into) {
  std::vector<Decl*> taken;
  for (Scope* s = scope; s; s = s->parent) {
    for (Decl* d : s->maybe_null) {
      if (std::find(taken.begin(), taken.end(), d) != taken.end()) continue;
      taken.push_back(d);
      into.push_back(d);
    }
    if (s == loop) break;
  }
}

}  // namespace

// --- helpers shared with each loops --------------------------------------------------

std::string type_text_or_none(Type* t) { return t ? t->to_text() : std::string("none"); }

bool read_body_opener(Parser* p) {
  next_token(p, true, true);
  if (symbol_is(p, "{")) return false;
  if (symbol_is(p, ":")) return true;
  parse_error(p, "Expected token: '{' or ':', instead of: '" + token_text(p) + "'");
}

void add_not_null(Scope* scope, Decl* d) {
  if (std::find(scope->not_null.begin(), scope->not_null.end(), d) == scope->not_null.end())
    scope->not_null.push_back(d);
}

void fold_facts(Scope* outer, Scope* inner) {
  for (Decl* d : inner->maybe_null) outer->set_maybe_null(d);
  for (Decl* d : inner->not_null) add_not_null(outer, d);
}

void drop_loop_locals(Func* func, Scope* loop) {
  FuncAst* ast = func->get_ast();
  std::unordered_set<Decl*> drop;
  for (Decl* d : loop->decls)
    if (!d->is_buffer) drop.insert(d);
  if (drop.empty()) return;
  std::vector<Decl*>& all = ast->scope->decls;
  // The loop's locals were listed while it was read, at the end of the list: only that
  // end is searched, so a deep nest of loops does not walk the whole list per loop.
  size_t from = all.size(), found = 0;
  while (from > 0 && found < drop.size()) found += drop.count(all[--from]);
  all.erase(std::remove_if(all.begin() + i64(from), all.end(),
                           [&](Decl* d) {
                             if (!drop.count(d)) return false;
                             d->listed_body = 0;
                             return true;
                           }),
            all.end());
}

void null_loop_gc_locals(Scope* loop, Scope* scope) {
  Build* b = scope->build;
  for (Decl* d : loop->decls) {
    if (!d->type || !d->type->is_gc()) continue;
    scope->ast.push_back(ast_assign_node(b, value_decl(d), value_null(d->type)));
    d->in_memory = 1;
  }
}

VscopeMark::VscopeMark(Scope* scope) {
  for (Scope* s = scope; s && s->kind != SCOPE_FUNCTION; s = s->parent) {
    if (s->kind != SCOPE_VALUE) continue;
    vscope = s;
    count = s->vscope_values.size();
    type = s->vscope_type;
    return;
  }
}

void VscopeMark::restore() {
  if (!vscope) return;
  vscope->vscope_values.resize(count);
  if (vscope->vscope_chunks.size() > count) vscope->vscope_chunks.resize(count);
  vscope->vscope_type = type;
}

bool VscopeMark::moved() const {
  return vscope && (vscope->vscope_values.size() != count || vscope->vscope_type != type);
}

// --- repeated readings ---------------------------------------------------------------

RepeatCheck::RepeatCheck(u8 was_in_loop, Func* func, Scope* scope) {
  // Outside a dropped reading the second reading is the one that is kept.
  // A missing function is reported by the reading itself.
  if (!was_in_loop || !func || !func->ast) return;
  start(func, scope);
}

void RepeatCheck::start(Func* func, Scope* scope) {
  func_ = func;
  scope_ = scope;
  ast_ = func->get_ast();
  ast_->logging++;
  outside_ = ast_->log_outside;
  ast_->log_outside = scope->find(SCOPE_LOOP);
  from_ = ast_->local_log.size();
  outer_from_ = ast_->log_from;
  ast_->log_from = from_;
  count(scope->build, func, ast_, before_);
  dead_from_ = ast_->dead_temps.size();
}

RepeatCheck::~RepeatCheck() { stop(); }

void RepeatCheck::stop() {
  if (!ast_) return;
  FuncAst* ast = ast_;
  ast_ = nullptr;
  ast->log_outside = outside_;
  ast->log_from = outer_from_;
  if (--ast->logging == 0) ast->local_log.clear();
}

// Everything a reading may add to that a second reading would not add the same way
// (numbered names, new functions and classes, messages, captures, temporaries in use or
// left to clear after the loop): a reading that
// changed any of them is read again.
void RepeatCheck::count(Build* b, Func* func, FuncAst* ast, u64* into) {
  u64 c[kCounts] = {b->anon_counter,
                    b->string_counter,
                    b->messages.size(),
                    b->diagnostics.size(),
                    b->functions.size(),
                    b->function_queue.size(),
                    b->classes.size(),
                    b->class_queue.size(),
                    b->pending_inline_types.size(),
                    b->class_instances.size(),
                    b->anon_object_classes.size(),
                    func->args.size(),
                    ast->captured.size(),
                    ast->temps_in_use.size()};
  std::copy(c, c + kCounts, into);
}

namespace {

bool lists_temp(const std::vector<Decl*>& list) {
  for (Decl* d : list)
    if (d->is_buffer) return true;
  return false;
}

}  // namespace

bool RepeatCheck::ends_unchanged(Scope* first, const VscopeMark& mark, std::vector<LocalOp>* ops) {
  FuncAst* ast = ast_;
  bool same = first->continue_maybe_null.empty() && !mark.moved();
  if (same) {
    u64 now[kCounts];
    count(scope_->build, func_, ast, now);
    same = std::equal(before_, before_ + kCounts, now);
  }
  // The lists carried out of the loop must not name temporaries: a second reading could
  // have taken other ones.
  same = same && !lists_temp(first->maybe_null) && !lists_temp(first->break_maybe_null);
  if (same) {
    ops->assign(ast->local_log.begin() + i64(from_), ast->local_log.end());
    same = note_dead_temps(*ops);
  }
  stop();
  return same;
}

// The temporaries of the body's last statement wait in `dead_temps` for the statement
// around the loop to clear them. A second reading would leave the same ones there, as
// it takes the temporaries the first one took: each must be one the reading took.
bool RepeatCheck::note_dead_temps(const std::vector<LocalOp>& ops) const {
  const std::vector<Decl*>& dead = ast_->dead_temps;
  if (dead.size() < dead_from_) return false;
  if (dead.size() == dead_from_) return true;
  std::unordered_set<Decl*> taken;
  for (const LocalOp& op : ops)
    if (op.kind == LOCAL_OP_TEMP || op.kind == LOCAL_OP_NEW_TEMP) taken.insert(op.decl);
  return std::all_of(dead.begin() + i64(dead_from_), dead.end(), [&](Decl* d) { return taken.count(d) != 0; });
}

bool RepeatCheck::repeats(Scope* first, const VscopeMark& mark) {
  if (!ast_) return false;
  bool reread = scope_->build->reread_loops;
  std::vector<LocalOp> ops;
  if (!ends_unchanged(first, mark, &ops) || reread) return false;
  return std::none_of(ops.begin(), ops.end(), [](const LocalOp& op) { return op.kind == LOCAL_OP_OTHER; });
}

KeepCheck::KeepCheck(u8 was_in_loop, Func* func, Scope* scope) {
  Build* b = scope->build;
  // A nested loop reads differently in a first reading: that reading cannot be kept.
  if (was_in_loop) {
    b->loop_mode_effects++;
    b->loop_nest_marks++;
  }
  if (was_in_loop || !func || !func->ast || b->lsp || b->reread_loops) return;
  log_.start(func, scope);
  ast_ = log_.ast_;
  effects_ = b->loop_mode_effects;
  counter_ = ast_->decl_counter;
  listed_ = ast_->scope->decls.size();
}

bool KeepCheck::keeps(Scope* first, const VscopeMark& mark) {
  if (!ast_) return false;
  std::vector<LocalOp> ops;
  bool same = log_.ends_unchanged(first, mark, &ops) && first->build->loop_mode_effects == effects_;
  if (!same || !takes_same_temps(ops)) return false;
  renumber(ops);
  return true;
}

// Replays the temporaries a second reading would take, from the function's temporaries as
// the first reading left them: each must be the one the first reading took, and the
// temporaries must end as they are now.
bool KeepCheck::takes_same_temps(const std::vector<LocalOp>& ops) const {
  FuncAst* ast = ast_;
  std::vector<Decl*> free = ast->temps_free;
  std::vector<Decl*> in_use = ast->temps_in_use;
  // A reused temporary takes the type it is used for; the types taken live here.
  std::vector<std::pair<Decl*, Type*>> types;
  auto type_of = [&](Decl* d) {
    for (auto it = types.rbegin(); it != types.rend(); ++it)
      if (it->first == d) return it->second;
    return d->type;
  };
  for (const LocalOp& op : ops) {
    switch (op.kind) {
      case LOCAL_OP_VAR: break;
      case LOCAL_OP_TEMP: {
        // The temporary taken is a GC slot exactly when the one asked for is.
        bool gc = op.decl->is_gc != 0;
        u64 size = op.type->size();
        size_t i = 0;
        for (; i < free.size(); i++) {
          Type* t = type_of(free[i]);
          if (t->kind == op.type->kind && t->size() == size && (free[i]->is_gc != 0) == gc) break;
        }
        if (i == free.size() || free[i] != op.decl) return false;
        types.emplace_back(op.decl, op.type);
        free.erase(free.begin() + i64(i));
        in_use.push_back(op.decl);
        break;
      }
      case LOCAL_OP_RELEASE:
        while (in_use.size() > op.count) {
          free.push_back(in_use.back());
          in_use.pop_back();
        }
        break;
      default: return false;  // a new temporary or anything else: read again
    }
  }
  if (free != ast->temps_free || in_use != ast->temps_in_use) return false;
  for (const auto& [d, t] : types)
    if (type_of(d) != d->type) return false;
  return true;
}

namespace {

// The number a local's IR name ends with.
u64 ir_name_number(const std::string& name) {
  size_t dot = name.rfind('.');
  u64 n = 0;
  for (size_t i = dot + 1; i < name.size(); i++) n = n * 10 + u64(name[i] - '0');
  return n;
}

}  // namespace

void KeepCheck::renumber(const std::vector<LocalOp>& ops) {
  FuncAst* ast = ast_;
  const u64 from = counter_, to = ast->decl_counter, shift = to - from;
  // Every local named during the reading is named again by a second one, in the same
  // order: after the first reading's numbers.
  auto rename = [&](Decl* d) {
    u64 n = ir_name_number(d->ir_name);
    if (n < from || n >= to) return;
    d->ir_name.resize(d->ir_name.rfind('.') + 1);
    d->ir_name += std::to_string(n + shift);
  };
  std::vector<Decl*>& all = ast->scope->decls;
  for (size_t i = listed_; i < all.size(); i++) rename(all[i]);
  for (const LocalOp& op : ops)
    if (op.kind == LOCAL_OP_TEMP) rename(op.decl);
  ast->decl_counter = to + shift;
  // A second reading lists its plain locals after the temporaries the first one left.
  std::stable_partition(all.begin() + i64(listed_), all.end(), [](Decl* d) { return d->is_buffer != 0; });
}

// --- if ------------------------------------------------------------------------------

namespace {

// One `if` or `else if` of a chain.
struct IfLink {
  Scope* current;  // the scope the link is read in: the chain's own, or the previous else scope
  Value* cond;
  Scope* then_scope;
  Scope* else_scope;
  bool has_else;
};

// The facts that the end of one link of a chain carries to the scope it was read in.
void carry_if_facts(const IfLink& l) {
  Scope* scope = l.current;
  for (Scope* branch : {l.then_scope, l.else_scope}) {
    if (branch->did_exit) continue;
    for (Decl* d : branch->maybe_null) scope->set_maybe_null(d);
  }
  if (l.has_else) {
    for (Decl* d : l.then_scope->not_null)
      if (std::find(l.else_scope->not_null.begin(), l.else_scope->not_null.end(), d) != l.else_scope->not_null.end())
        add_not_null(scope, d);
  } else {
    for (Decl* d : l.cond->false_decls)
      if (std::find(l.then_scope->not_null.begin(), l.then_scope->not_null.end(), d) != l.then_scope->not_null.end())
        add_not_null(scope, d);
  }
}

}  // namespace

// An "else if" is an if read into the else scope before it, but a chain is read in one
// loop, not nested: every link stands at the same depth, the enclosing else scopes'
// facts folded into one scope between the links and the chain's own scope. So long
// chains neither reach the nesting limit nor make lookups walk past every earlier link.
void read_if(Parser* p, Scope* scope) {
  std::vector<IfLink> chain;
  Scope* current = scope;
  Scope* folded = nullptr;  // the facts of the else scopes around `current`
  for (;;) {
    Value* cond = read_value(p, current, PRIO_ALL, 0);
    if (!cond->type || cond->type->kind != TYPE_BOOL)
      parse_error(p, "The if condition value must be of type bool, not: " + type_text_or_none(cond->type));
    bool single = read_body_opener(p);

    Scope* then_scope = new_scope(current, SCOPE_BINDING);
    Scope* else_scope = new_scope(current, SCOPE_BINDING);
    for (Decl* d : cond->true_decls) add_not_null(then_scope, d);
    read_statements(p, then_scope, single ? 1 : 0);
    // Code after the if runs only when the condition was false.
    if (then_scope->did_exit)
      for (Decl* d : cond->false_decls) add_not_null(current, d);
    for (Decl* d : cond->false_decls) add_not_null(else_scope, d);
    chain.push_back({current, cond, then_scope, else_scope, false});

    next_token(p, true, true, false);
    if (p->kind != TOK_WORD || !p->is("else")) break;
    chain.back().has_else = true;
    next_token(p, true, true);
    // The else scope is read in next: its parent becomes the fold of the else scopes
    // before it, which `current` joins now that nothing more is read into it.
    if (current != scope) {
      if (!folded) folded = new_scope(scope, SCOPE_BINDING);
      fold_facts(folded, current);
    }
    if (folded) link_scope_parent(else_scope, folded);
    current = else_scope;
    next_token(p, true, true, false);
    if (p->kind == TOK_WORD && p->is("if")) {
      next_token(p, true, true);
      continue;
    }
    bool else_single = read_body_opener(p);
    read_statements(p, else_scope, else_single ? 1 : 0);
    break;
  }

  // Innermost first, as each link's end would be reached if the chain were nested.
  for (size_t k = chain.size(); k-- > 0;) {
    const IfLink& l = chain[k];
    carry_if_facts(l);
    AstNode* n = scope->build->make_func_lived<AstNode>();
    n->kind = AST_IF;
    n->value = l.cond;
    n->scope = l.then_scope;
    n->else_scope = l.else_scope;
    l.current->ast.push_back(n);
  }
}

// --- nest notes ----------------------------------------------------------------------

// Each level of a nest of loops would otherwise make a first reading of its whole inner
// nest again in its second reading: quadratic in the depth. When the outermost loop's
// first reading relaxed nothing, unset nothing at a continue and skipped the second
// reading of every nested loop, its second reading meets each nested loop with the facts
// the first met it with: a first reading there would repeat, and is skipped too.
NestNotes::NestNotes(Func* func, u8 was_in_loop, Chunk* body) {
  ast_ = func->get_ast();
  b_ = func->build;
  at_ = body->content.data() + body->index;
  was_in_loop_ = was_in_loop;
  if (!was_in_loop && ast_->nest_state == 2 && !ast_->logging) {
    auto it = ast_->nest_firsts.find(at_);
    noted_ = it != ast_->nest_firsts.end();
  }
  effects_ = b_->loop_mode_effects;
  marks_ = b_->loop_nest_marks;
  if (!noted_ && !was_in_loop && ast_->nest_state == 0 && !b_->lsp && !b_->reread_loops) {
    outermost_ = true;
    ast_->nest_state = 1;
    ast_->nest_clean = true;
  }
}

NestNotes::~NestNotes() {
  if (!outermost_) return;
  ast_->nest_state = 0;
  ast_->nest_firsts.clear();
}

void NestNotes::first_read(bool repeats, bool kept, u64 inner_effects, Scope* first) {
  if (was_in_loop_ && ast_->nest_state == 1) {
    if (!repeats)
      ast_->nest_clean = false;
    else if (b_->loop_mode_effects != inner_effects)  // never kept outside a first reading
      // Text read twice (a compile-time loop) may mean two things.
      if (!ast_->nest_firsts.insert(at_).second) ast_->nest_clean = false;
  }
  if (outermost_) {
    bool relaxed = b_->loop_mode_effects - effects_ != b_->loop_nest_marks - marks_;
    bool usable = !kept && ast_->nest_clean && !relaxed && first->continue_maybe_null.empty();
    ast_->nest_state = usable ? 2 : 0;
    if (!usable) ast_->nest_firsts.clear();
  }
}

// --- readings of one loop ------------------------------------------------------------

LoopReadings read_loop_readings(Parser* p, Scope* scope, Func* func, Chunk* start,
                                const std::function<Scope*(const std::vector<Decl*>*)>& read_once) {
  u8 was_in_loop = p->in_loop;
  NestNotes notes(func, was_in_loop, start);
  if (notes.noted()) {
    set_chunk(p, start);
    Scope* loop = read_once(nullptr);
    return {loop, loop};
  }
  p->in_loop = 1;
  VscopeMark mark(scope);
  RepeatCheck repeat(was_in_loop, func, scope);
  KeepCheck keep(was_in_loop, func, scope);
  u64 inner_effects = scope->build->loop_mode_effects;
  Scope* first = read_once(nullptr);
  bool repeats = repeat.repeats(first, mark);
  bool kept = keep.keeps(first, mark);
  notes.first_read(repeats, kept, inner_effects, first);
  mark.restore();
  p->in_loop = was_in_loop;
  if (!kept) drop_loop_locals(func, first);
  if (repeats || kept) return {first, first};
  set_chunk(p, start);
  Scope* loop = read_once(&first->continue_maybe_null);
  // Inside a dropped reading the second one is dropped too.
  if (p->in_loop) drop_loop_locals(func, loop);
  return {first, loop};
}

// --- while ---------------------------------------------------------------------------

void read_while(Parser* p, Scope* scope) {
  Scope* fs = scope->find(SCOPE_FUNCTION);
  if (!fs || !fs->func) parse_error(p, "Missing function scope for while loop (bug)");
  Build* b = scope->build;

  // The condition of the reading kept, which is the last one made.
  Value* cond = nullptr;
  auto [first, loop] = read_loop_readings(p, scope, fs->func, statement_chunk(p),
                                          [&](const std::vector<Decl*>* unset) {
                                            return read_while_once(p, scope, unset, &cond);
                                          });

  if (!loop->did_exit)
    for (Decl* d : loop->maybe_null) scope->set_maybe_null(d);
  for (Decl* d : first->continue_maybe_null) scope->set_maybe_null(d);
  for (Decl* d : loop->break_maybe_null) scope->set_maybe_null(d);
  // The loop ends when the condition is false.
  for (Decl* d : cond->false_decls) add_not_null(scope, d);

  AstNode* n = b->make_func_lived<AstNode>();
  n->kind = AST_WHILE;
  n->value = cond;
  n->scope = loop;
  scope->ast.push_back(n);
}

// --- break and continue --------------------------------------------------------------

void read_break(ParseContext* ctx, Scope* scope) {
  Scope* loop = enclosing_loop(scope);
  if (!loop) error_at(ctx, "Using 'break' without being inside a loop");
  null_loop_gc_locals(loop, scope);
  collect_unset(scope, loop, loop->break_maybe_null);
  AstNode* n = scope->build->make_func_lived<AstNode>();
  n->kind = AST_BREAK;
  scope->ast.push_back(n);
  scope->did_exit = 1;
}

void read_break_wrapper(Parser* p, Scope* scope) { read_break(p->context, scope); }

void read_continue(Parser* p, Scope* scope) {
  Scope* loop = enclosing_loop(scope);
  if (!loop) parse_error(p, "Using 'continue' without being inside a loop");
  null_loop_gc_locals(loop, scope);
  if (p->in_loop) collect_unset(scope, loop, loop->continue_maybe_null);
  Build* b = scope->build;
  if (Decl* index = loop->each_index) {
    Value* step = value_math(value_decl(index), value_int(1, index->type), OP_ADD, index->type);
    scope->ast.push_back(ast_assign_node(b, value_decl(index), step));
  }
  AstNode* n = b->make_func_lived<AstNode>();
  n->kind = AST_CONTINUE;
  scope->ast.push_back(n);
  scope->did_exit = 1;
}

}  // namespace tesk
