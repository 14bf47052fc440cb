// The XY plot's sample lists: what an append stores, growth past the
// first block with every earlier entry intact, and a failed growth at
// each of the four sample arrays (the list unchanged) and of the segment
// buffer (the list emptied).
#include "viewer/paths/xy_sample_lists.h"

#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"

namespace {

struct AllocFaultGuard {
  ~AllocFaultGuard() { m_alloc_fail_after(-1); }
};

double coord(int32_t i, int k) { return 10.0 * i + k; }

void add_samples(SXySampleList* list, int32_t n) {
  for (int32_t i = list->count; i < n; ++i) {
    const double p[3] = {coord(i, 0), coord(i, 1), coord(i, 2)};
    ASSERT_EQ(XyAddSample(list, p, i % 3, 0.5 * i, static_cast<uint8_t>(i & 0xFF)), 1);
  }
}

void expect_samples(const SXySampleList& list, int32_t n) {
  ASSERT_EQ(list.count, n);
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(list.points[3 * i + k], coord(i, k));
    EXPECT_EQ(list.media[i], i % 3);
    EXPECT_EQ(list.distances[i], 0.5 * i);
    EXPECT_EQ(list.flags[i], static_cast<uint8_t>(i & 0xFF));
  }
}

TEST(XySampleLists, SamplesGrowWithEveryEntryKept) {
  SXySampleList list;
  add_samples(&list, 1000);
  expect_samples(list, 1000);
  EXPECT_GE(list.capacity, 1000);
  EXPECT_LT(list.capacity, 1600);  // grown by half again, not by powers of ten
  XyFreeSamples(&list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.points, nullptr);
  EXPECT_EQ(XyAddSample(nullptr, nullptr, 0, 0, 0), 0);
}

TEST(XySampleLists, FailedGrowthOfAnyArrayLeavesTheListUnchanged) {
  // The first block holds 16 samples; the 17th append reallocates the
  // point, medium, distance and flag arrays in that order.
  for (int32_t failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE(failing);
    SXySampleList list;
    add_samples(&list, 16);
    {
      AllocFaultGuard guard;
      m_alloc_fail_after(failing);
      const double p[3] = {1, 2, 3};
      EXPECT_EQ(XyAddSample(&list, p, 7, 1.0, 1), 0);
    }
    expect_samples(list, 16);
    EXPECT_EQ(list.capacity, 16);
    add_samples(&list, 40);  // the list works on afterwards
    expect_samples(list, 40);
    XyFreeSamples(&list);
  }
}

TEST(XySampleLists, SegmentRecordsHoldPointersAndClearTheUnsetField) {
  static_assert(sizeof(intptr_t) == sizeof(void*));
  SXySegmentList list;
  int anchor[3] = {};
  const auto brick = reinterpret_cast<intptr_t>(&anchor[0]);
  const auto cv = reinterpret_cast<intptr_t>(&anchor[1]);
  const auto face = reinterpret_cast<intptr_t>(&anchor[2]);
  const double p[3] = {0.1, 0.2, 0.3};
  ASSERT_EQ(XyAddSegment(&list, p, 2, brick, cv, face, -5, 6, 0xFF, 1), 1);
  ASSERT_EQ(XyAddSegment(&list, p, 1, brick, cv, 0, 0, 0, 3, 1), 1);
  ASSERT_EQ(list.count, 2);
  const SXySegment& s = list.items[0];
  EXPECT_EQ(s.point[2], 0.3);
  EXPECT_EQ(s.a1, 2);
  EXPECT_EQ(s.reserved, 0);
  EXPECT_EQ(s.a5, -5);
  EXPECT_EQ(s.a6, 6);
  EXPECT_EQ(s.flag1, 0xFF);
  EXPECT_EQ(s.flag2, 1);
  EXPECT_EQ(s.a2, brick);
  EXPECT_EQ(s.a3, cv);
  EXPECT_EQ(s.a4, face);
  EXPECT_EQ(list.items[1].flag2, 0);  // no wall face: the second flag is 0
  EXPECT_EQ(list.items[1].flag1, 3);
  XyFreeSegments(&list);
}

TEST(XySampleLists, SegmentsGrowAndAFailedGrowthEmptiesTheList) {
  SXySegmentList list;
  const double p[3] = {0, 0, 0};
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(XyAddSegment(&list, p, i, i, 0, 0, 0, 0, 0, 0), 1);
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(list.items[i].a1, i);
  EXPECT_LT(list.capacity, 800);
  while (list.count < list.capacity) ASSERT_EQ(XyAddSegment(&list, p, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  {
    AllocFaultGuard guard;
    m_alloc_fail_after(0);
    EXPECT_EQ(XyAddSegment(&list, p, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(XyAddSegment(&list, p, 9, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(list.items[0].a1, 9);
  XyFreeSegments(&list);
}

}  // namespace
