// Whole pressure-based steps through the driver on box channels of one
// fluid subdomain (water, a liquid, unless a test picks air, an ideal gas)
// between a flux inlet at x- and a pressure opening at x+, the sides along
// y plain or real walls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/flow_channel.h"
#include "solver/core/models/v_fan_table.h"
#include "support/thread_count.h"

namespace {

using coretest::channel_sides;
using coretest::g_closed;
using coretest::g_fan_inlet;
using coretest::g_internal_fan;
using coretest::g_medium;
using coretest::g_real_walls;
using coretest::g_still_box;
using coretest::kAir;
using coretest::kInflow;
using coretest::kWater;
using coretest::SMedium;

class FlowTest : public coretest::FlowChannel {
 protected:
  // A warm cell in a channel between real walls, then two steps on one
  // thread with `between` run outside any step after the first; returns
  // every cell's old and new values, then the new temperatures and the
  // wall heat fluxes that the end of the step takes from them.
  template <class Between>
  std::vector<double> TwoStepsOfAWarmChannel(Between&& between) {
    g_real_walls = true;
    FlowServices.face_bc_values = channel_sides;
    Build(10, 4, 0.001);
    Start(10, 4);
    pFCV[13]->U[kHeat] *= 1.02;
    const testsupport::ThreadCount one("1");
    Steps(1);
    between();
    Steps(1);
    std::vector<double> all;
    const int32_t values = StateValues(*g_medium);
    for (int32_t i = 0; i < nFCV; ++i) {
      all.insert(all.end(), pFCV[i]->U, pFCV[i]->U + values);
      all.insert(all.end(), pFCV[i]->Us, pFCV[i]->Us + values);
    }
    if (Tem_new != nullptr) all.insert(all.end(), Tem_new, Tem_new + nFCV);
    calc_FlowU_0();
    all.insert(all.end(), FlowU_frw, FlowU_frw + int64_t{Face_frw.count} * FlowU_stride);
    return all;
  }
};

// The face momentum of the pressure correction must be the one the next
// step carries (the downwind side's row). With the other side's row a
// face sees the pressure difference across its upwind neighbour's face,
// and odd-even modes of momentum and pressure grow from round-off.

// A plug flow of water along a channel of 12 cells stays a plug flow
// through 40 steps, the Courant factor rising on its way.
TEST_F(FlowTest, PlugFlowStaysAPlugFlow) {
  Run(12, 1, 40);
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(pFCV[i]->U[1], kInflow, 1e-9 * kInflow) << i;
    EXPECT_LT(std::fabs(pFCV[i]->U[0]), 1e-6) << i;
  }
  EXPECT_GT(CourantFactor, 1.0);
}

// On one thread too the gradient rows' lengths, which the mesh alone
// decides, stay from step to step (their columns go), as a fresh build
// makes them; the release of the step's arrays takes them.
TEST_F(FlowTest, GradientLengthsStayBetweenStepsOnOneThread) {
  const testsupport::ThreadCount one("1");
  Run(12, 1, 2);
  EXPECT_FALSE(MeshStructuresKept);
  EXPECT_EQ(jGrCells, nullptr);
  ASSERT_NE(kGr[0], nullptr);
  std::vector<uint16_t> kept;
  for (const uint16_t* lengths : kGr) kept.insert(kept.end(), lengths, lengths + nFCV);
  drop_gradient_structure();
  ASSERT_EQ(alloc_mem_n_def_kGr(), 1);
  std::vector<uint16_t> fresh;
  for (const uint16_t* lengths : kGr) fresh.insert(fresh.end(), lengths, lengths + nFCV);
  EXPECT_EQ(kept, fresh);
  scns_inc_reset();
  EXPECT_EQ(kGr[0], nullptr);
}

// Structure B stays from step to step on one thread too, as a fresh build
// makes it, and the release of the step's arrays takes it.
TEST_F(FlowTest, StructureBStaysBetweenStepsOnOneThread) {
  const testsupport::ThreadCount one("1");
  Run(12, 3, 2);
  EXPECT_FALSE(MeshStructuresKept);
  EXPECT_TRUE(StructureBKept);
  ASSERT_NE(kB, nullptr);
  ASSERT_NE(jB, nullptr);
  const auto rows = [] {
    std::vector<int32_t> all;
    for (int32_t i = 0; i < nFCV; ++i) {
      all.push_back(kB[i]);
      all.push_back(kDB[i]);
      all.insert(all.end(), jB[i], jB[i] + kB[i]);
    }
    return all;
  };
  const std::vector<int32_t> kept = rows();
  drop_structure_B();
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  EXPECT_EQ(kept, rows());
  scns_inc_reset();
  EXPECT_FALSE(StructureBKept);
  EXPECT_EQ(kB, nullptr);
  EXPECT_EQ(jB, nullptr);
}

// The step gets the same values whatever happened to what the last step
// kept: structure B made again between the steps, or the new temperatures
// (which last until the next step begins) gone.
TEST_F(FlowTest, WhatAStepKeepsLeavesTheNextStepAsAFreshBuild) {
  const std::vector<double> kept = TwoStepsOfAWarmChannel([] { EXPECT_NE(Tem_new, nullptr); });
  ReleaseRun();
  EXPECT_EQ(TwoStepsOfAWarmChannel([] { drop_structure_B(); }), kept);
  ReleaseRun();
  EXPECT_EQ(TwoStepsOfAWarmChannel([] { release_new_temperatures(); }), kept);
}

// One cell of the plug flow with 10 % more momentum: the step carries the
// excess downstream and the correction brings every face back near the
// inlet's flux, without momentum of alternating sign behind the bump.
TEST_F(FlowTest, OneStepEvensOutABump) {
  Run(12, 1, 1);
  const double bump = 0.1 * kInflow;
  pFCV[5]->U[1] += bump;
  Steps(1);
  for (int32_t f = 0; f < Fa_fluid.count; ++f) EXPECT_NEAR(Mf[f], kInflow, 0.2 * bump) << f;
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_NEAR(pFCV[i]->U[1], kInflow, 0.2 * bump) << i;
}

// A channel filled with a porous medium of linear resistance B: through
// whole steps the flux stays the inlet's and the pressure falls along the
// channel at the slope B u that the medium's law gives, within 2 %. The
// first cells behind the flux inlet carry the inlet face's pressure
// disturbance, which dies out within three cells.
TEST_F(FlowTest, PorousChannelLosesPressureAtItsLinearResistance) {
  constexpr double kB = 1e6;  // Pa s / m^2
  constexpr int32_t kCells = 12, kSettled = 3;
  constexpr double kCell = 0.001;
  FlowServices.face_bc_values = channel_sides;
  Build(kCells, 1, kCell);
  FillWithPorousMedium(kB);
  Start(kCells, 1);
  Steps(60);
  const double u = kWater.velocity;
  for (int32_t i = kSettled; i < kCells; ++i) EXPECT_NEAR(cells_->cell(i, 0, 0)->U[1], kInflow, 5e-3 * kInflow) << i;
  for (int32_t i = kSettled - 1; i + 1 < kCells; ++i) {
    const double slope = (cells_->cell(i + 1, 0, 0)->U[0] - cells_->cell(i, 0, 0)->U[0]) / kCell;
    EXPECT_NEAR(slope, -kB * u, 0.02 * kB * u) << i;
  }
  const double far = (cells_->cell(kCells - 1, 0, 0)->U[0] - cells_->cell(kSettled, 0, 0)->U[0]) / kCell;
  EXPECT_NEAR(far / (kCells - 1 - kSettled), -kB * u, 1e-3 * kB * u);
  EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
}

// The filled medium made orthotropic along the grid's axes: B along the
// channel (x), a hundredth of it across.
void MakeMediumOrthotropic(double B) {
  CPorousMaterial& medium = g_pProjectData->porousMaterials[0];
  medium.slot91Value = 3;
  medium.constants[5] = medium.constants[8] = 0.01 * B;
  double* axes = g_pProjectData->porousFeatures[0].coordinates;
  for (int32_t k = 0; k < 9; ++k) axes[k] = k % 4 == 0 ? 1.0 : 0.0;
}

// A plug of an orthotropic medium of fixed axes (cells 3 to 8 of the
// channel) whose resistance along the channel is a hundred times that
// across it: the flow crosses its strongly resisting direction, and within
// the same steps the pressure falls across the plug by B u L, within 2 %,
// with the inlet's flux through it (the cells behind the flux inlet carry
// its disturbance).
TEST_F(FlowTest, FlowAcrossAnOrthotropicPlugTakesItsStrongResistance) {
  constexpr double kB = 1e6;  // Pa s / m^2
  constexpr int32_t kCells = 12, kPlugFirst = 3, kPlugEnd = 9;
  constexpr double kCell = 0.001;
  FlowServices.face_bc_values = channel_sides;
  Build(kCells, 1, kCell);
  FillWithPorousMedium(kB, kPlugFirst, kPlugEnd);
  MakeMediumOrthotropic(kB);
  Start(kCells, 1);
  Steps(60);
  const double drop = kB * kWater.velocity * (kPlugEnd - kPlugFirst) * kCell;
  EXPECT_NEAR(cells_->cell(kPlugFirst - 2, 0, 0)->U[0] - cells_->cell(kPlugEnd + 1, 0, 0)->U[0], drop, 0.02 * drop);
  for (int32_t i = kPlugFirst; i < kCells; ++i) EXPECT_NEAR(cells_->cell(i, 0, 0)->U[1], kInflow, 5e-3 * kInflow) << i;
  EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
}

// The same orthotropic medium from cell 3 right up to the pressure
// opening: the pressure falls along it at B u down to the opening's
// pressure (zero), so the outlet cell's centre, half a cell inside, holds
// B u h / 2 and the cells before it follow the same line. The first three
// cells of the plug carry its leading edge and are left out. Started from
// the same line with the outlet cell 1 Pa too high, the run brings it
// back: the outlet cell's pressure does not hang on the way there.
TEST_F(FlowTest, OrthotropicPlugReachingTheOutletEndsAtTheOpeningsPressure) {
  constexpr double kB = 1e6;  // Pa s / m^2
  constexpr int32_t kCells = 12, kPlugFirst = 3, kSettled = kPlugFirst + 3;
  constexpr double kCell = 0.001;
  const double slope = kB * kWater.velocity;
  const auto line = [&](int32_t i) { return slope * (kCells - i - 0.5) * kCell; };
  for (const bool from_the_line : {false, true}) {
    SCOPED_TRACE(from_the_line ? "from the line, outlet cell 1 Pa high" : "from rest");
    FlowServices.face_bc_values = channel_sides;
    Build(kCells, 1, kCell);
    FillWithPorousMedium(kB, kPlugFirst);
    MakeMediumOrthotropic(kB);
    Start(kCells, 1);
    if (from_the_line) {
      Steps(1);  // the first step starts the cells from the project's state
      for (int32_t i = kPlugFirst; i < kCells; ++i) cells_->cell(i, 0, 0)->U[0] = line(i);
      cells_->cell(kCells - 1, 0, 0)->U[0] += 1.0;
    }
    Steps(120);
    for (int32_t i = kSettled; i < kCells; ++i) {
      EXPECT_NEAR(cells_->cell(i, 0, 0)->U[0], line(i), 0.005 * slope * kCell) << i;
      EXPECT_NEAR(cells_->cell(i, 0, 0)->U[1], kInflow, 5e-3 * kInflow) << i;
    }
    EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
    ReleasePorousMedium();
    ReleaseRun();
  }
}

// An inlet fan of a straight curve (200 Pa at no flow, none at a mean
// speed of 0.03 m/s through the channel) blowing into a channel with a
// porous plug of six cells: the run finds the operating point where the
// fan's rise meets the plug's pressure drop B u L, within 2 %, and the
// fan's flux is the channel's. The first cell behind the fan carries the
// inlet face's disturbance and is left out.
TEST_F(FlowTest, InletFanFindsItsOperatingPointAgainstAPorousPlug) {
  constexpr double kB = 1e6, kShutOff = 200.0, kFreeSpeed = 0.03;
  constexpr int32_t kCells = 12, kPlugFirst = 3, kPlugEnd = 9;
  constexpr double kCell = 0.001, kArea = kCell * kCell;
  g_fan_inlet = true;
  FlowServices.face_bc_values = channel_sides;
  Build(kCells, 1, kCell);
  FillWithPorousMedium(kB, kPlugFirst, kPlugEnd);
  const double flow[2] = {0.0, kFreeSpeed * kArea}, rise[2] = {kShutOff, 0.0};
  const SFanTableFan fan{0, flow, rise, 2, 0.0, 1};
  fan_table_set(&fan, 1, nFw_total);
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (Fw_total[f].get_brick_side() == 0) {
      ASSERT_TRUE(fan_table_add_face(f, 0, 1, Fw_total[f].area));
    }
  }
  bind_fan_services();
  Start(kCells, 1);
  Steps(300);
  const double u = kShutOff / (kB * (kPlugEnd - kPlugFirst) * kCell + kShutOff / kFreeSpeed);
  for (int32_t i = 1; i < kCells; ++i) EXPECT_NEAR(cells_->cell(i, 0, 0)->U[1], kRho * u, 0.02 * kRho * u) << i;
  EXPECT_NEAR(Vnew_fo[0], cells_->cell(kCells - 1, 0, 0)->U[1], 5e-3 * kRho * u);
  EXPECT_EQ(log_text().find("is not available"), std::string::npos) << log_text();
}

// The channel's two ends are the two sides of one fan of the second kind
// (it takes the water in at x+ and gives it back at x-), two cells across
// at different pressures on each end. At the start of a step each side's
// faces take their own side's area-averaged cell pressure as the fan's
// reference and the other side's as their outer pressure.
TEST_F(FlowTest, TwoSidedFanFacesSeeTheAveragedPressuresOfBothSides) {
  constexpr int32_t kCells = 6, kCross = 2;
  constexpr double kCell = 0.001, kArea = kCell * kCell;
  g_internal_fan = true;
  FlowServices.face_bc_values = channel_sides;
  Build(kCells, kCross, kCell);
  const double flow[2] = {0.0, 0.03 * kArea}, rise[2] = {200.0, 0.0};
  const SFanTableFan fan{2, flow, rise, 2, 0.0, 1};
  fan_table_set(&fan, 1, nFw_total);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const int side = Fw_total[f].get_brick_side();
    if (side <= 1) {
      ASSERT_TRUE(fan_table_add_face(f, 0, side == 1 ? 1 : 2, Fw_total[f].area));
    }
  }
  bind_fan_services();
  Start(kCells, kCross);
  // side 2 (x-) at 30 and 50 Pa, side 1 (x+) at 100 and 140 Pa
  const double pressures[2][kCross] = {{30.0, 50.0}, {100.0, 140.0}};
  for (int32_t j = 0; j < kCross; ++j) {
    cells_->cell(0, j, 0)->U[0] = pressures[0][j];
    cells_->cell(kCells - 1, j, 0)->U[0] = pressures[1][j];
  }
  Steps(1);
  ASSERT_EQ(Face_fo.count, 2 * kCross);
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    const bool first_side = w->get_brick_side() == 1;
    SCOPED_TRACE(first_side ? "side 1" : "side 2");
    EXPECT_NEAR(p_fo[o][2], first_side ? 120.0 : 40.0, 1e-9);  // its own side's reference pressure
    EXPECT_NEAR(fw_U[w->fid][0], first_side ? 40.0 : 120.0, 1e-9);  // the other side's
  }
}

// Real walls on both y sides: the first step's momentum rows already
// take the wall friction of the laminar wall coefficients, so the cells by
// the walls slow down while the flux through every cross-section stays
// the inlet's.
TEST_F(FlowTest, WallsSlowTheFlowFromTheFirstStep) {
  g_real_walls = true;
  Run(8, 6, 1);
  ASSERT_NE(alpha_frw[1], nullptr);
  const double delta = 0.0005;
  for (int32_t k = 0; k < Face_frw.count; ++k) EXPECT_NEAR(alpha_frw[1][k], kMu / (kRho * delta), 1e-9) << k;
  for (int32_t i = 1; i < 8; ++i) {
    SCOPED_TRACE(i);
    double flux = 0.0;
    for (int32_t j = 0; j < 6; ++j) flux += cells_->cell(i, j, 0)->U[1] / 6.0;
    EXPECT_LT(cells_->cell(i, 0, 0)->U[1], 0.99 * kInflow);
    EXPECT_LT(cells_->cell(i, 5, 0)->U[1], 0.99 * kInflow);
    EXPECT_GT(cells_->cell(i, 2, 0)->U[1], kInflow);
    EXPECT_NEAR(flux, kInflow, 1e-2 * kInflow);
  }
}

// A uniform start has no spread of kinetic energy: the accuracy scales of
// the first step stand on the velocity scale of the subdomain, so the
// background and pressure solves get targets above zero and meet them.
TEST_F(FlowTest, TheFirstStepMeetsItsPressureTargets) {
  g_real_walls = true;
  Run(8, 6, 1);
  EXPECT_GT(Var_KinE_GCS[0], 0.0);
  EXPECT_EQ(log_text().find("Warning 2001"), std::string::npos) << log_text();
}

// A run on a mesh with more boundary faces than the one before: the wall
// coefficients of the heat group are made at the new mesh's size, not
// kept at the old one's (which wrote past their end).
TEST_F(FlowTest, ALargerMeshTakesItsOwnWallCoefficients) {
  Run(4, 1, 1);
  ReleaseRun();
  g_real_walls = true;
  Run(8, 6, 2);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_TRUE(std::isfinite(pFCV[i]->U[kHeat])) << i;
}

// Laminar plane Poiseuille flow between real walls of a channel H high:
// well past the entrance length the steady profile is the parabola
// u/U = 6 e (1 - e), its maximum 1.5 U on the centre line, the pressure
// falls by 12 mu U / H^2, and the flux stays the inlet's.
struct SChannelCase {
  const SMedium* medium;
  int32_t length, across;  // cells along x and across y
  double height;           // m
  int32_t steps;
  double profile_tolerance;  // relative, doubled beside the walls
  double max_tolerance;      // on u_max / U against 1.5
  double dp_tolerance;       // relative
};

void PrintTo(const SChannelCase& c, std::ostream* os) { *os << c.medium->name; }

class PoiseuilleTest : public FlowTest, public ::testing::WithParamInterface<SChannelCase> {
 protected:
  const SMedium* Medium() const override { return GetParam().medium; }
};

// Water at 0.01 m/s between walls 10 mm apart (10 cells across, Re 100),
// 80 mm long: 1.2 Pa/m; the cell beside the centre line reaches 1.485.
// Air at 0.1 m/s in the same channel with 16 cells across (Re 67), 80 mm
// long: 0.216 Pa/m; the centre cells reach 1.494.
const SChannelCase kChannels[] = {
    //  medium  length across height steps profile max    dp
    {&kWater, 80, 10, 0.01, 60, 0.02, 0.04, 0.02},
    {&kAir, 128, 16, 0.01, 60, 0.02, 0.03, 0.05},
};

// The profile and the flux at 7/8 of the length, the pressure gradient
// between 5/8 and 7/8, along the middle row.
TEST_P(PoiseuilleTest, PlaneChannelReachesThePoiseuilleProfile) {
  const SChannelCase& c = GetParam();
  const SMedium& m = *c.medium;
  g_real_walls = true;
  FlowServices.face_bc_values = channel_sides;
  Build(c.length, c.across, c.height / c.across);
  Start(c.length, c.across);
  Steps(c.steps);
  const int32_t station = c.length * 7 / 8, upstream = c.length * 5 / 8, middle = c.across / 2;
  double flux = 0.0, u_max = 0.0;
  for (int32_t j = 0; j < c.across; ++j) {
    const double e = (j + 0.5) / c.across, u = cells_->cell(station, j, 0)->U[1] / m.inflow();
    const bool wall = j == 0 || j == c.across - 1;
    EXPECT_NEAR(u, 6.0 * e * (1.0 - e), (wall ? 2.0 : 1.0) * c.profile_tolerance * u) << j;
    flux += u / c.across;
    u_max = std::max(u_max, u);
  }
  EXPECT_NEAR(flux, 1.0, 1e-3);
  EXPECT_NEAR(u_max, 1.5, c.max_tolerance);
  const double dx = (station - upstream) * c.height / c.across;
  const double dp_dx = (cells_->cell(upstream, middle, 0)->U[0] - cells_->cell(station, middle, 0)->U[0]) / dx;
  EXPECT_NEAR(dp_dx, 12.0 * m.mu * m.velocity / (c.height * c.height), c.dp_tolerance * dp_dx);
}

INSTANTIATE_TEST_SUITE_P(Media, PoiseuilleTest, ::testing::ValuesIn(kChannels),
                         [](const ::testing::TestParamInfo<SChannelCase>& info) { return info.param.medium->name; });

// The centrifugal force of the rotating frame; the Coriolis force acts in
// the momentum rows themselves.
int centrifugal_sources(const CV* cv, double* S) {
  double F[3];
  calc_centrifugal_force(cv, F);
  for (int k = 0; k < 3; ++k) S[1 + k] += F[k];
  return 1;
}

// A closed box of water turning with its frame at 2 rad/s about the z axis
// through its middle, the fluid still relative to the frame and the
// pressure that of the forced vortex, rho omega^2 r^2 / 2: the frame's
// forces balance the pressure, so a whole step of the driver leaves the
// fluid in rigid rotation and the pressure field as it was.
TEST_F(FlowTest, CoRotatingBoxStaysInRigidRotation) {
  g_closed = true;
  FlowServices.face_bc_values = channel_sides;
  FlowServices.rotation_sources = centrifugal_sources;
  constexpr int32_t n = 6;
  constexpr double h = 0.001, omega = 2.0, middle = 0.5 * n * h;
  Build(n, n, h);
  SUBDOMAIN& sd = cells_->record(0);
  sd.own_I_arr[87] = sd.rotating = 1;
  sd.omega = omega;
  sd.axis_dir[2] = 1.0;
  sd.axis_origin[0] = sd.axis_origin[1] = middle;
  const auto vortex = [&](const CV* cv) {
    double c[3];
    cv->get_center(c);
    const double x = c[0] - middle, y = c[1] - middle;
    return 0.5 * kRho * omega * omega * (x * x + y * y);
  };
  for (int32_t i = 0; i < nFCV; ++i) {
    double* U = pFCV[i]->U;
    std::fill(U, U + StateValues(kWater), 0.0);
    U[0] = vortex(pFCV[i]);
    U[4] = kRho;
    U[kHeat] = kRho * kC * 293.0;
    U[kSpecies] = kRho;
    U[kT] = 293.0, U[kCp] = kC, U[kVisc] = kMu, U[kPr] = 7.0;
    std::copy(U, U + StateValues(kWater), pFCV[i]->Us);
  }
  tau = nullptr;
  ASSERT_EQ(init_bc_arrays(), 1);
  MonitorPeriod = 1000;
  CurrentIteration = 0;
  Steps(1);
  EXPECT_NE(log_text().find("ROTATION[nsd=0]: min,max weight_WR[]= "), std::string::npos) << log_text();
  const double scale = kRho * omega * middle;  // the frame momentum at the walls
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(pFCV[i]->U[k], 0.0, 1e-6 * scale) << k;
    EXPECT_NEAR(pFCV[i]->U[0] - pFCV[0]->U[0], vortex(pFCV[i]) - vortex(pFCV[0]), 1e-3 * vortex(pFCV[0]));
  }
}

// A medium at rest in a box open on all four sides to pressure openings
// at the cells' own state: nothing drives a flow, so through several whole
// steps every cell stays at rest, at its pressure, density and temperature
// (the gas's density follows both of them).
class StillBoxTest : public FlowTest, public ::testing::WithParamInterface<const SMedium*> {
 protected:
  const SMedium* Medium() const override { return GetParam(); }
};

TEST_P(StillBoxTest, OpenBoxStaysAtRest) {
  const SMedium& m = *GetParam();
  g_still_box = true;
  Run(6, 6, 5);
  for (int32_t i = 0; i < nFCV; ++i) {
    for (int a = 1; a <= 3; ++a) EXPECT_LT(std::fabs(pFCV[i]->U[a]), 1e-9) << i;
    EXPECT_LT(std::fabs(pFCV[i]->U[0]), 1e-6) << i;
    EXPECT_NEAR(pFCV[i]->U[4], m.rho, 1e-9 * m.rho) << i;
    EXPECT_NEAR(pFCV[i]->U[kT], m.T, 1e-6) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Media, StillBoxTest, ::testing::Values(&kWater, &kAir),
                         [](const ::testing::TestParamInfo<const SMedium*>& info) { return info.param->name; });

}  // namespace
