// The framework's hash map order: buckets by (key >> 4) mod 17 walked from
// the first, the newest entry of a bucket first; the table goes with the
// last entry.
#include "post/core/PtrHashMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Map = qv::post::PtrHashMap<const void*, int>;

const void* Key(uintptr_t value) { return reinterpret_cast<const void*>(value); }

std::vector<int> Values(const Map& map) {
  std::vector<int> out;
  for (const auto& entry : map.entries()) out.push_back(entry.second);
  return out;
}

TEST(PtrHashMap, WalksBucketsInOrderAndTheNewestOfABucketFirst) {
  Map map;
  map.set(Key(0x20), 2);            // bucket 2
  map.set(Key(0x10), 1);            // bucket 1
  map.set(Key(17 * 16 + 0x10), 3);  // bucket 1 again, newer
  map.set(Key(17 * 16), 0);         // bucket 0
  EXPECT_EQ(Values(map), (std::vector<int>{0, 3, 1, 2}));

  map.set(Key(0x10), 10);  // a key already there keeps its place
  EXPECT_EQ(Values(map), (std::vector<int>{0, 3, 10, 2}));
  EXPECT_EQ(map.size(), 4u);
}

TEST(PtrHashMap, TheTableGoesWithTheLastEntry) {
  qv::post::PtrHashMap<uint32_t, int> map;
  EXPECT_FALSE(map.has_table());
  EXPECT_FALSE(map.remove(7));
  map.set(7, 1);
  map.set(7 + 17 * 16, 2);
  EXPECT_TRUE(map.has_table());
  EXPECT_TRUE(map.remove(7));
  EXPECT_TRUE(map.has_table());
  EXPECT_FALSE(map.remove(7));
  EXPECT_TRUE(map.remove(7 + 17 * 16));
  EXPECT_FALSE(map.has_table());
  EXPECT_EQ(map.find(7), nullptr);
  map.set(7, 3);
  ASSERT_NE(map.find(7), nullptr);
  EXPECT_EQ(*map.find(7), 3);
}

}  // namespace
