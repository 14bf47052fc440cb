// The wall faces' condition lists: entries in assignment order with their
// doubles one after the other, the 127-entry limit of the count byte, and
// the walk by ascending face id.
#include "solver/dll/c_projectstructures.h"

#include <gtest/gtest.h>

#include <vector>

#include "solver/dll/c_ProjectStructFunc.h"

namespace {

TEST(FaceConditionMap, EntriesKeepTheirDoublesInOrderAndCountTheirFaces) {
  CBoundaryCondition inlet, wall;
  CSource source;
  CFaceConditionMap map;
  double* values = nullptr;
  ASSERT_TRUE(map.Append(7, &inlet, 0, 3, &values));
  values[0] = 1.0, values[2] = 3.0;
  ASSERT_TRUE(map.Append(7, &source, 2, 1, &values));
  values[0] = 9.0;
  ASSERT_TRUE(map.Append(7, &wall, 1, 0, &values));
  EXPECT_EQ(values, nullptr);
  ASSERT_TRUE(map.Append(2, &inlet, 0, 4));
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_EQ(map.Find(-1), nullptr);
  EXPECT_EQ(map.Find(100), nullptr);
  const SFaceConditionList* list = map.Find(7);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(list->entries[1].feature, &source);
  EXPECT_EQ(list->entries[1].index, 2);
  EXPECT_EQ(list->ValueTotal(), 4);
  EXPECT_EQ(std::vector<double>(list->Values(0), list->Values(0) + 3), (std::vector<double>{1.0, 0.0, 3.0}));
  EXPECT_EQ(*list->Values(1), 9.0);
  EXPECT_EQ(list->Values(2), nullptr);
  EXPECT_EQ(std::vector<double>(map.Find(2)->data, map.Find(2)->data + 4), std::vector<double>(4, 0.0));
  EXPECT_EQ(inlet.count, 2);
  EXPECT_EQ(source.count, 1);
  EXPECT_EQ(map.FaceCount(), 2);
  std::vector<int32_t> order;
  map.ForEach([&order](int32_t fid, const SFaceConditionList&) { order.push_back(fid); });
  EXPECT_EQ(order, (std::vector<int32_t>{2, 7}));
  map.Clear();
  EXPECT_TRUE(map.Empty());
  EXPECT_EQ(map.Find(7), nullptr);
  // Built again (a changed mesh), the features count only the new faces.
  EXPECT_EQ(inlet.count, 0);
  EXPECT_EQ(source.count, 0);
  ASSERT_TRUE(map.Append(4, &inlet, 0, 0));
  EXPECT_EQ(inlet.count, 1);
}

// The count is a signed byte: the 128th entry is refused and changes
// nothing; so are a negative face id and a negative number of doubles.
TEST(FaceConditionMap, TheHundredTwentyEighthEntryAndBadArgumentsAreRefused) {
  CBoundaryCondition condition;
  CFaceConditionMap map;
  for (int32_t k = 0; k < kMaxFaceConditions; ++k) ASSERT_TRUE(map.Append(0, &condition, int16_t(k), 1)) << k;
  EXPECT_FALSE(map.Append(0, &condition, 127, 1));
  EXPECT_FALSE(map.Append(-1, &condition, 0, 1));
  EXPECT_FALSE(map.Append(1, &condition, 0, -1));
  EXPECT_EQ(map.Find(0)->count, kMaxFaceConditions);
  EXPECT_EQ(map.Find(0)->ValueTotal(), kMaxFaceConditions);
  EXPECT_EQ(condition.count, kMaxFaceConditions);
  EXPECT_EQ(map.FaceCount(), 1);
}

}  // namespace
