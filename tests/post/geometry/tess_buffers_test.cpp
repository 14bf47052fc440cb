// The model's per-body triangle buffer lists: an entry at a position grows
// its list with empty buffers and shares the given buffer's arrays;
// negative list numbers and positions grow nothing.
#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"
#include "post/geometry/Component.h"
#include "post/render/CTessData.h"

namespace {

// One triangle.
void Fill(CTessData& t) {
  t.nX = 3;
  t.X = static_cast<float*>(m_malloc(9 * sizeof(float), mem__c_arrays__arr));
  for (int i = 0; i < 9; ++i) t.X[i] = static_cast<float>(i);
}

TEST(ComponentTessBuffers, AnEntryGrowsItsListAndSharesTheBuffer) {
  CComponent model;
  CTessData buffer;
  Fill(buffer);
  CTessData* entry = model.StoreTessBuffer(buffer, 2, 3);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(model.GetTessBufferCount(2), 4);
  EXPECT_EQ(model.GetTessBufferCount(0), 0) << "lower lists exist but stay empty";
  EXPECT_EQ(model.GetTessBuffer(2, 3), entry);
  EXPECT_EQ(entry->X, buffer.X) << "the entry shares the arrays";
  EXPECT_EQ(entry->nX, 3);
  EXPECT_EQ(buffer.GetSharedCount(), 2);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(model.GetTessBuffer(2, i)->HasData()) << i;
  // A second store at a lower position keeps the list's length and the
  // entries already handed out.
  CTessData other;
  Fill(other);
  CTessData* first = model.StoreTessBuffer(other, 2, 0);
  EXPECT_EQ(model.GetTessBufferCount(2), 4);
  EXPECT_EQ(first->X, other.X);
  EXPECT_EQ(model.GetTessBuffer(2, 3), entry);
  // Replacing an entry lets go of its old share.
  model.StoreTessBuffer(other, 2, 3);
  EXPECT_EQ(buffer.GetSharedCount(), 1);
  EXPECT_EQ(entry->X, other.X);
}

TEST(ComponentTessBuffers, NegativeNumbersGrowNothing) {
  CComponent model;
  CTessData buffer;
  Fill(buffer);
  EXPECT_EQ(model.StoreTessBuffer(buffer, -1, 0), nullptr);
  EXPECT_EQ(model.StoreTessBuffer(buffer, 0, -1), nullptr);
  EXPECT_TRUE(model.m_tessBufferLists.empty());
  EXPECT_EQ(buffer.GetSharedCount(), 1);
  EXPECT_EQ(model.GetTessBuffer(-1, 0), nullptr);
  EXPECT_EQ(model.GetTessBuffer(0, 5), nullptr);
}

}  // namespace
