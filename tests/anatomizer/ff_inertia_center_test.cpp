// Plane placement: the plane with a given normal whose measured side area
// matches a target, checked against a sampled side area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "anatomizer/anatomizer_fixture.h"
#include "common/anatomizer/ff_inertia_center.h"
#include "common/mesh/3d_brick.h"
#include "support/thread_count.h"

namespace {

// The area of the box's sides where m.(x - p) >= 0, sampled at cell centres.
double sampled_side_area(const double s[3], const double m[3], const double p[3]) {
  const int n = 400;
  double area = 0;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int hi = 0; hi < 2; ++hi) {
      int inside = 0;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          double x[3];
          x[k] = hi * s[k];
          x[i] = (a + 0.5) * s[i] / n;
          x[j] = (b + 0.5) * s[j] / n;
          inside += m[0] * (x[0] - p[0]) + m[1] * (x[1] - p[1]) + m[2] * (x[2] - p[2]) >= 0;
        }
      }
      area += s[i] * s[j] * inside / (n * n);
    }
  }
  return area;
}

TEST(FfInertiaCenter, AxisPlaneLandsWhereTheSideAreaFits) {
  const double box[6] = {1.55e-3, 4.10e-3, 0, 1e-3, 0, 1e-3};
  const double m[3] = {-1, 0, 0};
  double p[3];
  place_plane_in_box(box, 1e-6 + 4 * 0.45e-6, m, p);
  EXPECT_NEAR(p[0], 0.45e-3, 1e-15);
}

TEST(FfInertiaCenter, ObliquePlanesMatchTheSampledArea) {
  const unsigned seed = 12345;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1), f(0.05, 0.95);
  const double s[3] = {1.0, 0.5, 2.0};
  const double box[6] = {0, s[0], 0, s[1], 0, s[2]};
  const double total = 2 * (s[0] * s[1] + s[1] * s[2] + s[0] * s[2]);
  for (int trial = 0; trial < 20; ++trial) {
    double m[3] = {u(rng), u(rng), u(rng)};
    const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    for (double& c : m) c /= len;
    const double target = f(rng) * total;
    double p[3];
    place_plane_in_box(box, target, m, p);
    EXPECT_NEAR(sampled_side_area(s, m, p), target, 0.01 * total) << "seed " << seed << " trial " << trial;
  }
}

}  // namespace

namespace {

using anatomtest::AnatomizerTest;

// Bricks of a grid split into a fluid cv (cv0, below) and a solid cv (cv1)
// by one w-face each.
class FfInertiaCenters : public AnatomizerTest {
 protected:
  void grid(int nx) {
    std::vector<double> x;
    for (int i = 0; i <= nx; ++i) x.push_back(i);
    const std::vector<double> planes[3] = {x, {0, 1}, {0, 1}};
    build_grid(planes, 1);
    ASSERT_EQ(renumber_bricks(), nx);
    ASSERT_EQ(make_cell_array(), 1);
    nFw_total = nx;
    Fw_total = static_cast<FACE_W*>(m_calloc(static_cast<uint32_t>(nx), sizeof(FACE_W), mem__Unknown));
    fw_side_area = static_cast<double*>(m_calloc(static_cast<uint32_t>(nx), 8, mem__Unknown));
    NF_pid = NS_pid = nx;
  }

  // Brick i split by the w-face with normal n through `crd`; A is the side
  // area on the solid cv's side.
  void split(int i, const double n[3], const double crd[3], double A, int8_t type = 0) {
    BRICK* b = base_brick(i, 0, 0);
    b->n_cv = 2;
    b->cv = static_cast<CV*>(m_calloc(2, sizeof(CV), mem__Unknown));
    FACE_W* w = &Fw_total[i];
    w->fid = i;
    w->l_cv = &b->cv[0];
    w->r_cv = &b->cv[1];
    w->area = 1;
    w->type = type;
    for (int k = 0; k < 3; ++k) {
      w->normal[k] = n[k];
      w->crd[k] = crd[k];
    }
    fw_side_area[i] = A;
    for (int c = 0; c < 2; ++c) {
      CV& cv = b->cv[c];
      cv.brick = b;
      cv.partial = i;
      cv.flags = c == 1 ? CV_SOLID : 0;
      cv.n_fw = 1;
      cv.fw = static_cast<FACE_W**>(m_calloc(1, sizeof(FACE_W*), mem__Unknown));
      cv.fw[0] = w;
    }
  }

  static const double* fluid(int i) { return PartCvFluid + 4 * i; }
  static const double* solid(int i) { return PartCvSolid + 4 * i; }
};

TEST_F(FfInertiaCenters, MidPlaneGivesHalfVolumesAtTheQuarterPoints) {
  grid(1);
  const double n[3] = {0, 0, 1}, crd[3] = {0.5, 0.5, 0.5};
  split(0, n, crd, 1 + 4 * 0.5);
  ASSERT_EQ(compute_inertia_centres(), 1) << log();
  EXPECT_NEAR(fluid(0)[0], 0.5, 1e-12);
  EXPECT_NEAR(solid(0)[0], 0.5, 1e-12);
  EXPECT_NEAR(fluid(0)[3], 0.25, 1e-12);
  EXPECT_NEAR(solid(0)[3], 0.75, 1e-12);
  for (int k = 1; k < 3; ++k) {
    EXPECT_NEAR(fluid(0)[k], 0.5, 1e-12);
    EXPECT_NEAR(solid(0)[k], 0.5, 1e-12);
  }
  EXPECT_EQ(fw_side_area, nullptr);
}

// An oblique cut: the volumes still add up to the brick's.
TEST_F(FfInertiaCenters, VolumesOfABrickAddUpToItsVolume) {
  grid(2);
  const double r = 1 / std::sqrt(3.0);
  const double n[3] = {r, r, r}, crd[3] = {1.5, 0.5, 0.5};
  // Side area on the high side of x + y + z = 1.5 in the unit brick: half
  // of each side by symmetry.
  split(1, n, crd, 3);
  ASSERT_EQ(compute_inertia_centres(), 2) << log();
  EXPECT_NEAR(fluid(1)[0] + solid(1)[0], 1.0, 1e-12);
  EXPECT_NEAR(fluid(1)[0], 0.5, 1e-9);
  for (int k = 1; k < 4; ++k) EXPECT_LT(fluid(1)[k] - (k == 1 ? 1 : 0), 0.5);
}

// A sliver cv below 1e-8 of its brick's volume takes the corner and vertex
// estimate and the face formula, with one note per computation; nothing
// is NaN.
TEST_F(FfInertiaCenters, SliverCvsFallBackWithOneNote) {
  grid(2);
  const double n[3] = {0, 0, 1};
  for (int i = 0; i < 2; ++i) {
    const double crd[3] = {i + 0.5, 0.5, 0.0};
    split(i, n, crd, 6.0);  // every side on the solid side: nothing left below
  }
  ASSERT_EQ(compute_inertia_centres(), 2) << log();
  const std::string text = log();
  EXPECT_EQ(text.find("Calling convex_polygon"), text.rfind("Calling convex_polygon"));
  EXPECT_NE(text.find("Calling convex_polygon"), std::string::npos);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_FALSE(std::isnan(fluid(i)[k])) << i << " " << k;
      EXPECT_FALSE(std::isnan(solid(i)[k])) << i << " " << k;
    }
    EXPECT_NEAR(fluid(i)[0] + solid(i)[0], 1.0, 1e-12);
  }
}

// A brick whose w-face passes through a crossing the corner rays made
// (status 2) takes its centre and the precomputed volumes; without them, or
// when brick structures are stored, its cvs are computed as any cut brick's.
TEST_F(FfInertiaCenters, IrregularBrickTakesItsCentreAndPrecomputedVolumesWhenGiven) {
  const struct {
    const char* id;
    bool precomputed, stored;
    double fluid_volume, fluid_z;
  } cases[] = {
      {"precomputed volumes", true, false, 0.3, 0.5},
      {"no precomputed volumes", false, false, 0.5, 0.25},
      {"structures stored", true, true, 0.5, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    grid(1);
    const double n[3] = {0, 0, 1}, crd[3] = {0.5, 0.5, 0.5};
    split(0, n, crd, 3);
    base_brick(0, 0, 0)->state = 2;
    if (c.precomputed) {
      n_cv_precomputed_volume = 2;
      cv_precomputed_volume = static_cast<double*>(m_calloc(2, 8, mem__Unknown));
      cv_precomputed_volume[0] = 0.3;
      cv_precomputed_volume[1] = 0.7;
    }
    brick_struct_store_flag = c.stored ? 1 : 0;
    ASSERT_EQ(compute_inertia_centres(), 1) << log();
    EXPECT_NEAR(fluid(0)[0], c.fluid_volume, 1e-12);
    EXPECT_NEAR(fluid(0)[0] + solid(0)[0], 1.0, 1e-12);
    EXPECT_NEAR(fluid(0)[3], c.fluid_z, 1e-12);
    EXPECT_NEAR(solid(0)[3], 1.0 - c.fluid_z, 1e-12);
    EXPECT_EQ(cv_precomputed_volume, nullptr);
    brick_struct_store_flag = 0;
    free_partial_cv_data();
    AnatomizerTest::TearDown();
    AnatomizerTest::SetUp();
  }
}

// What a computation leaves: its answer, every cv's record, every face's
// centre and the log.
struct SInertiaRun {
  int32_t result = 0;
  std::vector<double> fluid, solid, centres;
  std::string log;
  bool operator==(const SInertiaRun&) const = default;
};

// 700 bricks, enough for the pool's threads, cut by mid planes, oblique
// planes and slivers in turn: the records and face centres, bit for bit,
// and the log (the fallback's note once, the slivers' messages in brick
// order) are those of one thread; a brick out of numbering order stops the
// computation at the same brick with the same records before it.
TEST_F(FfInertiaCenters, ThreadCountChangesNoRecordNorMessage) {
  constexpr int kBricks = 700;
  const double r = 1 / std::sqrt(3.0);
  auto run = [&](const char* threads, int misnumbered) {
    const testsupport::ThreadCount count(threads);
    grid(kBricks);
    for (int i = 0; i < kBricks; ++i) {
      const double across[3] = {0, 0, 1}, oblique[3] = {r, r, r};
      const double mid[3] = {i + 0.5, 0.5, 0.5}, floor[3] = {i + 0.5, 0.5, 0.0};
      if (i % 3 == 0) split(i, across, mid, 3);
      if (i % 3 == 1) split(i, oblique, mid, 3);
      if (i % 3 == 2) split(i, across, floor, 6);  // nothing left below: a sliver
    }
    if (misnumbered >= 0) base_brick(misnumbered, 0, 0)->cell = -5;
    anatomtest::captured_log().clear();
    SInertiaRun out;
    out.result = compute_inertia_centres();
    out.fluid.assign(PartCvFluid, PartCvFluid + 4 * kBricks);
    out.solid.assign(PartCvSolid, PartCvSolid + 4 * kBricks);
    for (int i = 0; i < kBricks; ++i) out.centres.insert(out.centres.end(), Fw_total[i].crd, Fw_total[i].crd + 3);
    out.log = log();
    free_partial_cv_data();
    AnatomizerTest::TearDown();
    AnatomizerTest::SetUp();
    return out;
  };
  for (int misnumbered : {-1, 500}) {
    SCOPED_TRACE(misnumbered);
    const SInertiaRun one = run("1", misnumbered);
    EXPECT_EQ(one.result, misnumbered < 0 ? kBricks : 0);
    EXPECT_EQ(one.log.find("Calling convex_polygon"), one.log.rfind("Calling convex_polygon"));
    EXPECT_NE(one.log.find("Calling convex_polygon"), std::string::npos);
    for (const char* threads : {"3", "8"}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(run(threads, misnumbered) == one);
    }
  }
}

}  // namespace
