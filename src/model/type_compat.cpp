// Type compatibility: may a value of one Type be used where another is wanted?
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "driver/build.h"
#include "model/records.h"
#include "model/scope.h"
#include "model/types.h"
#include "source/parser.h"
#include "source/records.h"

namespace tesk {

namespace {

constexpr u64 IGNORE_IMUT = 1;

Class* effective_class(const Type* t) {
  Class* c = t->get_class();
  if (c && c->mode_base) c = c->mode_base;
  return c;
}

}  // namespace

ErrorSet ErrorSet::of(const Type* t) {
  switch (t->kind) {
    case TYPE_FN:
    case TYPE_FNPTR: return ErrorSet{t->func_info ? t->func_info->errors : nullptr};
    case TYPE_CO:
    case TYPE_ERROR:
    case TYPE_ERROR_VALUE: return ErrorSet{t->errors};
    default: return ErrorSet{};
  }
}

bool ErrorSet::covers(ErrorSet have) const {
  if (have.empty()) return true;
  if (empty() || have.map->size() > map->size()) return false;
  for (auto& [name, code] : *have.map)
    if (!map->contains(name)) return false;
  return true;
}

std::vector<std::string_view> ErrorSet::sorted_names() const {
  std::vector<std::string_view> names;
  if (empty()) return names;
  names.reserve(map->size());
  for (auto& [name, code] : *map) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The walk of the type rule. Every branch that accepts names the step that carries the
// accepted difference out, so that what the rule accepts fit_value can do, level by
// level; where no step can reach a difference (behind a pointer, in a coroutine's
// results, in what a function's wrapper would be given or give back), the rule refuses.
// `computed`: the value at this level is one the program computes (a wrapper's
// argument, a callee's result), never a constant function a wrapper could be made for.
FitStep walk(const Type* w, const Type* h, u64 flags, bool computed);

// Whether two pointed-at types share their memory as well as the rule's consent: a
// pointer's place is read and written as the wanted type lays it out.
bool same_place(const Type* w, const Type* h, u64 flags) { return walk(w, h, flags, true) == FIT_SAME; }

FitStep signature_step(const FuncInfo* fw, const FuncInfo* fh) {
  if (fw->args.size() != fh->args.size() || fw->rets.size() != fh->rets.size()) return FIT_REFUSED;
  bool same = fw->can_error == fh->can_error;
  // A wrapper of the wanted signature passes its caller's arguments on (the reverse
  // direction) and gives back the function's results: each is a computed value.
  for (size_t i = 0; i < fw->args.size(); i++) {
    FitStep s = walk(fh->args[i], fw->args[i], 0, true);
    if (s == FIT_REFUSED) return FIT_REFUSED;
    same = same && s == FIT_SAME;
  }
  for (size_t i = 0; i < fw->rets.size(); i++) {
    FitStep s = walk(fw->rets[i], fh->rets[i], 0, true);
    if (s == FIT_REFUSED) return FIT_REFUSED;
    same = same && s == FIT_SAME;
  }
  if (fh->can_error && !fw->can_error) return FIT_REFUSED;
  return same ? FIT_SAME : FIT_WRAP;
}

FitStep walk(const Type* w, const Type* h, u64 flags, bool computed) {
  Class* cw = effective_class(w);
  Class* ch = effective_class(h);

  if (w->kind == TYPE_GENERIC || h->kind == TYPE_GENERIC) return FIT_SAME;

  if (w->nullable) {
    if (h->kind == TYPE_NULL) return FIT_SAME;
  } else if (h->nullable) {
    return FIT_REFUSED;
  }

  if (w->kind == TYPE_RAW_POINTER && h->is_pointer_sized()) return FIT_SAME;

  bool kinds_match = w->kind == h->kind || (w->kind == TYPE_REFERENCE && h->kind == TYPE_POINTER) ||
                     (w->kind == TYPE_ERROR && h->kind == TYPE_ERROR_VALUE);
  if (!kinds_match) return FIT_REFUSED;

  if (w->enum_ && h->enum_ != w->enum_) return FIT_REFUSED;

  switch (w->kind) {
    case TYPE_POINTER:
    case TYPE_REFERENCE:
      if (!w->sub || !h->sub) return FIT_REFUSED;
      // A pointer to fewer items than are wanted would be read past their end: a fixed
      // array held in a local reads as such a pointer.
      if (w->count != 0 && h->count != 0 && w->count > h->count) return FIT_REFUSED;
      return same_place(w->sub, h->sub, flags) ? FIT_SAME : FIT_REFUSED;
    case TYPE_ERROR:
    case TYPE_ERROR_VALUE:
      if (h->kind != TYPE_ERROR && h->kind != TYPE_ERROR_VALUE) return FIT_REFUSED;
      return ErrorSet::of(w).covers(ErrorSet::of(h)) ? FIT_SAME : FIT_REFUSED;
    case TYPE_FNPTR:
    case TYPE_FN: {
      FuncInfo* fw = w->func_info;
      FuncInfo* fh = h->func_info;
      if (!fw || !fh) return FIT_REFUSED;
      FitStep s = signature_step(fw, fh);
      if (s == FIT_REFUSED) return FIT_REFUSED;
      // A caller's handlers are checked against the errors of the type it calls through:
      // a function that raises another one would reach a handler with no arm for it.
      if (!ErrorSet::of(w).covers(ErrorSet::of(h))) return FIT_REFUSED;
      // Extra arguments go only to an @infinite function, and only through its own type.
      if (fw->infinite != fh->infinite) return FIT_REFUSED;
      // A function pointer the program computed has nowhere to keep what a wrapper would
      // call; only a closure can hold it.
      if (s == FIT_WRAP && computed && w->kind == TYPE_FNPTR) return FIT_REFUSED;
      if (cw != ch) return FIT_REFUSED;
      if (w->imut != h->imut && !(flags & IGNORE_IMUT)) return FIT_REFUSED;
      return s;
    }
    case TYPE_CO: {
      // A coroutine runs already: its results lie where its own type puts them.
      if (h->items && !h->items->empty()) {
        if (!w->items || w->items->size() != h->items->size()) return FIT_REFUSED;
        for (size_t i = 0; i < h->items->size(); i++)
          if (!same_place((*w->items)[i], (*h->items)[i], 0)) return FIT_REFUSED;
      }
      return ErrorSet::of(w).covers(ErrorSet::of(h)) ? FIT_SAME : FIT_REFUSED;
    }
    default: break;
  }

  if (w->kind == TYPE_INT || w->kind == TYPE_FLOAT)
    return w->size() == h->size() && w->signed_ == h->signed_ ? FIT_SAME : FIT_REFUSED;

  if (cw != ch) return FIT_REFUSED;
  if (w->imut != h->imut && !(flags & IGNORE_IMUT)) return FIT_REFUSED;

  if (w->kind == TYPE_ARRAY) {
    if (!w->sub || !h->sub) return FIT_REFUSED;
    if (w->count != 0 && h->count != 0 && w->count > h->count) return FIT_REFUSED;
    FitStep s = walk(w->sub, h->sub, flags, computed);
    if (s == FIT_REFUSED) return FIT_REFUSED;
    if (s != FIT_SAME && s != FIT_CUT) return FIT_ITEMS;
    bool shorter = w->count != 0 && h->count != 0 && w->count < h->count;
    return s == FIT_CUT || shorter ? FIT_CUT : FIT_SAME;
  }
  if (w->kind == TYPE_MULTI) {
    if (!w->items || !h->items) return FIT_REFUSED;
    if (w->items->size() != h->items->size()) return FIT_REFUSED;
    bool same = true;
    for (size_t i = 0; i < w->items->size(); i++) {
      FitStep s = walk((*w->items)[i], (*h->items)[i], flags, computed);
      if (s == FIT_REFUSED) return FIT_REFUSED;
      same = same && s == FIT_SAME;
    }
    return same ? FIT_SAME : FIT_GROUP;
  }
  return FIT_SAME;
}

}  // namespace

FitStep fit_step(const Type* want, const Type* have) { return walk(want, have, 0, false); }

bool fit_needs_constant(const Type* want, const Type* have) {
  return walk(want, have, 0, false) != FIT_REFUSED && walk(want, have, 0, true) == FIT_REFUSED;
}

bool Type::compat(Type* have, u64 flags) const { return walk(this, have, flags, false) != FIT_REFUSED; }

namespace {

std::string of_file(const std::string& name, const SourceFile* file) { return "'" + name + "' of " + file->path; }

std::string with_errors(const Type* t) {
  std::string out = "'" + t->to_text() + "' with";
  std::vector<std::string_view> names = ErrorSet::of(t).sorted_names();
  if (names.empty()) out += " no errors";
  for (std::string_view n : names) {
    out += " !";
    out += n;
  }
  return out;
}

// Where two types that print alike part, walked in the order of their text: the first
// two classes or enums declared in two files, two error sets, or what the text does not
// show (a coroutine's nullability, an @infinite signature). Two instances of one generic
// class (one file) part where their type arguments do.
bool find_apart(const Type* h, const Type* w, std::string& h_out, std::string& w_out, int depth) {
  if (!h || !w || h == w || depth > 16) return false;
  if (h->enum_ && w->enum_ && h->enum_ != w->enum_ && h->enum_->file && w->enum_->file &&
      h->enum_->file != w->enum_->file) {
    h_out = of_file(h->enum_->display_name, h->enum_->file);
    w_out = of_file(w->enum_->display_name, w->enum_->file);
    return true;
  }
  const Class* ch = h->class_;
  const Class* cw = w->class_;
  if (ch && cw && ch != cw) {
    if (ch->file && cw->file && ch->file != cw->file) {
      h_out = of_file(ch->display_name, ch->file);
      w_out = of_file(cw->display_name, cw->file);
      return true;
    }
    const std::vector<Type*>* gh = ch->generic_types;
    const std::vector<Type*>* gw = cw->generic_types;
    if (gh && gw && gh->size() == gw->size()) {
      for (size_t i = 0; i < gh->size(); i++)
        if (find_apart((*gh)[i], (*gw)[i], h_out, w_out, depth + 1)) return true;
    }
  }
  if (h->kind != w->kind) return false;
  if (h->kind == TYPE_CO && h->nullable != w->nullable) {
    h_out = "'" + h->to_text() + (h->nullable ? "' nullable" : "' not nullable");
    w_out = "'" + w->to_text() + (w->nullable ? "' nullable" : "' not nullable");
    return true;
  }
  if (find_apart(h->sub, w->sub, h_out, w_out, depth + 1)) return true;
  if (h->items && w->items && h->items->size() == w->items->size()) {
    for (size_t i = 0; i < h->items->size(); i++)
      if (find_apart((*h->items)[i], (*w->items)[i], h_out, w_out, depth + 1)) return true;
  }
  const FuncInfo* fh = h->func_info;
  const FuncInfo* fw = w->func_info;
  if (fh && fw) {
    if (fh->args.size() == fw->args.size()) {
      for (size_t i = 0; i < fh->args.size(); i++)
        if (find_apart(fh->args[i], fw->args[i], h_out, w_out, depth + 1)) return true;
    }
    if (fh->rets.size() == fw->rets.size()) {
      for (size_t i = 0; i < fh->rets.size(); i++)
        if (find_apart(fh->rets[i], fw->rets[i], h_out, w_out, depth + 1)) return true;
    }
    if (fh->infinite != fw->infinite) {
      h_out = "'" + h->to_text() + (fh->infinite ? "' with @infinite" : "' without @infinite");
      w_out = "'" + w->to_text() + (fw->infinite ? "' with @infinite" : "' without @infinite");
      return true;
    }
  }
  // A coroutine's text shows its errors already.
  if (h->kind != TYPE_CO && !ErrorSet::of(h).same(ErrorSet::of(w))) {
    h_out = with_errors(h);
    w_out = with_errors(w);
    return true;
  }
  return false;
}

}  // namespace

std::string incompatible_types(Type* have, Type* want) {
  std::string h = have->as_written()->to_text(), w = want->as_written()->to_text();
  std::string msg = "Incompatible types. Passing a '" + h + "' value to a '" + w + "' type";
  if (h != w) return msg;
  std::string h_part, w_part;
  if (find_apart(have, want, h_part, w_part, 0)) msg += " (" + h_part + ", " + w_part + ")";
  return msg;
}

void check_type_compat(Type* want, Type* have, ParseContext* ctx, Chunk* chunk) {
  if (want->compat(have, 0)) return;
  std::string msg = incompatible_types(have, want);
  if (chunk && ctx->parser) {
    set_chunk(ctx->parser, chunk);
  }
  error_at(ctx, msg);
}

}  // namespace tesk
