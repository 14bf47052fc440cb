// The particle-tracker exchange on the fixture cube: steps inside a cell,
// out of it, from a cell side and from outside the mesh; the gas of a cell
// without density; and the droplet records.
#include "viewer/eval/ptk_exchange.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "loaded_cube_in_process.h"
#include "support/field_fixture.h"
#include "common/results/flowpath_records.h"
#include "viewer/paths/w_flowpath2.h"

namespace {

// The defaults are values the tests do not expect back, so an output that the exchange leaves
// unwritten shows up in the checks.
struct SGas {
  double end[3];
  double u = 0, v = 0, w = 0, p = 0, T = 0, outside = -1;
  int32_t code = -7, cell = -7;
};

// The end point goes in as the wanted target and comes back as the point reached, so it is held in
// the result and not passed from the argument.
SGas Step(std::array<double, 3> from, std::array<double, 3> to) {
  SGas g;
  g.end[0] = to[0], g.end[1] = to[1], g.end[2] = to[2];
  PTK_GET_GAS(&from[0], &from[1], &from[2], &g.end[0], &g.end[1], &g.end[2], &g.u, &g.v, &g.w, &g.p, &g.T,
              &g.outside, &g.code, &g.cell);
  return g;
}

using ParticleExchange = evaltest::CubeInProcess;

// The exchange reports the field's pressure plus the reference pressure of the region around the
// point; a point without a cell or region adds 0.
double ReferencePressure(const double p[3]) {
  const CV* cv = find_cv_by_point(p, nullptr, nullptr);
  return cv != nullptr && cv->subdomain != nullptr ? cv->subdomain->P_ref : 0.0;
}

// The gas is taken at the end of the step, not at its start: v is 3x = 1.35 at x = 0.45, where the
// start would give 0.9, and T is 300 + 4.5 + 6 + 9 = 319.5.
TEST_F(ParticleExchange, AStepInsideTheCellKeepsItsEnd) {
  const SGas g = Step({0.3, 0.3, 0.3}, {0.45, 0.3, 0.3});
  EXPECT_EQ(g.code, PTK_INSIDE);
  EXPECT_EQ(g.end[0], 0.45);
  EXPECT_NEAR(g.u, -0.9, 1e-9);
  EXPECT_NEAR(g.v, 1.35, 1e-9);
  EXPECT_NEAR(g.w, 0.0, 1e-9);
  EXPECT_NEAR(g.T, 300 + 10 * 0.45 + 20 * 0.3 + 30 * 0.3, 1e-9);
  const double at[3] = {0.45, 0.3, 0.3};
  EXPECT_NEAR(g.p, 101325.0 + ReferencePressure(at), 1e-6);
  EXPECT_EQ(g.outside, 0.0);
}

TEST_F(ParticleExchange, AStepOutOfTheCellEndsExactlyOnItsSide) {
  const SGas g = Step({0.3, 0.3, 0.3}, {0.6, 0.3, 0.3});
  EXPECT_EQ(g.code, PTK_LEFT_CELL);
  // Exact equality is meant: the end lies on the side itself, which is where the next step then
  // starts.
  EXPECT_EQ(g.end[0], 0.5);
  EXPECT_DOUBLE_EQ(g.end[1], 0.3);
}

// A point at x = 0.5 belongs to two cells, and the heading decides between them. Taking the cell
// behind would end the step at once with no progress, so the cell found at x = 0.6 is the expected
// one.
TEST_F(ParticleExchange, AStartOnASideHeadingAcrossTakesTheNeighbour) {
  const double beyond[3] = {0.6, 0.3, 0.3};
  const BRICK* next = find_brick_by_point(beyond, nullptr);
  ASSERT_NE(next, nullptr);
  const SGas g = Step({0.5, 0.3, 0.3}, {0.6, 0.3, 0.3});
  EXPECT_EQ(g.code, PTK_INSIDE);
  EXPECT_EQ(g.cell, next->cell);
}

// No cell is found, so the gas is a fixed one at rest, 100000 and 300, with the outside mark set
// and cell -1.
TEST_F(ParticleExchange, AStartOutsideTheMeshGivesTheOutsideGas) {
  const SGas g = Step({2, 2, 2}, {2.1, 2, 2});
  EXPECT_EQ(g.code, PTK_OUTSIDE);
  EXPECT_EQ(g.p, 100000.0);
  EXPECT_EQ(g.T, 300.0);
  EXPECT_EQ(g.outside, 1.0);
  EXPECT_EQ(g.u, 0.0);
  EXPECT_EQ(g.v, 0.0);
  EXPECT_EQ(g.w, 0.0);
  EXPECT_EQ(g.cell, -1);
}

TEST_F(ParticleExchange, GasWithoutDensityIsAtRestAt300K) {
  std::vector<double> kept;
  // Density is zeroed in the first cv of every cell, so no neighbour can lend a nonzero one to the
  // point's value.
  for (int32_t c = 0; c < nCells; ++c) {
    kept.push_back(Cells[c]->cv[0].U[testsupport::FIELD_SLOT_RHO]);
    Cells[c]->cv[0].U[testsupport::FIELD_SLOT_RHO] = 0.0;
  }
  const SGas g = Step({0.3, 0.3, 0.3}, {0.45, 0.3, 0.3});
  // Put back before the checks, so the field is whole again whatever they find.
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].U[testsupport::FIELD_SLOT_RHO] = kept[size_t(c)];
  EXPECT_EQ(g.code, PTK_INSIDE);
  EXPECT_EQ(g.u, 0.0);
  EXPECT_EQ(g.v, 0.0);
  EXPECT_EQ(g.T, 300.0);
  EXPECT_TRUE(std::isfinite(g.p));
}

// One null among the arguments, here the last, is enough to stop the call before it writes the
// others; the 7s would reveal a write.
TEST_F(ParticleExchange, ANullArgumentWritesNothing) {
  double x = 0.3, y = 0.3, z = 0.3, x1 = 0.45, y1 = 0.3, z1 = 0.3, u = 7, v = 7, w = 7, p = 7, T = 7, o = 7;
  int32_t code = 7;
  PTK_GET_GAS(&x, &y, &z, &x1, &y1, &z1, &u, &v, &w, &p, &T, &o, &code, nullptr);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(u, 7.0);
}

// Kept at namespace scope because the sink is a lambda without captures and can reach nothing
// local.
std::vector<SDropRecord> Drops;

// Of the three calls, the first has no sink and is dropped, so two records arrive. The third has
// density 0 and is still delivered, with a diameter of 0 in place of a division by zero.
TEST(DropMonitor, HandsTheDropToTheSink) {
  double t = 1, x = 0.1, y = 0.2, z = 0.3, q = 0.5, mass = 1e-9, density = 1000;
  Drops.clear();
  const drop_sink_fn product = DropMonitorSink;
  ASSERT_NE(product, nullptr);
  DropMonitorSink = nullptr;
  DROP_MONITOR(&t, &x, &y, &z, &q, &q, &q, &q, &mass, &density, nullptr);  // nothing selected
  DropMonitorSink = [](const SDropRecord& r) { Drops.push_back(r); };
  DROP_MONITOR(&t, &x, &y, &z, &q, &q, &q, &q, &mass, &density, nullptr);
  double none = 0.0;
  DROP_MONITOR(&t, &x, &y, &z, &q, &q, &q, &q, &mass, &none, nullptr);
  // The library's sink is restored before the assertion, which could leave the test early.
  DropMonitorSink = product;
  ASSERT_EQ(Drops.size(), 2u);
  // The diameter of a sphere of that mass: the cube root of 6 * 1e-9 / (pi * 1000), about 1.24e-4.
  EXPECT_NEAR(Drops[0].values[4], std::cbrt(6.0 / 3.14159265 * mass / density), 1e-12);
  EXPECT_EQ(Drops[0].values[5], density);
  EXPECT_EQ(Drops[0].values[6], 1.0);
  EXPECT_EQ(Drops[1].values[4], 0.0);  // no density, no diameter
  EXPECT_EQ(Drops[1].point[2], 0.3);
}

// The library's own sink: a drop becomes a point of the trajectory selected
// for drops, at the drop's time, the length grown by the way from the last
// point, with the particle values of the drop's state.
TEST_F(ParticleExchange, DropsBecomePointsOfTheSelectedTrajectory) {
  FP_TRAJECTORY trajectory;
  FP_OPTIONS settings{};
  int32_t rows[] = {5, 6, 10, 11, 12};  // temperature, diameter, time, length, x
  settings.particle_params = rows;
  settings.particle_param_count = 5;
  double mass = 2e-9, density = 1500, q1 = 1, q2 = 2, q3 = 0, q4 = 350;
  const auto drop = [&](double time, double x) {
    double y = 0.3, z = 0.3;
    DROP_MONITOR(&time, &x, &y, &z, &q1, &q2, &q3, &q4, &mass, &density, nullptr);
  };
  drop(0.5, 0.3);  // nothing selected yet
  SelectDropTrajectory(&trajectory, &settings);
  drop(0.5, 0.3);
  drop(0.75, 0.6);
  // Deselected while the trajectory still exists, since the selection points at locals of this
  // test; the drop that follows must add nothing.
  SelectDropTrajectory(nullptr, nullptr);
  drop(1.0, 0.7);
  ASSERT_EQ(trajectory.point_count, 2);
  EXPECT_EQ(trajectory.time, 0.75);
  // The way from x = 0.3 to 0.6; the tolerance leaves room for float rounding, as stored positions
  // are compared as floats.
  EXPECT_NEAR(trajectory.length, 0.3, 1e-7);
  EXPECT_EQ(trajectory.times.data[0], 0.5f);
  EXPECT_EQ(trajectory.lengths.data[0], 0.0f);
  EXPECT_EQ(trajectory.positions.data[3], 0.6f);
  EXPECT_EQ(trajectory.flags.data[1], 1);
  // Each point holds five values in the order of the requested rows, so the second point starts at
  // index 5.
  const double* second = trajectory.particle_values.data + 5;
  EXPECT_EQ(second[0], 350.0);
  // Here 1.90986 is 6 / pi, giving the cube root of 2.5465e-12, about 1.366e-4.
  EXPECT_NEAR(second[1], std::cbrt(1.9098593192850766 * mass / density), 1e-15);
  EXPECT_EQ(second[2], 0.75);
  EXPECT_NEAR(second[3], 0.3, 1e-7);
  EXPECT_EQ(second[4], 0.6);
}

// The sum is global and may already hold something, so only the change is checked; the call with a
// null value adds nothing.
TEST(ParticleSource, PutGasAddsToTheSum) {
  const double before = ParticleSourceSum;
  double value = 2.5;
  PTK_PUT_GAS(&value, nullptr, nullptr, nullptr, nullptr, nullptr);
  PTK_PUT_GAS(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ParticleSourceSum, before + 2.5);
}

}  // namespace
