#include "solver/core/flow/c_q_vect.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_ls_minimization.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/models/v_boundary_layer.h"

namespace {

inline double& at(double* a, int m, int row, int col) { return a[row + col * m]; }
inline double at(const double* a, int m, int row, int col) { return a[row + col * m]; }

// Squared norm of column `col` from row `from` down.
double tail_norm2(const double* a, int m, int from, int col) {
  double sum = 0.0;
  for (int i = from; i < m; ++i) sum += at(a, m, i, col) * at(a, m, i, col);
  return sum;
}

// The factor 2 / (1 + |v_tail|^2) of reflection k.
double reflection_factor(const double* f, int m, int k) {
  return 2.0 / (1.0 + tail_norm2(f, m, k + 1, k));
}

// Applies reflection k to the column vector x (m entries).
void reflect(const double* f, int m, int k, double* x) {
  const double* tail = f + k * m;
  double s = x[k];
  for (int i = k + 1; i < m; ++i) s += tail[i] * x[i];
  s *= reflection_factor(f, m, k);
  x[k] -= s;
  for (int i = k + 1; i < m; ++i) x[i] -= s * tail[i];
}

int next_pivot(const double* a, int m, int n, int k, bool pivoting) {
  if (!pivoting) return k;
  int best = k;
  double best_norm = tail_norm2(a, m, k, k);
  for (int j = k + 1; j < n; ++j) {
    const double norm = tail_norm2(a, m, k, j);
    if (norm > best_norm) best = j, best_norm = norm;
  }
  return best;
}

void swap_columns(double* a, int m, int c0, int c1) {
  if (c0 == c1) return;
  for (int i = 0; i < m; ++i) std::swap(at(a, m, i, c0), at(a, m, i, c1));
}

// Turns column k below the diagonal into (alpha, v_tail) and applies the
// reflection to the columns on its right.
void make_reflection(double* a, int m, int n, int k, double norm2, double* work) {
  const double x0 = at(a, m, k, k);
  const double alpha = x0 < 0.0 ? std::sqrt(norm2) : -std::sqrt(norm2);
  const double head = x0 - alpha;  // never 0: alpha has the sign opposite x0
  for (int i = k + 1; i < m; ++i) at(a, m, i, k) /= head;
  at(a, m, k, k) = alpha;
  for (int j = k + 1; j < n; ++j) {
    for (int i = 0; i < m; ++i) work[i] = at(a, m, i, j);
    reflect(a, m, k, work);
    for (int i = k; i < m; ++i) at(a, m, i, j) = work[i];
  }
}

}  // namespace

int qr_householder_pivot(double* a, int m, int n, double tol, double* work, int32_t* piv) {
  if (piv != nullptr)
    for (int j = 0; j < n; ++j) piv[j] = j;
  int k = 0;
  for (; k < m && k < n; ++k) {
    const int p = next_pivot(a, m, n, k, piv != nullptr);
    const double norm2 = tail_norm2(a, m, k, p);
    if (!(norm2 > tol)) break;
    if (piv != nullptr) {
      swap_columns(a, m, k, p);
      piv[k] = p;
    }
    make_reflection(a, m, n, k, norm2, work);
  }
  return k;
}

void qr_apply_qt(const double* f, int m, int k, double* b, int cols) {
  for (int c = 0; c < cols; ++c)
    for (int i = 0; i < k; ++i) reflect(f, m, i, b + c * m);
}

void qr_apply_q(const double* f, int m, int k, double* b, int cols) {
  for (int c = 0; c < cols; ++c)
    for (int i = k - 1; i >= 0; --i) reflect(f, m, i, b + c * m);
}

void qr_form_q(const double* f, int m, int k, double* out) {
  for (int c = 0; c < m; ++c)
    for (int i = 0; i < m; ++i) at(out, m, i, c) = i == c ? 1.0 : 0.0;
  qr_apply_q(f, m, k, out, m);
}

void qr_apply_right(double* p, int rows, const double* f, int m, int k) {
  for (int i = 0; i < k; ++i) {
    const double factor = reflection_factor(f, m, i);
    const double* tail = f + i * m;
    for (int r = 0; r < rows; ++r) {
      double s = at(p, rows, r, i);
      for (int j = i + 1; j < m; ++j) s += at(p, rows, r, j) * tail[j];
      s *= factor;
      at(p, rows, r, i) -= s;
      for (int j = i + 1; j < m; ++j) at(p, rows, r, j) -= s * tail[j];
    }
  }
}

void solve_upper(const double* r, int m, int n, const double* b, double* x) {
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= at(r, m, i, j) * x[j];
    x[i] = s / at(r, m, i, i);
  }
}

void solve_upper_transposed(const double* r, int m, int n, const double* b, double* y) {
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int j = 0; j < i; ++j) s -= at(r, m, j, i) * y[j];
    y[i] = s / at(r, m, i, i);
  }
}

void apply_row_swaps(const int32_t* piv, double* a, int m, int n) {
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < m; ++r) std::swap(at(a, m, r, c), at(a, m, piv[r], c));
}

void apply_row_swaps_reverse(const int32_t* piv, double* a, int m, int n) {
  for (int r = m - 1; r >= 0; --r) swap_columns(a, n, r, piv[r]);
}

void apply_column_swaps(const int32_t* piv, double* a, int m, int n) {
  for (int i = 0; i < n; ++i) swap_columns(a, m, i, piv[i]);
}

/* ------------------------- heat flux vectors ------------------------- */

namespace {

constexpr const char* kSourcePath = "source/SOLVER/solver/c_q_vect";
constexpr double kTiny = 2.2e-16;
// Samples of one thin-wall fit, the reference sample included.
constexpr int kMaxWallSamples = 100;
// Both wall normals must leave this much of the face axis in the wall plane.
constexpr double kLeastInPlaneShare = 0.1;

double solid_temperature(const CV* cell) { return cell->U[SOLID_TEMPERATURE_SLOT]; }
// The fluid value the flux stencils take: the heat variable of the cell.
double fluid_heat_value(const CV* cell) { return cell->U[nBasePar - 1]; }

bool valid_solid(const CV* cell) { return cell != nullptr && cell->id >= 0 && cell->is_solid(); }


// Heat flow of an a-face along its axis (W) from its flux stencil: 0 for a
// face that does not conduct inside one region.
double aface_heat_flow(const FACE_A* face) {
  if (!aface_conducts_inside(face)) return 0.0;
  STsFluxStencil st;
  Ts_fa_flux_stencil(face, 1, &st);
  double F = st.q0;
  for (int k = 0; k < st.n; ++k) F += st.c[k] * solid_temperature(pSCV[st.cells[k]]);
  for (int k = 0; k < st.n_fluid; ++k) F += st.fluid_c[k] * fluid_heat_value(pFCV[st.fluid_cells[k]]);
  return F;
}

// Value `index` of a boundary flux array, false when the array does not hold it.
bool flux_entry(const double* values, EFlowUArray which, int64_t index, double* phi) {
  if (values == nullptr || index < 0 || index >= FlowU_count[which]) return false;
  *phi = values[index];
  return true;
}

// The heat flux of a w-face of `cell` from the boundary fluxes: contact
// faces from FlowU_ss (the entry of the cell's side with two per face),
// solid boundaries from FlowU_srw; false for other faces and missing entries.
bool wface_heat_flux(const FACE_W* w, const CV* cell, double* phi) {
  if (w->is_type_b_two_cv()) {
    if (Face_ss.fid_map == nullptr || Face_ss.fid_map[w->fid] < 0) return false;
    const int stride = FlowU_ss_layout == 2 ? 2 : 1;
    const int side = stride == 2 && cell != w->l_cv ? 1 : 0;
    return flux_entry(FlowU_ss, FLOWU_SS, int64_t{Face_ss.fid_map[w->fid]} * stride + side, phi);
  }
  if (!w->is_solid_bound() || Face_srw.fid_map == nullptr || Face_srw.fid_map[w->fid] < 0) return false;
  return flux_entry(FlowU_srw, FLOWU_SRW, int64_t{Face_srw.fid_map[w->fid]} * FlowU_srw_stride, phi);
}

/* ---- the thin-wall path ---- */

// A sample of the temperature on the wall plane.
struct SWallSample {
  double p[3];
  double value;
  double weight;
};

struct SThinCell {
  const CV* cell;
  SThinWallPair pair;  // the wall faces, the mean normal d and the measure mu
  double omega;        // share of the wall in the cell's flux
  SWallSample samples[kMaxWallSamples];
  int n = 0;
};

bool has_thin_record(const CV* cell) {
  for (int f = 0; f < cell->n_fa(); ++f)
    if (Ts_fa_is_thin(cell->fa[f])) return true;
  return false;
}

// The first wall face of `nb` that shares an edge with one of the cell's
// wall faces.
const FACE_W* linked_wall(const CV* nb, const SThinWallPair& pair) {
  for (int i = 0; i < nb->n_fw; ++i) {
    const FACE_W* w = nb->fw[i];
    if (!is_inner_wall_face(w)) continue;
    for (const FACE_W* own : pair.faces)
      for (int k = 0; k < own->n_nb; ++k)
        if (own->nb_fw[k] == w) return w;
  }
  return nullptr;
}

double wall_share(const CV* cell, const SThinWallPair& pair) {
  double D = 0.0, H = 0.0;
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    D += std::fabs(pair.n[face->get_axis()]) * kept_fa_area(face);
  }
  for (const FACE_W* w : pair.faces) H += std::fabs(vec_dot(pair.n, w->normal)) * w->area;
  return H + D > 0.0 ? H / (H + D) : 0.0;
}

// The axis coordinate of the a-face's plane.
double face_plane(const FACE_A* face) {
  return face->cv0->get_center_crd(face->get_axis()) + face->get_dist_cv0();
}

}  // namespace

SWallProjection project_to_thin_wall(const CV* cell, const FACE_W* const* walls, int n_walls, double mu) {
  SWallProjection r{{0.0, 0.0, 0.0}, 1.0, 0.0, walls[0]};
  cell->get_center(r.p);
  for (int k = 0; k < n_walls; ++k) {
    const FACE_W* f = walls[k];
    const double delta = plane_distance(r.p, f);
    if (!(delta >= 0.5 * mu) || !(delta > 0.0)) continue;
    const double b = (delta - 0.5 * mu) / delta;
    const double to_face[3] = {f->crd[0] - r.p[0], f->crd[1] - r.p[1], f->crd[2] - r.p[2]};
    const double towards = vec_dot(to_face, f->normal) >= 0.0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) r.p[i] += towards * delta * b * f->normal[i];
    r.w0 = 1.0 - b, r.w1 = b, r.face = f;
    return r;
  }
  return r;
}

double thin_wall_sample_value(const CV* cell, const FACE_W* face, double w0, double w1) {
  const double T = solid_temperature(cell);
  if (ts_face_kind(face) == TS_FLUID_SOLID) return (w0 + w1) * T;
  double c[3];
  cell->get_center(c);
  const STsWallLaw law = wface_temperature(face, cell, plane_distance(c, face));
  double T_wall = law.c_cell * T + law.constant;
  if (ts_face_kind(face) == TS_CONTACT && valid_solid(law.other) && law.other->subdomain == cell->subdomain)
    T_wall += law.c_other * solid_temperature(law.other);
  return w0 * T + w1 * T_wall;
}

bool place_wall_sample(const FACE_A* face, const CV* cell, const double p0[3], const double d[3],
                       const double d_nb[3], const double p_nb[3], double out[3]) {
  const int a = face->get_axis();
  const double s_own = std::sqrt(std::max(0.0, 1.0 - d[a] * d[a]));
  const double s_nb = std::sqrt(std::max(0.0, 1.0 - d_nb[a] * d_nb[a]));
  if (s_own < kLeastInPlaneShare || s_nb < kLeastInPlaneShare) return false;
  const double x_face = face_plane(face);
  const double L = std::fabs(p0[a] - x_face) / s_own + std::fabs(p_nb[a] - x_face) / s_nb;
  if (L < 0.1 * (face->get_dist_cv0() + face->get_dist_cv1())) return false;
  // The face axis turned into the wall plane, towards the neighbour.
  double t[3] = {-d[a] * d[0], -d[a] * d[1], -d[a] * d[2]};
  t[a] += 1.0;
  if (!normalise(t)) return false;
  const double towards = face->cv0 == cell ? 1.0 : -1.0;
  const CV* nb = face->cv0 == cell ? face->cv1 : face->cv0;
  double c[3], c_nb[3];
  cell->get_center(c);
  nb->get_center(c_nb);
  const double to_nb[3] = {c_nb[0] - c[0], c_nb[1] - c[1], c_nb[2] - c[2]};
  if (towards * vec_dot(t, to_nb) < 0.0) slv_printf("ERROR: %s(%d)\n", kSourcePath, __LINE__);
  for (int i = 0; i < 3; ++i) out[i] = p0[i] + towards * L * t[i];
  return true;
}

namespace {

// The sample on the neighbour's side of a-face `face`; false when there is none.
bool neighbour_sample(const SThinCell& t, const FACE_A* face, SWallSample* out) {
  const CV* nb = face->cv0 == t.cell ? face->cv1 : face->cv0;
  if (!valid_solid(nb)) return false;
  SThinWallPair nb_pair{};
  SWallProjection pr{};
  const double* d_nb = t.pair.n;
  if (find_thin_wall_pair(nb, &nb_pair)) {
    pr = project_to_thin_wall(nb, nb_pair.faces, 2, nb_pair.w);
    d_nb = nb_pair.n;
  } else {
    const FACE_W* linked = linked_wall(nb, t.pair);
    if (linked == nullptr) return false;
    pr = project_to_thin_wall(nb, &linked, 1, t.pair.w);
  }
  if (!place_wall_sample(face, t.cell, t.samples[0].p, t.pair.n, d_nb, pr.p, out->p)) return false;
  out->value = thin_wall_sample_value(nb, pr.face, pr.w0, pr.w1);
  out->weight = kept_fa_area(face);
  return true;
}

void gather_samples(SThinCell* t) {
  const SWallProjection ref = project_to_thin_wall(t->cell, t->pair.faces, 2, t->pair.w);
  SWallSample& s0 = t->samples[0];
  std::copy(ref.p, ref.p + 3, s0.p);
  s0.value = thin_wall_sample_value(t->cell, ref.face, ref.w0, ref.w1);
  s0.weight = 0.0;
  t->n = 1;
  for (int f = 0; f < t->cell->n_fa() && t->n < kMaxWallSamples; ++f)
    if (neighbour_sample(*t, t->cell->fa[f], &t->samples[t->n])) ++t->n;
}

// Mean of the positive coordinates plus mean magnitude of the negative ones.
double coordinate_scale(const std::vector<double>& x) {
  double pos = 0.0, neg = 0.0;
  int n_pos = 0, n_neg = 0;
  for (double v : x) {
    if (!(std::fabs(v) > kTiny)) continue;
    if (v > 0.0) pos += v, ++n_pos;
    else neg -= v, ++n_neg;
  }
  return (n_pos > 0 ? pos / n_pos : 0.0) + (n_neg > 0 ? neg / n_neg : 0.0);
}

// The derivative along `dir` (0: R, 1: S) of a temperature linear in the
// wall plane, from the samples' coordinates r and s: sum c_j value_j with
// the smallest coefficients that are exact for such a field. False when
// the fit fails or gives coefficients that are not finite.
bool wall_plane_derivative(const SThinCell& t, const std::vector<double>& r, const std::vector<double>& s, int dir,
                           CLSWorkspace* ws, double* derivative) {
  const int N = t.n;
  const double h = coordinate_scale(dir == 0 ? r : s);
  if (!(h > 0.0) || !ws->Reserve(N, N, 3, true)) return false;
  std::fill(ws->A, ws->A + N * N, 0.0);
  for (int j = 0; j < N; ++j) ws->A[j + j * N] = 1.0;
  std::fill(ws->b, ws->b + N, 0.0);
  for (int j = 0; j < N; ++j) {
    ws->Bt[j] = 1.0;
    ws->Bt[N + j] = r[j] / h;
    ws->Bt[2 * N + j] = s[j] / h;
  }
  ws->d[0] = 0.0, ws->d[1] = dir == 0 ? 1.0 / h : 0.0, ws->d[2] = dir == 1 ? 1.0 / h : 0.0;
  std::vector<double> c(static_cast<size_t>(N));
  if (ls_minimize(ws->A, ws->Bt, ws->b, ws->d, N, N, 3, 1e-5, ws, c.data()) == LS_FAILED) return false;
  *derivative = 0.0;
  for (int j = 0; j < N; ++j) {
    if (!std::isfinite(c[j])) {
      slv_printf("ERROR: not finite coefficients in %s(%d)\n", kSourcePath, __LINE__);
      return false;
    }
    *derivative += c[j] * t.samples[j].value;
  }
  return true;
}

// -lambda_t times the temperature gradient in the wall plane.
void in_plane_flux(const SThinCell& t, CLSWorkspace* ws, double q[3]) {
  q[0] = q[1] = q[2] = 0.0;
  if (t.n < 2) return;
  int far = 1;
  for (int j = 2; j < t.n; ++j)
    if (t.samples[j].weight > t.samples[far].weight) far = j;
  double R[3], S[3];
  for (int i = 0; i < 3; ++i) R[i] = t.samples[far].p[i] - t.samples[0].p[i];
  if (!normalise(R)) return;
  vec_cross(t.pair.n, R, S);
  if (!normalise(S)) return;
  std::vector<double> r(static_cast<size_t>(t.n)), s(static_cast<size_t>(t.n));
  for (int j = 0; j < t.n; ++j) {
    const double v[3] = {t.samples[j].p[0] - t.samples[0].p[0], t.samples[j].p[1] - t.samples[0].p[1],
                         t.samples[j].p[2] - t.samples[0].p[2]};
    r[j] = vec_dot(v, R), s[j] = vec_dot(v, S);
  }
  double lambda[2];
  lambda_cell_axes(t.cell, t.pair.n, lambda);
  for (int dir = 0; dir < 2; ++dir) {
    double g = 0.0;
    if (!wall_plane_derivative(t, r, s, dir, ws, &g)) continue;
    const double* e = dir == 0 ? R : S;
    for (int i = 0; i < 3; ++i) q[i] -= lambda[1] * g * e[i];
  }
}

// The temperature sum of a thin record's stencil without its two own
// cells and its simple boundary points.
double thin_record_sum(const STsFaRecord& rec) {
  double g = 0.0;
  for (int k = 2; k < rec.n_cell; ++k) g += rec.coeffs[k] * solid_temperature(pSCV[rec.points[k]]);
  for (int p = 0; p < rec.n_pair - rec.n_wall; ++p) {
    const int32_t* pt = &rec.points[rec.n_wall + 3 * p];
    const double w1 = rec.coeffs[rec.n_wall + 2 * p], h = rec.coeffs[rec.n_wall + 2 * p + 1];
    const FACE_W* w = &Fw_total[pt[0]];
    const CV* own = pSCV[pt[1]];
    const STsWallLaw law = wface_temperature(w, own, h);
    double T = law.c_cell * solid_temperature(own) + law.constant;
    const int8_t kind = ts_face_kind(w);
    if (pt[2] >= 0 && kind == TS_CONTACT) T += law.c_other * solid_temperature(pSCV[pt[2]]);
    if (pt[2] >= 0 && kind == TS_FLUID_SOLID) T += law.c_other * fluid_heat_value(pFCV[pt[2]]);
    g += w1 * T;
  }
  return g;
}

// The flux across the wall from the cell's thin records, weighted 1 - omega.
void across_wall_flux(const SThinCell& t, double q[3]) {
  if (!(1.0 - t.omega > kTiny)) return;
  double sum[3] = {0.0, 0.0, 0.0}, K = 0.0;
  const double* d = t.pair.n;
  for (int f = 0; f < t.cell->n_fa(); ++f) {
    const FACE_A* face = t.cell->fa[f];
    const STsFaRecord* rec = nullptr;
    if (Ts_fa_entry(face, &rec) != 1 || !rec->thin) continue;
    const int a = face->get_axis();
    const double* e = &rec->coeffs[rec->n_wall + 2 * (rec->n_pair - rec->n_wall)];
    const double E = std::fabs(e[a]);
    if (!(E >= kTiny)) continue;
    double lambda[2];
    lambda_dir(face, e, lambda);
    const double phi = -lambda[0] * thin_record_sum(*rec);
    const double sign = d[a] > 0.0 ? 1.0 : (d[a] < 0.0 ? -1.0 : 0.0);
    for (int i = 0; i < 3; ++i) sum[i] += sign * std::fabs(vec_dot(d, e)) * phi * d[i];
    K += kept_fa_area(face) * E;
  }
  if (K > kTiny)
    for (int i = 0; i < 3; ++i) q[i] += (1.0 - t.omega) * sum[i] / K;
}

// The wall's own heat fluxes, weighted omega.
void wall_boundary_flux(const SThinCell& t, double q[3]) {
  if (t.omega == 0.0) return;
  double V[3] = {0.0, 0.0, 0.0}, W = 0.0;
  for (int i = 0; i < t.cell->n_fw; ++i) {
    const FACE_W* w = t.cell->fw[i];
    double phi = 0.0;
    if (!is_inner_wall_face(w) || !wface_heat_flux(w, t.cell, &phi)) continue;
    for (int k = 0; k < 3; ++k) V[k] += phi * w->area * w->normal[k];
    W += w->area;
  }
  if (W != 0.0)
    for (int k = 0; k < 3; ++k) q[k] += t.omega * V[k] / W;
}

void thin_wall_flux(SThinCell* t, CLSWorkspace* ws, double q[3]) {
  t->omega = wall_share(t->cell, t->pair);
  gather_samples(t);
  double in_plane[3];
  in_plane_flux(*t, ws, in_plane);
  across_wall_flux(*t, q);
  wall_boundary_flux(*t, q);
  for (int i = 0; i < 3; ++i) q[i] += in_plane[i];
}

void ordinary_flux(const CV* cell, double q[3]) {
  double S[3] = {0.0, 0.0, 0.0}, A[3] = {0.0, 0.0, 0.0};
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    const int a = face->get_axis();
    S[a] += aface_heat_flow(face);
    A[a] += kept_fa_area(face);
  }
  for (int i = 0; i < cell->n_fw; ++i) {
    const FACE_W* w = cell->fw[i];
    double phi = 0.0;
    if (!wface_heat_flux(w, cell, &phi)) continue;
    for (int a = 0; a < 3; ++a) {
      S[a] += w->normal[a] * phi * w->area * std::fabs(w->normal[a]);
      A[a] += std::fabs(w->area * w->normal[a]);
    }
  }
  for (int a = 0; a < 3; ++a) q[a] = S[a] != 0.0 && A[a] != 0.0 ? S[a] / A[a] : S[a];
}

}  // namespace

int calc_cell_heat_flux(const CV* cell, double q[3], CLSWorkspace* ws) {
  q[0] = q[1] = q[2] = 0.0;
  if (!valid_solid(cell)) return 0;
  // Large: the samples of one cell at a time.
  static SThinCell thin;
  thin = SThinCell{};
  thin.cell = cell;
  if (ws != nullptr && find_thin_wall_pair(cell, &thin.pair) && has_thin_record(cell))
    thin_wall_flux(&thin, ws, q);
  else
    ordinary_flux(cell, q);
  return 1;
}

namespace {

// The share of a contact face's term taken with its conductance: a
// quarter of the largest squared distance to the centres of its neighbour
// faces that are not brick sides with a cell, at most 1.
double contact_blend(const FACE_W* w) {
  double largest = 0.0;
  for (int k = 0; k < w->n_nb; ++k) {
    const FACE_W* nb = w->nb_fw[k];
    if (nb->is_brick_side_with_cv()) continue;
    const double d[3] = {nb->crd[0] - w->crd[0], nb->crd[1] - w->crd[1], nb->crd[2] - w->crd[2]};
    largest = std::max(largest, vec_dot(d, d));
  }
  return std::min(0.25 * largest, 1.0);
}

// Terms whose conductance or conductivity is 0 are left out.
double over(double value, double divisor) { return divisor != 0.0 ? value / divisor : 0.0; }

}  // namespace

double calc_solid_heat_imbalance(const CV* cell) {
  if (!valid_solid(cell)) return 0.0;
  double sum = 0.0;
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    const double F = aface_heat_flow(face);
    if (F != 0.0) sum += (face->cv0 == cell ? 1.0 : -1.0) * F / lambda_aface(face);
  }
  for (int i = 0; i < cell->n_fw; ++i) {
    const FACE_W* w = cell->fw[i];
    double phi = 0.0;
    if (!wface_heat_flux(w, cell, &phi)) continue;
    if (!w->is_type_b_two_cv()) {
      if (phi != 0.0) sum += over(phi * w->area, get_h_dc(w));
      continue;
    }
    const double F = w->l_cv == cell ? phi : -phi;
    const double t = contact_blend(w);
    const int side = w->l_cv == cell ? 0 : 1;
    sum -= over(t * w->area * F, get_h_dc(w)) + over((1.0 - t) * w->area * F, lambda_wface(w, side));
  }
  return std::fabs(sum);
}

void calc_solid_heat_fluxes() {
  if (nSCV <= 0 || CurrentIteration == 0) return;
  const int32_t values = 3 * nSCV;
  if (Heat_flux_U != nullptr && nHeat_flux_U != values) m_free(&Heat_flux_U);
  if (Heat_flux_U == nullptr) {
    nHeat_flux_U = 0;
    if (!m_alloc_array_8(static_cast<uint32_t>(values), &Heat_flux_U, mem__c_q_vect__Heat_flux_U)) return;
    nHeat_flux_U = values;
  }
  CLSWorkspace ws;
  for (int32_t i = 0; i < nSCV; ++i) {
    try {
      calc_cell_heat_flux(pSCV[i], Heat_flux_U + 3 * i, &ws);
    } catch (const std::exception&) {
      slv_printf("ERROR: assertion occured in heat fluxes calculation(ncv=%d) %s(%d)\n", i,
                 "source/SOLVER/solver/c_q_vect", __LINE__);
    }
  }
}
