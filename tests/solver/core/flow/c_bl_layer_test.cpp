// The boundary layer of a step: the wall temperature, the smoothing of the
// edge speed, the march with the integration kernel and the closed-form
// solution on closed streamlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/models/v_bl_kernels.h"
#include "solver/core/models/v_wall_layer.h"
#include "solver/core/wall_rows.h"

namespace {

using coretest::WallRows;

// The kernel's step: surface parameter 0 tells the face, the results are 1..7.
int numbered_step(SWallLayerStep* step) {
  for (int k = 0; k < 9; ++k) step->psurf[k] = 0.0;
  step->psurf[0] = 100.0 + step->face->fid;
  for (int k = 0; k < 7; ++k) step->results[k] = k + 1.0;
  return 1;
}

class WallBoundaryLayer : public WallRows {
 protected:
  // The stage's streamlines and smoothing over the real wall faces as they
  // are numbered now: 1, or 0 when a face without a streamline (an
  // unlinked one) stops the run, with every edge speed smoothed all the same.
  static int Smooth() {
    SWallStreamlines s;
    if (!alloc_wall_streamlines(&s)) return -1;
    const int ok = define_streamlines_and_smooth_ue(&s);
    free_wall_streamlines(&s);
    return ok;
  }
  void TearDown() override {
    flow_data_reset();
    CompressibleRun = 0;
    CurrentIteration = 0;
    a_arr[277] = 0.0;
    WallRows::TearDown();
  }
};

TEST_F(WallBoundaryLayer, WallTemperatureByCode) {
  Build(2, false);
  FACE_W* f = side_face(0, 2);
  struct Case {
    int8_t code;
    double expected;
  };
  const Case cases[] = {{-1, 300.0}, {-3, 295.0}, {-4, 295.0}, {0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fw_WType[f->fid] = c.code;
    EXPECT_EQ(get_Twall(f), c.expected);
  }
  EXPECT_NE(log_text().find("ERROR: not valid call of get_Twall()\n"), std::string::npos);
}

// Each wall face's edge speed becomes the mean of its own and its real
// wall neighbours' mean, all from the old values; compressible runs keep them.
// The y+ wall is left unlinked: its first face stops the run, and the faces
// after it are smoothed all the same.
TEST_F(WallBoundaryLayer, EdgeSpeedSmoothing) {
  Build(3, false);
  LinkAlong(2);
  const double speeds[3] = {1.0, 2.0, 4.0};
  for (int32_t i = 0; i < 3; ++i) row(side_face(i, 2))[0] = speeds[i];
  CompressibleRun = 1;
  ASSERT_EQ(Smooth(), 0);
  EXPECT_EQ(row(side_face(1, 2))[0], 2.0);
  CompressibleRun = 0;
  ASSERT_EQ(Smooth(), 0);
  EXPECT_NE(log_text().find("Error 1009\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(row(side_face(0, 2))[0], 0.5 * (1.0 + 2.0));
  EXPECT_DOUBLE_EQ(row(side_face(1, 2))[0], 0.5 * (2.0 + 2.5));
  EXPECT_DOUBLE_EQ(row(side_face(2, 2))[0], 0.5 * (4.0 + 2.0));
  EXPECT_EQ(row(side_face(0, 3))[0], 2.0);  // unlinked: keeps its own
}

// A neighbour that is no longer a wall with a row (its code turned to 0)
// adds nothing to the faces beside it and keeps its own edge speed; the
// faces' rows are looked up afresh at every smoothing.
TEST_F(WallBoundaryLayer, EdgeSpeedSmoothingSkipsNeighboursWithoutARow) {
  Build(3, false);
  LinkAlong(2);
  const double speeds[3] = {1.0, 2.0, 4.0};
  for (int32_t i = 0; i < 3; ++i) row(side_face(i, 2))[0] = speeds[i];
  const int8_t code = fw_WType[side_face(2, 2)->fid];
  fw_WType[side_face(2, 2)->fid] = 0;
  ASSERT_EQ(Smooth(), 0);
  EXPECT_DOUBLE_EQ(row(side_face(0, 2))[0], 0.5 * (1.0 + 2.0));
  EXPECT_DOUBLE_EQ(row(side_face(1, 2))[0], 0.5 * (2.0 + 1.0));
  EXPECT_EQ(row(side_face(2, 2))[0], 4.0);
  fw_WType[side_face(2, 2)->fid] = code;
  ASSERT_EQ(Smooth(), 0);
  EXPECT_DOUBLE_EQ(row(side_face(1, 2))[0], 0.5 * (1.5 + 0.5 * (1.5 + 4.0)));
}

// Along a long periodic wall every face's smoothed speed is still made
// from its neighbours' old speeds alone.
TEST_F(WallBoundaryLayer, EdgeSpeedSmoothingReadsOldSpeeds) {
  constexpr int32_t kCells = 8192;
  Build(kCells, true);
  LinkAlong(2);
  LinkAlong(3);
  std::vector<double> old(kCells);
  for (int32_t i = 0; i < kCells; ++i) row(side_face(i, 2))[0] = old[static_cast<size_t>(i)] = 1.0 + (i * 7) % 5;
  ASSERT_EQ(Smooth(), 1);
  for (int32_t i = 0; i < kCells; ++i) {
    const double before = old[static_cast<size_t>((i + kCells - 1) % kCells)];
    const double after = old[static_cast<size_t>((i + 1) % kCells)];
    ASSERT_EQ(row(side_face(i, 2))[0], 0.5 * (old[static_cast<size_t>(i)] + (before + after) / 2)) << "face " << i;
  }
}

// The stage smooths the edge speeds once, gathering each face's neighbours
// in its search for the upstream face, before its march (which leaves
// slot 0 alone): every row ends with the speed that the face-by-face
// smoothing makes from the same rows, to the bit. The walls are linked
// along x and across (face 2 of the y- wall to face 1 of the y+ wall), and
// face 3 of the y+ wall is a plain wall.
TEST_F(WallBoundaryLayer, LayerSmoothsTheEdgeSpeedsOnce) {
  Build(4, false);
  LinkAlong(2);
  LinkAlong(3);
  Link(side_face(2, 2), {side_face(1, 3), side_face(3, 2), side_face(1, 2)});
  fw_WType[side_face(3, 3)->fid] = 0;
  FlowServices.wall_layer_step = numbered_step;
  const double speeds[8] = {1.0, 2.0, 4.0, 0.25, 3.0, 0.5, 7.0, 1.5};
  for (int32_t i = 0; i < 4; ++i) {
    row(side_face(i, 2))[0] = speeds[i];
    row(side_face(i, 3))[0] = speeds[4 + i];
  }
  std::vector<std::pair<double*, double>> expected;
  SWallStreamlines s;
  ASSERT_EQ(alloc_wall_streamlines(&s), 1);
  ASSERT_EQ(s.n, 7);
  for (int32_t i = 0; i < s.n; ++i) expected.emplace_back(s.row[i], smoothed_edge_speed(s, i));
  free_wall_streamlines(&s);
  ASSERT_EQ(calc_boundary_layer(), 1);
  for (const auto& [r, speed] : expected) EXPECT_EQ(r[0], speed);
  EXPECT_EQ(row(side_face(3, 3))[0], 1.5);  // a plain wall keeps its own
  EXPECT_EQ(row(side_face(2, 2))[0], 0.5 * (4.0 + (0.5 + 0.25 + 2.0) / 3.0));
}

// The march hands each face's results to its row slots and its first
// surface parameter to slot 9; starts keep their density negative.
TEST_F(WallBoundaryLayer, MarchStoresTheKernelResults) {
  Build(3, false);
  LinkAlong(2);
  LinkAlong(3);
  FlowServices.wall_layer_step = numbered_step;
  ASSERT_EQ(calc_boundary_layer(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FACE_W* f = side_face(i, 2);
    const double* r = row(f);
    const int slots[7] = {4, 5, 16, 2, 3, 13, 14};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(r[slots[k]], k + 1.0);
    EXPECT_EQ(r[9], 100.0 + f->fid);
    EXPECT_EQ(r[12] < 0.0, i == 0);
    EXPECT_DOUBLE_EQ(r[15], 300.0);  // (theta + 1) T_e = T_wall
  }
}

// The run's own kernel bounds every layer by the fluid region's size, the
// cube root of its volume: a step after the volume changed follows the new
// size, and a step back at the first volume gives the first thicknesses to
// the bit.
TEST_F(WallBoundaryLayer, KernelFollowsTheFluidRegionsVolume) {
  Build(4, false);
  LinkAlong(2);
  LinkAlong(3);
  SUBDOMAIN& sd = cells_->record();
  sd.slot_visc = kSlotT - 1, sd.slot_Cp = kSlotT + 1, sd.slot_Pr = kSlotT + 2;
  bind_wall_layer_services();
  CurrentIteration = 5;
  const std::vector<std::vector<double>> inputs = rows_;
  auto thicknesses = [&](double volume) {
    for (size_t k = 0; k < rows_.size(); ++k) std::copy(inputs[k].begin(), inputs[k].end(), rows_[k].begin());
    a_arr[277] = volume;
    EXPECT_EQ(calc_boundary_layer(), 1);
    std::vector<double> out;
    for (int32_t i = 0; i < nFCV; ++i) out.push_back(row(side_face(i, 2))[2]);
    return out;
  };
  const std::vector<double> large = thicknesses(1.0);
  const double bound = 20.0 * 1e-6;  // a region of 1e-18 m^3
  const std::vector<double> small = thicknesses(1e-18);
  for (int32_t i = 1; i < nFCV; ++i) {  // the start face has no edge speed
    SCOPED_TRACE(i);
    EXPECT_GT(large[i], 10.0 * bound);
    EXPECT_GT(small[i], 0.0);
    EXPECT_LE(small[i], bound);
  }
  EXPECT_EQ(thicknesses(1.0), large);
}

// Edge speeds along one streamline (a start at the mirror image, then two
// interior faces): the start's edge speed is 0, the face behind it takes
// its downstream interpolation; a falling edge pressure accelerates the
// edge flow by -dp/dx / (rho_e u_e).
TEST_F(WallBoundaryLayer, EdgeSpeedsAndTheirGradients) {
  Build(3, false);
  LinkAlong(2);
  LinkAlong(3);
  for (int32_t i = 0; i < 3; ++i) row(side_face(i, 2))[11] = -1.0 * i;
  SWallStreamlines s;
  SWallEdge e;
  ASSERT_EQ(alloc_wall_streamlines(&s), 1);
  ASSERT_EQ(define_wall_streamlines(&s), 1);
  ASSERT_EQ(build_streamline_graph(&s), 1);
  ASSERT_EQ(alloc_wall_edge(s.n, &e), 1);
  calc_edge_gradients(s, &e);
  auto rwf = [&](int32_t i) { return s.nRWF[Face_fw.fid_map[side_face(i, 2)->fid]]; };
  EXPECT_EQ(e.ue[rwf(0)], 0.0);
  EXPECT_DOUBLE_EQ(e.ue[rwf(1)], 0.5 * (0.5 * 2.0 + 2.0));
  EXPECT_EQ(e.ue[rwf(2)], 2.0);
  EXPECT_DOUBLE_EQ(e.dUe_dx_aver[rwf(1)], 1.0 / 1.2 / 1.5);
  EXPECT_DOUBLE_EQ(e.dUe_dx_aver[rwf(2)], 1.0 / 1.2 / 2.0);
  EXPECT_DOUBLE_EQ(e.teta[rwf(1)], 10.0 / 290.0);
  free_wall_edge(&e);
  free_wall_streamlines(&s);
}

// A face without a fluid-to-solid neighbour stops the run.
TEST_F(WallBoundaryLayer, UndefinedStreamlineStopsTheRun) {
  Build(2, false);
  EXPECT_EQ(calc_boundary_layer(), 0);
  EXPECT_NE(log_text().find("Error 1009\n"), std::string::npos);
}

// The step's tables come from blocks of the scratch store that earlier
// stages left full of their own values: a wall with a broken streamline
// (one face's flow and wall turn away from its upstream face) gets the
// same layer, bit for bit, as from a store that has never been used.
TEST_F(WallBoundaryLayer, LayerFromUsedScratchBlocksIsTheSame) {
  Build(4, false);
  LinkAlong(2);
  LinkAlong(3);
  // Face 2 of the y- wall takes face 1 of the y+ wall for its upstream,
  // whose flow turns away: a break.
  Link(side_face(2, 2), {side_face(1, 3), side_face(3, 2)});
  row(side_face(1, 3))[6] = 1.0;
  row(side_face(1, 3))[7] = 2.0;
  SUBDOMAIN& sd = cells_->record();
  sd.slot_visc = kSlotT - 1, sd.slot_Cp = kSlotT + 1, sd.slot_Pr = kSlotT + 2;
  bind_wall_layer_services();
  CurrentIteration = 5;
  a_arr[277] = 1.0;
  const std::vector<std::vector<double>> inputs = rows_;
  auto layer = [&] {
    for (size_t k = 0; k < rows_.size(); ++k) std::copy(inputs[k].begin(), inputs[k].end(), rows_[k].begin());
    scratch_open_step();
    EXPECT_EQ(calc_boundary_layer(), 1);
    scratch_close_step();
    return rows_;
  };
  scratch_drop();
  const std::vector<std::vector<double>> fresh = layer();
  EXPECT_NE(log_text().find(" added breaks of stereamlines: 1\n"), std::string::npos);
  // Idle blocks of every size the step asks for, each filled with bytes
  // that make no number of the layer.
  scratch_open_step();
  std::vector<void*> used;
  for (uint64_t bytes = 8; bytes <= 4096; bytes += 8) {
    used.push_back(scratch_take(bytes, mem__Unknown));
    std::memset(used.back(), 0xA5, bytes);
  }
  for (void* p : used) scratch_give_block(p);
  void* again_taken = scratch_take_unzeroed(64, mem__Unknown);
  ASSERT_EQ(static_cast<const unsigned char*>(again_taken)[0], 0xA5);  // handed out as it was left
  scratch_give_block(again_taken);
  scratch_close_step();
  const std::vector<std::vector<double>> again = layer();
  scratch_drop();
  ASSERT_EQ(again.size(), fresh.size());
  for (size_t k = 0; k < fresh.size(); ++k)
    EXPECT_EQ(std::memcmp(again[k].data(), fresh[k].data(), fresh[k].size() * sizeof(double)), 0) << "row " << k;
}

// Round a periodic channel every wall's streamline closes on itself: each
// ring is solved in closed form with Omega = 2 pi over the travel time.
TEST_F(WallBoundaryLayer, ClosedStreamlinesInClosedForm) {
  Build(3, true);
  LinkAlong(2);
  LinkAlong(3);
  ASSERT_EQ(calc_boundary_layer(), 1);
  EXPECT_NE(log_text().find(" detected cycles: 2\n"), std::string::npos);
  const double omega = 2.0 * 3.141592 / (3 * 1.0 / 2.0), radius = 3.0 / (2.0 * 3.141592);
  const double rho = 1.2, mu = 1.8e-5, Pr = 0.7, cp = 1005.0, Te = 290.0;
  const double q = rho * omega, s = std::sqrt(q * mu), delta = 1.633 * std::sqrt(mu / q);
  const double z = invert_profile_cubic(9.0 / (8.0 * Pr)), theta = 10.0 / 290.0;
  const double* r = row(side_face(1, 2));
  EXPECT_NEAR(r[4], 1.361 * s * radius * omega, 1e-12);
  EXPECT_NEAR(r[2], delta, 1e-15);
  EXPECT_NEAR(r[3], delta * z, 1e-15);
  EXPECT_NEAR(r[5], s * Te * theta * cp * 0.8165 / (z * Pr), 1e-9);
  EXPECT_NEAR(r[15], 300.0, 1e-9);
  EXPECT_EQ(r[9], 0.0);
}

// A zero Prandtl-like value leaves the ring without a thermal closed form
// instead of dividing by it.
TEST_F(WallBoundaryLayer, ClosedStreamlineWithoutThermalValue) {
  Build(3, true);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[kSlotT + 2] = 0.0;
  LinkAlong(2);
  LinkAlong(3);
  ASSERT_EQ(calc_boundary_layer(), 1);
  const double* r = row(side_face(0, 2));
  EXPECT_EQ(r[5], 0.0);
  EXPECT_TRUE(std::isfinite(r[3]));
  EXPECT_TRUE(std::isfinite(r[4]));
}

}  // namespace
