// The geometry conservation check. See 3c_consv.h.
//
// Every step works on the cut item of the active geometry (mr_get_active).
// Across a side, edge j of the side (the order p0, p1, q0, q1 of
// kSideEdges) meets edge j of the opposite side in the neighbour.
#include "common/mesh/3c_consv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "platform/win/clock.h"

namespace {

const char kModule[] = "3c_consv";
constexpr int kMaxPasses = 30;
constexpr int kStallPass = 22;  // from this pass a repeated warning count ends the loop
constexpr double kNudge = 1e-6;
constexpr double kAlmostZero = 9.53e-07;
constexpr double kAlmostOne = 0.999999047;

// The four children of a refined neighbour that touch side s of a brick.
const int kTouching[6][4] = {{1, 3, 5, 7}, {0, 2, 4, 6}, {2, 3, 6, 7}, {0, 1, 4, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}};
// For edge j of a side: the positions in kTouching of the children giving its two halves.
const int kHalves[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};

// The leaves by cell number (scan order) with their six neighbours, kept for
// the passes of one conservation: each pass would otherwise search every
// neighbour twice. The passes change brick states and cut items, never the
// leaves.
constexpr int32_t kNoNeighbour = -1;  // outside the domain
constexpr int32_t kNotALeaf = -2;     // a neighbour with children
std::vector<std::array<BRICK*, 6>> g_neighbours;

// Beside them, what a pass needs to tell the leaves it cannot change from
// those it must visit without reading the bricks and their cut items (most
// leaves are solid, or fluid among fluid leaves, and a settled cut changes
// no more): copies of every leaf's state and of its cut item's sides,
// noted by the first pass over a geometry and refreshed after every step
// that ran, which changes only its own brick.
struct SLeafTable {
  int32_t noted_geometry = -1;  // the geometry whose cuts the copies hold, -1 for none
  std::vector<BRICK*> leaves;
  std::vector<std::array<int32_t, 6>> cells;  // the neighbours' cells, kNoNeighbour, kNotALeaf
  std::vector<int8_t> levels;
  std::vector<int8_t> states;
  std::vector<uint8_t> settled;  // the cut item is what a plane refresh of it gives (its mark says so)
  // Every leaf of the same level across a side sees the leaf back across
  // the opposite side: the leaves beside a leaf are then the leaves it
  // lists, and the candidates are noted that way.
  bool symmetric = true;
  std::vector<uint8_t> refined;  // below the finest level with a neighbour that has children
  std::vector<int32_t> slot;     // its cut item's sides in `sides`, or -1 without an item
  std::vector<std::array<double, 6>> sides;
  std::vector<uint32_t> due;  // the leaves a step visits, where that is known before the step
  // One bit per leaf, the leaves a pass tests: the cut leaves and the
  // leaves beside a leaf that is not fluid, or beside a neighbour with
  // children or of another level. A fluid leaf among fluid leaves of its
  // own level is quiet for both steps, and so is a solid leaf, so any leaf
  // without its bit is. Bits are only added: a leaf noted cut sets its
  // own, a leaf noted or turning other than fluid its neighbours'.
  std::vector<uint64_t> candidates;
  std::vector<uint64_t> fixed_candidates;  // the part of them the leaves alone fix
};
SLeafTable g_table;

int note_neighbours(BRICK* b, void*) {
  const auto cell = static_cast<size_t>(b->cell);
  g_table.leaves[cell] = b;
  g_table.levels[cell] = b->level;
  for (int s = 0; s < 6; ++s) {
    BRICK* n = b->get_neighbour_periodic(s);
    g_neighbours[cell][s] = n;
    g_table.cells[cell][s] = n == nullptr ? kNoNeighbour : n->is_leaf() ? n->cell : kNotALeaf;
    if (n != nullptr && !n->is_leaf() && b->level < MaxLevel) g_table.refined[cell] = 1;
  }
  return 1;
}

inline int opposite(int side) { return side ^ 1; }

// The candidates the leaves alone fix, and whether the same-level
// neighbours are symmetric.
void note_fixed_candidates() {
  for (size_t cell = 0; cell < g_table.leaves.size(); ++cell) {
    bool fixed = false;
    for (int s = 0; s < 6; ++s) {
      const int32_t n = g_table.cells[cell][s];
      if (n == kNoNeighbour) continue;
      const auto across = static_cast<size_t>(n);
      if (n == kNotALeaf || g_table.levels[across] != g_table.levels[cell]) fixed = true;
      else if (g_table.cells[across][opposite(s)] != static_cast<int32_t>(cell)) g_table.symmetric = false;
    }
    if (fixed) g_table.fixed_candidates[cell / 64] |= uint64_t{1} << (cell % 64);
  }
}

inline void add_candidate(size_t cell) { g_table.candidates[cell / 64] |= uint64_t{1} << (cell % 64); }

// The leaves beside a leaf that is not fluid are candidates.
void add_neighbour_candidates(size_t cell) {
  for (const int32_t n : g_table.cells[cell])
    if (n >= 0) add_candidate(static_cast<size_t>(n));
}

BRICK* neighbour_of(const BRICK* b, int side) {
  const auto cell = static_cast<size_t>(b->cell);
  if (b->cell >= 0 && cell < g_neighbours.size()) return g_neighbours[cell][side];
  return b->get_neighbour_periodic(side);
}

inline bool is_cut(const BRICK* b) { return b->state == BRICK_PARTIAL || b->state == BRICK_IRREGULAR; }

MFW* active_item(const BRICK* b) {
  return (b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0) ? mr_get_active(b->md->mr) : nullptr;
}

const MFW* item_of(const BRICK* b) { return active_item(b); }

// Writes a side fraction; a new value (bit for bit) makes the refresh unknown.
void set_side(MFW* m, int side, double value) {
  if (std::memcmp(&m->side[side], &value, sizeof value) != 0) m->refresh = MFW_REFRESH_UNKNOWN;
  m->side[side] = value;
}

// The item of a step that writes its sides, plane or edges: what a plane
// refresh of it would do is no longer known.
MFW* item_to_change(const BRICK* b) {
  MFW* m = active_item(b);
  if (m != nullptr) m->refresh = MFW_REFRESH_UNKNOWN;
  return m;
}

// A side's fraction as a neighbour sees it: 1 fluid, 0 solid, else its item's.
double facing_fraction(const BRICK* b, int side) {
  if (b->state == BRICK_FLUID) return 1.0;
  if (b->state == BRICK_SOLID) return 0.0;
  const MFW* m = item_of(b);
  return m != nullptr ? m->side[side] : 0.0;
}

// Makes the brick a single-item brick in `state` for the active geometry.
MFW* reset_item(BRICK* b, int8_t state) {
  ensure_brick_geometry(b, Geometries.current);
  if (!reset_md_mr(b, state)) return nullptr;
  b->state = state;
  if (b->md->mr == nullptr) return nullptr;
  b->md->mr->items[0].key = Geometries.current;
  return &b->md->mr->items[0];
}

void make_solid(BRICK* b) { reset_item(b, BRICK_SOLID); }

// A fluid brick that becomes cut: everything open, the side `side` from the source edges.
MFW* open_cut_item(BRICK* b) {
  MFW* m = reset_item(b, BRICK_PARTIAL);
  if (m == nullptr) return nullptr;
  for (double& f : m->side) f = 1.0;
  for (int e = 0; e < 12; ++e) {
    m->edge[e] = 1.0;
    m->edge_state[e] = 1;
  }
  return m;
}

void solid_test(BRICK* b) {
  if (is_cut(b) && classify_corners(b) == 8) make_solid(b);
}

}  // namespace

namespace {

// classify_corners on the item itself.
int classify_item_corners(MFW* m) {
  bool solid[8] = {};
  for (int e = 0; e < 12; ++e) {
    const int s = m->edge_state[e];
    if (s == 2 || s == 4) solid[kEdgeCorners[e][0]] = true;
    if (s == 3 || s == 4) solid[kEdgeCorners[e][1]] = true;
  }
  int count = 0;
  for (bool s : solid) count += s ? 1 : 0;
  for (int e = 0; e < 12; ++e) {
    const bool lo = solid[kEdgeCorners[e][0]], hi = solid[kEdgeCorners[e][1]];
    m->edge_state[e] = static_cast<int8_t>(1 + (lo ? 1 : 0) + (hi ? 2 : 0));
    if (lo && hi) m->edge[e] = 0.0;
    if (!lo && !hi) m->edge[e] = 1.0;
    if (lo != hi && m->edge[e] == 0.0) m->edge[e] = kAlmostZero;
    if (lo != hi && m->edge[e] == 1.0) m->edge[e] = kAlmostOne;
  }
  return count == 8 ? 8 : 0;
}

}  // namespace

int classify_corners(BRICK* brick) {
  MFW* m = item_to_change(brick);
  return m != nullptr ? classify_item_corners(m) : 0;
}

void close_side(BRICK* brick, int side) {
  if (brick->state == BRICK_SOLID) return;
  const bool was_fluid = brick->state == BRICK_FLUID;
  MFW* m = was_fluid ? open_cut_item(brick) : item_to_change(brick);
  if (m == nullptr) return;
  if (was_fluid) m->side[side] = 0.0;
  for (int e : kSideEdges[side]) {
    m->edge[e] = 0.0;
    m->edge_state[e] = 4;
  }
  solid_test(brick);
}

void copy_side(BRICK* brick, int side, const double fractions[12], const int8_t states[12]) {
  if (brick->state == BRICK_SOLID) return;
  const int* mine = kSideEdges[side];
  const int* theirs = kSideEdges[opposite(side)];
  MFW* m = item_to_change(brick);
  if (brick->state == BRICK_FLUID) {
    bool all_open = true;
    for (int j = 0; j < 4; ++j) all_open = all_open && states[theirs[j]] == 1;
    if (all_open) return;
    m = open_cut_item(brick);
    if (m != nullptr) m->side[side] = 0.0;
  }
  if (m == nullptr) return;
  for (int j = 0; j < 4; ++j) {
    m->edge[mine[j]] = fractions[theirs[j]];
    m->edge_state[mine[j]] = states[theirs[j]];
  }
  solid_test(brick);
}

void refresh_cut(BRICK* brick, const double saved[12]) {
  MFW* m = active_item(brick);
  if (m == nullptr) return;
  if (classify_item_corners(m) == 8) {
    make_solid(brick);
    return;
  }
  for (int s = 0; s < 6; ++s) {
    const int* e = kSideEdges[s];
    bool changed = false;
    for (int j = 0; j < 4; ++j) changed = changed || std::fabs(m->edge[e[j]] - saved[e[j]]) > 1e-11;
    if (changed) m->side[s] = face_open_fraction(m->edge[e[0]], m->edge[e[1]], m->edge[e[2]], m->edge[e[3]]);
  }
  if (m->edge[0] < 0.0 || m->edge[0] > 1.0) mesh_printf("WARNING: %s(%d) s[]=%g\n", kModule, 142, m->edge[0]);
  double b[6];
  brick->get_bounds(b);
  double record[BRICK_CUT_RECORD];
  std::memcpy(record, m->side, sizeof m->side);
  std::memcpy(record + 6, m->normal, sizeof m->normal);
  record[9] = m->dist;
  double plane[4] = {0, 0, 0, 0};
  uint8_t verdict = 0;
  layer_plane(&b[0], &b[2], &b[4], record, m->edge, reinterpret_cast<const uint8_t*>(m->edge_state), plane, &verdict);
  std::memcpy(m->normal, plane, 3 * sizeof(double));
  m->dist = plane[3];
  if (verdict == 2) brick->state = BRICK_IRREGULAR;
  if (verdict == 1 && brick->state == BRICK_IRREGULAR) brick->state = BRICK_PARTIAL;
  // A second refresh finds the corners classed and the sides matching the
  // edges, so it gives the same plane and verdict; only a first edge out of
  // range makes it warn again.
  const bool warns = m->edge[0] < 0.0 || m->edge[0] > 1.0;
  m->refresh = warns ? MFW_REFRESH_UNKNOWN : verdict == 2 ? MFW_REFRESH_KEEPS_IRREGULAR : MFW_REFRESH_KEEPS;
}

namespace {

void save_edges(const BRICK* b, double saved[12]) {
  const MFW* m = item_of(b);
  for (int e = 0; e < 12; ++e) saved[e] = (b->state == BRICK_FLUID || m == nullptr) ? 2.0 : m->edge[e];
}

// One side of match_neighbour_sides; true when the side was closed or copied.
bool match_side(BRICK* brick, int s, const BRICK* n, int* warnings) {
  const bool fluid = brick->state == BRICK_FLUID;
  const double own = fluid ? 1.0 : item_of(brick)->side[s];
  if (!fluid && own == 0.0) return false;
  const int o = opposite(s);
  if (n->level < brick->level) {
    if (n->state == BRICK_SOLID || (is_cut(n) && facing_fraction(n, o) == 0.0)) {
      close_side(brick, s);
      ++*warnings;
      return true;
    }
    return false;
  }
  if (n->state == BRICK_SOLID) {
    close_side(brick, s);
    return true;
  }
  if (!is_cut(n)) return false;
  const MFW* theirs = item_of(n);
  const double t = theirs->side[o];
  if (own == t) return false;
  if (t < own - 1e-8) {
    ++*warnings;
    copy_side(brick, s, theirs->edge, theirs->edge_state);
    return true;
  }
  if (is_cut(brick)) {
    MFW* m = item_to_change(brick);
    for (int j = 0; j < 4; ++j) {
      const int e = kSideEdges[s][j];
      m->edge[e] = 0.5 * (m->edge[e] + theirs->edge[kSideEdges[o][j]]);
    }
  }
  return false;
}

}  // namespace

int match_neighbour_sides(BRICK* brick) {
  if (brick->state < BRICK_FLUID || brick->state > BRICK_IRREGULAR) return 0;
  double saved[12];
  save_edges(brick, saved);
  int warnings = 0;
  bool edited = false;
  for (int s = 0; s < 6; ++s) {
    if (brick->state == BRICK_SOLID) break;
    const BRICK* n = neighbour_of(brick, s);
    if (n == nullptr || !n->is_leaf()) continue;
    edited = match_side(brick, s, n, &warnings) || edited;
  }
  if (edited && is_cut(brick)) refresh_cut(brick, saved);
  return warnings;
}

namespace {

// The combined state and fraction of an edge from its two halves.
void combine_halves(int a, double g0, int b, double g1, int8_t* state, double* fraction) {
  if (a == 4 && (b == 4 || b == 3)) { *state = 4; *fraction = 0.0; return; }
  if (a == 4 && b == 2) { *state = 2; *fraction = g1 / 2.0; return; }
  if (a == 4 && b == 1) { *state = 2; *fraction = 0.5; return; }
  if (a == 2 && (b == 1 || b == 2)) { *state = 2; *fraction = (g0 + 1.0) / 2.0; return; }
  if (a == 2 && (b == 3 || b == 4)) { *state = 4; *fraction = 0.0; return; }
  if (a == 3 && b == 3) { *state = 3; *fraction = (g1 + 1.0) / 2.0; return; }
  if (a == 3 && b == 4) { *state = 3; *fraction = g0 / 2.0; return; }
  if (a == 1 && b == 3) { *state = 3; *fraction = (g1 + 1.0) / 2.0; return; }
  if (a == 1 && b == 4) { *state = 3; *fraction = 0.5; return; }
  *state = 1;
  *fraction = 1.0;
}

// The half edge a child gives on edge j of the shared side.
void child_half(const BRICK* child, int facing_side, int j, int* state, double* fraction) {
  *state = 1;
  *fraction = 1.0;
  if (child->state == BRICK_SOLID) {
    *state = 4;
    *fraction = 0.0;
  } else if (is_cut(child)) {
    const MFW* m = item_of(child);
    const int e = kSideEdges[facing_side][j];
    if (m != nullptr) {
      *state = m->edge_state[e];
      *fraction = m->edge[e];
    }
  }
}

}  // namespace

int match_refined_neighbours(BRICK* brick) {
  if (brick->state < BRICK_FLUID || brick->state > BRICK_IRREGULAR) return 0;
  double saved[12];
  save_edges(brick, saved);
  // a brick at the finest level has no neighbour with children
  const bool finest = brick->level >= MaxLevel;
  for (int s = 0; s < 6 && !finest; ++s) {
    if (brick->state == BRICK_SOLID) break;
    const BRICK* n = neighbour_of(brick, s);
    if (n == nullptr || n->is_leaf()) continue;
    const int o = opposite(s);
    double fractions[12] = {};
    int8_t states[12] = {};
    for (int j = 0; j < 4; ++j) {
      int a, b;
      double g0, g1;
      child_half(&n->next[kTouching[s][kHalves[j][0]]], o, j, &a, &g0);
      child_half(&n->next[kTouching[s][kHalves[j][1]]], o, j, &b, &g1);
      combine_halves(a, g0, b, g1, &states[kSideEdges[o][j]], &fractions[kSideEdges[o][j]]);
    }
    copy_side(brick, s, fractions, states);
  }
  if (is_cut(brick)) refresh_cut(brick, saved);
  return 0;
}

void balance_side_fractions(BRICK* brick) {
  if (!is_cut(brick)) return;
  MFW* m = active_item(brick);
  for (int s = 0; s < 6 && m != nullptr; ++s) {
    BRICK* n = brick->get_neighbour_periodic(s);
    if (n == nullptr) continue;
    const int o = opposite(s);
    if (!n->is_leaf()) {
      double sum = 0.0;
      for (int c : kTouching[s]) {
        const BRICK* child = &n->next[c];
        sum += child->state == BRICK_SOLID ? 0.0 : 0.25 * facing_fraction(child, o);
      }
      set_side(m, s, sum);
    } else if (n->level == brick->level && is_cut(n)) {
      MFW* t = active_item(n);
      if (t != nullptr && t->side[o] != m->side[s]) {
        const double mean = 0.5 * (m->side[s] + t->side[o]);
        set_side(t, o, mean);
        set_side(m, s, mean);
      }
    }
  }
}

void settle_brick_state(BRICK* brick) {
  if (!is_cut(brick)) return;
  const MFW* m = item_of(brick);
  if (m == nullptr) return;
  double sum = 0.0;
  for (double f : m->side) sum += f;
  if (sum == 0.0) reset_item(brick, BRICK_SOLID);
  else if (sum == 6.0) reset_item(brick, BRICK_FLUID);
}

void calc_normal_from_sides(BRICK* brick) {
  MFW* m = item_to_change(brick);
  if (m == nullptr) return;
  double n[3];
  for (int a = 0; a < 3; ++a) n[a] = (m->side[2 * a + 1] - m->side[2 * a]) / brick->get_size(a);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int a = 0; a < 3; ++a) m->normal[a] = len > 1e-40 ? n[a] / len : 0.0;
}

namespace {

double nudged(double f) { return f > kNudge ? f - kNudge : f + kNudge; }

void leaf_key(const BRICK* b, int32_t key[BRICK_KEY_SIZE]) {
  const int32_t pos[3] = {b->ix, b->iy, b->iz};
  position_to_key(b->level < 0 ? 0 : b->level, pos, key);
}

// A brick's fraction on a side as the repair reads it: 1 fluid, none for solid.
bool repair_fraction(const BRICK* b, int side, double* f) {
  if (b->state == BRICK_SOLID) return false;
  *f = facing_fraction(b, side);
  return true;
}

// The low side of a coarser cut neighbour takes the mean of the high sides
// of the four bricks across it; any other count is an inconsistent mesh and
// leaves the side as it is.
void average_low_side(BRICK* coarse, int axis) {
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(coarse, key);
  BRICK* across[4];
  if (get_side_bricks(coarse, key, 2 * axis, across) != 4) return;
  double sum = 0.0;
  for (const BRICK* b : across) {
    double f;
    if (repair_fraction(b, 2 * axis + 1, &f)) sum += f;
  }
  set_side(active_item(coarse), 2 * axis, 0.25 * sum);
}

}  // namespace

void repair_planeless_brick(BRICK* brick) {
  const MFW* plane = item_of(brick);
  if (brick->state < BRICK_IRREGULAR || plane == nullptr) return;
  if (plane->normal[0] != 0.0 || plane->normal[1] != 0.0 || plane->normal[2] != 0.0) return;
  MFW* m = item_to_change(brick);
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(brick, key);
  for (int a = 0; a < 3; ++a) {
    if (symmetry_2d_setting != 0 && a == symmetry_2d_setting - 1) continue;
    double& f = m->side[2 * a + 1];
    if (f == 0.0 || f == 1.0) continue;
    BRICK* n[4];
    const int count = get_side_bricks(brick, key, 2 * a + 1, n);
    if (count <= 1) f = nudged(f);
    if (count == 1 && is_cut(n[0])) {
      if (n[0]->level == brick->level) set_side(active_item(n[0]), 2 * a, f);
      else average_low_side(n[0], a);
      calc_normal_from_sides(n[0]);
    } else if (count > 1) {
      bool open = false;
      for (int k = 0; k < count; ++k) {
        if (!is_cut(n[k])) continue;
        MFW* t = active_item(n[k]);
        const double g = t->side[2 * a];
        if (g <= 0.0 || g >= 1.0) continue;
        set_side(t, 2 * a, nudged(g));
        calc_normal_from_sides(n[k]);
        open = true;
      }
      if (open) {
        double sum = 0.0;
        for (int k = 0; k < count; ++k) {
          double g;
          if (repair_fraction(n[k], 2 * a, &g)) sum += g;
        }
        f = 0.25 * sum;
      }
    }
  }
  calc_normal_from_sides(brick);
}

bool check_brick_topology(BRICK* brick) {
  if (!is_cut(brick)) return false;
  const MFW* m = item_of(brick);
  if (m == nullptr) return true;
  if (m->normal[0] == 0.0 && m->normal[1] == 0.0 && m->normal[2] == 0.0) return true;
  const double* f = m->side;
  double sum = 0.0;
  int zeros = 0, ones = 0;
  for (int s = 0; s < 6; ++s) {
    sum += f[s];
    zeros += f[s] == 0.0 ? 1 : 0;
    ones += f[s] == 1.0 ? 1 : 0;
  }
  if (brick->state == BRICK_IRREGULAR) {
    if (sum == 0.0 || sum == 6.0) return true;
    const int a = symmetry_2d_setting - 1;
    if (symmetry_2d_setting != 0 && std::fabs(f[2 * a] - f[2 * a + 1]) > 1e-8) return true;
  } else {
    if (zeros == 5 || ones == 5) return true;
    const double pairs[3] = {f[0] + f[1], f[2] + f[3], f[4] + f[5]};
    int positive = 0;
    for (double p : pairs) {
      positive += p > 0.0 ? 1 : 0;
      if (p == 2.0) return true;
    }
    if (positive == 1) return true;
  }
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(brick, key);
  for (int s = 0; s < 6; ++s) {
    BRICK* n[4];
    if (get_side_bricks(brick, key, s, n) != 1) continue;
    if (f[s] == 0.0 && n[0]->state == BRICK_FLUID) return true;
    if (n[0]->level == brick->level && std::fabs(f[s] - facing_fraction(n[0], opposite(s))) > 1e-7) return true;
  }
  return false;
}

namespace {

struct SPassCounts {
  int warnings = 0;
};

int neighbour_pass(BRICK* b, void* arg) {
  static_cast<SPassCounts*>(arg)->warnings += match_neighbour_sides(b);
  return 1;
}

int refined_pass(BRICK* b, void* arg) {
  static_cast<SPassCounts*>(arg)->warnings += match_refined_neighbours(b);
  return 1;
}

int balance_leaf(BRICK* b, void*) {
  balance_side_fractions(b);
  return 1;
}

int settle_leaf(BRICK* b, void*) {
  settle_brick_state(b);
  return 1;
}

int count_defect(BRICK* b, void* arg) {
  if (check_brick_topology(b)) ++*static_cast<int32_t*>(arg);
  return 1;
}

void activate(int32_t g) {
  switch_mesh_geometry(g);
}

// ---- the passes over the leaf table ----

bool cut_state(int8_t state) { return state == BRICK_PARTIAL || state == BRICK_IRREGULAR; }
bool visited_state(int8_t state) { return state >= BRICK_FLUID && state <= BRICK_IRREGULAR; }

// Whether the item's mark says a plane refresh of the brick changes nothing.
bool refresh_keeps(const MFW& m, int8_t state) {
  return m.refresh == MFW_REFRESH_KEEPS || (m.refresh == MFW_REFRESH_KEEPS_IRREGULAR && state == BRICK_IRREGULAR);
}

// Refreshes the copies of one leaf from its brick.
void note_leaf(size_t cell) {
  const BRICK* b = g_table.leaves[cell];
  if (g_table.states[cell] == BRICK_FLUID && b->state != BRICK_FLUID) add_neighbour_candidates(cell);
  g_table.states[cell] = b->state;
  const MFW* m = is_cut(b) ? item_of(b) : nullptr;
  int32_t& slot = g_table.slot[cell];
  if (m == nullptr) {
    slot = -1;
  } else {
    if (slot < 0) {
      slot = static_cast<int32_t>(g_table.sides.size());
      g_table.sides.emplace_back();
    }
    std::memcpy(g_table.sides[static_cast<size_t>(slot)].data(), m->side, sizeof m->side);
  }
  g_table.settled[cell] = m != nullptr && refresh_keeps(*m, b->state) ? 1 : 0;
}

// Asks for the cache line of *p. The builtin is dropped by the optimiser
// where the loop reads the same addresses later, hence the instruction.
inline void warm_line(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Reading a cut leaf's item follows four links (the brick, its
// partial-brick record, the record's item list, the items), each known
// only once the one before has arrived. A walk over leaves asks for the
// links of the leaves ahead of it one link per distance, so that they
// arrive while the leaves before them are worked on.
void warm_link(const BRICK* b, int link) {
  if (link == 0) {
    warm_line(b);
    return;
  }
  const MD* md = b->md;
  if (md == nullptr) return;
  if (link == 1) {
    warm_line(md);
    return;
  }
  const MR_LIST* list = md->mr;
  if (list == nullptr) return;
  if (link == 2) {
    warm_line(list);
    return;
  }
  const auto* item = reinterpret_cast<const char*>(list->items);
  if (item == nullptr) return;
  for (size_t offset = 0; offset < sizeof(MFW); offset += 64) warm_line(item + offset);
}

template <class CellAt>
void warm_ahead(size_t i, size_t count, CellAt cell_at) {
  constexpr size_t kDistance[4] = {16, 12, 8, 4};
  for (int link = 0; link < 4; ++link) {
    const size_t ahead = i + kDistance[link];
    if (ahead < count) warm_link(g_table.leaves[cell_at(ahead)], link);
  }
}

// Takes the copies of the active geometry: each leaf's state and the
// candidates in one walk over the leaves (every leaf a candidate where the
// neighbours are not symmetric), then the sides of the cut leaves' items
// in a walk over those alone, their items warmed ahead.
void note_leaf_states() {
  g_table.noted_geometry = Geometries.current;
  g_table.sides.clear();
  std::vector<uint32_t>& cut = g_table.due;
  cut.clear();
  const size_t count = g_table.leaves.size();
  if (g_table.symmetric) {
    g_table.candidates = g_table.fixed_candidates;
  } else {
    std::fill(g_table.candidates.begin(), g_table.candidates.end(), ~uint64_t{0});
    if (count % 64 != 0) g_table.candidates.back() = (uint64_t{1} << (count % 64)) - 1;
  }
  std::fill(g_table.settled.begin(), g_table.settled.end(), 0);
  std::fill(g_table.slot.begin(), g_table.slot.end(), -1);
  constexpr size_t kBrickAhead = 16;
  for (size_t cell = 0; cell < count; ++cell) {
    if (cell + kBrickAhead < count) warm_line(g_table.leaves[cell + kBrickAhead]);
    const int8_t state = g_table.leaves[cell]->state;
    g_table.states[cell] = state;
    if (cut_state(state)) {
      cut.push_back(static_cast<uint32_t>(cell));
      add_candidate(cell);
    }
    if (state != BRICK_FLUID) add_neighbour_candidates(cell);
  }
  g_table.sides.reserve(cut.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    warm_ahead(i, cut.size(), [&cut](size_t k) { return cut[k]; });
    const BRICK* b = g_table.leaves[cut[i]];
    const MFW* m = item_of(b);
    if (m == nullptr) continue;
    g_table.settled[cut[i]] = refresh_keeps(*m, b->state) ? 1 : 0;
    g_table.slot[cut[i]] = static_cast<int32_t>(g_table.sides.size());
    g_table.sides.emplace_back();
    std::memcpy(g_table.sides.back().data(), m->side, sizeof m->side);
  }
}

double noted_side(size_t cell, int side) {
  return g_table.sides[static_cast<size_t>(g_table.slot[cell])][static_cast<size_t>(side)];
}

// Whether match_side would do anything across `side` of the leaf, read from
// the copies (the same tests in the same terms).
bool side_acts(size_t cell, int side, bool fluid) {
  const int32_t across = g_table.cells[cell][side];
  if (across < 0) return false;  // outside, or refined: not this step's
  const auto n = static_cast<size_t>(across);
  const double own = fluid ? 1.0 : noted_side(cell, side);
  if (!fluid && own == 0.0) return false;
  const int8_t state = g_table.states[n];
  if (state == BRICK_SOLID) return true;
  if (!cut_state(state)) return false;
  if (g_table.slot[n] < 0) return true;  // a cut without item: leave it to the step
  const double theirs = noted_side(n, opposite(side));
  if (g_table.levels[n] < g_table.levels[cell]) return theirs == 0.0;
  return fluid ? theirs < own - 1e-8 : theirs != own;
}

// Neither step changes a leaf that is not fluid or cut. Matching the sides
// changes nothing where no side acts.
bool quiet_for_sides(size_t cell) {
  const int8_t state = g_table.states[cell];
  if (!visited_state(state)) return true;
  const bool fluid = state == BRICK_FLUID;
  if (!fluid && g_table.slot[cell] < 0) return false;
  for (int s = 0; s < 6; ++s)
    if (side_acts(cell, s, fluid)) return false;
  return true;
}

// Matching refined neighbours changes nothing for a leaf without one (or
// at the finest level) when it is fluid, or cut and settled.
bool quiet_for_refined(size_t cell) {
  const int8_t state = g_table.states[cell];
  if (!visited_state(state)) return true;
  if (g_table.refined[cell] != 0) return false;
  return state == BRICK_FLUID || g_table.settled[cell] != 0;
}

// Matching the sides over the candidate leaves in scan order, leaving out
// the quiet ones (a step may add candidates after its own leaf, so a word
// of bits is read again after each step). The leaves the refined step must
// visit are listed on the way: its test reads only the leaf's own copies,
// which no later leaf's step changes.
int match_sides_of_leaves() {
  std::vector<uint32_t>& due = g_table.due;
  due.clear();
  int warnings = 0;
  for (size_t word = 0; word < g_table.candidates.size(); ++word) {
    sw_check_pause_stop();
    uint64_t bits = g_table.candidates[word];
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      const size_t cell = word * 64 + static_cast<size_t>(bit);
      if (!quiet_for_sides(cell)) {
        warnings += match_neighbour_sides(g_table.leaves[cell]);
        note_leaf(cell);
      }
      if (!quiet_for_refined(cell)) due.push_back(static_cast<uint32_t>(cell));
      bits = bit == 63 ? 0 : g_table.candidates[word] & (~uint64_t{0} << (bit + 1));
    }
  }
  return warnings;
}

// Matching refined neighbours on the listed leaves, their items warmed ahead.
int match_refined_of_due_leaves() {
  const std::vector<uint32_t>& due = g_table.due;
  int warnings = 0;
  for (size_t i = 0; i < due.size(); ++i) {
    if (i % 64 == 0) sw_check_pause_stop();
    warm_ahead(i, due.size(), [&due](size_t k) { return due[k]; });
    const size_t cell = due[i];
    warnings += match_refined_neighbours(g_table.leaves[cell]);
    note_leaf(cell);
  }
  return warnings;
}

void conserve_one_geometry(int32_t g) {
  activate(g);
  const SGeomEntry* entry = geometry_entry(g);
  mesh_printf("/-------------Conservating geometry %s--------------------/", entry != nullptr ? entry->name : "");
  int previous = -1;
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    SPassCounts counts;
    mesh_printf("\nPASS %d: \n", pass);
    counts.warnings = conservation_pass();
    mesh_printf("\twarn_count=%d\n", counts.warnings);
    if (pass == 1 && counts.warnings == 0) break;
    if (pass >= kStallPass && (counts.warnings == 0 || counts.warnings == previous)) break;
    previous = counts.warnings;
  }
  mesh_printf("\nNEIGHBOUR SQUARES CONSERVATION:\n\n");
  scan_mesh(balance_leaf, nullptr, SCAN_LEAVES);
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) repair_planeless_brick(b);
  scan_mesh(settle_leaf, nullptr, SCAN_LEAVES);
  count_geometry_cells(g);
  print_geometry_cells(g);
}

}  // namespace

void keep_leaf_neighbours(bool keep) {
  g_neighbours = {};
  g_table = SLeafTable{};
  if (!keep) return;
  const auto leaves = static_cast<size_t>(renumber_bricks());
  g_neighbours.resize(leaves);
  g_table.leaves.resize(leaves);
  g_table.cells.resize(leaves);
  g_table.levels.resize(leaves);
  g_table.states.resize(leaves);
  g_table.settled.resize(leaves);
  g_table.refined.resize(leaves);
  g_table.slot.resize(leaves);
  g_table.candidates.resize((leaves + 63) / 64);
  g_table.fixed_candidates.resize((leaves + 63) / 64);
  scan_mesh(note_neighbours, nullptr, SCAN_LEAVES);
  note_fixed_candidates();
}

int conservation_pass() {
  SPassCounts counts;
  if (g_table.leaves.empty()) {
    scan_mesh(neighbour_pass, &counts, SCAN_LEAVES);
    scan_mesh(refined_pass, &counts, SCAN_LEAVES);
    return counts.warnings;
  }
  if (g_table.noted_geometry != Geometries.current) note_leaf_states();
  counts.warnings = match_sides_of_leaves();
  counts.warnings += match_refined_of_due_leaves();
  return counts.warnings;
}

int32_t count_topology_defects() {
  int32_t defects = 0;
  for (int32_t g = 0; g < Geometries.count; ++g) {
    activate(g);
    scan_mesh(count_defect, &defects, SCAN_LEAVES);
  }
  activate(0);
  return defects;
}

void conserve_geometry() {
  const int64_t start = qv::clock_ms();
  keep_leaf_neighbours(true);
  for (int32_t g = 0; g < Geometries.count; ++g) conserve_one_geometry(g);
  keep_leaf_neighbours(false);
  activate(0);
  const int32_t defects = count_topology_defects();
  if (defects > 0) mesh_printf("\tERROR: bad topology!!!! %d topology defects\n", defects);
  renumber_bricks();
  mesh_printf("Conservation takes\t\t %g s\n", static_cast<double>(qv::clock_ms() - start) * 0.001);
}
