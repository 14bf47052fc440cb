// Codes and small utility functions: interval searches, the corner walk,
// the lines on each brick edge and the goal-code tables.
#include <gtest/gtest.h>

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_codes.h"

namespace {

TEST(VCodes, BsearchIntervalFollowsItsTable) {
  const double v[3] = {1, 2, 3};
  struct {
    double x;
    int32_t expected;
  } cases[] = {{0, -1}, {1, 0}, {1.5, 0}, {2, 1}, {2.5, 1}, {3, 1}, {4, 2}};
  for (const auto& c : cases) EXPECT_EQ(bsearch_interval(c.x, v, 3), c.expected) << c.x;
  EXPECT_EQ(bsearch_interval(1, v, 0), -1);
}

// Lines lying exactly on an edge's high corner belong to the edge, also
// when that corner is the last line of the axis: one rule, s < c <= t.
TEST(VCodes, EdgeLinesFollowOneRuleUpToTheLastLine) {
  double corners[8][3];
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) corners[c][a] = ((c >> a) & 1) ? 2.0 : 1.0;
  const double x[4] = {0.5, 1.0, 1.5, 2.0};
  const double y[2] = {5, 6};
  const double z[3] = {1.0, 1.2, 3.0};
  const double* lines[3] = {x, y, z};
  const int32_t n[3] = {4, 2, 3};
  int32_t count[12], first[12];
  collect_edge_xstack_crossings(corners, lines, n, count, first);
  EXPECT_EQ(count[4], 2);  // x: 1.5 and 2.0
  EXPECT_EQ(first[4], 2);
  EXPECT_EQ(count[8], 0);  // y: all lines beyond the edge
  EXPECT_EQ(count[0], 1);  // z: 1.2 only
  EXPECT_EQ(first[0], 1);
}

TEST(VCodes, MarkConnectedVerticesStopsAtCutEdges) {
  uint8_t visited[8] = {};
  uint8_t cut[12] = {};
  mark_connected_vertices(0, visited, cut);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(visited[c], 1) << c;
  uint8_t visited2[8] = {};
  cut[0] = cut[4] = cut[8] = 1;
  mark_connected_vertices(0, visited2, cut);
  EXPECT_EQ(visited2[0], 1);
  for (int c = 1; c < 8; ++c) EXPECT_EQ(visited2[c], 0) << c;
}

TEST(VCodes, GoalTablesAndNeighbourCodes) {
  EXPECT_EQ(get_goal_param_flag(64), -1);
  EXPECT_EQ(get_goal_param_flag(21), -1);
  EXPECT_EQ(get_goal_param_flag(47), 1);
  EXPECT_EQ(get_goal_param_flag(51), 0);
  EXPECT_TRUE(is_goal_code_in_set(62));
  EXPECT_FALSE(is_goal_code_in_set(5));
  double d1 = 0, d2 = 0;
  get_constant_pair(0, 1, 0, 1, &d1, &d2);
  EXPECT_EQ(d1, 1);
  EXPECT_EQ(d2, 4);
  EXPECT_EQ(is_wall_nb_code(-10), 0);
  EXPECT_EQ(is_wall_nb_code(-3), 1);
  EXPECT_EQ(is_cell_nb_code(0), 0);
}

// Sigma and Sigma_T: the smooth step of delta / gap, raised by the tanh
// term when the wall has a boundary layer; a zero width or height leaves
// the step value, never a division by 0.
TEST(VCodes, BoundaryLayerWeights) {
  const BlBlendSettings s{0.5, 0.1, 0.2, 0.3, 0.7};
  double sigma = -1, sigma_T = -1;
  calc_bl_sigma_weights(s, 0.5, 0, false, 0.2, 0.8, 1.0, 1.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 0.0);
  EXPECT_EQ(sigma_T, 1.0);
  calc_bl_sigma_weights(s, 0.5, 0, false, 0.5, 0.5, 1.0, 1.0, &sigma, &sigma_T);
  EXPECT_NEAR(sigma, 0.5, 1e-12);
  calc_bl_sigma_weights(s, 0.5, 1, false, 0.2, 0.2, 1.0, 0.1, &sigma, &sigma_T);
  EXPECT_NEAR(sigma, (std::tanh((2.0 - 0.5) * 2 / 0.2) + 1) / 2, 1e-12);
  const BlBlendSettings flat{0.5, 0.0, 0.0, 0.3, 0.7};
  calc_bl_sigma_weights(flat, 0.5, 1, false, 0.5, 0.4, 1.0, 0.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 1.0);
  EXPECT_EQ(sigma_T, 0.0);
  calc_bl_sigma_weights(s, 0.5, 1, true, 0.0, 0.0, 0.0, 0.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 1.0);
  EXPECT_EQ(sigma_T, 1.0);
}

// The weights of a wall face from its boundary-layer record: delta / gap
// 0.45 and delta_T / gap 0.55 sit on the step's ramp (0.1464..., 0.8535...);
// a positive thickness adds the tanh term about u = (1 - e) L + e H, e the
// record's Sigma_FE, or 0 when it lies outside [0, 1]. Iteration 0 and a
// non-Newtonian region give 1, 1.
TEST(VCodes, BoundaryLayerWeightsOfAFace) {
  const BlBlendSettings s{0.5, 0.1, 0.2, 0.3, 0.7};
  constexpr double kStep = 0.1464466141, kStepT = 0.8535533859;
  constexpr double kLow = 0.9525741268, kLowT = 0.9933071491;  // u = L
  struct Case {
    const char* id;
    bool has_record;
    double sigma_fe;
    double thickness;
    int32_t iteration;
    int32_t nonnewton;
    double sigma, sigma_T;
  } cases[] = {
      {"Sigma_FE 0.5: u halfway", true, 0.5, 0.45, 3, 0, 0.2689414214, kStepT},
      {"Sigma_FE 0: u = L", true, 0.0, 0.45, 3, 0, kLow, kLowT},
      {"Sigma_FE 1: u = H, the step is larger", true, 1.0, 0.45, 3, 0, kStep, kStepT},
      {"Sigma_FE above 1 counts as 0", true, 1.5, 0.45, 3, 0, kLow, kLowT},
      {"Sigma_FE below 0 counts as 0", true, -0.2, 0.45, 3, 0, kLow, kLowT},
      {"a negative thickness: the step only", true, 0.0, -0.45, 3, 0, kStep, kStepT},
      {"no thickness: the step only", true, 0.0, 0.0, 3, 0, kStep, kStepT},
      {"no record: the step only", false, 0.0, 0.0, 3, 0, kStep, kStepT},
      {"iteration 0", true, 0.0, 0.45, 0, 0, 1.0, 1.0},
      {"a non-Newtonian region", true, 0.0, 0.45, 3, 1, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SUBDOMAIN region{};
    region.NONNEWTON = c.nonnewton;
    CV cell{};
    cell.subdomain = &region;
    FACE_W face{};
    face.r_cv = &cell;
    double record[BL_MIN_STRIDE] = {};
    record[BL_DELTA] = c.thickness;
    record[BL_SIGMA_FE] = c.sigma_fe;
    double sigma = -1, sigma_T = -1;
    calc_bl_sigma_at(s, &face, c.has_record ? record : nullptr, c.iteration, 0.45, 0.55, 1.0, 1.0, &sigma, &sigma_T);
    EXPECT_NEAR(sigma, c.sigma, 1e-7);
    EXPECT_NEAR(sigma_T, c.sigma_T, 1e-7);
  }
}

}  // namespace
