// The results library's wall items over the stand-in host's pipe on a box
// mesh: the build reports progress on its grid and stops at the client's
// word; the depository finds both kinds bound.
#include "viewer/load/c_bl_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "host/addin/qv_project.h"
#include "support/box_mesh.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/cv_interpolator.h"

namespace {

std::vector<double> Reported;
int32_t CancelAt = -1;  // the report number that answers "stop", -1 never

void on_progress(intptr_t, double value, int32_t* answer) {
  Reported.push_back(value);
  *answer = int32_t(Reported.size()) - 1 == CancelAt ? 1 : 0;
}

class ResultsWallData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    project_ = qv::ComPtr<qvhost::CQVProject>::attach(
        qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/pipe", nullptr, &error));
    ASSERT_TRUE(project_) << error;
    FieldProject = project_.get();
    const auto& model = project_->Model();
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = 4;
      setup.box[2 * a] = model->Box()[a] - 0.003;
      setup.box[2 * a + 1] = model->Box()[3 + a] + 0.003;
    }
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    std::memset(mesh_identity, 0x5A, 16);
    std::memcpy(FieldMeshUuid, mesh_identity, 16);
    Reported.clear();
    CancelAt = -1;
    FieldProgress.SetCallback(on_progress, 0);
    FieldProgress.Reset();
    Reported.clear();
  }
  void TearDown() override {
    FieldProgress.SetCallback(nullptr, 0);
    FieldProgress.Reset();
    FreeWallTriangles();
    FieldProject = nullptr;
    std::memset(mesh_identity, 0, 16);
    std::memset(FieldMeshUuid, 0, 16);
    testsupport::free_box_mesh();
  }
  qv::ComPtr<qvhost::CQVProject> project_;
};

TEST_F(ResultsWallData, BuildReportsItsStepsUpToTheEnd) {
  ASSERT_TRUE(WallTrianglesMissing());
  ASSERT_EQ(ComputeWallTriangles(nullptr), 1);
  EXPECT_FALSE(WallTrianglesMissing());
  EXPECT_GT(BLData.nTriangles, 0);
  ASSERT_GE(Reported.size(), 6u);
  EXPECT_EQ(Reported[0], 0.0);
  EXPECT_EQ(Reported[1], 0.2);
  EXPECT_EQ(Reported[2], 0.4);
  EXPECT_EQ(Reported.back(), 1.0);
  for (size_t i = 1; i < Reported.size(); ++i) EXPECT_LE(Reported[i - 1], Reported[i]) << i;
  // Another mesh: the store is freed on the next look.
  FieldMeshUuid[0] ^= 1;
  EXPECT_TRUE(WallTrianglesMissing());
  EXPECT_EQ(BLData.nTriangles, 0);
}

TEST_F(ResultsWallData, CancelAtTheFirstGridStepAssignsNothing) {
  CancelAt = 3;  // 0.0, 0.2, 0.4, then the first step of the grid
  EXPECT_EQ(ComputeWallTriangles(nullptr), 0);
  EXPECT_EQ(Reported.size(), 4u);
  EXPECT_TRUE(WallTrianglesMissing());
}

TEST_F(ResultsWallData, WithoutProjectNothingIsBuilt) {
  FieldProject = nullptr;
  EXPECT_EQ(ComputeWallTriangles(nullptr), 0);
  EXPECT_EQ(BLData.T, nullptr);
}

// With wall faces the bricks' lists are merged over the brick neighbour
// lists of the loaded field; the build leaves no provider behind.
TEST_F(ResultsWallData, WallBricksAreMergedOverTheBrickNeighbourLists) {
  Geometries.pGeom[0].type = 0;
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1);
  ASSERT_GT(nFw_total, 0);
  std::vector<int32_t> walls(size_t(nFw_total), 0);
  std::vector<double> records(size_t(BL_MIN_STRIDE), 0.0);
  FaceFlow.wall_map = walls.data();
  FaceFlow.bl = records.data();
  FaceFlow.bl_stride = BL_MIN_STRIDE;
  FaceFlow.n_walls = 1;
  ASSERT_EQ(make_cell_array(), 1);
  CBrickNeighbours::Free();
  WallNeighbourBricks = nullptr;
  EXPECT_EQ(ComputeWallTriangles(nullptr), 1);
  EXPECT_NE(BLData.cellTriangles.index, nullptr);
  EXPECT_EQ(WallNeighbourBricks, nullptr);
  FreeWallTriangles();
  CBrickNeighbours::Free();
  flow_data_reset();
  free_bcf();
}

// Without wall faces the values are empty lists over the control volumes.
TEST_F(ResultsWallData, ValuesOfAFieldWithoutWallFaces) {
  EXPECT_EQ(ComputeWallValues(nullptr), 0);  // no triangles yet
  ASSERT_EQ(ComputeWallTriangles(nullptr), 1);
  nCV_fluid = 3;
  EXPECT_EQ(ComputeWallValues(nullptr), 1);
  EXPECT_EQ(BLData.nCV, 3);
  EXPECT_EQ(BLData.cvWall.Find(0), nullptr);
  nCV_fluid = 0;
}

// A wall face's record takes sigma, the thickness and the wall velocity of
// the boundary-layer table as the loader read and bound it; the arrays
// count only with one entry per wall face.
TEST_F(ResultsWallData, WallFaceRecordFromTheLoadedBoundaryLayer) {
  ASSERT_EQ(ComputeWallTriangles(nullptr), 1);
  BRICK* wallCell = nullptr;
  for (int32_t b = 0; b < nBase[0] * nBase[1] * nBase[2] && wallCell == nullptr; ++b)
    if (BrickListsFreeWall(&BaseBricks[b])) wallCell = &BaseBricks[b];
  ASSERT_NE(wallCell, nullptr);
  CV cv{};
  cv.brick = wallCell;
  FACE_W face{};
  face.l_cv = &cv;
  FACE_W* faces[1] = {&face};
  Face_frw.faces = faces;
  Face_frw.count = 1;
  SBoundaryLayerTable& t = BoundaryLayerTable;
  ASSERT_TRUE(alloc_items(&t.bl_thick, 2, mem__b_io_utils__blp_bl_thick));
  ASSERT_TRUE(alloc_items(&t.sigma, 2, mem__b_io_utils__blp_sigma));
  ASSERT_TRUE(alloc_items(&t.v_wall, 6, mem__b_io_utils__blp_v_wall));
  t.bl_thick[0] = 0.004;
  t.sigma[0] = 0.5;
  for (int k = 0; k < 3; ++k) t.v_wall[k] = k + 1.0;
  const struct {
    int32_t entries;
    SWallRecord record;
  } cases[] = {
      {1, {0.5f, 0.004f, {1, 2, 3}, 1}},
      {2, {0.0f, 0.0f, {0, 0, 0}, 1}},  // not one entry per wall face
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    t.count = c.entries;
    bind_wall_layer_arrays();
    ASSERT_TRUE(BLData.cvWall.Init(1));
    ASSERT_TRUE(BLData.cvThermal.Init(1));
    ASSERT_TRUE(AddWallFaceValues(0));
    const SWallRecord* r = BLData.cvWall.Find(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->a, c.record.a);
    EXPECT_EQ(r->delta, c.record.delta);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r->w[k], c.record.w[k]);
    EXPECT_EQ(r->n, 1u);
    EXPECT_EQ(BLData.cvThermal.Find(0), nullptr);  // no thermal thickness
  }
  // Spreading the records to the cvs around needs the fluid cache of the
  // control-volume interpolator, which this mesh has not.
  ASSERT_EQ(cv_intrp_f, nullptr);
  EXPECT_EQ(ComputeWallValues(nullptr), 0);
  free_boundary_layer_table();
  bind_wall_layer_arrays();
  EXPECT_EQ(WallLayerArrays.velocity, nullptr);
  FreeWallValues();
  Face_frw = SFaceList{};
}

TEST(ResultsWallKinds, BothWallKindsAreRegistered) {
  for (int32_t kind : {3, 6}) {
    const SDepositKind* row = FindDepositKind(kind);
    ASSERT_NE(row, nullptr) << kind;
    EXPECT_STREQ(row->suffix, kind == 3 ? L".wall_tr" : L".wall_ph");
    EXPECT_NE(row->compute, nullptr);
  }
}

}  // namespace
