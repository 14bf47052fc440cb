// The implicit momentum solve (ImplSolvConvDiff) over the coupled
// momentum multigrid, and the momentum convection rows of the level
// matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/me_system.h"
#include "solver/core/opening_box.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

namespace {

using coretest::MeSystem;
using coretest::OpeningBox;
using coretest::SBoxCellsSetup;
using coretest::SMeSetup;

// The coupled system of MeSystem handed to ImplSolvConvDiff through the
// run's globals: its levels as the fluid set, its level matrices as
// member slot 0, its order as colF, the face diagonals in D_MatAC and the
// right-hand sides in Us (the unsteady term 2 comes back as V / tau with
// unit cells and tau = 0.5).
class ImplSolvConvDiffTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    for (auto& f : flowpar_solved) f = 0;  // a step run before may have left its marks
    sys_ = std::make_unique<MeSystem>(SMeSetup{});
    sys_->RestrictBlocks();
    std::swap(mg_fluid, sys_->set);
    lmgLow = sys_->low;
    lmgFinest = sys_->finest;
    slot_mgas_ = mg_fluid.mgas;
    slot_imposed_ = mg_fluid.j_imposed;
    mga_par = &slot_mgas_;
    mgj_imp_par = &slot_imposed_;
    colF = sys_->order.data();
    tau_.assign(static_cast<size_t>(nFCV), 0.5);
    tau = tau_.data();
    var_kine_.assign(1, 1e-24);
    min_rho_.assign(1, 1.0);
    Var_KinE = var_kine_.data();
    MinRho = min_rho_.data();
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(D_MatAC[c].Alloc(static_cast<uint32_t>(nFCV), 0), 1);
      for (int32_t i = 0; i < nFCV; ++i) {
        D_MatAC[c][static_cast<uint32_t>(i)] = sys_->diagonal(c, i) - 2.0;
        pFCV[i]->Us[1 + c] = sys_->rhs(c, i);
        pFCV[i]->U[1 + c] = 0.25;
      }
    }
  }
  void TearDown() override {
    for (auto& d : D_MatAC) free_array2d(&d);
    std::swap(mg_fluid, sys_->set);
    mga_par = nullptr;
    mgj_imp_par = nullptr;
    colF = nullptr;
    tau = nullptr;
    Var_KinE = MinRho = nullptr;
    for (auto& f : flowpar_solved) f = 0;
    sys_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }
  std::unique_ptr<MeSystem> sys_;
  double** slot_mgas_ = nullptr;
  int32_t** slot_imposed_ = nullptr;
  std::vector<double> tau_, var_kine_, min_rho_;
};

TEST_F(ImplSolvConvDiffTest, SolvesTheMomentumInUsAndReleasesTheDiagonals) {
  const std::vector<double> x = sys_->DenseSolution();
  EXPECT_EQ(ImplSolvConvDiff(), IMPL_SOLVED);
  double worst = 0.0;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(sys_->unknown(i, c) - x[3 * i + c]));
  EXPECT_LT(worst, 1e-8);
  EXPECT_EQ(D_MatAC[0].flat, nullptr);
  EXPECT_EQ(flowpar_solved[1] + flowpar_solved[2] + flowpar_solved[3], 3);
  EXPECT_EQ(flowpar_solved[0], 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("ME: nitU_coupled="), std::string::npos);
  EXPECT_NE(log.find(" res0L2="), std::string::npos);
}

TEST_F(ImplSolvConvDiffTest, OutOfMemoryIsError1003) {
  m_alloc_fail_after(0);
  const int r = ImplSolvConvDiff();
  m_alloc_fail_after(-1);
  EXPECT_EQ(r, IMPL_FAILED);
  EXPECT_NE(log_text().find("ME: nitU_coupled= -1 res0L2="), std::string::npos);
  EXPECT_NE(log_text().find("Error 1003 occures in ImplSolvConvDiff()\n"), std::string::npos);
  EXPECT_EQ(flowpar_solved[1], 0);
}

// A row of three cells (densities 1.2, 1.5, 2.0) with a flux opening on
// x+; the faces carry the mass flux 0.6.
class MomentumRowsTest : public testsupport::LogTest {
 protected:
  // The rows by hand assume no momentum blocks; a pressure set-up run
  // before leaves its block mode.
  void SetUp() override {
    LogTest::SetUp();
    ME_block_mode = 0;
  }
  void Build(int8_t dir, uint8_t inlet) {
    SBoxCellsSetup s;
    s.n[0] = 3;
    s.side_type[1] = 3;
    box_ = std::make_unique<OpeningBox>(s, true);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    const double rho[3] = {1.2, 1.5, 2.0};
    for (int32_t i = 0; i < 3; ++i) pFCV[i]->U[4] = rho[i];
    cases_.assign(static_cast<size_t>(Fa_fluid.count), dir);
    mf_.assign(static_cast<size_t>(Fa_fluid.count), 0.6);
    nCase = cases_.data();
    Mf = mf_.data();
    const int32_t o = OpeningBox::slot(1);
    box_->uwn(o) = -0.4;
    box_->inlet(o) = inlet;
  }
  void TearDown() override {
    free_MatB();
    free_kB_kDB();
    nCase = nullptr;
    Mf = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  static double entry(int32_t row, int32_t column) {
    for (uint16_t k = 0; k < kB[row]; ++k)
      if (jB[row][k] == column) return MatB[row][k];
    return NAN;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<int8_t> cases_;
  std::vector<double> mf_;
};

TEST_F(MomentumRowsTest, BiasedWeightsLeaveTheLowRowAndEnterTheHighRow) {
  const double hi = 0.33333333 + 0.5, lo = 0.5 - 0.33333333;
  const double r0 = 1.2, r1 = 1.5, r2 = 2.0;
  // Expected entries of rows 0..2 on columns 0..2 (NAN: no entry).
  struct {
    const char* id;
    int8_t dir;
    uint8_t inlet;
    double a[3][3];
  } cases[] = {
      {"from low", 1, 0,
       {{-0.6 * (hi / r0 + lo / r1), 0.0, NAN},
        {0.6 * (hi / r0 + lo / r1), -0.6 * (hi / r1 + lo / r2), 0.0},
        {NAN, 0.6 * (hi / r1 + lo / r2), -0.4 / r2}}},
      {"from high, inlet opening", -1, 1,
       {{0.0, -0.6 * (lo / r0 + hi / r1), NAN},
        {0.0, 0.6 * (lo / r0 + hi / r1), -0.6 * (lo / r1 + hi / r2)},
        {NAN, 0.0, 0.6 * (lo / r1 + hi / r2)}}},
      {"mixed", 11, 0,
       {{-1.2 * (hi / r0 + lo / r1), 0.6 * (lo / r0 + hi / r1), NAN},
        {1.2 * (hi / r0 + lo / r1), -0.6 * (lo / r0 + hi / r1) - 1.2 * (hi / r1 + lo / r2),
         0.6 * (lo / r1 + hi / r2)},
        {NAN, 1.2 * (hi / r1 + lo / r2), -0.6 * (lo / r1 + hi / r2) - 0.4 / r2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Build(c.dir, c.inlet);
    add_mom_convection(MatB, jB, kB, kDB);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        if (std::isnan(c.a[i][j])) {
          EXPECT_TRUE(std::isnan(entry(i, j)));
          continue;
        }
        EXPECT_NEAR(entry(i, j), c.a[i][j], 1e-14) << i << "," << j;
      }
    TearDown();
    LogTest::SetUp();
  }
}

// The convection rows of a 9 x 7 x 5 box in the octree's numbering, of
// cells of unequal density, periodic along y and z (whose faces end in
// rows of cells met before and after), with faces of every direction code
// and of irregular fluxes, and flux openings on the high x side, some of
// them inlets, added to rows that start from irregular values: the same
// bits on 1, 2 and 8 threads.
TEST_F(MomentumRowsTest, ConvectionRowsAreTheSameOnAnyThreadCount) {
  SBoxCellsSetup s;
  s.n[0] = 9, s.n[1] = 7, s.n[2] = 5;
  s.size[0] = 0.3, s.size[1] = 0.7, s.size[2] = 1.1;
  s.periodic[1] = s.periodic[2] = 1;
  s.side_type[1] = 3;
  box_ = std::make_unique<OpeningBox>(s, true);
  ASSERT_GE(nFCV, kThreadedItemsMin);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_MatB(), 1);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0 + 0.3 * std::sin(0.41 * i);
  const int8_t codes[] = {1, -1, 11, -11};
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    cases_.push_back(codes[f % 4]);
    mf_.push_back(0.6 * std::cos(1.1 * f));
  }
  nCase = cases_.data();
  Mf = mf_.data();
  for (int32_t o = 0; o < Face_fo.count; ++o) box_->uwn(o) = -0.4 - 0.01 * o, box_->inlet(o) = o % 3 == 0 ? 1 : 0;
  std::vector<double> runs[3];
  const char* counts[] = {"1", "2", "8"};
  for (int t = 0; t < 3; ++t) {
    testsupport::ThreadCount count(counts[t]);
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = 0.01 * std::sin(1.7 * i + k);
    add_mom_convection(MatB, jB, kB, kDB);
    for (int32_t i = 0; i < nFCV; ++i) runs[t].insert(runs[t].end(), MatB[i], MatB[i] + kB[i]);
  }
  for (int t = 1; t < 3; ++t) {
    ASSERT_EQ(runs[t].size(), runs[0].size());
    EXPECT_EQ(std::memcmp(runs[t].data(), runs[0].data(), runs[0].size() * sizeof(double)), 0) << counts[t];
  }
}

// The wall-friction terms of an oblique wall (n = (0.6, 0.8, 0), area 2)
// on a unit cell of density 1.2 and viscosity 2, by hand: b = 2 * 2 / 0.5.
TEST_F(MomentumRowsTest, WallFrictionTermsByHand) {
  Build(1, 0);
  std::vector<double> mu(3, 2.0), zero(3, 0.0);
  store_mju_lv = mu.data();
  store_mju_lt = store_mju_tv = store_mju_tt = zero.data();
  CV* cell = pFCV[1];
  FACE_W wall = *Face_fw.faces[0];
  for (int k = 0; k < cell->n_fw; ++k)
    if (cell->fw[k]->get_brick_side() == 2) wall = *cell->fw[k];
  ASSERT_EQ(wall.get_brick_side(), 2);
  wall.l_cv = cell;
  wall.normal[0] = 0.6, wall.normal[1] = 0.8, wall.normal[2] = 0.0;
  wall.area = 2.0;
  cell->U[4] = 1.2;
  const double ub[3] = {1.0, 2.0, 3.0}, uc[3] = {0.5, 0.5, 0.5};
  double rhs[3] = {0.0, 0.0, 0.0}, block[9] = {};
  wall_shear_tangential(&wall, cell, ub, uc, rhs, block);
  // g = 8 (1 - n^2); the cross terms 8 n_j sum_{l != j} (ub - uc)_l n_l.
  EXPECT_NEAR(rhs[0], 5.12 * 1.0 - 8.0 * 0.6 * (1.5 * 0.8), 1e-12);
  EXPECT_NEAR(rhs[1], 2.88 * 2.0 - 8.0 * 0.8 * (0.5 * 0.6), 1e-12);
  EXPECT_NEAR(rhs[2], 8.0 * 3.0, 1e-12);
  EXPECT_NEAR(block[0], 5.12 / 1.2, 1e-12);
  EXPECT_NEAR(block[4], 2.88 / 1.2, 1e-12);
  EXPECT_NEAR(block[8], 8.0 / 1.2, 1e-12);
  EXPECT_EQ(block[1] + block[3] + block[5], 0.0);

  double rhs2[3] = {1.0, 0.0, 0.0}, block2[9] = {};
  wall_shear_sizes(&wall, cell, ub, rhs2, block2);
  const double s = 2.0 * 2.0 * (0.6 + 0.8);
  EXPECT_NEAR(rhs2[0], 1.0 + s * 1.0, 1e-12);
  EXPECT_NEAR(rhs2[2], s * 3.0, 1e-12);
  EXPECT_NEAR(block2[4], s / 1.2, 1e-12);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// Kinetic energies 0.5, 2 and 8 (momenta 1, 2, 4 at unit density) diffuse
// with the heat coefficient 0.5 through the unit faces: the pair (0.5,
// -0.5) per face gives -0.75 and -3 across the two faces.
TEST_F(MomentumRowsTest, KineticEnergyDiffusionByHand) {
  Build(1, 0);
  std::vector<double> lt(3, 0.5), zero(3, 0.0);
  store_mju_lt = lt.data();
  store_mju_lv = store_mju_tv = store_mju_tt = zero.data();
  box_->record().slot_energy = nBasePar - 1;
  const double momentum[3] = {1.0, 2.0, 4.0};
  for (int32_t i = 0; i < 3; ++i) {
    pFCV[i]->U[4] = 1.0;
    pFCV[i]->U[1] = momentum[i];
    pFCV[i]->U[2] = pFCV[i]->U[3] = 0.0;
  }
  for (auto& c : Conv) ASSERT_EQ(c.Alloc(3, 0), 1);
  Conv[1][1] = 99.0;
  ASSERT_EQ(add_ke_diffusion(), 1);
  EXPECT_DOUBLE_EQ(Conv[1][0], 0.75);
  EXPECT_DOUBLE_EQ(Conv[1][1], -0.75 + 3.0);
  EXPECT_DOUBLE_EQ(Conv[1][2], -3.0);
  m_alloc_fail_after(0);
  EXPECT_EQ(add_ke_diffusion(), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(Conv[1][1], 0.0);
  for (auto& c : Conv) free_array2d(&c);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// The kinetic energy's diffusion over the 9 x 7 x 5 periodic box (whose
// faces end in rows of cells met before and after) with irregular
// momenta, densities and coefficients, into a sum that starts from stale
// values: the same bits on 1, 2 and 8 threads.
TEST_F(MomentumRowsTest, KineticEnergyDiffusionIsTheSameOnAnyThreadCount) {
  SBoxCellsSetup s;
  s.n[0] = 9, s.n[1] = 7, s.n[2] = 5;
  s.size[0] = 0.3, s.size[1] = 0.7, s.size[2] = 1.1;
  s.periodic[1] = s.periodic[2] = 1;
  box_ = std::make_unique<OpeningBox>(s, true);
  ASSERT_GE(nFCV, kThreadedItemsMin);
  box_->record().slot_energy = nBasePar - 1;
  std::vector<double> lt(static_cast<size_t>(nFCV)), zero(static_cast<size_t>(nFCV), 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    lt[static_cast<size_t>(i)] = 0.5 + 0.2 * std::sin(0.23 * i);
    pFCV[i]->U[4] = 1.0 + 0.3 * std::sin(0.41 * i);
    for (int a = 0; a < 3; ++a) pFCV[i]->U[1 + a] = std::cos(0.7 * i + a);
  }
  store_mju_lt = lt.data();
  store_mju_lv = store_mju_tv = store_mju_tt = zero.data();
  for (auto& c : Conv) ASSERT_EQ(c.Alloc(static_cast<uint32_t>(nFCV), 0), 1);
  std::vector<double> runs[3];
  const char* counts[] = {"1", "2", "8"};
  for (int t = 0; t < 3; ++t) {
    testsupport::ThreadCount count(counts[t]);
    for (int32_t i = 0; i < nFCV; ++i) Conv[1][static_cast<uint32_t>(i)] = 99.0 + i;
    ASSERT_EQ(add_ke_diffusion(), 1);
    for (int32_t i = 0; i < nFCV; ++i) runs[t].push_back(Conv[1][static_cast<uint32_t>(i)]);
  }
  for (int t = 1; t < 3; ++t)
    EXPECT_EQ(std::memcmp(runs[t].data(), runs[0].data(), runs[0].size() * sizeof(double)), 0) << counts[t];
  for (auto& c : Conv) free_array2d(&c);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// The terms of the x+ face of the last of three unit cells (density 1.2,
// momentum (0.6, 0.24, 0), viscosity 2) by the face's code; the cross
// sides carry code 2, which adds nothing. The face's stress Conv_fw is
// (1, 2, 3), a real wall's friction coefficient 0.7 and weight 0.5.
TEST_F(MomentumRowsTest, WallBlockTermsByHand) {
  struct {
    const char* id;
    int8_t code;
    uint8_t inlet;
    double uwn;
    double phi[5];  // boundary state: pressure, momentum, density
    double rhs[3];
    double diag[3];
    uint8_t fixed;
  } cases[] = {
      {"plain wall", 0, 0, 0.0, {0, 0, 0, 0, 1}, {1, 2, 3}, {0.5, 0, 0}, 3},
      {"real wall", -1, 0, 0.0, {0, 0, 0, 0, 1}, {0.5, 1, 1.5}, {1.2, 0.7, 0.7}, 3},
      {"flux opening, outflow", 3, 0, -0.3, {0, 0.3, 0.6, 0, 1.5},
       {0.5 + 0.0375, 1, 0}, {2 / 1.2 + 0.125, 2 / 1.2, 2 / 1.2}, 3},
      {"flux opening, inlet", 3, 1, 0.45, {0, 0.3, 0.6, 0, 1.5},
       {0.09 + 0.4 - 0.1575, 0.18 + 0.8, 0}, {2 / 1.2 + 0.35, 2 / 1.2, 2 / 1.2}, 3},
      {"pressure opening, inlet", 4, 1, 0.45, {0, 0.3, 0.6, 0, 1.5}, {-0.135, -0.27, 0}, {0, 0, 0}, 0},
      {"pressure opening, outflow", 4, 0, -0.3, {0, 0.3, 0.6, 0, 1.5}, {1.0, 0.4, 0}, {2 / 1.2, 2 / 1.2, 2 / 1.2}, 0},
      {"fan", 5, 1, 0.45, {0, 0.6, 0.8, 0, 1.5}, {0.36, 0.48, 0}, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SBoxCellsSetup s;
    s.n[0] = 3;
    s.side_type[1] = c.code;
    for (int side = 2; side < 6; ++side) s.side_type[side] = 2;
    box_ = std::make_unique<OpeningBox>(s);
    std::vector<double> mu(3, 2.0), zero(3, 0.0);
    store_mju_lv = mu.data();
    store_mju_lt = store_mju_tv = store_mju_tt = zero.data();
    CV* cell = pFCV[2];
    cell->U[4] = 1.2, cell->U[1] = 0.6, cell->U[2] = 0.24, cell->U[3] = 0.0;
    std::vector<double> stress[3], friction(static_cast<size_t>(Face_frw.count), 0.7),
        weight(static_cast<size_t>(Face_frw.count), 0.5), flowu(2 * static_cast<size_t>(Face_frw.count), 0.0);
    for (int j = 0; j < 3; ++j) {
      stress[j].assign(static_cast<size_t>(Face_fw.count), 0.0);
      Conv_fw[j] = stress[j].data();
    }
    const FACE_W* face = nullptr;
    for (int k = 0; k < cell->n_fw; ++k)
      if (cell->fw[k]->get_brick_side() == 1) face = cell->fw[k];
    ASSERT_NE(face, nullptr);
    for (int j = 0; j < 3; ++j) stress[j][static_cast<size_t>(Face_fw.fid_map[face->fid])] = j + 1.0;
    alpha_frw[1] = friction.data();
    sigma_frw = weight.data();
    FlowU_frw = flowu.data();
    FlowU_count[FLOWU_FRW] = static_cast<int32_t>(flowu.size());
    const int32_t o = OpeningBox::slot(1);
    if (c.code > 0) {
      ASSERT_GE(o, 0);
      box_->uwn(o) = c.uwn;
      box_->inlet(o) = c.inlet;
      box_->p_fo0(o) = -2.0;
      std::copy(c.phi, c.phi + 5, box_->fw_row(o));
    }
    double rhs[3], block[9];
    uint8_t fixed = 9;
    wall_block_terms(cell, rhs, block, &fixed);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(rhs[j], c.rhs[j], 1e-12) << j;
      EXPECT_NEAR(block[4 * j], c.diag[j], 1e-12) << j;
    }
    EXPECT_EQ(block[3] + block[6] + block[7], 0.0);
    EXPECT_EQ(fixed, c.fixed);
    if (c.code == -1) {
      EXPECT_NEAR(flowu[2 * static_cast<size_t>(Face_frw.fid_map[face->fid]) + 1], 0.7 * 0.24, 1e-12);
    }
    ME_block_mode = ME_BLOCKS_SYMMETRIC;
    wall_block_terms(cell, rhs, block, &fixed);
    EXPECT_EQ(fixed, 0);
    ME_block_mode = 0;
    for (auto& a : Conv_fw) a = nullptr;
    alpha_frw[1] = nullptr;
    sigma_frw = nullptr;
    FlowU_frw = nullptr;
    FlowU_count[FLOWU_FRW] = 0;
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    box_.reset();
  }
}

// One momentum stage as the step runs it, on a 6 x 3 x 3 channel (flux
// inlet at x-, pressure outlet at x+, plain walls across): wall terms and
// right-hand side, face rows from the face stencils, coarse blocks and
// coarse coefficients, the solve. The solution must satisfy the system the face rows, diagonals
// and blocks describe, read back independently of the sweep.
class MomentumStageTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    SBoxCellsSetup s;
    s.n[0] = 6, s.n[1] = s.n[2] = 3;
    s.side_type[0] = 3, s.side_type[1] = 4;
    for (int side = 2; side < 6; ++side) s.side_type[side] = 0;
    box_ = std::make_unique<OpeningBox>(s, true);
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      const bool inlet = OpeningBox::face(o)->get_brick_side() == 0;
      box_->inlet(o) = inlet ? 1 : 0;
      box_->uwn(o) = inlet ? 0.12 : -0.12;
      double* phi = box_->fw_row(o);
      phi[1] = 0.12, phi[4] = 1.2;
    }
    const auto n = static_cast<size_t>(nFCV), faces = static_cast<size_t>(Fa_fluid.count);
    mu_.assign(n, 0.01), zero_.assign(n, 0.0), tau_.assign(n, 0.5);
    store_mju_lv = mu_.data();
    store_mju_lt = store_mju_tv = store_mju_tt = zero_.data();
    tau = tau_.data();
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      cv->U[4] = 1.2, cv->U[1] = 0.12 * (1.0 + 0.1 * (i % 3)), cv->U[2] = 0.01 * (i % 2), cv->U[3] = 0.0;
    }
    mf_.assign(faces, 0.0), case_.assign(faces, 0), ns_.assign(faces, 255);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      if (Fa_fluid.faces[f].get_axis() == 0) mf_[static_cast<size_t>(f)] = 0.12;
    Mf = mf_.data(), nCase = case_.data(), face_ns = ns_.data();
    ASSERT_EQ(detect_spreading_faces(Mf), 1);
    mark_face_ns();
    for (auto& d : dV_Gr) ASSERT_EQ(d.Alloc(static_cast<uint32_t>(nFCV), 0), 1);
    for (int32_t i = 0; i < nFCV; ++i) order_.push_back(i);
    colF = order_.data();
    var_kine_.assign(1, 1e-20), min_rho_.assign(1, 1.2);
    Var_KinE = var_kine_.data(), MinRho = min_rho_.data();
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
  }
  void TearDown() override {
    MG_free_mem();
    free_ME_arrays();
    free_rhs3_me(&rhs3_me);
    free_MatB();
    free_kB_kDB();
    for (auto& d : dV_Gr) free_array2d(&d);
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    tau = nullptr, Mf = nullptr, nCase = nullptr, face_ns = nullptr, colF = nullptr;
    SpreadingWeights.clear();
    Var_KinE = MinRho = nullptr;
    ME_block_mode = 0;
    for (auto& f : flowpar_solved) f = 0;
    box_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> mu_, zero_, tau_, mf_, var_kine_, min_rho_;
  std::vector<int8_t> case_;
  std::vector<uint8_t> ns_;
  std::vector<int32_t> order_;
};

TEST_F(MomentumStageTest, TheSolutionSatisfiesTheAssembledSystem) {
  set_ME_block_mode();
  ASSERT_EQ(alloc_add_3(), 1);
  alloc_add_3_lvl();
  ASSERT_EQ(im_rhs_ME(), 1);
  ASSERT_GT(def_MatAC(colF), 0);
  ASSERT_EQ(ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, ME_BUILD_BLOCKS), 1);
  ASSERT_EQ(alloc_rhs3_me(&rhs3_me), 1);
  ASSERT_EQ(MG_make_mom_level_matrices(), 1);
  // The system as assembled, before the solve factorises the blocks.
  const auto n = static_cast<size_t>(nFCV);
  std::vector<double> block(9 * n), diag(3 * n), rhs(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < 3; ++b) block[9 * i + 3 * c + b] = add_3[c][b][i];
      diag[3 * i + c] = D_MatAC[c][static_cast<uint32_t>(i)] + pFCV[i]->brick->get_volume() / tau[i];
      rhs[3 * i + c] = pFCV[i]->Us[1 + c];
    }
  EXPECT_EQ(ImplSolvConvDiff(), IMPL_SOLVED);
  EXPECT_NE(log_text().find("ME: nitU_coupled="), std::string::npos);
  // r = rhs - (B + D) u - face terms, the face rows read in sweep order:
  // a row's own cells' terms are in their diagonals already.
  std::vector<double> r(rhs);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      r[3 * i + c] -= diag[3 * i + c] * pFCV[i]->Us[1 + c];
      for (int b = 0; b < 3; ++b) r[3 * i + c] -= block[9 * i + 3 * c + b] * pFCV[i]->Us[1 + b];
    }
  uint32_t o = 0;
  coretest::for_each_face_in_sweep_order(order_, [&](const FACE_A* f, int axis) {
    int32_t cells[ME_ROW_MAX];
    int m = 0;
    get_neighbour_cells(f->cv0, f->cv1, 2 * axis, nCase[f->get_index()], cells, &m);
    for (int c = 0; c < 3; ++c) {
      double flux = 0.0;
      for (int j = 0; j < m; ++j) flux += face_rows[c][o + static_cast<uint32_t>(j)] * pFCV[cells[j]]->Us[1 + c];
      const double own0 = face_rows[c][o] * pFCV[cells[0]]->Us[1 + c];
      const double own1 = face_rows[c][o + 1] * pFCV[cells[1]]->Us[1 + c];
      r[3 * static_cast<size_t>(cells[0]) + c] -= flux - own0;
      r[3 * static_cast<size_t>(cells[1]) + c] += flux - own1;
    }
    o += static_cast<uint32_t>(m);
  });
  double worst = 0.0, scale = 0.0;
  for (size_t k = 0; k < r.size(); ++k) {
    worst = std::max(worst, std::fabs(r[k]));
    scale = std::max(scale, std::fabs(rhs[k]));
  }
  EXPECT_LT(worst, 1e-6 * scale);
  EXPECT_EQ(ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, MG_RELEASE), 1);
}

// The coarse momentum coefficients are plain sums of the fine rows: the
// convection and diffusion of the faces cancel in every sum, leaving on
// every level the unsteady term sum V / tau = 54 * 2 and the outflow of
// the nine outlet faces, 0.12 / 1.2 each; diagonals stay positive and the
// fine matrix is released.
TEST_F(MomentumStageTest, MomentumLevelMatricesSumTheFineRows) {
  ASSERT_EQ(MG_make_mom_level_matrices(), 1);
  EXPECT_EQ(MatB, nullptr);
  int levels = 0;
  for (int L = lmgFinest - 1; L >= lmgLow; --L) {
    if (mg_fluid.nmult[L] == 0) continue;
    const double* a = mga_par[0][L];
    ASSERT_NE(a, nullptr);
    double sum = 0.0;
    for (int32_t e = 0; e < mg_fluid.nEntries[L]; ++e) sum += a[e];
    EXPECT_NEAR(sum, 54 * 2.0 + 9 * 0.1, 1e-9) << L;
    uint32_t o = 0;
    for (uint32_t k = 0; k < mg_fluid.nmult[L]; o += mg_fluid.ka[L][k], ++k) EXPECT_GT(a[o], 0.0);
    ++levels;
  }
  EXPECT_GE(levels, 1);
  EXPECT_EQ(log_text().find("Warning 2002"), std::string::npos);
}

}  // namespace
