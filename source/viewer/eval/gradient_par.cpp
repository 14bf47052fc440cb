// Gradients and vorticity. See gradient_par.h.
#include "viewer/eval/gradient_par.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/c_depository.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/mesh/3d_mesh.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"

namespace {

constexpr double kFlatFactor = 0.0001;
constexpr const char* kSource = "source/viewer/eval/gradient_par";

// The fit's work area: up to four matrix columns and the right-hand side,
// each `stride` doubles (column-major, so every pass of the solve reads
// contiguous memory). Every column starts on a 64-byte line, so that no
// block of four rows straddles two lines. One per thread, grown and never
// shrunk: a call allocates only when its rows outnumber every earlier
// call's on the thread, and never for the usual lists of up to 80 rows.
class CFitWork {
 public:
  static constexpr size_t kFixedRows = 80;
  static constexpr size_t kLine = 8;  // doubles per 64-byte line

  CFitWork() { Hold(kFixedRows); }
  // Room for m rows; false when it cannot be had.
  bool Hold(int32_t m) {
    if (size_t(m) <= m_stride) return true;
    const size_t stride = (size_t(m) + kLine - 1) / kLine * kLine;
    try {
      m_data.resize(5 * stride + kLine);
    } catch (const std::bad_alloc&) {
      return false;
    }
    m_stride = stride;
    const size_t misalignment = reinterpret_cast<uintptr_t>(m_data.data()) % (kLine * sizeof(double));
    m_first = m_data.data() + (misalignment == 0 ? 0 : (kLine * sizeof(double) - misalignment) / sizeof(double));
    return true;
  }
  double* Column(int i) { return m_first + size_t(i) * m_stride; }
  double* Rhs() { return Column(4); }

 private:
  std::vector<double> m_data;
  double* m_first = nullptr;
  size_t m_stride = 0;
};

CFitWork& fit_work() {
  thread_local CFitWork work;
  return work;
}

// The work area's columns as plain pointers, taken once per gradient: the
// gather and the fit then reach them without the thread-local's address,
// which the compiler treats as a call that spills the vector registers.
struct SFitArea {
  double* columns[5];
  explicit SFitArea(CFitWork* work)
      : columns{work->Column(0), work->Column(1), work->Column(2), work->Column(3), work->Rhs()} {}
  double* Column(int i) const { return columns[i]; }
  double* Rhs() const { return columns[4]; }
};

// The fit's sums run in four lanes, row j in lane j mod 4, over the rows
// up to the last whole block of four; the lanes are totalled as
// (lane 0 + lane 2) + (lane 1 + lane 3) and the rows after the last block
// are added one by one. The order is fixed, so a gradient does not depend
// on the thread, the call or the processor; it differs from a row-by-row
// sum only in the rounding of the last bits.
using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_pair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline double least_of(Pair v) { return v[0] < v[1] ? v[0] : v[1]; }
inline double greatest_of(Pair v) { return v[0] > v[1] ? v[0] : v[1]; }

// Four rows of a column as two pairs of doubles: rows j and j+1 in `lo`,
// j+2 and j+3 in `hi` (any x86-64 processor).
struct SPairLanes {
  struct Q {
    Pair lo, hi;
  };
  static Q Fill(double v) { return {Pair{v, v}, Pair{v, v}}; }
  static Q Zero() { return Fill(0.0); }
  static Q Ones() { return Fill(1.0); }
  static Q Load(const double* p) { return {load_pair(p), load_pair(p + 2)}; }
  static void Store(double* p, Q v) {
    store_pair(p, v.lo);
    store_pair(p + 2, v.hi);
  }
  // a - t p, row by row.
  static Q Less(Q a, double t, Q p) { return {a.lo - t * p.lo, a.hi - t * p.hi}; }
  // s + a b, row by row.
  static Q AddProduct(Q s, Q a, Q b) { return {s.lo + a.lo * b.lo, s.hi + a.hi * b.hi}; }
  static double Total(Q s) {
    const Pair h = s.lo + s.hi;
    return h[0] + h[1];
  }
  // Row by row v where v < a (v > a), else a: a NaN row leaves a.
  static Q Min(Q v, Q a) { return {v.lo < a.lo ? v.lo : a.lo, v.hi < a.hi ? v.hi : a.hi}; }
  static Q Max(Q v, Q a) { return {v.lo > a.lo ? v.lo : a.lo, v.hi > a.hi ? v.hi : a.hi}; }
  // The least (greatest) of the lanes, none of them a NaN.
  static double Least(Q a) { return least_of(a.lo < a.hi ? a.lo : a.hi); }
  static double Greatest(Q a) { return greatest_of(a.lo > a.hi ? a.lo : a.hi); }
};

// The same four rows in one vector of four doubles, for processors with
// AVX2: the same products, sums and totals as SPairLanes, so the same bits.
// Its functions take their vectors by reference: a vector of four passed
// by value into code built without AVX changes the call ABI. All of them
// are forced inline into the AVX2 builds below, at every optimisation
// level, so none is ever called (a called Load built without AVX returns
// its vector where an AVX2 caller does not look for it). Where
// the templates below return one, the ABI note does not apply either; it
// comes where the templates are made, at the end of the file, so it is left
// out for the whole file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define QUAD_INLINE __attribute__((always_inline)) inline
struct SQuadLanes {
  using Q = double __attribute__((vector_size(32)));
  QUAD_INLINE static Q Fill(double v) { return Q{v, v, v, v}; }
  QUAD_INLINE static Q Zero() { return Fill(0.0); }
  QUAD_INLINE static Q Ones() { return Fill(1.0); }
  QUAD_INLINE static Q Load(const double* p) {
    Q v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  QUAD_INLINE static void Store(double* p, const Q& v) { std::memcpy(p, &v, sizeof v); }
  QUAD_INLINE static Q Less(const Q& a, double t, const Q& p) { return a - t * p; }
  QUAD_INLINE static Q AddProduct(const Q& s, const Q& a, const Q& b) { return s + a * b; }
  // (lane 0 + lane 2) + (lane 1 + lane 3), the two halves added as pairs;
  // the upper half is taken by an extract, a shorter wait than a permute.
  __attribute__((target("avx2"))) static double Total(const Q& s) {
    const Pair h = _mm256_castpd256_pd128(s) + _mm256_extractf128_pd(s, 1);
    return h[0] + h[1];
  }
  QUAD_INLINE static Q Min(const Q& v, const Q& a) { return v < a ? v : a; }
  QUAD_INLINE static Q Max(const Q& v, const Q& a) { return v > a ? v : a; }
  QUAD_INLINE static double Least(const Q& a) {
    const Pair lo = {a[0], a[1]}, hi = {a[2], a[3]};
    return least_of(lo < hi ? lo : hi);
  }
  QUAD_INLINE static double Greatest(const Q& a) {
    const Pair lo = {a[0], a[1]}, hi = {a[2], a[3]};
    return greatest_of(lo > hi ? lo : hi);
  }
};

// The totals of one column's products with itself, with the right-hand
// side and with each later column (`later[c]` for column c).
template <int N>
struct SColumnTotals {
  double self = 0.0, rhs = 0.0, later[N] = {};
};

// Rows j to j+3 (row j) of a column, or 1.0 for the column of ones that the
// fit's caller did not write (`ones`). v * 1.0 is v, so the sums keep their
// bits.
template <class L>
typename L::Q load_rows(const double* col, bool ones, int32_t j) {
  return ones ? L::Ones() : L::Load(col + j);
}

inline double load_row(const double* col, bool ones, int32_t j) { return ones ? 1.0 : col[j]; }

// Takes the projections t[c] of column I-1 out of the columns from I on
// (none for I = 0) and makes column I's products, in one pass over the rows.
// The sums stay in registers: lanes over the whole blocks, then the rows
// after the last block one by one. With `kOnes` the last column is all 1.0
// and not read (in passes 0 and 1; pass 1 writes it).
template <class L, int N, int I, bool kOnes>
SColumnTotals<N> column_pass(int32_t m, double* const* columns, const double* __restrict rhs, const double* t) {
  using Q = typename L::Q;
  // The last column's values are not read again: only its products are.
  constexpr bool kKeep = I > 0 && I + 1 < N;
  constexpr bool kOnesHere = kOnes && I <= 1;
  double* __restrict q[N];
  for (int c = 0; c < N; ++c) q[c] = columns[c];
  const double* __restrict prev = I > 0 ? columns[I - 1] : nullptr;
  double tc[N] = {};
  if constexpr (I > 0)
    for (int c = I; c < N; ++c) tc[c] = t[c];
  Q self = L::Zero(), withRhs = L::Zero(), later[N];
  for (int c = 0; c < N; ++c) later[c] = L::Zero();
  const int32_t blocks = m & ~int32_t{3};
  for (int32_t j = 0; j < blocks; j += 4) {
    Q u[N];
    if constexpr (I > 0) {
      const Q p = L::Load(prev + j);
#pragma GCC unroll 4
      for (int c = I; c < N; ++c) {
        u[c] = L::Less(load_rows<L>(q[c], kOnesHere && c == N - 1, j), tc[c], p);
        if constexpr (kKeep) L::Store(q[c] + j, u[c]);
      }
    } else {
#pragma GCC unroll 4
      for (int c = 0; c < N; ++c) u[c] = load_rows<L>(q[c], kOnesHere && c == N - 1, j);
    }
    const Q v = u[I];
    self = L::AddProduct(self, v, v);
    withRhs = L::AddProduct(withRhs, v, L::Load(rhs + j));
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) later[c] = L::AddProduct(later[c], v, u[c]);
  }
  double selfRest = 0.0, rhsRest = 0.0, laterRest[N] = {};
  for (int32_t j = blocks; j < m; ++j) {
    double u[N];
#pragma GCC unroll 4
    for (int c = I; c < N; ++c) {
      if constexpr (I > 0) u[c] = load_row(q[c], kOnesHere && c == N - 1, j) - tc[c] * prev[j];
      else u[c] = load_row(q[c], kOnesHere && c == N - 1, j);
      if constexpr (kKeep) q[c][j] = u[c];
    }
    const double v = u[I];
    selfRest += v * v;
    rhsRest += v * rhs[j];
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) laterRest[c] += v * u[c];
  }
  SColumnTotals<N> out;
  out.self = L::Total(self) + selfRest;
  out.rhs = L::Total(withRhs) + rhsRest;
#pragma GCC unroll 4
  for (int c = I + 1; c < N; ++c) out.later[c] = L::Total(later[c]) + laterRest[c];
  return out;
}

using Quad = double __attribute__((vector_size(32)));

// t[c] = later[c] / self for the columns after I. Two or three quotients
// come from one packed division: each lane is divided on its own with the
// same rounding, so the bits are those of the divisions one by one, and
// the next pass waits on one division instead of a queue of them (an
// unused lane divides `self` by itself).
template <int N, int I>
void quotients(const double* later, double self, double* t) {
  constexpr int kCount = N - 1 - I;
  if constexpr (kCount == 3) {
    const Quad q = Quad{later[I + 1], later[I + 2], later[I + 3], self} / Quad{self, self, self, self};
    t[I + 1] = q[0];
    t[I + 2] = q[1];
    t[I + 3] = q[2];
  } else if constexpr (kCount == 2) {
    const Pair q = Pair{later[I + 1], later[I + 2]} / Pair{self, self};
    t[I + 1] = q[0];
    t[I + 2] = q[1];
  } else if constexpr (kCount == 1) {
    t[I + 1] = later[I + 1] / self;
  }
}

// Records column I's products and goes on with the next column; false
// when column I is exactly zero.
template <class L, int N, int I, bool kOnes>
bool mgs_columns(int32_t m, double* const* q, const double* b, const SColumnTotals<N>& d, double* s, double* bq,
                 double (*r)[N]) {
  if (d.self == 0.0) return false;
  s[I] = d.self;
  bq[I] = d.rhs;
  if constexpr (I + 1 < N) {
    double t[N] = {};
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) r[I][c] = d.later[c];
    quotients<N, I>(d.later, d.self, t);
    return mgs_columns<L, N, I + 1, kOnes>(m, q, b, column_pass<L, N, I + 1, kOnes>(m, q, b, t), s, bq, r);
  }
  return true;
}

// Modified Gram-Schmidt over the N columns `q` (m doubles each, changed in
// place) and back substitution, from column 0's products `first`. Column
// i's products are made in the pass that takes column i-1's projection out
// of the later columns. The first kOut unknowns go to x. False when a
// column becomes exactly zero.
template <class L, int N, bool kOnes, int kOut = N>
bool mgs_solve_from(int32_t m, double* const* q, const double* b, const SColumnTotals<N>& first, double* x) {
  double s[N], bq[N], r[N][N];
  if (!mgs_columns<L, N, 0, kOnes>(m, q, b, first, s, bq, r)) return false;
  // Back substitution, each row's terms taken from the last column back,
  // so that the unknown just found enters last.
  double u[N];
#pragma GCC unroll 4
  for (int i = N - 1; i >= 0; --i) {
    double v = bq[i];
#pragma GCC unroll 4
    for (int c = N - 1; c > i; --c) v -= r[i][c] * u[c];
    u[i] = v / s[i];
  }
#pragma GCC unroll 4
  for (int i = 0; i < kOut; ++i) x[i] = u[i];
  return true;
}

template <class L, int N, bool kOnes>
bool mgs_solve(int32_t m, double* const* q, const double* b, double* x) {
  return mgs_solve_from<L, N, kOnes>(m, q, b, column_pass<L, N, 0, kOnes>(m, q, b, nullptr), x);
}

// The solve of n columns; with `kOnes` the last one is all 1.0 and its
// storage is only written.
template <class L, bool kOnes>
bool solve_columns_in(int32_t m, int n, double* const* q, const double* b, double* x) {
  switch (n) {
    case 1: return mgs_solve<L, 1, kOnes>(m, q, b, x);
    case 2: return mgs_solve<L, 2, kOnes>(m, q, b, x);
    case 3: return mgs_solve<L, 3, kOnes>(m, q, b, x);
    case 4: return mgs_solve<L, 4, kOnes>(m, q, b, x);
    default: return false;
  }
}

// The box of the neighbours' centres.
struct SBox {
  double lo[3], hi[3];
};

// Per axis the least and the greatest coordinate that is not a NaN (as
// std::fmin and std::fmax from the first centre on); an axis where every
// coordinate is a NaN gets a NaN box.
struct SBoxLanes {
  double lo[3], hi[3];
  void Finish(SBox* box) const {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const bool none = lo[k] > hi[k];
      box->lo[k] = none ? std::numeric_limits<double>::quiet_NaN() : lo[k];
      box->hi[k] = none ? std::numeric_limits<double>::quiet_NaN() : hi[k];
    }
  }
};

// The first pass of the fit with all three axes kept: the x column's
// products with x, y, z, the ones and the right-hand side, as
// column_pass<L, 4, 0, true> makes them, in lanes over the whole blocks of
// four rows, block after block.
template <class L>
struct SFirstPass {
  using Q = typename L::Q;
  Q self = L::Zero(), withRhs = L::Zero(), xy = L::Zero(), xz = L::Zero(), xOne = L::Zero();

  // The block's x, y and z rows and its values.
  void Add(const Q& v, const Q& w, const Q& h, const Q& f) {
    self = L::AddProduct(self, v, v);
    withRhs = L::AddProduct(withRhs, v, f);
    xy = L::AddProduct(xy, v, w);
    xz = L::AddProduct(xz, v, h);
    xOne = L::AddProduct(xOne, v, L::Ones());
  }

  // Adds the rows after the last whole block one by one and totals the
  // lanes.
  SColumnTotals<4> Finish(int32_t m, double* const* q, const double* __restrict rhs) const {
    const double* __restrict x = q[0];
    double selfRest = 0.0, rhsRest = 0.0, xyRest = 0.0, xzRest = 0.0, xOneRest = 0.0;
    for (int32_t j = m & ~int32_t{3}; j < m; ++j) {
      const double v = x[j];
      selfRest += v * v;
      rhsRest += v * rhs[j];
      xyRest += v * q[1][j];
      xzRest += v * q[2][j];
      xOneRest += v * 1.0;
    }
    SColumnTotals<4> out;
    out.self = L::Total(self) + selfRest;
    out.rhs = L::Total(withRhs) + rhsRest;
    out.later[1] = L::Total(xy) + xyRest;
    out.later[2] = L::Total(xz) + xzRest;
    out.later[3] = L::Total(xOne) + xOneRest;
    return out;
  }
};

// The box of the centres from the gathered columns, in lanes over the
// whole blocks and then row by row.
template <class L>
struct SColumnBox {
  using Q = typename L::Q;
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  Q lo[3] = {L::Fill(kInf), L::Fill(kInf), L::Fill(kInf)}, hi[3] = {L::Fill(-kInf), L::Fill(-kInf), L::Fill(-kInf)};

  void Add(const Q& v, const Q& w, const Q& h) {
    lo[0] = L::Min(v, lo[0]);
    hi[0] = L::Max(v, hi[0]);
    lo[1] = L::Min(w, lo[1]);
    hi[1] = L::Max(w, hi[1]);
    lo[2] = L::Min(h, lo[2]);
    hi[2] = L::Max(h, hi[2]);
  }

  void Finish(int32_t m, double* const* q, SBox* box) const {
    SBoxLanes lanes;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      lanes.lo[k] = L::Least(lo[k]);
      lanes.hi[k] = L::Greatest(hi[k]);
    }
    for (int32_t j = m & ~int32_t{3}; j < m; ++j) {
#pragma GCC unroll 3
      for (int k = 0; k < 3; ++k) {
        const double v = q[k][j];
        lanes.lo[k] = v < lanes.lo[k] ? v : lanes.lo[k];
        lanes.hi[k] = v > lanes.hi[k] ? v : lanes.hi[k];
      }
    }
    lanes.Finish(box);
  }
};

// The first pass over the gathered columns, with the box of the centres,
// which tells whether all three axes are kept.
template <class L>
SColumnTotals<4> first_pass_with_box(int32_t m, double* const* q, const double* __restrict rhs, SBox* box) {
  SFirstPass<L> pass;
  SColumnBox<L> lanes;
  const int32_t blocks = m & ~int32_t{3};
  for (int32_t j = 0; j < blocks; j += 4) {
    const typename L::Q v = L::Load(q[0] + j), w = L::Load(q[1] + j), h = L::Load(q[2] + j);
    pass.Add(v, w, h, L::Load(rhs + j));
    lanes.Add(v, w, h);
  }
  lanes.Finish(m, q, box);
  return pass.Finish(m, q, rhs);
}

// The full fit of the gathered rows (centres in columns 0 to 2, values in
// the right-hand side) with the flat axes' columns left out and a column
// of ones, from the first pass's totals and box: false when the fit fails.
// Column 3 is work space.
template <class L>
bool plane_fit_in(const double* flatLength, int32_t m, const SFitArea* work, const SColumnTotals<4>& first,
                  const SBox& box, double gradient[3]) {
  int kept[3];
  double* columns[4];
  int nKept = 0;
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k)
    if (!(box.hi[k] - box.lo[k] < flatLength[k] * kFlatFactor)) {
      columns[nKept] = work->Column(k);
      kept[nKept++] = k;
    }
  columns[nKept] = work->Column(3);
  // All three axes kept: the unknowns are the gradient's components in
  // order, written in place.
  if (nKept == 3) return mgs_solve_from<L, 4, true, 3>(m, columns, work->Rhs(), first, gradient);
  double x[4] = {0, 0, 0, 0};
  if (!solve_columns_in<L, true>(m, nKept + 1, columns, work->Rhs(), x)) return false;
  for (int i = 0; i < nKept; ++i) gradient[kept[i]] = x[i];
  return true;
}

// Each routine in three builds, dispatched by the processor: the same
// operations in the same order, so the same bits in each. The four-lane
// code is built twice: for AVX2 and for AVX-512VL, where it keeps its lane
// sums, quotients and pointers in the thirty-two vector registers instead
// of moving them through memory and the general registers (its vectors
// stay four doubles wide).
__attribute__((flatten)) bool solve_columns_pairs(int32_t m, int n, double* const* q, const double* b, double* x) {
  return solve_columns_in<SPairLanes, false>(m, n, q, b, x);
}

__attribute__((target("avx2"), flatten)) bool solve_columns_avx2(int32_t m, int n, double* const* q, const double* b,
                                                                  double* x) {
  return solve_columns_in<SQuadLanes, false>(m, n, q, b, x);
}

__attribute__((target("avx2,avx512f,avx512vl"), flatten)) bool solve_columns_avx512(int32_t m, int n,
                                                                                     double* const* q,
                                                                                     const double* b, double* x) {
  return solve_columns_in<SQuadLanes, false>(m, n, q, b, x);
}

EFitBuild FitBuildCap = EFitBuild::kAvx512;  // see cap_fit_build

// The widest build the processor runs, capped by cap_fit_build.
EFitBuild fit_build() {
  static const EFitBuild widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return EFitBuild::kAvx512;
    return __builtin_cpu_supports("avx2") ? EFitBuild::kAvx2 : EFitBuild::kTwoLanes;
  }();
  return std::min(widest, FitBuildCap);
}

bool solve_columns(int32_t m, int n, double* const* q, const double* b, double* x) {
  switch (fit_build()) {
    case EFitBuild::kAvx512: return solve_columns_avx512(m, n, q, b, x);
    case EFitBuild::kAvx2: return solve_columns_avx2(m, n, q, b, x);
    case EFitBuild::kTwoLanes: break;
  }
  return solve_columns_pairs(m, n, q, b, x);
}

// The context's kept centres made anew (all unknown) for `size` doubles;
// null when they cannot be had.
__attribute__((noinline)) double* make_kept_centres(SGradientContext* c, size_t size) {
  try {
    c->centres.assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return c->centres.data();
}

// The context's kept centres, made on first use and again when the
// context's cell count changed; null when they cannot be had.
inline double* kept_centres(SGradientContext* c) {
  const size_t size = 4 * size_t(c->cellCount < 0 ? 0 : c->cellCount);
  return c->centres.size() == size ? c->centres.data() : make_kept_centres(c, size);
}

// Reads a cell's centre into `at` (x, y, z, then 1.0 as the mark): whole-brick
// cells from the grid lines as BRICK::get_center makes them, cut cells from
// their own records. Kept out of the gather's loop, which meets each cell
// here once per context.
__attribute__((noinline)) void keep_centre(const CV* cv, double* at) {
  if (cv->partial >= 0) {
    cv->get_center(at);
  } else {
    const BRICK* b = cv->brick;
    const int32_t e = int32_t{1} << (MaxLevel - (b->level < 0 ? 0 : b->level));
    at[0] = 0.5 * (xsl.H[0][b->ix] + xsl.H[0][b->ix + e]);
    at[1] = 0.5 * (xsl.H[1][b->iy] + xsl.H[1][b->iy + e]);
    at[2] = 0.5 * (xsl.H[2][b->iz] + xsl.H[2][b->iz + e]);
  }
  at[3] = 1.0;
}

// Where the gather writes: the centres' columns and the values.
struct SGatherTo {
  double* __restrict x;
  double* __restrict y;
  double* __restrict z;
  double* __restrict f;
};

// What the gather reads: the kept centres (x, y, z and the mark 1.0 per
// cv id), the cells by id and the values.
struct SGatherFrom {
  double* kept;
  CV* const* cells;
  uint32_t cellCount;
  const double* values;
};

// Row j of the fit for cv `id`; false when the id is out of range or has
// no cell. A centre not yet kept is read from its cell first.
inline bool gather_row(const SGatherFrom& from, int32_t id, const SGatherTo& to, int32_t j) {
  if (uint32_t(id) >= from.cellCount) return false;
  double* at = from.kept + 4 * size_t(id);
  if (!(at[3] == 1.0)) {
    if (from.cells[id] == nullptr) return false;
    keep_centre(from.cells[id], at);
  }
  to.x[j] = at[0];
  to.y[j] = at[1];
  to.z[j] = at[2];
  to.f[j] = from.values[id];
  return true;
}

// The neighbours' centres into columns 0 to 2 and their values into the
// right-hand side; false when a neighbour has no cell (or the kept centres
// cannot be had). Each centre is read from its cell once per context and
// kept.
bool gather_setup(SGradientContext* c, const double* values, const SFitArea* work, SGatherFrom* from, SGatherTo* to) {
  double* const kept = kept_centres(c);
  if (kept == nullptr) return false;
  *from = {kept, c->cells, c->cellCount < 0 ? 0 : uint32_t(c->cellCount), values};
  *to = {work->Column(0), work->Column(1), work->Column(2), work->Rhs()};
  return true;
}

bool gather_rows_pairs(SGradientContext* c, const int32_t* list, int32_t n, const double* values,
                       const SFitArea* work) {
  SGatherFrom from;
  SGatherTo to;
  if (!gather_setup(c, values, work, &from, &to)) return false;
  for (int32_t j = 0; j < n; ++j)
    if (!gather_row(from, list[j], to, j)) return false;
  return true;
}

// The box of the centres from their kept records (x, y, z, mark), a record
// at a time: the lanes are the axes, so the box needs no totals of lanes.
// The least and the greatest coordinate of an axis are the same numbers in
// any order (only the sign of a zero could differ, and the flat test takes
// their difference), and a NaN coordinate is passed over as in SColumnBox.
struct SRecordBox {
  using Q = SQuadLanes::Q;
  Q lo = SQuadLanes::Fill(std::numeric_limits<double>::infinity());
  Q hi = SQuadLanes::Fill(-std::numeric_limits<double>::infinity());

  void Add(const Q& record) {
    lo = SQuadLanes::Min(record, lo);
    hi = SQuadLanes::Max(record, hi);
  }
  void Finish(SBox* box) const {
    SBoxLanes lanes;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      lanes.lo[k] = lo[k];
      lanes.hi[k] = hi[k];
    }
    lanes.Finish(box);
  }
};

// The same rows four at a time: the four kept records (x, y, z, mark) are
// read whole and turned into four rows of the x, y and z columns; a block
// with a centre not yet kept takes the row by row path. Each block goes
// into the fit's first pass as soon as it is gathered, from the registers,
// so that the pass's sums run beside the gather (the same sums in the same
// order as a pass over the stored columns), and each record into the box.
__attribute__((target("avx2"))) bool gather_rows_quads(SGradientContext* c, const int32_t* list, int32_t n,
                                                       const double* values, const SFitArea* work,
                                                       SFirstPass<SQuadLanes>* pass, SRecordBox* box) {
  SGatherFrom from;
  SGatherTo to;
  if (!gather_setup(c, values, work, &from, &to)) return false;
  const __m256d kept = _mm256_set1_pd(1.0);
  // Row k by the row by row path, and its record into the box.
  auto row = [&](int32_t k) {
    if (!gather_row(from, list[k], to, k)) return false;
    box->Add(SQuadLanes::Load(from.kept + 4 * size_t(uint32_t(list[k]))));
    return true;
  };
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const uint32_t i0 = uint32_t(list[j]), i1 = uint32_t(list[j + 1]), i2 = uint32_t(list[j + 2]),
                   i3 = uint32_t(list[j + 3]);
    if (i0 < from.cellCount && i1 < from.cellCount && i2 < from.cellCount && i3 < from.cellCount) {
      const __m256d r0 = _mm256_loadu_pd(from.kept + 4 * size_t(i0));
      const __m256d r1 = _mm256_loadu_pd(from.kept + 4 * size_t(i1));
      const __m256d r2 = _mm256_loadu_pd(from.kept + 4 * size_t(i2));
      const __m256d r3 = _mm256_loadu_pd(from.kept + 4 * size_t(i3));
      const __m256d xz01 = _mm256_unpacklo_pd(r0, r1), xz23 = _mm256_unpacklo_pd(r2, r3);
      const __m256d ym01 = _mm256_unpackhi_pd(r0, r1), ym23 = _mm256_unpackhi_pd(r2, r3);
      const __m256d marks = _mm256_permute2f128_pd(ym01, ym23, 0x31);
      if (_mm256_movemask_pd(_mm256_cmp_pd(marks, kept, _CMP_EQ_OQ)) == 0xF) {
        const __m256d xs = _mm256_permute2f128_pd(xz01, xz23, 0x20);
        const __m256d ys = _mm256_permute2f128_pd(ym01, ym23, 0x20);
        const __m256d zs = _mm256_permute2f128_pd(xz01, xz23, 0x31);
        const __m256d fs = _mm256_set_pd(values[i3], values[i2], values[i1], values[i0]);
        _mm256_storeu_pd(to.x + j, xs);
        _mm256_storeu_pd(to.y + j, ys);
        _mm256_storeu_pd(to.z + j, zs);
        _mm256_storeu_pd(to.f + j, fs);
        pass->Add(xs, ys, zs, fs);
        box->Add(r0);
        box->Add(r1);
        box->Add(r2);
        box->Add(r3);
        continue;
      }
    }
    for (int32_t k = j; k < j + 4; ++k)
      if (!row(k)) return false;
    pass->Add(SQuadLanes::Load(to.x + j), SQuadLanes::Load(to.y + j), SQuadLanes::Load(to.z + j),
              SQuadLanes::Load(to.f + j));
  }
  for (; j < n; ++j)
    if (!row(j)) return false;
  return true;
}

// What the gather and the fit of one gradient came to.
enum class EFit { kNoRows, kFewRows, kSolved, kFailed };

// The gather and, over more than three rows, the plane fit, in one build
// each, dispatched once per gradient.
__attribute__((flatten)) EFit gather_and_fit_pairs(SGradientContext* c, const int32_t* list, int32_t n,
                                                   const double* values, const SFitArea* work, double gradient[3]) {
  if (!gather_rows_pairs(c, list, n, values, work)) return EFit::kNoRows;
  if (n <= 3) return EFit::kFewRows;
  double* const all[4] = {work->Column(0), work->Column(1), work->Column(2), work->Column(3)};
  SBox box;
  const SColumnTotals<4> first = first_pass_with_box<SPairLanes>(n, all, work->Rhs(), &box);
  return plane_fit_in<SPairLanes>(c->flatLength, n, work, first, box, gradient) ? EFit::kSolved : EFit::kFailed;
}

__attribute__((target("avx2"))) inline EFit gather_and_fit_quads(SGradientContext* c, const int32_t* list, int32_t n,
                                                                const double* values, const SFitArea* work,
                                                                double gradient[3]) {
  SFirstPass<SQuadLanes> pass;
  SRecordBox records;
  if (!gather_rows_quads(c, list, n, values, work, &pass, &records)) return EFit::kNoRows;
  if (n <= 3) return EFit::kFewRows;
  double* const all[4] = {work->Column(0), work->Column(1), work->Column(2), work->Column(3)};
  SBox box;
  records.Finish(&box);
  const SColumnTotals<4> first = pass.Finish(n, all, work->Rhs());
  return plane_fit_in<SQuadLanes>(c->flatLength, n, work, first, box, gradient) ? EFit::kSolved : EFit::kFailed;
}

__attribute__((target("avx2"), flatten)) EFit gather_and_fit_avx2(SGradientContext* c, const int32_t* list, int32_t n,
                                                                  const double* values, const SFitArea* work,
                                                                  double gradient[3]) {
  return gather_and_fit_quads(c, list, n, values, work, gradient);
}

__attribute__((target("avx2,avx512f,avx512vl"), flatten)) EFit gather_and_fit_avx512(SGradientContext* c,
                                                                                     const int32_t* list, int32_t n,
                                                                                     const double* values,
                                                                                     const SFitArea* work,
                                                                                     double gradient[3]) {
  return gather_and_fit_quads(c, list, n, values, work, gradient);
}

// The gather and the fit in the widest build.
EFit gather_and_fit(SGradientContext* c, const int32_t* list, int32_t n, const double* values, const SFitArea* work,
                    double gradient[3]) {
  switch (fit_build()) {
    case EFitBuild::kAvx512: return gather_and_fit_avx512(c, list, n, values, work, gradient);
    case EFitBuild::kAvx2: return gather_and_fit_avx2(c, list, n, values, work, gradient);
    case EFitBuild::kTwoLanes: break;
  }
  return gather_and_fit_pairs(c, list, n, values, work, gradient);
}

// Each axis on its own: the slope of the one-dimensional regression, or 0
// when the centres barely spread along the axis.
void axis_regressions(const SGradientContext* c, int32_t m, const SFitArea* work, double gradient[3]) {
  const double n = m;
  const double* f = work->Rhs();
  for (int k = 0; k < 3; ++k) {
    const double* xs = work->Column(k);
    double sx = 0.0, sf = 0.0, sxx = 0.0, sxf = 0.0;
    for (int32_t j = 0; j < m; ++j) {
      const double x = xs[j];
      sx += x;
      sf += f[j];
      sxx += x * x;
      sxf += x * f[j];
    }
    const double d = sxx - sx * sx / n;
    if (std::fabs(d) > c->flatLength[k] * kFlatFactor) gradient[k] = (sxf - sf * sx / n) / d;
  }
}

}  // namespace

void cap_fit_build(EFitBuild widest) { FitBuildCap = widest; }

int solve_least_squares(int32_t m, int32_t n, const double (*rows)[4], const double* b, double* x) {
  if (m < 1 || n < 1 || n > 4 || rows == nullptr || b == nullptr || x == nullptr) return 0;
  CFitWork& work = fit_work();
  if (!work.Hold(m)) return 0;
  double* columns[4];
  for (int i = 0; i < n; ++i) {
    columns[i] = work.Column(i);
    for (int32_t j = 0; j < m; ++j) columns[i][j] = rows[j][i];
  }
  return solve_columns(m, n, columns, b, x) ? 1 : 0;
}

int calc_gradient_par(SGradientContext* context, CV* cv, double gradient[3], const double* values) {
  gradient[0] = gradient[1] = gradient[2] = 0.0;
  if (context == nullptr || cv == nullptr || cv->is_solid() || values == nullptr) return 0;
  if (cv->id < 0 || cv->id >= context->rowCount) return 0;
  const int32_t* list = nullptr;
  const int32_t n = CollectRowNeighbours(context->connectivity, cv->id, &list);
  if (n < 2 || list == nullptr) return 0;
  CFitWork& work = fit_work();
  if (!work.Hold(n)) return 0;
  const SFitArea area(&work);
  switch (gather_and_fit(context, list, n, values, &area, gradient)) {
    case EFit::kNoRows: return 0;
    case EFit::kFewRows: axis_regressions(context, n, &area, gradient); return 1;
    case EFit::kSolved: return 1;
    case EFit::kFailed: break;
  }
  slv_printf("ERROR: %s(%d)\n", kSource, __LINE__);
  gradient[0] = gradient[1] = gradient[2] = 0.0;
  return 0;
}

void free_gradient_context(SGradientContext* context) {
  if (context == nullptr) return;
  FreeRowNeighbourBuffers(context->connectivity);
  std::vector<double>().swap(context->centres);
}

/* ====================== gradients over the field ====================== */

bool CFieldGradients::MakeConnectivity() {
  const cv_interpolator* f = cv_cache_fluid();
  if (f == nullptr || f->invalid || f->itemCount <= 0) return false;
  const size_t rows = size_t(f->itemCount);
  std::vector<size_t> starts(rows + 1, 0);
  m_elements.clear();
  for (size_t i = 0; i < rows; ++i) {
    starts[i] = m_elements.size();
    const int32_t* tops = nullptr;
    const int32_t n = f->ItemTops(int32_t(i), &tops);
    // A top without cvs (-1) lists no entry.
    for (int32_t k = 0; k < n; ++k)
      if (tops[k] >= 0 && tops[k] < f->TopCount()) m_elements.push_back(tops[k]);
  }
  starts[rows] = m_elements.size();
  m_rows.assign(rows, SConnectivityRow{0, nullptr});
  for (size_t i = 0; i < rows; ++i) {
    const size_t n = starts[i + 1] - starts[i];
    m_rows[i] = {uint32_t(n) << kRowElementShift, n > 0 ? m_elements.data() + starts[i] : nullptr};
  }
  const size_t tops = size_t(f->TopCount());
  m_counts.assign(f->top_size.begin(), f->top_size.end());
  m_lists.assign(tops, nullptr);
  for (size_t t = 0; t < tops; ++t) m_lists[t] = f->top_ncv.data() + f->top_start[t];
  m_connectivity = RowConnectivity{};
  m_connectivity.kind = 1;
  m_connectivity.rows = m_rows.data();
  m_connectivity.entryCounts = m_counts.data();
  m_connectivity.entryLists = m_lists.data();
  return true;
}

bool CFieldGradients::Start(CVisualizationParameter* parameter) {
  free_gradient_context(&m_context);
  m_context = SGradientContext{};
  if (parameter == nullptr || CV_arr == nullptr || nCV_fluid <= 0) return false;
  if (cv_cache_fluid() == nullptr || cv_cache_fluid()->invalid) request_field_interpolators();
  if (!MakeConnectivity()) return false;
  int32_t count = cv_cache_fluid()->itemCount;
  for (int32_t n = 0; n < nCV_fluid; ++n)
    if (CV_arr[n] != nullptr) count = std::max(count, CV_arr[n]->id + 1);
  m_cells.assign(size_t(count), nullptr);
  m_values.assign(size_t(count), 0.0);
  for (int32_t n = 0; n < nCV_fluid; ++n) {
    CV* cv = CV_arr[n];
    if (cv == nullptr || cv->id < 0 || cv->is_solid()) continue;
    m_cells[size_t(cv->id)] = cv;
    m_values[size_t(cv->id)] = parameter->Evaluate(nullptr, cv->brick, nullptr, cv, nullptr);
  }
  m_context.connectivity = &m_connectivity;
  m_context.rowCount = cv_cache_fluid()->itemCount;
  m_context.cells = m_cells.data();
  m_context.cellCount = count;
  for (int a = 0; a < 3; ++a) {
    const double* c = BasePlanes[a];
    const int32_t n = nBase[a];
    double smallest = c != nullptr && n > 0 ? (c[n] - c[0]) / n : 0.0;
    for (int32_t i = 0; c != nullptr && i < n; ++i) smallest = std::min(smallest, c[i + 1] - c[i]);
    m_context.flatLength[a] = smallest;
  }
  return true;
}

/* ============================ vorticity ============================ */

namespace {

std::vector<double> Vorticity;  // 3 doubles per fluid cv id; empty when not had
std::mutex VorticityLock;

int compute_vorticity(SDepositKey*) {
  std::vector<double> out(size_t(SolverCells.fluidCount) * 3, 0.0);
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    CV* cv = SolverCells.fluid[id];
    if (cv == nullptr) continue;
    SFpInfo q;
    q.cv = cv;
    q.brick = cv->brick;
    if (field_vorticity(&q) != 0.0) std::memcpy(&out[size_t(id) * 3], q.vector, 3 * sizeof(double));
  }
  if (out.empty()) return 0;
  Vorticity.swap(out);
  return 1;
}

int write_vorticity(CFldFile* file, SDepositKey*) {
  const int32_t count = static_cast<int32_t>(Vorticity.size() / 3);
  const int bytes = static_cast<int>(Vorticity.size() * sizeof(double));
  return file->chr_write(&count, sizeof count) == int(sizeof count) && file->chr_write(Vorticity.data(), bytes) == bytes;
}

int read_vorticity(CFldFile* file, SDepositKey*) {
  int32_t count = 0;
  if (file->raw_read(&count, sizeof count) != int(sizeof count) || count != SolverCells.fluidCount || count <= 0)
    return 0;
  std::vector<double> in(size_t(count) * 3);
  const int bytes = static_cast<int>(in.size() * sizeof(double));
  if (file->raw_read(in.data(), bytes) != bytes) return 0;
  Vorticity.swap(in);
  return 1;
}

void clear_vorticity(SDepositKey*) { std::vector<double>().swap(Vorticity); }

// kind, compute, write, read, clear, accept, suffix, tied to the mesh, version
// (2: the samples of cut cells sit at their own parts' centres; vectors
// stored by version 1 are computed again)
const SDepositKind kVorticityRows[] = {
    {kVorticityKind, compute_vorticity, write_vorticity, read_vorticity, clear_vorticity, nullptr, L".vort", 0, 2},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

void add_frame_rotation(const CV* cv, double w[3]) {
  if (FlowSwitches.global_rotation != 0) {
    for (int k = 0; k < 3; ++k) w[k] += 2.0 * FlowSwitches.rot_omega * FlowSwitches.rot_axis[k];
    return;
  }
  const SUBDOMAIN* sd = cv->subdomain;
  if (sd == nullptr || sd->rotating == 0) return;
  const double omega = get_rotation_omega(cv);
  for (int k = 0; k < 3; ++k) w[k] += 2.0 * omega * sd->axis_dir[k];
}

}  // namespace

void register_vorticity_deposit_kind() { RegisterDepositKinds(kVorticityRows); }

const double* field_vorticity_vectors(int32_t* count) {
  if (count != nullptr) *count = static_cast<int32_t>(Vorticity.size() / 3);
  return Vorticity.empty() ? nullptr : Vorticity.data();
}

void free_field_vorticity() { clear_vorticity(nullptr); }

double element_vorticity(SFpInfo* e) {
  // A solid cell's id counts solid cells: it has no entry among the fluid's.
  if (e == nullptr || e->cv == nullptr || e->cv->is_solid()) return 0.0;
  {
    const std::lock_guard<std::mutex> hold(VorticityLock);
    if (Vorticity.empty()) {
      if (FieldDepository == nullptr || FieldDepository->GetResult(kVorticityKind, nullptr) != 1 || Vorticity.empty())
        return 0.0;
    }
  }
  const int32_t id = e->cv->id;
  if (id < 0 || size_t(id) * 3 + 2 >= Vorticity.size()) return 0.0;
  double w[3];
  std::memcpy(w, &Vorticity[size_t(id) * 3], sizeof w);
  add_frame_rotation(e->cv, w);
  std::memcpy(e->vector, w, sizeof w);
  e->value = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  return 1.0;
}
