// The plot media data as its readers and builders use it: SelectMedia on
// regions with and without data, SetMedia growing the list and sharing the
// source's arrays, GetLine's bounds, and which item objects a copy keeps.
#include "post/render/CMediaData.h"

#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"

namespace {

float* Floats(int32_t n) { return static_cast<float*>(m_malloc(uint32_t(n) * sizeof(float), mem__c_arrays__arr)); }

// A buffer with one triangle and two line segments.
void FillLines(CTessData& t) {
  t.nX = 3;
  t.X = Floats(9);
  t.nL = 2;
  t.L = Floats(12);
  for (int i = 0; i < 12; ++i) t.L[i] = static_cast<float>(i);
}

TEST(MediaDataReaders, SelectMediaNeedsAnItemWithData) {
  CMediaData m;
  ASSERT_EQ(m.GetItemCount(), 1);
  EXPECT_EQ(m.SelectMedia(0), 0) << "a new object's item holds nothing yet";
  CTessData filled;
  FillLines(filled);
  ASSERT_NE(m.SetMedia(&filled, 1), nullptr);
  const struct {
    int32_t index;
    int32_t answer;
    int32_t current;
  } cases[] = {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {0, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.SelectMedia(c.index), c.answer) << c.index;
    EXPECT_EQ(m.current, c.current) << c.index;
  }
}

TEST(MediaDataReaders, SetMediaGrowsTheListAndSharesTheSourceArrays) {
  CMediaData m;
  CTessData source;
  FillLines(source);
  CTessData* item = m.SetMedia(&source, 3);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(m.GetItemCount(), 4);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(m.GetItem(i)->HasData()) << i;
  EXPECT_EQ(m.GetItem(3), item);
  EXPECT_EQ(item->X, source.X);
  EXPECT_EQ(item->L, source.L);
  EXPECT_EQ(source.GetSharedCount(), 2);
  EXPECT_EQ(m.SetMedia(nullptr, 5), nullptr);
  EXPECT_EQ(m.SetMedia(&source, -1), nullptr);
  EXPECT_EQ(m.GetItemCount(), 4);
}

TEST(MediaDataReaders, GetLineAnswersSegmentsWithinTheCount) {
  CMediaData m;
  EXPECT_EQ(m.GetLine(0), nullptr) << "no segments in an empty item";
  CTessData source;
  FillLines(source);
  m.SetMedia(&source, 0);
  ASSERT_EQ(m.SelectMedia(0), 1);
  EXPECT_EQ(m.GetLineCount(), 2);
  ASSERT_NE(m.GetLine(1), nullptr);
  EXPECT_EQ(m.GetLine(0), source.L);
  EXPECT_EQ(m.GetLine(1)[0], 6.0f);
  EXPECT_EQ(m.GetLine(2), nullptr);
  EXPECT_EQ(m.GetLine(-1), nullptr);
}

// Lists of different lengths are rebuilt with new items; lists of equal
// length keep their own item objects and assign them.
TEST(MediaDataReaders, CopiesRebuildOrReassignTheItems) {
  CTessData filled;
  FillLines(filled);
  CMediaData three;
  three.SetMedia(&filled, 2);

  CMediaData one;
  one = three;
  ASSERT_EQ(one.GetItemCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(one.GetItem(i), three.GetItem(i)) << i;
  EXPECT_EQ(one.GetItem(2)->X, filled.X);

  CMediaData same;
  same.SetMedia(&filled, 2);
  CTessData* const kept[3] = {same.GetItem(0), same.GetItem(1), same.GetItem(2)};
  CTessData other;
  FillLines(other);
  three.SetMedia(&other, 1);
  same = three;
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(same.GetItem(i), kept[i]) << i;
  EXPECT_EQ(same.GetItem(1)->X, other.X);
}

}  // namespace
