// The volume-id map: building, ranges, lists and copies back out.
#include "common/properties/v_solid_materials.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A list over borrowed arrays (the map copies what it is given).
struct List {
  std::vector<int32_t> ids;
  std::vector<double> values;
  VOLUME_ID record{};
  // The record points into this object's own vectors, so it is filled only after they have taken
  // over the data. A copied List would still point at the original's buffers. The three parameters
  // are p0, p0 + 1 and p0 + 2.
  List(std::vector<int32_t> i, std::vector<double> v, double p0 = 0.0) : ids(std::move(i)), values(std::move(v)) {
    record = VOLUME_ID{ids.data(), values.data(), {p0, p0 + 1, p0 + 2}, int32_t(ids.size())};
  }
};

class VolumeIdMap : public ::testing::Test {
 protected:
  // Volumes with 2, 0 (null) and 3 entries.
  void SetUp() override {
    VOLUME_ID* lists[] = {&a_.record, nullptr, &b_.record};
    ASSERT_TRUE(map_.Build(lists, 3, true));
  }
  List a_{{7, 9}, {0.5, 1.5}, 10.0};
  List b_{{1, 2, 3}, {2.0, 3.0, 4.0}, 20.0};
  CVolumeIdMap map_;
};

// m_pos holds the running end of each volume's entries: 2, then 2 + 0, then 2 + 3. A volume starts
// where the one before it ends, so an empty volume repeats the previous offset.
TEST_F(VolumeIdMap, OffsetsAndRangesFollowTheLists) {
  ASSERT_EQ(map_.m_pos.count, 3);
  EXPECT_EQ(map_.m_pos.data[0], 2);
  EXPECT_EQ(map_.m_pos.data[1], 2);
  EXPECT_EQ(map_.m_pos.data[2], 5);
  const int32_t* ids = nullptr;
  const double* values = nullptr;
  const double* params[3];
  ASSERT_EQ(map_.GetCellRange(0, &ids, &values, params, true), 2);
  EXPECT_EQ(ids, map_.m_id.data);
  EXPECT_EQ(values[1], 1.5);
  // Parameters are stored per entry, so params[2][1] is the third parameter of the second entry:
  // 10 + 2 = 12.
  EXPECT_EQ(params[2][1], 12.0);
  EXPECT_EQ(map_.GetCellRange(1, &ids, &values, params, true), 0);
  EXPECT_EQ(ids, nullptr);
  ASSERT_EQ(map_.GetCellRange(2, &ids, &values, params, false), 3);
  // The range is a view into the map's arrays, not a copy; volume 2 begins after the two entries
  // of volume 0.
  EXPECT_EQ(ids, map_.m_id.data + 2);
  EXPECT_EQ(ids[2], 3);
  // These are one below the first volume, one past the last and far outside. Each gives 0 and
  // resets the pointer left over from the previous successful call.
  for (int32_t volume : {-1, 3, 1000}) {
    SCOPED_TRACE(volume);
    EXPECT_EQ(map_.GetCellRange(volume, &ids, &values, params, true), 0);
    EXPECT_EQ(values, nullptr);
  }
}

TEST_F(VolumeIdMap, ListsCarryTheFirstEntrysParameters) {
  VOLUME_ID record{};
  ASSERT_TRUE(map_.GetCellList(2, &record, true));
  EXPECT_EQ(record.count, 3);
  EXPECT_EQ(record.v[0], 2.0);
  EXPECT_EQ(record.params[0], 20.0);
  EXPECT_EQ(record.params[1], 21.0);
  EXPECT_FALSE(map_.GetCellList(1, &record, true));
  EXPECT_FALSE(map_.GetCellList(0, nullptr, true));
  EXPECT_FALSE(map_.GetCellList(5, &record, true));
}

TEST_F(VolumeIdMap, VolumeArrayCopiesAndAWrongCountKeepsTheMap) {
  VOLUME_ID** array = map_.ToVolumeArray(3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[1], nullptr);
  ASSERT_NE(array[2], nullptr);
  EXPECT_EQ(array[2]->count, 3);
  // The array has storage of its own, so freeing it with the same count leaves the map intact for
  // the checks below.
  EXPECT_NE(array[2]->body_id, map_.m_id.data + 2);
  EXPECT_EQ(array[2]->body_id[1], 2);
  EXPECT_EQ(array[0]->v[0], 0.5);
  free_VOLUME_ID_array(array, 3);
  for (int32_t count : {2, 4, 0}) EXPECT_EQ(map_.ToVolumeArray(count), nullptr);
  EXPECT_EQ(map_.m_pos.count, 3);  // nothing lost
  // Index 4 is the last of the five entries, the third value of b_.
  EXPECT_EQ(map_.m_vol.data[4], 4.0);
}

TEST(VolumeIdMapBuild, OnlyEmptyListsGiveAnEmptyMap) {
  CVolumeIdMap map;
  List empty{{}, {}};
  VOLUME_ID* lists[] = {nullptr, &empty.record};
  EXPECT_FALSE(map.Build(lists, 2, false));
  EXPECT_EQ(map.VolumeCount(), 0);
  // A count of 0 matches the empty map's volume count, yet the result is still null.
  EXPECT_EQ(map.ToVolumeArray(0), nullptr);
  List one{{4}, {1.0}};
  VOLUME_ID* again[] = {&one.record};
  ASSERT_TRUE(map.Build(again, 1, false));
  EXPECT_EQ(map.m_params[0].data, nullptr);  // no parameters asked for
  // This Build fails as the first one did, but now there are entries to drop: the arrays must be
  // gone rather than still describe the earlier list.
  EXPECT_FALSE(map.Build(lists, 2, false));  // a rebuild releases the old map
  EXPECT_EQ(map.m_id.data, nullptr);
}

}  // namespace
