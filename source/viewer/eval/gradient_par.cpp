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
constexpr const char* kSource = "source/viewer/eval/gradient_par";

struct SFitRow {
  double v[4];
};

bool centre_of(const SGradientContext* c, int32_t id, double out[3]) {
  if (id < 0 || id >= c->cellCount || c->cells[id] == nullptr) return false;
  c->cells[id]->get_center(out);
  return true;
}

// Each axis on its own: the slope of the one-dimensional regression, or 0
// when the centres barely spread along the axis.
void axis_regressions(const SGradientContext* c, const c_array<SFitRow, 1>& rows, const c_array<double, 1>& f,
                      double gradient[3]) {
  const double n = rows.count;
  for (int k = 0; k < 3; ++k) {
    double sx = 0.0, sf = 0.0, sxx = 0.0, sxf = 0.0;
    for (int32_t j = 0; j < rows.count; ++j) {
      const double x = rows[j].v[k];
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
bool plane_fit(const SGradientContext* c, c_array<SFitRow, 1>& rows, const c_array<double, 1>& f, double gradient[3]) {
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = rows[0].v[k];
  for (int32_t j = 1; j < rows.count; ++j)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], rows[j].v[k]);
      hi[k] = std::fmax(hi[k], rows[j].v[k]);
    }
  int kept[3];
  int nKept = 0;
  for (int k = 0; k < 3; ++k)
    if (!(hi[k] - lo[k] < c->flatLength[k] * kFlatFactor)) kept[nKept++] = k;
  for (int32_t j = 0; j < rows.count; ++j) {
    double packed[4];
    for (int i = 0; i < nKept; ++i) packed[i] = rows[j].v[kept[i]];
    packed[nKept] = 1.0;
    std::memcpy(rows[j].v, packed, sizeof packed);
  }
  double x[4] = {0, 0, 0, 0};
  if (solve_least_squares(rows.count, nKept + 1, reinterpret_cast<const double(*)[4]>(rows.data), f.data, x) != 1)
    return false;
  for (int i = 0; i < nKept; ++i) gradient[kept[i]] = x[i];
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
  c_array<SFitRow, 1> rows;
  c_array<double, 1> f;
  if (!rows.Reserve(n) || !f.Reserve(n)) return 0;
  for (int32_t j = 0; j < n; ++j) {
    double centre[3];
    if (!centre_of(context, list[j], centre)) return 0;
    rows[j] = {{centre[0], centre[1], centre[2], 1.0}};
    f[j] = values[list[j]];
  }
  rows.count = f.count = n;
  if (n <= 3) {
    axis_regressions(context, rows, f, gradient);
    return 1;
  }
  if (!plane_fit(context, rows, f, gradient)) {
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
