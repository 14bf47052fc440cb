/*
 * Builds the multigrid hierarchy for the fluid or solid cells and fills its coarse matrices.
 * build_levels numbers the finest cells into flocks, one per leaf brick, then coarsens repeatedly:
 * group_flocks gathers flocks under their octree parent, CSplitter cuts each group into connected
 * coarse unknowns, and fill_members and build_coarse_structure record members, columns and entry
 * destinations. MG_make_level_matrices later sums fine entries into those destinations, so the
 * structure must exist first and be walked in the same order. The state array links the stages: it
 * marks which levels have structure or coefficients and where to stop.
 */
#include "solver/core/ff_mg_dvgr_tools.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/c_subdom.h"
#include "solver/core/cv_geom_init.h"
#include "solver/core/solver_warnings.h"

MGLevelSet mg_fluid = {};
uint8_t mg_level_state[MG_STATE_BYTES] = {};
int8_t lmgLow = 1;
int8_t lmgFinest = 31;

namespace {

constexpr const char* kSource = "source/SOLVER/solver/ff_mg_dvgr_tools";
// Depths of 64-bit codes: a leading 1 and up to 21 groups of three bits.
constexpr int kKeyDepths = 22;
constexpr int32_t kUnset = -1;

// A zero-filled tracked array; on failure the multigrid's message with the
// line of the request.
template <class T>
bool mg_alloc(T** array, uint64_t count, int32_t tag, int line) {
  // Whatever the array held is freed first, so work arrays can be requested anew at each level. A
  // count of zero succeeds with no array, and one above UINT32_MAX fails as if memory had run out.
  m_free(array);
  if (count == 0) return true;
  if (count <= UINT32_MAX) *array = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  if (*array != nullptr) return true;
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
  return false;
}

// A work array freed when the build ends.
template <class T>
struct SWork {
  T* p = nullptr;
  SWork() = default;
  SWork(const SWork&) = delete;
  SWork& operator=(const SWork&) = delete;
  ~SWork() { m_free(&p); }
  bool Alloc(uint64_t count, int32_t tag, int line) { return mg_alloc(&p, count, tag, line); }
  T& operator[](uint64_t i) const { return p[i]; }
};

// Depth is the number of octal digits after the leading 1: code 1 gives 0, code 11 gives (4 - 1) /
// 3 = 1 and code 93 gives (7 - 1) / 3 = 2.
int code_depth(uint64_t code) { return code < 2 ? 0 : (std::bit_width(code) - 1) / 3; }

/* ----------------------------- numbering walk ----------------------------- */

struct SFlockWalk {
  int8_t medium;
  SOctreeCode* meshF;
  int32_t* flock_fine_0;
  int32_t* flock_fine_l;
  int32_t* fine_AT;
  uint32_t capacity;
  // Goes on counting past capacity, so that the caller can see the mismatch with its own count.
  uint32_t cells = 0;
  uint32_t flocks = 0;
};

int32_t medium_cells_of_leaf(const BRICK* brick, int8_t medium) {
  if (medium != MG_SOLID) return brick->n_fluid;
  int32_t count = 0;
  // Solid cells follow the fluid ones in a brick, and only those with a number (id >= 0) are
  // unknowns.
  for (int16_t k = brick->n_fluid; k < brick->n_cv; ++k)
    if (brick->cv != nullptr && brick->cv[k].id >= 0) ++count;
  return count;
}

// Visits the leaves in the child order that set_nCell_mg uses, because the cell ranges noted here
// serve as indices of matrix rows and of pFCV. Each step down appends an octal digit: child 3 of
// the root is 1 * 8 + 3 = 11, and its child 5 is 93.
void walk_brick_tree(const BRICK* brick, uint64_t base, uint64_t code, SFlockWalk* walk) {
  if (!brick->is_leaf()) {
    for (int c = 0; c < 8; ++c) walk_brick_tree(&brick->next[c], base, code * 8 + c, walk);
    return;
  }
  const int32_t count = medium_cells_of_leaf(brick, walk->medium);
  if (count <= 0) return;
  const uint32_t first = walk->cells;
  walk->cells += static_cast<uint32_t>(count);
  if (walk->cells > walk->capacity) return;  // the caller's count is wrong: count on, write nothing
  const uint32_t o = walk->flocks++;
  walk->flock_fine_0[o] = static_cast<int32_t>(first);
  walk->flock_fine_l[o] = count;
  walk->meshF[o] = {base, code};
  for (uint32_t i = first; i < walk->cells; ++i) walk->fine_AT[i] = static_cast<int32_t>(o);
}

/* ----------------------------- one coarsening ----------------------------- */

// The work of coarsening one level: flocks of the level, the candidates
// they group into, and the coarse unknowns made.
struct SLevelWork {
  uint32_t n = 0;        // unknowns of the level
  uint32_t nFlock = 0;
  uint32_t nCand = 0;
  uint32_t roots = 0;
  // meshF locates each flock and meshR each candidate; fine_meshM holds the parent pair of each
  // flock, which is compared with meshR to tell whether a cell belongs to a candidate.
  SWork<SOctreeCode> meshF, meshR, fine_meshM;
  SWork<int32_t> flock_fine_0, flock_fine_l, fine_AT;
  // jFR_top gives the candidate of a flock; the reverse is iRF_top, where the flocks of candidate
  // c stand from cand_first[c] up to, but not including, cand_first[c + 1].
  SWork<int32_t> jFR_top, nZ, iRF_top, cand_first;
  SWork<int32_t> flock_rough_0, flock_rough_l;
  SWork<int32_t> rough_AT;  // per coarse unknown: its candidate
  SWork<uint8_t> visited;
  SWork<int32_t> touched;   // the unknowns marked visited for this candidate
  SWork<int32_t> stack_row, stack_cursor;
};

// One coarsening step of a code pair: the key of its parent node, its
// kind (0 base code, 1 brick code) and the parent pair.
struct SParentKey {
  uint64_t key;
  int kind;
  SOctreeCode parent;
};

// Climbs inside the brick first and then through the base grid: brick 93 goes to 11, brick 11 to
// the base cell itself as {base, 1}, and brick 1 to {base / 8, 0}. A base of 1 then yields key 0,
// which marks the root.
SParentKey parent_of(const SOctreeCode& code) {
  const uint64_t up = code.brick / 8;
  if (up > 1) return {up, 1, {code.base, up}};
  if (up == 1) return {code.base, 0, {code.base, 1}};
  return {code.base / 8, 0, {code.base / 8, 0}};
}

struct SKeyEntry {
  uint64_t key = 0;
  int32_t cand = kUnset;
};

// Groups the flocks into candidates by their parent nodes.
bool group_flocks(SLevelWork* w) {
  if (!w->jFR_top.Alloc(w->nFlock, mem__ff_mg_dvgr_tools__jFR_top, __LINE__) ||
      !w->fine_meshM.Alloc(w->nFlock, mem__ff_mg_dvgr_tools__fine_meshM, __LINE__) ||
      !w->meshR.Alloc(w->nFlock, mem__ff_mg_dvgr_tools__meshR, __LINE__) ||
      !w->nZ.Alloc(w->nFlock, mem__ff_mg_dvgr_tools__nZ, __LINE__))
    return false;
  // One open candidate per kind and depth. Finer flocks may stand between two siblings: bricks 8,
  // 72 and 10 have the parents base, 9 and base, and the third still finds the candidate of the
  // first, as 9 sits in another slot.
  SKeyEntry table[2][kKeyDepths];
  w->nCand = w->roots = 0;
  for (uint32_t u = 0; u < w->nFlock; ++u) {
    const SOctreeCode own = w->meshF[u];
    // Brick codes repeat from one base cell to the next, so entries left by the previous base must
    // not match.
    if (u > 0 && own.base != w->meshF[u - 1].base)
      for (SKeyEntry& e : table[1]) e = SKeyEntry{};
    SParentKey pk = parent_of(own);
    if (pk.key == 0) {  // at the root: the flock stays as it is
      pk = own.brick > 1 ? SParentKey{own.brick, 1, own} : SParentKey{own.base, 0, own};
      ++w->roots;
    }
    SKeyEntry& entry = table[pk.kind][std::min(code_depth(pk.key), kKeyDepths - 1)];
    if (entry.cand == kUnset || entry.key != pk.key) {
      entry.key = pk.key;
      entry.cand = static_cast<int32_t>(w->nCand++);
      w->meshR[entry.cand] = pk.parent;
    }
    w->jFR_top[u] = entry.cand;
    ++w->nZ[entry.cand];
    w->fine_meshM[u] = pk.parent;
  }
  if (!w->cand_first.Alloc(w->nCand + 1, mem__ff_mg_dvgr_tools__kRF_top, __LINE__) ||
      !w->iRF_top.Alloc(w->nFlock, mem__ff_mg_dvgr_tools__iRF_top, __LINE__))
    return false;
  // Counting sort: the counts in nZ become start offsets, and the flocks of a candidate keep their
  // order. The zero fill of Alloc provides cand_first[0].
  for (uint32_t c = 0; c < w->nCand; ++c) w->cand_first[c + 1] = w->cand_first[c] + w->nZ[c];
  std::vector<int32_t> fill(w->cand_first.p, w->cand_first.p + w->nCand);
  for (uint32_t u = 0; u < w->nFlock; ++u) w->iRF_top[fill[w->jFR_top[u]]++] = static_cast<int32_t>(u);
  return true;
}

// The rows of the level being coarsened.
struct SLevelRows {
  const int32_t* const* rows;  // finest: one pointer per row
  const int32_t* jas;          // coarse: all rows in one array
  const uint32_t* ka;
  const uint32_t* start;
  const uint16_t* lengths;

  const int32_t* row(uint32_t i) const { return rows != nullptr ? rows[i] : jas + start[i]; }
  uint32_t length(uint32_t i) const { return rows != nullptr ? lengths[i] : ka[i]; }
};

// Does flock f's parent lie one octree level below the candidate's node?
bool one_level_below(const SOctreeCode& f, const SOctreeCode& cand) {
  // A candidate in the base grid has brick 0 and is compared by base codes; otherwise both must
  // lie in the same base cell, as with brick 93 under candidate 11.
  if (cand.brick == 0) return f.base / 8 == cand.base;
  return f.base == cand.base && f.brick / 8 == cand.brick;
}

uint64_t walk_node(const SOctreeCode& f, const SOctreeCode& cand) { return cand.brick == 0 ? f.base : f.brick; }

// Flood fill over the matrix rows within each candidate. Cells that share a parent node but are
// not linked by the walk, such as those on two sides of a thin wall, end up in different coarse
// unknowns, so a candidate may produce several. The stacks and the touched list need n slots at
// most, since a cell is marked visited when it is stored and is stored once per candidate.
class CSplitter {
 public:
  CSplitter(SLevelWork* w, const SLevelRows& rows, int32_t* jFR) : w_(w), rows_(rows), jFR_(jFR) {}

  // Splits every candidate into connected coarse unknowns; the count made.
  uint32_t Run() {
    for (uint32_t i = 0; i < w_->n; ++i) jFR_[i] = kUnassigned();
    uint32_t K = 0;
    for (uint32_t c = 0; c < w_->nCand; ++c) {
      // Only the cells marked for the previous candidate are reset, which keeps the cost off the
      // full level size.
      ClearVisited();
      w_->flock_rough_0[c] = static_cast<int32_t>(K);
      for (int32_t t = w_->cand_first[c]; t < w_->cand_first[c + 1]; ++t) {
        const int32_t u = w_->iRF_top[t];
        for (int32_t i = w_->flock_fine_0[u]; i < w_->flock_fine_0[u] + w_->flock_fine_l[u]; ++i) {
          // Cells reached by an earlier Grow are already assigned; each one left over seeds a new
          // coarse unknown.
          if (jFR_[i] != kUnassigned()) continue;
          Grow(static_cast<uint32_t>(i), K, w_->meshR[c]);
          w_->rough_AT[K] = static_cast<int32_t>(c);
          ++K;
        }
      }
      w_->flock_rough_l[c] = static_cast<int32_t>(K) - w_->flock_rough_0[c];
    }
    return K;
  }

 private:
  // n is one past the last unknown and cannot be a coarse number, because there are at most n of
  // those, numbered from 0.
  int32_t kUnassigned() const { return static_cast<int32_t>(w_->n); }

  void Visit(uint32_t i) {
    w_->visited[i] = 1;
    w_->touched[touched_++] = static_cast<int32_t>(i);
  }
  void ClearVisited() {
    for (uint32_t t = 0; t < touched_; ++t) w_->visited[w_->touched[t]] = 0;
    touched_ = 0;
  }
  bool Joins(uint32_t x, const SOctreeCode& cand) const { return w_->fine_meshM[w_->fine_AT[x]] == cand; }
  void Push(uint32_t x, uint32_t K) {
    jFR_[x] = static_cast<int32_t>(K);
    w_->stack_row[depth_] = static_cast<int32_t>(x);
    w_->stack_cursor[depth_] = 0;
    ++depth_;
  }

  // Depth-first growth of coarse unknown K from unknown i.
  void Grow(uint32_t i, uint32_t K, const SOctreeCode& cand) {
    Visit(i);
    depth_ = 0;
    Push(i, K);
    while (depth_ > 0) {
      const uint32_t top = static_cast<uint32_t>(w_->stack_row[depth_ - 1]);
      // The cursor remembers how far the row was read, so that reading resumes there when the rows
      // pushed above it are done.
      int32_t& cursor = w_->stack_cursor[depth_ - 1];
      if (static_cast<uint32_t>(cursor) >= rows_.length(top)) {
        --depth_;
        continue;
      }
      const uint32_t col = static_cast<uint32_t>(rows_.row(top)[cursor++]);
      if (w_->visited[col] != 0) continue;
      Visit(col);
      const SOctreeCode& f = w_->fine_meshM[w_->fine_AT[col]];
      if (f == cand) {
        Push(col, K);
      } else if (one_level_below(f, cand)) {
        WalkFinerRegion(col, K, cand);
      }
    }
  }

  // From `start`, crosses cells of finer nodes under the candidate until a
  // cell of the candidate is found (it joins K) or no row leads on.
  void WalkFinerRegion(uint32_t start, uint32_t K, const SOctreeCode& cand) {
    uint32_t current = start;
    uint64_t node = walk_node(w_->fine_meshM[w_->fine_AT[start]], cand);
    for (bool moved = true; moved;) {
      moved = false;
      const int32_t* row = rows_.row(current);
      for (uint32_t k = 0; k < rows_.length(current); ++k) {
        const uint32_t x = static_cast<uint32_t>(row[k]);
        if (w_->visited[x] != 0) continue;
        Visit(x);
        if (Joins(x, cand)) {
          Push(x, K);
          return;
        }
        const SOctreeCode& fx = w_->fine_meshM[w_->fine_AT[x]];
        if (one_level_below(fx, cand) && walk_node(fx, cand) != node) {
          current = x;
          node = walk_node(fx, cand);
          moved = true;
          break;
        }
      }
    }
  }

  SLevelWork* w_;
  SLevelRows rows_;
  int32_t* jFR_;
  uint32_t touched_ = 0;
  int32_t depth_ = 0;
};

/* ----------------------------- level tables ----------------------------- */

// The member lists and subdomains of the coarse unknowns of level L-1.
bool fill_members(MGLevelSet* set, int L, int F, int8_t medium, uint32_t K) {
  const uint32_t n = set->nmult[L];
  if (!mg_alloc(&set->kRF[L], K, mem__ff_mg_dvgr_tools__kRF, __LINE__) ||
      !mg_alloc(&set->iRFs[L], n, mem__ff_mg_dvgr_tools__iRFs, __LINE__) ||
      !mg_alloc(&set->nSubDom_lvl[L], K, mem__ff_mg_dvgr_tools__nSubDom_lvl, __LINE__))
    return false;
  const int32_t* jFR = set->jFR[L];
  for (uint32_t i = 0; i < n; ++i)
    if (jFR[i] != static_cast<int32_t>(n)) ++set->kRF[L][jFR[i]];
  std::vector<uint32_t> fill(K + 1, 0);
  for (uint32_t J = 0; J < K; ++J) fill[J + 1] = fill[J] + set->kRF[L][J];
  for (uint32_t i = 0; i < n; ++i) {
    if (jFR[i] == static_cast<int32_t>(n)) {
      slv_printf("No match on a coarse level for the unknown i_alg=%d, lmult=%d \n", static_cast<int>(i), L);
      continue;
    }
    set->iRFs[L][fill[jFR[i]]++] = static_cast<int32_t>(i);
  }
  CV* const* cells = medium == MG_SOLID ? pSCV : pFCV;
  uint32_t start = 0;
  for (uint32_t J = 0; J < K; ++J) {
    const int32_t first = set->iRFs[L][start];
    // A coarse unknown takes the subdomain of its first member: from the cell on the finest level,
    // otherwise from the list that the previous coarsening stored at L + 1.
    set->nSubDom_lvl[L][J] = set->kRF[L][J] == 0 ? 0
                             : L == F            ? cells[first]->subdomain->index
                                                 : set->nSubDom_lvl[L + 1][first];
    start += set->kRF[L][J];
  }
  return true;
}

// The rows of coarse level L-1 and the destinations of the entries of
// level L; `shpnt` receives the row starts of level L-1.
bool build_coarse_structure(MGLevelSet* set, int L, const SLevelRows& rows, SWork<uint32_t>* shpnt) {
  const uint32_t K = set->nmult[L - 1];
  const int32_t* jFR = set->jFR[L];
  std::vector<int32_t> place(K, kUnset);
  std::vector<std::vector<int32_t>> columns(K);
  uint64_t fine_entries = 0;
  uint32_t member = 0;
  for (uint32_t I = 0; I < K; ++I) {
    std::vector<int32_t>& cols = columns[I];
    cols.push_back(static_cast<int32_t>(I));
    for (uint32_t m = 0; m < set->kRF[L][I]; ++m) {
      const uint32_t f = static_cast<uint32_t>(set->iRFs[L][member + m]);
      for (uint32_t k = 0; k < rows.length(f); ++k) {
        const int32_t J = jFR[rows.row(f)[k]];
        if (J != static_cast<int32_t>(I)) cols.push_back(J);
        ++fine_entries;
      }
    }
    std::sort(cols.begin() + 1, cols.end());
    cols.erase(std::unique(cols.begin() + 1, cols.end()), cols.end());
    member += set->kRF[L][I];
  }
  if (!mg_alloc(&set->ka[L - 1], K, mem__ff_mg_dvgr_tools__ka, __LINE__) ||
      !shpnt->Alloc(uint64_t(K) + 1, mem__ff_mg_dvgr_tools__shpnt, __LINE__))
    return false;
  uint64_t entries = 0;
  for (uint32_t I = 0; I < K; ++I) {
    set->ka[L - 1][I] = static_cast<uint32_t>(columns[I].size());
    (*shpnt)[I] = static_cast<uint32_t>(entries);
    entries += columns[I].size();
  }
  (*shpnt)[K] = static_cast<uint32_t>(entries);
  set->nEntries[L - 1] += static_cast<int32_t>(entries);
  free_array2d(&set->add_tos[L - 1]);
  if (!mg_alloc(&set->jas[L - 1], entries, mem__ff_mg_dvgr_tools__jas, __LINE__)) return false;
  if (fine_entries > UINT32_MAX || set->add_tos[L - 1].Alloc(static_cast<uint32_t>(fine_entries),
                                                             mem__ff_mg_dvgr_tools__add_tos) == 0) {
    slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, __LINE__);
    return false;
  }
  uint32_t p = 0;
  member = 0;
  for (uint32_t I = 0; I < K; ++I) {
    const uint32_t start = (*shpnt)[I];
    const std::vector<int32_t>& cols = columns[I];
    for (uint32_t c = 0; c < cols.size(); ++c) {
      set->jas[L - 1][start + c] = cols[c];
      place[cols[c]] = static_cast<int32_t>(start + c);
    }
    for (uint32_t m = 0; m < set->kRF[L][I]; ++m) {
      const uint32_t f = static_cast<uint32_t>(set->iRFs[L][member + m]);
      // One destination per fine entry, in the order coarse unknown, member, entry; restrict_level
      // reads them back with a plain running index.
      for (uint32_t k = 0; k < rows.length(f); ++k) set->add_tos[L - 1][p++] = place[jFR[rows.row(f)[k]]];
    }
    member += set->kRF[L][I];
  }
  return true;
}

void print_levels(const MGLevelSet* set, int C, int F) {
  slv_printf("INHERIT: nmult[lmgLow]=%d \n", static_cast<int>(set->nmult[C]));
  for (int l = C + 1; l <= F; ++l)
    slv_printf("nmult[%d]=%d nmult[%d]=%d ratio=%9.5g \n", l, static_cast<int>(set->nmult[l]), l - 1,
               static_cast<int>(set->nmult[l - 1]),
               set->nmult[l - 1] != 0 ? double(set->nmult[l]) / set->nmult[l - 1] : 0.0);
}

void release_levels(MGLevelSet* set) {
  const int32_t* last_subdom = nullptr;
  for (int l = MG_LEVELS - 1; l >= 1; --l) {
    m_free(&set->iRFs[l]);
    m_free(&set->jas[l - 1]);
    free_array2d(&set->add_tos[l - 1]);
    m_free(&set->kRF[l]);
    // Neighbouring levels may share one subdomain list; remembering the pointer freed last keeps
    // it from being freed twice.
    if (set->nSubDom_lvl[l] == last_subdom) {
      set->nSubDom_lvl[l] = nullptr;
    } else {
      last_subdom = set->nSubDom_lvl[l];
      m_free(&set->nSubDom_lvl[l]);
    }
    m_free(&set->jFR[l]);
    m_free(&set->ka[l - 1]);
  }
}

// The finest level's flocks from the octree walk; false when memory ran out.
bool number_finest(int8_t medium, uint32_t n, SLevelWork* w, uint32_t* counted) {
  if (!w->meshF.Alloc(n, mem__ff_mg_dvgr_tools__meshF, __LINE__) ||
      !w->flock_fine_0.Alloc(n, mem__ff_mg_dvgr_tools__flock_fine_0, __LINE__) ||
      !w->flock_fine_l.Alloc(n, mem__ff_mg_dvgr_tools__flock_fine_l, __LINE__) ||
      !w->fine_AT.Alloc(n, mem__ff_mg_dvgr_tools__fine_AT, __LINE__))
    return false;
  *counted = octree_number_cells(medium, w->meshF.p, &w->nFlock, w->flock_fine_0.p, w->flock_fine_l.p,
                                 w->fine_AT.p, n);
  return true;
}

// The next level's flocks are this level's candidates.
bool inherit_flocks(SLevelWork* w, uint32_t K) {
  SWork<int32_t> fine_AT;
  if (!fine_AT.Alloc(K, mem__ff_mg_dvgr_tools__fine_AT, __LINE__)) return false;
  for (uint32_t J = 0; J < K; ++J) fine_AT[J] = w->rough_AT[J];
  std::swap(w->fine_AT.p, fine_AT.p);
  std::swap(w->meshF.p, w->meshR.p);
  std::swap(w->flock_fine_0.p, w->flock_rough_0.p);
  std::swap(w->flock_fine_l.p, w->flock_rough_l.p);
  w->nFlock = w->nCand;
  return true;
}

// Coarsens level L into L-1: 1 done, 0 out of memory, -1 no group.
int coarsen_level(MGLevelSet* set, uint8_t* state, int L, int F, int Lo, int8_t medium, const SLevelRows& rows,
                  SLevelWork* w, SWork<uint32_t>* shpnt) {
  w->n = set->nmult[L];
  if (!group_flocks(w)) return 0;
  if (w->nCand == 0) return -1;
  // With a single candidate, or as many candidates as flocks, grouping has nothing more to merge,
  // so L - 1 is marked as the last level and the loop in build_levels stops there.
  if (w->nCand == 1 || w->nCand == w->nFlock) state[L - 1] = MG_LEVEL_LAST;
  if (!mg_alloc(&set->jFR[L], w->n, mem__ff_mg_dvgr_tools__jFR, __LINE__) ||
      !w->visited.Alloc(w->n, mem__ff_mg_dvgr_tools__visited, __LINE__) ||
      !w->touched.Alloc(w->n, mem__ff_mg_dvgr_tools__visited, __LINE__) ||
      !w->stack_row.Alloc(w->n, mem__ff_mg_dvgr_tools__ii_alg8, __LINE__) ||
      !w->stack_cursor.Alloc(w->n, mem__ff_mg_dvgr_tools__ii_alg8, __LINE__) ||
      !w->rough_AT.Alloc(w->n, mem__ff_mg_dvgr_tools__rough_AT, __LINE__) ||
      !w->flock_rough_0.Alloc(w->nCand, mem__ff_mg_dvgr_tools__flock_rough_0, __LINE__) ||
      !w->flock_rough_l.Alloc(w->nCand, mem__ff_mg_dvgr_tools__flock_rough_l, __LINE__))
    return 0;
  const uint32_t K = CSplitter(w, rows, set->jFR[L]).Run();
  set->nmult[L - 1] = K;
  if (K == 0) {
    state[L - 1] = MG_LEVEL_LAST;
    return 1;
  }
  if (!fill_members(set, L, F, medium, K)) return 0;
  if (L - 1 > Lo && state[L - 1] == MG_LEVEL_NONE && !inherit_flocks(w, K)) return 0;
  return build_coarse_structure(set, L, rows, shpnt) ? 1 : 0;
}

int8_t build_levels(int8_t medium, uint32_t nUnknowns, int8_t* low, int8_t* finest, uint8_t* state,
                    int32_t* const* finest_rows, const uint16_t* lengths, MGLevelSet* set) {
  const int F = std::min<int>(*finest, MG_LEVELS - 1);
  if (nUnknowns == 0) return 0;
  const int Lo = std::min<int>(*low, F);
  set->nmult[F] = nUnknowns;
  // Stops the loop at the lowest level allowed, even if the grid could be coarsened further.
  state[Lo] = MG_LEVEL_LAST;
  SLevelWork w;
  SWork<uint32_t> shpnt, next_shpnt;
  int C = F;
  for (int L = F; state[L] == MG_LEVEL_NONE; --L) {
    SLevelRows rows{finest_rows, set->jas[L], set->ka[L], shpnt.p, lengths};
    if (L == F) {
      rows.jas = nullptr;
      uint32_t counted = 0;
      if (!number_finest(medium, nUnknowns, &w, &counted)) return MG_OUT_OF_MEMORY;
      // The walk met another number of cells than the matrix has, so flock ranges would not match
      // the rows; the finest level stays the only one.
      if (counted != nUnknowns) return static_cast<int8_t>(F);
    } else {
      rows.rows = nullptr;
    }
    const int done = coarsen_level(set, state, L, F, Lo, medium, rows, &w, &next_shpnt);
    if (done == 0) return MG_OUT_OF_MEMORY;
    if (done < 0) return MG_NO_GROUP;
    std::swap(shpnt.p, next_shpnt.p);
    state[L] = MG_LEVEL_STRUCTURE;
    C = L - 1;
  }
  *low = static_cast<int8_t>(Lo);
  *finest = static_cast<int8_t>(F);
  print_levels(set, C, F);
  return static_cast<int8_t>(C);
}

}  // namespace

uint32_t octree_number_cells(int8_t medium, SOctreeCode* meshF, uint32_t* flocks, int32_t* flock_fine_0,
                             int32_t* flock_fine_l, int32_t* fine_AT, uint32_t capacity) {
  SFlockWalk walk{medium, meshF, flock_fine_0, flock_fine_l, fine_AT, capacity};
  int32_t side = 1;
  int depth = 0;
  // Finds the smallest cube of 2^depth cells per side that covers the base grid: 5 x 3 x 2 gives
  // side 8, depth 3 and a first code of 512, which reaches 1 after three divisions by 8.
  while (side < nBase[0] || side < nBase[1] || side < nBase[2]) {
    side *= 2;
    ++depth;
  }
  const uint64_t first_code = uint64_t{1} << (3 * depth);
  walk_base_grid_octree([&](BRICK* base, uint64_t m) { walk_brick_tree(base, first_code + m, 1, &walk); });
  *flocks = walk.flocks;
  return walk.cells;
}

int8_t MG_make_levels(int8_t medium, uint32_t nUnknowns, int8_t* low, int8_t* finest, uint8_t* state,
                      int8_t task_mg, int32_t* const* rows, const uint16_t* lengths, MGLevelSet* set) {
  slv_printf("\nMG_make_levels:  task_mg= %2d lmgLow= %2d lmgFinest= %2d\n", task_mg, *low, *finest);
  if (task_mg == MG_RELEASE) {
    release_levels(set);
    return 1;
  }
  if (task_mg == MG_BUILD) return build_levels(medium, nUnknowns, low, finest, state, rows, lengths, set);
  // With a command other than release or build the structure is kept and only the states are set
  // back, so that MG_make_level_matrices finds levels ready for new coefficients.
  int L = std::min<int>(*finest, MG_LEVELS - 1);
  for (; L > *low && state[L] != MG_LEVEL_LAST; --L) state[L] = MG_LEVEL_STRUCTURE;
  print_levels(set, L, std::min<int>(*finest, MG_LEVELS - 1));
  return 1;
}

/* ============================ level matrices ============================ */

double* dR_buffer = nullptr;
// Runs parallel to dR_buffer: entry k names the row whose diagonal grew by dR_buffer[k], for k
// below count_dR.
int32_t* jdR_buffer = nullptr;
int32_t count_dR = 0;

namespace {

// 1e-4 of the smallest fine diagonal (taken at most 1). A zero or negative
// diagonal would leave a threshold that pins nothing, so it is floored at
// a small positive fraction of the mean diagonal magnitude.
double pin_threshold(uint32_t n, double* const* a, const uint16_t* diag) {
  double d_min = 1.0, mean = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    d_min = std::min(d_min, a[i][diag[i]]);
    mean += std::fabs(a[i][diag[i]]);
  }
  mean = n > 0 ? mean / n : 0.0;
  const double floor = mean > 0.0 ? 1e-10 * mean : 1e-4;
  // A smallest diagonal of 0.5 gives 5e-5; a negative one with a mean magnitude of 200 gives the
  // floor of 2e-8.
  return std::max(1e-4 * d_min, floor);
}

struct SFineRows {
  double* const* a;
  const uint16_t* lengths;
  const double* coarse;
  const uint32_t* ka;
  const uint32_t* start;

  const double* row(uint32_t f) const { return a != nullptr ? a[f] : coarse + start[f]; }
  uint32_t length(uint32_t f) const { return a != nullptr ? lengths[f] : ka[f]; }
};

// Adds the rows of all members into the coarse row, which is the Galerkin product for piecewise
// constant transfer. The coarse array has to arrive zero-filled, and the loops must keep the order
// in which build_coarse_structure wrote add_tos.
void restrict_level(const MGLevelSet* set, int L, const SFineRows& fine, double* coarse) {
  uint32_t p = 0, member = 0;
  const CPagedIntArray& dest = set->add_tos[L - 1];
  for (uint32_t I = 0; I < set->nmult[L - 1]; ++I) {
    for (uint32_t m = 0; m < set->kRF[L][I]; ++m) {
      const uint32_t f = static_cast<uint32_t>(set->iRFs[L][member + m]);
      const double* row = fine.row(f);
      for (uint32_t k = 0; k < fine.length(f); ++k) coarse[dest[p++]] += row[k];
    }
    member += set->kRF[L][I];
  }
}

// Pins the rows of level `level` whose diagonal is below the threshold.
bool pin_rows(uint32_t K, const uint32_t* ka, const uint32_t* start, double* coarse, double threshold,
              int32_t** j_imposed) {
  std::vector<int32_t> pinned;
  for (uint32_t I = 0; I < K; ++I) {
    if (coarse[start[I]] >= threshold) continue;
    // A row with nothing but its diagonal is pinned without a warning.
    if (ka[I] > 1) {
      slv_printf("\nWarning 2003\n");
      register_solver_warning(0);
    }
    pinned.push_back(static_cast<int32_t>(I));
    coarse[start[I]] = threshold;
  }
  // Element 0 holds the used length, itself included: pinned rows 3 and 8 are stored as {3, 3, 8},
  // and no pinned rows as {1}.
  if (!mg_alloc(j_imposed, pinned.size() + 1, mem__ff_mg_dvgr_tools__j_imposed, 1232)) return false;
  (*j_imposed)[0] = static_cast<int32_t>(pinned.size() + 1);
  std::copy(pinned.begin(), pinned.end(), *j_imposed + 1);
  return true;
}

}  // namespace

int MG_make_level_matrices(int8_t low, int8_t finest, uint8_t* state, int8_t command, double* const* a,
                           const uint16_t* lengths, const uint16_t* diag, const MGLevelSet* set,
                           double** mgas, int32_t** j_imposed, bool release_fine) {
  if (command == MG_RELEASE) {
    for (int L = 0; L < MG_LEVELS - 1; ++L) {
      m_free(&mgas[L]);
      m_free(&j_imposed[L]);
    }
    return 1;
  }
  const int F = finest;
  if (command != MG_RESTRICT) {
    for (int L = F; L >= 0 && state[L] == MG_LEVEL_STRUCTURE; --L) state[L] = MG_LEVEL_COEFFICIENTS;
    return 1;
  }
  // Taken from the finest matrix while it still exists, since release_fine may drop it below; the
  // same threshold serves each coarse level.
  const double threshold = pin_threshold(set->nmult[F], a, diag);
  state[low] = MG_LEVEL_LAST;
  SWork<uint32_t> shpnt, next_shpnt;
  for (int L = F; L > 0 && state[L] == MG_LEVEL_STRUCTURE; --L) {
    const SFineRows fine{L == F ? a : nullptr, lengths, mgas[L], set->ka[L], shpnt.p};
    const uint32_t K = set->nmult[L - 1];
    if (K > 0) {
      if (!mg_alloc(&mgas[L - 1], uint64_t(std::max(set->nEntries[L - 1], 0)), mem__ff_mg_dvgr_tools__mgas, 1158))
        return -1;
      restrict_level(set, L, fine, mgas[L - 1]);
      // Coarser levels read mgas, so the fine matrix is not needed here once level F has been
      // restricted.
      if (L == F && release_fine) {
        free_MatB();
        free_kB_kDB();
      }
      if (!next_shpnt.Alloc(K, mem__ff_mg_dvgr_tools__shpnt, 1214)) return -1;
      for (uint32_t I = 1; I < K; ++I) next_shpnt[I] = next_shpnt[I - 1] + set->ka[L - 1][I - 1];
      if (!pin_rows(K, set->ka[L - 1], next_shpnt.p, mgas[L - 1], threshold, &j_imposed[L - 1])) return -1;
      std::swap(shpnt.p, next_shpnt.p);
    }
    state[L] = MG_LEVEL_COEFFICIENTS;
  }
  return 1;
}

// Raises a diagonal to the sum of the other magnitudes where it falls short, and records row and
// increase: {4, -3, -2} with diagonal 4 has s = 9 - 4 = 5, so the diagonal becomes 5 and the
// increase 1 is stored. Both buffers need room for nFCV entries, as each row may add one.
void make_diag_dominant(double* const* a, const uint16_t* lengths, const uint16_t* diag) {
  count_dR = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    double s = 0.0;
    for (uint16_t k = 0; k < lengths[i]; ++k) s += std::fabs(a[i][k]);
    double& d = a[i][diag[i]];
    s -= d;
    if (s > d) {
      dR_buffer[count_dR] = s - d;
      jdR_buffer[count_dR] = i;
      d = s;
      ++count_dR;
    }
  }
}
