// Moving items to their places in a new order through buckets, against
// placing each item into a fresh array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "common/mesh/bucket_permute.h"

namespace {

// The order of the a-face sets: a stable partition into `groups` runs,
// each item (of a random group) going to the next place of its group's run.
std::vector<int32_t> partition_order(int32_t n, int groups, std::mt19937* random) {
  std::vector<int> group(static_cast<size_t>(n));
  std::vector<int32_t> per(static_cast<size_t>(groups), 0);
  for (int32_t i = 0; i < n; ++i) {
    group[static_cast<size_t>(i)] = static_cast<int>((*random)() % static_cast<unsigned>(groups));
    ++per[static_cast<size_t>(group[static_cast<size_t>(i)])];
  }
  std::vector<int32_t> cursor(static_cast<size_t>(groups), 0);
  for (int g = 1; g < groups; ++g) cursor[static_cast<size_t>(g)] = cursor[static_cast<size_t>(g - 1)] + per[static_cast<size_t>(g - 1)];
  std::vector<int32_t> dest(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) dest[static_cast<size_t>(i)] = cursor[static_cast<size_t>(group[static_cast<size_t>(i)])]++;
  return dest;
}

TEST(BucketPermute, EveryItemEndsAtItsPlace) {
  const struct {
    const char* name;
    int32_t n, bucket;
    int groups;  // 0: a random order
  } cases[] = {
      {"none", 0, 4, 0},
      {"one", 1, 4, 0},
      {"fewer than a bucket", 3, 8, 0},
      {"whole buckets", 64, 8, 0},
      {"a part bucket at the end", 1001, 64, 0},
      {"buckets of one", 50, 1, 0},
      {"one bucket for all", 300, 1000, 0},
      {"nine runs, as the face sets", 20000, 256, 9},
      {"two runs", 777, 100, 2},
  };
  std::mt19937 random(12345);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> dest;
    if (c.groups > 0) {
      dest = partition_order(c.n, c.groups, &random);
    } else {
      dest.resize(static_cast<size_t>(c.n));
      std::iota(dest.begin(), dest.end(), 0);
      std::shuffle(dest.begin(), dest.end(), random);
    }
    ASSERT_TRUE(is_permutation_of(dest.data(), c.n));
    // Items of 16 bytes, as an a-face: its own number and a second word.
    struct SItem {
      int64_t number, other;
    };
    std::vector<SItem> items(static_cast<size_t>(c.n)), placed(static_cast<size_t>(c.n));
    for (int32_t i = 0; i < c.n; ++i) {
      items[static_cast<size_t>(i)] = {i, 1000 + i};
      placed[static_cast<size_t>(dest[static_cast<size_t>(i)])] = items[static_cast<size_t>(i)];
    }
    permute_by_buckets(items.data(), dest.data(), c.n, c.bucket);
    for (int32_t i = 0; i < c.n; ++i) {
      EXPECT_EQ(items[static_cast<size_t>(i)].number, placed[static_cast<size_t>(i)].number) << i;
      EXPECT_EQ(items[static_cast<size_t>(i)].other, placed[static_cast<size_t>(i)].other) << i;
      EXPECT_EQ(dest[static_cast<size_t>(i)], i);
    }
  }
}

TEST(BucketPermute, OnlyAPermutationIsOne) {
  const struct {
    const char* name;
    std::vector<int32_t> dest;
    bool permutation;
  } cases[] = {
      {"empty", {}, true},
      {"identity", {0, 1, 2}, true},
      {"reversed", {2, 1, 0}, true},
      {"a place twice", {0, 2, 2}, false},
      {"past the end", {0, 1, 3}, false},
      {"negative", {0, -1, 1}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_permutation_of(c.dest.data(), static_cast<int32_t>(c.dest.size())), c.permutation) << c.name;
}

}  // namespace
