#pragma once
// Distinct items in the order first noted. A function's lists of what it calls and
// uses are asked "listed already?" at every mention: main of a program of 20000
// classes names each of them, so past a few items the answer comes from an index.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tesk {

template <typename T>
class NoteList {
 public:
  NoteList() = default;
  NoteList(const NoteList& other) : items_(other.items_) { reindex(); }
  NoteList& operator=(const NoteList& other) {
    if (this != &other) {
      items_ = other.items_;
      reindex();
    }
    return *this;
  }
  NoteList(std::initializer_list<T*> items) {
    for (T* item : items) add(item);
  }
  NoteList(NoteList&&) noexcept = default;
  NoteList& operator=(NoteList&&) noexcept = default;

  // Adds the item unless listed; whether it was added.
  bool add(T* item) {
    if (index_) {
      if (!index_->insert(item).second) return false;
      items_.push_back(item);
      return true;
    }
    if (contains(item)) return false;
    items_.push_back(item);
    if (items_.size() > kLinear) reindex();
    return true;
  }
  void push_back(T* item) { add(item); }

  bool contains(const T* item) const {
    if (index_) return index_->count(const_cast<T*>(item)) != 0;
    for (T* x : items_)
      if (x == item) return true;
    return false;
  }

  void clear() {
    items_.clear();
    index_.reset();
  }
  void swap(NoteList& other) noexcept {
    items_.swap(other.items_);
    index_.swap(other.index_);
  }

  const std::vector<T*>& items() const { return items_; }
  operator const std::vector<T*>&() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T* operator[](size_t i) const { return items_[i]; }
  typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const { return items_.end(); }

 private:
  static constexpr size_t kLinear = 16;

  void reindex() {
    if (items_.size() <= kLinear) {
      index_.reset();
      return;
    }
    index_ = std::make_unique<std::unordered_set<T*>>(items_.begin(), items_.end());
  }

  std::vector<T*> items_;
  std::unique_ptr<std::unordered_set<T*>> index_;  // every item, once the list is long
};

}  // namespace tesk
