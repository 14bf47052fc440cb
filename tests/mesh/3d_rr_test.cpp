// Curvature records of the fluid/solid faces, their copy to the real walls,
// and the regions of the rotating-region rings.
#include "common/mesh/3d_rr.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"
#include "mesh/plane_cut_fixture.h"

namespace {

using meshtest::MeshTest;

class Rr : public MeshTest {
 protected:
  void TearDown() override {
    free_Ring();
    free_bcf();
    MeshTest::TearDown();
  }
  void cut_grid() {
    build_grid(3, 3, 3);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    meshtest::cut_mesh_by_plane({{0.2, 0.3, 1.0}, 1.6});
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
  }
};

TEST_F(Rr, WithoutFluidSolidFacesNothingIsAllocated) {
  build_grid(2, 1, 1);
  for (int i = 0; i < 2; ++i) base_brick(i, 0, 0)->mb.set_index(1);
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1);
  meshtest::captured_log().clear();
  EXPECT_EQ(calc_curvatures(), 1);
  EXPECT_NE(log().find("Calculating curvatures...No fluid/solid faces.\n"), std::string::npos) << log();
  EXPECT_EQ(RR_cpt, nullptr);
}

TEST_F(Rr, WithoutSurfaceRecordsTheCurvaturesAreZeroAndSaySo) {
  cut_grid();
  EXPECT_EQ(calc_curvatures(), 1);
  EXPECT_NE(log().find("WARNING!!! All curvatures and principal directions are zeros. (3d_rr)89.\n"),
            std::string::npos);
  ASSERT_NE(RR_cpt, nullptr);
  const int32_t n = fw_kind_count(FW_KIND_FS) * RR_RECORD_SIZE;
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(RR_cpt[i], 0.0f);
}

TEST_F(Rr, RealWallsCopyTheRecordOfTheirFace) {
  cut_grid();
  calc_curvatures();
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  ASSERT_GT(n_fs, 2);
  for (int32_t i = 0; i < n_fs * RR_RECORD_SIZE; ++i) RR_cpt[i] = static_cast<float>(i);
  fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__Unknown));
  fw_WType[1] = fw_WType[2] = -1;
  make_Face_fs_fw();
  make_Face_fo_frw();
  ASSERT_EQ(Face_frw.count, 2);
  EXPECT_EQ(make_wall_curvatures(), 1);
  ASSERT_NE(RR, nullptr);
  EXPECT_EQ(RR[0], 5.0f);   // face 1's k1
  EXPECT_EQ(RR[9], 14.0f);  // face 2's d_z
}

TEST_F(Rr, ARingTakesTheRegionsOfItsFirstFluidFluidFace) {
  build_grid(1, 1, 1);
  MFW item{};
  for (double& f : item.side) f = 0.5;
  item.normal[0] = 1;
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 1), 1);  // two fluid regions: geometry 1 and 2
  b->md->gi = 2;
  b->state = BRICK_PARTIAL;
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  ASSERT_EQ(fw_kind_count(FW_KIND_FF), 1);
  SUBDOMAIN regions[2] = {};
  regions[0].index = 4;
  regions[1].index = 7;
  b->cv[0].subdomain = &regions[0];
  b->cv[1].subdomain = &regions[1];
  nRing = 2;
  alloc_Ring();
  nRing_ff = static_cast<int32_t*>(m_calloc(1, sizeof(int32_t), mem__Unknown));
  nRing_ff[0] = 1;
  EXPECT_EQ(set_ring_regions(), 2);
  EXPECT_EQ(Ring[0].sd[0], -1);  // no face of ring 0
  const FACE_W& f = Fw_total[fw_kind_start(FW_KIND_FF)];
  EXPECT_EQ(Ring[1].sd[0], f.r_cv->subdomain->index);  // the side of the cell the face is listed with
  EXPECT_EQ(Ring[1].sd[1], f.l_cv->subdomain->index);
  EXPECT_NE(Ring[1].sd[0], Ring[1].sd[1]);
}

}  // namespace
