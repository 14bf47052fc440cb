// A stirred box (a paddle turning in a cylindrical rotating region of a
// closed tank of water) meshes and runs as the user runs it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "physics_cases.h"
#include "stirred_box.h"

namespace {

using physicstest::Project;
using stirredbox::kOmega;

// The goal's values (fifth column of its table), in iteration order.
std::vector<double> GoalValues(const Project& project, const std::string& goal) {
  std::ifstream table(project.Folder() / "Goals.DAT" / (goal + ".txt"));
  std::vector<double> values;
  for (std::string line; std::getline(table, line);) {
    double c[5];
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]) == 5)
      values.push_back(c[4]);
  }
  return values;
}

// The region's fluid meets the tank's across the cylinder's surface: the
// mesh gives those faces their neighbours, so the run joins the two fluids
// ring by ring and goes on into its iterations and results.
TEST(RotatingRegion, AStirredBoxMeshesAndItsRunJoinsTheTwoFluidsByRings) {
  Project project({}, stirredbox::ProjectText(2));
  ASSERT_TRUE(stirredbox::WriteModel(project.Folder()));
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err << project.Log();
  EXPECT_EQ(project.Log().find("Can't construct rings"), std::string::npos) << project.Log();
  EXPECT_EQ(project.Log().find("not available"), std::string::npos) << project.Log();
  EXPECT_TRUE(std::filesystem::exists(project.Folder() / "model.fld"));
}

// The water drags on the paddle against its turning, and the paddle sets
// the tank's water turning its way across the region's surface.
TEST(RotatingRegion, AStirredBoxRunsWithASteadyTorqueAndTheFluidTurningWithThePaddle) {
  Project project({}, stirredbox::ProjectText(120));
  ASSERT_TRUE(stirredbox::WriteModel(project.Folder()));
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err << project.Log();
  EXPECT_EQ(project.Log().find("not available"), std::string::npos) << project.Log();

  // The torque about the axis is negative and settles: on this coarse mesh
  // it keeps a wobble of some tenths from step to step, so steadiness is
  // measured on its means over the last two spans of 20 iterations.
  const std::vector<double> torque = GoalValues(project, "Torque");
  ASSERT_GE(torque.size(), 100u);
  constexpr size_t kSpan = 20;
  const auto mean = [&](size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < from + kSpan; ++i) sum += torque[i];
    return sum / kSpan;
  };
  const double last = mean(torque.size() - kSpan), before = mean(torque.size() - 2 * kSpan);
  EXPECT_LT(last, 0.0);
  EXPECT_NEAR(before, last, 0.1 * std::fabs(last));
  for (size_t i = torque.size() - kSpan; i < torque.size(); ++i) {
    EXPECT_LT(torque[i], 0.0) << "iteration " << i;
    EXPECT_NEAR(torque[i], last, 0.5 * std::fabs(last)) << "iteration " << i;
  }

  // Outside the region, all round the cylinder at mid-height, the tank's
  // water turns the paddle's way, more slowly than the region's rim: some
  // 0.14 omega r after these iterations. The same tank without a paddle
  // stays at rest (the still-water tests: 1e-12 omega r); while the frame's
  // terms did not balance for water at rest, it drifted at 0.02 omega r
  // there. Half the paddle's drive, 0.07, tells it from that drift.
  constexpr double kRimSpeed = kOmega * 0.018;
  constexpr double kDriven = 0.07;
  const std::vector<std::array<double, 3>> around = {
      {0.022, 0.0, 0.02}, {0.0, 0.022, 0.02}, {-0.022, 0.0, 0.02}, {0.0, -0.022, 0.02}};
  const std::vector<double> vx = project.Probe(around, "X-velocity");
  const std::vector<double> vy = project.Probe(around, "Y-velocity");
  ASSERT_EQ(vx.size(), around.size());
  ASSERT_EQ(vy.size(), around.size());
  for (size_t i = 0; i < around.size(); ++i) {
    const double x = around[i][0], y = around[i][1], r = std::hypot(x, y);
    const double tangential = (-y * vx[i] + x * vy[i]) / r;
    EXPECT_GT(tangential, kDriven * kOmega * r) << "at point " << i;
    EXPECT_LT(tangential, kRimSpeed) << "at point " << i;
  }

  // Inside the region, between the paddle's tips and the rim, the water
  // is carried round with the paddle: its velocity in the tank's frame
  // (the results file keeps the region's frame) runs the paddle's way,
  // below the speed of a rigid turn. The water starts at rest in the
  // tank's frame, and after these iterations it has taken some 0.25 to 0.3
  // of the paddle's speed beside the rim.
  const std::vector<std::array<double, 3>> inside = {
      {0.015, 0.0, 0.02}, {0.0, 0.015, 0.02}, {-0.015, 0.0, 0.02}, {0.0, -0.015, 0.02}};
  const std::vector<double> ux = project.Probe(inside, "X-velocity");
  const std::vector<double> uy = project.Probe(inside, "Y-velocity");
  ASSERT_EQ(ux.size(), inside.size());
  ASSERT_EQ(uy.size(), inside.size());
  for (size_t i = 0; i < inside.size(); ++i) {
    const double x = inside[i][0], y = inside[i][1], r = std::hypot(x, y);
    const double tangential = (-y * ux[i] + x * uy[i]) / r;
    EXPECT_GT(tangential, 0.0) << "inside at point " << i;
    EXPECT_LT(tangential, 1.05 * kOmega * r) << "inside at point " << i;
  }
}

}  // namespace
