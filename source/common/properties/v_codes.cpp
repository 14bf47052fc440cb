// Codes and small utility functions (see the header).
#include "common/properties/v_codes.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"

namespace {

// Goal parameter codes 0..63: 1, 0, or -1 for a code without a flag.
constexpr int8_t kGoalParamFlag[64] = {
    //0  1  2  3  4  5  6  7  8  9
    0, 1, 1, 0, 1, 1, 1, 0, 0, 0,   // 0
    0, 1, 1, 1, 1, 1, 0, 0, 0, 0,   // 10
    0, -1, -1, -1, -1, -1, -1, -1, 0, 0,  // 20
    0, -1, 1, 1, 1, 1, 1, 0, 0, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0,   // 40
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1,   // 50
    1, 1, 1, 1};                    // 60

//                         key:  0       1       2       3       4       5
constexpr double kConstantPairs[6][2] = {{1, 8}, {1, 8}, {1, 4}, {1, 4}, {1, 4}, {1, 4}};

// Index of the first value above x (values ascending).
int32_t first_above(double x, const double* values, int32_t n) {
  // Counts the values not above x, so equal ones are passed over: with {0, 1, 2} and x = 1 the
  // result is 2. It is n when no value lies above x.
  return static_cast<int32_t>(std::upper_bound(values, values + n, x) - values);
}

}  // namespace

// Zero, -10 and -20 are neither wall nor cell, so "not a wall" does not imply that a cell lies
// there.
int32_t is_wall_nb_code(int32_t code) { return (code < 0 && code != -10 && code != -20) ? 1 : 0; }

int32_t is_cell_nb_code(int32_t code) { return code > 0 ? 1 : 0; }

// With {0, 1, 2}, x = 1 gives 1, x = 2 gives 1 and x = 2.5 gives 2, so n - 1 marks a point past
// the end and is not an interval. A single value met exactly gives -1, like a point below it.
int32_t bsearch_interval(double x, const double* values, int32_t n) {
  if (n <= 0 || x < values[0]) return -1;
  if (x > values[n - 1]) return n - 1;
  if (x == values[n - 1]) return n - 2;
  return first_above(x, values, n) - 1;
}

// The flag is set before the recursion, which ends the walk on the closed loops of the box.
// Corners flagged on entry are not entered, so the caller must initialise the array.
void mark_connected_vertices(int corner, uint8_t visited[8], const uint8_t cut_edge[12]) {
  if (visited[corner] != 0) return;
  visited[corner] = 1;
  for (int e : kCornerEdges[corner]) {
    if (cut_edge[e] != 0) continue;
    const int other = kEdgeCorners[e][0] == corner ? kEdgeCorners[e][1] : kEdgeCorners[e][0];
    mark_connected_vertices(other, visited, cut_edge);
  }
}

// The interval search gives the last line a different rule (n-2 when equal),
// which would drop a line lying exactly on an edge's high corner; the lines
// of an edge follow the one rule s < c <= t throughout.
void collect_edge_xstack_crossings(const double corners[8][3], const double* const lines[3],
                                   const int32_t n[3], int32_t count[12], int32_t first[12]) {
  for (int e = 0; e < 12; ++e) {
    const int a = edge_axis(e);
    const double s = corners[kEdgeCorners[e][0]][a];
    const double t = corners[kEdgeCorners[e][1]][a];
    const int32_t lo = first_above(s, lines[a], n[a]);
    const int32_t hi = first_above(t, lines[a], n[a]);
    first[e] = lo;
    count[e] = std::max(0, hi - lo);
  }
}

namespace {

// 0 below m - o, 1 from m + o on, a sine ramp between (pi/2 as 1.5707963);
// with o = 0 the two bounds meet and the ramp is never reached.
double smooth_step(double r, double m, double o) {
  if (r < m - o) return 0;
  if (r >= m + o) return 1;
  return (std::sin((r - m) * 1.5707963 / o) + 1) / 2;
}

}  // namespace

void calc_bl_sigma_weights(const BlBlendSettings& s, double sigma_fe, double thickness, bool neutral,
                           double delta, double delta_T, double gap, double h, double* sigma, double* sigma_T) {
  if (neutral) {
    *sigma = *sigma_T = 1;
    return;
  }
  // A Sigma_FE outside 0..1 counts as 0, which puts the tanh centre u at the low setting.
  const double e = (sigma_fe < 0 || sigma_fe > 1) ? 0 : sigma_fe;
  const double u = (1 - e) * s.low + e * s.high;
  const double r1 = gap != 0 ? delta / gap : 0;
  const double r2 = gap != 0 ? delta_T / gap : 0;
  *sigma = smooth_step(r1, s.centre, s.half_width);
  *sigma_T = smooth_step(r2, s.centre, s.half_width);
  // The step weights are already stored here, so leaving early keeps them. The tanh weights below
  // can only raise them.
  if (thickness <= 0 || s.width == 0 || h == 0) return;
  // The weight is 0.5 where delta / h equals u, and about 0.88 half a width above it.
  const double t1 = (std::tanh((delta / h - u) * 2 / s.width) + 1) / 2;
  const double t2 = (std::tanh((delta_T / h - u) * 2 / s.width) + 1) / 2;
  *sigma = std::max(*sigma, t1);
  *sigma_T = std::max(*sigma_T, t2);
}

BlBlendSettings bl_blend_settings(const double* a) {
  return {a[kBlBlendSlots[0]], a[kBlBlendSlots[1]], a[kBlBlendSlots[2]], a[kBlBlendSlots[3]], a[kBlBlendSlots[4]]};
}

void calc_bl_sigma_at(const BlBlendSettings& s, const FACE_W* face, const double* record, int32_t iteration,
                      double delta, double delta_T, double gap, double h, double* sigma, double* sigma_T) {
  const CV* cell = face != nullptr ? face->r_cv : nullptr;
  const bool nonnewton = cell != nullptr && cell->subdomain != nullptr && cell->subdomain->NONNEWTON != 0;
  const double sigma_fe = record != nullptr ? record[BL_SIGMA_FE] : 0.0;
  const double thickness = record != nullptr ? record[BL_DELTA] : 0.0;
  calc_bl_sigma_weights(s, sigma_fe, thickness, iteration == 0 || nonnewton, delta, delta_T, gap, h, sigma, sigma_T);
}

int32_t get_goal_param_flag(int32_t code) {
  return (code >= 0 && code < 64) ? kGoalParamFlag[code] : -1;
}

double const_half(double) { return 0.5; }

// For kinds 0 and 1 only flag changes the values, since the rows that flag2 selects are equal. For
// other kinds flag2 alone decides between {1, 8} and {1, 4}.
void get_constant_pair(int32_t flag, int32_t flag2, int32_t, int32_t kind, double* d1, double* d2) {
  int32_t key;
  if (kind == 0) key = flag != 0 ? 0 : (flag2 != 0 ? 4 : 2);
  else if (kind == 1) key = flag != 0 ? 1 : (flag2 != 0 ? 5 : 3);
  else key = flag2 != 0 ? 0 : 2;
  *d1 = kConstantPairs[key][0];
  *d2 = kConstantPairs[key][1];
}

bool is_goal_code_in_set(int32_t code) {
  switch (code) {
    case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 13: case 15: case 16: case 19:
    case 21: case 22: case 23: case 32: case 33: case 34: case 37: case 38: case 39: case 40:
    case 41: case 42: case 43: case 47: case 61: case 62: case 63:
      return true;
    default:
      return false;
  }
}
