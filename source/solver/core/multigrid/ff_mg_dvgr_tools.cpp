#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/mesh/3d_mesh.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/mg_core.h"
#include "solver/core/multigrid/mg_row_products.h"
#include "solver/core/multigrid/mg_row_runs.h"
#include "solver/core/multigrid/mg_row_wavefront.h"
#include "solver/core/multigrid/mg_sweep_form.h"
#include "solver/dll/solver_warnings.h"

MGLevelSet mg_fluid = {};
uint8_t mg_level_state[MG_STATE_BYTES] = {};
int8_t lmgLow = 1;
int8_t lmgFinest = 31;

namespace {

constexpr const char* kSource = "source/SOLVER/solver/ff_mg_dvgr_tools";
// Depths of 64-bit codes: a leading 1 and up to 21 groups of three bits.
constexpr int kKeyDepths = 22;
constexpr int32_t kUnset = -1;
// The most entries of a coarse row: add_tos holds a place within a row in 16 bits.
constexpr size_t kMaxCoarseRow = size_t{UINT16_MAX} + 1;

// A zero-filled tracked array; on failure the multigrid's message with the
// line of the request.
template <class T>
bool mg_alloc(T** array, uint64_t count, int32_t tag, int line) {
  m_free(array);
  if (count == 0) return true;
  if (count <= UINT32_MAX) *array = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  if (*array != nullptr) return true;
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
  return false;
}

// A zero-filled work array of the step's scratch store, handed back when
// the build ends.
template <class T>
struct SWork {
  T* p = nullptr;
  SWork() = default;
  SWork(const SWork&) = delete;
  SWork& operator=(const SWork&) = delete;
  ~SWork() { scratch_give(&p); }
  bool Alloc(uint64_t count, int32_t tag, int line) {
    scratch_give(&p);
    if (count == 0) return true;
    p = static_cast<T*>(scratch_take(count * sizeof(T), tag));
    if (p != nullptr) return true;
    slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
    return false;
  }
  T& operator[](uint64_t i) const { return p[i]; }
};

// A zero-filled array of the step's scratch store in *array (what it held
// is handed back first), for the arrays that one solve makes and releases;
// unzeroed when the caller writes every item before it is read.
template <class T>
bool scratch_alloc(T** array, uint64_t count, int32_t tag, int line, bool zeroed = true) {
  scratch_give(array);
  if (count == 0) return true;
  const uint64_t bytes = count * sizeof(T);
  *array = static_cast<T*>(zeroed ? scratch_take(bytes, tag) : scratch_take_unzeroed(bytes, tag));
  if (*array != nullptr) return true;
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
  return false;
}

int code_depth(uint64_t code) { return code < 2 ? 0 : (std::bit_width(code) - 1) / 3; }

/* ----------------------------- numbering walk ----------------------------- */

struct SFlockWalk {
  int8_t medium;
  SOctreeCode* meshF;
  int32_t* flock_fine_0;
  int32_t* flock_fine_l;
  int32_t* fine_AT;
  uint32_t capacity;
  uint32_t cells = 0;
  uint32_t flocks = 0;
};

int32_t medium_cells_of_leaf(const BRICK* brick, int8_t medium) {
  if (medium != MG_SOLID) return brick->n_fluid;
  int32_t count = 0;
  for (int16_t k = brick->n_fluid; k < brick->n_cv; ++k)
    if (brick->cv != nullptr && brick->cv[k].id >= 0) ++count;
  return count;
}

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
  SWork<SOctreeCode> meshF, meshR, fine_meshM;
  SWork<int32_t> flock_fine_0, flock_fine_l, fine_AT;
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
  SKeyEntry table[2][kKeyDepths];
  w->nCand = w->roots = 0;
  for (uint32_t u = 0; u < w->nFlock; ++u) {
    const SOctreeCode own = w->meshF[u];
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
  if (cand.brick == 0) return f.base / 8 == cand.base;
  return f.base == cand.base && f.brick / 8 == cand.brick;
}

uint64_t walk_node(const SOctreeCode& f, const SOctreeCode& cand) { return cand.brick == 0 ? f.base : f.brick; }

class CSplitter {
 public:
  CSplitter(SLevelWork* w, const SLevelRows& rows, int32_t* jFR) : w_(w), rows_(rows), jFR_(jFR) {}

  // Splits every candidate into connected coarse unknowns; the count made.
  uint32_t Run() {
    for (uint32_t i = 0; i < w_->n; ++i) jFR_[i] = kUnassigned();
    uint32_t K = 0;
    for (uint32_t c = 0; c < w_->nCand; ++c) {
      ClearVisited();
      w_->flock_rough_0[c] = static_cast<int32_t>(K);
      for (int32_t t = w_->cand_first[c]; t < w_->cand_first[c + 1]; ++t) {
        const int32_t u = w_->iRF_top[t];
        for (int32_t i = w_->flock_fine_0[u]; i < w_->flock_fine_0[u] + w_->flock_fine_l[u]; ++i) {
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
  // A place within a row must fit the destinations' 16 bits.
  for (uint32_t I = 0; I < K; ++I)
    if (columns[I].size() > kMaxCoarseRow) {
      slv_printf("\nmg(): ERROR: a coarse row of %u entries is longer than %u %s (%d)",
                 static_cast<unsigned>(columns[I].size()), static_cast<unsigned>(kMaxCoarseRow), kSource, __LINE__);
      return false;
    }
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
      for (uint32_t k = 0; k < rows.length(f); ++k)
        set->add_tos[L - 1][p++] = static_cast<uint16_t>(place[jFR[rows.row(f)[k]]] - static_cast<int32_t>(start));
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
  const int Lo = std::clamp<int>(*low, 0, F);
  set->nmult[F] = nUnknowns;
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
  int L = std::min<int>(*finest, MG_LEVELS - 1);
  for (; L > *low && state[L] != MG_LEVEL_LAST; --L) state[L] = MG_LEVEL_STRUCTURE;
  print_levels(set, L, std::min<int>(*finest, MG_LEVELS - 1));
  return 1;
}

/* ============================ level matrices ============================ */

double* dR_buffer = nullptr;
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

// Where the sums of one coarse row start: its first member, the first
// destination of that member's entries and the row's first coefficient.
struct SRowOrigin {
  uint32_t member = 0;
  uint32_t dest = 0;
  uint32_t coarse = 0;
};

// Adds the rows of the `count` members from origin o into coarse_row, entry
// by entry in the members' and the entries' order; returns the origin of
// the next row's members. The level's tables, a member's row and its
// length are read once: the sums' stores could otherwise make them be
// loaded again for every entry.
[[gnu::always_inline]] inline SRowOrigin sum_members(const CPagedShortArray& dest, const int32_t* members,
                                                     uint32_t count, const SFineRows& fine, SRowOrigin o,
                                                     double* coarse_row) {
  const uint16_t* const flat_dest = dest.flat;
  uint32_t p = o.dest;
  for (uint32_t m = 0; m < count; ++m) {
    const uint32_t f = static_cast<uint32_t>(members[o.member + m]);
    const double* row = fine.row(f);
    const uint32_t n = fine.length(f);
    if (flat_dest != nullptr) {
      const uint16_t* places = flat_dest + p;
      for (uint32_t k = 0; k < n; ++k) coarse_row[places[k]] += row[k];
    } else {
      for (uint32_t k = 0; k < n; ++k) coarse_row[dest[p + k]] += row[k];
    }
    p += n;
  }
  return {o.member + count, p, o.coarse};
}

// Adds the rows of each group's members into the group's coarse row, which
// starts from zeros. The coarse rows are disjoint, so on several threads
// each row is cleared and summed on its own, from origins found in one
// serial pass, in the same order as one thread sums it. The rows lie end
// to end: `coarse` need not be zeroed before.
bool restrict_level(const MGLevelSet* set, int L, const SFineRows& fine, double* coarse) {
  const CPagedShortArray& dest = set->add_tos[L - 1];
  const uint32_t K = set->nmult[L - 1];
  const uint32_t* counts = set->kRF[L];
  const int32_t* members = set->iRFs[L];
  const uint32_t* coarse_lengths = set->ka[L - 1];
  if (K < kThreadedItemsMin || solver_threads() <= 1) {
    SRowOrigin o;
    for (uint32_t I = 0; I < K; ++I) {
      std::fill_n(coarse + o.coarse, coarse_lengths[I], 0.0);
      o = sum_members(dest, members, counts[I], fine, o, coarse + o.coarse);
      o.coarse += coarse_lengths[I];
    }
    return true;
  }
  SWork<SRowOrigin> origins;
  if (!origins.Alloc(K, mem__ff_mg_dvgr_tools__shpnt, __LINE__)) return false;
  SRowOrigin o;
  for (uint32_t I = 0; I < K; ++I) {
    origins[I] = o;
    for (uint32_t m = 0; m < counts[I]; ++m) o.dest += fine.length(static_cast<uint32_t>(members[o.member + m]));
    o.member += counts[I];
    o.coarse += coarse_lengths[I];
  }
  parallel_items(int64_t{K}, [&](int64_t k) {
    const uint32_t I = static_cast<uint32_t>(k);
    std::fill_n(coarse + origins[I].coarse, coarse_lengths[I], 0.0);
    sum_members(dest, members, counts[I], fine, origins[I], coarse + origins[I].coarse);
  });
  return true;
}

// A row is pinned when its diagonal is below the threshold. The count and
// the listing must ask the same question: a diagonal that is not a number
// compares false both ways, and "not below" in one pass against "not at or
// above" in the other would list rows the list has no room for.
bool below_threshold(double diagonal, double threshold) { return diagonal < threshold; }

// Pins the rows of level `level` whose diagonal is below the threshold.
bool pin_rows(uint32_t K, const uint32_t* ka, const uint32_t* start, double* coarse, double threshold,
              int32_t** j_imposed) {
  uint64_t pinned = 0;
  for (uint32_t I = 0; I < K; ++I)
    if (below_threshold(coarse[start[I]], threshold)) ++pinned;
  if (!scratch_alloc(j_imposed, pinned + 1, mem__ff_mg_dvgr_tools__j_imposed, 1232)) return false;
  int32_t* out = *j_imposed;
  out[0] = static_cast<int32_t>(pinned + 1);
  for (uint32_t I = 0; I < K; ++I) {
    if (!below_threshold(coarse[start[I]], threshold)) continue;
    if (ka[I] > 1) {
      slv_printf("\nWarning 2003\n");
      register_solver_warning(0);
    }
    *++out = static_cast<int32_t>(I);
    coarse[start[I]] = threshold;
  }
  return true;
}

}  // namespace

int MG_make_level_matrices(int8_t low, int8_t finest, uint8_t* state, int8_t command, double* const* a,
                           const uint16_t* lengths, const uint16_t* diag, const MGLevelSet* set,
                           double** mgas, int32_t** j_imposed, bool release_fine) {
  if (command == MG_RELEASE) {
    for (int L = 0; L < MG_LEVELS - 1; ++L) {
      scratch_give(&mgas[L]);
      scratch_give(&j_imposed[L]);
    }
    return 1;
  }
  const int F = finest;
  if (command != MG_RESTRICT) {
    for (int L = F; L >= 0 && state[L] == MG_LEVEL_STRUCTURE; --L) state[L] = MG_LEVEL_COEFFICIENTS;
    return 1;
  }
  const double threshold = pin_threshold(set->nmult[F], a, diag);
  state[low] = MG_LEVEL_LAST;
  SWork<uint32_t> shpnt, next_shpnt;
  for (int L = F; L > 0 && state[L] == MG_LEVEL_STRUCTURE; --L) {
    const SFineRows fine{L == F ? a : nullptr, lengths, mgas[L], set->ka[L], shpnt.p};
    const uint32_t K = set->nmult[L - 1];
    if (K > 0) {
      if (!scratch_alloc(&mgas[L - 1], uint64_t(std::max(set->nEntries[L - 1], 0)), mem__ff_mg_dvgr_tools__mgas, 1158,
                         false))
        return -1;
      if (!restrict_level(set, L, fine, mgas[L - 1])) return -1;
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

namespace {

// Raises the diagonal of a row that the magnitudes of its other entries
// outweigh to their sum; true, with the rise in *lack, when it did.
bool raise_weak_diagonal(double* row, uint16_t length, uint16_t diag, double* lack) {
  double s = 0.0;
  for (uint16_t k = 0; k < length; ++k) s += std::fabs(row[k]);
  double& d = row[diag];
  s -= d;
  if (!(s > d)) return false;
  *lack = s - d;
  d = s;
  return true;
}

}  // namespace

// On several threads each row is raised on its own, its rise and a flag
// in its own place of the buffers, and the raised rows are then gathered
// to the buffers' front in row order (a row's place is never before the
// place it goes to).
void make_diag_dominant(double* const* a, const uint16_t* lengths, const uint16_t* diag) {
  count_dR = 0;
  const int32_t n = nFCV;
  if (n < kThreadedItemsMin || solver_threads() <= 1) {
    for (int32_t i = 0; i < n; ++i)
      if (raise_weak_diagonal(a[i], lengths[i], diag[i], &dR_buffer[count_dR])) jdR_buffer[count_dR++] = i;
    return;
  }
  parallel_items(n, [&](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    jdR_buffer[i] = raise_weak_diagonal(a[i], lengths[i], diag[i], &dR_buffer[i]) ? 1 : 0;
  });
  for (int32_t i = 0; i < n; ++i)
    if (jdR_buffer[i] != 0) dR_buffer[count_dR] = dR_buffer[i], jdR_buffer[count_dR++] = i;
}

/* ============================ pressure solve ============================ */

int32_t mg_it_through = 0;
int8_t mg_cur_level = 0;
int32_t mg_cycle_total = 0;

namespace {

constexpr uint8_t kActive = 0;
constexpr uint8_t kMet = 1;
constexpr uint8_t kDiverging = 0xff;
// Rows of a block of the finest residuals on the solver's threads.
constexpr uint32_t kResidualBlockRows = 4096;
// Over-relaxation of the structure-B and coarse sweeps.
constexpr double kRelax = 1.75;
// Finest visits per pass: normal passes, minimal-residual passes.
constexpr int32_t kFinestVisits = 20;
constexpr int32_t kFinestVisits2L = 100;
// Most sweeps of the coarsest level.
constexpr int32_t kCoarsestSweeps = 30;
// Fine rows from which the finest level's residual pass runs on the
// solver's threads. A row takes some ten nanoseconds, and the pool's caller
// waits for every thread to report back: on a machine with more work than
// cores the many short passes of smaller levels cost more than they share.
constexpr uint32_t kThreadedResidualRowsMin = 32768;

// The corrections of level L - 1 (coarse) onto the nmult[L] unknowns of
// level L, in w: a member of a coarse unknown whose subdomain is active
// takes its correction, every other unknown 0. The member lists hold each
// unknown at most once; when they hold all of them, the one pass writes
// every w[i] and w is not cleared first (a level with unknowns left out of
// every list is cleared and written again). The level's tables are read
// through locals: w's stores could otherwise make them be loaded again
// for every member.
template <class Arr>
void prolong_corrections(const MGLevelSet& set, int L, const uint8_t* marks, const double* coarse, Arr& w) {
  const uint32_t n = set.nmult[L];
  const uint32_t K = set.nmult[L - 1];
  const auto clear = [&w, n] {
    for (uint32_t i = 0; i < n; ++i) w[i] = 0.0;
  };
  if (K == 0) return clear();
  const uint32_t* counts = set.kRF[L];
  const int32_t* members = set.iRFs[L];
  const int32_t* subs = set.nSubDom_lvl[L];
  const auto write_members = [&] {
    uint32_t member = 0;
    for (uint32_t J = 0; J < K; ++J) {
      const uint32_t count = counts[J];
      const double value = marks[subs[J]] == kActive ? coarse[J] : 0.0;
      for (uint32_t m = 0; m < count; ++m) w[members[member + m]] = value;
      member += count;
    }
    return member;
  };
  if (write_members() == n) return;
  clear();
  write_members();
}

// Kept between calls until MG_RELEASE (after a stop or a failure).
CPagedArray w_arr{};
CPagedArray diag_inv{};
double* dvgr_sol = nullptr;
double* search = nullptr;
double* mgy[MG_LEVELS] = {};
double* mgf[MG_LEVELS] = {};
uint8_t* acc_ach[MG_LEVELS] = {};
double* rr_target_F = nullptr;
double* rrRef_F = nullptr;
double* r0C_F = nullptr;
double* rr0Ref_F = nullptr;
double* rrMin_F = nullptr;
double* rrMin_prev_F = nullptr;
double* rAp = nullptr;
double* ApAp = nullptr;
double* alpha = nullptr;

void free_subdomain_arrays() {
  for (double** a : {&rr_target_F, &rrRef_F, &r0C_F, &rr0Ref_F, &rrMin_F, &rrMin_prev_F}) scratch_give(a);
}
void free_2L_arrays() {
  for (double** a : {&rAp, &ApAp, &alpha, &search}) scratch_give(a);
}
void free_level_arrays() {
  for (int L = 0; L < MG_LEVELS; ++L) {
    scratch_give(&mgy[L]);
    scratch_give(&mgf[L]);
    scratch_give(&acc_ach[L]);
  }
}

// The sweeps' flags and the coarse levels' row starts, kept between solves
// and grown only when a level is larger than any before: a step runs
// thousands of sweeps, and allocating them each time cost more than the
// sweeps on small levels.
uint8_t* sweep_flags = nullptr;
uint32_t* sweep_start = nullptr;
uint64_t sweep_flags_size = 0, sweep_start_size = 0;
// The runs of the finest rows, wide and structure B, found once a solve;
// their tables keep their room from solve to solve.
constexpr int kWideRuns = 0;
constexpr int kBRuns = 1;
CRowRuns fine_runs[2];
// The form the flagged finest sweeps of one subdomain run in, by their
// recent times, and their pipeline, whose arrays keep their room from
// solve to solve.
CSweepForm wide_sweep_form;
CRowWavefront wide_wave;

template <class T>
T* sweep_scratch(T** array, uint64_t* size, uint64_t count, int32_t tag, int line) {
  if (count > *size) {
    *size = 0;
    if (!mg_alloc(array, count, tag, line)) return nullptr;
    *size = count;
  }
  return *array;
}

void free_sweep_scratch() {
  m_free(&sweep_flags);
  m_free(&sweep_start);
  sweep_flags_size = sweep_start_size = 0;
  // The runs' tables keep their room: a step makes several solves.
  for (CRowRuns& runs : fine_runs) runs.Clear();
}

// A single-block array of doubles, read as the paged ones are.
struct SFlatDoubles {
  double* p;
  double& operator[](uint32_t i) const { return p[i]; }
};

// Rows of a fine operator.
struct SRows {
  double* const* a;
  int32_t* const* j;
  const uint16_t* len;

  // The sums run in the entries' order; unrolling keeps that order and
  // only spares loop steps in these, the sweeps' innermost loops.
  double dot(uint32_t i, const double* x) const {
    const double* ai = a[i];
    const int32_t* ji = j[i];
    const uint32_t n = len[i];
    double s = 0.0;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < n; ++k) s += ai[k] * x[ji[k]];
    return s;
  }
  // The same sum by straight runs, for the loops of one subdomain.
  [[gnu::always_inline]] double dot_run(uint32_t i, const double* x) const {
    return run_products<false>(0.0, a[i], j[i], len[i], x);
  }
};

// Outcome of one sweep call.
struct SSweep {
  int32_t k = 0;         // sweeps made; -1 when the flags could not be had
  bool converged = false;
  double r2 = 0.0;
};

template <class Inv>
struct SFineRelax;

class CDvgrSolve {
 public:
  CDvgrSolve(const MGLevelSet* set, int8_t low, int8_t finest, const uint8_t* state, int8_t command,
             const SMgFineOperator& op, double* x, double* rhs, const double* tolerance, double* res0, double* res)
      : set_(set), low_(low), F_(finest), state_(state), command_(command), op_(op), x_(x), rhs_(rhs),
        tol_(tolerance), res0_(res0), res_(res) {}

  int Run();

 private:
  enum class Step { kPassDone, kStopped, kNoMemory };
  enum class After { kAnotherPass, kFinish, kNoMemory };

  // With one subdomain every cell is in subdomain 0: the sweeps then skip
  // the two loads through the cell record per row.
  int32_t FineSub(uint32_t i) const { return one_sub_ ? 0 : pFCV[i]->subdomain->index; }
  int32_t Sub(int L, uint32_t J) const { return L == F_ ? FineSub(J) : set_->nSubDom_lvl[L + 1][J]; }
  bool Active(int L, int32_t s) const { return acc_ach[L][s] == kActive; }
  bool AllMet() const {
    for (int32_t j = 0; j < nSub_; ++j)
      if (acc_ach[F_][j] != kMet) return false;
    return true;
  }
  double* FineX() const { return op_.mode == 0 ? dvgr_sol : x_; }
  double& Value(uint32_t i) const { return op_.mode == 0 ? pFCV[i]->U[0] : x_[i]; }
  SRows Wide() const { return {op_.c, op_.jc, op_.kcc}; }
  SRows B() const { return {MatB, jB, kB}; }
  SRows StepOperator() const { return op_.mode == 0 ? Wide() : B(); }

  bool Prepare();
  void SetVisitCaps();
  bool Init();
  template <bool kWide>
  void StartResiduals(double* largest);
  Step Pass();
  bool Prolong(int L);
  template <class Arr>
  void ProlongInto(int L, Arr& w);
  bool MakeCoarseVectors(int L);
  bool RestrictTo(int L);
  template <class Arr>
  void RestrictFrom(int L, const Arr& w);
  void AddCorrection(int L, double* x);
  bool RestrictResiduals(int L, bool swept);
  bool SmoothFinest(int32_t sweeps, int task, int levelKind);
  void WatchDivergence();
  After EndNormalPass();
  After Start2L();
  After End2LPass();
  void Step2L(bool skip_diverging);
  int Finish();

  SSweep SweepFine(uint32_t n, int32_t maxSweeps, const double* thresholds, double* x, const double* b, int task,
                   int levelKind);
  SSweep SweepFineB(uint32_t n, int32_t maxSweeps, const double* targets, bool mode2L, double* x, const double* b,
                    int task, int levelKind);
  SSweep SweepCoarse(int L, uint32_t n, int32_t maxSweeps, double* x, const double* b, int task, int levelKind);
  SSweep SweepCoarseOneSub(int L, uint32_t n, int32_t maxSweeps, int task);
  bool MakeRowStarts();
  CRowWavefront* Wavefront(const SRows& m, uint32_t n);
  template <class Inv>
  void FineSweepsOneSubdomain(const SFineRelax<Inv>& fine, const CRowRuns* runs, uint32_t n, int32_t maxSweeps,
                              double threshold, double* x, const double* b, uint8_t* flags, SSweep* out);
  template <class Inv>
  void SerialFineSweeps(const SFineRelax<Inv>& fine, const CRowRuns* runs, uint32_t n, int32_t maxSweeps,
                        double threshold, double* x, const double* b, uint8_t* flags, SSweep* out);
  void FineResidual(const SRows& m, const CRowRuns* runs, double* x, const double* b, double* r2);
  const CRowRuns* RunsOf(const SRows& m, int slot);
  double SweepBOneSubdomain(const SRows& m, const CRowRuns* runs, uint32_t n, double* x, const double* b);
  void MG_2L_step(const double* r, const double* p);

  const MGLevelSet* set_;
  int low_, F_;
  const uint8_t* state_;
  int8_t command_;
  SMgFineOperator op_;
  double* x_;
  double* rhs_;
  const double* tol_;
  double* res0_;
  double* res_;

  uint32_t nF_ = 0;
  int32_t nSub_ = 0;
  bool one_sub_ = false;
  int32_t E_ = 3;
  int32_t cnt_[MG_LEVELS] = {}, R_[MG_LEVELS] = {}, nu_[MG_LEVELS] = {}, E2_[MG_LEVELS] = {};
  // Per level, as the last level of a pass: its sweeps per inner sweep of
  // the finest level before the cap, made once a solve (a division that
  // the many visits of a small last level made again each time).
  int32_t coarsest_share_[MG_LEVELS] = {};
  int32_t pass_ = 0;
  bool first_pass_ = true;
  double r2_ = 0.0, S_ = 0.0, extra_ = 0.0;
  bool mode2L_ = false;
  int32_t pass2L_ = 0;
  double p1_ = 0.0, p2_ = 0.0;
  bool success_ = false;
  int last_ = 0;
  int task_ = 1;
  int threads_ = 1;
  // Whether the finest rows' pipeline was made in this solve (on its first
  // pipelined sweep), and whether that failed.
  bool wide_wave_made_ = false, wide_wave_failed_ = false;
  // Whether the runs of the wide rows and of structure B were looked for
  // in this solve (MatB made anew mid-solve is looked at again).
  bool runs_tried_[2] = {};
  // Per coarse level the pass visits: its rows' starts with the end of its
  // last row after them, and how many rows hold a single entry.
  uint32_t* row_start_[MG_LEVELS] = {};
  uint32_t singles_[MG_LEVELS] = {};
  // Per coarse level returned to: do the member lists of the level below
  // hold every unknown of the level?
  bool members_cover_[MG_LEVELS] = {};
};

bool CDvgrSolve::Prepare() {
  free_array2d(&w_arr);
  if (w_arr.Alloc(nF_, mem__ff_mg_dvgr_tools__w) == 0) {
    slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, 1783);
    return false;
  }
  if (op_.mode != 0) return true;
  if (!scratch_alloc(&dvgr_sol, nF_, mem__ff_mg_dvgr_tools__sol, 1786)) return false;
  free_array2d(&diag_inv);
  if (diag_inv.Alloc(nF_, mem__ff_mg_dvgr_tools__diag_inv) == 0) {
    slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, 1788);
    return false;
  }
  return true;
}

void CDvgrSolve::SetVisitCaps() {
  for (int L = low_; L < MG_LEVELS; ++L) {
    nu_[L] = 0;
    R_[L] = 4;
  }
  for (int L = low_; L <= F_; ++L) coarsest_share_[L] = int32_t(30.0 * nF_ / std::max(set_->nmult[L], 1u));
  for (int L = low_ + 1; L <= MG_LEVELS - 2; ++L) {
    const uint32_t below = set_->nmult[L - 1];
    const double ratio = below != 0 ? double(set_->nmult[L]) / below : 1e30;
    R_[L] = ratio > 5.5 ? 6 : ratio > 3.5 ? 5 : ratio > 1.4 ? 4 : ratio > 1.1 ? 3 : 2;
  }
}

bool CDvgrSolve::Init() {
  for (int L = low_; L <= F_; ++L)
    if (!scratch_alloc(&acc_ach[L], uint64_t(nSub_), mem__ff_mg_dvgr_tools__acc_ach, 1841)) return false;
  const int lines[] = {1846, 1848, 1850, 1852, 1854, 1856};
  const int32_t tags[] = {mem__ff_mg_dvgr_tools__rr_target_F, mem__ff_mg_dvgr_tools__rrRef_F,
                          mem__ff_mg_dvgr_tools__r0C_F,       mem__ff_mg_dvgr_tools__rrMin_prev_F,
                          mem__ff_mg_dvgr_tools__rrMin_F,     mem__ff_mg_dvgr_tools__rr0Ref_F};
  double** arrays[] = {&rr_target_F, &rrRef_F, &r0C_F, &rrMin_prev_F, &rrMin_F, &rr0Ref_F};
  for (int a = 0; a < 6; ++a)
    if (!scratch_alloc(arrays[a], uint64_t(nSub_), tags[a], lines[a])) return false;
  CSubdomTable<double> largest(static_cast<size_t>(nSub_), 0.0);
  if (op_.mode == 0)
    StartResiduals<true>(largest.data());
  else
    StartResiduals<false>(largest.data());
  r2_ = 0.0;
  for (int32_t s = 0; s < nSub_; ++s) r2_ += rrRef_F[s];
  *res0_ = *res_ = std::sqrt(r2_);
  S_ = extra_ = 0.0;
  bool all_met = true;
  for (int32_t j = 0; j < nSub_; ++j) {
    const double t = tol_[j];
    double target = rrRef_F[j];
    if (t * t * 1e-10 < target) target *= 0.0625;
    rr_target_F[j] = std::min(target, t * t);
    S_ += rr_target_F[j];
    if (rr_target_F[j] < rrRef_F[j]) all_met = false;
    r0C_F[j] = std::min(0.25 * largest[j], t);
  }
  if (all_met) last_ = 1;
  return true;
}

// The starting residuals into w, their squares summed per subdomain into
// rrRef_F (zero-filled) and their largest magnitudes per subdomain into
// `largest` (zeros); the wide operator starts from x = 0 and keeps its
// diagonals' reciprocals. With one subdomain the sum and the maximum stay
// in registers: kept in the tables, every row waited for the previous
// row's store of them.
template <bool kWide>
void CDvgrSolve::StartResiduals(double* largest) {
  const auto start_row = [this](uint32_t i) {
    double r = rhs_[i];
    if constexpr (kWide) {
      dvgr_sol[i] = 0.0;
      diag_inv[i] = 1.0 / op_.c[i][0];
    } else {
      r -= B().dot(i, x_);
    }
    w_arr[i] = r;
    return r;
  };
  if (one_sub_) {
    double sum = rrRef_F[0], most = largest[0];
    for (uint32_t i = 0; i < nF_; ++i) {
      const double r = start_row(i);
      sum += r * r;
      most = std::max(most, std::fabs(r));
    }
    rrRef_F[0] = sum;
    largest[0] = most;
    return;
  }
  for (uint32_t i = 0; i < nF_; ++i) {
    const double r = start_row(i);
    rrRef_F[FineSub(i)] += r * r;
  }
  for (uint32_t i = 0; i < nF_; ++i) largest[FineSub(i)] = std::max(largest[FineSub(i)], std::fabs(w_arr[i]));
}

bool CDvgrSolve::Prolong(int L) {
  if (w_arr.flat != nullptr) {
    SFlatDoubles w{w_arr.flat};
    ProlongInto(L, w);
  } else {
    ProlongInto(L, w_arr);
  }
  return true;
}

// The correction of level L - 1 onto the members of level L.
template <class Arr>
void CDvgrSolve::ProlongInto(int L, Arr& w) {
  const uint32_t K = set_->nmult[L - 1];
  const int32_t* imposed = set_->j_imposed[L - 1];
  double* const coarse = mgy[L - 1];
  if (K > 0 && imposed != nullptr)
    for (int32_t t = 1; t < imposed[0]; ++t) coarse[imposed[t]] = 0.0;
  prolong_corrections(*set_, L, acc_ach[L], coarse, w);
}

// The level's x and b, made on its first visit of a solve.
bool CDvgrSolve::MakeCoarseVectors(int L) {
  const uint32_t K = set_->nmult[L];
  return scratch_alloc(&mgy[L], K, mem__ff_mg_dvgr_tools__mgy, 2162) &&
         scratch_alloc(&mgf[L], K, mem__ff_mg_dvgr_tools__mgf, 2163);
}

bool CDvgrSolve::RestrictTo(int L) {
  if (set_->nmult[L - 1] == 0) return true;
  if (mgy[L - 1] == nullptr && !MakeCoarseVectors(L - 1)) return false;
  if (nSub_ == 1)
    acc_ach[L - 1][0] = acc_ach[L][0];  // a coarse visit's only mark, without a call to copy one byte
  else
    std::copy(acc_ach[L], acc_ach[L] + nSub_, acc_ach[L - 1]);
  if (w_arr.flat != nullptr) {
    const SFlatDoubles w{w_arr.flat};
    RestrictFrom(L, w);
  } else {
    RestrictFrom(L, w_arr);
  }
  return true;
}

// The sums of w over the members of each unknown of level L - 1.
template <class Arr>
void CDvgrSolve::RestrictFrom(int L, const Arr& w) {
  const uint32_t K = set_->nmult[L - 1];
  const uint32_t* counts = set_->kRF[L];
  const int32_t* members = set_->iRFs[L];
  const int32_t* subs = set_->nSubDom_lvl[L];
  const uint8_t* marks = acc_ach[L - 1];
  double* const f = mgf[L - 1];
  double* const y = mgy[L - 1];
  const int32_t* member = members;
  for (uint32_t J = 0; J < K; ++J) {
    const int32_t* const end = member + counts[J];
    double sum = 0.0;
    if (marks[subs[J]] == kActive)
      for (const int32_t* m = member; m != end; ++m) sum += w[*m];
    f[J] = sum;
    y[J] = 0.0;
    member = end;
  }
}

bool CDvgrSolve::SmoothFinest(int32_t sweeps, int task, int levelKind) {
  SSweep out;
  if (mode2L_) {
    out = SweepFineB(nF_, sweeps, rr_target_F, true, search, rhs_, task, levelKind);
  } else if (op_.mode == 1) {
    out = SweepFineB(nF_, sweeps, rr_target_F, false, x_, rhs_, task, levelKind);
    // A subdomain marked diverging sits out the sweeps and so passes their
    // test without meeting its target.
    success_ = out.converged && AllMet();
  } else {
    out = SweepFine(nF_, sweeps, r0C_F, dvgr_sol, rhs_, task, levelKind);
    if (out.k >= 0 && task == 1 && last_ == 1) {
      success_ = true;
    } else if (out.k >= 0) {
      bool all = true;
      for (int32_t j = 0; j < nSub_; ++j) {
        if (acc_ach[F_][j] == kActive) {
          acc_ach[F_][j] = rrRef_F[j] <= rr_target_F[j] ? kMet : kActive;
          if (out.converged && acc_ach[F_][j] == kActive) r0C_F[j] *= 0.3;
        }
        all = all && acc_ach[F_][j] == kMet;
      }
      success_ = all;
    }
  }
  if (out.k < 0) return false;
  mg_it_through += out.k;
  r2_ = out.r2;
  return true;
}

void CDvgrSolve::WatchDivergence() {
  if (mode2L_) {
    if (cnt_[F_] == 1) {
      p1_ = p2_ = r2_;
    } else if (p2_ < p1_ && 2.0 * p1_ < r2_) {
      last_ = 2;
    } else {
      p2_ = p1_;
      p1_ = r2_;
    }
    return;
  }
  if (success_) return;
  for (int32_t j = 0; j < nSub_; ++j) {
    if (acc_ach[F_][j] != kActive) continue;
    if (first_pass_ && cnt_[F_] == 1) rr0Ref_F[j] = rrMin_F[j] = rrMin_prev_F[j] = rrRef_F[j];
    if (rrMin_F[j] > 2.0 * rrMin_prev_F[j] && rrRef_F[j] > 2.0 * rrMin_F[j]) {
      acc_ach[F_][j] = kDiverging;
    } else {
      rrMin_prev_F[j] = rrMin_F[j];
      rrMin_F[j] = rrRef_F[j];
    }
  }
}

CDvgrSolve::Step CDvgrSolve::Pass() {
  R_[F_] = mode2L_ ? kFinestVisits2L : kFinestVisits;
  int L = F_;
  cnt_[F_] = 0;
  last_ = 0;
  if (first_pass_ && !Init()) return Step::kNoMemory;
  while (L <= F_) {
    int levelKind = 0;
    uint32_t n = set_->nmult[L];
    if (L == F_) {
      if (sw_check_pause_stop() == 2) {
        free_array2d(&diag_inv);
        return Step::kStopped;
      }
      nu_[F_] = E2_[F_] = E_;
      levelKind = -1;
    } else {
      E2_[L] = E_;
    }
    if (L == low_ || state_[L] == MG_LEVEL_LAST) {
      levelKind = 1;
      nu_[L] = std::min<int32_t>(kCoarsestSweeps, coarsest_share_[L] * E2_[F_]);
    }
    int32_t sweeps = nu_[L];
    int task = 1;
    if (cnt_[L] > 0) {
      // A coarse level of one subdomain adds the correction onto x itself.
      if (L == F_ || !one_sub_) Prolong(L);
      sweeps = E2_[L];
      task = 2;
      last_ = 0;
    }
    task_ = task;
    if (++cnt_[L] >= R_[L]) last_ = 1;
    success_ = false;
    mg_cur_level = static_cast<int8_t>(L);
    bool swept = false;
    if (L == F_) {
      if (!SmoothFinest(sweeps, task, levelKind)) return Step::kNoMemory;
      WatchDivergence();
    } else {
      // A coarse level whose sweeps settled has no residual to pass down:
      // it returns upwards.
      const SSweep out = one_sub_ ? SweepCoarseOneSub(L, n, sweeps, task)
                                  : SweepCoarse(L, n, sweeps, mgy[L], mgf[L], task, levelKind);
      if (out.k < 0) return Step::kNoMemory;
      success_ = out.converged;
      swept = out.k > 0;
    }
    // The last level of the hierarchy is never coarsened further, even
    // when the caller's lowest level lies below it.
    if (L == low_ || state_[L] == MG_LEVEL_LAST || success_ || last_ >= 1) {
      ++L;
      continue;
    }
    const bool restricted = L != F_ && one_sub_ ? RestrictResiduals(L, swept) : RestrictTo(L);
    if (!restricted) return Step::kNoMemory;
    --L;
    cnt_[L] = 0;
  }
  return Step::kPassDone;
}

CDvgrSolve::After CDvgrSolve::EndNormalPass() {
  mg_cur_level = static_cast<int8_t>(F_);
  if (success_) return After::kFinish;
  bool any_active = false;
  for (int32_t j = 0; j < nSub_; ++j) {
    if (acc_ach[F_][j] == kDiverging) {
      if (rr0Ref_F[j] < rrRef_F[j])
        slv_printf("rr0Ref[%d]<rrRef[%d] \n", static_cast<int>(j), static_cast<int>(j));
      else
        acc_ach[F_][j] = kActive;
    }
    any_active = any_active || acc_ach[F_][j] == kActive;
  }
  ++pass_;
  if (pass_ < 3 && any_active) {
    static constexpr int32_t kInnerSweeps[] = {3, 9, 27};
    E_ = kInnerSweeps[pass_];
    slv_printf("REPEAT MG for PS\n");
    slv_printf("MG inner it set to %2d\n", E_);
    return After::kAnotherPass;
  }
  return Start2L();
}

void CDvgrSolve::MG_2L_step(const double* r, const double* p) {
  const SRows m = StepOperator();
  for (int32_t s = 0; s < nSub_; ++s) rAp[s] = ApAp[s] = 0.0;
  for (uint32_t i = 0; i < nF_; ++i) {
    const int32_t s = FineSub(i);
    if (!Active(mg_cur_level, s)) continue;
    const double q = m.dot(i, p);
    rAp[s] += q * r[i];
    ApAp[s] += q * q;
    w_arr[i] = q;
  }
  for (int32_t s = 0; s < nSub_; ++s)
    alpha[s] = Active(mg_cur_level, s) && ApAp[s] != 0.0 ? rAp[s] / ApAp[s] : 1.0;
}

// Moves the solution along the search direction by each subdomain's step
// and the residual with it; on the first step diverging subdomains take
// part with step 0, later only the active ones.
void CDvgrSolve::Step2L(bool first_step) {
  mg_cur_level = static_cast<int8_t>(F_);
  MG_2L_step(rhs_, search);
  r2_ = 0.0;
  for (uint32_t i = 0; i < nF_; ++i) {
    const int32_t s = FineSub(i);
    const uint8_t a = acc_ach[F_][s];
    if (first_step ? a == kMet : a != kActive) continue;
    if (a == kDiverging) alpha[s] = 0.0;
    Value(i) += alpha[s] * search[i];
    rhs_[i] -= alpha[s] * w_arr[i];
    r2_ += rhs_[i] * rhs_[i];
  }
  for (uint32_t i = 0; i < nF_; ++i) search[i] = 0.0;
  for (int32_t j = 0; j < nSub_; ++j) {
    slv_printf("tau_2L[%ld]=%18.8e \n", static_cast<long>(j), alpha[j]);
    if (first_step && acc_ach[F_][j] == kDiverging) acc_ach[F_][j] = kActive;
  }
}

CDvgrSolve::After CDvgrSolve::Start2L() {
  slv_printf("INVOKE MG_2L for PS\n");
  extra_ = 0.0;
  for (int32_t j = 0; j < nSub_; ++j)
    if (acc_ach[F_][j] == kMet) extra_ += rrRef_F[j];
  r2_ -= extra_;
  S_ -= extra_;
  if (!scratch_alloc(&rAp, uint64_t(nSub_), mem__ff_mg_dvgr_tools__rAp, 2292) ||
      !scratch_alloc(&ApAp, uint64_t(nSub_), mem__ff_mg_dvgr_tools__ApAp, 2294) ||
      !scratch_alloc(&alpha, uint64_t(nSub_), mem__ff_mg_dvgr_tools__alpha, 2296) ||
      !scratch_alloc(&search, nF_, mem__ff_mg_dvgr_tools__search, 2297))
    return After::kNoMemory;
  if (op_.mode == 0) {
    free_array2d(&diag_inv);
    for (uint32_t i = 0; i < nF_; ++i) pFCV[i]->U[0] = dvgr_sol[i];
    scratch_give(&dvgr_sol);
    // The fallback smooths with MatB, which the restriction of the levels
    // released: structure B and the pressure rows are made again.
    if (fill_MatB(1) == 0) return After::kNoMemory;
    runs_tried_[kBRuns] = false;
  }
  for (uint32_t i = 0; i < nF_; ++i) {
    if (acc_ach[F_][FineSub(i)] == kMet) continue;
    search[i] = Value(i);
    Value(i) = 0.0;
  }
  Step2L(true);
  mode2L_ = true;
  pass2L_ = 1;
  E_ = 3;
  slv_printf("MG inner it set to %2d\n", E_);
  return After::kAnotherPass;
}

CDvgrSolve::After CDvgrSolve::End2LPass() {
  Step2L(false);
  ++pass2L_;
  success_ = r2_ <= S_;
  if (success_ || pass2L_ > 3) return After::kFinish;
  return After::kAnotherPass;
}

int CDvgrSolve::Finish() {
  free_array2d(&w_arr);
  if (!mode2L_ && op_.mode == 0) {
    free_array2d(&diag_inv);
    for (uint32_t i = 0; i < nF_; ++i) pFCV[i]->U[0] = dvgr_sol[i];
    scratch_give(&dvgr_sol);
  }
  free_2L_arrays();
  if (mode2L_ && op_.mode == 0) {
    free_MatB();
    free_kB_kDB();
  }
  free_subdomain_arrays();
  free_level_arrays();
  *res_ = std::sqrt(r2_ + extra_);
  mg_cycle_total += cnt_[F_];
  if (last_ > 1 || !success_) {
    slv_printf("\nWarning 2001\n");
    register_solver_warning(1);
    slv_printf("rrRef=%18.8e success=%2d last=%2d task_mg=%2d task=%2d\n\n", *res_, success_ ? 1 : 0, last_,
               command_, task_);
  }
  slv_printf("Tstep=%2d, mg_it_through=%8d \n", static_cast<int>(CurrentIteration), static_cast<int>(mg_it_through));
  return cnt_[F_];
}

int CDvgrSolve::Run() {
  mg_it_through = 0;
  nF_ = set_->nmult[F_];
  if (nF_ == 0) return MG_SOLVE_NOTHING_OR_STOPPED;
  nSub_ = std::max(nSubdom, 1);
  one_sub_ = nSubdom == 1;
  threads_ = nF_ >= kThreadedResidualRowsMin ? solver_threads() : 1;
  if (!Prepare() || !MakeRowStarts()) return MG_SOLVE_OUT_OF_MEMORY;
  E_ = 3;
  SetVisitCaps();
  slv_printf("MG inner it set to %2d\n", E_);
  for (;;) {
    const Step step = Pass();
    if (step == Step::kStopped) return MG_SOLVE_NOTHING_OR_STOPPED;
    if (step == Step::kNoMemory) return MG_SOLVE_OUT_OF_MEMORY;
    first_pass_ = false;
    const After after = mode2L_ ? End2LPass() : EndNormalPass();
    if (after == After::kNoMemory) return MG_SOLVE_OUT_OF_MEMORY;
    if (after == After::kFinish) return Finish();
  }
}

/* ------------------------------- smoothers ------------------------------- */

// The residuals of the rows of a finest level of one subdomain into w;
// returns the sum of their squares, summed in row order from +0 as the
// subdomain sum is.
double residuals_one_subdomain(const SRows& m, uint32_t n, const double* x, const double* b, double* w) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double r = b[i] - m.dot_run(i, x);
    w[i] = r;
    sum += r * r;
  }
  return sum;
}

// One relaxation sweep of structure B over a finest level of one
// subdomain; returns the sum of the rows' squared residuals, summed in row
// order from +0 as the subdomain sum is. Kept out of the sweep's caller for
// the row loop's registers.
[[gnu::noinline]] double sweep_b_one_subdomain(const SRows& m, const uint16_t* diag, uint32_t n, double* x,
                                               const double* b) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double rho = b[i] - m.dot_run(i, x);
    x[i] += kRelax * rho / m.a[i][diag[i]];
    sum += rho * rho;
  }
  return sum;
}


// The residual b - A x of every row of an active subdomain into w and the
// subdomain sums. On several threads the sums run over the rows in order
// after the residuals are made; one thread does both in one pass.
void CDvgrSolve::FineResidual(const SRows& m, const CRowRuns* runs, double* x, const double* b, double* r2) {
  const uint8_t* marks = acc_ach[mg_cur_level];
  for (int32_t j = 0; j < nSub_; ++j)
    if (marks[j] == kActive) rrRef_F[j] = 0.0;
  if (threads_ <= 1 && one_sub_ && w_arr.flat != nullptr) {
    if (marks[0] == kActive)
      rrRef_F[0] = runs != nullptr ? residuals_along_runs(*runs, m.len, x, b, w_arr.flat)
                                   : residuals_one_subdomain(m, nF_, x, b, w_arr.flat);
  } else if (threads_ <= 1) {
    for (uint32_t i = 0; i < nF_; ++i) {
      const int32_t s = FineSub(i);
      if (marks[s] != kActive) continue;
      const double r = b[i] - m.dot(i, x);
      w_arr[i] = r;
      rrRef_F[s] += r * r;
    }
  } else if (runs != nullptr && one_sub_ && w_arr.flat != nullptr) {
    // Blocks of rows, each walked along the runs from its first row's
    // pointers; each row writes its own entry of w only.
    if (marks[0] == kActive)
      parallel_loop(int64_t{(nF_ + kResidualBlockRows - 1) / kResidualBlockRows}, threads_, 1, [&](int64_t k) {
        const uint32_t first = static_cast<uint32_t>(k) * kResidualBlockRows;
        residuals_of_rows_along_runs(*runs, m.a, m.j, m.len, first, std::min(nF_, first + kResidualBlockRows), x,
                                     b, w_arr.flat);
      });
    for (uint32_t i = 0; marks[0] == kActive && i < nF_; ++i) {
      const double r = w_arr.flat[i];
      rrRef_F[0] += r * r;
    }
  } else {
    // Each row writes its own entry of w only.
    parallel_loop(int64_t{nF_}, threads_, 64, [&](int64_t k) {
      const uint32_t i = static_cast<uint32_t>(k);
      if (marks[FineSub(i)] == kActive) w_arr[i] = b[i] - m.dot(i, x);
    });
    for (uint32_t i = 0; i < nF_; ++i) {
      const int32_t s = FineSub(i);
      if (marks[s] != kActive) continue;
      const double r = w_arr[i];
      rrRef_F[s] += r * r;
    }
  }
  *r2 = 0.0;
  for (int32_t j = 0; j < nSub_; ++j) *r2 += rrRef_F[j];
}

// The runs of the finest rows m, looked for on their first use in the
// solve; nullptr when the rows do not lie in runs (laid a block a row).
const CRowRuns* CDvgrSolve::RunsOf(const SRows& m, int slot) {
  CRowRuns& runs = fine_runs[slot];
  if (!runs_tried_[slot]) {
    runs_tried_[slot] = true;
    runs.Build(m.a, m.j, m.len, nF_);
  }
  return runs.Holds(m.a, m.j, nF_) ? &runs : nullptr;
}

// One sweep of structure B over the active finest level of one subdomain,
// along the runs of its rows when they lie in runs.
double CDvgrSolve::SweepBOneSubdomain(const SRows& m, const CRowRuns* runs, uint32_t n, double* x, const double* b) {
  return runs != nullptr ? sweep_b_along_runs(*runs, m.len, kDB, kRelax, x, b) : sweep_b_one_subdomain(m, kDB, n, x, b);
}

// Zero or one unknown: nothing to iterate, the single one solved outright.
bool solved_outright(uint32_t n, double* const* a, double* x, const double* b, SSweep* out) {
  if (n > 1) return false;
  if (n == 1) x[0] = b[0] / a[0][0];
  out->k = static_cast<int32_t>(n);
  out->converged = true;
  return true;
}

// The three plain sweeps of a first finest visit that already meets its
// targets.
template <class Relax>
void three_plain_sweeps(uint32_t n, Relax&& relax, SSweep* out) {
  for (int sweep = 0; sweep < 3; ++sweep)
    for (uint32_t i = 0; i < n; ++i) relax(i);
  out->converged = true;
  out->k = 3;
}

// The pre-steps of the finest sweeps: single-entry rows solved outright
// on a first visit, the prolonged correction added after a coarse one.
template <class Rows>
void finest_pre_step(uint32_t n, const Rows& m, double* x, const double* b, int task) {
  if (task == 1) {
    for (uint32_t i = 0; i < n; ++i)
      if (m.len[i] == 1) x[i] = b[i] / m.a[i][0];
  } else if (task == 2 && w_arr.flat != nullptr) {
    const double* w = w_arr.flat;
    for (uint32_t i = 0; i < n; ++i) x[i] += w[i];
  } else if (task == 2) {
    for (uint32_t i = 0; i < n; ++i) x[i] += w_arr[i];
  }
}

// Flags the columns of fine row i (its diagonal, the first entry, apart).
void flag_fine_row(const SRows& m, uint32_t i, uint8_t* flags) {
  const int32_t* cols = m.j[i];
  const uint32_t len = m.len[i];
#pragma GCC unroll 4
  for (uint32_t k = 1; k < len; ++k) flags[cols[k]] = 1;
}

// The relaxation of a fine row through the reciprocal diagonals inv:
// x_i from the row without its diagonal (the first entry); returns the
// row's residual before.
template <class Inv>
struct SFineRelax {
  SRows m;
  Inv inv;

  double operator()(uint32_t i, double* x, const double* b) const {
    const double* ai = m.a[i];
    const int32_t* ji = m.j[i];
    const uint32_t n_i = m.len[i];
    double q = b[i];
#pragma GCC unroll 4
    for (uint32_t k = 1; k < n_i; ++k) q -= ai[k] * x[ji[k]];
    const double before = q - ai[0] * x[i];
    x[i] = q * inv[i];
    return before;
  }
};

// The flagged sweeps of a finest level of one subdomain, of mark `active`:
// the general loop's per-row subdomain, mark and threshold reads fall
// away, the rows' arithmetic and its order stay. Kept out of the solver's
// body, whose many live values otherwise spill the row loop's index.
template <class Inv>
[[gnu::noinline]] void fine_sweeps_one_subdomain(const SFineRelax<Inv>& rows, uint32_t n, int32_t maxSweeps,
                                                 bool active, double threshold, double* x, const double* b,
                                                 uint8_t* flags, SSweep* out) {
  // A local copy: the byte stores of the flags could alias the caller's.
  const SFineRelax<Inv> relax = rows;
  while (maxSweeps > 0 && !out->converged && out->k < maxSweeps) {
    bool none_active = true;
    for (uint32_t i = 0; active && i < n; ++i) {
      if (flags[i] == 0) continue;
      none_active = false;
      if (std::fabs(relax(i, x, b)) > threshold)
        flag_fine_row(relax.m, i, flags);
      else
        flags[i] = 0;
    }
    out->converged = none_active;
    ++out->k;
  }
}

// The flagged sweeps of fine_sweeps_one_subdomain on the solver's threads
// as a pipeline: every row reads and writes what it does in the serial
// sweeps at the same point of them. All maxSweeps sweeps run: once a sweep
// finds no row flagged the flags stay down, so the sweeps after it change
// nothing, and the count is the serial loop's. The flags that two rows
// not coupled raise at once are the same value, stored through atomic
// references.
template <class Inv>
void fine_sweeps_pipelined(CRowWavefront& wave, int threads, const SFineRelax<Inv>& rows, int32_t maxSweeps,
                           double threshold, double* x, const double* b, uint8_t* flags, SSweep* out) {
  const SFineRelax<Inv> relax = rows;
  const int32_t sweeps = maxSweeps - out->k;
  wave.Run(threads, sweeps, [&](uint32_t i) {
    if (std::atomic_ref<uint8_t>(flags[i]).load(std::memory_order_relaxed) == 0) return false;
    if (std::fabs(relax(i, x, b)) > threshold) {
      const int32_t* cols = relax.m.j[i];
      const uint32_t len = relax.m.len[i];
      for (uint32_t k = 1; k < len; ++k) std::atomic_ref<uint8_t>(flags[cols[k]]).store(1, std::memory_order_relaxed);
    } else {
      std::atomic_ref<uint8_t>(flags[i]).store(0, std::memory_order_relaxed);
    }
    return true;
  });
  for (int32_t k = 0; k < sweeps; ++k) {
    ++out->k;
    if (!wave.SweepActive(static_cast<uint32_t>(k))) {
      out->converged = true;
      break;
    }
  }
}

// The pipeline of the finest rows of m, one chunk a thread, made on first
// use in a solve; nullptr when none could be made (the sweeps then run
// serially).
CRowWavefront* CDvgrSolve::Wavefront(const SRows& m, uint32_t n) {
  if (wide_wave_failed_) return nullptr;
  if (!wide_wave_made_ || wide_wave.Rows() != n || wide_wave.Chunks() != threads_) {
    wide_wave_made_ = true;
    if (!wide_wave.Build(n, m.j, m.len, threads_)) {
      wide_wave_failed_ = true;
      return nullptr;
    }
  }
  return &wide_wave;
}

// The flagged sweeps of an active finest level of one subdomain, as
// fine_sweeps_one_subdomain makes them, along the runs of the rows.
void fine_sweeps_along_runs(const CRowRuns& runs, const uint16_t* len, const double* inv, int32_t maxSweeps,
                            double threshold, double* x, const double* b, uint8_t* flags, SSweep* out) {
  while (maxSweeps > 0 && !out->converged && out->k < maxSweeps) {
    out->converged = !flagged_sweep_along_runs(runs, len, inv, threshold, x, b, flags);
    ++out->k;
  }
}

template <class Inv>
void CDvgrSolve::SerialFineSweeps(const SFineRelax<Inv>& fine, const CRowRuns* runs, uint32_t n, int32_t maxSweeps,
                                  double threshold, double* x, const double* b, uint8_t* flags, SSweep* out) {
  if (runs != nullptr && diag_inv.flat != nullptr)
    fine_sweeps_along_runs(*runs, fine.m.len, diag_inv.flat, maxSweeps, threshold, x, b, flags, out);
  else
    fine_sweeps_one_subdomain(fine, n, maxSweeps, true, threshold, x, b, flags, out);
}

// The flagged sweeps of an active finest level of one subdomain, serially
// or as a pipeline on the solver's threads, whichever has lately been
// faster. A sweep's chunks follow one another, so about as many threads
// work at once as there are sweeps: the pipeline takes one thread more
// than that at most, and the others stay free.
template <class Inv>
void CDvgrSolve::FineSweepsOneSubdomain(const SFineRelax<Inv>& fine, const CRowRuns* runs, uint32_t n,
                                        int32_t maxSweeps, double threshold, double* x, const double* b,
                                        uint8_t* flags, SSweep* out) {
  if (threads_ <= 1 || maxSweeps < 2)
    return SerialFineSweeps(fine, runs, n, maxSweeps, threshold, x, b, flags, out);
  const bool pipelined = wide_sweep_form.Pipelined(threads_);
  CRowWavefront* wave = pipelined ? Wavefront(fine.m, n) : nullptr;
  if (pipelined && wave == nullptr)
    return SerialFineSweeps(fine, runs, n, maxSweeps, threshold, x, b, flags, out);
  const int64_t since = sweep_clock_ns();
  if (pipelined)
    fine_sweeps_pipelined(*wave, std::min(threads_, maxSweeps + 1), fine, maxSweeps, threshold, x, b, flags, out);
  else
    SerialFineSweeps(fine, runs, n, maxSweeps, threshold, x, b, flags, out);
  wide_sweep_form.Record(sweep_clock_ns() - since, uint64_t{n} * static_cast<uint32_t>(out->k));
}

SSweep CDvgrSolve::SweepFine(uint32_t n, int32_t maxSweeps, const double* thresholds, double* x, const double* b,
                             int task, int levelKind) {
  SSweep out;
  const SRows m = Wide();
  if (solved_outright(n, m.a, x, b, &out)) return out;
  finest_pre_step(n, m, x, b, task);
  const SFineRelax<CPagedArray> paged{m, diag_inv};
  const auto relax = [&](uint32_t i) { return paged(i, x, b); };
  const CRowRuns* runs = nullptr;
  if (levelKind == -1 && task == 1 && last_ == 1) {
    three_plain_sweeps(n, relax, &out);
  } else {
    uint8_t* flags = sweep_scratch(&sweep_flags, &sweep_flags_size, n, mem__ff_mg_dvgr_tools__C_norm_flags, 1368);
    if (flags == nullptr) {
      out.k = -1;
      return out;
    }
    std::fill(flags, flags + n, 1);
    // The marks of the level do not change during the sweeps; read through
    // a local pointer, the flag stores cannot make them be loaded again.
    const uint8_t* marks = acc_ach[mg_cur_level];
    if (one_sub_ && diag_inv.flat != nullptr) {
      const SFineRelax<SFlatDoubles> fine{m, SFlatDoubles{diag_inv.flat}};
      runs = RunsOf(m, kWideRuns);
      if (marks[0] == kActive)
        FineSweepsOneSubdomain(fine, runs, n, maxSweeps, thresholds[0], x, b, flags, &out);
      else
        fine_sweeps_one_subdomain(fine, n, maxSweeps, false, thresholds[0], x, b, flags, &out);
    } else {
      while (maxSweeps > 0 && !out.converged && out.k < maxSweeps) {
        bool none_active = true;
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t s = FineSub(i);
          if (marks[s] != kActive || flags[i] == 0) continue;
          none_active = false;
          if (std::fabs(relax(i)) > thresholds[s])
            flag_fine_row(m, i, flags);
          else
            flags[i] = 0;
        }
        out.converged = none_active;
        ++out.k;
      }
    }
  }
  FineResidual(m, runs, x, b, &out.r2);
  return out;
}

SSweep CDvgrSolve::SweepFineB(uint32_t n, int32_t maxSweeps, const double* targets, bool mode2L, double* x,
                              const double* b, int task, int levelKind) {
  SSweep out;
  const SRows m = B();
  if (solved_outright(n, m.a, x, b, &out)) return out;
  finest_pre_step(n, m, x, b, task);
  const auto relax = [&](uint32_t i) {
    const double rho = b[i] - m.dot(i, x);
    x[i] += kRelax * rho / m.a[i][kDB[i]];
    return rho;
  };
  const CRowRuns* runs = one_sub_ ? RunsOf(m, kBRuns) : nullptr;
  if (levelKind == -1 && task == 1 && last_ == 1) {
    three_plain_sweeps(n, relax, &out);
  } else {
    double p1 = 0.0, p2 = 0.0;
    while (out.k < maxSweeps && !out.converged) {
      for (int32_t j = 0; j < nSub_; ++j)
        if (Active(mg_cur_level, j)) rrRef_F[j] = 0.0;
      if (one_sub_) {
        if (Active(mg_cur_level, 0)) rrRef_F[0] = SweepBOneSubdomain(m, runs, n, x, b);
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t s = FineSub(i);
          if (!Active(mg_cur_level, s)) continue;
          const double rho = relax(i);
          rrRef_F[s] += rho * rho;
        }
      }
      double sigma = 0.0;
      out.converged = true;
      for (int32_t j = 0; j < nSub_; ++j) {
        sigma += rrRef_F[j];
        if (Active(mg_cur_level, j) && rrRef_F[j] > targets[j]) out.converged = false;
      }
      const bool rising = out.k > 1 && p2 < p1 && p1 < sigma;
      p2 = p1;
      p1 = sigma;
      ++out.k;
      if (rising) break;
    }
  }
  FineResidual(m, runs, x, b, &out.r2);
  out.converged = true;
  for (int32_t j = 0; j < nSub_; ++j) {
    if (!Active(mg_cur_level, j)) continue;
    const bool met = rrRef_F[j] <= targets[j];
    if (!mode2L) acc_ach[mg_cur_level][j] = met ? kMet : kActive;
    out.converged = out.converged && met;
  }
  return out;
}

// A coarse level's rows: entries a and columns ja from each row's start.
struct SCoarseRows {
  const double* a;
  const int32_t* ja;
  const uint32_t* ka;
  const uint32_t* start;

  double residual(uint32_t J, const double* x, const double* b) const {
    const double* aJ = a + start[J];
    const int32_t* jJ = ja + start[J];
    const uint32_t n_J = ka[J];
    double r = b[J];
#pragma GCC unroll 4
    for (uint32_t k = 0; k < n_J; ++k) r -= aJ[k] * x[jJ[k]];
    return r;
  }
  // The same residual by straight runs, the row ending where the next
  // begins, for the loops of one subdomain.
  [[gnu::always_inline]] double residual_run(uint32_t J, const double* x, const double* b) const {
    const uint32_t first = start[J];
    return run_products<true>(b[J], a + first, ja + first, start[J + 1] - first, x);
  }
};

// The rows' starts and, in start[n], the end of the last row; returns how
// many rows hold a single entry.
uint32_t coarse_row_starts(uint32_t n, const uint32_t* ka, uint32_t* start) {
  uint32_t singles = 0;
  uint32_t s = 0;
  for (uint32_t J = 0; J < n; s += ka[J], ++J) {
    start[J] = s;
    singles += ka[J] == 1 ? 1u : 0u;
  }
  start[n] = s;
  return singles;
}

// Flags the row's columns (itself among them) for the next sweep when its
// residual exceeds the threshold, else takes the row out.
void flag_row(const SCoarseRows& m, uint32_t J, double rho, double threshold, uint8_t* flags) {
  if (std::fabs(rho) > threshold) {
    const int32_t* cols = m.ja + m.start[J];
    const uint32_t count = m.ka[J];
#pragma GCC unroll 4
    for (uint32_t k = 0; k < count; ++k) flags[cols[k]] = 1;
  } else {
    flags[J] = 0;
  }
}

// Rows of any length in relax_flagged_row.
constexpr uint32_t kAnyLength = UINT32_MAX;

// Flags columns cols[0..N) with `keep` (0 or 1) as one straight sequence.
template <size_t... K>
[[gnu::always_inline]] inline void keep_flags(uint8_t* flags, const int32_t* cols, uint8_t keep,
                                              std::index_sequence<K...>) {
  ((flags[cols[K]] |= keep), ...);
}

// Relaxes flagged coarse row J whose first entry, the diagonal, is column J
// itself and whose `others` further entries follow; N is their count when
// known, the products and flags then running as straight sequences. The
// row's x[J] is read once; its columns are flagged when its residual
// exceeds the threshold, and the row itself is flagged or taken out after
// them.
template <uint32_t N>
[[gnu::always_inline]] inline void relax_flagged_row(const double* aJ, const int32_t* jJ, uint32_t others, uint32_t J,
                                                     double threshold, double* x, const double* b, uint8_t* flags) {
  const double xJ = x[J];
  double rho = b[J] - aJ[0] * xJ;
  if constexpr (N == kAnyLength)
    rho = run_products<true>(rho, aJ + 1, jJ + 1, others, x);
  else
    rho = take_products<true>(rho, aJ + 1, jJ + 1, x, std::make_index_sequence<N>{});
  x[J] = xJ + kRelax * rho / aJ[0];
  // The row's flags without a branch on its residual: known only at the
  // end of the row's chain of dependent operations, a mispredicted branch
  // on it threw away the following rows' work begun meanwhile.
  const uint8_t keep = std::fabs(rho) > threshold ? 1 : 0;
  if constexpr (N == kAnyLength) {
    for (const int32_t* c = jJ + 1; c != jJ + 1 + others; ++c) flags[*c] |= keep;
  } else {
    keep_flags(flags, jJ + 1, keep, std::make_index_sequence<N>{});
  }
  flags[J] = keep;
}

// The flagged sweeps of a level whose rows all lie in one subdomain, of
// mark `active`: the general loop's per-row subdomain, mark and threshold
// reads fall away, the rows' arithmetic and its order stay. A row ends
// where the next begins (the starts hold one more, the end of the last
// row); one jump on its length picks the straight sequences of rows of up
// to eight further entries. Kept out of the solver's body for the row
// loop's registers, as the finest sweeps are.
[[gnu::noinline]] void coarse_sweeps_one_subdomain(const SCoarseRows& rows, uint32_t n, int32_t maxSweeps,
                                                   bool active, double threshold, double* x, const double* b,
                                                   uint8_t* flags, SSweep* out) {
  // Locals: the byte stores of the flags could alias the caller's.
  const double* const a = rows.a;
  const int32_t* const ja = rows.ja;
  const uint32_t* const start = rows.start;
  while (out->k < maxSweeps && !out->converged) {
    bool none_active = true;
    for (uint32_t J = 0; active && J < n; ++J) {
      if (flags[J] == 0) continue;
      none_active = false;
      const uint32_t first = start[J];
      const uint32_t others = start[J + 1] - first - 1;
      const double* aJ = a + first;
      const int32_t* jJ = ja + first;
      switch (others) {
        case 0: relax_flagged_row<0>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 1: relax_flagged_row<1>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 2: relax_flagged_row<2>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 3: relax_flagged_row<3>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 4: relax_flagged_row<4>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 5: relax_flagged_row<5>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 6: relax_flagged_row<6>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 7: relax_flagged_row<7>(aJ, jJ, others, J, threshold, x, b, flags); break;
        case 8: relax_flagged_row<8>(aJ, jJ, others, J, threshold, x, b, flags); break;
        default: relax_flagged_row<kAnyLength>(aJ, jJ, others, J, threshold, x, b, flags); break;
      }
    }
    out->converged = none_active;
    ++out->k;
  }
}

// The row starts and single-entry rows of the coarse levels a pass visits,
// from the finest down to the lowest or the last level: made once a solve,
// as a level is swept many times, the levels' starts side by side in the
// sweeps' scratch.
bool CDvgrSolve::MakeRowStarts() {
  uint64_t total = 0;
  uint32_t widest = 0;
  for (int L = F_ - 1; L >= low_; --L) {
    if (set_->nmult[L] > 1) total += set_->nmult[L] + 1;
    widest = std::max(widest, set_->nmult[L]);
    if (L == low_ || state_[L] == MG_LEVEL_LAST) break;
  }
  uint32_t* start = sweep_scratch(&sweep_start, &sweep_start_size, total, mem__ff_mg_dvgr_tools__C_norm_flags, 1327);
  if (total > 0 && start == nullptr) return false;
  // The coarse sweeps of one subdomain take the flags as they are: they are
  // grown here, once a solve, to the widest coarse level.
  if (widest > 1 &&
      sweep_scratch(&sweep_flags, &sweep_flags_size, widest, mem__ff_mg_dvgr_tools__C_norm_flags, 1625) == nullptr)
    return false;
  for (int L = F_ - 1; L >= low_; --L) {
    const uint32_t n = set_->nmult[L];
    if (n > 1) {
      row_start_[L] = start;
      singles_[L] = coarse_row_starts(n, set_->ka[L], start);
      start += n + 1;
    }
    if (L == low_ || state_[L] == MG_LEVEL_LAST) break;
    const uint32_t* counts = set_->kRF[L];
    uint64_t members = 0;
    for (uint32_t J = 0; J < set_->nmult[L - 1]; ++J) members += counts[J];
    members_cover_[L] = members == n;
  }
  return true;
}

// A coarse visit's sweeps in a solve of one subdomain: on a return from
// the level below (task 2) its correction added onto x, the single-entry
// rows solved outright, then the flagged sweeps. Neither the correction
// nor the residuals after the sweeps pass through w (see AddCorrection and
// RestrictResiduals); x takes the general visit's values in its order.
SSweep CDvgrSolve::SweepCoarseOneSub(int L, uint32_t n, int32_t maxSweeps, int task) {
  SSweep out;
  double* const x = mgy[L];
  const double* const b = mgf[L];
  if (task == 2) AddCorrection(L, x);
  const double* a = set_->mgas[L];
  if (n <= 1) {
    if (n == 1) x[0] = b[0] / a[0];
    out.k = static_cast<int32_t>(n);
    out.converged = true;
    return out;
  }
  const uint32_t* ka = set_->ka[L];
  const uint32_t* start = row_start_[L];
  const uint32_t singles = singles_[L];
  // The general visit adds the correction after the single rows, whose
  // correction it has set to 0, unless no other row is left to sweep.
  const bool add_zero = task == 2 && singles != n;
  for (uint32_t J = 0; singles > 0 && J < n; ++J) {
    if (ka[J] != 1) continue;
    x[J] = b[J] / a[start[J]];
    if (add_zero) x[J] += 0.0;
  }
  if (singles == n) {
    out.k = 1;
    out.converged = true;
    return out;
  }
  // A first visit on the way down makes no sweep: its residual is b.
  if (maxSweeps <= 0) return out;
  uint8_t* const flags = sweep_flags;
  std::fill(flags, flags + n, 1);
  const SCoarseRows m{a, set_->jas[L], ka, start};
  coarse_sweeps_one_subdomain(m, n, maxSweeps, acc_ach[L][0] == kActive, r0C_F[0], x, b, flags, &out);
  return out;
}

// The residuals of coarse level L after its sweeps, its rows' b - A x,
// read as w would hold them.
struct SCoarseResiduals {
  SCoarseRows m;
  const double* x;
  const double* b;
  double operator[](int32_t J) const { return m.residual_run(static_cast<uint32_t>(J), x, b); }
};

// RestrictTo of a coarse level of one subdomain, whose visit left no
// residuals in w: each member's residual is made where it is summed (b
// itself when the visit made no sweep). A residual is the same row's
// value either way, and the sums keep the members' order.
bool CDvgrSolve::RestrictResiduals(int L, bool swept) {
  if (set_->nmult[L - 1] == 0) return true;
  if (mgy[L - 1] == nullptr && !MakeCoarseVectors(L - 1)) return false;
  acc_ach[L - 1][0] = acc_ach[L][0];
  const double* b = mgf[L];
  if (swept)
    RestrictFrom(L, SCoarseResiduals{{set_->mgas[L], set_->jas[L], set_->ka[L], row_start_[L]}, mgy[L], b});
  else
    RestrictFrom(L, b);
  return true;
}

// The correction of level L - 1 added onto x of level L, one subdomain:
// each unknown takes x + w with the w that Prolong writes, without w.
// Where the member lists leave unknowns out, they go through w as before.
void CDvgrSolve::AddCorrection(int L, double* x) {
  const uint32_t n = set_->nmult[L];
  if (!members_cover_[L]) {
    Prolong(L);
    for (uint32_t J = 0; J < n; ++J) x[J] += w_arr[J];
    return;
  }
  const uint32_t K = set_->nmult[L - 1];
  const int32_t* imposed = set_->j_imposed[L - 1];
  double* const coarse = mgy[L - 1];
  if (imposed != nullptr)
    for (int32_t t = 1; t < imposed[0]; ++t) coarse[imposed[t]] = 0.0;
  const uint32_t* counts = set_->kRF[L];
  const int32_t* members = set_->iRFs[L];
  const int32_t* subs = set_->nSubDom_lvl[L];
  const uint8_t* marks = acc_ach[L];
  const int32_t* member = members;
  for (uint32_t J = 0; J < K; ++J) {
    const int32_t* const end = member + counts[J];
    const double value = marks[subs[J]] == kActive ? coarse[J] : 0.0;
    for (; member != end; ++member) x[*member] += value;
  }
}

SSweep CDvgrSolve::SweepCoarse(int L, uint32_t n, int32_t maxSweeps, double* x, const double* b, int task,
                               int levelKind) {
  SSweep out;
  const double* a = set_->mgas[L];
  const uint32_t* ka = set_->ka[L];
  if (n <= 1) {
    if (n == 1) {
      x[0] = b[0] / a[0];
      w_arr[0] = 0.0;
    }
    out.k = static_cast<int32_t>(n);
    out.converged = true;
    return out;
  }
  const uint32_t* start = row_start_[L];
  const SCoarseRows m{a, set_->jas[L], ka, start};
  const uint32_t singles = singles_[L];
  for (uint32_t J = 0; singles > 0 && J < n; ++J) {
    if (ka[J] != 1) continue;
    x[J] = b[J] / a[start[J]];
    w_arr[J] = 0.0;
  }
  if (singles == n) {
    out.k = 1;
    out.converged = true;
    return out;
  }
  if (task == 2)
    for (uint32_t J = 0; J < n; ++J) x[J] += w_arr[J];
  uint8_t* flags = sweep_scratch(&sweep_flags, &sweep_flags_size, n, mem__ff_mg_dvgr_tools__C_norm_flags, 1625);
  if (flags == nullptr) {
    out.k = -1;
    return out;
  }
  std::fill(flags, flags + n, 1);
  // The level's subdomains, marks and thresholds do not change during the
  // sweeps; held in locals, the flag stores cannot make them be loaded again.
  const int32_t* level_sub = L == F_ ? nullptr : set_->nSubDom_lvl[L + 1];
  const uint8_t* marks = acc_ach[L];
  const double* thresholds = r0C_F;
  while (out.k < maxSweeps && !out.converged) {
    bool none_active = true;
    for (uint32_t J = 0; J < n; ++J) {
      const int32_t s = level_sub != nullptr ? level_sub[J] : FineSub(J);
      if (marks[s] != kActive || flags[J] == 0) continue;
      none_active = false;
      const double rho = m.residual(J, x, b);
      x[J] += kRelax * rho / a[start[J]];
      flag_row(m, J, rho, thresholds[s], flags);
    }
    out.converged = none_active;
    ++out.k;
  }
  if ((!out.converged || (last_ < 0 && task != 2)) && levelKind != 1 && last_ < 1) {
    for (uint32_t J = 0; J < n; ++J) {
      if (out.k > 0 && Active(L, Sub(L, J))) w_arr[J] = m.residual(J, x, b);
      if (out.k == 0) w_arr[J] = b[J];
    }
  }
  return out;
}

}  // namespace

int MG_dvgr_solve(const MGLevelSet* set, int8_t low, int8_t finest, const uint8_t* state, int8_t command,
                  const SMgFineOperator& op, double* x, double* rhs, const double* tolerance, double* res0,
                  double* res) {
  if (command == MG_RELEASE) {
    free_level_arrays();
    scratch_give(&dvgr_sol);
    free_array2d(&diag_inv);
    free_array2d(&w_arr);
    free_2L_arrays();
    free_subdomain_arrays();
    free_sweep_scratch();
    return 1;
  }
  return CDvgrSolve(set, low, finest, state, command, op, x, rhs, tolerance, res0, res).Run();
}

void mg_prolong_corrections(const MGLevelSet* set, int L, const uint8_t* marks, const double* coarse, double* w) {
  prolong_corrections(*set, L, marks, coarse, w);
}

/* ===================== marks and compact numbering ===================== */

int32_t mg_mark_coarse(const uint8_t* marks, int8_t L, int8_t low, uint32_t n, uint32_t* const* kRF,
                       int32_t* const* iRFs, uint8_t** table) {
  uint8_t* coarse = table[L - 1];
  int32_t marked = 0;
  if (L <= low) {
    for (uint32_t J = 0; J < n; ++J)
      if (marks[J] != 0) {
        coarse[J] = 1;
        ++marked;
      }
    return marked;
  }
  uint32_t member = 0;
  for (uint32_t J = 0; J < n; ++J) {
    const uint32_t count = kRF[L][J];
    for (uint32_t m = 0; m < count; ++m)
      if (marks[iRFs[L][member + m]] != 0) {
        coarse[J] = 1;
        ++marked;
        break;
      }
    member += count;
  }
  return marked;
}

namespace {

template <class Count, class Order>
void compact_index(const uint8_t* marks, const Count* counts, uint32_t n, int32_t* index, int32_t* offset,
                   Order order) {
  int32_t compact = 0, sum = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t i = order(t);
    if (marks[i] == 0) continue;
    index[i] = compact;
    offset[i] = sum;
    sum += counts[compact++];
  }
}

}  // namespace

void mg_compact_index(const uint8_t* marks, const int32_t* counts, uint32_t n, int32_t* index, int32_t* offset) {
  compact_index(marks, counts, n, index, offset, [](uint32_t t) { return t; });
}

uint32_t mg_compact_index_ordered(int8_t use_order, const uint8_t* marks, const int8_t* counts, uint32_t n,
                                  int32_t* index, int32_t* offset) {
  if (use_order == 0)
    compact_index(marks, counts, n, index, offset, [](uint32_t t) { return static_cast<uint32_t>(colF[t]); });
  else
    compact_index(marks, counts, n, index, offset, [](uint32_t t) { return t; });
  return n;
}

namespace {

// Restricts MatB into member slot k of the fluid levels; a failure is
// warned (Warning 2002) and the run goes on without that member's levels.
void restrict_member_matrix(int32_t k, bool release_fine) {
  mg_level_state[MG_FLAG_FLUID] = 1;
  forget_level_coefficients(mg_level_state);
  const int r = MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RESTRICT, MatB, kB, kDB, &mg_fluid,
                                       mga_par[k], mgj_imp_par[k], release_fine);
  mg_level_state[MG_FLAG_FLUID] = 2;
  if (r > 0) return;
  slv_printf("\nWarning 2002\n");
  register_solver_warning(2);
}

}  // namespace

int MG_make_mom_level_matrices() {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB() == 0 || mga_par == nullptr) return 0;
  add_mom_convection(MatB, jB, kB, kDB);
  mg_skip_subdomain = skip_domain[1];
  switch_MatAT_par(MatB, jB, kB, kDB, 1, 0);
  // Inlined into both forms of the loop: called once a row, it cost a sixth
  // more instructions on one thread.
  parallel_items(nFCV, [rows = MatB, lengths = kB, diag = kDB, cells = pFCV, dt = tau](int64_t k)
                           __attribute__((always_inline)) {
    double* row = rows[k];
    for (uint16_t c = 0; c < lengths[k]; ++c) row[c] = -row[c];
    row[diag[k]] += cells[k]->brick->get_volume() / dt[k];
  });
  restrict_member_matrix(0, true);
  return 1;
}

namespace {

// The scratch of the diagonal fix, freed when the builder ends.
struct SDiagScratch {
  SDiagScratch() = default;
  SDiagScratch(const SDiagScratch&) = delete;
  SDiagScratch& operator=(const SDiagScratch&) = delete;
  ~SDiagScratch() {
    m_free(&dR_buffer);
    m_free(&jdR_buffer);
    count_dR = 0;
  }
  bool Alloc() {
    const uint32_t n = static_cast<uint32_t>(std::max(nFCV, 1));
    return m_alloc_array_8(n, &dR_buffer, mem__ff_mg_dvgr_tools__dR_buffer) != 0 &&
           m_alloc_array_4a(n, &jdR_buffer, mem__ff_mg_dvgr_tools__jdR_buffer) != 0;
  }
};

bool turbulence_first(int32_t v) { return nTurbPar > 0 && (v == nBasePar || v == nBasePar + 1); }

// The member's transport rows on structure B, as the group solve will
// assemble them: convection by first-order upwinding, the mass imbalance,
// the diagonal negated, a unit diagonal where v is absent, the time term
// and the wall coefficients; rhs holds the turbulence sources.
void assemble_member_rows(int32_t v) {
  build_MatAT(1, v, MatB, jB, kB, kDB);
  add_divr_term(impl_divr, MatB, jB, kB, kDB);
  const bool transient = TransientRun != 0;
  const double* dt = transient ? tau : (turbulence_first(kG[0]) ? dt_ke : dt_H_y);
  const int32_t* skip = skip_domain[v];
  parallel_items(nFCV, [rows = MatB, diag = kDB, cells = pFCV, skip, dt](int64_t k) {
    double& d = rows[k][diag[k]];
    d = -d;
    if (skip != nullptr && skip[cells[k]->subdomain->index] != 0) d += 1.0;
    d += cells[k]->get_volume() / dt[k];
  });
  add_wall_diagonals(v, MatB, kDB, 1.0);
  std::fill(rhs, rhs + nFCV, 0.0);
  if (SolverCells.flowFreezing == 0 && nTurbPar > 0 && v >= nBasePar && v < nBasePar + nTurbPar)
    add_turb_sources(v, MatB, kB, kDB, rhs);
}

// Keeps the diagonal additions of member k in its record of the group.
bool keep_diagonal_additions(int32_t k) {
  SImplMemberMg& mg = impl_group_mg.member[k];
  m_free(&mg.dR), m_free(&mg.jdR);
  mg.length_dR = 0;
  if (count_dR <= 0) return true;
  const uint32_t n = static_cast<uint32_t>(count_dR);
  if (m_alloc_array_8(n, &mg.dR, mem__ff_mg_dvgr_tools__dR) == 0 ||
      m_alloc_array_4a(n, &mg.jdR, mem__ff_mg_dvgr_tools__jdR) == 0) {
    m_free(&mg.dR), m_free(&mg.jdR);
    return false;
  }
  std::copy(dR_buffer, dR_buffer + n, mg.dR);
  std::copy(jdR_buffer, jdR_buffer + n, mg.jdR);
  mg.length_dR = count_dR;
  return true;
}

}  // namespace

// MatB's rows are taken unfilled: each member's assembly (build_MatAT)
// clears every row before it sums into it.
int MG_make_par_level_matrices() {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB_unfilled() == 0 || mga_par == nullptr || rhs == nullptr) return 0;
  SDiagScratch scratch;
  if (!scratch.Alloc()) return 0;
  for (int32_t k = 0; k < nG; ++k) {
    const int32_t v = kG[k];
    if (k >= mg_slot_count || (k > 0 && (alloc_mem_n_def_B() == 0 || alloc_MatB_unfilled() == 0))) return 0;
    nflowpar = v;
    mg_skip_subdomain = skip_domain[v];
    assemble_member_rows(v);
    make_diag_dominant(MatB, kB, kDB);
    slv_printf("nflowpar=%d, count_dR=%d \n", static_cast<int>(v), static_cast<int>(count_dR));
    if (!keep_diagonal_additions(k)) return 0;
    if (v == nBasePar - 1) fix_volume_temperature(MatB, jB, kB, kDB);
    parallel_items(nFCV, [rows = MatB, lengths = kB, diag = kDB](int64_t k) {
      double* row = rows[k];
      for (uint16_t c = 0; c < lengths[k]; ++c)
        if (c != diag[k]) row[c] = -row[c];
    });
    restrict_member_matrix(k, k == nG - 1);
  }
  return 1;
}
