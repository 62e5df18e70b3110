#pragma once
// Helpers shared by the if, while, each and match readers.
#include <functional>
#include <string>
#include <vector>

#include "model/records.h"
#include "source/records.h"

namespace tesk {

std::string type_text_or_none(Type* t);
// "{" (false) or ":" (true: the body is one statement), newlines skipped before it.
bool read_body_opener(Parser* p);
// Appends the local to the scope's not-null list once, leaving its nullable list alone.
void add_not_null(Scope* scope, Decl* d);
// Copies the null facts of `inner` into `outer`, where they stand for a scope between
// the two: a lookup through `outer` then finds what one through `inner` and then `outer`
// would, and the nullable listings all stay for the walks that collect them. A chain of
// else scopes (of "else if" or of match cases) folds into one scope this way, so its
// links stand at one depth instead of nesting.
void fold_facts(Scope* outer, Scope* inner);
// Takes the loop's locals (temporaries excepted) off the function's list of locals: a
// reading that is dropped must not lay out slots.
void drop_loop_locals(Func* func, Scope* loop);
// Before leaving or restarting a loop: every GC reference declared in it becomes null.
void null_loop_gc_locals(Scope* loop, Scope* scope);

// Keeps the returns of a loop's first (dropped) reading out of the value scope around the
// loop: the mark takes the scope's results when made and puts them back on `restore`.
struct VscopeMark {
  Scope* vscope = nullptr;
  size_t count = 0;
  Type* type = nullptr;
  explicit VscopeMark(Scope* scope);
  void restore();
  // The reading since the mark added results.
  bool moved() const;
};

// Inside a dropped reading, a nested loop's second reading is dropped too, and when its
// first reading left no local to unset at the next iteration it would read the same text
// from the same facts: it would repeat the first exactly, taking the temporaries the
// first took and giving them back. It is skipped, which keeps nested loops from being
// read 2^depth times; its locals would only have taken numbers (names need only be
// unique, and counting them would double the numbers per level of a nest). Made right
// before the first reading (with the parser's `in_loop` as it was before that reading);
// `repeats` after it.
class RepeatCheck {
 public:
  RepeatCheck(u8 was_in_loop, Func* func, Scope* scope);
  ~RepeatCheck();
  RepeatCheck(const RepeatCheck&) = delete;
  RepeatCheck& operator=(const RepeatCheck&) = delete;
  // Ends the log. True when the second reading may be skipped: `first` is the first
  // reading's loop scope, `mark` the value scope mark made before it.
  bool repeats(Scope* first, const VscopeMark& mark);

 private:
  RepeatCheck() = default;
  void start(Func* func, Scope* scope);
  void stop();
  // Ends the log. True when the reading left the build's counters, the value scope and
  // the lists carried out of the loop as they were; `ops` then gets the reading's log.
  bool ends_unchanged(Scope* first, const VscopeMark& mark, std::vector<LocalOp>* ops);
  bool note_dead_temps(const std::vector<LocalOp>& ops) const;
  static void count(Build* b, Func* func, FuncAst* ast, u64* into);
  static constexpr int kCounts = 14;
  friend class KeepCheck;
  FuncAst* ast_ = nullptr;  // null: not logging
  Func* func_ = nullptr;
  Scope* scope_ = nullptr;
  Scope* outside_ = nullptr;
  size_t from_ = 0;
  size_t outer_from_ = 0;
  size_t dead_from_ = 0;
  u64 before_[kCounts] = {};
};

// Outside a dropped reading, a first reading that left no local to unset at the next
// iteration and did nothing that only a first reading does (see `loop_mode_effects`)
// made what the second reading would make from the same facts. Instead of reading again,
// the first reading is kept and given what the second would have had: the numbers of the
// locals it declared move past the first reading's, its plain locals are listed after
// the temporaries as a fresh reading's would be, and the temporaries it took must be the
// ones a second reading would take. Made right before the first reading, with the
// parser's `in_loop` as it was before it; `keeps` after it, instead of dropping it.
class KeepCheck {
 public:
  KeepCheck(u8 was_in_loop, Func* func, Scope* scope);
  KeepCheck(const KeepCheck&) = delete;
  KeepCheck& operator=(const KeepCheck&) = delete;
  // Ends the log. True when `first` (the first reading's loop scope) is kept; its locals
  // are then renumbered and relisted.
  bool keeps(Scope* first, const VscopeMark& mark);

 private:
  bool takes_same_temps(const std::vector<LocalOp>& ops) const;
  void renumber(const std::vector<LocalOp>& ops);
  RepeatCheck log_;
  FuncAst* ast_ = nullptr;  // null: the first reading is not kept
  u64 effects_ = 0;
  u64 counter_ = 0;
  size_t listed_ = 0;
};

// Notes of an outermost loop's first reading: the nested loops (by the text of their
// bodies) whose first reading its second reading may skip, reading them once. Made right
// before a loop's readings, with `body` where its body's text starts; `noted` tells
// whether the loop is read once; else `first_read` after its first reading.
class NestNotes {
 public:
  NestNotes(Func* func, u8 was_in_loop, Chunk* body);
  ~NestNotes();
  NestNotes(const NestNotes&) = delete;
  NestNotes& operator=(const NestNotes&) = delete;
  bool noted() const { return noted_; }
  // `inner_effects`: the build's `loop_mode_effects` right before the first reading.
  void first_read(bool repeats, bool kept, u64 inner_effects, Scope* first);

 private:
  FuncAst* ast_ = nullptr;
  Build* b_ = nullptr;
  const char* at_ = nullptr;
  bool noted_ = false;
  u8 was_in_loop_ = 0;
  bool outermost_ = false;  // the notes are this loop's: ended with it
  u64 effects_ = 0;
  u64 marks_ = 0;
};

// The readings of one loop: a first one, then a second one unless the first is kept
// (KeepCheck) or the second would repeat it (RepeatCheck), or a single one where the
// outermost loop's notes allow (NestNotes). `read_once` reads the body once into a new
// loop scope, with `unset` the locals that may be null again at the loop's start (none
// in a first reading); `start` is where the body's text begins.
struct LoopReadings {
  Scope* first;  // the first reading's loop scope
  Scope* loop;   // the one kept
};
LoopReadings read_loop_readings(Parser* p, Scope* scope, Func* func, Chunk* start,
                                const std::function<Scope*(const std::vector<Decl*>*)>& read_once);

}  // namespace tesk
