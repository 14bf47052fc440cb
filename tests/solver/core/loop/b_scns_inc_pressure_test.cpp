// The pressure and correction passes of the pressure-based step on box
// meshes: the gradient rows come from the face stencils, the multigrid
// levels of the fluid are built over structure B, and the passes take the
// new momentum in Us[1..3] as the momentum solve leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow_channel.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/opening_box.h"
#include "solver/dll/solver_warnings.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

constexpr double kRho = 1.2;
constexpr double kPressure = 1000.0;  // the cells' pressure before the pass
constexpr int kTemp = 7, kCp = 8;

bool g_alloc_failed = false;
void note_alloc_failure(const char*) { g_alloc_failed = true; }

class PressurePassTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    scns_inc_reset();
    // Structure B, its matrix and the fluid's levels are kept while they
    // exist; ones an earlier mesh left would be taken for this mesh's (and
    // freed untracked by a failing pass).
    ReleaseLevels();
    free_MatB();
    free_kB_kDB();
    CurrentIteration = 3;
    CourantFactor = 4.0;
    CFStepCount = 12;
    RelaxPressureMatrix = 0;
    OpeningFlowTotal = 0.0;  // the openings' sum an earlier flux pass left would damp dM
  }
  void ReleaseLevels() { coretest::release_fluid_levels(); }
  void TearDown() override {
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
    mesh_set_pause_poll(nullptr);
    MemTrackingSwitch.store(0);
    ReleaseLevels();
    FreeGradientRows();
    free_dvgr_matrices();
    free_MatB();
    free_kB_kDB();
    free_fix_rows(&cFix);
    m_free(&ncv_fix);
    m_free(&rhs);
    m_free(&rhs_d_BC);
    free_Subdom_arrays();
    tau = nullptr;
    nCase = nullptr;
    fa_done = nullptr;
    face_ns = nullptr;
    OpeningFlowTotal = 0.0;
    RelaxPressureMatrix = 0;  // the switch a test turned on would blend the next run's matrix
    a_arr[276] = a_arr[277] = 0.0;
    box_.reset();
    scns_inc_reset();
    free_solver_warnings();
    CurrentIteration = 0;
    LogTest::TearDown();
  }

  // An n x cross x cross box of 0.1 m cells with the x sides of the given
  // wall types (0 plain walls elsewhere) and the arrays the two passes
  // read: local steps, face marks, gradient rows, the fluid levels and the
  // per-subdomain tables. The fluid is at rest at kPressure.
  void Build(int32_t n, int32_t cross, int8_t low_x = 0, int8_t high_x = 0) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.n[1] = s.n[2] = cross;
    for (double& h : s.size) h = 0.1;
    for (int8_t& t : s.side_type) t = 0;
    s.side_type[0] = low_x;
    s.side_type[1] = high_x;
    s.values = 10;
    box_ = std::make_unique<OpeningBox>(s, true);
    SUBDOMAIN& sd = box_->record();
    sd.slot_T = kTemp;
    sd.slot_Cp = kCp;
    sd.rho_ref = kRho;
    sd.MWS = 1.0;
    for (int32_t i = 0; i < nFCV; ++i)
      for (double* v : {pFCV[i]->U, pFCV[i]->Us}) {
        v[0] = kPressure;
        v[4] = kRho;
        v[kTemp] = 293.0;
        v[kCp] = 1005.0;
      }
    TimeStep = 0.01;
    tau_.assign(static_cast<size_t>(nFCV), TimeStep);
    tau = tau_.data();
    const auto faces = static_cast<size_t>(Fa_fluid.count);
    case_.assign(faces, FACE_FROM_LOW);
    done_.assign(face_mark_words(static_cast<int32_t>(faces)), 0);
    ns_.assign(faces, 255);
    nCase = case_.data();
    fa_done = done_.data();
    face_ns = ns_.data();
    MakeGradientRows();
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    lmgLow = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &lmgLow, &lmgFinest, mg_level_state, MG_BUILD,
                            jB, kB, &mg_fluid);
    ASSERT_GT(lmgLow, 0);
    ASSERT_EQ(alloc_Subdom_arrays(), 1);
    Var_KinE_GCS[0] = 0.5 * kRho;
    Neumann_Subdom[0] = low_x <= 0 && high_x <= 0 ? 1 : 0;
    a_arr[276] = kRho;
    a_arr[277] = n * cross * cross * 1e-3;
  }
  // The gradient rows of the current face marks, as the momentum pass
  // leaves them (the gradient structure released).
  static void MakeGradientRows() {
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
    ASSERT_EQ(alloc_Gr(), 1);
    for (CPagedArray& v : dV_Gr) {
      free_array2d(&v);
      ASSERT_EQ(v.Alloc(static_cast<uint32_t>(nFCV), 0), 1);
    }
    std::vector<double> keep(static_cast<size_t>(3 * nFCV));
    for (int32_t i = 0; i < nFCV; ++i) std::copy(pFCV[i]->Us + 1, pFCV[i]->Us + 4, keep.begin() + 3 * i);
    ASSERT_EQ(calc_Gr_terms(), 1);
    for (int32_t i = 0; i < nFCV; ++i) std::copy(keep.begin() + 3 * i, keep.begin() + 3 * i + 3, pFCV[i]->Us + 1);
    // As the step's gradient terms: the rows' lengths stay for the passes.
    free_jGr();
  }
  static void FreeGradientRows() {
    free_Gr();
    for (CPagedArray& v : dV_Gr) free_array2d(&v);
    free_jGr_all();
  }
  // The discrete divergence of the new momentum over the face stencils of
  // the pressure matrix (the right-hand side it makes, divided by 1/dt).
  // Gradient rows present before the call are made anew afterwards, as
  // the matrix scales them.
  static std::vector<double> Divergence() {
    const bool had_rows = Gr[0] != nullptr;
    if (!had_rows) MakeGradientRows();
    if (rhs == nullptr) {
      EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(nFCV), &rhs, mem__b_scns_inc__rhs), 1);
    }
    std::vector<double> div;
    EXPECT_EQ(alloc_mem_n_def_Gr(), 1);
    free_MatB();
    if (def_DvGr() == 1)
      for (int32_t i = 0; i < nFCV; ++i) div.push_back(rhs[i] * TimeStep);
    free_dvgr_matrices();
    free_MatB();
    FreeGradientRows();
    if (had_rows) MakeGradientRows();
    return div;
  }
  static std::vector<double> Momentum() {
    std::vector<double> m;
    for (int32_t i = 0; i < nFCV; ++i) m.insert(m.end(), pFCV[i]->Us + 1, pFCV[i]->Us + 4);
    return m;
  }
  static void SetMomentum(const std::vector<double>& m) {
    for (int32_t i = 0; i < nFCV; ++i) std::copy(m.begin() + 3 * i, m.begin() + 3 * i + 3, pFCV[i]->Us + 1);
  }
  // rhs - A dp of the pressure equation (unpinned) that `old_momentum`
  // gives, with the increment dp = Us[0] - U[0] the passes left; with
  // `relaxed` A takes 0.02 of the two-point matrix.
  static std::vector<double> EquationResidual(const std::vector<double>& old_momentum, bool relaxed = false) {
    const std::vector<double> corrected = Momentum();
    SetMomentum(old_momentum);
    MakeGradientRows();
    std::vector<double> r;
    EXPECT_EQ(alloc_mem_n_def_Gr(), 1);
    free_MatB();
    const int built = def_DvGr();
    if (built == 1 && relaxed) {
      EXPECT_EQ(relax_matrix(static_cast<uint32_t>(nFCV), 0.02, c, jc, kcc, MatB, jB, kB), 1);
    }
    if (built == 1)
      for (int32_t i = 0; i < nFCV; ++i) {
        double sum = rhs[i];
        for (int e = 0; e < kcc[i]; ++e) sum -= c[i][e] * (pFCV[jc[i][e]]->Us[0] - pFCV[jc[i][e]]->U[0]);
        r.push_back(sum);
      }
    free_dvgr_matrices();
    free_MatB();
    FreeGradientRows();
    SetMomentum(corrected);
    return r;
  }
  static double Largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
  }
  // Sum over the cells of V times slot k of U or Us.
  static double Total(bool new_values, int k) {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) sum += (new_values ? pFCV[i]->Us : pFCV[i]->U)[k] * pFCV[i]->get_volume();
    return sum;
  }
  // x-momentum m(x) in every cell, by the x of its centre (domain 0..L).
  static void SetMomentum(const std::function<double(double)>& m) {
    for (int32_t i = 0; i < nFCV; ++i) {
      double centre[3];
      pFCV[i]->brick->get_center(centre);
      pFCV[i]->Us[1] = m(centre[0]);
    }
  }
  void ExpectPressureUnchanged() {
    for (int32_t i = 0; i < nFCV; ++i) ASSERT_EQ(pFCV[i]->U[0], kPressure) << i;
  }

  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_;
  std::vector<int8_t> case_;
  std::vector<uint64_t> done_;
  std::vector<uint8_t> ns_;
};

// A closed box whose momentum piles up towards its middle: one pressure and
// correction pass removes the divergence to the solver's tolerance, keeps
// the mass and the mean pressure of the closed subdomain, and leaves the
// old pressure in U.
TEST_F(PressurePassTest, ClosedBoxLosesItsDivergence) {
  Build(8, 2);
  SetMomentum([](double x) { return kRho * std::sin(3.14159265358979 * x / 0.8); });
  const std::vector<double> before = Divergence();
  ASSERT_GT(Largest(before), 1e-3);
  const double mass = Total(true, 4), level = Total(false, 0);
  const std::vector<double> old_momentum = Momentum();

  ASSERT_EQ(pressure_pass(), 1);
  ExpectPressureUnchanged();
  EXPECT_GT(rr0, 0.0);
  EXPECT_LT(rr1, 1e-3 * rr0);
  ASSERT_EQ(correction_pass(), 1);

  EXPECT_LT(Largest(Divergence()), 0.2 * Largest(before));
  EXPECT_LT(Largest(EquationResidual(old_momentum)), 2.0 * EpsAbsPr[0]);
  EXPECT_LT(EpsAbsPr[0], 1e-3 * Largest(before) / TimeStep);
  EXPECT_NEAR(Total(true, 4), mass, 1e-12 * mass);
  EXPECT_NEAR(Total(true, 0), level, 1e-9 * level);
  double spread = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) spread = std::max(spread, std::fabs(pFCV[i]->Us[0] - kPressure));
  EXPECT_GT(spread, 1e-3);
  EXPECT_EQ(Gr[0], nullptr);
  EXPECT_EQ(MatB, nullptr);
  EXPECT_EQ(c, nullptr);
  const std::string log = log_text();
  EXPECT_NE(log.find("Matrix DvGr: r=min(a[i,i]/sum|a[i,j]|_{i!=j})="), std::string::npos);
  EXPECT_NE(log.find("Tstep=3, rr0="), std::string::npos);
  EXPECT_NE(log.find(", rr1/rr0="), std::string::npos);
  EXPECT_NE(log.find("Min,Max V(new):"), std::string::npos);
  EXPECT_GE(StepFigures.cpu_PS, 0.0);
  EXPECT_EQ(DtControlStatus, 1);
}

// With the relaxation switched on, the increment solves the pressure
// matrix blended with 0.02 of the two-point matrix, not the plain one.
TEST_F(PressurePassTest, RelaxedMatrixIsTheOneSolved) {
  Build(8, 2);
  SetMomentum([](double x) { return kRho * std::sin(3.14159265358979 * x / 0.8); });
  const std::vector<double> old_momentum = Momentum();
  RelaxPressureMatrix = 1;
  ASSERT_EQ(pressure_pass(), 1);
  ASSERT_EQ(correction_pass(), 1);
  const double tolerance = EpsAbsPr[0];  // of the solve, on the residual's L2 norm
  EXPECT_LT(Largest(EquationResidual(old_momentum, true)), 2.0 * tolerance);
  EXPECT_GT(Largest(EquationResidual(old_momentum, false)), 4.0 * tolerance);
}

// A box at rest and a uniform flow through a channel (flux inlet at x-,
// pressure outlet at x+) carry no divergence: the increment is zero and
// the correction changes neither pressure nor momentum.
TEST_F(PressurePassTest, FlowWithoutDivergenceNeedsNoCorrection) {
  struct Case {
    const char* name;
    int8_t low_x, high_x;
    double m;
  };
  for (const Case& k : {Case{"rest", 0, 0, 0.0}, Case{"channel", 3, 4, kRho * 0.5}}) {
    SCOPED_TRACE(k.name);
    Build(6, 2, k.low_x, k.high_x);
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      const bool inlet = OpeningBox::face(o)->get_brick_side() == 0;
      box_->uwn(o) = inlet ? k.m : -k.m;
      box_->inlet(o) = inlet ? 1 : 0;
      box_->fw_row(o)[4] = kRho;
      box_->fw_row(o)[0] = kPressure;  // the outlet at the cells' own pressure
    }
    SetMomentum([&](double) { return k.m; });
    ASSERT_EQ(pressure_pass(), 1);
    ASSERT_EQ(correction_pass(), 1);
    for (int32_t i = 0; i < nFCV; ++i) {
      EXPECT_NEAR(pFCV[i]->Us[0], kPressure, 1e-9) << i;
      EXPECT_NEAR(pFCV[i]->Us[1], k.m, 1e-12) << i;
      EXPECT_NEAR(pFCV[i]->Us[2], 0.0, 1e-12) << i;
    }
    EXPECT_NE(log_text().find("Tstep=3, rr0=0\n"), std::string::npos);
    EXPECT_NEAR(StepFigures.dM, 0.0, 1e-15);
    TearDown();
    SetUp();
  }
}

// A dM of 5 % or more asks for a pull-back with half the Courant factor:
// the passes run again from the momentum pass, which makes the gradient
// rows anew, and the repeat goes through.
TEST_F(PressurePassTest, LargeMomentumChangePullsTheStepBack) {
  Build(8, 2);
  SetMomentum([](double x) { return kRho * std::sin(3.14159265358979 * x / 0.8); });
  static int momentum_passes = 0;
  static int32_t status_seen = 0;
  momentum_passes = 0;
  a_arr[276] = 1e-12;  // a tiny fluid mass makes dM large
  const SFlowPasses passes{[]() {
                             if (++momentum_passes > 1) {
                               a_arr[276] = kRho;
                               status_seen = DtControlStatus;
                               MakeGradientRows();
                             }
                             return 1;
                           },
                           pressure_pass, correction_pass};
  EXPECT_EQ(run_flow_passes(passes), 1);
  EXPECT_EQ(momentum_passes, 2);
  EXPECT_EQ(status_seen, -1);
  EXPECT_EQ(CourantFactor, 2.0);
  EXPECT_EQ(CFStepCount, 0);
  EXPECT_NE(log_text().find("\nTstep=3, automatic control of dt (using dM): decrease dt and pull-back (CFL Factor=2)\n"),
            std::string::npos);
}

// Every allocation of the pressure pass that fails (but those of the
// print-outs) ends it with 0, frees what the pass took and leaves the
// cells' pressure as it was; a failure of the level coefficients also
// warns (Warning 2002, kind 2).
TEST_F(PressurePassTest, EveryAllocationFailureEndsThePassAndFreesWhatItTook) {
  MemTrackingSwitch.store(1);
  Build(6, 2);
  SetMomentum([](double x) { return x; });
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(nFCV), &rhs, mem__b_scns_inc__rhs), 1);
  ASSERT_EQ(find_fix_cells(&ncv_fix), 1);
  bool warned = false;
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    restart();
    FreeGradientRows();
    MakeGradientRows();
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    const uint32_t before = Count_mem;
    g_alloc_failed = false;
    m_alloc_set_error_sink(note_alloc_failure);
    m_alloc_fail_after(k);
    const int result = pressure_pass();
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
    if (result == 1) {
      // A failed print-out only loses its lines; the pass goes on.
      if (g_alloc_failed) continue;
      EXPECT_GT(k, 5);
      break;
    }
    // The wide rows' capacities are kept with the gradient structure.
    drop_kept_row_capacities();
    EXPECT_LE(Count_mem, before);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(MatB, nullptr);
    EXPECT_EQ(cFix, nullptr);
    EXPECT_EQ(rhs_d_BC, nullptr);
    EXPECT_EQ(mg_fluid.mgas[lmgFinest - 1], nullptr);
    ExpectPressureUnchanged();
    const std::string log = log_text();
    if (log.find("\nWarning 2002\n") != std::string::npos) {
      warned = true;
      EXPECT_EQ(SolverWarnings[2].occur_flag, 1);
    }
  }
  EXPECT_TRUE(warned);
}

// A stop asked for during the pressure solve ends the pass with 0 and
// frees what it took; the pressure is left as it was.
TEST_F(PressurePassTest, StopDuringTheSolveEndsThePass) {
  Build(6, 2);
  SetMomentum([](double x) { return x; });
  mesh_set_pause_poll([]() { return 2; });
  EXPECT_EQ(pressure_pass(), 0);
  mesh_set_pause_poll(nullptr);
  ExpectPressureUnchanged();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(cFix, nullptr);
  EXPECT_EQ(mg_fluid.mgas[lmgFinest - 1], nullptr);
}

// A missing gradient row set (the momentum pass did not run) ends the pass
// with its message instead of reading absent rows.
TEST_F(PressurePassTest, MissingGradientRowsEndThePass) {
  Build(4, 1);
  FreeGradientRows();
  EXPECT_EQ(pressure_pass(), 0);
  EXPECT_NE(log_text().find("the pressure correction needs the gradient rows"), std::string::npos);
}

}  // namespace
