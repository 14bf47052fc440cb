// The face momentum of the cell states: its interpolation when a
// calculation starts, its recomputation from the new state with the
// divergence of every cell, the right-hand side of the divergence-gradient
// solve, the initial cell momentum from the faces and the fan operating
// point.
#include "solver/core/flow/c_face_mom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/channel_flow.h"
#include "support/thread_count.h"

namespace {

using coretest::ChannelFlow;
using coretest::OpeningBox;

// The stored direction code and weight of every a-face (flow from low to
// high) and the opening flux magnitudes.
class FaceStateTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    nCase = nullptr;
    mass_delta = nullptr;
    Vnew_fo = nullptr;
    flow_.reset();
    LogTest::TearDown();
  }
  // A channel whose new state moves at `speed` along x everywhere.
  void Channel(int32_t n, int32_t cross, double speed, bool periodic_across = false) {
    flow_ = std::make_unique<ChannelFlow>(n, cross, speed, speed, periodic_across);
    for (int32_t i = 0; i < nFCV; ++i)
      for (int v = 0; v < 5; ++v) pFCV[i]->Us[v] = pFCV[i]->U[v];
    for (double& t : flow_->tau_values()) t = 1e-3;
    case_.assign(Fa_fluid.count, FACE_FROM_LOW);
    nCase = case_.data();
    delta_.assign(1, 99.0);
    mass_delta = delta_.data();
    vnew_.assign(Face_fo.count, 0.0);
    Vnew_fo = vnew_.data();
  }
  static bool is_x_face(int32_t f) { return Fa_fluid.faces[f].get_axis() == 0; }

  std::unique_ptr<ChannelFlow> flow_;
  std::vector<int8_t> case_;
  std::vector<double> delta_, vnew_;
};

// Uniform flow: every x-face carries the cells' momentum, cross faces
// nothing, and the openings balance each cell, so no cell has a net
// outflow and the subdomain's opening mass is zero.
TEST_F(FaceStateTest, UniformChannelHasNoDivergence) {
  Channel(6, 2, 1.0);
  std::vector<double> L1(1, -1.0), C(1, -1.0);
  std::vector<int32_t> cell(1, -1);
  EXPECT_EQ(calc_face_momentum_and_div(L1.data(), C.data(), cell.data()), 1);
  for (int32_t f = 0; f < Fa_fluid.count; ++f) ASSERT_NEAR(Mf[f], is_x_face(f) ? 1.2 : 0.0, 1e-12) << f;
  EXPECT_NEAR(L1[0], 0.0, 1e-16);
  EXPECT_NEAR(C[0], 0.0, 1e-16);
  EXPECT_NEAR(mass_delta[0], 0.0, 1e-18);
}

// A cell whose new momentum is raised sends more out through its high face
// and less through its low one: the cell and its two x neighbours carry
// the net outflows, L1 is their mean over the cells.
TEST_F(FaceStateTest, RaisedCellShowsInItsDivergence) {
  Channel(6, 1, 1.0);
  CV* raised = pFCV[3];
  raised->Us[1] = 2.4;
  std::vector<double> L1(1), C(1);
  std::vector<int32_t> cell(1);
  calc_face_momentum_and_div(L1.data(), C.data(), cell.data());
  double net[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const double m = Mf[f] * Fa_fluid.faces[f].get_area();
    net[Fa_fluid.faces[f].cv0->id] += m;
    net[Fa_fluid.faces[f].cv1->id] -= m;
  }
  double sum = 0.0, worst = 0.0;
  int32_t worst_cell = 0;
  for (int32_t i = 1; i < 5; ++i) {
    sum += std::fabs(net[i]);
    if (std::fabs(net[i]) > worst) worst = std::fabs(net[i]), worst_cell = i;
  }
  EXPECT_GT(worst, 1e-5);
  EXPECT_NEAR(C[0], worst, 1e-15);
  EXPECT_EQ(cell[0], worst_cell);
  EXPECT_NEAR(L1[0], sum / 6.0, 1e-15);
}

// A channel large enough for its cells to go to the threads, periodic
// across (so that faces end in cells met before and after) and moving
// irregularly so that the order of the sums shows in the last bits: the
// face flows, the net outflows with their mean and largest, the openings'
// mass and the face momentum interpolated from the cells are the
// one-thread run's, with the mesh's structures kept from step to step or not.
TEST_F(FaceStateTest, NewStateDivergenceIsTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> flows, outflows, figures, interpolated;
  };
  struct SConfig {
    const char* threads;
    bool kept;
  };
  std::vector<SRun> runs;
  for (const SConfig& c : {SConfig{"1", false}, SConfig{"8", false}, SConfig{"8", true}, SConfig{"3", true}}) {
    SCOPED_TRACE(c.threads);
    testsupport::ThreadCount count(c.threads);
    keep_mesh_structures(c.kept);
    Channel(20, 4, 1.0, true);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    for (int32_t i = 0; i < nFCV; ++i) {
      for (int v = 1; v <= 3; ++v) pFCV[i]->Us[v] = pFCV[i]->U[v] += 0.3 * std::sin(0.71 * i + v);
      flow_->tau_values()[static_cast<size_t>(i)] *= 1.0 + 0.3 * std::sin(0.53 * i);
    }
    for (int32_t f = 0; f < Fa_fluid.count; ++f) case_[f] = std::sin(0.37 * f) > 0.0 ? FACE_FROM_LOW : FACE_FROM_HIGH;
    SRun run;
    std::vector<double> L1(1), C(1);
    std::vector<int32_t> cell(1);
    run.outflows.assign(static_cast<size_t>(nFCV), 0.0);
    ASSERT_EQ(calc_face_momentum_and_div(L1.data(), C.data(), cell.data(), run.outflows.data()), 1);
    run.flows.assign(Mf, Mf + Fa_fluid.count);
    run.figures = {L1[0], C[0], static_cast<double>(cell[0]), mass_delta[0]};
    run.interpolated.assign(static_cast<size_t>(Fa_fluid.count), 0.0);
    interpolate_face_momentum(run.interpolated.data(), 0);
    runs.push_back(run);
    keep_mesh_structures(false);  // what was kept goes with this mesh
    flow_.reset();
  }
  const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  ASSERT_NE(runs[0].figures[3], 0.0);
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_TRUE(same(runs[r].flows, runs[0].flows)) << r;
    EXPECT_TRUE(same(runs[r].outflows, runs[0].outflows)) << r;
    EXPECT_TRUE(same(runs[r].figures, runs[0].figures)) << r;
    EXPECT_TRUE(same(runs[r].interpolated, runs[0].interpolated)) << r;
  }
}

// The divergence-gradient right-hand side of a uniform channel: the
// pressure outlet takes the cell's own flow, so only the inlet cell shows
// its face outflow (the flux inlet's mass comes through rhs_d_BC); the
// opening sources land in their cells and the rotating frame's divergence
// enters over dtG.
TEST_F(FaceStateTest, DvGrRightHandSide) {
  Channel(4, 1, 1.0);
  TimeStep = 0.5;
  const int32_t in = OpeningBox::slot(0);
  const CV* inlet_cell = OpeningBox::face(in)->r_cv;
  const double face_flow = 1e-4 * 1.2 / 0.5;
  std::vector<double> r(nFCV, 7.0), extra(Face_fo.count, 0.0);
  calc_dvgr_rhs(r.data());
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(r[i], i == inlet_cell->id ? -face_flow : 0.0, 1e-15) << i;
  EXPECT_NE(log_text().find("PRESSURE SOLVER: rhs for dp: max(rhs)=0.00024, nCV=0;"), std::string::npos);

  extra[in] = 3.0;
  rhs_d_BC = extra.data();
  std::vector<double> w(nFCV, 0.5), div(nFCV, 0.0);
  div[2] = 4.0;
  weight_WR = w.data();
  div_Mf_WR = div.data();
  flow_->box().record().rotating = 1;
  calc_dvgr_rhs(r.data());
  for (int32_t i = 0; i < nFCV; ++i) {
    const double expected = (i == inlet_cell->id ? 3.0 - face_flow : 0.0) + (i == 2 ? 0.5 * 4.0 / 0.5 : 0.0);
    EXPECT_NEAR(r[i], expected, 1e-12) << i;
  }
  EXPECT_NE(log_text().find("max(rhs)=4, nCV=2;"), std::string::npos);
  rhs_d_BC = weight_WR = div_Mf_WR = nullptr;
}

// Started from the cells, the face momentum of a uniform field is the
// cells' momentum along each face's axis, with the cases found here or the
// stored ones.
TEST_F(FaceStateTest, InterpolationOfUniformCells) {
  Channel(5, 2, 1.0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[3] = -0.6;
  for (int stored : {0, 1}) {
    SCOPED_TRACE(stored);
    std::vector<double> target(Fa_fluid.count, 9.0);
    EXPECT_EQ(interpolate_face_momentum(target.data(), stored), nFCV);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const int a = Fa_fluid.faces[f].get_axis();
      ASSERT_NEAR(target[f], a == 0 ? 1.2 : (a == 2 ? -0.6 : 0.0), 1e-12) << f;
    }
  }
}

// A momentum that grows linearly along the flow is interpolated exactly
// on the interior faces: each face carries the profile's value at its
// centre, whichever way the cases are found.
TEST_F(FaceStateTest, InterpolationOfALinearProfileIsExact) {
  Channel(8, 1, 1.0);
  const auto profile = [](double x) { return 1.2 + 30.0 * x; };
  for (int32_t i = 0; i < nFCV; ++i) {
    double c[3];
    pFCV[i]->get_center(c);
    pFCV[i]->U[1] = profile(c[0]);
  }
  for (int stored : {0, 1}) {
    SCOPED_TRACE(stored);
    std::vector<double> target(Fa_fluid.count, 0.0);
    interpolate_face_momentum(target.data(), stored);
    int checked = 0;
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const FACE_A& fa = Fa_fluid.faces[f];
      const bool interior = fa.cv0->n_fa() > 1 && fa.cv1->n_fa() > 1;
      if (!interior) continue;
      double c0[3], c1[3];
      fa.cv0->get_center(c0);
      fa.cv1->get_center(c1);
      EXPECT_NEAR(target[f], profile(0.5 * (c0[0] + c1[0])), 1e-12) << f;
      ++checked;
    }
    EXPECT_EQ(checked, 5);
  }
}

// Four cells in a row, the last two in an LC subdomain behind a plane of
// wall faces; x-faces carry 1.2. A wall across the flow takes the normal
// part out of the average (0.6 in the plain cells); the LC cells keep
// their state, and the plain cells keep their internal energy.
TEST_F(FaceStateTest, InitialMomentumFromTheFaces) {
  coretest::SBoxCellsSetup s;
  s.n[0] = 4;
  s.ff_plane = 2;
  coretest::BoxCells box(s);
  box.record(0).slot_energy = 5;
  box.record(1).slot_energy = 5;
  box.record(1).LC = 1;
  for (int32_t i = 0; i < nFCV; ++i) {
    pFCV[i]->U[4] = 1.2;
    pFCV[i]->U[5] = 100.0;
  }
  std::vector<double> mf(Fa_fluid.count, 1.2);
  Mf = mf.data();
  ASSERT_EQ(define_initial_momentum(), 1);
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    const CV* cv = pFCV[i];
    const bool plain = cv->subdomain->LC == 0;
    EXPECT_NEAR(cv->U[1], plain ? 0.6 : 0.0, 1e-12);
    EXPECT_EQ(cv->Us[1], cv->U[1]);
    EXPECT_EQ(cv->U[2], 0.0);
    EXPECT_NEAR(cv->U[5], plain ? 100.0 + 0.5 / 1.2 * 0.36 : 100.0, 1e-12);
  }
  Mf = nullptr;
}

// A fan whose curve is the line dp + q = 10.
double line_flow(const FACE_W*, double dp) { return 10.0 - dp; }
double line_rise(const FACE_W*, double q) { return 10.0 - q; }

TEST(FanOperatingPoint, MeetsTheChordAlongTheChangeMeasures) {
  FlowServices.fan_flow_at_dp = line_flow;
  FlowServices.fan_dp_at_flow = line_rise;
  struct Case {
    const char* id;
    uint8_t forward;
    double dp, m, g[2], p, q;
  };
  const Case cases[] = {
      {"along both measures", 1, 2.0, 3.0, {1.0, 1.0}, 4.5, 5.5},
      {"beyond the chord's end", 1, 2.0, 3.0, {1.0, -2.0}, 2.0, 8.0},
      {"before the chord's start", 1, 2.0, 3.0, {2.0, -1.0}, 7.0, 3.0},
      {"parallel to the chord", 1, 2.0, 3.0, {-1.0, 1.0}, 4.5, 5.5},
      {"reversed fan", 0, -2.0, -3.0, {1.0, 1.0}, -4.5, -5.5},
      {"no change measures", 1, 2.0, 3.0, {0.0, 0.0}, 7.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double p = 0.0, q = 0.0;
    EXPECT_EQ(fan_operating_point(nullptr, c.forward, c.dp, c.m, c.g, &p, &q), &p);
    EXPECT_NEAR(p, c.p, 1e-12);
    EXPECT_NEAR(q, c.q, 1e-12);
  }
  flow_data_reset();
}

}  // namespace
