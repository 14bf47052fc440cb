// A fan of two sides through whole steps of the driver: the channel's two
// ends are its sides, and at every step the faces of its second side
// follow the flow and the values that its first side's faces take in.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/flow_channel.h"
#include "solver/core/models/v_fan_table.h"

namespace {

using coretest::channel_sides;
using coretest::g_internal_fan;

class TwoSidedFan : public coretest::FlowChannel {};

// Side 1 at x+ blows into the channel (along -x); side 2 at x- draws the
// water out of it, its direction given askew.
int32_t fan_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  const int32_t code = channel_sides(face, values);
  const int side = face->get_brick_side();
  if (side == 1) values[1] = -1.0, values[2] = 0.0;
  if (side == 0) values[1] = -1.0, values[2] = 0.5;
  return code;
}

// The mass flow n . B A through the faces of one end.
double end_flow(int side) {
  double sum = 0.0;
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    if (w->get_brick_side() != side) continue;
    const double* B = fw_U[w->fid];
    sum += (w->normal[0] * B[1] + w->normal[1] * B[2] + w->normal[2] * B[3]) * w->area;
  }
  return sum;
}

// With the fan's temperature and turbulence left to the flow, a step
// gives side 2 exactly the mass flow that side 1 takes in, in the other
// direction, and side 1's faces the volume-weighted mean heat value of the
// cells by side 2.
TEST_F(TwoSidedFan, SecondSideFollowsTheFirstSidesFlowAndValues) {
  constexpr int32_t kCells = 6, kCross = 2;
  constexpr double kCell = 0.001, kArea = kCell * kCell;
  g_internal_fan = true;
  FlowServices.face_bc_values = fan_sides;
  Build(kCells, kCross, kCell);
  const int32_t n = cells_->record(0).n_total;
  cells_->record(0).state_size = n;  // the state the fan faces carry: the whole vector, as the layout keeps it
  std::vector<double> integrals(kFanIntegrals, 0.0);
  const double flow[2] = {0.0, 0.03 * kArea}, rise[2] = {200.0, 0.0};
  SFanTableFan fan{2, flow, rise, 2, 0.0, 1};
  fan.integrals = integrals.data();
  fan.fixed_temperature = fan.fixed_turbulence = 1;
  fan_table_set(&fan, 1, nFw_total);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const int side = Fw_total[f].get_brick_side();
    if (side <= 1) {
      ASSERT_TRUE(fan_table_add_face(f, 0, side == 1 ? 1 : 2, Fw_total[f].area));
    }
  }
  bind_fan_services();
  Start(kCells, kCross);
  // The cells by side 2 at two temperatures.
  for (int32_t j = 0; j < kCross; ++j) {
    CV* cv = cells_->cell(0, j, 0);
    cv->U[kHeat] *= j == 0 ? 1.01 : 1.05;
    cv->Us[kHeat] = cv->U[kHeat];
  }
  // The first step makes the cells' flow; the fan follows it from the
  // second on (equal flows through the two faces of side 2 weigh their
  // cells' values equally).
  Steps(1);
  double mean = 0.0;
  for (int32_t j = 0; j < kCross; ++j) mean += cells_->cell(0, j, 0)->U[kHeat] / kCross;
  Steps(1);
  ASSERT_EQ(Face_fo.count, 2 * kCross);
  const double taken_in = end_flow(1);
  ASSERT_GT(taken_in, 0.0);
  EXPECT_NEAR(end_flow(0), -taken_in, 1e-12 * taken_in);
  EXPECT_GT(integrals[4 * n], 0.0);  // the first side's flow into the fluid
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    if (w->get_brick_side() == 1) {
      EXPECT_NEAR(fw_U[w->fid][kHeat], mean, 1e-9 * mean) << o;
    }
  }
}

}  // namespace
