// Codes and small utility functions: interval searches, the corner walk,
// the lines on each brick edge and the goal-code tables.
#include <gtest/gtest.h>

#include <cmath>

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
  const SBlSigmaSettings s{0.5, 0.1, 0.2, 0.3, 0.7};
  double sigma = -1, sigma_T = -1;
  calc_bl_sigma_weights(s, 0.5, 0, false, 0.2, 0.8, 1.0, 1.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 0.0);
  EXPECT_EQ(sigma_T, 1.0);
  calc_bl_sigma_weights(s, 0.5, 0, false, 0.5, 0.5, 1.0, 1.0, &sigma, &sigma_T);
  EXPECT_NEAR(sigma, 0.5, 1e-12);
  calc_bl_sigma_weights(s, 0.5, 1, false, 0.2, 0.2, 1.0, 0.1, &sigma, &sigma_T);
  EXPECT_NEAR(sigma, (std::tanh((2.0 - 0.5) * 2 / 0.2) + 1) / 2, 1e-12);
  const SBlSigmaSettings flat{0.5, 0.0, 0.0, 0.3, 0.7};
  calc_bl_sigma_weights(flat, 0.5, 1, false, 0.5, 0.4, 1.0, 0.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 1.0);
  EXPECT_EQ(sigma_T, 0.0);
  calc_bl_sigma_weights(s, 0.5, 1, true, 0.0, 0.0, 0.0, 0.0, &sigma, &sigma_T);
  EXPECT_EQ(sigma, 1.0);
  EXPECT_EQ(sigma_T, 1.0);
}

}  // namespace
