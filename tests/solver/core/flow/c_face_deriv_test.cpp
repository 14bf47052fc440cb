// Face derivatives: faces between equal cells keep the two-point difference,
// faces between a coarse cell and its refined neighbours get n-point
// stencils that are exact for linear fields, and the statistics record
// classifies and reports what came out.
#include "solver/core/flow/c_face_deriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/refined_cells.h"

namespace {

using coretest::RefinedCells;

// A 3 x 3 x 3 box of unit cells with the middle brick refined once.
class FaceDerivTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    const int32_t n[3] = {3, 3, 3};
    cells_ = std::make_unique<RefinedCells>(n, std::vector<std::array<int32_t, 3>>{{1, 1, 1}});
    for (int32_t i = 0; i < nFCV; ++i) by_id_[pFCV[i]->id] = pFCV[i];
  }
  void TearDown() override {
    cells_.reset();
    LogTest::TearDown();
  }
  // The a-face on side `s` of `cell` whose other cell is `other`.
  static const FACE_A* face_between(const CV* cell, int s, const CV* other) {
    for (int i = cell->side_start[s]; i < cell->side_start[s + 1]; ++i)
      if (cell->fa[i]->cv0 == other || cell->fa[i]->cv1 == other) return cell->fa[i];
    return nullptr;
  }
  // The stencil applied to a field given by its value at each node centre.
  double apply(const int32_t* nodes, const double* coeffs, int n, const std::function<double(const double*)>& f) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      double c[3];
      by_id_.at(nodes[i])->get_center(c);
      sum += coeffs[i] * f(c);
    }
    return sum;
  }

  std::unique_ptr<RefinedCells> cells_;
  std::map<int32_t, CV*> by_id_;
};

TEST_F(FaceDerivTest, EqualCellsLeaveTheTwoPointDifference) {
  const double s[3] = {1, 0, 0};
  CApproxStats stats;
  stats.Init(0);
  SFaceDerivParams p;
  face_deriv_params_init(&p, s, &stats);
  const CV* a = cells_->cell(0, 0, 0);
  const FACE_A* face = face_between(a, 1, cells_->cell(1, 0, 0));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(approx_face_derivative(face, &p), 0);
  EXPECT_EQ(p.n_nodes, 0);
  EXPECT_EQ(stats.n_fail, 0);

  int32_t count = 0, nodes[2];
  double coeffs[2];
  approx_two_point(face, &count, nodes, coeffs);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(nodes[0], a->id);
  EXPECT_DOUBLE_EQ(coeffs[0], -1.0);  // area 1 over distance 1
  EXPECT_DOUBLE_EQ(coeffs[1], 1.0);
}

struct SCoarseFineCase {
  const char* id;
  int coarse[3];  // base brick of the coarse cell
  int axis;
  int child;      // the fine neighbour
};

TEST_F(FaceDerivTest, CoarseFineStencilsAreExactForLinearFields) {
  const SCoarseFineCase cases[] = {
      {"coarse below on x", {0, 1, 1}, 0, 0},
      {"coarse above on x", {2, 1, 1}, 0, 7},
      {"coarse below on y", {1, 0, 1}, 1, 1},
      {"coarse above on z", {1, 1, 2}, 2, 5},
  };
  const double grad[3] = {3.0, -2.0, 0.5};
  for (const SCoarseFineCase& c : cases) {
    SCOPED_TRACE(c.id);
    const CV* coarse = cells_->cell(c.coarse[0], c.coarse[1], c.coarse[2]);
    const CV* fine = cells_->cell(1, 1, 1, c.child);
    const bool coarse_low = c.coarse[c.axis] == 0;
    const FACE_A* face = face_between(coarse, 2 * c.axis + (coarse_low ? 1 : 0), fine);
    ASSERT_NE(face, nullptr);
    double s[3] = {0, 0, 0};
    s[c.axis] = 1.0;
    CApproxStats stats;
    stats.Init(1);
    SFaceDerivParams p;
    face_deriv_params_init(&p, s, &stats);
    ASSERT_EQ(approx_face_derivative(face, &p), 1);
    EXPECT_EQ(p.thin_used, 0);
    EXPECT_GT(p.n_nodes, 2);
    EXPECT_EQ(p.nodes[0], face->cv0->id);
    EXPECT_EQ(p.nodes[1], face->cv1->id);
    const double area = face->get_area();
    const int axis = c.axis;
    const auto along_axis = [&](const double* x) { return grad[axis] * x[axis] + 7.0; };
    const auto general = [&](const double* x) { return grad[0] * x[0] + grad[1] * x[1] + grad[2] * x[2] + 7.0; };
    EXPECT_NEAR(apply(p.nodes, p.coeffs, p.n_nodes, along_axis), area * grad[axis], 1e-9);
    // A blend with the two-point stencil (when corrected) feels the lateral
    // gradient through the offset of the two centres.
    if (stats.n_corrected == 0) {
      EXPECT_NEAR(apply(p.nodes, p.coeffs, p.n_nodes, general), area * grad[axis], 1e-9);
    }
    // Without permission to correct, the plain n-point stencil: no first
    // coefficient preferred, exact for every linear field.
    p.permission = 0;
    stats.Init(1);
    ASSERT_EQ(approx_face_derivative(face, &p), 1);
    EXPECT_EQ(stats.n_corrected, 0);
    EXPECT_NEAR(apply(p.nodes, p.coeffs, p.n_nodes, general), area * grad[axis], 1e-9);
    double sum = 0.0;
    for (int i = 0; i < p.n_nodes; ++i) sum += p.coeffs[i];
    EXPECT_NEAR(sum, 0.0, 1e-12);  // a constant field has no derivative
  }
}

TEST_F(FaceDerivTest, OneSidedStencilReachesAlongTheDirection) {
  const CV* coarse = cells_->cell(0, 1, 1);
  const FACE_A* face = face_between(coarse, 1, cells_->cell(1, 1, 1, 0));
  ASSERT_NE(face, nullptr);
  const double s[3] = {1, 0, 0};
  CLSWorkspace ws;
  int32_t count = 0, nodes[FACE_DERIV_MAX_NODES];
  double coeffs[FACE_DERIV_MAX_NODES];
  ASSERT_EQ(approx_one_sided(face, s, 0, &count, nodes, coeffs, &ws, 1), 1);
  EXPECT_EQ(nodes[0], coarse->id);
  EXPECT_LT(coeffs[0], 0.0);
  const auto x_only = [](const double* x) { return x[0]; };
  const auto y_only = [](const double* x) { return x[1]; };
  EXPECT_NEAR(apply(nodes, coeffs, count, x_only), 1.0, 1e-9);
  EXPECT_NEAR(apply(nodes, coeffs, count, y_only), 0.0, 1e-9);
}

TEST_F(FaceDerivTest, DisabledStencilsAndFailuresLeaveTheTwoPointDifference) {
  const CV* coarse = cells_->cell(0, 1, 1);
  const FACE_A* face = face_between(coarse, 1, cells_->cell(1, 1, 1, 0));
  const double s[3] = {1, 0, 0};
  CApproxStats stats;
  stats.Init(0);
  SFaceDerivParams p;
  face_deriv_params_init(&p, s, &stats);
  p.flags = 1;
  EXPECT_EQ(approx_face_derivative(face, &p), 0);

  // A direction across the axis has no one-sided reach: the fits fail, and
  // with thin profiles off that is a counted failure.
  const double across[3] = {0, 1, 0};
  face_deriv_params_init(&p, across, &stats);
  const uint8_t thin = face_deriv_thin_profiles;
  face_deriv_thin_profiles = 0;
  const int result = approx_face_derivative(face, &p);
  face_deriv_thin_profiles = thin;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stats.n_fail, 1);
}

TEST_F(FaceDerivTest, StatisticsClassifyOrdersAndReportPercentages) {
  CApproxStats stats;
  stats.Init(1);
  const int sizes[] = {5, 3, 9};
  for (int n : sizes) {
    ++stats.n_computed;
    stats.UpdateNodes(n);
  }
  EXPECT_EQ(stats.max_nodes, 9);
  EXPECT_EQ(stats.min_nodes, 3);

  const double pos[2][3] = {{0, 0, 0}, {1, 0, 0}};
  const double target[3] = {0.5, 0, 0}, dir[3] = {1, 0, 0};
  const double exact[2] = {-1, 1}, biased[2] = {-1, 1.5}, half[2] = {-0.5, 0.5};
  stats.ClassifyOrder(2, exact, pos, target, dir, 1.0);   // second order
  stats.ClassifyOrder(2, biased, pos, target, dir, 1.0);  // coefficients do not sum to 0: zero order
  stats.ClassifyOrder(2, half, pos, target, dir, 1.0);    // wrong scale: first order
  stats.ClassifyOrder(2, half, pos, target, dir, 0.0);    // no scale: counted second order
  EXPECT_EQ(stats.n_second_order_a, 2);
  EXPECT_EQ(stats.n_zero_order, 1);
  EXPECT_EQ(stats.n_first_order, 1);

  stats.n_faces = 10, stats.n_fail = 1, stats.n_corrected = 2, stats.k_class[0] = 1, stats.k_class[4] = 1;
  stats.n_overflow = 1;
  stats.Report("Solid d()/dl approximation statistics: FACE_A");
  const std::string log = log_text();
  EXPECT_NE(log.find("\nSolid d()/dl approximation statistics: FACE_A\n"), std::string::npos);
  EXPECT_NE(log.find("\tNumber of faces           :10\n"), std::string::npos);
  EXPECT_NE(log.find("\tFail to make n-point      : 33.3 %\n"), std::string::npos);
  EXPECT_NE(log.find("\t\t0.0<  1-k <0.2\t 50.0%\n"), std::string::npos);
  EXPECT_NE(log.find("\tWarning: Nodes numbers overflow    :1\n"), std::string::npos);
  EXPECT_EQ(log.find("bad input"), std::string::npos);
  EXPECT_NE(log.find("\t\t2'nd order        : 66.7 %\n"), std::string::npos);
  EXPECT_NE(log.find("\tMin  nodes in stencils    :3\n-----------------------------------------------\n"),
            std::string::npos);
}

// The solid stencils leave most faces of a regular mesh to the two-point
// difference without computing an approximation for them: their share is
// of every attempted face, not of the computed ones alone.
TEST_F(FaceDerivTest, TwoPointShareIsOfEveryAttemptedFace) {
  CApproxStats stats;
  stats.Init(0);
  stats.n_faces = 2460, stats.n_computed = 150, stats.n_two_point = 2310, stats.n_corrected = 6;
  stats.k_class[1] = 6;
  stats.Report("Solid d()/dl approximation statistics: FACE_A");
  const std::string log = log_text();
  EXPECT_NE(log.find("\tN of computed approx      :150\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t2-point approximations    : 93.9 %\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tCorrected n-point approx  :  0.2 %\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t\t0.2<= 1-k <0.4\t100.0%\n"), std::string::npos) << log;
}

}  // namespace

namespace {

struct SPairCase {
  const char* id;
  std::vector<coretest::SInnerWall> walls;  // all in cell 0
  int expected;
};

// Thin wall pairs: two inner walls of a cell that face away from it on
// opposite sides; the domain's side faces never count as inner walls.
TEST(FaceDerivThinWalls, PairsNeedTwoOpposedInnerWalls) {
  const SPairCase cases[] = {
      {"opposed on x", {{0, 0, 1, 0}, {0, 0, -1, 0}}, 1},
      {"opposed on z", {{0, 2, -1, 0}, {0, 2, 1, 0}}, 1},
      {"same direction", {{0, 0, 1, 0}, {0, 0, 1, 0}}, 0},
      {"perpendicular", {{0, 0, 1, 0}, {0, 1, -1, 0}}, 0},
      {"one wall", {{0, 1, 1, 0}}, 0},
      {"three walls", {{0, 0, 1, 0}, {0, 0, -1, 0}, {0, 1, 1, 0}}, 0},
  };
  for (const SPairCase& c : cases) {
    SCOPED_TRACE(c.id);
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 2;
    setup.side_type[0] = 0;
    setup.inner = c.walls;
    coretest::BoxCells cells(setup);
    const CV* cell = cells.cell(0, 0, 0);
    SThinWallPair pair{};
    ASSERT_EQ(find_thin_wall_pair(cell, &pair), c.expected);
    if (c.expected == 0) continue;
    const int axis = c.walls[0].axis;
    EXPECT_NEAR(std::fabs(pair.n[axis]), 1.0, 1e-15);
    EXPECT_NEAR(pair.w, 0.0, 1e-15);  // both walls pass through the centre
    for (int i = 0; i < cell->n_fw; ++i)
      EXPECT_EQ(is_inner_wall_face(cell->fw[i]), cell->fw[i] == pair.faces[0] || cell->fw[i] == pair.faces[1]);
  }
}

}  // namespace

namespace {

// A thin-wall node keeps the cell across its face only where its law reads
// one (fluid-solid and contact faces), also when the face belongs to a
// neighbouring cell of the node's region: that face's own solid cell is no
// cell across.
TEST(FaceDerivThinWalls, NodesKeepTheCellAcrossOnlyForFluidAndContactFaces) {
  SUBDOMAIN region{}, other_region{}, fluid_region{};
  CV own{}, neighbour{}, fluid{}, other{};
  own.id = 0, neighbour.id = 1, fluid.id = 7, other.id = 9;
  own.subdomain = neighbour.subdomain = &region;
  fluid.subdomain = &fluid_region, other.subdomain = &other_region;
  struct SCase {
    const char* id;
    int8_t kind;
    CV* left;
    CV* right;
    const CV* node_cell;
    int32_t expected;
  };
  const SCase cases[] = {
      {"fluid-solid face of the node's cell", TS_FLUID_SOLID, &own, &fluid, &own, 7},
      {"fluid-solid face of a neighbour", TS_FLUID_SOLID, &neighbour, &fluid, &own, 7},
      {"contact face of a neighbour", TS_CONTACT, &other, &neighbour, &own, 9},
      {"outer flux wall of a neighbour", TS_WALL_FLUX, &neighbour, nullptr, &own, -1},
      {"opening face on a solid", 3, &own, &fluid, &own, -1},
  };
  int8_t* kept = fw_WType;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    int8_t kind[1] = {c.kind};
    fw_WType = kind;
    FACE_W face{};
    face.fid = 0, face.l_cv = c.left, face.r_cv = c.right;
    EXPECT_EQ(cell_across_node_face(&face, c.node_cell), c.expected);
  }
  fw_WType = kept;
}

}  // namespace
