// Heat flux vectors of solid cells on a solid box with a linear temperature
// field: the area-weighted mean of the face heat flows, no imbalance inside
// the body, nothing at iteration 0, and a flux array that follows the solid
// cell count; the boundary fluxes of contact and boundary faces; and cells
// crossed by a thin wall, whose flux comes from a fit along the wall and
// from the stencils across it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_ls_minimization.h"
#include "solver/core/flow/c_q_vect.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

class HeatFluxTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    m_free(&Heat_flux_U);
    nHeat_flux_U = 0;
    CurrentIteration = 0;
    box_.reset();
    LogTest::TearDown();
  }
  // n x 2 x 2 aluminium cells of 5 mm with T = 300 + g . centre.
  void Box(int32_t n, const double g[3]) {
    SSolidBoxSetup s;
    s.n[0] = n, s.n[1] = s.n[2] = 2;
    s.size[0] = s.size[1] = s.size[2] = 0.005;
    box_.reset();
    box_ = std::make_unique<SolidBox>(s);
    for (int32_t i = 0; i < nSCV; ++i) {
      double c[3];
      pSCV[i]->get_center(c);
      pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0 + g[0] * c[0] + g[1] * c[1] + g[2] * c[2];
    }
  }
  std::unique_ptr<SolidBox> box_;
};

TEST_F(HeatFluxTest, LinearFieldGivesMinusLambdaTimesTheGradient) {
  const double g[3] = {1000.0, -200.0, 0.0};
  Box(4, g);
  CurrentIteration = 1;
  calc_solid_heat_fluxes();
  ASSERT_NE(Heat_flux_U, nullptr);
  for (int32_t i = 0; i < nSCV; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(Heat_flux_U[3 * i], -237.0 * g[0], 1e-6 * 237.0 * g[0]);
    EXPECT_NEAR(Heat_flux_U[3 * i + 1], -237.0 * g[1], 1e-6 * 237.0 * g[0]);
    EXPECT_EQ(Heat_flux_U[3 * i + 2], 0.0);  // no flow: the sum stays 0
  }
  // Along x alone an inner cell passes on what it receives.
  const double along_x[3] = {1000.0, 0.0, 0.0};
  Box(4, along_x);
  EXPECT_NEAR(calc_solid_heat_imbalance(box_->cell(1, 0, 0)), 0.0, 1e-12);
  // A cell at the x end sees one x face: its flow is not balanced there.
  EXPECT_GT(calc_solid_heat_imbalance(box_->cell(0, 0, 0)), 1e-6);
}

TEST_F(HeatFluxTest, NothingAtIterationZeroAndInvalidCellsGiveZero) {
  const double g[3] = {1000.0, 0.0, 0.0};
  Box(3, g);
  CurrentIteration = 0;
  calc_solid_heat_fluxes();
  EXPECT_EQ(Heat_flux_U, nullptr);
  double q[3] = {1, 1, 1};
  CV* cell = box_->cell(1, 0, 0);
  cell->id = -1;
  EXPECT_EQ(calc_cell_heat_flux(cell, q, nullptr), 0);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(calc_solid_heat_imbalance(cell), 0.0);
}

TEST_F(HeatFluxTest, TheArrayFollowsTheSolidCellCount) {
  const double g[3] = {1000.0, 0.0, 0.0};
  Box(2, g);
  CurrentIteration = 1;
  calc_solid_heat_fluxes();
  EXPECT_EQ(nHeat_flux_U, 3 * 8);
  Box(6, g);  // more solid cells after a mesh change
  CurrentIteration = 2;
  calc_solid_heat_fluxes();
  EXPECT_EQ(nHeat_flux_U, 3 * 24);
  EXPECT_NEAR(Heat_flux_U[3 * 23], -237.0 * g[0], 1e-3);
}

// The boundary heat fluxes of a face enter the sums of the axes its normal
// has a part on; an axis whose sum is 0 keeps 0 whatever its area.
class BoundaryFluxTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    FlowU_srw = FlowU_ss = nullptr;
    FlowU_count[FLOWU_SRW] = FlowU_count[FLOWU_SS] = 0;
    FlowU_ss_layout = 1;
    Face_srw.fid_map = Face_ss.fid_map = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // Two aluminium cells of 5 mm along x at 300 K; with `contact` a contact
  // face instead of the a-face between them.
  void Box(bool contact) {
    SSolidBoxSetup s;
    s.n[0] = 2;
    s.size[0] = s.size[1] = s.size[2] = 0.005;
    if (contact) s.contact_plane = 1;
    box_ = std::make_unique<SolidBox>(s);
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0;
    srw_map_.assign(static_cast<size_t>(nFw_total), -1);
    ss_map_.assign(static_cast<size_t>(nFw_total), -1);
    Face_srw.fid_map = srw_map_.data();
    Face_ss.fid_map = ss_map_.data();
  }
  // Gives a boundary face of `cell` on domain side `side` the flux phi.
  void SideFlux(CV* cell, int side, double phi) {
    srw_map_[static_cast<size_t>(box_->side_face(cell, side)->fid)] = static_cast<int32_t>(srw_.size());
    srw_.push_back(phi);
    FlowU_srw = srw_.data();
    FlowU_count[FLOWU_SRW] = static_cast<int32_t>(srw_.size());
    FlowU_srw_stride = 1;
  }
  std::unique_ptr<SolidBox> box_;
  std::vector<int32_t> srw_map_, ss_map_;
  std::vector<double> srw_, ss_;
};

TEST_F(BoundaryFluxTest, FacesAddToTheAxesOfTheirNormals) {
  Box(false);
  CV* cell = box_->cell(1, 0, 0);
  SideFlux(cell, 1, 100.0);  // x+
  SideFlux(cell, 3, 0.0);    // y+: its axis sums 0
  double q[3];
  ASSERT_EQ(calc_cell_heat_flux(cell, q, nullptr), 1);
  EXPECT_DOUBLE_EQ(q[0], 50.0);  // over the a-face and the boundary face
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], 0.0);
  // In the imbalance the boundary flux counts over the face's conductance,
  // lambda here (no resistance).
  const double area = 0.005 * 0.005;
  EXPECT_NEAR(calc_solid_heat_imbalance(cell), 100.0 * area / 237.0, 1e-15);
  // A face without an entry adds nothing, not even its area.
  FlowU_count[FLOWU_SRW] = 0;
  ASSERT_EQ(calc_cell_heat_flux(cell, q, nullptr), 1);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(calc_solid_heat_imbalance(cell), 0.0);
}

TEST_F(BoundaryFluxTest, EachSideOfAContactFaceReadsItsOwnEntry) {
  Box(true);
  const FACE_W* contact = box_->contact_face(box_->cell(0, 0, 0));
  ASSERT_NE(contact, nullptr);
  ss_map_[static_cast<size_t>(contact->fid)] = 0;
  const struct {
    int32_t layout;
    std::vector<double> values;
    double q0, q1;
  } cases[] = {{1, {30.0}, 30.0, 30.0}, {2, {30.0, 20.0}, 30.0, 20.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ss_ = c.values;
    FlowU_ss = ss_.data();
    FlowU_ss_layout = c.layout;
    FlowU_count[FLOWU_SS] = static_cast<int32_t>(ss_.size());
    double q[3];
    ASSERT_EQ(calc_cell_heat_flux(box_->cell(0, 0, 0), q, nullptr), 1);
    EXPECT_DOUBLE_EQ(q[0], c.q0);
    ASSERT_EQ(calc_cell_heat_flux(box_->cell(1, 0, 0), q, nullptr), 1);
    EXPECT_DOUBLE_EQ(q[0], c.q1);
    // A face without neighbour faces takes its conductivity alone.
    const double area = 0.005 * 0.005;
    EXPECT_NEAR(calc_solid_heat_imbalance(box_->cell(0, 0, 0)), c.q0 * area / 237.0, 1e-15);
    EXPECT_NEAR(calc_solid_heat_imbalance(box_->cell(1, 0, 0)), c.q1 * area / 237.0, 1e-15);
  }
}

// Cells of 10 mm crossed by a thin wall normal to y: two inner walls 1 mm
// apart around each centre. Thin-profile records on chosen a-faces lead the
// cells onto the thin-wall path.
class ThinWallFluxTest : public testsupport::LogTest {
 protected:
  static constexpr double kSize = 0.01, kGap = 0.001;
  void TearDown() override {
    free_Ts_fa_approx();
    box_.reset();
    LogTest::TearDown();
  }
  void Box(int32_t nx, int32_t ny, int32_t nz) {
    SSolidBoxSetup s;
    s.n[0] = nx, s.n[1] = ny, s.n[2] = nz;
    s.size[0] = s.size[1] = s.size[2] = kSize;
    for (int32_t c = 0; c < nx * ny * nz; ++c) {
      s.inner.push_back({c, 1, 0.5 * kGap, 1.0});
      s.inner.push_back({c, 1, -0.5 * kGap, -1.0});
    }
    box_ = std::make_unique<SolidBox>(s);
    const auto n = static_cast<uint32_t>(Fa_solid.count);
    Ts_fa_approx = static_cast<int32_t*>(m_calloc(n, sizeof(int32_t), mem__c_tsolid__Ts_fa_approx));
    Ts_fa_records = static_cast<STsFaRecord*>(m_calloc(n, sizeof(STsFaRecord), mem__c_tsolid__Ts_fa_approx));
  }
  // A thin record: the face's two cells with weight 0 (the thin-wall path
  // leaves them out), `paired` points (face, cell, h, weight), direction e.
  struct SPaired {
    const FACE_W* face;
    const CV* cell;
    double h, weight;
  };
  void ThinRecord(const FACE_A* face, const std::vector<SPaired>& paired, const double e[3]) {
    STsFaRecord& r = Ts_fa_records[nTs_fa_records];
    const auto k = static_cast<uint8_t>(paired.size());
    r.n_cell = r.n_wall = 2, r.n_pair = static_cast<uint8_t>(2 + k), r.thin = 1;
    r.points = static_cast<int32_t*>(m_calloc(2u + 3u * k, sizeof(int32_t), mem__c_tsolid__Ts_fa_approx));
    r.coeffs = static_cast<double*>(m_calloc(2u + 2u * k + 3u, sizeof(double), mem__c_tsolid__Ts_fa_approx));
    r.points[0] = face->cv0->id, r.points[1] = face->cv1->id;
    for (uint8_t p = 0; p < k; ++p) {
      r.points[2 + 3 * p] = paired[p].face->fid;
      r.points[3 + 3 * p] = paired[p].cell->id;
      r.points[4 + 3 * p] = -1;
      r.coeffs[2 + 2 * p] = paired[p].weight;
      r.coeffs[3 + 2 * p] = paired[p].h;
    }
    std::copy(e, e + 3, r.coeffs + 2 + 2 * k);
    Ts_fa_approx[face->get_index()] = ++nTs_fa_records;
  }
  const FACE_W* wall_of(const CV* cell, double sign) {
    for (int i = 0; i < cell->n_fw; ++i)
      if (cell->fw[i]->type == FW_FS && cell->fw[i]->normal[1] == sign) return cell->fw[i];
    return nullptr;
  }
  std::unique_ptr<SolidBox> box_;
  CLSWorkspace ws_;
};

// A plate of 3 x 3 thin-walled cells in x and z with T linear in x and z:
// the fit along the wall gives -lambda grad T in every cell, corners
// included, while the records' own cell weights (0) would give nothing.
TEST_F(ThinWallFluxTest, TheFitAlongTheWallIsExactForALinearField) {
  Box(3, 1, 3);
  const double e[3] = {0.0, 1.0, 0.0};
  for (int32_t f = 0; f < Fa_solid.count; ++f) ThinRecord(&Fa_solid.faces[f], {}, e);
  const double g[3] = {800.0, 0.0, -300.0};
  for (int32_t i = 0; i < nSCV; ++i) {
    double c[3];
    pSCV[i]->get_center(c);
    pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0 + g[0] * c[0] + g[2] * c[2];
  }
  for (int32_t i = 0; i < nSCV; ++i) {
    SCOPED_TRACE(i);
    SThinWallPair pair{};
    ASSERT_EQ(find_thin_wall_pair(pSCV[i], &pair), 1);
    double q[3];
    ASSERT_EQ(calc_cell_heat_flux(pSCV[i], q, &ws_), 1);
    EXPECT_NEAR(q[0], -237.0 * g[0], 1e-9 * 237.0 * g[0]);
    EXPECT_NEAR(q[1], 0.0, 1e-9 * 237.0 * g[0]);
    EXPECT_NEAR(q[2], -237.0 * g[2], 1e-9 * 237.0 * g[0]);
  }
  EXPECT_EQ(log_text().find("c_q_vect"), std::string::npos) << log_text();
}

// Two thin-walled cells stacked along y share a y face whose record reads
// the temperature at cell 0's upper wall: the flux across the wall is
// -lambda times that sum per area of the face, taken with the share
// 1 - omega = 1/3 of a cell whose walls have twice the area of its y face.
TEST_F(ThinWallFluxTest, TheFluxAcrossTheWallTakesTheFaceShare) {
  Box(1, 2, 1);
  CV* low = box_->cell(0, 0, 0);
  low->U[SOLID_TEMPERATURE_SLOT] = 300.0;
  box_->cell(0, 1, 0)->U[SOLID_TEMPERATURE_SLOT] = 310.0;
  ASSERT_EQ(Fa_solid.count, 1);
  const double e[3] = {0.0, 1.0, 0.0}, weight = 2.0;
  ThinRecord(&Fa_solid.faces[0], {{wall_of(low, 1.0), low, 0.5 * kGap, weight}}, e);
  const double area = kSize * kSize;
  const double expected = (1.0 / 3.0) * (-237.0 * weight * 300.0) / area;
  for (CV* cell : {low, box_->cell(0, 1, 0)}) {
    double q[3];
    ASSERT_EQ(calc_cell_heat_flux(cell, q, &ws_), 1);
    EXPECT_NEAR(q[1], expected, 1e-12 * std::fabs(expected));
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[2], 0.0);
  }
}

// The reference sample moves from the centre to half the wall measure
// from the first wall far enough away, and takes that wall's temperature
// in proportion.
TEST_F(ThinWallFluxTest, TheReferenceSampleSitsHalfAMeasureFromTheWall) {
  SSolidBoxSetup s;
  s.size[0] = s.size[1] = s.size[2] = kSize;
  s.inner = {{0, 1, 0.003, 1.0}, {0, 1, -0.001, -1.0}};
  box_ = std::make_unique<SolidBox>(s);
  CV* cell = box_->cell(0, 0, 0);
  cell->U[SOLID_TEMPERATURE_SLOT] = 320.0;
  SThinWallPair pair{};
  ASSERT_EQ(find_thin_wall_pair(cell, &pair), 1);
  EXPECT_NEAR(pair.w, 0.004, 1e-15);
  const SWallProjection pr = project_to_thin_wall(cell, pair.faces, 2, pair.w);
  double c[3];
  cell->get_center(c);
  const FACE_W* upper = wall_of(cell, 1.0);
  ASSERT_EQ(pr.face, upper);  // 3 mm away; the lower wall at 1 mm is too near
  EXPECT_NEAR(pr.p[1] - c[1], 0.001, 1e-15);
  EXPECT_NEAR(pr.w1, 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(pr.w0 + pr.w1, 1.0, 1e-15);
  // An adiabatic wall is at its cell's temperature.
  EXPECT_NEAR(thin_wall_sample_value(cell, pr.face, pr.w0, pr.w1), 320.0, 1e-12);
}

}  // namespace
