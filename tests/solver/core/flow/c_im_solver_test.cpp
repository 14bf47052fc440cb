// Routines around the implicit momentum solve: open fractions, spreading
// faces, the relative mass change, the reset of the new values, the
// velocity through inflowing pressure openings and the pressure update.
#include "solver/core/flow/c_im_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/opening_box.h"
#include "support/thread_count.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// A row of three unit cells along x with a pressure opening at x- and
// the given side type at x+.
std::unique_ptr<OpeningBox> row_of_three(int8_t high_x_side = -1) {
  SBoxCellsSetup s;
  s.n[0] = 3;
  s.side_type[0] = 4;
  s.side_type[1] = high_x_side;
  return std::make_unique<OpeningBox>(s);
}

// The row of three with the per-face arrays of the momentum stage.
class ImSolverTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    box_ = row_of_three();
    cases_.assign(Fa_fluid.count, 0);
    nCase = cases_.data();
    tau_.assign(nFCV, 0.5);
    tau = tau_.data();
  }
  void TearDown() override {
    nCase = nullptr;
    SpreadingWeights.clear();
    tau = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // The a-face between cell c and cell c + 1.
  static int32_t face_after(int32_t c) {
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      if (Fa_fluid.faces[f].cv0 == pFCV[c]) return f;
    return -1;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<int8_t> cases_;
  std::vector<double> tau_;
};

TEST_F(ImSolverTest, OpenFractionsOfTheBrickSides) {
  double f[6];
  open_area_fractions(pFCV[1], f);
  EXPECT_EQ(std::vector<double>(f, f + 6), (std::vector<double>{1, 1, 0, 0, 0, 0}));
  open_area_fractions(pFCV[0], f);
  EXPECT_EQ(std::vector<double>(f, f + 6), (std::vector<double>{0, 1, 0, 0, 0, 0}));
}

// Faces whose flux signs agree take the plain upwind case (a zero flux
// counts as positive); two faces meeting head-on spread with H = 0.5, and
// only they keep a weight of their own, which goes when they stop spreading.
TEST_F(ImSolverTest, SpreadingFaces) {
  struct Case {
    double m0, m1;
    std::vector<int8_t> cases;
    std::vector<double> weights;
    size_t kept;
  };
  const std::vector<Case> table = {
      {1.0, 0.0, {1, 1}, {1.0, 1.0}, 0},
      {-1.0, -2.0, {-1, -1}, {0.0, 0.0}, 0},
      {1.0, -1.0, {11, -11}, {0.5, 0.5}, 2},
      {-1.0, -2.0, {-1, -1}, {0.0, 0.0}, 0},
  };
  const int32_t f0 = face_after(0), f1 = face_after(1);
  for (const Case& c : table) {
    std::vector<double> mf(Fa_fluid.count, 0.0);
    mf[f0] = c.m0;
    mf[f1] = c.m1;
    ASSERT_EQ(detect_spreading_faces(mf.data()), 1);
    EXPECT_EQ((std::vector<int8_t>{cases_[f0], cases_[f1]}), c.cases) << c.m0 << " " << c.m1;
    EXPECT_EQ((std::vector<double>{face_upwind_weight(f0), face_upwind_weight(f1)}), c.weights)
        << c.m0 << " " << c.m1;
    EXPECT_EQ(SpreadingWeights.size(), c.kept) << c.m0 << " " << c.m1;
  }
  EXPECT_NE(log_text().find("Detect spreading a-faces: 100 percent\n"), std::string::npos);
}

TEST_F(ImSolverTest, RelativeMassChangeAndItsIndicator) {
  box_->record().n_base = 6;
  for (int32_t i = 0; i < nFCV; ++i) {
    pFCV[i]->U[4] = 1.0;
    pFCV[i]->Us[4] = 1.1;
    pFCV[i]->Us[6] = 0.5;
  }
  MassChangeLargest = 0.0;
  EXPECT_NEAR(rel_mass_change(), 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(MassChangeIndicator, 1.0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[6] = 0.25;
  rel_mass_change();
  EXPECT_DOUBLE_EQ(MassChangeIndicator, 0.5);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = pFCV[i]->Us[4] = 0.0;
  EXPECT_EQ(rel_mass_change(), 0.0);  // no fluid mass
}

// A 9 x 7 x 5 box periodic along z (whose faces end in rows of cells met
// before and after), with walls on the y sides and inside some cells, and
// irregular face flows (some zero, some meeting head-on).
class ImSolverThreadsTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 9, s.n[1] = 7, s.n[2] = 5;
    s.size[0] = 0.3, s.size[1] = 0.7, s.size[2] = 1.1;
    s.periodic[2] = 1;
    for (int32_t cell = 0; cell < s.n[0] * s.n[1] * s.n[2]; cell += 7) s.inner.push_back({cell, cell % 3, 1, 0});
    box_ = std::make_unique<OpeningBox>(s, true);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) mf_.push_back(f % 5 == 0 ? 0.0 : std::sin(0.37 * f));
    cases_.assign(static_cast<size_t>(Fa_fluid.count), 0);
    marks_.assign(static_cast<size_t>(Fa_fluid.count), 0);
    tau_.assign(static_cast<size_t>(nFCV), 0.0);
    for (int32_t i = 0; i < nFCV; ++i) tau_[static_cast<size_t>(i)] = 0.5 + 0.1 * std::cos(0.3 * i);
    nCase = cases_.data();
    face_ns = marks_.data();
    tau = tau_.data();
  }
  void TearDown() override {
    nCase = nullptr;
    face_ns = nullptr;
    tau = nullptr;
    SpreadingWeights.clear();
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> mf_, tau_;
  std::vector<int8_t> cases_;
  std::vector<uint8_t> marks_;
};

// The faces' cases, the spreading faces with their weights and the log.
TEST_F(ImSolverThreadsTest, SpreadingFacesAreTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<int8_t> cases;
    std::vector<int32_t> faces;
    std::vector<double> weights;
    std::string log;
  };
  std::vector<SRun> runs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    restart();
    std::fill(cases_.begin(), cases_.end(), int8_t{0});
    ASSERT_EQ(detect_spreading_faces(mf_.data()), 1);
    SRun run{cases_, {}, {}, log_text()};
    for (size_t k = 0; k < SpreadingWeights.size(); ++k)
      run.faces.push_back(SpreadingWeights[k].face), run.weights.push_back(SpreadingWeights[k].weight);
    runs.push_back(run);
  }
  ASSERT_FALSE(runs[0].faces.empty());
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].cases, runs[0].cases) << r;
    EXPECT_EQ(runs[r].faces, runs[0].faces) << r;
    ASSERT_EQ(runs[r].weights.size(), runs[0].weights.size());
    EXPECT_EQ(std::memcmp(runs[r].weights.data(), runs[0].weights.data(), runs[0].weights.size() * sizeof(double)), 0)
        << r;
    EXPECT_EQ(runs[r].log, runs[0].log) << r;
  }
}

// The a-faces' wall marks (every face's written) with their count, and the
// relative mass change with its indicator from irregular masses.
TEST_F(ImSolverThreadsTest, WallMarksAndMassChangeAreTheSameOnAnyThreadCount) {
  box_->record().n_base = 6;
  for (int32_t i = 0; i < nFCV; ++i) {
    pFCV[i]->U[4] = 1.0 + 0.2 * std::sin(0.41 * i);
    pFCV[i]->Us[4] = 1.0 + 0.2 * std::sin(0.43 * i);
    pFCV[i]->U[6] = std::cos(0.17 * i);
    pFCV[i]->Us[6] = std::cos(0.19 * i);
  }
  struct SRun {
    std::vector<uint8_t> marks;
    int32_t marked;
    double change, indicator;
  };
  std::vector<SRun> runs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    std::fill(marks_.begin(), marks_.end(), uint8_t{0});
    const int32_t marked = mark_face_ns();
    MassChangeLargest = 0.5;
    const double change = rel_mass_change();
    runs.push_back({marks_, marked, change, MassChangeIndicator});
  }
  for (size_t r = 0; r < runs.size(); ++r)
    EXPECT_EQ(std::count(runs[r].marks.begin(), runs[r].marks.end(), uint8_t{0}), 0) << r;  // every face marked
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].marks, runs[0].marks) << r;
    EXPECT_EQ(runs[r].marked, runs[0].marked) << r;
    EXPECT_EQ(std::memcmp(&runs[r].change, &runs[0].change, sizeof(double)), 0) << r;
    EXPECT_EQ(std::memcmp(&runs[r].indicator, &runs[0].indicator, sizeof(double)), 0) << r;
  }
}

// V = (1 - sqrt(1 + 2 t o)) / t for o > 0, (sqrt(1 - 2 t o) - 1) / t
// otherwise, t = tau hwn / rho; with t = 0 the limit -o; never negative.
TEST_F(ImSolverTest, VelocityThroughAnInflowingPressureOpening) {
  const int32_t o = OpeningBox::slot(0);
  std::vector<double> v_ap(Face_fo.count, -1.0);
  V_AP_fo = v_ap.data();
  box_->inlet(o) = 1;
  struct Case {
    double tau, p_cell, p_open, flux, v;
  };
  const std::vector<Case> table = {
      {0.5, 0.0, 0.0, 2.0, (std::sqrt(1.0 + 2.0 * 0.5 * 2.0) - 1.0) / 0.5},
      {0.5, 3.0, 1.0, 0.0, 0.0},  // o = 1 > 0 gives a negative velocity, cut to 0
      {0.0, 3.0, 1.0, 2.0, 2.0},
  };
  for (const Case& c : table) {
    tau_[0] = c.tau;
    pFCV[0]->U[4] = 1.0;
    pFCV[0]->U[0] = c.p_cell;
    box_->fw_row(o)[0] = c.p_open;
    hwn_fo[o] = 1.0;
    box_->p_fo0(o) = c.flux;
    ASSERT_EQ(calc_opening_velocity(), 1);
    EXPECT_NEAR(v_ap[o], c.v, 1e-12) << c.tau << " " << c.p_cell;
  }
  V_AP_fo = nullptr;
}

TEST_F(ImSolverTest, ResetOfTheNewValues) {
  const int32_t o = OpeningBox::slot(0);
  std::vector<double> vnew(Face_fo.count, 0.0);
  Vnew_fo = vnew.data();
  for (int32_t i = 0; i < nFCV; ++i)
    for (int v = 0; v < 5; ++v) pFCV[i]->U[v] = v + 1.0, pFCV[i]->Us[v] = -1.0;
  box_->p_fo0(o) = 4.0;
  reset_new_values();
  EXPECT_EQ(vnew[o], 0.0);  // an outflowing pressure opening keeps its flux
  box_->inlet(o) = 1;
  reset_new_values();
  EXPECT_EQ(vnew[o], 4.0);
  EXPECT_EQ((std::vector<double>(pFCV[2]->Us, pFCV[2]->Us + 5)), (std::vector<double>{1, 2, 3, 4, -1}));
  Vnew_fo = nullptr;
}

// The pressure update on a row of three unit cells with an inflowing
// pressure opening at x- and a fan at x+, dt = 0.5; the middle cell's
// x-gradient row is the central difference (-0.5, 0, 0.5).
class PressureUpdateTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    box_ = row_of_three(5);
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
    ASSERT_EQ(alloc_Gr(), 1);
    for (int e = 0; e < kGr[0][1]; ++e) Gr[0][1][e] = jGr[0][1][e] == 0 ? -0.5 : (jGr[0][1][e] == 2 ? 0.5 : 0.0);
    tau_.assign(3, 0.5);
    tau = tau_.data();
    const auto n = static_cast<size_t>(Face_fo.count);
    vnew_.assign(n, 0.0), vap_.assign(n, 2.0);
    Vnew_fo = vnew_.data(), V_AP_fo = vap_.data();
    in_ = OpeningBox::slot(0), fan_ = OpeningBox::slot(1);
    box_->inlet(in_) = 1;
    hwn_fo[in_] = 0.3, hwn_fo[fan_] = 0.2;
    box_->p_fo0(fan_) = -1.5;
  }
  void TearDown() override {
    free_Gr();
    free_jGr_all();
    tau = nullptr;
    Vnew_fo = V_AP_fo = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  void Increments(double u0, const double dp[3]) {
    for (int32_t i = 0; i < 3; ++i) pFCV[i]->U[0] = u0, pFCV[i]->Us[0] = dp[i], pFCV[i]->Us[1] = 1.0;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_, vnew_, vap_;
  int32_t in_ = -1, fan_ = -1;
};

TEST_F(PressureUpdateTest, IncompressibleCellsAddTheIncrementAndCorrectTheMomentum) {
  const double dp[3] = {10.0, 20.0, 40.0};
  Increments(100.0, dp);
  const int32_t flags[1] = {1};
  const double shift[1] = {3.0};
  update_pressure_dp(flags, shift);
  EXPECT_DOUBLE_EQ(pFCV[0]->Us[0], 113.0);
  EXPECT_DOUBLE_EQ(pFCV[1]->Us[0], 123.0);
  EXPECT_DOUBLE_EQ(pFCV[2]->Us[0], 143.0);
  EXPECT_DOUBLE_EQ(pFCV[1]->Us[1], 1.0 + 0.5 * (-0.5 * 10.0 + 0.5 * 40.0));
  EXPECT_DOUBLE_EQ(pFCV[0]->Us[1], 1.0);
  EXPECT_DOUBLE_EQ(Vnew_fo[in_], 2.0 - 0.5 * 0.3 * 10.0);
  EXPECT_DOUBLE_EQ(Vnew_fo[fan_], 1.5 + 0.2 * 40.0);
  EXPECT_EQ(log_text().find("dP-inc Filter"), std::string::npos);
}

// A compressible cell's pressure changes by at most +10 % and -5 % of its
// absolute pressure.
TEST_F(PressureUpdateTest, CompressibleChangesAreLimited) {
  box_->record().LC = 1;
  box_->record().P_ref = 1e5;
  const double dp[3] = {5e4, -5e4, 1e3};
  Increments(0.0, dp);
  update_pressure_dp(nullptr, nullptr);
  EXPECT_NEAR(pFCV[0]->Us[0], 1e4, 1e-9);
  EXPECT_NEAR(pFCV[1]->Us[0], -5e3, 1e-9);
  EXPECT_NEAR(pFCV[2]->Us[0], 1e3, 1e-9);
}

}  // namespace
