// Body volume fractions: the channel's solid block, as the host triangulates
// it, on a solid box mesh around it whose planes miss the block's faces.
// Every brick is one control volume of material 0, so a brick inside the
// block is full, a brick outside gets nothing, and the cut bricks' shares
// add up to the block's volume.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/v_solid_materials.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "host/cad/host_body.h"
#include "geometry/geom_fixtures.h"
#include "host/addin/qv_project.h"
#include "mesh/channel_block_fixture.h"
#include "support/box_mesh.h"

namespace {

// Whole solid bricks get no geometry slot of their own (-2): the cells lie
// outside the table and take the last geometry's material.
void GiveCellsMaterialZero() {
  ASSERT_NE(CV_geom, nullptr);
  ASSERT_EQ(geometry_entry(CV_geom[0]), nullptr);
  Geometries.last_solid_material = 0;
}

constexpr double kBlockVolume = 3.2e-6;  // 20 x 16 x 10 mm

class BodyVolumeFractions : public meshtest::ChannelBlockTest {
 protected:
  void TearDown() override {
    free_bcf();
    testsupport::free_box_mesh();
    forget_host_thread();
    Terminal.Disconnect();
    MeshTest::TearDown();
  }

  // n bricks per axis over the block's box widened by 4 mm (planes that
  // miss the block's faces), every brick a solid cv of material 0; with
  // refineOne a brick that the block's surface cuts is refined.
  void BuildMesh(const int32_t n[3], bool refineOne) {
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = n[a];
      setup.box[2 * a] = box_[a] - 0.004;
      setup.box[2 * a + 1] = box_[3 + a] + 0.004;
    }
    setup.level = refineOne ? 1 : 0;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    if (refineOne) {
      ASSERT_TRUE(testsupport::refine(testsupport::box_brick(1, 1, 1)));
    }
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 1;
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    ASSERT_EQ(nCV_fluid, 0);
    GiveCellsMaterialZero();
  }

  // The fraction of each cv (0 without an entry) and the entries' sum, for
  // `copies` copies of the block (entry k of a cv is copy k's).
  double Collect(bool withNormals, std::vector<double>* fractions, int copies = 1) {
    CTriangulatedGeometries geometries;
    std::vector<IUnknown*> bodies(size_t(copies), block_.get());
    EXPECT_TRUE(geometries.SetBodies(bodies.data(), copies));
    CVolumeIdMap map;
    EXPECT_TRUE(geometries.CollectVolumes(&map, 0, withNormals));
    EXPECT_EQ(geometries.bodies[0]->m_triangles.data, nullptr);  // released once collected
    EXPECT_EQ(map.VolumeCount(), nCV_solid);
    double sum = 0.0;
    fractions->assign(size_t(nCV_solid), 0.0);
    for (int32_t v = 0; v < map.VolumeCount(); ++v) {
      const int32_t* ids = nullptr;
      const double* values = nullptr;
      const double* params[3];
      const int32_t count = map.GetCellRange(v, &ids, &values, params, withNormals);
      if (count == 0) continue;
      EXPECT_EQ(count, copies);
      if (count != copies) continue;
      for (int k = 0; k < copies; ++k) {
        EXPECT_EQ(ids[k], k);
        EXPECT_EQ(values[k], values[0]);
      }
      (*fractions)[size_t(v)] = values[0] / CV_arr[v]->get_volume();
      sum += values[0];
      if (!withNormals) continue;
      const double d[3] = {params[0][0], params[1][0], params[2][0]};
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      EXPECT_TRUE(length == 0.0 || std::fabs(length - 1.0) < 1e-12) << v;
    }
    if (!withNormals) {
      const double* params[3];
      const int32_t* ids = nullptr;
      const double* values = nullptr;
      for (int32_t v = 0; v < map.VolumeCount(); ++v) {
        map.GetCellRange(v, &ids, &values, params, true);
        EXPECT_EQ(params[0], nullptr);
      }
    }
    return sum;
  }

  // The share of the brick inside the block (the host's single-precision
  // block).
  double Overlap(const BRICK* brick) const {
    double b[6];
    brick->get_bounds(b);
    double share = 1.0;
    for (int a = 0; a < 3; ++a) {
      const double lo = std::fmax(b[2 * a], double(float(box_[a])));
      const double hi = std::fmin(b[2 * a + 1], double(float(box_[3 + a])));
      share *= std::fmax(0.0, hi - lo) / (b[2 * a + 1] - b[2 * a]);
    }
    return share;
  }

  // Full bricks get exactly 1, bricks outside nothing, cut bricks their
  // share.
  void CheckFractions(const std::vector<double>& fractions) {
    int full = 0, cut = 0;
    for (int32_t v = 0; v < nCV_solid; ++v) {
      const BRICK* b = CV_arr[v]->brick;
      SCOPED_TRACE(testing::Message() << v << " at " << b->ix << "," << b->iy << "," << b->iz);
      const double share = Overlap(b);
      if (share == 0.0 || share == 1.0) EXPECT_EQ(fractions[size_t(v)], share);
      else EXPECT_NEAR(fractions[size_t(v)], share, 1e-6);
      full += share == 1.0;
      cut += share > 0.0 && share < 1.0;
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(cut, 0);
  }

};

TEST_F(BodyVolumeFractions, FullInsideEmptyOutsideAndTheBlocksVolumeKept) {
  const int32_t n[3] = {9, 7, 5};
  BuildMesh(n, false);
  std::vector<double> fractions;
  const double sum = Collect(false, &fractions);
  CheckFractions(fractions);
  EXPECT_NEAR(sum, kBlockVolume, 0.01 * kBlockVolume);
}

TEST_F(BodyVolumeFractions, RefinedBricksAndDirectionsKeepTheVolume) {
  const int32_t n[3] = {8, 5, 4};
  BuildMesh(n, true);
  std::vector<double> fractions;
  const double sum = Collect(true, &fractions);
  CheckFractions(fractions);
  EXPECT_NEAR(sum, kBlockVolume, 0.01 * kBlockVolume);
}

// Two bodies of one material over the same cells: two entries per cv, in
// body order.
TEST_F(BodyVolumeFractions, TwoBodiesGiveTwoEntriesInBodyOrder) {
  const int32_t n[3] = {9, 7, 5};
  BuildMesh(n, false);
  std::vector<double> fractions;
  const double sum = Collect(false, &fractions, 2);
  CheckFractions(fractions);
  EXPECT_NEAR(sum, kBlockVolume, 0.01 * kBlockVolume);
}

}  // namespace

namespace {

// A brick that an outer surface cuts at x = 0.8 and that holds a cavity of
// 0.216: the two parts add 0.8 and 0.216 (the cavity's surface encloses its
// own volume), more than the brick; the fraction stays at 1.
TEST(BodyVolumeFractionsClamp, PartsNeverFillMoreThanTheCell) {
  testsupport::SBoxMeshSetup setup;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  Geometries.pGeom[0].type = 1;
  Geometries.default_type = 1;
  ASSERT_EQ(mesh_to_bcf(), 1);
  GiveCellsMaterialZero();
  const double lo[3] = {-1, -1, -1}, hi[3] = {0.8, 2, 2};
  std::vector<double> triangles = geomtest::tessellated_box(lo, hi, 1);
  const double cavityLo[3] = {0.1, 0.1, 0.1}, cavityHi[3] = {0.7, 0.7, 0.7};
  std::vector<double> cavity = geomtest::tessellated_box(cavityLo, cavityHi, 2);
  for (size_t t = 0; t < cavity.size(); t += 9)  // facing into the cavity
    for (int k = 0; k < 3; ++k) std::swap(cavity[t + 3 + k], cavity[t + 6 + k]);
  triangles.insert(triangles.end(), cavity.begin(), cavity.end());
  std::string log;
  CTriangulatedBody body(nullptr, log);
  ASSERT_TRUE(body.m_triangles.Alloc(int32_t(triangles.size()), 0));
  std::copy(triangles.begin(), triangles.end(), body.m_triangles.data);
  ASSERT_TRUE(body.Construct(0, false));
  ASSERT_EQ(body.m_volumes.count, 1);
  EXPECT_EQ(body.m_volumes.data[0], 1.0);
  free_bcf();
  testsupport::free_box_mesh();
}

}  // namespace
