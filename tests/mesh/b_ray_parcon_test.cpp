// Ray parity correction, the check reporters and the topology reports.
#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Builds small meshes by hand and checks how rays, reports and statistics respond. Ray tests store
// crossing lists through put_ray, run a correction at one grid point and read the edited ray back.
// A ray is solid at a point when an odd number of crossings precede it, and a ray that disagrees
// with the other two axes is edited until its parity flips. Report tests fill bricks, control
// volumes and faces directly, set the matching global counts, then compare the captured log,
// return value or byte total.
class BRayParcon : public MeshTest {
 protected:
  // A 2x2x2 grid at level 0: lines 0, 1, 2 on every axis.
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(2, 2, 2, 0);
  }

  // The index component along the ray's own axis does not select the line: z rays are stored with
  // k = 0, corrected with index (1, 1, 1) and found again with k = 0.
  static void put_ray(int axis, int32_t i, int32_t j, int32_t k, std::vector<double> x) {
    xs* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__sparse_x_stack__x_stacks));
    ray->n = static_cast<int32_t>(x.size());
    m_alloc_array_8(static_cast<uint32_t>(ray->n), &ray->x, mem__sparse_x_stack__x_stacks_x);
    for (size_t c = 0; c < x.size(); ++c) ray->x[c] = x[c];
    // Format 2 also carries one triangle index and two uv values per crossing, so xs_format must
    // be set before a ray is put. The index 5 is a recognisable mark for crossings the correction
    // leaves alone.
    if (xs_format == 2) {
      m_alloc_array_4a(static_cast<uint32_t>(ray->n), &ray->tind, mem__sparse_x_stack__x_stacks_tind);
      m_alloc_array_8(2u * ray->n, &ray->uv, mem__sparse_x_stack__x_stacks_uv);
      for (int32_t c = 0; c < ray->n; ++c) ray->tind[c] = 5;
    }
    const int32_t at[3] = {i, j, k};
    xsl_add_line(at, axis, ray);
  }

  // A null lookup gives an empty vector, so a test that must tell a missing ray from an emptied
  // one has to call xsl_get_line instead.
  static std::vector<double> z_ray(int32_t i, int32_t j) {
    const int32_t at[3] = {i, j, 0};
    const xs* ray = xsl_find_line(at, 2);
    return ray == nullptr ? std::vector<double>{} : std::vector<double>(ray->x, ray->x + ray->n);
  }

  // The corner (1, 1, 1): x and y rays make it solid.
  static void solid_by_x_and_y() {
    // At 1.0 one crossing (0.5) lies before the point and 1.5 after it, so the parity is odd and
    // the corner solid on this axis.
    put_ray(0, 0, 1, 1, {0.5, 1.5});
    put_ray(1, 1, 0, 1, {0.5, 1.5});
  }

  static void correct_z_at_centre() {
    const double point[3] = {1.0, 1.0, 1.0};
    const int32_t idx[3] = {1, 1, 1};
    correct_ray_line(point, 2, idx, 1);
  }
};

// The verdict is the index of the last crossing at or before x, so x = 1.0 already yields 1. A
// null ray, or a point before the first crossing, gives -1; even indices therefore mean solid.
TEST_F(BRayParcon, Verdicts) {
  put_ray(0, 0, 0, 0, {0.5, 1.0, 1.5});
  const int32_t at[3] = {0, 0, 0};
  const xs* ray = xsl_find_line(at, 0);
  const struct {
    double x;
    int32_t k;
  } cases[] = {{0.2, -1}, {0.5, 0}, {0.7, 0}, {1.0, 1}, {1.5, 1}, {1.6, 2}};
  for (const auto& c : cases) EXPECT_EQ(ray_verdict(ray, c.x), c.k) << c.x;
  EXPECT_EQ(ray_verdict(nullptr, 1.0), -1);
}

// With no z ray the point is fluid along z and outvoted. The inserted pair puts one crossing
// before 1.0 and one after, which makes only the surroundings of the point solid.
TEST_F(BRayParcon, DissentingRayGetsPairInserted) {
  solid_by_x_and_y();
  correct_z_at_centre();
  const std::vector<double> z = z_ray(1, 1);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_DOUBLE_EQ(z[0], 1.0 - 0.499999);
  EXPECT_DOUBLE_EQ(z[1], 1.0 + 0.499999);
}

TEST_F(BRayParcon, NearbyCrossingIsMovedBeforeThePoint) {
  solid_by_x_and_y();
  put_ray(2, 1, 1, 0, {1.3, 1.8});
  correct_z_at_centre();
  const std::vector<double> z = z_ray(1, 1);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_DOUBLE_EQ(z[0], 1.0 - 0.499999);
  EXPECT_DOUBLE_EQ(z[1], 1.8);
}

// The z ray through (1, 1) is fluid at z = 1 where the x and y rays say
// solid; what the walk makes of it depends on its crossings near the point.
TEST_F(BRayParcon, FluidDissenterEditsByItsCrossings) {
  // Each edit changes the number of crossings before 1.0 by one. For {0.2, 0.6} it drops from two
  // to one as 0.6 moves past the point; for {0.1, 0.3, 1.7, 1.9} removing 0.3 and 1.7 leaves only
  // 0.1 before it.
  const struct {
    const char* name;
    std::vector<double> before, after;
  } cases[] = {
      {"absent: a pair either side", {}, {1.0 - 0.499999, 1.0 + 0.499999}},
      {"none before the point: the first moves before it", {1.3, 1.8}, {1.0 - 0.499999, 1.8}},
      {"last crossing within a step below: moved after the point", {0.2, 0.6}, {0.2, 1.0 + 0.499999}},
      {"pair around the point within a step each: both removed", {0.1, 0.3, 1.7, 1.9}, {0.1, 1.9}},
  };
  for (const auto& c : cases) {
    // Rays edited by the previous case would otherwise still be in the stack.
    mesh_reset();
    build_grid(2, 2, 2, 0);
    solid_by_x_and_y();
    if (!c.before.empty()) put_ray(2, 1, 1, 0, c.before);
    correct_z_at_centre();
    const std::vector<double> z = z_ray(1, 1);
    ASSERT_EQ(z.size(), c.after.size()) << c.name;
    for (size_t i = 0; i < z.size(); ++i) EXPECT_DOUBLE_EQ(z[i], c.after[i]) << c.name << " " << i;
  }
}

// Removing both crossings leaves an empty list. The line stays registered: the lookup still
// returns 1, but with a null ray.
TEST_F(BRayParcon, RayEditedToNothingBecomesEmptyMark) {
  put_ray(2, 1, 1, 0, {0.8, 1.2});  // solid at z = 1 where x and y say fluid
  correct_z_at_centre();
  const int32_t at[3] = {1, 1, 0};
  // Starts as a non-null dummy so that the null checked below must have been written by the call.
  xs* ray = reinterpret_cast<xs*>(1);
  EXPECT_EQ(xsl_get_line(at, 2, &ray), 1);
  EXPECT_EQ(ray, nullptr);
}

TEST_F(BRayParcon, CrossingsMadeInFormat2HaveNoTriangle) {
  xs_format = 2;
  solid_by_x_and_y();
  put_ray(2, 1, 1, 0, {1.3, 1.8});
  correct_z_at_centre();
  const int32_t at[3] = {1, 1, 0};
  const xs* ray = xsl_find_line(at, 2);
  ASSERT_NE(ray, nullptr);
  // Crossing 0 was moved from 1.3 to before the point, so its old triangle and uv pair no longer
  // apply.
  EXPECT_EQ(ray->tind[0], -1);
  EXPECT_EQ(ray->uv[0], 1e6);
  EXPECT_EQ(ray->uv[1], 1e6);
  EXPECT_EQ(ray->tind[1], 5);  // the kept crossing keeps its triangle
}

TEST_F(BRayParcon, SymmetryAxisIsNeverEdited) {
  // Setting 3 exempts axis index 2, the only dissenting axis here, so neither entry point may edit
  // a ray.
  symmetry_2d_setting = 3;
  solid_by_x_and_y();
  correct_z_at_centre();
  EXPECT_TRUE(z_ray(1, 1).empty());
  double corners[8][3] = {};
  int codes[8] = {4, 0, 0, 0, 0, 0, 0, 0};
  int32_t edges[12][3] = {};
  EXPECT_FALSE(correct_brick_corner_rays(corners, codes, edges, 1));
}

TEST_F(BRayParcon, CornerRaysRunTheDissentersOnly) {
  solid_by_x_and_y();
  double corners[8][3] = {};
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) corners[c][a] = 1.0;
  // Bit a of a code is set when axis a sees fluid: 0 is solid on all three axes, 7 fluid on all
  // three, and neither needs a correction.
  int codes[8] = {0, 7, 0, 7, 7, 7, 7, 7};
  codes[0] = 4;  // x and y solid, z fluid
  int32_t edges[12][3] = {};
  // Every edge maps to line (1, 1, 1), so corner 0 finds the same z ray whichever edge supplies
  // its index.
  for (auto& e : edges) e[0] = e[1] = e[2] = 1;
  EXPECT_TRUE(correct_brick_corner_rays(corners, codes, edges, 1));
  EXPECT_EQ(z_ray(1, 1).size(), 2u);
}

// Only a zero condition is reported; a non-zero one is handed back silently. A null message
// selects the shorter text with the file and line alone.
TEST_F(BRayParcon, Reporters) {
  EXPECT_EQ(report_assertion(5, "f.cpp", 3, "msg"), 5);
  EXPECT_TRUE(log().empty());
  report_assertion(0, "f.cpp", 3, nullptr);
  EXPECT_EQ(log(), "ERROR! Assertion failed in f.cpp(3)\n");
  meshtest::captured_log().clear();
  report_assertion(0, "f.cpp", 4, "bad");
  report_warning(0, "g.cpp", 5, nullptr);
  report_warning(0, "g.cpp", 6, "odd");
  report_warning(1, "g.cpp", 7, "never");
  EXPECT_EQ(log(),
            "ERROR! Assertion failed. bad File:f.cpp(4)\n"
            "WARNING! Warning is in g.cpp(5)\n"
            "WARNING! odd File:g.cpp(6)\n");
}

TEST_F(BRayParcon, SolverReportStopsOnTooManyAFacesOnASide) {
  BRICK* b = base_brick(0, 0, 0);
  b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
  b->n_cv = b->n_fluid = 1;
  // Side s owns the faces from side_start[s] up to side_start[s + 1], so side 1 has 11 - 0 = 11
  // and the others none.
  const uint8_t starts[7] = {0, 0, 11, 11, 11, 11, 11};
  for (int s = 0; s < 7; ++s) b->cv[0].side_start[s] = starts[s];
  b->cv[0].brick = b;
  nCV_fluid = 1;
  ASSERT_NE(alloc_CV_arr(), nullptr);
  EXPECT_EQ(print_solver_topology_data(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("FACE_A: Fluid          (af) 0\n"
                      "\nERROR: Invalid mesh generated: 11 a-faces on a brick face.\n"
                      "       (Max number of a-faces on a brick face is 10).\n"),
            std::string::npos);
  // The report returns 0 at the error, before it reaches the solid face line.
  EXPECT_EQ(text.find("FACE_A: Solid"), std::string::npos);

  // Side 1 now has 10 faces and side 2 has 11 - 10 = 1, so the limit itself is accepted.
  b->cv[0].side_start[2] = 10;  // 10 on the x+ side
  meshtest::captured_log().clear();
  EXPECT_EQ(print_solver_topology_data(), 1);
  EXPECT_NE(log().find("FACE_A: Max number placed on a brick-face in cv: 10\n"), std::string::npos);
}

TEST_F(BRayParcon, ReportsCountThinProfileControlVolumes) {
  // One fluid cv with two cut faces that are not neighbours: thin profile.
  BRICK* b = base_brick(0, 0, 0);
  b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
  b->n_cv = b->n_fluid = 1;
  b->cv[0].brick = b;
  nFw_total = 2;
  Fw_total = static_cast<FACE_W*>(m_calloc(2, sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
  b->cv[0].fw = static_cast<FACE_W**>(m_calloc(2, sizeof(FACE_W*), mem__3d_brick__FACE_W_cv_fw));
  for (int f = 0; f < 2; ++f) {
    Fw_total[f].fid = f;
    Fw_total[f].type = FW_FS;
    Fw_total[f].r_cv = &b->cv[0];
    b->cv[0].fw[f] = &Fw_total[f];
  }
  b->cv[0].n_fw = 2;
  // The control volume count has to be set before alloc_CV_arr runs.
  nCV_fluid = 1;
  ASSERT_NE(alloc_CV_arr(), nullptr);
  EXPECT_EQ(print_solver_topology_data(), 1);
  EXPECT_NE(log().find("CV:     G.Fluid Thin Profile  1\n"
                       "CV:     G.Solid Thin Profile  0\n\n"),
            std::string::npos);
  meshtest::captured_log().clear();
  print_geometry_topology_data();
  EXPECT_NE(log().find("CV:     G.Fluid Thin Profile  1\n"), std::string::npos);
}

TEST_F(BRayParcon, GeometryReportCountsBricks) {
  EXPECT_EQ(split_brick(base_brick(0, 0, 0)), 0);  // not below the stack's level
  ASSERT_EQ(xsl.IncreaseLevel(1), 1);
  meshtest::captured_log().clear();
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  // Bad bricks are those whose cut kind is above 1; a plain cut (1), a
  // solid and a fluid brick are not.
  const int8_t states[] = {BRICK_IRREGULAR, 3, 5, 6, BRICK_PARTIAL, BRICK_SOLID, BRICK_FLUID};
  const int32_t at[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  // sizeof equals the element count because each state is one byte. The positions leave out (0, 0,
  // 0), which was split and is no longer a leaf.
  for (size_t i = 0; i < sizeof states; ++i) base_brick(at[i][0], at[i][1], at[i][2])->state = states[i];
  print_geometry_topology_data();
  // Splitting one of eight base bricks leaves 7 + 8 = 15 leaves; the parent is not counted.
  EXPECT_NE(log().find("BRICKS: Total                 15\n"), std::string::npos);
  EXPECT_NE(log().find("BRICKS: Bad                   4\n\n"), std::string::npos);
  EXPECT_NE(log().find("MEMORY: Total"), std::string::npos);
}

TEST_F(BRayParcon, MeshMemoryCountsLeavesFacesAndControlVolumes) {
  ASSERT_EQ(xsl.IncreaseLevel(1), 1);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  // One whole-brick fluid cv in child 0 with one fluid/solid w-face.
  BRICK* b = &base_brick(0, 0, 0)->next[0];
  b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
  b->n_cv = b->n_fluid = 1;
  b->cv[0].brick = b;
  b->cv[0].partial = -1;
  nFw_total = 1;
  Fw_table[5 + FW_KIND_FS] = 1;
  Fw_total = static_cast<FACE_W*>(m_calloc(1, sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
  Fw_total[0].type = FW_FS;
  Fw_total[0].r_cv = &b->cv[0];
  b->cv[0].fw = static_cast<FACE_W**>(m_calloc(1, sizeof(FACE_W*), mem__3d_brick__FACE_W_cv_fw));
  b->cv[0].fw[0] = &Fw_total[0];
  b->cv[0].n_fw = 1;
  nCV_fluid = 1;
  NF_pid = 1;
  Fa_fluid.count = 2;
  Fa_fluid.n_area[0] = 1;
  // A negative area count must add nothing to the total rather than subtract from it.
  Fa_fluid.n_area[1] = -1;  // no area array on this axis

  refresh_mesh_statistics();
  const double leaves = 15 * 49 + 45 + 4;  // 7 base leaves and 8 children; not their parent
  const double fa = 2 * 8 + 1 * 8;
  const double fw = 74 + 96 + 12 + 4 * 5;  // an inner fs face with five curvature values
  const double cvs = 4 + 32;
  // The sum is 784 + 24 + 202 + 36 = 1046. All terms are whole numbers, so exact comparison of
  // doubles is sound.
  EXPECT_EQ(MeshStats.memory_bytes, leaves + fa + fw + cvs);
}

}  // namespace

namespace {

// The report hands back the condition, so a caller can guard on it.
TEST(BRayParconReport, AssertionReturnsItsCondition) {
  // This test runs without the fixture, so it installs its own silent sink and has to remove it at
  // the end.
  mesh_set_log_sink([](const char*) {});
  EXPECT_EQ(report_assertion(0, "m", 1, "x"), 0);
  EXPECT_EQ(report_assertion(0, "m", 1, nullptr), 0);
  EXPECT_EQ(report_assertion(3, "m", 1, nullptr), 3);
  mesh_set_log_sink(nullptr);
}

}  // namespace
