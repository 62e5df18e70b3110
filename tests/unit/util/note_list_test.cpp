#include "util/note_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tesk {

namespace {

// What the list must agree with at every step: a vector searched linearly.
bool listed(const std::vector<int*>& ref, int* item) { return std::find(ref.begin(), ref.end(), item) != ref.end(); }

}  // namespace

// Adds with many repeats, past the length where the index takes over: each answer,
// the order and membership of every item agree with the plain vector's.
TEST(NoteList, AgreesWithLinearListAcrossIndexThreshold) {
  std::vector<int> pool(300);
  std::mt19937 rng(7);
  for (size_t range : {5u, 17u, 40u, 300u}) {
    NoteList<int> list;
    std::vector<int*> ref;
    for (int step = 0; step < 2000; step++) {
      int* item = &pool[rng() % range];
      bool fresh = !listed(ref, item);
      if (fresh) ref.push_back(item);
      ASSERT_EQ(list.add(item), fresh) << "range " << range << " step " << step;
      ASSERT_EQ(list.size(), ref.size());
    }
    EXPECT_EQ(list.items(), ref) << range;
    for (int& x : pool) EXPECT_EQ(list.contains(&x), listed(ref, &x)) << range;
  }
}

// Clear, swap and copy keep the index with its list: a long list swapped for a short
// one (what reading a global's default does to a function's lists) answers for its
// own items only, and both go on deduplicating.
TEST(NoteList, ClearSwapAndCopyKeepIndexWithItems) {
  std::vector<int> pool(100);
  NoteList<int> big;
  for (int i = 0; i < 50; i++) big.add(&pool[i]);
  NoteList<int> small{&pool[60], &pool[61], &pool[60]};
  EXPECT_EQ(small.size(), 2u);

  big.swap(small);
  EXPECT_EQ(big.size(), 2u);
  EXPECT_FALSE(big.contains(&pool[0]));
  EXPECT_TRUE(big.add(&pool[0]));
  EXPECT_FALSE(big.add(&pool[61]));
  EXPECT_EQ(small.size(), 50u);
  EXPECT_TRUE(small.contains(&pool[49]));
  EXPECT_FALSE(small.add(&pool[49]));
  EXPECT_FALSE(small.contains(&pool[60]));

  NoteList<int> copy = small;
  EXPECT_EQ(copy.items(), small.items());
  EXPECT_FALSE(copy.add(&pool[10]));
  EXPECT_TRUE(copy.add(&pool[99]));
  EXPECT_FALSE(small.contains(&pool[99]));
  copy = big;
  EXPECT_EQ(copy.items(), big.items());
  EXPECT_FALSE(copy.contains(&pool[49]));

  small.clear();
  EXPECT_TRUE(small.empty());
  EXPECT_FALSE(small.contains(&pool[10]));
  EXPECT_TRUE(small.add(&pool[10]));
  EXPECT_FALSE(small.add(&pool[10]));
  EXPECT_EQ(small.size(), 1u);
}

}  // namespace tesk
