/*
 * Adapts the brick tree to the flow solution by splitting leaves with a high indicator and merging
 * groups of eight children whose indicators are low. The spreads of the flow values are computed
 * first and set as scales, then each parent and leaf gets its criterion, which the candidate tests
 * compare with the two thresholds. Merging and splitting both keep neighbouring leaves from
 * differing too much in level, and both adjust the running leaf total as they go. Newly split
 * bricks are classified against the geometry in one batch after the last split, so a refinement
 * pass must end with that step.
 */
#include "solver/core/loop/3d_ref_unref_slv.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <vector>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/geometry/c_new_brick_rays.h"
#include "common/mesh/3d_RefUnref.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/results/b_io_2005.h"
#include "common/results/slv_swap_files.h"
#include "common/services/c_solver_log.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/v_refinement.h"
#include "solver/dll/s_util.h"

// Leaves of every state. Merges and splits below adjust this total as they go, but not the four
// tallies by state, which tally_leaves refills.
int32_t TotalCellCount = 0;
int32_t GasLeafCount = 0;
int32_t SolidLeafCount = 0;
int32_t PartialLeafCount = 0;
int32_t IrregularLeafCount = 0;

double RefinementThreshold = 0.0;
double UnrefinementThreshold = 0.0;
// Raises the level limit in is_refinement_candidate by one for each unit.
int32_t AdaptationCycleCount = 0;

double TsVariation = 0.0;
double PressureSpread = 0.0;
double DensitySpread = 0.0;
double VelocitySpread = 0.0;
double TemperatureSpread = 0.0;

namespace {

const char kModule[] = "source/SOLVER/solver/3d_ref_unref_slv";
constexpr int8_t kMarkRefine = '2';
constexpr int8_t kMarkMerge = '3';
// Negative, so a parent carrying it fails the criterion >= 0 test of is_merge_candidate, and a
// leaf carrying it takes over any larger value at the next evaluation.
constexpr double kNoIndicator = -1.0;
constexpr int kDeepestLevel = 7;

// For each side of a brick, the children of the neighbour across it that
// touch the side.
constexpr int kSideChildren[6][4] = {
    {1, 3, 5, 7},  // x minus
    {0, 2, 4, 6},  // x plus
    {2, 3, 6, 7},  // y minus
    {0, 1, 4, 5},  // y plus
    {4, 5, 6, 7},  // z minus
    {0, 1, 2, 3},  // z plus
};

// The bricks across `side` of the brick at `key` and `depth`.
int side_neighbours(int depth, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]) {
  int32_t stepped[BRICK_KEY_SIZE];
  const auto depth8 = static_cast<int8_t>(depth);
  // Even sides face the minus direction and side / 2 is the axis: side 3 is y plus, so it steps
  // forward along axis 1.
  BRICK* across = side % 2 == 0 ? key_step_backward(side / 2, depth8, key, stepped)
                                : key_step_forward(side / 2, depth8, key, stepped);
  if (across == nullptr) return 0;
  if (across->next == nullptr) {
    out[0] = across;
    return 1;
  }
  // These four may themselves be split further; can_merge looks for exactly that.
  for (int c = 0; c < 4; ++c) out[c] = &across->next[kSideChildren[side][c]];
  return 4;
}

// Runs fn on the leaves; fn returns true to go on and false to stop the scan. The scan takes a
// plain callback, so fn travels through the void pointer.
template <class Fn>
void for_each_leaf(Fn fn) {
  scan_mesh([](BRICK* b, void* f) { return (*static_cast<Fn*>(f))(b) ? 1 : 0; }, &fn, SCAN_LEAVES);
}

// A parent met by a mode-1 scan, with its own copy of the key.
struct SParentAt {
  BRICK* brick;
  int32_t key[BRICK_KEY_SIZE];
  int depth;
};

// Gathers the parents that pass the test without changing the tree, so that the caller can alter
// it once the scan is over.
template <class Test>
std::vector<SParentAt> parents_where(Test test) {
  struct SWalk {
    Test* test;
    std::vector<SParentAt> found;
  } walk{&test, {}};
  scan_mesh(
      [](BRICK* b, void* arg) {
        auto* pair = static_cast<SScanRefinedArg*>(arg);
        auto* w = static_cast<SWalk*>(pair->user);
        SParentAt at{b, {}, pair->where->depth};
        std::copy(pair->where->key, pair->where->key + BRICK_KEY_SIZE, at.key);
        if ((*w->test)(at)) w->found.push_back(at);
        return 1;
      },
      &walk, SCAN_REFINED);
  // The vector is a member of a local object, so without the move it would be copied.
  return std::move(walk.found);
}

bool children_are_solver_leaves(const BRICK* parent) {
  for (int c = 0; c < 8; ++c) {
    const BRICK& child = parent->next[c];
    if (child.next != nullptr || child.refinements == 0) return false;
  }
  return true;
}

bool children_indicators_below(const BRICK* parent, bool allow_equal) {
  for (int c = 0; c < 8; ++c) {
    const double v = parent->next[c].criterion;
    if (allow_equal ? v > RefinementThreshold : v >= RefinementThreshold) return false;
  }
  return true;
}

double value_at(double (*eval)(SFpInfo*), CV* cv) {
  SFpInfo p;
  p.brick = cv->brick;
  p.cv = cv;
  p.Reset();
  return eval(&p);
}

void spread_of(double (*eval)(SFpInfo*), double* spread) {
  double lo = DBL_MAX, hi = 0.0;
  int32_t seen = 0;
  for (int32_t c = 0; c < nCV_fluid; ++c) {
    CV* cv = CV_arr[c];
    if (cv == nullptr) continue;
    const double v = value_at(eval, cv);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    ++seen;
  }
  // Without a fluid cell there is nothing to spread over.
  *spread = seen > 0 ? hi - lo : 0.0;
}

// The temperature spread of each fluid subdomain (0 for one without cells)
// and over all of them, in one pass.
void calc_T_spreads() {
  const auto regions = static_cast<size_t>(std::max(nSubdom, 0));
  // A region that no cell reaches keeps its low seed above its high seed, which is how the loop at
  // the end recognises it and leaves its spread 0.
  std::vector<double> lo(regions, DBL_MAX), hi(regions, -DBL_MAX);
  double all_lo = DBL_MAX, all_hi = -DBL_MAX;
  for (int32_t c = 0; c < nCV_fluid && Subdom != nullptr; ++c) {
    CV* cv = CV_arr[c];
    if (cv == nullptr || cv->subdomain == nullptr) continue;
    // The offset in Subdom is the region number. A cell whose offset is out of range enters
    // neither its region's spread nor the total one.
    const std::ptrdiff_t r = cv->subdomain - Subdom;
    if (r < 0 || static_cast<size_t>(r) >= regions) continue;
    const double T = value_at(fpar_T, cv);
    lo[static_cast<size_t>(r)] = std::min(lo[static_cast<size_t>(r)], T);
    hi[static_cast<size_t>(r)] = std::max(hi[static_cast<size_t>(r)], T);
    all_lo = std::min(all_lo, T);
    all_hi = std::max(all_hi, T);
  }
  RegionTSpread.assign(regions, 0.0);
  for (size_t r = 0; r < regions; ++r)
    if (hi[r] >= lo[r]) RegionTSpread[r] = hi[r] - lo[r];
  TemperatureSpread = all_hi >= all_lo ? all_hi - all_lo : 0.0;
}

// Parents that may be merged get the criterion of their children, the
// others none.
void calc_parent_indicators() {
  scan_mesh(
      [](BRICK* b, void* arg) {
        const auto* pair = static_cast<SScanRefinedArg*>(arg);
        b->criterion = can_merge(b, pair->where->key, pair->where->depth) ? calc_children_refinement_criterion(b)
                                                                          : kNoIndicator;
        return 1;
      },
      nullptr, SCAN_REFINED);
}

// A brick's cut-cell structure goes with it (a held-out one's mark is only
// forgotten: its record lies in the swap file).
void release_structure_slot(BRICK* b) {
  if (b->mb.structure() == held_out_structure()) b->mb = SBrickGeom{};
  else brickstruct_release_slot(&b->mb, -2);
}

// Turns a parent back into a leaf. What the children hold must be released before their array is
// freed, because the array is the only way to reach it here.
void merge_children(SParentAt& at) {
  BRICK* p = at.brick;
  for (int c = 0; c < 8; ++c) {
    free_brick_cvs(&p->next[c]);
    p->next[c].free_md();
    release_structure_slot(&p->next[c]);
  }
  m_free(&p->next);
  free_cell_array();
  // Eight leaves become one, so the count drops by 7; TotalCellCount follows in the same way
  // below.
  nCells -= 7;
  p->free_md();
  p->new_md();
  // The structure the parent kept from its time as a leaf.
  release_structure_slot(p);
  update_brick_cut(p, at.key, at.depth, 0);
  p->level = static_cast<int8_t>(at.depth);
  p->mark = 0;
  p->criterion = kNoIndicator;
  // The merged brick has no number until tally_leaves(true) numbers the leaves again.
  p->cell = -1;
  TotalCellCount -= 7;
  if (p->md == nullptr || p->md->gi != 0)
    slv_printf("ERROR: %s(%d): internal error: brick->md->gi == 0 does not hold\n", kModule, 245);
}

// Splits a marked leaf after its coarser side neighbours; the leaves added.
int32_t split_marked(BRICK* leaf) {
  // The difference in nCells also covers the neighbours split on the way: a lone split adds 7
  // leaves, one that first splits a coarser neighbour adds 14.
  const int32_t before = nCells;
  leaf->mark = kMarkRefine;
  if (refunref::refine_marked(leaf) == 0)
    slv_printf("ERROR: %s(%d): a brick could not be split\n", kModule, __LINE__);
  leaf->mark = 0;
  return nCells - before;
}

// Processes the collected rays for all new bricks together, then computes the cut of those leaves
// still waiting for a state.
void classify_new_bricks() {
  NewBrickRays.Process();
  for_each_leaf([](BRICK* b) {
    if (b->state == BRICK_TO_COMPUTE) refunref::update_new_brick_cut(b, nullptr);
    return true;
  });
}

struct SCandidate {
  BRICK* brick;
  double indicator;
  int32_t number;
};

}  // namespace

BRICK* key_step_forward(int axis, int8_t depth, const int32_t in[BRICK_KEY_SIZE], int32_t out[BRICK_KEY_SIZE]) {
  return get_brick_across_side[1](axis, depth, in, out);
}

BRICK* key_step_backward(int axis, int8_t depth, const int32_t in[BRICK_KEY_SIZE], int32_t out[BRICK_KEY_SIZE]) {
  return get_brick_across_side[0](axis, depth, in, out);
}

int find_face_neighbours(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]) {
  return side_neighbours(brick->level < 0 ? 0 : brick->level, key, side, out);
}

// With the Cells array present the running total is taken as current. Otherwise the leaves are
// recounted, which also renumbers them.
int32_t count_cells() {
  if (Cells != nullptr) return TotalCellCount;
  tally_leaves(true);
  return TotalCellCount;
}

void tally_leaves(bool number) {
  TotalCellCount = GasLeafCount = SolidLeafCount = PartialLeafCount = IrregularLeafCount = 0;
  for_each_leaf([number](BRICK* b) {
    if (number) b->cell = TotalCellCount;
    if (b->state == BRICK_SOLID) {
      ++SolidLeafCount;
    } else if (b->state == BRICK_FLUID) {
      ++GasLeafCount;
    } else {
      // Everything neither solid nor fluid counts here, irregular leaves included, so gas, solid
      // and partial add up to the total and the irregular count is a subset.
      ++PartialLeafCount;
      if (b->state == BRICK_IRREGULAR) ++IrregularLeafCount;
    }
    ++TotalCellCount;
    return true;
  });
}

// Solid cells follow the nCV_fluid fluid ones in CV_arr. When there are none, the previous
// variation is kept.
void Calc_Ts_variation() {
  if (CHTRun == 0 || nCV_solid <= 0 || CV_arr == nullptr) return;
  const CV* first = CV_arr[nCV_fluid];
  double lo = first->U[0], hi = first->U[0];
  for (int32_t c = nCV_fluid; c < nCV_fluid + nCV_solid; ++c) {
    lo = std::min(lo, CV_arr[c]->U[0]);
    hi = std::max(hi, CV_arr[c]->U[0]);
  }
  TsVariation = hi - lo;
}

void calc_flow_spreads() {
  if (SolidOnlyRun != 0 || CV_arr == nullptr) {
    PressureSpread = DensitySpread = VelocitySpread = TemperatureSpread = 0.0;
    RegionTSpread.clear();
    return;
  }
  spread_of(fpar_P, &PressureSpread);
  spread_of(fpar_Rho, &DensitySpread);
  spread_of(fpar_Vel, &VelocitySpread);
  calc_T_spreads();
}

int calc_refinement_indicators() {
  calc_flow_spreads();
  RefinementScales = {TemperatureSpread, DensitySpread, VelocitySpread};
  calc_parent_indicators();
  for_each_leaf([](BRICK* b) {
    // A leaf keeps its highest value until reset_refinement_indicators: a stored 0.3 survives a
    // new 0.2. Parents are overwritten each time instead.
    b->criterion = std::max(b->criterion, calc_brick_refinement_criterion(b));
    return true;
  });
  return 1;
}

// A merged parent becomes a leaf at its depth, so no leaf touching it may lie more than one level
// deeper. At depth 3 a neighbour's children at depth 4 are fine, but a split one among them would
// bring depth 5 to the side. Sides with no neighbour or an unsplit one cannot break this.
bool can_merge(const BRICK* parent, const int32_t key[BRICK_KEY_SIZE], int depth) {
  if (parent->next == nullptr || !children_are_solver_leaves(parent)) return false;
  for (int side = 0; side < 6; ++side) {
    BRICK* across[4];
    if (side_neighbours(depth, key, side, across) != 4) continue;
    for (BRICK* child : across)
      if (child->next != nullptr) return false;
  }
  return true;
}

bool is_refinement_candidate(const BRICK* leaf) {
  // With ref_level -2 and a cycle count of 1, leaves of levels up to 2 may split and level 3 may
  // not, whatever the indicator.
  return leaf->level < std::abs(leaf->ref_level) + AdaptationCycleCount && leaf->refinements < I_arr[i_slot::kRefinementLevel] &&
         leaf->criterion > RefinementThreshold;
}

bool is_merge_candidate(const BRICK* parent, const int32_t key[BRICK_KEY_SIZE], int depth) {
  return can_merge(parent, key, depth) && children_indicators_below(parent, false) && parent->criterion >= 0.0 &&
         parent->criterion <= UnrefinementThreshold;
}

// Stops at the first leaf worth splitting, and looks for a mergeable parent only when there is
// none.
int refinement_criteria_satisfied() {
  bool found = false;
  for_each_leaf([&found](BRICK* b) {
    found = is_refinement_candidate(b);
    return !found;
  });
  if (found) return 1;
  int32_t merges = 0;
  scan_mesh(
      [](BRICK* b, void* arg) {
        auto* pair = static_cast<SScanRefinedArg*>(arg);
        if (!is_merge_candidate(b, pair->where->key, pair->where->depth)) return 1;
        ++*static_cast<int32_t*>(pair->user);
        return 0;
      },
      &merges, SCAN_REFINED);
  return merges != 0 ? 1 : 0;
}

void unrefinement() {
  // Parents are collected before any merge: a merge frees the children
  // that the scan would descend into next.
  std::vector<SParentAt> marked =
      parents_where([](const SParentAt& at) { return is_merge_candidate(at.brick, at.key, at.depth); });
  for (SParentAt& at : marked) at.brick->mark = kMarkMerge;
  for (SParentAt& at : marked) {
    at.brick->mark = 0;
    // Earlier merges have changed the tree since the parents were collected, so the conditions are
    // tested again just before each merge.
    if (can_merge(at.brick, at.key, at.depth) && children_indicators_below(at.brick, true)) merge_children(at);
  }
}

// Leaves are collected before the first split, so the scan never walks a tree that is changing.
void flow_refinement() {
  std::vector<BRICK*> marked;
  for_each_leaf([&marked](BRICK* b) {
    if (is_refinement_candidate(b)) marked.push_back(b);
    return true;
  });
  NewBrickRays.Clear();
  NewBrickRays.SetNewBrickMode(1);
  // A collected leaf may already have been split as the coarser neighbour of an earlier one; it is
  // then left alone.
  for (BRICK* b : marked)
    if (b->next == nullptr) TotalCellCount += split_marked(b);
  classify_new_bricks();
}

// The budget caps the total number of leaves, not the number of splits; the highest indicators are
// served first.
void flow_refinement_limited(uint32_t budget) {
  if (static_cast<int64_t>(budget) <= TotalCellCount) return;
  // Each candidate is a leaf, so the leaf total bounds their number; at least one entry is
  // requested even when the total is 0.
  const auto capacity = static_cast<uint32_t>(std::max(TotalCellCount, 1));
  auto* p_buf = static_cast<SCandidate*>(m_calloc(capacity, sizeof(SCandidate), mem__3d_ref_unref_slv__p_buf));
  if (p_buf == nullptr) {
    slv_printf("%s(%d): no memory for the refinement candidates: the limited refinement is skipped\n", kModule,
               __LINE__);
    return;
  }
  NewBrickRays.Clear();
  NewBrickRays.SetNewBrickMode(1);
  uint32_t n = 0;
  for_each_leaf([&](BRICK* b) {
    if (is_refinement_candidate(b) && n < capacity) p_buf[n++] = {b, b->criterion, b->cell};
    return true;
  });
  // Equal indicators go by brick number, so every platform makes the same mesh.
  std::sort(p_buf, p_buf + n, [](const SCandidate& a, const SCandidate& b) {
    return a.indicator != b.indicator ? a.indicator > b.indicator : a.number < b.number;
  });
  // The total is checked before a split, not after, so the last one may overshoot: with a budget
  // of 1000 and 999 leaves, a split adding 7 ends at 1006.
  for (uint32_t i = 0; i < n && TotalCellCount < static_cast<int64_t>(budget); ++i)
    if (p_buf[i].brick->next == nullptr) TotalCellCount += split_marked(p_buf[i].brick);
  m_free(&p_buf);
  classify_new_bricks();
}

void prepare_xsl_level() {
  int32_t excess = 0;
  for_each_leaf([&excess](BRICK* b) {
    // Levels a leaf has beyond its counted refinements. A leaf of level 3 with 1 refinement gives
    // 2, so a refinement limit of 4 asks for level 6, and a limit of 6 is capped at 7.
    excess = std::max(excess, static_cast<int32_t>(b->level) - b->refinements);
    return true;
  });
  xsl.IncreaseLevel(std::min(I_arr[i_slot::kRefinementLevel] + excess, kDeepestLevel));
}

// Covers parents and leaves alike, so the running maximum of each leaf starts afresh.
void reset_refinement_indicators() {
  scan_mesh(
      [](BRICK* b, void*) {
        b->criterion = kNoIndicator;
        return 1;
      },
      nullptr, SCAN_ALL);
}

// Clears only the module's own counts, spreads and thresholds; the criteria stored in the bricks
// stay.
void ref_unref_reset() {
  TotalCellCount = GasLeafCount = SolidLeafCount = PartialLeafCount = IrregularLeafCount = 0;
  AdaptationCycleCount = 0;
  TsVariation = PressureSpread = DensitySpread = VelocitySpread = TemperatureSpread = 0.0;
  RegionTSpread.clear();
  RefinementThreshold = UnrefinementThreshold = 0.0;
}
