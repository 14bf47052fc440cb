#include "solver/core/multigrid/ff_coupled_mg_momentum.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/dll/solver_warnings.h"

uint8_t ME_block_mode = 0;
double*** add_3 = nullptr;
double*** add_3_lvl[MG_LEVELS - 1] = {};
double** rhs3_me = nullptr;

namespace {

// Every array of the solve and of the coarse blocks is taken from the
// step's scratch store and handed back to it.
void* scratch_calloc(uint32_t count, uint32_t size, int32_t tag) { return scratch_take(uint64_t{count} * size, tag); }

constexpr const char* kSource = "source/SOLVER/solver/ff_coupled_mg_momentum";
constexpr int kFinestVisits = 20, kCoarseVisits = 4;
// Inner sweep counts of the three passes.
constexpr int kInnerSweeps[3] = {3, 9, 27};
constexpr int kCoarsestSweeps = 30;
// Faces one cell visit can handle first: a cell lists at most 255 a-faces.
constexpr int kCellFaces = 256;
// A pivot below this share of the component's off-diagonal sum fails.
constexpr double kPivotShare = 1e-6;

/* ---- module state of one solve ---- */
// Off-block sums, then residuals, per unknown of the level: the three
// components of unknown k side by side at 3k (one cell's three sums share
// a cache line and one address in the sweep's many updates).
CPagedArray w_u;
double* rr_target_v = nullptr;          // 3 per subdomain: target of the squared residual sum
double* drs = nullptr;                  // 3 per subdomain: squared residual sum
uint8_t* acc_ach[MG_LEVELS] = {};       // per level and subdomain: targets met
double* mgu[MG_LEVELS][3] = {};         // coarse corrections
double* rhs_me_lvl[MG_LEVELS][3] = {};  // coarse right-hand sides
bool warned_LU = false;                 // the factorisation warning was written since cell 0
// The fine unknowns during a solve, three per cell side by side (Us slots
// 1..3 are gathered at the start and written back on every way out).
double* u_fine = nullptr;

struct SWalk {
  const MGLevelSet* set;
  int8_t low, finest;
  const int32_t* order;
  double* const* mgas;
  int32_t* const* j_imposed;
  const double* const* eps;
  int visits[MG_LEVELS] = {}, pre[MG_LEVELS] = {}, post[MG_LEVELS] = {}, max_visits[MG_LEVELS] = {};
  bool unfactored[MG_LEVELS] = {};
  int nit = kInnerSweeps[0];
  bool success = false;
  int last = 0;
  int task = 1;
  double res0 = 0.0, res = 0.0, prev = 0.0, prevprev = 0.0;
  int32_t sweep_total = 0;
  bool out_of_memory = false;  // a sweep could not have its visited marks
  // The fine walk, made on the first sweep of the solve: per cell in sweep
  // order, the faces it meets first (the order and the faces' rows do not
  // change during a solve, and walking the mesh per sweep cost more than
  // the rows themselves).
  // The face rows hold one entry per cell of a row, back to back in the
  // walk's order, as plan_cells does: the sweep's running offset serves
  // both, so a face needs no offset of its own.
  std::vector<uint8_t> plan_counts;     // per sweep position, the faces its cell meets first (at most 255)
  std::vector<uint8_t> plan_faces;      // per face, 2 * (cells of its row) + h, h = 1 when the cell is cv0
  std::vector<int32_t> plan_cells;      // the faces' rows, back to back
  std::vector<int32_t> plan_subdomain;  // per sweep position, the cell's subdomain (empty: all in subdomain 0)
  // Every face's row has the cell that meets it first as cells[1 - h] and
  // another cell as cells[h]: the sweep may hold that cell's sums aside
  // while it walks the cell's faces.
  bool rows_apart = true;
  // Every cell's first-met faces lead to distinct other cells (cells[h]):
  // no other cell takes two of one cell's faces' terms, so a residual
  // sweep may give each its terms at once.
  bool others_distinct = true;
};

int alloc_failure(int line) {
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
  return ME_SOLVE_OUT_OF_MEMORY;
}

double& unknown(int32_t cell, int c) { return u_fine[3 * static_cast<size_t>(cell) + c]; }

// Every cell's three unknowns are copied in, so the block needs no fill.
bool gather_unknowns() {
  u_fine = static_cast<double*>(scratch_take_unzeroed(uint64_t{3} * static_cast<uint32_t>(nFCV) * sizeof(double),
                                                      mem__ff_coupled_mg_momentum__mgu));
  if (u_fine == nullptr) return false;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int c = 0; c < 3; ++c) unknown(i, c) = pFCV[i]->Us[1 + c];
  return true;
}

void scatter_unknowns() {
  if (u_fine == nullptr) return;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int c = 0; c < 3; ++c) pFCV[i]->Us[1 + c] = unknown(i, c);
}

void release_solve_arrays() {
  scatter_unknowns();
  scratch_give(&u_fine);
  free_array2d(&w_u);
  scratch_give(&rr_target_v), scratch_give(&drs);
  for (int L = 0; L < MG_LEVELS; ++L) {
    scratch_give(&acc_ach[L]);
    for (int c = 0; c < 3; ++c) scratch_give(&mgu[L][c]), scratch_give(&rhs_me_lvl[L][c]);
  }
}

/* ---- blocks ---- */

// The nine entries of one unknown's block, by reference into the arrays.
struct SBlockRef {
  double* e[3][3];
  SBlockRef(double*** table, uint32_t k) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) e[r][c] = table[r][c] + k;
  }
  double& operator()(int r, int c) const { return *e[r][c]; }
};

// Block i of the fine cells, read through the nine arrays' starts that a
// sweep takes once (add_3's table is not walked again at every cell).
struct SCellBlock {
  double* const (*start)[3];
  size_t i;
  double& operator()(int r, int c) const { return start[r][c][i]; }
};

// Factors of B + shift*I, Doolittle with a unit lower factor; ok is false
// when a pivot is not a finite positive value at least limit[c].
struct SFactors {
  double inv[3], l10, l20, l21, u01, u02, u12;
  bool ok;
};

bool pivot_ok(double p, double limit) { return std::isfinite(p) && p > 0.0 && p >= limit; }

template <class Block>
SFactors factorise_block(const Block& B, double shift, const double limit[3]) {
  SFactors f{};
  const double b00 = B(0, 0) + shift, b11 = B(1, 1) + shift, b22 = B(2, 2) + shift;
  const double p0 = b00;
  f.ok = pivot_ok(p0, limit[0]);
  if (!f.ok) return f;
  f.inv[0] = 1.0 / p0;
  f.l10 = B(1, 0) * f.inv[0];
  f.l20 = B(2, 0) * f.inv[0];
  const double p1 = b11 - f.l10 * B(0, 1);
  f.ok = pivot_ok(p1, limit[1]);
  if (!f.ok) return f;
  f.inv[1] = 1.0 / p1;
  f.l21 = (B(2, 1) - f.l20 * B(0, 1)) * f.inv[1];
  f.u12 = B(1, 2) - f.l10 * B(0, 2);
  const double p2 = b22 - f.l20 * B(0, 2) - f.l21 * f.u12;
  f.ok = pivot_ok(p2, limit[2]);
  if (!f.ok) return f;
  f.inv[2] = 1.0 / p2;
  f.u01 = B(0, 1) * f.inv[0];
  f.u02 = B(0, 2) * f.inv[0];
  f.u12 *= f.inv[1];
  return f;
}

// Stores the factors in place; in symmetric mode the upper entries share
// the lower arrays, which already hold the equal upper factors.
template <class Block>
void store_factors(const Block& B, const SFactors& f) {
  for (int c = 0; c < 3; ++c) B(c, c) = f.inv[c];
  B(1, 0) = f.l10, B(2, 0) = f.l20, B(2, 1) = f.l21;
  if (ME_block_mode != ME_BLOCKS_FULL) return;
  B(1, 2) = f.u12, B(0, 1) = f.u01, B(0, 2) = f.u02;
}

// A coarse block that cannot be factorised keeps only its diagonal: the
// inverse of each positive diagonal entry, 0 (no correction) otherwise.
void store_diagonal_fallback(const SBlockRef& B, double shift) {
  double inv[3];
  for (int c = 0; c < 3; ++c) {
    const double d = B(c, c) + shift;
    inv[c] = std::isfinite(d) && d > 0.0 ? 1.0 / d : 0.0;
  }
  for (int c = 0; c < 3; ++c) B(c, c) = inv[c];
  B(1, 0) = B(2, 0) = B(2, 1) = 0.0;
  B(1, 2) = B(0, 1) = B(0, 2) = 0.0;
}

// x = (factored block)^-1 r.
template <class Block>
[[gnu::always_inline]] inline void block_solve(const Block& B, const double r[3], double x[3]) {
  const double y1 = r[1] - B(1, 0) * r[0];
  x[2] = (r[2] - B(2, 0) * r[0] - B(2, 1) * y1) * B(2, 2);
  x[1] = y1 * B(1, 1) - x[2] * B(1, 2);
  x[0] = r[0] * B(0, 0) - x[1] * B(0, 1) - x[2] * B(0, 2);
}

double divide_by_inverse(double v, double inv) { return inv != 0.0 ? v / inv : 0.0; }

// (block) u, from the factors or from the raw entries plus shift*I.
template <class Block>
[[gnu::always_inline]] inline void block_product(const Block& B, bool factored, double shift, const double u[3], double out[3]) {
  if (!factored) {
    for (int r = 0; r < 3; ++r) out[r] = shift * u[r] + B(r, 0) * u[0] + B(r, 1) * u[1] + B(r, 2) * u[2];
    return;
  }
  const double z0 = divide_by_inverse(u[0] + B(0, 1) * u[1] + B(0, 2) * u[2], B(0, 0));
  const double z1 = divide_by_inverse(u[1] + B(1, 2) * u[2], B(1, 1));
  const double z2 = divide_by_inverse(u[2], B(2, 2));
  out[0] = z0;
  out[1] = B(1, 0) * z0 + z1;
  out[2] = B(2, 0) * z0 + B(2, 1) * z1 + z2;
}

/* ---- coarse blocks ---- */

bool alloc_level_blocks(double*** table, uint32_t n) {
  const int cells[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 0}, {2, 0}, {2, 1}};
  for (const auto& rc : cells) {
    table[rc[0]][rc[1]] =
        static_cast<double*>(scratch_calloc(n, sizeof(double), mem__ff_coupled_mg_momentum__add_3_lvl));
    if (table[rc[0]][rc[1]] == nullptr) return false;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = r + 1; c < 3; ++c) {
      if (ME_block_mode != ME_BLOCKS_FULL) {
        table[r][c] = table[c][r];
        continue;
      }
      table[r][c] = static_cast<double*>(scratch_calloc(n, sizeof(double), mem__ff_coupled_mg_momentum__add_3_lvl));
      if (table[r][c] == nullptr) return false;
    }
  return true;
}

void free_level_blocks(double*** table) {
  if (table == nullptr) return;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (table[r] == nullptr) continue;
      if (c > r && table[r][c] == table[c][r]) {
        table[r][c] = nullptr;
        continue;
      }
      scratch_give(&table[r][c]);
    }
}

// Adds member block `m` of `from` to block `k` of `to`, entry by entry
// (a shared upper array receives its lower partner's entry once).
void add_block(double*** from, uint32_t m, double*** to, uint32_t k) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (c > r && to[r][c] == to[c][r]) continue;
      to[r][c][k] += from[r][c][m];
    }
}

/* ---- fine sweep ---- */

struct SDeferred {
  int32_t q;
  double d[3];
};

bool accepted_at(int8_t L, int32_t s) { return acc_ach[L] != nullptr && acc_ach[L][s] != 0; }

// A flat array read as the paged ones are: the fine sweep takes the face
// rows, the sums and the relaxation factors through these when every one
// of them is a single block, which spares the layout test at each of the
// sweep's many reads.
struct SFlatArray {
  double* p;
  double& operator[](size_t i) const { return p[i]; }
};

// The index type of Arr: a flat array is indexed in address width, which
// spares the 32-bit wrap at every computed index (the values are the same:
// every index is below 2^32).
template <class Arr>
using IndexOf = std::conditional_t<std::is_same_v<Arr, SFlatArray>, size_t, uint32_t>;

// What every cell of one fine sweep reads, taken once per sweep: the
// starts of the block and right-hand side arrays, the face rows R, the
// sums W (three per cell, see w_u), the relaxation factors OD, and the
// subdomains' accepted marks (null when none is accepted, which spares
// the test at every cell; no mark changes during a sweep). The arrays'
// views are held here, so that a cell reaches each start in one load.
template <class Arr>
struct SFineSweep {
  double* block[3][3];
  const double* rhs[3];
  Arr R[3];
  Arr W;
  Arr OD[3];
  const uint8_t* accepted;
};

template <class Arr>
SFineSweep<Arr> fine_sweep(const SWalk& w, const Arr* R, const Arr& W, const Arr* OD) {
  SFineSweep<Arr> S{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) S.block[r][c] = add_3[r][c];
    S.rhs[r] = rhs3_me[r];
    S.R[r] = R[r], S.OD[r] = OD[r];
  }
  S.W = W;
  const uint8_t* marks = acc_ach[w.finest];
  if (marks != nullptr && std::any_of(marks, marks + std::max(nSubdom, 0), [](uint8_t m) { return m != 0; }))
    S.accepted = marks;
  return S;
}

// Factorises the block of fine cell i in place (a failed pivot marks the
// cell in no_LU and warns once per solve) and sets its relaxation factors
// in OD from the block's entries.
template <class Arr>
[[gnu::noinline]] void factorise_cell(const SFineSweep<Arr>& S, int32_t i) {
  const SCellBlock B{S.block, static_cast<size_t>(i)};
  const IndexOf<Arr> u = static_cast<IndexOf<Arr>>(i);
  if (i == 0) warned_LU = false;
  double od[3], limit[3], rows[3];
  for (int c = 0; c < 3; ++c) {
    od[c] = S.OD[c][u];
    limit[c] = kPivotShare * od[c];
    rows[c] = B(c, c) + std::fabs(B(c, (c + 1) % 3)) + std::fabs(B(c, (c + 2) % 3));
  }
  const SFactors f = factorise_block(B, 0.0, limit);
  no_LU[i] = f.ok ? 0 : 1;
  if (f.ok) {
    store_factors(B, f);
  } else if (!warned_LU) {
    warned_LU = true;
    slv_printf("WARNING: momentum equations: LU-decomposition nearly failed,nCV=%d \n", static_cast<int>(i));
    slv_printf("         omega for ME is set to zero\n");
  }
  for (int c = 0; c < 3; ++c) {
    double omega = f.ok ? std::min(1.0, 1.5 / (1.0 + 0.5 * od[c] / rows[c])) : 0.0;
    if (!std::isfinite(omega)) omega = 0.0;
    S.OD[c][u] = omega;
  }
}

// Relaxes fine cell i (algorithm of the block Gauss-Seidel), factorising
// its block first when `factorise`. sums are the cell's off-block sums
// (its entries of w_u as they stand).
template <class Arr>
[[gnu::always_inline]] inline void relax_cell(const SFineSweep<Arr>& S, int32_t i, bool factorise,
                                              const double sums[3]) {
  const IndexOf<Arr> u = static_cast<IndexOf<Arr>>(i);
  double r[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) r[c] = S.rhs[c][i] - sums[c];
  if (factorise) factorise_cell(S, i);
  if (no_LU[i] != 0) return;
  const SCellBlock B{S.block, static_cast<size_t>(i)};
  double x[3];
  block_solve(B, r, x);
  double* const own = &unknown(i, 0);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    const double omega = S.OD[c][u];
    own[c] = omega * x[c] + (1.0 - omega) * own[c];
  }
}

// The residual of fine cell i of subdomain s into W and the sums; sums
// as for relax_cell.
template <class Arr>
[[gnu::always_inline]] inline void residual_cell(const SFineSweep<Arr>& S, int32_t i, int32_t s, bool factored,
                                                 const double sums[3]) {
  const SCellBlock B{S.block, static_cast<size_t>(i)};
  const IndexOf<Arr> u = static_cast<IndexOf<Arr>>(i);
  const Arr& W = S.W;
  const double x[3] = {unknown(i, 0), unknown(i, 1), unknown(i, 2)};
  double Bu[3];
  block_product(B, factored && no_LU[i] == 0, 0.0, x, Bu);
  for (int c = 0; c < 3; ++c) {
    const double r = S.rhs[c][i] - sums[c] - Bu[c];
    drs[3 * s + c] += r * r;
    W[3 * u + c] = r;
  }
}

// A fluid sweep meets fluid a-faces only: their place in the fluid set.
int32_t fluid_face_index(const FACE_A* f) { return static_cast<int32_t>(f - Fa_fluid.faces); }

// The face row at offset o of the face that cell P (cv1 when h = 0, cv0
// when h = 1) meets first: the further cells' terms go to both cells, the
// other cell's term to P; returns what the other cell takes once P is
// relaxed. R are the face rows, W the sums w_u. When Held, P's sums are
// `held` instead of W's (P is cells[1 - h] and the other cell is not P:
// see SWalk::rows_apart), so that P's faces add to them in registers.
// When Now (Held only, residual sweeps whose cells' faces lead to distinct
// other cells: see SWalk::others_distinct), the other cell takes P's
// unchanged unknowns uP at once, which are its next terms in either case.
template <bool Held, bool Now, class Arr>
[[gnu::always_inline]] inline SDeferred sweep_face(int32_t P, int h, const int32_t* cells, int n, int64_t o,
                                                   const Arr* R3, const Arr& W, double held[3], const double uP[3]) {
  static_assert(Held || !Now);
  // The three components' sums in one walk over the further cells, each
  // summed in the cells' order.
  // (The component loops unrolled keep the sums and rows in registers.)
  double F[3] = {0.0, 0.0, 0.0};
  for (int g = 2; g < n; ++g) {
    const double* ug = &unknown(cells[g], 0);
    const auto at = static_cast<IndexOf<Arr>>(o + g);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) F[c] += R3[c][at] * ug[c];
  }
  const double* uh = &unknown(cells[h], 0);
  SDeferred d;
  d.q = cells[h];
  if constexpr (Held) {
    // The face's sign (+1 when h = 1, else -1) taken by the branch: a
    // product negated is the negated product, and adding it subtracting.
    const IndexOf<Arr> wq = 3 * static_cast<IndexOf<Arr>>(d.q);
    const auto at_h = static_cast<IndexOf<Arr>>(o + h), at_q = static_cast<IndexOf<Arr>>(o + 1 - h);
    double q_sums[3];
    if (h == 1) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) held[c] += F[c], q_sums[c] = W[wq + c] - F[c];
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) held[c] += R3[c][at_h] * uh[c], d.d[c] = R3[c][at_q];
    } else {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) q_sums[c] = W[wq + c] + F[c], held[c] -= F[c];
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) held[c] -= R3[c][at_h] * uh[c], d.d[c] = -R3[c][at_q];
    }
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) W[wq + c] = Now ? q_sums[c] - uP[c] * d.d[c] : q_sums[c];
    return d;
  }
  const double sigma = h == 1 ? 1.0 : -1.0;
  const IndexOf<Arr> w0 = 3 * static_cast<IndexOf<Arr>>(cells[0]), w1 = 3 * static_cast<IndexOf<Arr>>(cells[1]);
  const IndexOf<Arr> wP = 3 * static_cast<IndexOf<Arr>>(P);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    const Arr& R = R3[c];
    W[w0 + c] += F[c];
    W[w1 + c] -= F[c];
    W[wP + c] += sigma * R[static_cast<IndexOf<Arr>>(o + h)] * uh[c];
    d.d[c] = sigma * R[static_cast<IndexOf<Arr>>(o + 1 - h)];
  }
  return d;
}

// Whether the faces each cell of the walk meets first lead to distinct
// other cells (see SWalk::others_distinct).
bool others_distinct(const SWalk& w) {
  const uint8_t* face = w.plan_faces.data();
  const int32_t* row = w.plan_cells.data();
  int32_t others[kCellFaces];
  for (const uint8_t count : w.plan_counts)
    for (int k = 0; k < count; ++k, ++face) {
      const int32_t q = row[*face & 1];
      if (std::find(others, others + k, q) != others + k) return false;
      others[k] = q;
      row += *face >> 1;
    }
  return true;
}

// The walk of the fine sweeps (see SWalk). False when memory ran out.
bool make_sweep_plan(SWalk& w) {
  auto* visited = static_cast<uint8_t*>(
      scratch_calloc(static_cast<uint32_t>(Fa_fluid.count) + 1, 1, mem__ff_coupled_mg_momentum__visited));
  if (visited == nullptr) return false;
  // Every face once, from the first cell of the order that has it:
  // visit(p, h, cells, n) per face, p the sweep position of that cell.
  // The marks come zeroed.
  const auto walk_faces = [&](auto&& visit) {
    for (int32_t p = 0; p < nFCV; ++p) {
      const CV* cell = pFCV[w.order[p]];
      for (int side = 0; side < 6; ++side)
        for (int k = cell->side_start[side]; k < cell->side_start[side + 1]; ++k) {
          const FACE_A* f = cell->fa[k];
          const int32_t index = fluid_face_index(f);
          if (visited[index] != 0) continue;
          visited[index] = 1;
          const int h = side % 2;
          int32_t cells[ME_ROW_MAX];
          int n = 0;
          get_neighbour_cells(f->cv0, f->cv1, side - h, nCase[index], cells, &n);
          visit(p, h, cells, n);
        }
    }
  };
  bool made = true;
  try {
    // One walk: the face rows' entries of the step (every row has at least
    // two) bound the plan's cells and faces, so the plan is made in blocks
    // of about its own size; without that count the vectors grow.
    const size_t cells = face_rows_count > 0 ? static_cast<size_t>(face_rows_count) : 0;
    const size_t positions = static_cast<size_t>(nFCV);
    // The plan's vectors do not come from the tracked heap: the store's
    // idle blocks make room for them first, as for tracked requests.
    const size_t subdomains = nSubdom > 1 ? positions : 0;
    scratch_make_room(cells / 2 + cells * sizeof(int32_t) + positions + subdomains * sizeof(int32_t));
    w.plan_faces.reserve(cells / 2);
    w.plan_cells.reserve(cells);
    w.plan_counts.assign(positions, 0);
    if (nSubdom > 1) {
      w.plan_subdomain.resize(positions);
      for (int32_t p = 0; p < nFCV; ++p) w.plan_subdomain[static_cast<size_t>(p)] = pFCV[w.order[p]]->subdomain->index;
    }
    bool rows_apart = true;
    walk_faces([&](int32_t p, int h, const int32_t* row, int n) {
      w.plan_faces.push_back(static_cast<uint8_t>(2 * n + h));
      rows_apart = rows_apart && row[1 - h] == w.order[p] && row[h] != row[1 - h];
      w.plan_cells.insert(w.plan_cells.end(), row, row + n);
      ++w.plan_counts[static_cast<size_t>(p)];
    });
    w.rows_apart = rows_apart;
    w.others_distinct = others_distinct(w);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  scratch_give(&visited);
  return made;
}

// The cells of one fine sweep in the walk's order: relaxation (Relax) or
// residuals.
template <bool Held, bool Relax, class Arr>
void sweep_cells(const SWalk& w, bool factorise, const SFineSweep<Arr>& S) {
  const bool factored = !w.unfactored[w.finest];
  const Arr& W = S.W;
  SDeferred kept[kCellFaces];
  const uint8_t* face = w.plan_faces.data();
  const int32_t* cells = w.plan_cells.data();
  const uint8_t* counts = w.plan_counts.data();
  const int32_t* subdomain = w.plan_subdomain.empty() ? nullptr : w.plan_subdomain.data();
  const int32_t* order = w.order;
  const int32_t positions = nFCV;
  int64_t o = 0;  // the face's row in the face rows and in plan_cells
  for (int32_t p = 0; p < positions; ++p) {
    const int n_faces = counts[p];
    const int32_t s = subdomain != nullptr ? subdomain[p] : 0;
    if (S.accepted != nullptr && S.accepted[s] != 0) {
      for (int k = 0; k < n_faces; ++k) o += *face++ >> 1;
      continue;
    }
    const int32_t P = order[p];
    const IndexOf<Arr> wP = 3 * static_cast<IndexOf<Arr>>(P);
    double held[3] = {0.0, 0.0, 0.0};
    if constexpr (Held)
      for (int c = 0; c < 3; ++c) held[c] = W[wP + c];
    if constexpr (!Relax && Held) {
      if (w.others_distinct) {
        // A residual sweep leaves the unknowns as they are: P's go to the
        // other cells with their faces' terms.
        const double uP[3] = {unknown(P, 0), unknown(P, 1), unknown(P, 2)};
        for (int k = 0; k < n_faces; ++k) {
          const int h = *face & 1, n = *face >> 1;
          ++face;
          sweep_face<true, true>(P, h, cells + o, n, o, S.R, W, held, uP);
          o += n;
        }
        residual_cell(S, P, s, factored, held);
        continue;
      }
    }
    for (int k = 0; k < n_faces; ++k) {
      const int h = *face & 1, n = *face >> 1;
      ++face;
      kept[k] = sweep_face<Held, false>(P, h, cells + o, n, o, S.R, W, held, nullptr);
      o += n;
    }
    // P's sums: held, or as the faces left them in W. A residual takes
    // the place of the held sums in W.
    double sums[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      if constexpr (!Held)
        sums[c] = W[wP + c];
      else if constexpr (Relax)
        sums[c] = W[wP + c] = held[c];
      else
        sums[c] = held[c];
    }
    const int n_kept = n_faces;
    if constexpr (Relax)
      relax_cell(S, P, factorise, sums);
    else
      residual_cell(S, P, s, factored, sums);
    // P's new unknowns to the cells that wait for them (the sums' stores
    // do not touch the unknowns, which are read once).
    const double uP[3] = {unknown(P, 0), unknown(P, 1), unknown(P, 2)};
    for (int k = n_kept - 1; k >= 0; --k) {
      const IndexOf<Arr> wq = 3 * static_cast<IndexOf<Arr>>(kept[k].q);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) W[wq + c] -= uP[c] * kept[k].d[c];
    }
  }
}

template <bool Held, class Arr>
void run_sweep(const SWalk& w, bool relax, bool factorise, const SFineSweep<Arr>& S) {
  if (relax)
    sweep_cells<Held, true>(w, factorise, S);
  else
    sweep_cells<Held, false>(w, factorise, S);
}

// One sweep over the fine cells: relaxation (relax) or residuals. When
// the walk cannot be made the sweep is not done and the walk is marked out
// of memory.
void ME_sweep(SWalk& w, bool relax, bool factorise) {
  const uint32_t sums = 3 * static_cast<uint32_t>(std::max(nFCV, 0));
  if (w_u.flat != nullptr)
    std::fill(w_u.flat, w_u.flat + sums, 0.0);
  else
    for (uint32_t k = 0; k < sums; ++k) w_u[k] = 0.0;
  if (w.plan_counts.empty() && !make_sweep_plan(w)) {
    if (!w.out_of_memory) alloc_failure(__LINE__);
    w.out_of_memory = true;
    return;
  }
  bool flat = w_u.flat != nullptr;
  for (int c = 0; c < 3; ++c) flat = flat && face_rows[c].flat != nullptr && OD_MatAC[c].flat != nullptr;
  if (!flat) {
    run_sweep<false>(w, relax, factorise, fine_sweep(w, face_rows, w_u, OD_MatAC));
    return;
  }
  const SFlatArray R[3] = {{face_rows[0].flat}, {face_rows[1].flat}, {face_rows[2].flat}};
  const SFlatArray OD[3] = {{OD_MatAC[0].flat}, {OD_MatAC[1].flat}, {OD_MatAC[2].flat}};
  const SFlatArray W{w_u.flat};
  if (w.rows_apart)
    run_sweep<true>(w, relax, factorise, fine_sweep(w, R, W, OD));
  else
    run_sweep<false>(w, relax, factorise, fine_sweep(w, R, W, OD));
}

// Residuals of the fine cells; accepts the subdomains within their targets
// (never on the initial check). Returns the sum of all subdomain sums.
double ME_residual_check(SWalk& w, bool initial) {
  ME_sweep(w, false, false);
  w.success = true;
  double sum = 0.0;
  for (int32_t s = 0; s < nSubdom; ++s) {
    if (!accepted_at(w.finest, s)) {
      bool met = !initial;
      for (int c = 0; c < 3; ++c) met = met && drs[3 * s + c] <= rr_target_v[3 * s + c];
      acc_ach[w.finest][s] = met ? 1 : 0;
      w.success = w.success && met;
    }
    sum += drs[3 * s] + drs[3 * s + 1] + drs[3 * s + 2];
  }
  return sum;
}

void zero_open_sums(int8_t L) {
  for (int32_t s = 0; s < nSubdom; ++s)
    if (!accepted_at(L, s)) drs[3 * s] = drs[3 * s + 1] = drs[3 * s + 2] = 0.0;
}

void set_targets(SWalk& w) {
  bool reduce = false;
  for (int32_t s = 0; s < nSubdom; ++s)
    for (int c = 0; c < 3; ++c) {
      const double r0 = drs[3 * s + c];
      const double E2 = w.eps[c][s] * w.eps[c][s];
      double t = r0;
      if (t > 1e-10 * E2) t /= 16.0;
      if (t > E2) t = E2;
      rr_target_v[3 * s + c] = t;
      reduce = reduce || t < r0;
    }
  if (!reduce) w.last = 1;
}

/* ---- coarse levels ---- */

int32_t coarse_subdomain(const SWalk& w, int8_t L, uint32_t k) { return w.set->nSubDom_lvl[L + 1][k]; }

double coarse_diagonal(const SWalk& w, int8_t L, int64_t o) {
  return w.mgas[L] != nullptr ? w.mgas[L][o] : 0.0;
}

// rhs - off-diagonal couplings of coarse unknown k (row offset o).
void coarse_rhs(const SWalk& w, int8_t L, uint32_t k, int64_t o, double r[3]) {
  for (int c = 0; c < 3; ++c) r[c] = rhs_me_lvl[L][c][k];
  if (w.mgas[L] == nullptr) return;
  for (uint32_t e = 1; e < w.set->ka[L][k]; ++e) {
    const double a = w.mgas[L][o + e];
    const int32_t j = w.set->jas[L][o + e];
    for (int c = 0; c < 3; ++c) r[c] -= a * mgu[L][c][j];
  }
}

int ME_coarse_sweep(SWalk& w, int8_t L, int S, bool check) {
  double reference = 0.0;
  const uint32_t n = w.set->nmult[L];
  int done = 0;
  for (; done < S;) {
    double sum = 0.0;
    int64_t o = 0;
    for (uint32_t k = 0; k < n; o += w.set->ka[L][k], ++k) {
      if (accepted_at(L, coarse_subdomain(w, L, k))) continue;
      const SBlockRef B(add_3_lvl[L], k);
      const double a = coarse_diagonal(w, L, o);
      double r[3], x[3];
      coarse_rhs(w, L, k, o, r);
      if (w.unfactored[L]) {
        const double none[3] = {0.0, 0.0, 0.0};
        const SFactors f = factorise_block(B, a, none);
        if (f.ok)
          store_factors(B, f);
        else
          store_diagonal_fallback(B, a);
      }
      if (check) {
        const double u[3] = {mgu[L][0][k], mgu[L][1][k], mgu[L][2][k]};
        double Bu[3];
        block_product(B, true, a, u, Bu);
        for (int c = 0; c < 3; ++c) sum += (r[c] - Bu[c]) * (r[c] - Bu[c]);
      }
      block_solve(B, r, x);
      for (int c = 0; c < 3; ++c) mgu[L][c][k] = x[c];
    }
    w.unfactored[L] = false;
    ++done;
    if (!check) continue;
    if (done == 1) reference = sum;
    if (sum <= 1e-4 * reference) break;
  }
  return done;
}

double ME_coarse_residual(SWalk& w, int8_t L) {
  const uint32_t n = w.set->nmult[L];
  zero_open_sums(L);
  int64_t o = 0;
  for (uint32_t k = 0; k < n; o += w.set->ka[L][k], ++k) {
    const int32_t s = coarse_subdomain(w, L, k);
    if (accepted_at(L, s)) continue;
    const SBlockRef B(add_3_lvl[L], k);
    const double a = coarse_diagonal(w, L, o);
    const double u[3] = {mgu[L][0][k], mgu[L][1][k], mgu[L][2][k]};
    double r[3], Bu[3];
    coarse_rhs(w, L, k, o, r);
    block_product(B, !w.unfactored[L], a, u, Bu);
    for (int c = 0; c < 3; ++c) {
      r[c] -= Bu[c];
      w_u[3 * k + static_cast<uint32_t>(c)] = r[c];
      drs[3 * s + c] += r[c] * r[c];
    }
  }
  w.success = true;
  double sum = 0.0;
  for (int32_t s = 0; s < nSubdom; ++s) {
    if (accepted_at(L, s)) continue;
    bool met = true;
    for (int c = 0; c < 3; ++c) met = met && drs[3 * s + c] <= rr_target_v[3 * s + c];
    acc_ach[L][s] = met ? 1 : 0;
    w.success = w.success && met;
    sum += drs[3 * s] + drs[3 * s + 1] + drs[3 * s + 2];
  }
  return sum;
}

/* ---- transfers ---- */

template <class Visit>
void for_each_member(const SWalk& w, int8_t L, uint32_t k, uint32_t offset, Visit visit) {
  for (uint32_t m = 0; m < w.set->kRF[L][k]; ++m) visit(static_cast<uint32_t>(w.set->iRFs[L][offset + m]));
}

// Down from L to L - 1. False when the level's arrays cannot be had.
bool restrict_residual(SWalk& w, int8_t L) {
  const int8_t C = static_cast<int8_t>(L - 1);
  const uint32_t n = w.set->nmult[C];
  w.visits[C] = 0;
  if (n == 0) return true;
  for (int c = 0; c < 3; ++c) {
    if (mgu[C][c] == nullptr)
      mgu[C][c] = static_cast<double*>(scratch_calloc(n, sizeof(double), mem__ff_coupled_mg_momentum__mgu));
    if (rhs_me_lvl[C][c] == nullptr)
      rhs_me_lvl[C][c] = static_cast<double*>(scratch_calloc(n, sizeof(double), mem__ff_coupled_mg_momentum__rhs_me_lvl));
    if (mgu[C][c] == nullptr || rhs_me_lvl[C][c] == nullptr) return false;
  }
  std::copy(acc_ach[L], acc_ach[L] + nSubdom, acc_ach[C]);
  uint32_t offset = 0;
  for (uint32_t k = 0; k < n; offset += w.set->kRF[L][k], ++k) {
    const bool open = !accepted_at(C, w.set->nSubDom_lvl[L][k]);
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      if (open) for_each_member(w, L, k, offset, [&](uint32_t m) { sum += w_u[3 * m + static_cast<uint32_t>(c)]; });
      rhs_me_lvl[C][c][k] = sum;
      mgu[C][c][k] = 0.0;
    }
  }
  return true;
}

// Back up from L - 1 to L: the correction of every open coarse unknown
// goes to its members, pinned unknowns excepted.
void prolongate(const SWalk& w, int8_t L) {
  const int8_t C = static_cast<int8_t>(L - 1);
  const int32_t* pinned = w.j_imposed != nullptr ? w.j_imposed[C] : nullptr;
  if (pinned != nullptr)
    for (int32_t e = 1; e < pinned[0]; ++e)
      for (int c = 0; c < 3; ++c) mgu[C][c][pinned[e]] = 0.0;
  uint32_t offset = 0;
  for (uint32_t k = 0; k < w.set->nmult[C]; offset += w.set->kRF[L][k], ++k) {
    if (accepted_at(L, w.set->nSubDom_lvl[L][k])) continue;
    for_each_member(w, L, k, offset, [&](uint32_t m) {
      for (int c = 0; c < 3; ++c) {
        if (L == w.finest)
          unknown(static_cast<int32_t>(m), c) += mgu[C][c][k];
        else
          mgu[L][c][m] += mgu[C][c][k];
      }
    });
  }
}

/* ---- the walk ---- */

bool alloc_first_pass(const SWalk& w) {
  const uint32_t n = static_cast<uint32_t>(std::max(nSubdom, 1));
  for (int L = w.low; L <= w.finest; ++L) {
    acc_ach[L] = static_cast<uint8_t*>(scratch_calloc(n, 1, mem__ff_coupled_mg_momentum__acc_ach));
    if (acc_ach[L] == nullptr) return false;
  }
  rr_target_v = static_cast<double*>(scratch_calloc(3 * n, sizeof(double), mem__ff_coupled_mg_momentum__rr_target_v));
  drs = static_cast<double*>(scratch_calloc(3 * n, sizeof(double), mem__ff_coupled_mg_momentum__drs));
  return rr_target_v != nullptr && drs != nullptr;
}

// The fine level's visit: S relaxation sweeps, then the residual check.
void fine_visit(SWalk& w, int S) {
  for (int s = 0; s < S; ++s) {
    ME_sweep(w, true, w.unfactored[w.finest]);
    w.unfactored[w.finest] = false;
  }
  w.sweep_total += S;
  zero_open_sums(w.finest);
  w.res = ME_residual_check(w, false);
  if (w.task == 1 && w.last == 1) {
    w.success = true;
    return;
  }
  if (w.success) return;
  w.success = true;
  for (int32_t s = 0; s < nSubdom; ++s) {
    if (accepted_at(w.finest, s)) continue;
    const double* d = drs + 3 * s;
    const double* t = rr_target_v + 3 * s;
    if (d[0] + d[1] + d[2] > t[0] + t[1] + t[2]) w.success = false;
  }
}

void track_fine_residual(SWalk& w, bool first_pass) {
  if (first_pass && w.visits[w.finest] == 1) {
    w.prev = w.prevprev = w.res;
  } else if (w.prevprev < w.prev && w.prev < w.res) {
    w.last = 1;
    w.success = false;
  } else {
    w.prevprev = w.prev;
    w.prev = w.res;
  }
}

// One pass of the walk from the fine level down and back. Returns
// ME_SOLVE_NOTHING_OR_STOPPED on a stop request, ME_SOLVE_OUT_OF_MEMORY,
// or 1.
int walk_pass(SWalk& w, bool first_pass) {
  int8_t L = w.finest;
  while (L <= w.finest) {
    bool check = false;
    if (L == w.finest) {
      if (sw_check_pause_stop() == 2) return ME_SOLVE_NOTHING_OR_STOPPED;
      w.pre[L] = w.post[L] = w.nit;
    } else {
      w.post[L] = w.nit;
    }
    if (L == w.low) {
      const int64_t ratio = 30LL * w.set->nmult[w.finest] / std::max<uint32_t>(w.set->nmult[w.low], 1);
      w.pre[L] = static_cast<int>(std::min<int64_t>(kCoarsestSweeps, ratio * w.post[w.finest]));
      check = true;
    }
    w.task = 1;
    int S = w.pre[L];
    if (w.visits[L] > 0) {
      if (w.set->nmult[L - 1] > 0) prolongate(w, L);
      w.task = 2;
      w.last = 0;
      S = w.post[L];
    }
    w.visits[L] += 1;
    w.success = false;
    if (w.visits[L] >= w.max_visits[L]) w.last = 1;
    if (L == w.finest) {
      fine_visit(w, S);
      if (w.out_of_memory) return ME_SOLVE_OUT_OF_MEMORY;
      track_fine_residual(w, first_pass);
    } else {
      ME_coarse_sweep(w, L, S, check);
      w.res = ME_coarse_residual(w, L);
    }
    if (L == w.low || w.success || w.last >= 1) {
      ++L;
    } else {
      if (!restrict_residual(w, L)) return alloc_failure(__LINE__);
      --L;
    }
  }
  return 1;
}

int finish(SWalk& w, double* res0, double* res) {
  release_solve_arrays();
  const double raw = w.res;
  *res0 = std::sqrt(w.res0);
  *res = std::sqrt(w.res);
  if (w.last > 1 || !w.success) {
    register_solver_warning(1);
    slv_printf("rrRefME_sweep=%18.8e success=%2d last=%2d task=%2d\n\n", raw, w.success ? 1 : 0, w.last, w.task);
  }
  if (w.last >= 2) return ME_SOLVE_DIVERGED;
  slv_printf("Tstep=%2d, ME_sweep_it_through=%8d \n", static_cast<int>(CurrentIteration), w.sweep_total);
  return w.visits[w.finest];
}

int solve(SWalk& w, double* res0, double* res) {
  const uint32_t n = w.set->nmult[w.finest];
  if (n == 0 || nFCV == 0) return ME_SOLVE_NOTHING_OR_STOPPED;
  // The sums are not filled here: every sweep (ME_sweep) zeroes them before
  // it adds to them, and the first sweep of the solve comes before any
  // other reader.
  if (n > UINT32_MAX / 3 || w_u.AllocUnzeroed(3 * n, mem__ff_coupled_mg_momentum__w_u) == 0)
    return release_solve_arrays(), alloc_failure(__LINE__);
  if (!gather_unknowns()) return release_solve_arrays(), alloc_failure(__LINE__);
  for (int L = w.low; L < MG_LEVELS; ++L) w.pre[L] = 0, w.max_visits[L] = kCoarseVisits, w.unfactored[L] = true;
  slv_printf("ME_sweep inner it set to %2d\n", w.nit);
  for (int pass = 0;; ++pass) {
    w.max_visits[w.finest] = kFinestVisits;
    w.visits[w.finest] = 0;
    w.last = 0;
    if (pass == 0) {
      if (!alloc_first_pass(w)) return release_solve_arrays(), alloc_failure(__LINE__);
      w.res0 = w.res = ME_residual_check(w, true);
      if (w.out_of_memory) return release_solve_arrays(), ME_SOLVE_OUT_OF_MEMORY;
      set_targets(w);
    }
    const int walked = walk_pass(w, pass == 0);
    if (walked != 1) return release_solve_arrays(), walked;
    if (w.success) break;
    if (pass + 1 == 3 || w.res >= w.res0) {
      if (w.res > w.res0) w.last = 2;
      break;
    }
    w.nit = kInnerSweeps[pass + 1];
    slv_printf("REPEAT ME_sweep\n");
    slv_printf("ME_sweep inner it set to %2d\n", w.nit);
  }
  return finish(w, res0, res);
}

}  // namespace

void set_ME_block_mode() { ME_block_mode = count_rotating_subdomains() != 0 ? ME_BLOCKS_FULL : ME_BLOCKS_SYMMETRIC; }

int ME_restrict_blocks(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command) {
  if (command == MG_RELEASE) {
    for (auto* table : add_3_lvl) free_level_blocks(table);
    return 1;
  }
  if (command != ME_BUILD_BLOCKS) return 1;
  for (int8_t L = finest; L > low; --L) {
    const int8_t C = static_cast<int8_t>(L - 1);
    const uint32_t n = set->nmult[C];
    if (n == 0) continue;
    if (add_3_lvl[C] == nullptr || !alloc_level_blocks(add_3_lvl[C], n)) {
      slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, __LINE__);
      for (auto* table : add_3_lvl) free_level_blocks(table);
      return -1;
    }
    double*** from = L == finest ? add_3 : add_3_lvl[L];
    uint32_t offset = 0;
    for (uint32_t k = 0; k < n; offset += set->kRF[L][k], ++k)
      for (uint32_t m = 0; m < set->kRF[L][k]; ++m)
        add_block(from, static_cast<uint32_t>(set->iRFs[L][offset + m]), add_3_lvl[C], k);
  }
  return 1;
}

int MG_coupled_momentum_solve(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command,
                              const int32_t* order, double* const* mgas, int32_t* const* j_imposed,
                              const double* const eps[3], double* res0, double* res) {
  if (command == MG_RELEASE) {
    release_solve_arrays();
    return 1;
  }
  SWalk w;
  w.set = set;
  w.low = low;
  w.finest = finest;
  w.order = order;
  w.mgas = mgas;
  w.j_imposed = j_imposed;
  w.eps = eps;
  return solve(w, res0, res);
}
