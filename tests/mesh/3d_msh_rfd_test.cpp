// Reference-face records, the cut items of a brick, their stream form and
// the partial-volume work record.
#include "common/mesh/3d_msh_rfd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/blockfile/zstream.h"
#include "mesh/mesh_db_fake.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Records are built through Add, so an index repeated in ind would merge with the earlier entry
// instead of appending one. ds needs at least as many values as ind. The returned struct carries
// allocated arrays, which the caller releases with mr_item_free.
RefFaceData make_record(std::vector<int32_t> ind, std::vector<double> ds) {
  RefFaceData rf{};
  for (size_t i = 0; i < ind.size(); ++i) EXPECT_EQ(rf.Add(ind[i], ds[i]), 1);
  return rf;
}

class MshRfd : public MeshTest {
 protected:
  void TearDown() override {
    // The database a test registers is a local of its body and is gone by now, so the registered
    // pointer has to be cleared before another test can follow it.
    rfd_set_geometry_db(nullptr);
    MeshTest::TearDown();
  }
};

TEST_F(MshRfd, AddingAPresentIndexChangesOnlyItsArea) {
  RefFaceData rf = make_record({7, 9}, {1.0, 2.0});
  // Index 7 is already present, so its area accumulates, 1.0 + 0.5 = 1.5, and n stays 2.
  EXPECT_EQ(rf.Add(7, 0.5), 1);
  EXPECT_EQ(rf.n, 2);
  EXPECT_DOUBLE_EQ(rf.ds[0], 1.5);
  EXPECT_DOUBLE_EQ(rf.ds[1], 2.0);
  EXPECT_EQ(rf.AppendEmpty(), 1);
  EXPECT_EQ(rf.n, 3);
  EXPECT_EQ(rf.ind[2], 0);
  EXPECT_GE(rf.capacity, rf.n);
  mr_item_free(&rf);
}

TEST_F(MshRfd, NormalizeScalesEachGeometryGroupToTheArea) {
  meshtest::MeshFakeDB db;
  db.geometry_of = {{1, 0}, {2, 3}, {3, 0}, {4, 5}};
  rfd_set_geometry_db(&db);
  RefFaceData rf = make_record({1, 2, 3, 4, 5}, {1.0, 2.0, 3.0, 0.0, 0.0});
  // Each group is scaled by the target over its own sum: geometry 0 holds 1 + 3 = 4, so its factor
  // is 8 / 4 = 2 and gives 2 and 6, while geometry 3 goes from 2 to 8. A group whose areas sum to
  // zero has no such factor and must stay zero.
  rf.Normalize(8.0);
  // faces 1 and 3 in geometry 0, face 2 in geometry 3, face 4 alone with
  // zero area, face 5 unknown (geometry 0 by default)
  EXPECT_DOUBLE_EQ(rf.ds[0], 2.0);
  EXPECT_DOUBLE_EQ(rf.ds[2], 6.0);
  EXPECT_DOUBLE_EQ(rf.ds[1], 8.0);
  EXPECT_DOUBLE_EQ(rf.ds[3], 0.0);
  EXPECT_DOUBLE_EQ(rf.ds[4], 0.0);
  mr_item_free(&rf);
}

TEST_F(MshRfd, CopiesAreExactSize) {
  RefFaceData zeros = make_record({1, 2}, {0.0, 0.0});
  RefFaceData dest = make_record({5}, {1.0});
  // The old contents of dest are replaced, not extended; with no nonzero area left the result has
  // null arrays, not empty allocations.
  EXPECT_EQ(dest.CopyNonzero(zeros), 1);
  EXPECT_EQ(dest.n, 0);
  EXPECT_EQ(dest.ind, nullptr);
  EXPECT_EQ(dest.ds, nullptr);
  RefFaceData mixed = make_record({1, 2, 3}, {0.5, 0.0, 2.0});
  // Index 2 has zero area and is dropped, so index 3 moves up to slot 1 and the capacity is
  // exactly the two kept entries. Copy below keeps the zero entry and gives three.
  EXPECT_EQ(dest.CopyNonzero(mixed), 1);
  ASSERT_EQ(dest.n, 2);
  EXPECT_EQ(dest.capacity, 2);
  EXPECT_EQ(dest.ind[1], 3);
  EXPECT_EQ(dest.Copy(mixed), 1);
  EXPECT_EQ(dest.n, 3);
  EXPECT_DOUBLE_EQ(dest.ds[2], 2.0);
  for (RefFaceData* r : {&zeros, &dest, &mixed}) mr_item_free(r);
}

// All other fields are zero, including the face record, so an item made here owns nothing that
// needs freeing.
MFW item_with(double side, int32_t key) {
  MFW m{};
  for (double& f : m.side) f = side;
  m.key = key;
  return m;
}

TEST_F(MshRfd, ActiveItemFollowsTheKeys) {
  // No item has key 1 or 3, so those active geometries fall back to the nearest lower key: 1 takes
  // the item of key 0, and 3 takes that of key 2.
  MR_LIST list{};
  ASSERT_EQ(mr_add(&list, item_with(0.1, 0), 1, 0), 1);
  ASSERT_EQ(mr_add(&list, item_with(0.2, 0), 1, 2), 1);
  struct {
    int32_t active;
    int32_t key;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.active);
    Geometries.current = c.active;
    ASSERT_NE(mr_get_active(&list), nullptr);
    EXPECT_EQ(mr_get_active(&list)->key, c.key);
  }
  Geometries.current = 0;
  mr_free(&list);
}

TEST_F(MshRfd, ListsRefuseMoreThanASignedByteOfItemsAndBadRemovals) {
  MR_LIST list{};
  MFW m = item_with(0.5, 0);
  // The list must hold its own copy of this record for every item; with shared arrays, removing
  // one item would free the data of the others, and m.rf is still released separately at the end.
  m.rf = make_record({3}, {1.0});
  for (int i = 0; i < MR_MAX_ITEMS; ++i) ASSERT_EQ(mr_add(&list, m, 1, i), 1);
  EXPECT_EQ(mr_add(&list, m, 1, 200), 0);
  EXPECT_EQ(list.count, MR_MAX_ITEMS);
  EXPECT_EQ(mr_remove(&list, MR_MAX_ITEMS), 0);
  EXPECT_EQ(mr_remove(&list, -1), 0);
  // Keys were given equal to positions, so once item 1 is removed the later items close the gap
  // and slot 1 shows key 2.
  ASSERT_EQ(mr_remove(&list, 1), 1);
  EXPECT_EQ(list.items[1].key, 2);
  EXPECT_EQ(list.items[1].rf.ind[0], 3);
  mr_free(&list);
  EXPECT_EQ(list.items, nullptr);
  mr_item_free(&m.rf);
  EXPECT_NE(log().find("Too many cut items."), std::string::npos);
}

TEST_F(MshRfd, SplitSnapsNearlyClosedSides) {
  MR_LIST list{};
  MFW m = item_with(0.25, 0);
  // This slightly negative fraction has to become exactly 0, so that the remaining volume gets
  // exactly 1 on that side; the other sides are simply complemented, 1 - 0.25 = 0.75.
  m.side[0] = -5e-5;
  ASSERT_EQ(mr_add(&list, m, 1, 0), 1);
  MF mf{};
  ASSERT_EQ(mf_create(&mf, 1, false), 1);
  mf_load(&mf, &list, 1);
  mf.mcv[1].gi = 0;
  mf_split_sides(&mf);
  EXPECT_EQ(mf.n_pv, 2);
  EXPECT_EQ(mf.mcv[0].side[0], 0.0);
  EXPECT_EQ(mf.mcv[1].side[0], 1.0);
  EXPECT_DOUBLE_EQ(mf.mcv[1].side[3], 0.75);
  mf_free(&mf);
  mr_free(&list);
}

TEST_F(MshRfd, ThreeVolumesTakeTheDifferencesAndNumberFluidFirst) {
  build_grid(1, 1, 1);
  MR_LIST list{};
  // The fractions of successive items are cumulative, so each volume gets the difference to the
  // one before: 0.25, 0.75 - 0.25 = 0.5 and 1 - 0.75 = 0.25.
  ASSERT_EQ(mr_add(&list, item_with(0.25, 0), 1, 0), 1);
  ASSERT_EQ(mr_add(&list, item_with(0.75, 0), 1, 1), 1);
  MF mf{};
  ASSERT_EQ(mf_create(&mf, 2, true), 1);
  mf_load(&mf, &list, 0);
  mf.mcv[2].gi = 0;
  Geometries.pGeom[0].type = 1;  // geometry 0 solid; 1 and 2 beyond the table
  Geometries.default_type = 0;
  // The types are derived from each volume's geometry index, so the indices and the geometry table
  // must be filled in first. Numbering relies on these types: fluid volume 1 gets 0, then solid
  // volumes 0 and 2 get 1 and 2.
  mf_set_types(&mf);
  mf_split_sides(&mf);
  EXPECT_DOUBLE_EQ(mf.mcv[0].side[2], 0.25);
  EXPECT_DOUBLE_EQ(mf.mcv[1].side[2], 0.5);
  EXPECT_DOUBLE_EQ(mf.mcv[2].side[2], 0.25);
  EXPECT_EQ(mf_number_cvs(&mf), 2);
  EXPECT_EQ(mf.bi[1], 0);  // the one fluid volume
  EXPECT_EQ(mf.bi[0], 1);
  EXPECT_EQ(mf.bi[2], 2);
  mf_free(&mf);
  mr_free(&list);
}

class MshRfdStream : public MshRfd {
 protected:
  void SetUp() override {
    MshRfd::SetUp();
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    // The stream works on file_, so it is reset before the file is closed.
    zstream_reset();
    std::fclose(file_);
    MshRfd::TearDown();
  }
  // Writes the bytes the writer callback produces, then opens them for reading.
  template <class W>
  void write_then_open(W writer) {
    ASSERT_NE(stream_open_write2(file_), nullptr);
    writer();
    ASSERT_EQ(stream_close2(), 1);
    // The stream is closed first so that its output is complete; the rewind then also makes the
    // switch from writing to reading on the same FILE valid.
    std::rewind(file_);
    ASSERT_NE(stream_open_read2(file_), nullptr);
  }
  FILE* file_ = nullptr;
};

TEST_F(MshRfdStream, ListRoundTripKeepsItemsAndEmptyRecords) {
  MR_LIST list{};
  MFW a = item_with(0.3, 0);
  a.edge[11] = 0.7;
  a.edge_state[4] = 3;
  MFW b = item_with(0.6, 2);
  b.rf = make_record({11, 12}, {0.5, 1.5});
  ASSERT_EQ(mr_add(&list, a, 1, 0), 1);
  ASSERT_EQ(mr_add(&list, b, 2, 2), 1);
  write_then_open([&] { EXPECT_EQ(mr_write(&list), 1); });
  MR_LIST* back = nullptr;
  // The budget limits how much payload the counts in the stream may claim; one mebibyte is ample
  // for two items.
  int64_t budget = 1 << 20;
  ASSERT_EQ(mr_read(&back, &budget), 1);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->count, 2);
  EXPECT_EQ(back->items[0].rf.n, 0);
  EXPECT_EQ(back->items[0].rf.ind, nullptr);
  EXPECT_DOUBLE_EQ(back->items[0].edge[11], 0.7);
  EXPECT_EQ(back->items[0].edge_state[4], 3);
  EXPECT_EQ(back->items[1].state, 2);
  EXPECT_EQ(back->items[1].key, 2);
  ASSERT_EQ(back->items[1].rf.n, 2);
  EXPECT_EQ(back->items[1].rf.ind[1], 12);
  EXPECT_DOUBLE_EQ(back->items[1].rf.ds[1], 1.5);
  free_mr_list(&back);
  mr_free(&list);
  mr_item_free(&b.rf);
}

TEST_F(MshRfdStream, HostileCountsAreRefused) {
  // Each case breaks one limit: 200 does not fit a signed byte, and a million entries of a 4-byte
  // index and an 8-byte area need 12,000,000 bytes against a budget of 1,048,576.
  struct Case {
    const char* id;
    unsigned char count;
    int32_t n;
    int64_t budget;
  } cases[] = {
      {"count beyond a signed byte", 200, 0, 1 << 20},
      {"count beyond the payload", 3, 0, 300},
      {"negative n", 1, -1, 1 << 20},
      {"n beyond the payload", 1, 1000000, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The previous case left the file position after its data, so go back to let this case
    // overwrite it from the start.
    std::rewind(file_);
    // The fields are written by hand in the reader's order, since mr_write works from a real list
    // and its own counts. Nothing follows n.
    write_then_open([&] {
      const unsigned char state = 1;
      const int32_t key = 0;
      const double ten[10] = {};
      uchr_write2(&c.count, 1);
      uchr_write2(&state, 1);
      int_write2(&key, 1);
      dbl_write2(ten, 10);
      int_write2(&c.n, 1);
    });
    MR_LIST* back = nullptr;
    int64_t budget = c.budget;
    EXPECT_EQ(mr_read(&back, &budget), 0);
    // A refused read must leave no partly built list for the caller to release.
    EXPECT_EQ(back, nullptr);
    stream_close2();
  }
}

TEST_F(MshRfd, CutCentreLiesOnThePlaneInsideTheBox) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double nx[3] = {1, 0, 0};
  double c[3];
  calc_cut_center(box, nx, 0.25, c);  // plane x = 0.25
  EXPECT_NEAR(c[0], 0.25, 1e-12);
  EXPECT_NEAR(c[1], 0.5, 1e-12);
  EXPECT_NEAR(c[2], 0.5, 1e-12);
  calc_cut_center(box, nx, 5.0, c);  // misses the box twice: box centre
  EXPECT_DOUBLE_EQ(c[0], 0.5);
}

}  // namespace

namespace {

// The point of the cut plane on the line from the brick centre towards
// the corners beyond the plane.
TEST(PlanePointInBox, MeetsThePlaneTowardsTheCornersBeyondIt) {
  // The offset is the signed distance of the centre from the plane along the unit normal, so the
  // foot of the centre is centre - offset * normal; r makes (r, r, 0) a unit vector.
  const double box[6] = {0, 1, 0, 1, 0, 1}, centre[3] = {0.5, 0.5, 0.5};
  const double r = std::sqrt(0.5);
  const struct {
    double offset;
    double normal[3];
    double point[3];
  } cases[] = {
      {0.25, {1, 0, 0}, {0.25, 0.5, 0.5}},   // plane x = 0.25, the centre on its positive side
      {-0.25, {0, 1, 0}, {0.5, 0.75, 0.5}},  // plane y = 0.75, the centre on its negative side
      {0.0, {0, 0, 1}, {0.5, 0.5, 0.5}},     // through the centre
      // Plane x + y = 0.5: only corner (0,0,z) lies beyond; the line to
      // (0,0,0.5) meets the plane at (0.25,0.25,0.5).
      {0.5 * r, {r, r, 0}, {0.25, 0.25, 0.5}},
      // No corner lies beyond: the centre's foot on the plane.
      {2.0, {1, 0, 0}, {-1.5, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    double point[3];
    // The result is not always inside the box: in the last case the foot is 0.5 - 2.0 = -1.5 on x.
    plane_point_in_box(centre, c.offset, c.normal, box, point);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(point[a], c.point[a], 1e-12) << c.offset << " axis " << a;
  }
}

}  // namespace
