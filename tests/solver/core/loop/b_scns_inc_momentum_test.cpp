// The momentum pass of the pressure-based step on small boxes of 0.01 m
// cells: the arrays the earlier stages of the step leave (local time
// steps, face momentum and face marks, the cell order of the sweeps, the
// accuracy scales, the fluid multigrid levels) are made by the fixture;
// the pass builds and solves the coupled momentum system from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_diffc_inc.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/opening_box.h"
#include "solver/dll/solver_warnings.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

constexpr int kVisc = 6, kPr = 7;
constexpr double kH = 0.01;     // cell size, m
constexpr double kTau = 1e-3;   // local time step, s
constexpr double kRho = 1.2;

struct SBoxCase {
  int32_t n[3];
  int32_t periodic[3];
  double momentum[3];  // of every cell, kg/(m^2 s)
  double mu;           // viscosity, Pa s
  double dp_dx;        // pressure slope along x, Pa/m
  int8_t x_sides[2] = {0, 0};  // wall types at x- and x+ (3 inlet, 4 outlet)
};

class MomentumPassTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void TearDown() override {
    Release();
    free_solver_warnings();
    LogTest::TearDown();
  }

  // Plain walls on the sides of the axes that are not periodic.
  void Build(const SBoxCase& c) {
    SBoxCellsSetup s;
    for (int a = 0; a < 3; ++a) {
      s.n[a] = c.n[a];
      s.size[a] = kH;
      s.periodic[a] = c.periodic[a];
    }
    std::fill(std::begin(s.side_type), std::end(s.side_type), 0);
    s.side_type[0] = c.x_sides[0], s.side_type[1] = c.x_sides[1];
    s.values = 10;
    box_ = std::make_unique<OpeningBox>(s, true);
    SUBDOMAIN& sd = box_->record();
    sd.slot_visc = kVisc;
    sd.slot_Pr = kPr;
    sd.turb_model = -1;
    const auto n = static_cast<size_t>(nFCV);
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      double centre[3];
      cv->brick->get_center(centre);
      cv->U[0] = c.dp_dx * centre[0];
      for (int a = 0; a < 3; ++a) cv->U[1 + a] = c.momentum[a];
      cv->U[4] = kRho;
      cv->U[kVisc] = c.mu;
      cv->U[kPr] = 0.7;
      std::copy(cv->U, cv->U + 10, cv->Us);  // as the last step left them
    }
    // The openings carry the stream of the cells: in at x-, out at x+.
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      const bool inlet = OpeningBox::face(o)->get_brick_side() == 0;
      box_->inlet(o) = inlet ? 1 : 0;
      box_->uwn(o) = inlet ? c.momentum[0] : -c.momentum[0];
      double* phi = box_->fw_row(o);
      phi[0] = c.dp_dx * (inlet ? 0.0 : c.n[0] * kH);
      phi[1] = c.momentum[0], phi[4] = kRho;
    }
    tau_.assign(n, kTau);
    tau = tau_.data();
    const auto faces = static_cast<size_t>(Fa_fluid.count);
    mf_.assign(faces, 0.0), case_.assign(faces, 0), ns_.assign(faces, 255);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) mf_[static_cast<size_t>(f)] = c.momentum[Fa_fluid.faces[f].get_axis()];
    Mf = mf_.data(), nCase = case_.data(), face_ns = ns_.data();
    ASSERT_EQ(detect_spreading_faces(Mf), 1);
    mark_face_ns();
    order_.clear();
    for (int32_t i = 0; i < nFCV; ++i) order_.push_back(i);
    colF = order_.data();
    // One subdomain: kinetic-energy scales, temperature range, least
    // density and heat capacity, velocity scale.
    scales_ = {1e-12, 1e-12, 0.0, kRho, 1005.0, 0.0};
    Var_KinE = &scales_[0], Var_KinE_GCS = &scales_[1], Var_Tem = &scales_[2];
    MinRho = &scales_[3], MinCp = &scales_[4], MWS = &scales_[5];
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
    set_ME_block_mode();
    free_kB_kDB();
    MomentumStatus = DtControlStatus = 1;
  }

  void Release() {
    diffc_store_free();
    free_Gr();
    free_jGr_all();
    MG_free_mem();
    free_ME_arrays();
    free_rhs3_me(&rhs3_me);
    free_MatB();
    free_kB_kDB();
    compress_reset();
    for (auto& d : dV_Gr) free_array2d(&d);
    for (auto& d : W2r_dV) free_array2d(&d);
    tau = nullptr, Mf = nullptr, nCase = nullptr, face_ns = nullptr, colF = nullptr;
    SpreadingWeights.clear();
    Var_KinE = Var_KinE_GCS = Var_Tem = MinRho = MinCp = MWS = nullptr;
    ME_block_mode = 0;
    for (auto& f : flowpar_solved) f = 0;
    MomentumStatus = DtControlStatus = 1;
    box_.reset();
  }

  // What a pass leaves besides the new momentum and the gradient rows.
  static void ExpectMomentumSystemReleased() {
    EXPECT_EQ(add_3, nullptr);
    EXPECT_EQ(rhs3_me, nullptr);
    EXPECT_EQ(no_LU, nullptr);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(face_rows[c].flat, nullptr);
      EXPECT_EQ(D_MatAC[c].flat, nullptr);
      EXPECT_EQ(OD_MatAC[c].flat, nullptr);
      EXPECT_EQ(dV_Gr[c].flat, nullptr);
    }
    EXPECT_EQ(MatB, nullptr);
    EXPECT_EQ(kB, nullptr);
    EXPECT_EQ(jGr[0], nullptr);
    EXPECT_EQ(mg_level_state[MG_FLAG_MOMENTUM], 1);
    for (int L = 0; L < MG_LEVELS - 1; ++L) EXPECT_EQ(mga_par[0][L], nullptr);
    for (int L = 0; L < MG_LEVELS; ++L) EXPECT_NE(mg_level_state[L], MG_LEVEL_COEFFICIENTS) << L;
  }

  // A periodic box of viscous fluid with a swirling momentum.
  void BuildSwirl() {
    Build({{6, 4, 4}, {1, 1, 1}, {0.0, 0.0, 0.0}, 1.0, 0.0});
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->U[1] = std::sin(1.0 + 3.0 * i);
      pFCV[i]->U[2] = std::cos(2.0 * i);
    }
  }
  // A negative unsteady term of half the viscous coupling makes the system
  // indefinite: the coupled multigrid diverges on it.
  void MakeIndefinite() { std::fill(tau_.begin(), tau_.end(), -1e-4); }

  double largest_change() const {
    double worst = 0.0;
    for (int32_t i = 0; i < nFCV; ++i)
      for (int c = 1; c <= 3; ++c) worst = std::max(worst, std::fabs(pFCV[i]->Us[c] - pFCV[i]->U[c]));
    return worst;
  }

  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_, mf_, scales_;
  std::vector<int8_t> case_;
  std::vector<uint8_t> ns_;
  std::vector<int32_t> order_;
};

// A uniform flow through a box periodic on every axis or through a channel
// from an inlet to a pressure outlet, and a box closed by walls with its
// fluid at rest under a uniform pressure: none has a force to change its
// momentum, so the solve gives back the old state.
TEST_F(MomentumPassTest, FlowWithoutForcesKeepsItsMomentum) {
  const SBoxCase cases[] = {
      {{6, 3, 3}, {1, 1, 1}, {0.6, 0.0, 0.0}, 1.8e-5, 0.0},
      {{6, 3, 3}, {1, 1, 1}, {0.3, -0.2, 0.1}, 1.8e-3, 0.0},
      {{6, 2, 2}, {0, 1, 1}, {0.6, 0.0, 0.0}, 1.8e-3, 0.0, {3, 4}},
      {{4, 3, 3}, {0, 0, 0}, {0.0, 0.0, 0.0}, 1.8e-5, 0.0},
  };
  for (const SBoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.momentum[0] << "," << c.momentum[1] << " periodic " << c.periodic[0]
                                    << " x- side " << static_cast<int>(c.x_sides[0]));
    Build(c);
    ASSERT_EQ(momentum_pass(), 1) << log_text();
    EXPECT_EQ(MomentumStatus, 1);
    EXPECT_LT(largest_change(), 1e-9);
    for (int c1 = 1; c1 <= 3; ++c1) EXPECT_EQ(flowpar_solved[c1], 1);
    EXPECT_NE(log_text().find("ME: nitU_coupled="), std::string::npos);
    ExpectMomentumSystemReleased();
    EXPECT_NE(Gr[0], nullptr);  // kept for the pressure stages
    Release();
  }
}

// Fluid at rest between walls across x under a pressure that rises by
// 100 Pa/m along x, without viscosity: the pressure force -grad p V in the
// right-hand side over the unsteady term V / tau gives every cell clear of
// the walls the momentum -tau grad p = -0.1 kg/(m^2 s) along x.
TEST_F(MomentumPassTest, PressureForceAcceleratesTheFluidByTauTimesTheGradient) {
  Build({{6, 2, 2}, {0, 1, 1}, {0.0, 0.0, 0.0}, 0.0, 100.0});
  ASSERT_EQ(momentum_pass(), 1) << log_text();
  int checked = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    double centre[3];
    cv->brick->get_center(centre);
    const double x = centre[0] / kH;
    SCOPED_TRACE(x);
    EXPECT_LT(cv->Us[1], 0.0);
    EXPECT_NEAR(cv->Us[2], 0.0, 1e-12);
    EXPECT_NEAR(cv->Us[3], 0.0, 1e-12);
    if (x < 2.0 || x > 4.0) continue;
    EXPECT_NEAR(cv->Us[1], -kTau * 100.0, 1e-9);
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

// Every allocation of the pass failing in turn: a pass that fails keeps
// nothing it made, and a pass that goes on (a coarse level lost to the
// failure is only warned about) still gives the momentum of the pass
// without failures.
TEST_F(MomentumPassTest, EveryAllocationFailureKeepsNothing) {
  Build({{3, 2, 2}, {0, 1, 1}, {0.2, 0.0, 0.0}, 1.8e-5, 10.0});
  MemTrackingSwitch.store(1);
  ASSERT_EQ(momentum_pass(), 1);  // the run's own tables are made once
  std::vector<double> expected;
  for (int32_t i = 0; i < nFCV; ++i) expected.insert(expected.end(), pFCV[i]->Us + 1, pFCV[i]->Us + 4);
  free_Gr();
  diffc_store_free();
  const uint32_t before = Count_mem;
  int failed = 0, last = 0;
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE(k);
    MomentumStatus = 1;
    m_alloc_fail_after(k);
    last = momentum_pass();
    m_alloc_fail_after(-1);
    if (last == 0) {
      ++failed;
      EXPECT_EQ(Gr[0], nullptr);
      EXPECT_EQ(store_mju_lv, nullptr);
      ExpectMomentumSystemReleased();
    } else {
      ASSERT_EQ(last, 1);
      for (int32_t i = 0; i < nFCV; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pFCV[i]->Us[1 + c], expected[3 * static_cast<size_t>(i) + c], 1e-12);
    }
    free_Gr();
    diffc_store_free();
    EXPECT_EQ(Count_mem, before);
  }
  MemTrackingSwitch.store(0);
  EXPECT_GT(failed, 50);
  EXPECT_EQ(last, 1);  // the loop went past the pass's last allocation
}

// Viscosity and a uniform stream along x smear the swirl of a periodic box,
// but the faces only pass momentum between cells: the box's total momentum
// stays what it was.
TEST_F(MomentumPassTest, ThePeriodicBoxKeepsItsTotalMomentum) {
  BuildSwirl();
  for (int32_t f = 0; f < Fa_fluid.count; ++f)
    mf_[static_cast<size_t>(f)] = Fa_fluid.faces[f].get_axis() == 0 ? 0.5 : 0.0;
  ASSERT_EQ(detect_spreading_faces(Mf), 1);
  ASSERT_EQ(momentum_pass(), 1);
  EXPECT_GT(largest_change(), 1e-3);
  // What the solve leaves unbalanced: the residuals, at most sqrt(n) times
  // their L2 norm, over the unsteady term V / tau.
  const std::string log = log_text();
  const double res = std::stod(log.substr(log.rfind("resL2=") + 6));
  const double bound = std::sqrt(static_cast<double>(nFCV)) * res * kTau / (kH * kH * kH);
  EXPECT_LT(bound, 1e-6);
  for (int c = 1; c <= 3; ++c) {
    double before = 0.0, after = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) before += pFCV[i]->U[c], after += pFCV[i]->Us[c];
    EXPECT_NEAR(after, before, bound) << c;
  }
}

// The diffusion stores hold the viscosity of the step's old state: a
// pass repeated within the step keeps them, the next step's first pass
// takes them anew.
TEST_F(MomentumPassTest, EachStepTakesItsOwnViscosity) {
  Build({{4, 3, 3}, {0, 0, 0}, {0.0, 0.0, 0.0}, 1.8e-5, 0.0});
  const struct {
    int32_t dt_status;
    double mu;       // of the cells before the pass
    double stored;   // in the stores after it
  } passes[] = {{1, 1.8e-5, 1.8e-5}, {-1, 2e-5, 1.8e-5}, {1, 2e-5, 2e-5}};
  for (const auto& p : passes) {
    SCOPED_TRACE(p.mu);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[kVisc] = p.mu;
    DtControlStatus = p.dt_status;
    ASSERT_EQ(momentum_pass(), 1);
    ASSERT_NE(store_mju_lv, nullptr);
    EXPECT_EQ(store_mju_lv[pFCV[0]->id], p.stored);
  }
}

// A diverging solve is a stagnation: -1, the old momentum kept in the
// new state, and nothing of the momentum system kept.
TEST_F(MomentumPassTest, StagnationKeepsTheOldMomentumAndNothingElse) {
  BuildSwirl();
  MemTrackingSwitch.store(1);
  ASSERT_EQ(momentum_pass(), 1);
  free_Gr();
  diffc_store_free();
  const uint32_t before = Count_mem;
  MakeIndefinite();
  EXPECT_EQ(momentum_pass(), -1);
  EXPECT_EQ(MomentumStatus, -1);
  EXPECT_EQ(largest_change(), 0.0);
  EXPECT_NE(log_text().find("ME: nitU_coupled= -2"), std::string::npos);
  ExpectMomentumSystemReleased();
  free_Gr();
  diffc_store_free();
  EXPECT_EQ(Count_mem, before);
  MemTrackingSwitch.store(0);
}

int passes_through() { return 1; }

// The flow passes repeat a stagnating momentum pass with the Courant
// factor halved, and the repeated pass takes its local time steps anew
// from that factor, which mends the indefinite system.
TEST_F(MomentumPassTest, TheRepeatedPassTakesNewTimeSteps) {
  BuildSwirl();
  MakeIndefinite();
  CourantFactor = 2.0;
  const SFlowPasses passes{momentum_pass, passes_through, passes_through};
  EXPECT_EQ(run_flow_passes(passes), 1);
  EXPECT_EQ(MomentumStatus, 1);
  EXPECT_EQ(CourantFactor, 1.0);
  for (double t : tau_) EXPECT_GT(t, 0.0);
  const std::string log = log_text();
  EXPECT_NE(log.find("(due to stagnation of 3M-solver, CFL=1)"), std::string::npos);
  EXPECT_NE(log.find("dt: min dt/dtG"), std::string::npos);
  EXPECT_GT(largest_change(), 0.0);
}

}  // namespace
