// The face rows of the coupled momentum system: the neighbour lists, the
// rows, diagonals and magnitude sums of def_MatAC on a 3x3x3 box, the
// opening terms and the failure paths.
#include "solver/core/flow/c_im_rhs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_diffc_inc.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/loop/c_rotation.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/me_system.h"
#include "solver/core/face_window_rows.h"
#include "solver/core/opening_box.h"
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

class ImRhsTest : public testsupport::LogTest {
 protected:
  // A 3x3x3 box of unit cells with viscosity mu, density rho(i) in cell i
  // (and momentum rho u_x), face mass flux mf and direction code dir.
  void Build(int8_t high_x_side = -1, double mf = 0.0, int8_t dir = FACE_FROM_LOW) {
    SBoxCellsSetup s;
    s.n[0] = s.n[1] = s.n[2] = 3;
    s.side_type[1] = high_x_side;
    box_ = std::make_unique<OpeningBox>(s);
    const auto n = static_cast<size_t>(nFCV), faces = static_cast<size_t>(Fa_fluid.count);
    mu_.assign(n, kMu);
    zero_.assign(n, 0.0);
    store_mju_lv = mu_.data();
    store_mju_lt = store_mju_tv = store_mju_tt = zero_.data();
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = rho(i), pFCV[i]->U[1] = rho(i) * 0.5;
    case_.assign(faces, dir);
    ns_.assign(faces, 255);
    mf_.assign(faces, mf);
    nCase = case_.data();
    face_ns = ns_.data();
    Mf = mf_.data();
    for (int32_t i = 0; i < nFCV; ++i) order_.push_back(i);
  }
  void TearDown() override {
    for (int c = 0; c < 3; ++c) free_array2d(&face_rows[c]), free_array2d(&D_MatAC[c]), free_array2d(&OD_MatAC[c]);
    m_free(&no_LU);
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    nCase = nullptr;
    face_ns = nullptr;
    Mf = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  static double rho(int32_t i) { return 1.0 + 0.25 * i; }
  int32_t id(int i, int j, int k) const { return i + 3 * j + 9 * k; }

  static constexpr double kMu = 2.0;
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> mu_, zero_, mf_;
  std::vector<int8_t> case_;
  std::vector<uint8_t> ns_;
  std::vector<int32_t> order_;
};

TEST_F(ImRhsTest, NeighbourCellsFollowTheDirection) {
  Build();
  const CV* c0 = pFCV[id(0, 1, 1)];
  const CV* c1 = pFCV[id(1, 1, 1)];
  const CV* c2 = pFCV[id(2, 1, 1)];
  struct {
    int8_t dir;
    std::vector<int32_t> left, right;  // rows of the faces c0|c1 and c1|c2
  } cases[] = {
      {1, {c0->id, c1->id}, {c1->id, c2->id, c0->id}},
      {-1, {c0->id, c1->id, c2->id}, {c1->id, c2->id}},
      {11, {c0->id, c1->id, c2->id}, {c1->id, c2->id, c0->id}},
      {-11, {c0->id, c1->id, c2->id}, {c1->id, c2->id, c0->id}},
      {0, {c0->id, c1->id}, {c1->id, c2->id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dir));
    int32_t cells[ME_ROW_MAX];
    int n = 0;
    EXPECT_EQ(get_neighbour_cells(c0, c1, 0, c.dir, cells, &n), static_cast<int>(c.left.size()));
    EXPECT_EQ(std::vector<int32_t>(cells, cells + n), c.left);
    EXPECT_EQ(neighbour_cell_count(c0, c1, 0, c.dir), n);
    get_neighbour_cells(c1, c2, 0, c.dir, cells, &n);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + n), c.right);
    EXPECT_EQ(neighbour_cell_count(c1, c2, 0, c.dir), n);
  }
  int32_t side[4];
  EXPECT_EQ(get_side_neighbours(pFCV[id(1, 1, 1)], 1, true, side, 4), 1);
  EXPECT_EQ(side[0], id(1, 2, 1));
  EXPECT_EQ(get_side_neighbours(pFCV[id(1, 0, 1)], 1, false, side, 4), 0);
}

// Without flow the rows are the viscous pair [mu/rho0, -mu/rho1] (unit
// areas and distances), stored once per face as [cv0, cv1, ...] in either
// cell order; the diagonals and magnitude sums gather them per cell.
TEST_F(ImRhsTest, ViscousRowsDiagonalsAndSumsByHand) {
  Build();
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    if (reversed) std::reverse(order_.begin(), order_.end());
    const int64_t count = def_MatAC(order_.data());
    ASSERT_EQ(count, count_face_row_entries(order_.data()));
    std::vector<double> diag(static_cast<size_t>(nFCV), 0.0);
    uint32_t o = 0;
    coretest::for_each_face_in_sweep_order(order_, [&](const FACE_A* f, int) {
      const int32_t i0 = f->cv0->id, i1 = f->cv1->id;
      for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(face_rows[c][o], kMu / rho(i0));
        EXPECT_DOUBLE_EQ(face_rows[c][o + 1], -kMu / rho(i1));
      }
      diag[static_cast<size_t>(i0)] += kMu / rho(i0);
      diag[static_cast<size_t>(i1)] += kMu / rho(i1);
      int32_t cells[ME_ROW_MAX];
      int n = 0;
      o += static_cast<uint32_t>(get_neighbour_cells(f->cv0, f->cv1, 2 * f->get_axis(), nCase[f->get_index()],
                                                     cells, &n));
    });
    EXPECT_EQ(o, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < nFCV; ++i)
      for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(D_MatAC[c][static_cast<uint32_t>(i)], diag[static_cast<size_t>(i)]);
        EXPECT_GT(OD_MatAC[c][static_cast<uint32_t>(i)], 0.0);
      }
    // The centre cell: six faces, each coupling it to a neighbour.
    double od = 0.0;
    for (const int32_t j : {id(0, 1, 1), id(2, 1, 1), id(1, 0, 1), id(1, 2, 1), id(1, 1, 0), id(1, 1, 2)})
      od += kMu / rho(j);
    EXPECT_DOUBLE_EQ(OD_MatAC[0][static_cast<uint32_t>(id(1, 1, 1))], od);
    EXPECT_EQ(no_LU[id(1, 1, 1)], 0);
  }
}

// With a uniform flow along x the convective part of an x row carries the
// face's mass flux: its coefficients sum to Mf A / rho for the uniform
// momentum density, and the viscous pair sums to 0 at equal densities.
TEST_F(ImRhsTest, ConvectiveRowsCarryTheMassFlux) {
  Build(-1, 0.8);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0, pFCV[i]->U[1] = 0.5;
  ASSERT_GT(def_MatAC(order_.data()), 0);
  uint32_t o = 0;
  int checked = 0;
  coretest::for_each_face_in_sweep_order(order_, [&](const FACE_A* f, int axis) {
    int32_t cells[ME_ROW_MAX];
    int n = 0;
    get_neighbour_cells(f->cv0, f->cv1, 2 * axis, nCase[f->get_index()], cells, &n);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += face_rows[0][o + static_cast<uint32_t>(j)];
    if (axis == 0) {
      EXPECT_NEAR(sum, 0.8, 1e-12);
      ++checked;
    }
    o += static_cast<uint32_t>(n);
  });
  EXPECT_EQ(checked, 18);
}

// Opening w-faces: an outflowing flux opening lowers the diagonals by
// (q / rho) A_w unless it is an inlet; a pressure opening the same; a fan
// nothing; a kind without opening terms reports itself.
TEST_F(ImRhsTest, OpeningTermsOfTheDiagonals) {
  struct {
    const char* id;
    int8_t code;
    uint8_t inlet;
    double change;
    bool error;
  } cases[] = {
      {"flux opening", 3, 0, -(-0.6 / rho(2)), false},
      {"flux opening, inlet", 3, 1, 0.0, false},
      {"pressure opening", 4, 0, -(-0.6 / rho(2)), false},
      {"fan", 5, 0, 0.0, false},
      {"unexpected kind", 2, 0, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Build(c.code);
    const int32_t o = OpeningBox::slot(1);
    ASSERT_GE(o, 0);
    box_->uwn(o) = -0.6;
    box_->inlet(o) = c.inlet;
    const CV* cell = pFCV[id(2, 0, 0)];
    ASSERT_EQ(cell->id, 2);
    CPagedArray d[3] = {};
    for (auto& a : d) ASSERT_EQ(a.Alloc(static_cast<uint32_t>(nFCV), 0), 1);
    get_MatAC_diag_at_opening(0, cell, d);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(d[k][2], c.change);
    get_MatAC_diag_at_opening(1, cell, d);
    EXPECT_DOUBLE_EQ(d[0][2], c.change);
    EXPECT_EQ(log_text().find("ERROR:source/SOLVER/solver/c_im_rhs(398): get_MatAC_diag_at_opening()\n") !=
                  std::string::npos,
              c.error);
    for (auto& a : d) free_array2d(&a);
    order_.clear();
    box_.reset();
    restart();
  }
}

// The rows' pass also sums the flow through every opening, once each.
TEST_F(ImRhsTest, OpeningFlowsSummedOnce) {
  Build(3);
  for (int32_t o = 0; o < Face_fo.count; ++o) box_->uwn(o) = -0.6;
  OpeningFlowTotal = -1.0;
  ASSERT_GT(def_MatAC(order_.data()), 0);
  const double total = OpeningFlowTotal;
  sum_opening_flow();
  EXPECT_GT(total, 0.0);
  EXPECT_DOUBLE_EQ(total, OpeningFlowTotal);
}

// The momentum right-hand side of the middle cell of a row of three
// (density 1.2, momentum (0.6, 0.24, 0), plain walls across, tau 0.5):
// (V / tau) U + the explicit part + the sources (1, 2, 3) times dV_Gr 0.5;
// the walls across y add their normal term 0.24 / 1.2 twice to the block.
TEST_F(ImRhsTest, MomentumRightHandSideAndWallBlocks) {
  SBoxCellsSetup s;
  s.n[0] = 3;
  for (int side = 0; side < 6; ++side) s.side_type[side] = 0;
  box_ = std::make_unique<OpeningBox>(s);
  std::vector<double> tau_values(3, 0.5);
  tau = tau_values.data();
  for (auto& d : dV_Gr) {
    ASSERT_EQ(d.Alloc(3, 0), 1);
    for (uint32_t i = 0; i < 3; ++i) d[i] = 0.5;
  }
  FlowServices.volume_sources = [](const CV*, const double*, double, double* S) {
    S[1] += 1.0, S[2] += 2.0, S[3] += 3.0;
    return 1;
  };
  ME_block_mode = ME_BLOCKS_SYMMETRIC;
  ASSERT_EQ(alloc_add_3(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    CV* cv = pFCV[i];
    cv->U[4] = 1.2, cv->U[1] = 0.6, cv->U[2] = 0.24, cv->U[3] = 0.0;
    cv->Us[1] = 0.1, cv->Us[2] = 0.2, cv->Us[3] = 0.3;
  }
  ASSERT_EQ(im_rhs_ME(), 1);
  const CV* mid = pFCV[1];
  EXPECT_NEAR(mid->Us[1], 2.0 * 0.6 + 0.1 + 0.5, 1e-12);
  EXPECT_NEAR(mid->Us[2], 2.0 * 0.24 + 0.2 + 1.0, 1e-12);
  EXPECT_NEAR(mid->Us[3], 0.3 + 1.5, 1e-12);
  EXPECT_NEAR(add_3[0][0][1], 0.0, 1e-12);
  EXPECT_NEAR(add_3[1][1][1], 2 * 0.24 / 1.2, 1e-12);
  EXPECT_NEAR(add_3[0][0][0], 0.6 / 1.2, 1e-12);  // the end wall across x

  // A rotating subdomain needs its weights and reference convection; a
  // stage this solver lacks stops the step with the system's message.
  box_->record().own_I_arr[87] = 1;  // the subdomain's rotation flag
  EXPECT_EQ(im_rhs_ME(), 0);
  EXPECT_NE(log_text().find("weight_WR of rotating subdomains is not available in this version of the solver\n"),
            std::string::npos);
  EXPECT_EQ(Cr_dV[0].flat, nullptr);
  box_->record().own_I_arr[87] = 0;
  // A porous run without porous cells leaves the blocks as they were.
  PorousRun = 1;
  const double block = add_3[1][1][1];
  EXPECT_EQ(im_rhs_ME(), 1);
  EXPECT_EQ(add_3[1][1][1], 2.0 * block);
  PorousRun = 0;
  free_ME_arrays();
  ME_block_mode = 0;
  FlowServices.volume_sources = nullptr;
  for (auto& d : dV_Gr) free_array2d(&d);
  tau = nullptr;
}

// The right-hand sides and blocks of a 9 x 8 x 4 box walled all round,
// with volume sources, steps, weights and states that differ from cell to
// cell: the same bits on 1, 2 and 8 threads, and on 8 when a heap request
// fails.
TEST_F(ImRhsTest, MomentumRightHandSideIsTheSameOnAnyThreadCount) {
  SBoxCellsSetup s;
  s.n[0] = 9, s.n[1] = 8, s.n[2] = 4;
  s.size[0] = 0.4, s.size[1] = 0.9, s.size[2] = 1.3;
  for (int side = 0; side < 6; ++side) s.side_type[side] = 0;
  box_ = std::make_unique<OpeningBox>(s);
  ASSERT_GE(nFCV, kThreadedItemsMin);
  const auto n = static_cast<uint32_t>(nFCV);
  std::vector<double> tau_values(n);
  for (uint32_t i = 0; i < n; ++i) tau_values[i] = 0.5 + 0.1 * std::sin(0.3 * i);
  tau = tau_values.data();
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(dV_Gr[k].Alloc(n, 0), 1);
    for (uint32_t i = 0; i < n; ++i) dV_Gr[k][i] = 0.5 + 0.05 * k + 0.01 * std::cos(0.7 * i);
  }
  FlowServices.volume_sources = [](const CV*, const double* c, double, double* S) {
    S[1] += std::sin(3.1 * c[0]), S[2] += std::cos(2.3 * c[1] + c[2]), S[3] += c[0] * c[1] - c[2];
    return 1;
  };
  ME_block_mode = ME_BLOCKS_SYMMETRIC;
  const auto run = [&](const char* threads, int32_t fail_after) {
    testsupport::ThreadCount count(threads);
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      cv->U[4] = 1.2 + 0.1 * std::sin(0.41 * i);
      cv->U[1] = 0.6 * std::cos(0.2 * i), cv->U[2] = 0.24 * std::sin(0.5 * i), cv->U[3] = 0.1;
      cv->Us[1] = 0.1 * i, cv->Us[2] = 0.2, cv->Us[3] = -0.03 * i;
    }
    EXPECT_EQ(alloc_add_3(), 1);
    m_alloc_fail_after(fail_after);
    EXPECT_EQ(im_rhs_ME(), 1);
    m_alloc_fail_after(-1);
    std::vector<double> out;
    for (int32_t i = 0; i < nFCV; ++i) {
      out.insert(out.end(), pFCV[i]->Us + 1, pFCV[i]->Us + 4);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) out.push_back(add_3[a][b][i]);
    }
    free_ME_arrays();
    return out;
  };
  const std::vector<double> one = run("1", -1);
  for (const auto& [threads, fail_after] : {std::pair{"2", -1}, std::pair{"8", -1}, std::pair{"8", 0}}) {
    const std::vector<double> other = run(threads, fail_after);
    EXPECT_TRUE(other.size() == one.size() && std::memcmp(other.data(), one.data(), one.size() * sizeof(double)) == 0)
        << threads << " " << fail_after;
  }
  ME_block_mode = 0;
  FlowServices.volume_sources = nullptr;
  for (auto& d : dV_Gr) free_array2d(&d);
  tau = nullptr;
}

// One closed cell rotating with omega 2 about z at distance r = (1.5, 0, 0):
// against the same cell at rest its rows gain Cr_dV + W2r_dV, with Cr_dV =
// (rho omega^2 r - reference) w as the walls' convection cancels, plus
// half the Coriolis term V 2 omega z x M that its block takes (the frame
// field's terms: a lone cell has no a-face to convect or diffuse it, and
// the frame field's flux through its walls cancels), and its block the
// Coriolis couplings 2 omega V.
TEST_F(ImRhsTest, RotatingCellGainsFrameTermsAndCoriolisBlock) {
  SBoxCellsSetup s;
  box_ = std::make_unique<OpeningBox>(s);
  SUBDOMAIN& r = box_->record();
  r.omega = 2.0, r.axis_dir[2] = 1.0, r.axis_origin[0] = -1.0, r.axis_origin[1] = 0.5;
  std::vector<double> tau_values(1, 0.5), weight(1, 0.5);
  tau = tau_values.data();
  weight_WR = weight.data();
  for (CPagedArray* group : {dV_Gr, W2r_dV, RotationReferenceConv})
    for (int a = 0; a < 3; ++a) {
      ASSERT_EQ(group[a].Alloc(1, 0), 1);
      group[a][0] = 0.1 * (a + 1);
    }
  FlowServices.volume_sources = [](const CV*, const double*, double, double*) { return 0; };
  ME_block_mode = ME_BLOCKS_FULL;
  const auto run = [&](int rotating) {
    r.rotating = r.own_I_arr[87] = rotating;
    CV* cv = pFCV[0];
    cv->U[4] = 1.5, cv->U[1] = 0.3, cv->U[2] = -0.6, cv->U[3] = 0.15;
    for (int k = 1; k < 4; ++k) cv->Us[k] = 0.0;
    EXPECT_EQ(alloc_add_3(), 1);
    EXPECT_EQ(im_rhs_ME(), 1);
    std::vector<double> out(cv->Us + 1, cv->Us + 4);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) out.push_back(add_3[a][b][0]);
    free_ME_arrays();
    return out;
  };
  const std::vector<double> rest = run(0), turning = run(1);
  const double Cr[3] = {(9.0 - 0.1) * 0.5 + 1.2, -0.2 * 0.5 + 0.6, -0.3 * 0.5};  // M = (0.3, -0.6, 0.15)
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(turning[k] - rest[k], Cr[k] + 0.1 * (k + 1), 1e-12) << k;
  const double coriolis[9] = {0.0, -4.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(turning[3 + e] - rest[3 + e], coriolis[e], 1e-12) << e;
  EXPECT_EQ(Cr_dV[0].flat, nullptr);  // lives only during the call
  ME_block_mode = 0;
  FlowServices.volume_sources = nullptr;
  weight_WR = nullptr;
  tau = nullptr;
  for (CPagedArray* group : {dV_Gr, W2r_dV, RotationReferenceConv})
    for (int a = 0; a < 3; ++a) free_array2d(&group[a]);
}

// A 10 x 7 x 5 box of cells of three sizes, periodic along z (whose faces
// end in cells visited earlier), faces of every direction code and of
// irregular fluxes, cells of irregular density and viscosity, outflowing
// flux openings on the high x side and a wall kind without opening terms
// on the low one, visited in a shuffled order: the face rows, diagonals,
// magnitude sums, opening flows and reports the same on any thread count.
class ImRhsThreadsTest : public ImRhsTest {
 protected:
  void BuildThreadedBox(bool periodic = true) {
    SBoxCellsSetup s;
    s.n[0] = 10, s.n[1] = 7, s.n[2] = 5;
    s.size[0] = 0.3, s.size[1] = 0.7, s.size[2] = 1.1;
    s.periodic[2] = periodic ? 1 : 0;
    s.side_type[0] = 2;
    s.side_type[1] = 3;
    box_ = std::make_unique<OpeningBox>(s);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    const auto n = static_cast<size_t>(nFCV), faces = static_cast<size_t>(Fa_fluid.count);
    mu_.resize(n);
    zero_.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) mu_[i] = kMu * (1.0 + 0.3 * std::sin(0.7 * static_cast<double>(i)));
    store_mju_lv = mu_.data();
    store_mju_lt = store_mju_tv = store_mju_tt = zero_.data();
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0 + 0.2 * std::cos(0.37 * i), pFCV[i]->U[1] = 0.5;
    const int8_t codes[] = {FACE_FROM_LOW, FACE_FROM_HIGH, FACE_MIXED, -FACE_MIXED};
    case_.resize(faces);
    mf_.resize(faces);
    for (size_t f = 0; f < faces; ++f) {
      case_[f] = codes[f % 4];
      mf_[f] = f % 9 == 0 ? 0.0 : 0.8 * std::sin(1.3 * static_cast<double>(f));
    }
    ns_.assign(faces, 255);
    nCase = case_.data();
    face_ns = ns_.data();
    Mf = mf_.data();
    for (int32_t o = 0; o < Face_fo.count; ++o) box_->uwn(o) = -0.6 - 0.01 * o, box_->inlet(o) = o % 4 == 0 ? 1 : 0;
    order_.clear();
    for (int32_t i = 0; i < nFCV; ++i) order_.push_back((i * 97) % nFCV);
    ASSERT_EQ(std::gcd(97, nFCV), 1);
  }
  struct SRun {
    int64_t count = 0;
    std::vector<double> rows, diagonals;
    double flow = 0.0;
    std::string log;
  };
  SRun Run() {
    restart();
    SRun run;
    OpeningFlowTotal = -1.0;
    run.count = def_MatAC(order_.data());
    for (int c = 0; c < 3 && run.count > 0; ++c) {
      for (int64_t k = 0; k < run.count; ++k) run.rows.push_back(face_rows[c][static_cast<uint32_t>(k)]);
      for (int32_t i = 0; i < nFCV; ++i)
        run.diagonals.push_back(D_MatAC[c][static_cast<uint32_t>(i)]),
            run.diagonals.push_back(OD_MatAC[c][static_cast<uint32_t>(i)]);
    }
    run.flow = OpeningFlowTotal;
    run.log = log_text();
    return run;
  }
  static bool Same(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  }
};

TEST_F(ImRhsThreadsTest, DiagonalsAreTheSameOnAnyThreadCount) {
  BuildThreadedBox();
  std::vector<SRun> runs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    runs.push_back(Run());
  }
  ASSERT_GT(runs[0].count, 0);
  EXPECT_NE(runs[0].log.find("get_MatAC_diag_at_opening()"), std::string::npos);
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].count, runs[0].count) << r;
    EXPECT_TRUE(Same(runs[r].rows, runs[0].rows)) << r;
    EXPECT_TRUE(Same(runs[r].diagonals, runs[0].diagonals)) << r;
    EXPECT_EQ(std::memcmp(&runs[r].flow, &runs[0].flow, sizeof(double)), 0) << r;
    EXPECT_EQ(runs[r].log, runs[0].log) << r;
  }
}

// The threaded sums with the faces made a small window at a time (chunks
// of 100 and 22 visits), as a large mesh makes them: on a box without
// periodic layers, visited in cell order or backwards, a cell's rows are
// listed a layer of cells apart, which such a window holds; visited in a
// shuffled order, the plan falls back to every face at once. Every run
// gives the one-thread rows, diagonals, opening flows and reports.
TEST_F(ImRhsThreadsTest, DiagonalsSummedAWindowAtATimeAreTheOneThreadOnes) {
  BuildThreadedBox(false);
  const auto n = static_cast<int32_t>(nFCV);
  const struct {
    const char* name;
    int32_t (*visit)(int32_t p, int32_t n);
  } orders[] = {
      {"cell order", [](int32_t p, int32_t) { return p; }},
      {"backwards", [](int32_t p, int32_t cells) { return cells - 1 - p; }},
      {"shuffled", [](int32_t p, int32_t cells) { return (p * 97) % cells; }},
  };
  ASSERT_EQ(std::gcd(97, n), 1);
  for (const auto& order : orders) {
    for (int32_t p = 0; p < n; ++p) order_[static_cast<size_t>(p)] = order.visit(p, n);
    SRun one;
    {
      testsupport::ThreadCount count("1");
      one = Run();
    }
    ASSERT_GT(one.count, 0) << order.name;
    for (const int32_t window_rows : {100, 20}) {
      const CFaceWindowRows window(window_rows);
      for (const char* threads : {"2", "8"}) {
        testsupport::ThreadCount count(threads);
        const SRun run = Run();
        const std::string what = std::string(order.name) + " " + threads + " " + std::to_string(window_rows);
        EXPECT_EQ(run.count, one.count) << what;
        EXPECT_TRUE(Same(run.rows, one.rows)) << what;
        EXPECT_TRUE(Same(run.diagonals, one.diagonals)) << what;
        EXPECT_EQ(std::memcmp(&run.flow, &one.flow, sizeof(double)), 0) << what;
        EXPECT_EQ(run.log, one.log) << what;
      }
    }
  }
}

// In paged storage the face rows are stored entry by entry and the
// diagonals summed through the pages' layout; in flat storage through
// their blocks: the same rows, diagonals and sums, bit for bit, on one
// thread and on eight.
TEST_F(ImRhsThreadsTest, PagedStorageGivesTheFlatRows) {
  struct SPagedScope {
    SPagedScope() { flat_storage = 0; }
    ~SPagedScope() { flat_storage = 1; }
  };
  BuildThreadedBox();
  for (const char* threads : {"1", "8"}) {
    testsupport::ThreadCount count(threads);
    const SRun flat = Run();
    SRun paged;
    {
      SPagedScope scope;
      paged = Run();
      EXPECT_EQ(face_rows[0].flat, nullptr);
      EXPECT_EQ(D_MatAC[0].flat, nullptr);
    }
    ASSERT_GT(flat.count, 0);
    EXPECT_EQ(paged.count, flat.count) << threads;
    EXPECT_TRUE(Same(paged.rows, flat.rows)) << threads;
    EXPECT_TRUE(Same(paged.diagonals, flat.diagonals)) << threads;
  }
}

// While the mesh's structures are kept, the face lists stay from one
// assembly to the next and are listed again for another order or another
// mesh: each assembly on 8 threads is the one-thread one, bit for bit.
TEST_F(ImRhsThreadsTest, KeptListsFollowTheOrderAndTheMesh) {
  struct SKeepScope {
    SKeepScope() { keep_mesh_structures(true); }
    ~SKeepScope() { keep_mesh_structures(false); }
  } keep;
  const auto same_as_one_thread = [&](const char* what) {
    SRun one;
    {
      testsupport::ThreadCount count("1");
      one = Run();
    }
    testsupport::ThreadCount count("8");
    for (int round = 0; round < 2; ++round) {
      const SRun run = Run();
      EXPECT_EQ(run.count, one.count) << what << " " << round;
      EXPECT_TRUE(Same(run.rows, one.rows)) << what << " " << round;
      EXPECT_TRUE(Same(run.diagonals, one.diagonals)) << what << " " << round;
    }
  };
  BuildThreadedBox();
  same_as_one_thread("first order");
  ASSERT_EQ(std::gcd(89, nFCV), 1);
  for (int32_t i = 0; i < nFCV; ++i) order_[static_cast<size_t>(i)] = (i * 89) % nFCV;
  same_as_one_thread("second order");
  box_.reset();
  note_mesh_change();
  BuildThreadedBox();
  same_as_one_thread("new mesh");
}

// A heap request that fails anywhere on 8 threads either fails the rows,
// keeping nothing, or leaves the sums to the calling thread: the one-thread
// run's bits.
TEST_F(ImRhsThreadsTest, AFailedRequestFailsOrFallsBackToOneThread) {
  BuildThreadedBox();
  SRun one;
  {
    testsupport::ThreadCount count("1");
    one = Run();
  }
  testsupport::ThreadCount count("8");
  int failed = 0, same = 0;
  for (int32_t skip = 0; skip < 24; ++skip) {
    m_alloc_fail_after(skip);
    const SRun run = Run();
    m_alloc_fail_after(-1);
    if (run.count == 0) {
      ++failed;
      EXPECT_EQ(D_MatAC[0].flat, nullptr) << skip;
    } else if (Same(run.rows, one.rows) && Same(run.diagonals, one.diagonals)) {
      ++same;
    } else {
      ADD_FAILURE() << "rows differ after a failed request " << skip;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(same, 0);
}

TEST_F(ImRhsTest, EveryAllocationFailureKeepsNothing) {
  Build();
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    m_alloc_fail_after(k);
    const int64_t count = def_MatAC(order_.data());
    m_alloc_fail_after(-1);
    if (count > 0) {
      EXPECT_GT(k, 10);
      break;
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(face_rows[c].flat, nullptr);
      EXPECT_EQ(D_MatAC[c].flat, nullptr);
      EXPECT_EQ(OD_MatAC[c].flat, nullptr);
    }
    EXPECT_EQ(no_LU, nullptr);
  }
}

}  // namespace
