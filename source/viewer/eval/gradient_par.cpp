// Gradients and vorticity. See gradient_par.h.
#include "viewer/eval/gradient_par.h"

#include <cmath>
#include <cstring>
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
// A pivot of the normal equations at or below this share of its diagonal
// entry means the kept columns are dependent: the fit has no solution.
constexpr double kDependentShare = 1e-12;
constexpr const char* kSource = "source/viewer/eval/gradient_par";

// The centre of cell `id`; false for an id outside the cells or a missing
// cell.
bool centre_of(const SGradientContext* c, int32_t id, double out[3]) {
  if (id < 0 || id >= c->cellCount || c->cells[id] == nullptr) return false;
  c->cells[id]->get_center(out);
  return true;
}

// Each axis on its own: the slope of the one-dimensional regression, or 0
// when the centres barely spread along the axis.
void axis_regressions(const SGradientContext* c, const double (*centres)[3], const double* f, int32_t n,
                      double gradient[3]) {
  for (int k = 0; k < 3; ++k) {
    double sx = 0.0, sf = 0.0, sxx = 0.0, sxf = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double x = centres[j][k];
      sx += x;
      sf += f[j];
      sxx += x * x;
      sxf += x * f[j];
    }
    const double d = sxx - sx * sx / n;
    if (std::fabs(d) > c->flatLength[k] * kFlatFactor) gradient[k] = (sxf - sf * sx / n) / d;
  }
}

// The sums of the least-squares fit, gathered in one pass over the
// neighbours. Centres and values are taken relative to the first
// neighbour's, which leaves the slopes as they are and keeps the sums of
// products free of the large coordinates' cancellation.
struct SFitSums {
  int32_t n;
  double lo[3], hi[3];  // box of the (doubled) centres
  double d[3];          // sums of the relative (doubled) coordinates
  double dd[3][3];      // sums of their products
  double g;             // sum of the relative values
  double dg[3];         // sums of coordinate times value
};

// Two doubles in one register: the loop below keeps its sums in pairs,
// (x, y) and (z, value), each lane doing the scalar operations, so that
// the sums stay in registers and every step is half the instructions.
using SPair = double __attribute__((vector_size(16)));

// The grid lines and the finest level, read once for a whole pass: the
// centre of a whole-brick cell is the middle of its brick's grid lines
// (what BRICK::get_center gives), taken here without a call per cell.
// Centres come out doubled (the sum of the two grid lines): scaling by two
// is exact, so the fit's sums are exactly 2 or 4 times the centres' and
// the slopes exactly half, which plane_fit undoes.
struct SBrickCentres {
  const double* h[3] = {xsl.H[0], xsl.H[1], xsl.H[2]};
  int32_t finest = MaxLevel;

  // Twice the centre as the pairs (2x, 2y) and (2z, value).
  void Get(const CV* cv, double value, SPair* xy, SPair* z) const {
    const BRICK* b = cv->brick;
    if (cv->partial >= 0 || b == nullptr) {
      double p[3];
      cv->get_center(p);
      *xy = SPair{2.0 * p[0], 2.0 * p[1]};
      *z = SPair{2.0 * p[2], value};
      return;
    }
    const int32_t e = int32_t{1} << (finest - (b->level < 0 ? 0 : b->level));
    const SPair low = {h[0][b->ix], h[1][b->iy]}, high = {h[0][b->ix + e], h[1][b->iy + e]};
    *xy = low + high;
    *z = SPair{h[2][b->iz] + h[2][b->iz + e], value};
  }
};

// The neighbour sums, in one pass over the neighbours.
bool gather_sums(const SGradientContext* c, const int32_t* list, int32_t n, const double* values, SFitSums* s) {
  CV* const* cells = c->cells;
  const int32_t count = c->cellCount;
  const SBrickCentres centres;
  SPair o1, o2;
  if (list[0] < 0 || list[0] >= count || cells[list[0]] == nullptr) return false;
  centres.Get(cells[list[0]], values[list[0]], &o1, &o2);
  SPair lo1 = o1, hi1 = o1, lo2 = o2, hi2 = o2;  // the value lane of lo2 and hi2 unused
  SPair s1 = {0, 0}, s2 = {0, 0};                // (x, y), (z, value)
  SPair q1 = {0, 0}, q2 = {0, 0};                // (xx, yy), (zz, unused)
  SPair c1 = {0, 0}, g1 = {0, 0};                // (xz, yz), (x value, y value)
  double xy = 0.0, zg = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t id = list[j];
    if (id < 0 || id >= count || cells[id] == nullptr) return false;
    SPair p1, p2;
    centres.Get(cells[id], values[id], &p1, &p2);
    lo1 = p1 < lo1 ? p1 : lo1;
    hi1 = p1 > hi1 ? p1 : hi1;
    lo2 = p2 < lo2 ? p2 : lo2;
    hi2 = p2 > hi2 ? p2 : hi2;
    const SPair r1 = p1 - o1, r2 = p2 - o2;
    s1 += r1;
    s2 += r2;
    q1 += r1 * r1;
    q2 += r2 * r2;
    c1 += r1 * r2[0];
    g1 += r1 * r2[1];
    xy += r1[0] * r1[1];
    zg += r2[0] * r2[1];
  }
  *s = SFitSums{n, {lo1[0], lo1[1], lo2[0]}, {hi1[0], hi1[1], hi2[0]}, {s1[0], s1[1], s2[0]}, {}, s2[1],
                {g1[0], g1[1], zg}};
  const double dd[3][3] = {{q1[0], xy, c1[0]}, {xy, q1[1], c1[1]}, {c1[0], c1[1], q2[0]}};
  std::memcpy(s->dd, dd, sizeof dd);
  return true;
}

// The plane fit from the sums: the normal equations of the slopes of the
// axes that are not flat (the constant term eliminated by centring),
// solved by symmetric elimination. False when the kept columns are
// dependent.
bool plane_fit(const SGradientContext* c, const SFitSums& s, double gradient[3]) {
  int kept[3];
  int m = 0;
  for (int k = 0; k < 3; ++k)
    if (!(s.hi[k] - s.lo[k] < 2.0 * (c->flatLength[k] * kFlatFactor))) kept[m++] = k;
  const double perCount = 1.0 / s.n;
  double a[3][3], b[3], inverse[3];
  for (int i = 0; i < m; ++i) {
    const int k = kept[i];
    for (int j = i; j < m; ++j) {
      const int l = kept[j];
      a[i][j] = a[j][i] = s.dd[k][l] - s.d[k] * s.d[l] * perCount;
    }
    b[i] = s.dg[k] - s.d[k] * s.g * perCount;
  }
  for (int i = 0; i < m; ++i) {
    const double diagonal = a[i][i];
    for (int h = 0; h < i; ++h) a[i][i] -= a[h][i] * a[h][i] * inverse[h];
    if (!(a[i][i] > kDependentShare * diagonal)) return false;
    inverse[i] = 1.0 / a[i][i];
    for (int j = i + 1; j < m; ++j) {
      for (int h = 0; h < i; ++h) a[i][j] -= a[h][i] * a[h][j] * inverse[h];
    }
    for (int h = 0; h < i; ++h) b[i] -= a[h][i] * b[h] * inverse[h];
  }
  double x[3];
  for (int i = m - 1; i >= 0; --i) {
    double v = b[i];
    for (int j = i + 1; j < m; ++j) v -= a[i][j] * x[j];
    x[i] = v * inverse[i];
  }
  for (int i = 0; i < m; ++i) gradient[kept[i]] = 2.0 * x[i];
  return true;
}

}  // namespace

int solve_least_squares(int32_t m, int32_t n, const double (*rows)[4], const double* b, double* x) {
  if (m < 1 || n < 1 || n > 4 || rows == nullptr || b == nullptr || x == nullptr) return 0;
  // Work area sized to the rows: the column copies, the squared norms, the
  // projections of b and the upper triangle of column products.
  const size_t cols = static_cast<size_t>(n);
  std::vector<double> q, s, bq, r;
  try {
    q.resize(static_cast<size_t>(m) * cols);
    s.resize(cols);
    bq.resize(cols);
    r.assign(cols * cols, 0.0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  auto col = [&](int i) { return q.data() + size_t(i) * size_t(m); };
  for (int32_t j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) col(i)[j] = rows[j][i];
  for (int i = 0; i < n; ++i) {
    const double* qi = col(i);
    double ss = 0.0, sb = 0.0;
    for (int32_t j = 0; j < m; ++j) {
      ss += qi[j] * qi[j];
      sb += qi[j] * b[j];
    }
    if (ss == 0.0) return 0;
    s[size_t(i)] = ss;
    bq[size_t(i)] = sb;
    for (int c = i + 1; c < n; ++c) {
      double* qc = col(c);
      double rc = 0.0;
      for (int32_t j = 0; j < m; ++j) rc += qi[j] * qc[j];
      r[size_t(i) * size_t(n) + size_t(c)] = rc;
      const double t = rc / ss;
      for (int32_t j = 0; j < m; ++j) qc[j] -= t * qi[j];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = bq[size_t(i)];
    for (int c = i + 1; c < n; ++c) v -= r[size_t(i) * size_t(n) + size_t(c)] * x[c];
    x[i] = v / s[size_t(i)];
  }
  return 1;
}

int calc_gradient_par(SGradientContext* context, CV* cv, double gradient[3], const double* values) {
  gradient[0] = gradient[1] = gradient[2] = 0.0;
  if (context == nullptr || cv == nullptr || cv->is_solid() || values == nullptr) return 0;
  if (cv->id < 0 || cv->id >= context->rowCount) return 0;
  const int32_t* list = nullptr;
  const int32_t n = CollectRowNeighbours(context->connectivity, cv->id, &list);
  if (n < 2 || list == nullptr) return 0;
  if (n <= 3) {
    double centres[3][3], f[3];
    for (int32_t j = 0; j < n; ++j) {
      if (!centre_of(context, list[j], centres[j])) return 0;
      f[j] = values[list[j]];
    }
    axis_regressions(context, centres, f, n, gradient);
    return 1;
  }
  SFitSums sums;
  if (!gather_sums(context, list, n, values, &sums)) return 0;
  if (!plane_fit(context, sums, gradient)) {
    slv_printf("ERROR: %s(%d)\n", kSource, __LINE__);
    gradient[0] = gradient[1] = gradient[2] = 0.0;
    return 0;
  }
  return 1;
}

void free_gradient_context(SGradientContext* context) {
  if (context != nullptr) FreeRowNeighbourBuffers(context->connectivity);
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
