// The anatomizer on bricks cut by planes: control volumes, a-faces, w-faces,
// the stored brick structure and the statistics of a run.
#include <cmath>

#include "anatomizer/anatomizer_fixture.h"

namespace {

using anatomtest::AnatomizerTest;
using anatomtest::SPlane;

class CaBrickAnatomizer : public AnatomizerTest {
 protected:
  // One brick x 1.55-4.10 mm, y and z 0-1 mm.
  void one_brick(const std::vector<SPlane>& planes, int geometries = 1) {
    const std::vector<double> grid[3] = {{1.55e-3, 4.10e-3}, {0, 1e-3}, {0, 1e-3}};
    build_grid(grid, geometries);
    set_geometry_planes(0, planes);
    anatomizer_create_instance();
  }

  int32_t run(BRICK* b) {
    stat_ = SAnatomStat{};
    return anatomizer_run_on_brick(b, nullptr, &stat_);
  }

  SAnatomStat stat_{};
};

// The mid-wall acceptance case: a plane at x = 2 mm cuts the brick into two
// cvs; sides 0 and 1 stay whole, sides 2-5 split 0.176471 / 0.823529.
TEST_F(CaBrickAnatomizer, WallAtTwoMillimetresSplitsTheBrickInTwo) {
  one_brick({{{1, 0, 0}, -2e-3}});
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(stat_.attempt, 0);
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 1);
  ASSERT_EQ(s->n_w, 1);
  EXPECT_EQ(s->mface_w[0].cv0, 1);  // the cv of the larger geometry index
  EXPECT_EQ(s->mface_w[0].cv1, 0);
  ASSERT_EQ(s->n_a, 10);
  const double side_area[3] = {1e-6, 2.55e-6, 2.55e-6};
  double per_side[6][2] = {};
  int faces_on_side[6] = {};
  for (int f = 0; f < s->n_a; ++f) {
    const MFACE_A& a = s->mface_a[f];
    const CFaceA& fa = g_pAnatomizer->a_faces[f];
    per_side[fa.side][a.cv] += a.area / side_area[fa.side / 2];
    ++faces_on_side[fa.side];
    EXPECT_EQ(a.nb, 251);
  }
  EXPECT_EQ(faces_on_side[0], 1);
  EXPECT_EQ(faces_on_side[1], 1);
  EXPECT_DOUBLE_EQ(per_side[0][0], 1.0);
  EXPECT_DOUBLE_EQ(per_side[1][1], 1.0);
  for (int side = 2; side < 6; ++side) {
    SCOPED_TRACE(side);
    EXPECT_NEAR(per_side[side][0], 0.176471, 5e-7);
    EXPECT_NEAR(per_side[side][1], 0.823529, 5e-7);
  }
  // Edges along x carry two parts, the others one.
  for (int e = 0; e < 12; ++e) EXPECT_EQ(s->rib_count[e], edge_axis(e) == 0 ? 2 : 1) << e;

  CFaceW& w = g_pAnatomizer->w_faces[0];
  EXPECT_NEAR(std::fabs(w.normal[0]), 1.0, 1e-12);
  EXPECT_EQ(w.normal[1], 0.0);
  EXPECT_EQ(w.normal[2], 0.0);
  w.calculate_crd();
  EXPECT_NEAR(w.crd[0], 2.000e-3, 1e-12);
  EXPECT_NEAR(w.crd[1], 0.5e-3, 1e-12);
  EXPECT_NEAR(w.crd[2], 0.5e-3, 1e-12);
}

TEST_F(CaBrickAnatomizer, BrickThatNoSurfaceCrossesIsWhole) {
  one_brick({{{1, 0, 0}, -5e-3}});
  Geometries.pGeom[0].type = 0;
  BRICK* b = base_brick(0, 0, 0);
  EXPECT_EQ(run(b), 0);
  EXPECT_EQ(b->state, 0);
  ASSERT_TRUE(b->mb.is_index());
  EXPECT_EQ(b->mb.index(), 0);
  EXPECT_EQ(g_pAnatomizer->cut, 0);
}

}  // namespace
