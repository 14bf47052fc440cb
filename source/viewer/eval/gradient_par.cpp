// Gradients and vorticity. See gradient_par.h.
#include "viewer/eval/gradient_par.h"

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
#include "viewer/load/AdvancedField.h"
#include "viewer/load/point_evaluator.h"

namespace {

constexpr double kFlatFactor = 0.0001;
constexpr const char* kSource = "source/viewer/eval/gradient_par";

// The fit's work area: up to four matrix columns and the right-hand side,
// each `stride` doubles (column-major, so every pass of the solve reads
// contiguous memory). One per thread, grown and never shrunk: a call
// allocates only when its rows outnumber every earlier call's on the
// thread, and never for the usual lists of up to 80 rows.
class CFitWork {
 public:
  static constexpr size_t kFixedRows = 80;

  CFitWork() : m_data(5 * kFixedRows), m_stride(kFixedRows) {}
  // Room for m rows; false when it cannot be had.
  bool Hold(int32_t m) {
    if (size_t(m) <= m_stride) return true;
    try {
      m_data.resize(5 * size_t(m));
    } catch (const std::bad_alloc&) {
      return false;
    }
    m_stride = size_t(m);
    return true;
  }
  double* Column(int i) { return m_data.data() + size_t(i) * m_stride; }
  double* Rhs() { return Column(4); }

 private:
  std::vector<double> m_data;
  size_t m_stride;
};

CFitWork& fit_work() {
  thread_local CFitWork work;
  return work;
}

// The fit's sums run in four lanes, row j in lane j mod 4, over the rows
// up to the last whole block of four; the lanes are totalled as
// (lane 0 + lane 2) + (lane 1 + lane 3) and the rows after the last block
// are added one by one. The order is fixed, so a gradient does not depend
// on the thread or the call; it differs from a row-by-row sum only in the
// rounding of the last bits.
using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_pair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Rows j and j+1 (`lo`), j+2 and j+3 (`hi`) of one column.
struct SQuad {
  Pair lo, hi;
};

inline SQuad load_quad(const double* p) { return {load_pair(p), load_pair(p + 2)}; }
inline void store_quad(double* p, SQuad v) {
  store_pair(p, v.lo);
  store_pair(p + 2, v.hi);
}

struct SLaneSum {
  SQuad lanes = {{0.0, 0.0}, {0.0, 0.0}};
  double rest = 0.0;  // the rows after the last block, in row order
  void Add(SQuad a, SQuad b) {
    lanes.lo += a.lo * b.lo;
    lanes.hi += a.hi * b.hi;
  }
  double Total() const {
    const Pair s = lanes.lo + lanes.hi;
    return (s[0] + s[1]) + rest;
  }
};

// The products of one column with itself, with the right-hand side and
// with each later column (`later[c]` for column c).
template <int N>
struct SColumnDots {
  SLaneSum self, rhs, later[N];
};

// Takes the projections t[c] of column I-1 out of the columns from I on
// (none for I = 0) and makes column I's products, in one pass over the rows.
template <int N, int I>
void column_pass(int32_t m, double* const* columns, const double* __restrict rhs, const double* t,
                 SColumnDots<N>* out) {
  // The last column's values are not read again: only its products are.
  constexpr bool kKeep = I > 0 && I + 1 < N;
  double* __restrict q[N];
  for (int c = 0; c < N; ++c) q[c] = columns[c];
  const double* __restrict prev = I > 0 ? columns[I - 1] : nullptr;
  double tc[N] = {};
  if constexpr (I > 0)
    for (int c = I; c < N; ++c) tc[c] = t[c];
  SColumnDots<N> d;
  const int32_t blocks = m & ~int32_t{3};
  for (int32_t j = 0; j < blocks; j += 4) {
    SQuad u[N];
    if constexpr (I > 0) {
      const SQuad p = load_quad(prev + j);
#pragma GCC unroll 4
      for (int c = I; c < N; ++c) {
        const SQuad a = load_quad(q[c] + j);
        u[c] = {a.lo - tc[c] * p.lo, a.hi - tc[c] * p.hi};
        if constexpr (kKeep) store_quad(q[c] + j, u[c]);
      }
    } else {
#pragma GCC unroll 4
      for (int c = 0; c < N; ++c) u[c] = load_quad(q[c] + j);
    }
    const SQuad v = u[I];
    d.self.Add(v, v);
    d.rhs.Add(v, load_quad(rhs + j));
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) d.later[c].Add(v, u[c]);
  }
  for (int32_t j = blocks; j < m; ++j) {
    double u[N];
#pragma GCC unroll 4
    for (int c = I; c < N; ++c) {
      if constexpr (I > 0) u[c] = q[c][j] - tc[c] * prev[j];
      else u[c] = q[c][j];
      if constexpr (kKeep) q[c][j] = u[c];
    }
    const double v = u[I];
    d.self.rest += v * v;
    d.rhs.rest += v * rhs[j];
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) d.later[c].rest += v * u[c];
  }
  *out = d;
}

// Records column I's products and goes on with the next column; false
// when column I is exactly zero.
template <int N, int I>
bool mgs_columns(int32_t m, double* const* q, const double* b, const SColumnDots<N>& d, double* s, double* bq,
                 double (*r)[N]) {
  const double self = d.self.Total();
  if (self == 0.0) return false;
  s[I] = self;
  bq[I] = d.rhs.Total();
  if constexpr (I + 1 < N) {
    double t[N] = {};
#pragma GCC unroll 4
    for (int c = I + 1; c < N; ++c) {
      r[I][c] = d.later[c].Total();
      t[c] = r[I][c] / self;
    }
    SColumnDots<N> next;
    column_pass<N, I + 1>(m, q, b, t, &next);
    return mgs_columns<N, I + 1>(m, q, b, next, s, bq, r);
  }
  return true;
}

// Modified Gram-Schmidt over the N columns `q` (m doubles each, changed in
// place) and back substitution. Column i's products are made in the pass
// that takes column i-1's projection out of the later columns. False when
// a column becomes exactly zero.
template <int N>
bool mgs_solve(int32_t m, double* const* q, const double* b, double* x) {
  double s[N], bq[N], r[N][N];
  SColumnDots<N> d;
  column_pass<N, 0>(m, q, b, nullptr, &d);
  if (!mgs_columns<N, 0>(m, q, b, d, s, bq, r)) return false;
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
  for (int i = 0; i < N; ++i) x[i] = u[i];
  return true;
}

bool solve_columns(int32_t m, int n, double* const* q, const double* b, double* x) {
  switch (n) {
    case 1: return mgs_solve<1>(m, q, b, x);
    case 2: return mgs_solve<2>(m, q, b, x);
    case 3: return mgs_solve<3>(m, q, b, x);
    case 4: return mgs_solve<4>(m, q, b, x);
    default: return false;
  }
}

// The box of the neighbours' centres.
struct SGathered {
  double lo[3], hi[3];
};

// A cell centre, kept in registers while the gather uses it.
struct SCentre {
  double x, y, z;
};

// Reads the cells' centres: whole-brick cells from the grid lines as
// BRICK::get_center makes them, cut cells from their own records.
class CCentres {
 public:
  CCentres() : m_h{xsl.H[0], xsl.H[1], xsl.H[2]}, m_finest(MaxLevel) {}
  SCentre Get(const CV* cv) const {
    if (cv->partial >= 0) {
      double p[3];
      cv->get_center(p);
      return {p[0], p[1], p[2]};
    }
    const BRICK* b = cv->brick;
    const int32_t e = int32_t{1} << (m_finest - (b->level < 0 ? 0 : b->level));
    return {0.5 * (m_h[0][b->ix] + m_h[0][b->ix + e]), 0.5 * (m_h[1][b->iy] + m_h[1][b->iy + e]),
            0.5 * (m_h[2][b->iz] + m_h[2][b->iz + e])};
  }

 private:
  const double* m_h[3];
  int32_t m_finest;
};

// The context's kept centres, made (all unknown) on first use and again
// when the context's cell count changed; null when they cannot be had.
double* kept_centres(SGradientContext* c) {
  const size_t size = 4 * size_t(c->cellCount < 0 ? 0 : c->cellCount);
  if (c->centres.size() != size) {
    try {
      c->centres.assign(size, 0.0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return c->centres.data();
}

// The neighbours' centres into columns 0 to 2 (column 3 all 1.0), their
// values into the right-hand side and the box of the centres into *box;
// false when a neighbour has no cell. Each centre is read from its cell
// once per context and kept. The box takes, per axis, the least and the
// greatest coordinate that is not a NaN (as std::fmin and std::fmax from
// the first centre on); an axis where every coordinate is a NaN gets a NaN
// box.
bool gather_rows(SGradientContext* c, const int32_t* list, int32_t n, const double* values, CFitWork* work,
                 SGathered* box) {
  double* const kept = kept_centres(c);
  if (kept == nullptr) return false;
  double* __restrict x = work->Column(0);
  double* __restrict y = work->Column(1);
  double* __restrict z = work->Column(2);
  double* __restrict one = work->Column(3);
  double* __restrict f = work->Rhs();
  const CCentres centres;
  CV* const* cells = c->cells;
  const uint32_t cellCount = c->cellCount < 0 ? 0 : uint32_t(c->cellCount);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Pair loXY = {kInf, kInf}, hiXY = {-kInf, -kInf};
  double loZ = kInf, hiZ = -kInf;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t id = list[j];
    if (uint32_t(id) >= cellCount) return false;
    double* at = kept + 4 * size_t(id);
    if (!(at[3] == 1.0)) {
      if (cells[id] == nullptr) return false;
      const SCentre p = centres.Get(cells[id]);
      at[0] = p.x;
      at[1] = p.y;
      at[2] = p.z;
      at[3] = 1.0;
    }
    const Pair xy = load_pair(at);
    const double pz = at[2];
    loXY = xy < loXY ? xy : loXY;
    hiXY = xy > hiXY ? xy : hiXY;
    loZ = pz < loZ ? pz : loZ;
    hiZ = pz > hiZ ? pz : hiZ;
    x[j] = xy[0];
    y[j] = xy[1];
    z[j] = pz;
    one[j] = 1.0;
    f[j] = values[id];
  }
  const double lo[3] = {loXY[0], loXY[1], loZ}, hi[3] = {hiXY[0], hiXY[1], hiZ};
  for (int k = 0; k < 3; ++k) {
    const bool none = lo[k] > hi[k];
    box->lo[k] = none ? std::numeric_limits<double>::quiet_NaN() : lo[k];
    box->hi[k] = none ? std::numeric_limits<double>::quiet_NaN() : hi[k];
  }
  return true;
}

// Each axis on its own: the slope of the one-dimensional regression, or 0
// when the centres barely spread along the axis.
void axis_regressions(const SGradientContext* c, int32_t m, CFitWork* work, double gradient[3]) {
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

// The full fit with the flat axes' columns left out; false when the fit
// fails.
bool plane_fit(const SGradientContext* c, int32_t m, CFitWork* work, const SGathered& g, double gradient[3]) {
  int kept[3];
  double* columns[4];
  int nKept = 0;
  for (int k = 0; k < 3; ++k)
    if (!(g.hi[k] - g.lo[k] < c->flatLength[k] * kFlatFactor)) {
      columns[nKept] = work->Column(k);
      kept[nKept++] = k;
    }
  columns[nKept] = work->Column(3);
  double x[4] = {0, 0, 0, 0};
  if (!solve_columns(m, nKept + 1, columns, work->Rhs(), x)) return false;
  for (int i = 0; i < nKept; ++i) gradient[kept[i]] = x[i];
  return true;
}

}  // namespace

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
  SGathered box;
  if (!work.Hold(n) || !gather_rows(context, list, n, values, &work, &box)) return 0;
  if (n <= 3) {
    axis_regressions(context, n, &work, gradient);
    return 1;
  }
  if (!plane_fit(context, n, &work, box, gradient)) {
    slv_printf("ERROR: %s(%d)\n", kSource, __LINE__);
    gradient[0] = gradient[1] = gradient[2] = 0.0;
    return 0;
  }
  return 1;
}

void free_gradient_context(SGradientContext* context) {
  if (context == nullptr) return;
  FreeRowNeighbourBuffers(context->connectivity);
  std::vector<double>().swap(context->centres);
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
