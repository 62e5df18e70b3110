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

bool Type::compat(Type* have, u64 flags) const {
  const Type* w = this;
  const Type* h = have;
  Class* cw = effective_class(w);
  Class* ch = effective_class(h);

  if (w->kind == TYPE_GENERIC || h->kind == TYPE_GENERIC) return true;

  if (w->nullable) {
    if (h->kind == TYPE_NULL) return true;
  } else if (h->nullable) {
    return false;
  }

  if (w->kind == TYPE_RAW_POINTER && h->is_pointer_sized()) return true;

  bool kinds_match = w->kind == h->kind || (w->kind == TYPE_REFERENCE && h->kind == TYPE_POINTER) ||
                     (w->kind == TYPE_ERROR && h->kind == TYPE_ERROR_VALUE);
  if (!kinds_match) return false;

  if (w->enum_ && h->enum_ != w->enum_) return false;

  switch (w->kind) {
    case TYPE_POINTER:
    case TYPE_REFERENCE:
      if (!w->sub || !h->sub) return false;
      // A pointer to fewer items than are wanted would be read past their end: a fixed
      // array held in a local reads as such a pointer.
      if (w->count != 0 && h->count != 0 && w->count > h->count) return false;
      return w->sub->compat(h->sub, flags);
    case TYPE_ERROR:
    case TYPE_ERROR_VALUE:
      if (h->kind != TYPE_ERROR && h->kind != TYPE_ERROR_VALUE) return false;
      return ErrorSet::of(w).covers(ErrorSet::of(h));
    case TYPE_FNPTR:
    case TYPE_FN: {
      FuncInfo* fw = w->func_info;
      FuncInfo* fh = h->func_info;
      if (!fw || !fh) return false;
      if (fw->args.size() != fh->args.size() || fw->rets.size() != fh->rets.size()) return false;
      for (size_t i = 0; i < fw->args.size(); i++)
        if (!fh->args[i]->compat(fw->args[i], 0)) return false;
      for (size_t i = 0; i < fw->rets.size(); i++)
        if (!fw->rets[i]->compat(fh->rets[i], 0)) return false;
      if (fh->can_error && !fw->can_error) return false;
      // A caller's handlers are checked against the errors of the type it calls through:
      // a function that raises another one would reach a handler with no arm for it.
      if (!ErrorSet::of(w).covers(ErrorSet::of(h))) return false;
      // Extra arguments go only to an @infinite function, and only through its own type.
      if (fw->infinite != fh->infinite) return false;
      break;
    }
    case TYPE_CO: {
      if (h->items && !h->items->empty()) {
        if (!w->items || w->items->size() != h->items->size()) return false;
        for (size_t i = 0; i < h->items->size(); i++)
          if (!(*w->items)[i]->compat((*h->items)[i], 0)) return false;
      }
      return ErrorSet::of(w).covers(ErrorSet::of(h));
    }
    default: break;
  }

  if (w->kind == TYPE_INT || w->kind == TYPE_FLOAT) return w->size() == h->size() && w->signed_ == h->signed_;

  if (cw != ch) return false;
  if (w->imut != h->imut && !(flags & IGNORE_IMUT)) return false;

  if (w->kind == TYPE_ARRAY) {
    if (!w->sub || !h->sub) return false;
    if (w->count != 0 && h->count != 0 && w->count > h->count) return false;
    return w->sub->compat(h->sub, flags);
  }
  if (w->kind == TYPE_MULTI) {
    if (!w->items || !h->items) return false;
    if (w->items->size() != h->items->size()) return false;
    for (size_t i = 0; i < w->items->size(); i++)
      if (!(*w->items)[i]->compat((*h->items)[i], flags)) return false;
    return true;
  }
  return true;
}

bool same_representation(const Type* want, const Type* have) {
  if (!want || !have || want == have) return true;
  if (want->kind != have->kind) return true;
  switch (want->kind) {
    case TYPE_ARRAY:
      if (want->count != 0 && have->count != 0 && want->count != have->count) return false;
      return same_representation(want->sub, have->sub);
    case TYPE_FN:
    case TYPE_FNPTR: {
      const FuncInfo* fw = want->func_info;
      const FuncInfo* fh = have->func_info;
      if (!fw || !fh || fw == fh) return true;
      if (fw->can_error != fh->can_error) return false;
      if (fw->args.size() != fh->args.size() || fw->rets.size() != fh->rets.size()) return false;
      // Arguments go the other way: the caller's, typed by `want`, reach `have`'s.
      for (size_t i = 0; i < fw->args.size(); i++)
        if (!same_representation(fh->args[i], fw->args[i])) return false;
      for (size_t i = 0; i < fw->rets.size(); i++)
        if (!same_representation(fw->rets[i], fh->rets[i])) return false;
      return true;
    }
    case TYPE_CO:
    case TYPE_MULTI: {
      // A coroutine's results are read back where the wanted type places them.
      size_t nw = want->items ? want->items->size() : 0;
      size_t nh = have->items ? have->items->size() : 0;
      if (nw != nh) return false;
      for (size_t i = 0; i < nw; i++)
        if (!same_representation((*want->items)[i], (*have->items)[i])) return false;
      return true;
    }
    default: return true;
  }
}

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
