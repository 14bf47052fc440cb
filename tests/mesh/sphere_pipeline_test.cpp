// The mesh core on a sphere cut from its rays: brick cuts, the geometry
// conservation, the multi-CV merge and the conversion into the face
// structure. The sphere's wetted area and the closure of every control
// volume check the whole chain.
#include <gtest/gtest.h>

#include <cmath>

#include "common/mesh/3c_consv.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2005.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/bcf_checks.h"
#include "mesh/mesh_fixture.h"
#include "support/box_mesh.h"

namespace {

constexpr double kRadius = 0.31;
// Off the grid's symmetry, so that the sphere grazes no brick edge.
constexpr double kCentre[3] = {0.503, 0.497, 0.501};

// Cuts one leaf by the active geometry's rays.
int cut_leaf(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

class SpherePipeline : public meshtest::MeshTest {
 protected:
  void TearDown() override {
    free_bcf();
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  // A box mesh of n^3 bricks around a solid sphere; geometry 0 is the fluid
  // bounded by the sphere, the rest (the domain) is solid.
  void build(int n) {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = n;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    testsupport::add_solid_sphere(0, kCentre, kRadius);
    Geometries.pGeom[0].type = 0;
    Geometries.default_type = 1;
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
  }
};

double fluid_solid_area() {
  double sum = 0.0;
  for (int32_t f = fw_kind_start(FW_KIND_FS); f < fw_kind_start(FW_KIND_FS) + fw_kind_count(FW_KIND_FS); ++f) {
    sum += Fw_total[f].area;
  }
  return sum;
}

TEST_F(SpherePipeline, WettedAreaOfTheConvertedSphere) {
  build(20);
  conserve_geometry();
  EXPECT_EQ(count_topology_defects(), 0);
  multi_cv_constructor();
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  const double exact = 4.0 * M_PI * kRadius * kRadius;
  EXPECT_NEAR(fluid_solid_area(), exact, 0.02 * exact);
  meshtest::SClosure closure;
  scan_mesh(meshtest::check_closure, &closure, SCAN_LEAVES);
  EXPECT_LT(closure.worst, 1e-12);
  EXPECT_GT(nCV_fluid, 0);
  EXPECT_GT(nCV_solid, 0);
  EXPECT_EQ(log().find("Assertion failed"), std::string::npos) << log();
  EXPECT_EQ(log().find("bad topology"), std::string::npos);
  EXPECT_EQ(log().find("without fw-neigbours"), std::string::npos) << log();
}

}  // namespace

namespace {

// The edge data read back from a cut brick's record and rays agree with
// what the brick cut stored in its item.
TEST_F(SpherePipeline, EdgeDataFromTheRecordMatchTheCut) {
  build(12);
  int checked = 0;
  for (int32_t k = 0; k < 12; ++k)
    for (int32_t j = 0; j < 12; ++j)
      for (int32_t i = 0; i < 12; ++i) {
        BRICK* b = testsupport::box_brick(i, j, k);
        if (b->state != BRICK_PARTIAL || b->md->mr == nullptr) continue;
        const MFW& m = b->md->mr->items[0];
        double fractions[12];
        int types[12];
        ASSERT_EQ(calc_brick_edge_data(b, fractions, types), 1) << i << ',' << j << ',' << k;
        for (int e = 0; e < 12; ++e) {
          EXPECT_EQ(types[e], m.edge_state[e]) << i << ',' << j << ',' << k << " edge " << e;
          EXPECT_NEAR(fractions[e], m.edge[e], 1e-12) << i << ',' << j << ',' << k << " edge " << e;
        }
        ++checked;
      }
  EXPECT_GT(checked, 100);
  // a record whose first crossings point past the rays still gives fractions in [0, 1]
  BRICK* b = nullptr;
  for (int32_t i = 0; i < 12 && b == nullptr; ++i) {
    BRICK* c = testsupport::box_brick(i, 6, 6);
    if (c->state == BRICK_PARTIAL) b = c;
  }
  ASSERT_NE(b, nullptr);
  CELL_TOPOL_DATA t;
  ASSERT_EQ(get_cell_topology(b, &t), 1);
  for (int e = 0; e < 12; ++e) {
    uint8_t* p = b->md->ctd->data + 15 + 2 * t.nel + 2 * e;
    p[0] = 0xFF;
    p[1] = 0x7F;
  }
  double fractions[12];
  int types[12];
  calc_brick_edge_data(b, fractions, types);
  for (int e = 0; e < 12; ++e) {
    EXPECT_GE(fractions[e], 0.0);
    EXPECT_LE(fractions[e], 1.0);
  }
}

}  // namespace
