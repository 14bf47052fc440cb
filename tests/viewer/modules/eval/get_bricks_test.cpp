// The cell listing's filter and growth, and the inspector's ways of finding
// a cell, on a uniform mesh of whole fluid cvs (4 x 4 x 4 in the unit cube).
#include "viewer/eval/get_bricks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "results/interp_fixture.h"
#include "viewer/modules/wall_plane.h"

namespace {

using interptest::UniformMesh;

// Value-initialised, so the count is 0 and the box pointer null before the first call.
GET_BRICKS Listing(const BRICK_FILTER& filter) {
  GET_BRICKS r{};
  r.filter = filter;
  return r;
}

TEST(GetBricks, FilterCases) {
  UniformMesh mesh(4, 0.25);
  BRICK_FILTER none{}, half{}, fluid{}, mixed{}, unknown{}, solid{}, shared{};
  half.use_box = 1;
  // Bounds run low, high per axis. Half the cube spans two of the four 0.25 cells on each axis, so
  // 2 x 2 x 2 = 8 cells pass; cells that merely touch the plane at 0.5 must not be counted.
  const double box[6] = {0, 0.5, 0, 0.5, 0, 0.5};
  std::memcpy(half.box, box, sizeof box);
  // The kind of the fluid filter stays 0 from its initialisation, and 0 selects fluid cells.
  // Without use_kind the kind is not applied, as the first case shows.
  fluid.use_kind = mixed.use_kind = unknown.use_kind = solid.use_kind = 1;
  mixed.kind = 1;
  unknown.kind = 3;
  solid.kind = -1;
  shared.fluid_shared = 1;
  const struct {
    const char* what;
    BRICK_FILTER filter;
    int32_t count;
  } cases[] = {{"no filter", none, 64}, {"box", half, 8},          {"fluid", fluid, 64},  {"fluid-solid", mixed, 0},
               {"kind 3", unknown, 0},  {"solid", solid, 0},       {"shared w-faces", shared, 0}};
  for (const auto& c : cases) {
    GET_BRICKS r = Listing(c.filter);
    ASSERT_EQ(Get_bricks(&r), 1) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
    // Each cell has volume 0.25^3 = 1/64, so the listed boxes must add up to count / 64, for
    // example 8 / 64 = 0.125 for the box filter. This checks the bounds as well as the count.
    double volume = 0.0;
    for (int32_t i = 0; i < r.count; ++i) {
      const double* b = r.boxes[i].bounds;
      volume += (b[1] - b[0]) * (b[3] - b[2]) * (b[5] - b[4]);
      EXPECT_EQ(r.boxes[i].reserved, 0);
    }
    EXPECT_NEAR(volume, c.count / 64.0, 1e-12) << c.what;
    free_Get_bricks(&r);
    EXPECT_EQ(r.boxes, nullptr);
    EXPECT_EQ(r.count, 0);
    free_Get_bricks(&r);  // twice is harmless
  }
}

TEST(GetBricks, FailedGrowthGivesZeroAndAnEmptyList) {
  UniformMesh mesh(4, 0.25);
  bool succeeded = false;
  // Raising k moves the failing allocation one step later each time, until the listing gets
  // through whole. The bound of 64 only stops an endless loop; the check after it demands that
  // success was reached.
  for (int32_t k = 0; k < 64 && !succeeded; ++k) {
    GET_BRICKS r = Listing(BRICK_FILTER{});
    m_alloc_fail_after(k);
    const int32_t result = Get_bricks(&r);
    // Failure injection is switched off before anything else runs, so it cannot reach the checks
    // or later allocations.
    m_alloc_fail_after(-1);
    if (result == 1) {
      succeeded = true;
      EXPECT_EQ(r.count, 64);
    } else {
      EXPECT_EQ(r.count, 0) << k;
      EXPECT_EQ(r.boxes, nullptr) << k;
    }
    free_Get_bricks(&r);
  }
  EXPECT_TRUE(succeeded);
  BRICKS_PARAMETERS p{};
  p.filter.use_kind = 1;
  p.filter.kind = 0;
  m_alloc_fail_after(0);
  EXPECT_EQ(Get_bricks_parameters(&p), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.center, nullptr);
  EXPECT_EQ(p.brick_volume, nullptr);
  // The same struct is used again after the failed call, so a failure must leave it fit for a
  // retry.
  ASSERT_EQ(Get_bricks_parameters(&p), 1);
  EXPECT_EQ(p.count, 64);
  EXPECT_EQ(p.param_val, nullptr);  // no parameter asked
  // The first cell spans 0 to 0.25 on x, hence the centre 0.125; index 63 below is the last of the
  // 64 cells.
  EXPECT_DOUBLE_EQ(p.center[0], 0.125);
  EXPECT_DOUBLE_EQ(p.brick_volume[63], 1.0 / 64);
  free_bricks_parameters(&p);
  EXPECT_EQ(p.center, nullptr);
}

TEST(GetCellByKey, EveryWayFindsTheSameCell) {
  UniformMesh mesh(4, 0.25);
  CELL_INFO byPoint{};
  byPoint.mode = CELL_BY_POINT;
  byPoint.point[0] = byPoint.point[1] = byPoint.point[2] = 0.3;
  ASSERT_EQ(get_CELL_by_key(&byPoint), 1);
  for (int a = 0; a < 3; ++a) {
    EXPECT_DOUBLE_EQ(byPoint.bounds[2 * a], 0.25);
    EXPECT_DOUBLE_EQ(byPoint.bounds[2 * a + 1], 0.5);
    EXPECT_DOUBLE_EQ(byPoint.center[a], 0.375);
    // The key holds eight entries per axis, the base grid index first: 0.3 / 0.25 = 1.2 falls in
    // base cell 1.
    EXPECT_EQ(byPoint.key[8 * a], 1);
  }
  EXPECT_EQ(byPoint.level, 0);
  EXPECT_EQ(byPoint.wface_index, -1);
  EXPECT_EQ(byPoint.fluid_volume_share, 1.0);
  EXPECT_EQ(byPoint.porosity, 1.0);

  CELL_INFO byKey{};
  byKey.mode = CELL_BY_KEY;
  // Each of the other three requests is fed only one result of the point lookup, so its outputs
  // must be valid inputs for every other mode.
  std::memcpy(byKey.key, byPoint.key, sizeof byKey.key);
  CELL_INFO byIndex{};
  byIndex.mode = CELL_BY_INDEX;
  byIndex.cell_index = byPoint.cell_index;
  CELL_INFO byPosition{};
  byPosition.mode = CELL_BY_POSITION;
  std::memcpy(byPosition.position, byPoint.position, sizeof byPosition.position);
  for (CELL_INFO* r : {&byKey, &byIndex, &byPosition}) {
    ASSERT_EQ(get_CELL_by_key(r), 1) << r->mode;
    EXPECT_EQ(r->cell_index, byPoint.cell_index) << r->mode;
    EXPECT_EQ(std::memcmp(r->bounds, byPoint.bounds, sizeof r->bounds), 0) << r->mode;
  }
}

TEST(GetCellByKey, PositionDescendsToTheLeafOfARefinedCell) {
  // Base cell (1, 1, 1) is split into children of size 0.125. The point 0.45 lies in the upper
  // child on each axis, from 0.375 to 0.5, so the entry after the base index is 1.
  UniformMesh mesh(4, 0.25, {{{1, 1, 1}}});
  CELL_INFO byPoint{};
  byPoint.mode = CELL_BY_POINT;
  byPoint.point[0] = byPoint.point[1] = byPoint.point[2] = 0.45;
  ASSERT_EQ(get_CELL_by_key(&byPoint), 1);
  EXPECT_EQ(byPoint.level, 1);
  EXPECT_EQ(byPoint.key[1], 1);
  EXPECT_DOUBLE_EQ(byPoint.bounds[0], 0.375);
  CELL_INFO byPosition{};
  byPosition.mode = CELL_BY_POSITION;
  std::memcpy(byPosition.position, byPoint.position, sizeof byPosition.position);
  ASSERT_EQ(get_CELL_by_key(&byPosition), 1);
  EXPECT_EQ(byPosition.cell_index, byPoint.cell_index);
  EXPECT_EQ(byPosition.level, 1);
}

TEST(GetCellByKey, RefusedRequests) {
  UniformMesh mesh(4, 0.25);
  CELL_INFO r{};
  r.mode = CELL_BY_KEY;
  r.key[1] = 2;  // a child bit of 2
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  r = CELL_INFO{};
  r.mode = CELL_BY_KEY;
  r.key[8] = 4;  // past the base grid
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  r = CELL_INFO{};
  r.mode = CELL_BY_INDEX;
  // Valid indices are 0 to 63, so 64 is the first one past the end.
  r.cell_index = 64;
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  r.mode = CELL_BY_WFACE;
  r.wface_index = 0;  // no w-faces in the mesh
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  r.mode = 9;
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  r = CELL_INFO{};
  r.mode = CELL_BY_POINT;
  r.point[0] = r.point[1] = r.point[2] = 1.0;  // the upper end is inside
  EXPECT_EQ(get_CELL_by_key(&r), 1);
  // Only x leaves the cube; y and z still sit on the accepted upper end.
  r.point[0] = 1.0 + 1e-9;
  EXPECT_EQ(get_CELL_by_key(&r), 0);
  EXPECT_EQ(get_CELL_by_key(nullptr), 0);
}

// The face records of a results file as written by a run (a fan's
// opening record the longer, first of the two lengths) and read by the
// library without lengths of its own: each face shows its whole record.
TEST(GetCellByKey, FaceRecordsOfAWrittenFile) {
  UniformMesh mesh(4, 0.25);
  walltest::WallPlane plane(1, 4);
  constexpr int32_t kFan = 0, kOpening = 1, kWall = 2;
  fw_WType[kFan] = 5;
  fw_WType[kOpening] = 4;
  // An entry of -1 means the face has no opening record, which is how the wall face stays.
  std::vector<int32_t> fo_map(size_t(plane.count()), -1);
  fo_map[kFan] = 0;
  fo_map[kOpening] = 1;
  // The global borrows this vector's storage, so it has to be cleared before the test returns.
  Face_fo.fid_map = fo_map.data();
  Face_fo.count = 2;
  // Value k of the record of face f is 100 f + k + 1.
  std::vector<std::vector<double>> fo_rows = {std::vector<double>(6), std::vector<double>(1)};
  std::vector<double*> fo_ptrs;
  std::vector<int32_t> fo_sizes;
  for (size_t o = 0; o < fo_rows.size(); ++o) {
    for (size_t k = 0; k < fo_rows[o].size(); ++k) fo_rows[o][k] = 100.0 * double(o) + double(k) + 1.0;
    fo_ptrs.push_back(fo_rows[o].data());
    fo_sizes.push_back(static_cast<int32_t>(fo_rows[o].size()));
  }
  std::vector<double> frw(size_t(19 * plane.count()));
  // Nineteen values per face, laid end to end: entry 40 is value 2 of face 2 and holds 203.
  for (size_t i = 0; i < frw.size(); ++i) frw[i] = 100.0 * double(i / 19) + double(i % 19) + 1.0;
  FaceParams.fo_length[0] = 6;
  FaceParams.fo_length[1] = 1;
  FaceParams.n_fo = 2;
  FaceParams.p_fo = fo_ptrs.data();
  FaceParams.fo_size = fo_sizes.data();
  FaceParams.n_frw = plane.count();
  FaceParams.p_frw = frw.data();
  FaceParams.frw_held = 19;
  char path[] = "/tmp/facerecordsXXXXXX";
  // mkstemp creates the file and fills in the name in place; the descriptor is closed because the
  // file is reopened by path.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  CFldFile out;
  ASSERT_TRUE(out.Open(path, "wb"));
  // The format code goes first because the reader takes it before the face records.
  const int16_t format = 4;
  ASSERT_TRUE(out.shrt_write(&format, 1));
  const int written = WriteFaceParams(&out);
  out.Close();
  // Clearing the globals makes sure that what is checked later came from the file, not from the
  // rows set up here.
  FaceParams = SFaceParams{};  // the rows above stay the test's
  ASSERT_EQ(written, 1);
  CFldFile in;
  ASSERT_TRUE(in.Open(path, "rb"));
  in.ReadFormatCode();
  const int read = ReadFaceParams(&in);
  in.Close();
  // Removed before the result is asserted, so a failed read leaves no temporary file behind.
  unlink(path);
  ASSERT_EQ(read, 1);
  struct Case {
    const char* what;
    int32_t fid, conditions, walls;
  };
  const Case cases[] = {
      {"fan: the longer record", kFan, 6, 0},
      {"opening: the shorter record", kOpening, 1, 0},
      {"real wall: its whole record", kWall, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CELL_INFO r{};
    r.mode = CELL_BY_WFACE;
    r.wface_index = c.fid;
    ASSERT_EQ(get_CELL_by_key(&r), 1);
    ASSERT_EQ(r.wface_index, c.fid);
    ASSERT_EQ(r.condition_count, c.conditions);
    ASSERT_EQ(r.wall_value_count, c.walls);
    // One of the two counts is zero in each case, so their sum is the length of the array chosen
    // here. The wall face, for example, must show 201 to 219.
    const double* values = c.conditions > 0 ? r.condition : r.wall_values;
    for (int32_t k = 0; k < c.conditions + c.walls; ++k) EXPECT_EQ(values[k], 100.0 * c.fid + k + 1.0) << k;
  }
  // The arrays now held were made by the read, so the library releases them, unlike the test's own
  // rows earlier.
  free_face_params();
  FaceParams = SFaceParams{};
  Face_fo.fid_map = nullptr;
  Face_fo.count = 0;
}

}  // namespace
