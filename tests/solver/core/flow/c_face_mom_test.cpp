// The background correction of the face momentum: a channel started from
// rest carries its inflow through every cross-section, the face logic of
// the cells, and the small services of the pressure update.
#include "solver/core/flow/c_face_mom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/runtime/m_alloc.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/channel_flow.h"
#include "solver/core/used_scratch_blocks.h"
#include "solver/dll/solver_warnings.h"
#include "support/thread_count.h"

namespace {

using coretest::ChannelFlow;
using coretest::OpeningBox;

class FaceMomentumTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void TearDown() override {
    flow_.reset();
    free_kB_kDB();
    free_solver_warnings();
    LogTest::TearDown();
  }
  // The channel at rest with 1.2 kg/(m^2 s) entering at x-, after the
  // time steps and the background correction.
  void CorrectFromRest(int32_t n) {
    flow_ = std::make_unique<ChannelFlow>(n, 4, 0.0, 1.0);
    flow_->Scales();
    ASSERT_GE(define_time_steps(tau), 0);
    std::vector<double> dp(nFCV, 0.0);
    ASSERT_EQ(solve_background_pressure_correction(dp.data()), 1);
    correct_face_momentum(dp.data());
    std::vector<double> L2(1), C(1);
    std::vector<int32_t> cell(1);
    get_div_BG(L2.data(), C.data(), cell.data());
  }
  // The corrected flows of every face and opening of a 20-cell channel
  // started from rest, and its cell count; the channel is released after.
  struct SCorrectedFlows {
    std::vector<double> faces, openings;
    int32_t cells = 0;
  };
  SCorrectedFlows CorrectedFlowsFromRest() {
    CorrectFromRest(20);
    SCorrectedFlows out{{Mf, Mf + Fa_fluid.count}, {Uwn_fo, Uwn_fo + Face_fo.count}, nFCV};
    flow_.reset();
    free_kB_kDB();
    return out;
  }
  static void ExpectSameBits(const SCorrectedFlows& got, const SCorrectedFlows& want) {
    ASSERT_EQ(got.faces.size(), want.faces.size());
    ASSERT_EQ(got.openings.size(), want.openings.size());
    EXPECT_EQ(std::memcmp(got.faces.data(), want.faces.data(), want.faces.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(got.openings.data(), want.openings.data(), want.openings.size() * sizeof(double)), 0);
  }
  std::unique_ptr<ChannelFlow> flow_;
};

TEST_F(FaceMomentumTest, ChannelFromRestCarriesItsInflowThroughEveryFace) {
  CorrectFromRest(20);
  // Within 1 % of the through-flow: the solve stops on the loose tolerance
  // of the first iteration.
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const double expected = Fa_fluid.faces[f].get_axis() == 0 ? 1.2 : 0.0;
    ASSERT_NEAR(Mf[f], expected, 0.012) << f;
  }
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    if (OpeningBox::face(o)->get_brick_side() != 1) continue;
    ASSERT_NEAR(Uwn_fo[o], -1.2, 0.012) << o;
  }
  EXPECT_NE(log_text().find("BACKGROUND FACE MOMENTUM: C(resid at start)=0.00012, j="), std::string::npos);
  EXPECT_NE(log_text().find("FACE LOGIC: numb_of_convergent=0, numb_of_divergent=0\n"), std::string::npos);
  EXPECT_EQ(MatB, nullptr);
}

// The corrected flows of every face and opening of a channel large enough
// for its cells to go to the threads are the one-thread run's, bit for bit.
TEST_F(FaceMomentumTest, CorrectedFlowsAreTheSameOnAnyThreadCount) {
  std::vector<SCorrectedFlows> runs;
  for (const char* threads : {"1", "8"}) {
    testsupport::ThreadCount count(threads);
    runs.push_back(CorrectedFlowsFromRest());
    ASSERT_GE(runs.back().cells, kThreadedItemsMin);
  }
  ExpectSameBits(runs[1], runs[0]);
}

// A channel large enough for its rows to go to the threads, periodic
// across (so that faces end in rows of cells met before and after),
// started from irregular face flows and time steps so that the order of
// the sums shows in the last bits: the pressure correction, the corrected
// flows, the divergence left and the log are the one-thread run's, with
// the mesh's structures kept from step to step or not.
TEST_F(FaceMomentumTest, IrregularCorrectionIsTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> dp, faces, openings, divergence;
    std::string log;
  };
  struct SConfig {
    const char* threads;
    bool kept;
  };
  std::vector<SRun> runs;
  for (const SConfig& c : {SConfig{"1", false}, SConfig{"8", false}, SConfig{"8", true}, SConfig{"2", true}}) {
    testsupport::ThreadCount count(c.threads);
    restart();
    keep_mesh_structures(c.kept);
    flow_ = std::make_unique<ChannelFlow>(20, 4, 0.5, 1.0, true);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    flow_->Scales();
    ASSERT_GE(define_time_steps(tau), 0);
    for (int32_t i = 0; i < nFCV; ++i) tau[i] *= 1.0 + 0.3 * std::sin(0.71 * i);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) Mf[f] += 0.2 * std::sin(0.37 * f) + 1e-3 * f;
    SRun run;
    run.dp.assign(static_cast<size_t>(nFCV), 0.0);
    ASSERT_EQ(solve_background_pressure_correction(run.dp.data()), 1);
    correct_face_momentum(run.dp.data());
    std::vector<double> L2(1), C(1);
    std::vector<int32_t> cell(1);
    get_div_BG(L2.data(), C.data(), cell.data());
    run.faces.assign(Mf, Mf + Fa_fluid.count);
    run.openings.assign(Uwn_fo, Uwn_fo + Face_fo.count);
    run.divergence = {L2[0], C[0], static_cast<double>(cell[0])};
    run.log = log_text();
    runs.push_back(run);
    keep_mesh_structures(false);  // what was kept goes with this mesh
    flow_.reset();
    free_kB_kDB();
  }
  const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  ASSERT_NE(runs[0].log.find("BACKGROUND FACE MOMENTUM: C(resid at start)="), std::string::npos);
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_TRUE(same(runs[r].dp, runs[0].dp)) << r;
    EXPECT_TRUE(same(runs[r].faces, runs[0].faces)) << r;
    EXPECT_TRUE(same(runs[r].openings, runs[0].openings)) << r;
    EXPECT_TRUE(same(runs[r].divergence, runs[0].divergence)) << r;
    EXPECT_EQ(runs[r].log, runs[0].log) << r;
  }
}

// The background system's rows and the work arrays of the correction come
// from blocks of the step's scratch store that earlier stages left full of
// their own bytes (here bytes that make numbers near 1e306): the same
// flows, bit for bit, as from a store that has never been used, on one
// thread and on several.
TEST_F(FaceMomentumTest, CorrectionFromUsedScratchBlocksIsTheSame) {
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    testsupport::ThreadCount count(threads);
    scratch_drop();
    scratch_open_step();
    const SCorrectedFlows fresh = CorrectedFlowsFromRest();
    scratch_close_step();
    scratch_drop();
    scratch_open_step();
    const bool used = coretest::leave_used_idle_blocks(uint64_t{1} << 20, 0x7F);
    const SCorrectedFlows again = CorrectedFlowsFromRest();
    scratch_close_step();
    scratch_drop();
    ASSERT_TRUE(used);
    ExpectSameBits(again, fresh);
  }
}

// The correction coefficients kept in pages instead of one block give the
// same corrected flows, bit for bit.
TEST_F(FaceMomentumTest, CorrectedFlowsAreTheSameWithPagedCoefficients) {
  flat_storage = 1;
  const SCorrectedFlows in_one_block = CorrectedFlowsFromRest();
  flat_storage = 0;
  const SCorrectedFlows in_pages = CorrectedFlowsFromRest();
  flat_storage = 1;
  ExpectSameBits(in_pages, in_one_block);
}

// The channel's sides by their conditions: a flux inlet of 1.2 kg/(m^2 s)
// at x-, a pressure opening at x+, plain walls elsewhere.
int32_t channel_condition(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  values[4] = 1.2;
  const int side = face->get_brick_side();
  if (side == 0) values[1] = 1.2;
  return side == 0 ? 3 : (side == 1 ? 4 : 0);
}

// The same channel with its boundary data set up from the conditions and
// the openings' flags and fluxes defined from them: the corrected fluxes
// carry the inflow, the outlet stays an outlet with the corrected flux and
// the inlet's vector follows its corrected flux.
TEST_F(FaceMomentumTest, ChannelWithBoundaryDataFromItsConditions) {
  flow_ = std::make_unique<ChannelFlow>(20, 4, 0.0, 1.0);
  flow_->box().record().n_total = 10;
  flow_->Scales();
  fw_U = p_fo = nullptr;
  InletBC = nullptr;
  hwn_fo = Uwn_fo = nullptr;
  WType_fo_orig = nullptr;
  FlowServices.face_bc_values = channel_condition;
  ASSERT_EQ(init_bc_arrays(), 1);
  Define_InletBC_and_Un();
  ASSERT_GE(define_time_steps(tau), 0);
  std::vector<double> dp(nFCV, 0.0);
  ASSERT_EQ(solve_background_pressure_correction(dp.data()), 1);
  correct_face_momentum(dp.data());
  Correct_InletBC_and_BC_data();
  std::vector<double> L2(1), C(1);
  std::vector<int32_t> cell(1);
  get_div_BG(L2.data(), C.data(), cell.data());
  for (int32_t f = 0; f < Fa_fluid.count; ++f)
    ASSERT_NEAR(Mf[f], Fa_fluid.faces[f].get_axis() == 0 ? 1.2 : 0.0, 0.012) << f;
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    const bool inlet = w->get_brick_side() == 0;
    EXPECT_EQ(InletBC[o], inlet ? 1 : 0) << o;
    EXPECT_NEAR(Uwn_fo[o], inlet ? 1.2 : -1.2, 0.012) << o;
    EXPECT_EQ(fw_WType[w->fid], inlet ? 3 : 4) << o;
    if (inlet) {
      EXPECT_DOUBLE_EQ(fw_U[w->fid][1], Uwn_fo[o]) << o;
    }
  }
  EXPECT_NE(log_text().find("FACE LOGIC: numb_of_convergent=0, numb_of_divergent=0\n"), std::string::npos);
  free_bc_arrays();
  free_flow_u();  // the opening and wall rows the set-up made
  free_gap_arrays();
  m_free(&wall_dist);
  flow_data_reset();
}

TEST_F(FaceMomentumTest, OpeningFluxFromTheNewState) {
  flow_ = std::make_unique<ChannelFlow>(2, 1, 0.0, 1.0);
  OpeningBox& box = flow_->box();
  const int32_t in = OpeningBox::slot(0), out = OpeningBox::slot(1);
  std::vector<double> vnew(Face_fo.count, 0.0);
  Vnew_fo = vnew.data();
  const CV* outlet_cell = OpeningBox::face(out)->r_cv != nullptr ? OpeningBox::face(out)->r_cv
                                                                 : OpeningBox::face(out)->l_cv;
  outlet_cell->Us[1] = 2.0;  // leaving along +x through the x+ face
  double q = 0.0;
  ASSERT_EQ(get_opening_face_flux(OpeningBox::face(in), &q), 1);
  EXPECT_DOUBLE_EQ(q, -1.2e-4);
  ASSERT_EQ(get_opening_face_flux(OpeningBox::face(out), &q), 1);
  EXPECT_DOUBLE_EQ(q, 2.0e-4);
  box.inlet(out) = 1;
  vnew[out] = 3.0;
  box.fw_row(out)[1] = -1.0;  // direction into the fluid
  ASSERT_EQ(get_opening_face_flux(OpeningBox::face(out), &q), 1);
  EXPECT_DOUBLE_EQ(q, -3.0e-4);
  EXPECT_EQ(get_opening_face_flux(Face_frw.faces[0], &q), 0);
  EXPECT_EQ(q, 0.0);
  Vnew_fo = nullptr;
}

TEST(ProjectTangential, RemovesTheComponentAlongTheFirstNonZeroVector) {
  struct Case {
    double a[3], b[3], v[3], s, out[3];
  };
  const std::vector<Case> cases = {
      {{0, 0, 0}, {0, 0, 2}, {1, 2, 3}, 1.0, {1, 2, 0}},
      {{1, 0, 0}, {0, 0, 0}, {1, 2, 3}, 2.0, {0, 4, 6}},
      {{0, 0, 0}, {0, 0, 0}, {1, 2, 3}, 0.5, {0.5, 1, 1.5}},
  };
  for (const Case& c : cases) {
    double v[3] = {c.v[0], c.v[1], c.v[2]};
    project_tangential(c.s, c.a, c.b, v);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(v[j], c.out[j]);
  }
}

}  // namespace

namespace {

// A closed 4 x 4 x 4 box of unit cells with arbitrary face fluxes: its
// level is pinned at the fix cell, and the corrected fluxes leave no cell
// with a net outflow.
TEST_F(FaceMomentumTest, ClosedBoxIsPinnedAndLeftWithoutDivergence) {
  coretest::SBoxCellsSetup s;
  s.n[0] = s.n[1] = s.n[2] = 4;
  OpeningBox box(s, true);
  std::vector<double> steps(nFCV, 0.1), rhs_v(nFCV), mf(Fa_fluid.count), scale(1, 1e-8), dp(nFCV, 0.0);
  std::vector<int32_t> flags{1};
  tau = steps.data();
  rhs = rhs_v.data();
  Var_KinE_GCS = scale.data();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) mf[f] = std::sin(1.0 + f);
  Mf = mf.data();
  Neumann_Subdom = flags.data();
  ASSERT_EQ(solve_background_pressure_correction(dp.data()), 1);
  correct_face_momentum(dp.data());
  std::vector<double> L2(1), C(1);
  std::vector<int32_t> cell(1);
  get_div_BG(L2.data(), C.data(), cell.data());
  EXPECT_LT(C[0], 1e-6);
  ASSERT_NE(ncv_fix, nullptr);
  EXPECT_EQ(cFix, nullptr);  // the saved row is released by the restore
  Neumann_Subdom = nullptr;
  m_free(&ncv_fix);
  tau = rhs = Mf = Var_KinE_GCS = nullptr;
}

// A closed 3 x 2 x 2 box of 0.5 x 2 x 4 cells: each off-diagonal of the
// background system is the face's area times the cells' summed steps over
// their summed sizes along the face's own axis (x: 8 over 1, y: 2 over 4,
// z: 1 over 8), so a size read along another axis shows; the diagonal is
// their sum.
TEST_F(FaceMomentumTest, BackgroundRowsReadSizesAlongTheFaceAxis) {
  coretest::SBoxCellsSetup s;
  s.n[0] = 3, s.n[1] = 2, s.n[2] = 2;
  s.size[0] = 0.5, s.size[1] = 2.0, s.size[2] = 4.0;
  OpeningBox box(s, true);
  std::vector<double> steps(nFCV), rhs_v(nFCV), mf(Fa_fluid.count, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) steps[i] = 0.1 * (1 + i % 3);
  tau = steps.data();
  Mf = mf.data();
  ASSERT_EQ(assemble_background_pressure_system(rhs_v.data()), 1);
  const double area[3] = {8.0, 2.0, 1.0};
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    double off = 0.0;
    double centre[3], other[3];
    pFCV[i]->brick->get_center(centre);
    for (uint16_t k = 0; k < kB[i]; ++k) {
      const int32_t e = jB[i][k];
      if (k == kDB[i]) continue;
      pFCV[e]->brick->get_center(other);
      const int axis = other[0] != centre[0] ? 0 : other[1] != centre[1] ? 1 : 2;
      const double size = s.size[axis];
      EXPECT_EQ(MatB[i][k], -(area[axis] * ((steps[e] + steps[i]) / (size + size)))) << k;
      off -= MatB[i][k];
    }
    EXPECT_DOUBLE_EQ(MatB[i][kDB[i]], off);
  }
  std::vector<double> dp(nFCV, 0.0);
  correct_face_momentum(dp.data());  // releases the correction coefficients
  free_MatB();
  tau = Mf = nullptr;
}

}  // namespace
