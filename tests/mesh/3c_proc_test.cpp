// The mesh processing pipeline and its refusals.
#include "common/mesh/3c_proc.h"

#include <gtest/gtest.h>

#include <string>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/rt_xstack_test.h"
#include "common/services/rt_config.h"
#include "mesh/mesh_db_fake.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Fixture with a two-brick grid along x, where brick 0 is cut by a solid and brick 1 stays wholly
// fluid. The fake database holds the surface that makes the cut, so the merged w-face can be
// matched to a reference face.
class Proc : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(2, 1, 1);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    for (int i = 0; i < 2; ++i) {
      base_brick(i, 0, 0)->mb.set_index(1);
      base_brick(i, 0, 0)->state = BRICK_FLUID;
    }
    MFW item{};
    // Solid share of each side in the order x low, x high, y low, y high, z low, z high. With 0 at
    // x low, 1 at x high and 0.5 on the rest, the solid fills the half beyond x = 0.5.
    const double solid_part[6] = {0, 1, 0.5, 0.5, 0.5, 0.5};
    for (int s = 0; s < 6; ++s) item.side[s] = solid_part[s];
    item.normal[0] = 1;
    BRICK* b = base_brick(0, 0, 0);
    // A failed assertion leaves SetUp here, before the null `md` could be dereferenced below.
    ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 0), 1);
    b->md->gi = 0;  // the merge moves it past the solid
    b->state = BRICK_PARTIAL;
    db_.ids = {{&face_, 3}};
    db_.geometry_of = {{3, 0}};
    // Two triangles in the plane x = 0.5, each of area 0.5, together cover the brick's unit
    // cross-section. That gives the area 1.0 expected for face 3.
    db_.triangles[&face_] = {0.5f, 0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 0, 0.5f, 1, 1, 0.5f, 0, 1};
    db_.geometries = {{&face_}, {}};
    rfd_set_geometry_db(&db_);
  }
  void TearDown() override {
    // The registered pointer refers to a fixture member, so it is cleared before that member is
    // destroyed.
    rfd_set_geometry_db(nullptr);
    free_bcf();
    MeshTest::TearDown();
  }
  meshtest::MeshFakeDB db_;
  geomtest::FakeFace face_;
};

TEST_F(Proc, FullProcessingRunsEveryStageInOrder) {
  ASSERT_EQ(process_mesh(0), 1) << log();
  const std::string text = log();
  size_t at = 0;
  for (const char* stage : {"Collecting reference faces areas...", "MULTI-CV Constructor...",
                            "MESH --> BCF  format:", "BCF CHECKSUM DATA:", "Calculating curvatures..."}) {
    SCOPED_TRACE(stage);
    const size_t found = text.find(stage, at);
    ASSERT_NE(found, std::string::npos) << text;
    // The next search starts here, so a stage logged too early is not found.
    at = found;
  }
  EXPECT_EQ(text.find("without RefFacesData"), std::string::npos) << text;
  ASSERT_EQ(fw_kind_count(FW_KIND_FS), 1);
  ASSERT_EQ(RefFacesData.items[0].n, 1);
  EXPECT_EQ(RefFacesData.items[0].ind[0], 3);
  EXPECT_NEAR(RefFacesData.items[0].ds[0], 1.0, 1e-12);
  ASSERT_NE(RR_cpt, nullptr);
  EXPECT_EQ(RR_per_face, 5);
  EXPECT_EQ(ProcessMeshMode, 0);
}

TEST_F(Proc, UnknownModesFail) {
  for (const int32_t mode : {2, -1}) {
    SCOPED_TRACE(mode);
    meshtest::captured_log().clear();
    EXPECT_EQ(process_mesh(mode), 0);
    EXPECT_NE(log().find("unknown mesh processing mode " + std::to_string(mode)), std::string::npos) << log();
    EXPECT_EQ(ProcessMeshMode, 0);
    // No w-faces exist after a refused mode, so it stopped before building them.
    EXPECT_EQ(Fw_total, nullptr);
  }
}

TEST_F(Proc, AChangedActiveGeometryIsReportedAndReset) {
  ASSERT_EQ(process_mesh(0), 1);
  EXPECT_EQ(log().find("ActiveGeomInd changed."), std::string::npos);
  ASSERT_EQ(alloc_geometries(2, mem__3d_sw_mgeo__Geometries_pGeom), 1);
  Geometries.current = 1;
  meshtest::captured_log().clear();
  // Mode 2 is refused, yet the geometry is still reset, so that check comes before the mode is
  // judged.
  EXPECT_EQ(process_mesh(2), 0);
  EXPECT_NE(log().find("ActiveGeomInd changed."), std::string::npos) << log();
  EXPECT_EQ(Geometries.current, 0);
}

// The coordinate-stack test runs first, whatever the mode.
TEST_F(Proc, CoordinateStackTestRunsBeforeTheStages) {
  std::string test_log;
  // Static, because a lambda used as a plain function pointer cannot capture `test_log`.
  static std::string* sink = nullptr;
  sink = &test_log;
  rt_set_log_sink(SRtLogSink{[](const char* line) { *sink += line; }, nullptr, nullptr});
  rt_xstack_test_switch = 1;
  EXPECT_EQ(process_mesh(2), 0);
  rt_xstack_test_switch = 0;
  rt_config_reset();
  EXPECT_EQ(test_log, "\nTest_Name: OK: xstack_test. \n");
}

}  // namespace
