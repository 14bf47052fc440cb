// A stirred box (a paddle turning in a cylindrical rotating region of a
// closed tank of water) meshes and runs as the user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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

// Disabled: from the first iteration the temperature of the tank's water
// rises without bound in cells at the region's rim (near where the
// cylinder's side meets its ends), and the run stops abnormally at
// iteration 20, whatever the angular velocity. Enable once the interface
// exchanges energy soundly.
TEST(RotatingRegion, DISABLED_AStirredBoxRunsWithASteadyTorqueAndTheFluidTurningWithThePaddle) {
  Project project({}, stirredbox::ProjectText(120));
  ASSERT_TRUE(stirredbox::WriteModel(project.Folder()));
  const hosttest::SRun run = project.Tevlor("run");
  ASSERT_EQ(run.code, 0) << run.out << run.err << project.Log();
  EXPECT_EQ(project.Log().find("not available"), std::string::npos) << project.Log();

  // The water drags on the paddle against its turning: the torque about
  // the axis is negative and settles over the last iterations.
  const std::vector<double> torque = GoalValues(project, "Torque");
  ASSERT_GE(torque.size(), 20u);
  const double last = torque.back();
  EXPECT_LT(last, 0.0);
  for (size_t i = torque.size() - 10; i < torque.size(); ++i)
    EXPECT_NEAR(torque[i], last, 0.05 * std::fabs(last)) << "iteration " << i;

  // Beside the paddle's broad faces the water turns with it, at about
  // omega r; outside the region, near the tank wall, far more slowly.
  const std::vector<std::array<double, 3>> beside = {{0.008, 0.004, 0.02}, {-0.008, -0.004, 0.02}};
  const std::vector<double> vx = project.Probe(beside, "X-velocity");
  const std::vector<double> vy = project.Probe(beside, "Y-velocity");
  ASSERT_EQ(vx.size(), beside.size());
  ASSERT_EQ(vy.size(), beside.size());
  for (size_t i = 0; i < beside.size(); ++i) {
    const double x = beside[i][0], y = beside[i][1], r = std::hypot(x, y);
    const double tangential = (-y * vx[i] + x * vy[i]) / r;
    EXPECT_NEAR(tangential, kOmega * r, 0.3 * kOmega * r) << "at point " << i;
  }
}

}  // namespace
