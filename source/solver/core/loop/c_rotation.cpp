#include "solver/core/loop/c_rotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/dll/s_util.h"

CPagedArray RotationReferenceConv[3] = {};

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool rotates(const CV* cv) { return cv->subdomain->rotating != 0; }

double* momentum(const CV* cv) { return cv->U + 1; }

double cell_weight(const CV* cv) {
  if (!rotates(cv)) return 0.0;
  double U_W[3];
  calc_Urot(nullptr, cv, cv->U[4], U_W);
  return calc_weight_WR(cv, U_W, momentum(cv));
}

// A non-Newtonian rotating subdomain takes one weight: the volume-weighted
// mean of its cells' weights.
void average_subdomain(double* weight, int32_t g) {
  double volume = 0.0, sum = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    if (pFCV[i]->subdomain->index != g) continue;
    const double v = pFCV[i]->get_volume();
    volume += v;
    sum += v * weight[i];
  }
  if (volume == 0.0) return;
  for (int32_t i = 0; i < nFCV; ++i)
    if (pFCV[i]->subdomain->index == g) weight[i] = sum / volume;
}

void log_subdomain_range(const double* weight, int32_t g) {
  double low = 1e40, high = -1e40;
  for (int32_t i = 0; i < nFCV; ++i) {
    if (pFCV[i]->subdomain->index != g) continue;
    low = std::min(low, weight[i]);
    high = std::max(high, weight[i]);
  }
  slv_printf("ROTATION[nsd=%ld]: min,max weight_WR[]= %g,  %g\n", static_cast<long>(g), low, high);
}

constexpr const char* kSource = "source/SOLVER/solver/c_rotation";

// The cells' old momenta and the a-face arrays, saved while the frame
// momentum stands in for the momentum of the rotating cells.
class CFrameMomentumSwap {
 public:
  CFrameMomentumSwap() = default;
  CFrameMomentumSwap(const CFrameMomentumSwap&) = delete;
  CFrameMomentumSwap& operator=(const CFrameMomentumSwap&) = delete;
  // 1 when the copies could be made; the cells are not touched yet.
  int Alloc() {
    const auto faces = static_cast<uint32_t>(Fa_fluid.count), cells = static_cast<uint32_t>(nFCV);
    if (m_alloc_array_1a(faces, &m_nCase_tmp, mem__c_rotation__nCase_tmp) == 0) return 0;
    try {
      m_weights_tmp.reserve(SpreadingWeights.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return m_Utmp.Alloc(cells, mem__c_rotation__Utmp);
  }
  // The cells' own momenta while the frame momentum stands in.
  const CPagedArray* OwnMomenta() const { return m_Utmp.a; }
  // Saves everything, then puts U_W into the old momentum of every
  // rotating cell.
  void PutFrameMomentum() {
    std::copy(nCase, nCase + Fa_fluid.count, m_nCase_tmp);
    m_weights_tmp.assign(SpreadingWeights);  // within the reserved room
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      for (int k = 0; k < 3; ++k) m_Utmp.a[k][static_cast<uint32_t>(i)] = momentum(cv)[k];
      if (rotates(cv)) calc_Urot(nullptr, cv, cv->U[4], momentum(cv));
    }
    m_saved = true;
  }
  ~CFrameMomentumSwap() {
    if (m_saved) Restore();
    m_free(&m_nCase_tmp);
  }

 private:
  void Restore() {
    std::copy(m_nCase_tmp, m_nCase_tmp + Fa_fluid.count, nCase);
    SpreadingWeights.swap(m_weights_tmp);
    for (int32_t i = 0; i < nFCV; ++i)
      for (int k = 0; k < 3; ++k) momentum(pFCV[i])[k] = m_Utmp.a[k][static_cast<uint32_t>(i)];
  }
  int8_t* m_nCase_tmp = nullptr;
  CSpreadingWeights m_weights_tmp;
  CPagedArrayTriple m_Utmp;
  bool m_saved = false;
};

// The convection of the three momentum components through the a-face fa
// from cell h to E, added to h and taken from E. `rows` takes the stencil
// as the momentum rows do (limited where face_ns says so), else unlimited.
void add_a_face_convection(const CV* h, const FACE_A* fa, const CV* E, int axis, bool rows, CPagedArray conv[3]) {
  const int32_t f = fa->get_index();
  const int limited = rows && face_ns != nullptr && face_ns[f] != 255 && face_ns[f] > 0 ? 1 : 0;
  int n = 0;
  double blocks[3 * FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  get_face_stencil_comp(h, E, Mf[f], kept_fa_area(fa), nCase[f], face_upwind_weight(f), MonotonicV, axis, limited, &n,
                        blocks, cells);
  for (int k = 0; k < 3; ++k) {
    double F = 0.0;
    for (int j = 0; j < n; ++j) F += blocks[k * FACE_STENCIL_MAX + j] * momentum(pFCV[cells[j]])[k];
    conv[k][static_cast<uint32_t>(h->id)] += F;
    conv[k][static_cast<uint32_t>(E->id)] -= F;
  }
}

// The flux through w-face `face` of cell h that carries its momentum M.
// While the frame momentum stands in for the cell's own (`own`), a ring
// piece keeps the flux of the cell's own momentum, as the a-faces keep the
// step's fluxes: the frame momentum is carried across the ring by the
// water that crosses it. By the frame momentum's own crossing of the piece
// (a cut facet is not quite along the frame's turning at the cell's
// centre) it was taken in and given out where no water crossed, and the
// water the rings let through carried none of it.
// Across a ring piece the flux is that of the absolute momentum, as the
// step's fluxes take it (opening_normal_momentum).
double w_face_flux(const CV* h, const FACE_W* face, const double M[3], const CPagedArray* own) {
  if (!face->is_type_d()) return face->area * dot(face->normal, M) / h->U[4];
  if (own == nullptr) return face->area * opening_normal_momentum(face, h, M) / h->U[4];
  const auto u = static_cast<uint32_t>(h->id);
  const double F[3] = {own[0][u], own[1][u], own[2][u]};
  return face->area * opening_normal_momentum(face, h, F) / h->U[4];
}

void add_w_face_convection(const CV* h, const CPagedArray* own, CPagedArray conv[3]) {
  const double* M = momentum(h);
  for (int w = 0; w < h->n_fw; ++w) {
    const double t = w_face_flux(h, h->fw[w], M, own);
    for (int k = 0; k < 3; ++k) conv[k][static_cast<uint32_t>(h->id)] -= t * M[k];
  }
}

// The cell of the largest |v[i]|; the first strictly larger value wins.
int32_t largest_magnitude(const double* v) {
  int32_t at = 0;
  for (int32_t i = 1; i < nFCV; ++i)
    if (std::fabs(v[i]) > std::fabs(v[at])) at = i;
  return at;
}

void log_divergence_maxima() {
  if (nFCV == 0) return;
  const int32_t a = largest_magnitude(div_Mf_WR), b = largest_magnitude(div_Mf_WR_BGR);
  slv_printf("ROTATION: max div_Mf(rho*[W x r])=%-g  at nCV=%ld.\n", div_Mf_WR[a], static_cast<long>(a));
  slv_printf("          max div_Mf_BGR(rho*[W x r])=%-g  at nCV=%ld.\n", div_Mf_WR_BGR[b], static_cast<long>(b));
}

bool paged_array_present(const CPagedArray& a) { return a.flat != nullptr || a.pages != nullptr; }

// V omega a x M: the Coriolis term the momentum rows keep of a cell's
// momentum M. Their blocks take V 2 omega a x M; the frame field's terms
// (add_frame_field_terms) give half of it back, so that with the frame
// momentum's convection they make the term of the absolute momentum,
// V omega a x (M - U_W), with the centrifugal force of weight 1.
void rows_coriolis(const CV* cv, const double M[3], double out[3]) {
  double Omega[9];
  make_coriolis_matrix(cv, Omega);
  const double V = cv->get_volume();
  for (int k = 0; k < 3; ++k) out[k] = 0.5 * V * dot(Omega + 3 * k, M);
}

double cell_viscosity(const CV* cv) {
  double mu[FLOWPAR_MAX] = {};
  DiffInc_pick(cv, mu);
  return mu[1];
}

// The a-faces' two-point diffusion of the frame momentum standing in for the
// cells' momenta, leaving the low cell and entering the high one, as the
// momentum rows take it.
void add_a_face_diffusion(const CV* h, CPagedArray out[3]) {
  for_each_a_face_neighbour(h, [&](bool is_lower, const FACE_A* fa, const CV*, int) {
    if (is_lower) return;
    double d[2], d2[2];
    int32_t cells[2];
    diff_row(fa, 1, 0, d, d2, cells);
    const double A = kept_fa_area(fa);
    const CV* c0 = pFCV[cells[0]];
    const CV* c1 = pFCV[cells[1]];
    for (int k = 0; k < 3; ++k) {
      const double F = A * (d[0] * momentum(c0)[k] + d[1] * momentum(c1)[k]);
      out[k][static_cast<uint32_t>(c0->id)] += F;
      out[k][static_cast<uint32_t>(c1->id)] -= F;
    }
  });
}

// A ring piece's shear of the frame momentum standing in for the cell's,
// as the rows take it: towards the velocity of water at rest at the piece.
void add_piece_shear(const CV* h, const FACE_W* f, CPagedArray out[3]) {
  const double dist = f->l_cv == h ? f->get_dist_cv0() : f->get_dist_cv1();
  const double b = cell_viscosity(h) * f->area / dist;
  double wf[3], t[3];
  frame_velocity(h, f->crd, wf);
  for (int k = 0; k < 3; ++k) t[k] = momentum(h)[k] / h->U[4] + wf[k];
  const double nn = dot(t, f->normal);
  for (int k = 0; k < 3; ++k) out[k][static_cast<uint32_t>(h->id)] += b * (t[k] - nn * f->normal[k]);
}

// The frame field's own viscous flux out through any other w-face (a wall
// or an opening), -mu A (n_out . grad) U_W / rho = -mu A omega (a x n) with
// n the face's normal into the fluid: with it the a-faces' diffusion of the
// rigid frame field closes to nothing in a cell whose faces it takes
// exactly, so that water turning with the frame beside the walls keeps its
// rows (whose walls act on the velocity relative to the frame) as they are.
void add_boundary_flux(const CV* h, const FACE_W* f, CPagedArray out[3]) {
  const double* a = h->subdomain->axis_dir;
  const double* n = f->normal;
  const double c = -cell_viscosity(h) * f->area * get_rotation_omega(h);
  const double axn[3] = {a[1] * n[2] - a[2] * n[1], a[2] * n[0] - a[0] * n[2], a[0] * n[1] - a[1] * n[0]};
  for (int k = 0; k < 3; ++k) out[k][static_cast<uint32_t>(h->id)] += c * axn[k];
}

// The frame momentum that the water crossing cell h's ring pieces carries
// in the rows, -q U_W / rho with q the piece's inflow (Uwn_fo times its
// area): the rows take the cell's momentum for an outflow, and for an
// inflow the ring's exchanged one, which holds U_W only along the piece
// (its normal part is the absolute one). Given back, the crossing water
// carries its absolute momentum as it does across the a-faces.
void add_piece_convection(const CV* h, CPagedArray out[3]) {
  const double* U_W = momentum(h);
  for (int w = 0; w < h->n_fw; ++w) {
    const FACE_W* f = h->fw[w];
    const int8_t code = fw_WType != nullptr ? fw_WType[f->fid] : 0;
    const int32_t o = Face_fo.fid_map != nullptr && (code == 3 || code == 4) ? Face_fo.fid_map[f->fid] : -1;
    if (!f->is_type_d() || o < 0 || Uwn_fo == nullptr) continue;
    const double q = Uwn_fo[o] * f->area / h->U[4];
    const double along = InletBC != nullptr && InletBC[o] != 0 ? dot(f->normal, U_W) : 0.0;
    for (int k = 0; k < 3; ++k) out[k][static_cast<uint32_t>(h->id)] -= q * (U_W[k] - along * f->normal[k]);
  }
}

// out (added to) = the viscous terms of the frame momentum standing in for
// the cells' momenta: the a-faces' diffusion and the ring pieces' shear as
// the rows take them, and the frame field's exact flux through the other
// w-faces. A rigid turn has no viscous stress, but the rows' terms do not
// vanish for it where the cells' centres are shifted (cut cells, cells of
// different sizes) or where a piece's centre is not across the cell's
// centre along its normal.
void add_frame_viscous(CPagedArray out[3]) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* h = pFCV[i];
    if (!rotates(h)) continue;
    add_a_face_diffusion(h, out);
    for (int w = 0; w < h->n_fw; ++w) {
      const FACE_W* f = h->fw[w];
      if (f->is_type_d())
        add_piece_shear(h, f, out);
      else
        add_boundary_flux(h, f, out);
    }
  }
}

}  // namespace

double calc_weight_WR(const CV* cell, const double U_W[3], const double M[3]) {
  const double* a = cell->subdomain->axis_dir;
  const double along = dot(M, a);
  double diff[3];
  for (int k = 0; k < 3; ++k) diff[k] = M[k] - along * a[k] - U_W[k];
  const double d2 = dot(diff, diff);
  const double u2 = dot(U_W, U_W);
  if (9.0 * d2 <= u2) return 1.0;
  if (9.0 * d2 >= 4.0 * u2) return 0.0;
  return (1.0 - std::sin((std::sqrt(d2 / u2) - 0.5) * 3.0 * std::numbers::pi)) / 2.0;
}

void update_weight_WR(double* weight) {
  for (int32_t i = 0; i < nFCV; ++i) weight[i] = cell_weight(pFCV[i]);
  for (int32_t g = 0; g < nSubdom; ++g) {
    if (Subdom[g].rotating == 0) continue;
    if (Subdom[g].NONNEWTON != 0) average_subdomain(weight, g);
    log_subdomain_range(weight, g);
  }
}

void calc_face_flux_divergence(const double* f, double* out) {
  std::fill(out, out + nFCV, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for_each_a_face_neighbour(cv, [&](bool is_lower, const FACE_A* fa, const CV* beyond, int) {
      if (is_lower) return;
      const double flow = kept_fa_area(fa) * f[fa->get_index()];
      out[i] += flow;
      out[beyond->id] -= flow;
    });
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* w = cv->fw[k];
      out[i] -= w->area * opening_normal_momentum(w, cv, momentum(cv));
    }
  }
}

int calc_rotation_conv(CPagedArray conv[3], const CPagedArray* own) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* h = pFCV[i];
    if (!rotates(h)) continue;
    for_each_a_face_neighbour(h, [&](bool is_lower, const FACE_A* fa, const CV* E, int axis) {
      if (!is_lower) add_a_face_convection(h, fa, E, axis, false, conv);
    });
    add_w_face_convection(h, own, conv);
  }
  return 1;
}

int calc_rotation_source(const double* weight, const CPagedArray reference[3], CPagedArray source[3]) {
  CFrameMomentumSwap swap;
  CPagedArrayTriple conv;
  if (swap.Alloc() == 0 || conv.Alloc(static_cast<uint32_t>(nFCV), mem__c_rotation__conv) == 0) return 0;
  swap.PutFrameMomentum();
  if (detect_spreading_faces(Mf) == 0 || calc_rotation_conv(conv.a, swap.OwnMomenta()) == 0) return 0;
  for (int32_t j = 0; j < nFCV; ++j) {
    const CV* cv = pFCV[j];
    const auto u = static_cast<uint32_t>(j);
    double coriolis[3];
    rows_coriolis(cv, momentum(cv), coriolis);
    for (int k = 0; k < 3; ++k)
      source[k][u] = rotates(cv) ? (conv.a[k][u] - reference[k][u] + coriolis[k]) * weight[j] : 0.0;
  }
  return 1;
}

int add_frame_field_terms(CPagedArray out[3]) {
  CFrameMomentumSwap swap;
  if (swap.Alloc() == 0) return 0;
  swap.PutFrameMomentum();
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* h = pFCV[i];
    if (!rotates(h)) continue;
    for_each_a_face_neighbour(h, [&](bool is_lower, const FACE_A* fa, const CV* E, int axis) {
      if (!is_lower) add_a_face_convection(h, fa, E, axis, true, out);
    });
    add_piece_convection(h, out);
  }
  add_frame_viscous(out);
  const CPagedArray* own = swap.OwnMomenta();
  for (int32_t j = 0; j < nFCV; ++j) {
    const CV* cv = pFCV[j];
    if (!rotates(cv)) continue;
    const auto u = static_cast<uint32_t>(j);
    const double M[3] = {own[0][u], own[1][u], own[2][u]};
    double coriolis[3];
    rows_coriolis(cv, M, coriolis);
    for (int k = 0; k < 3; ++k) out[k][u] += coriolis[k];
  }
  return 1;
}

void free_rotation_reference_conv() {
  for (CPagedArray& r : RotationReferenceConv) free_array2d(&r);
}

int calc_rotation_reference_conv() {
  free_rotation_reference_conv();
  for (CPagedArray& r : RotationReferenceConv)
    if (r.Alloc(static_cast<uint32_t>(nFCV), mem__c_rotation__conv) == 0) return free_rotation_reference_conv(), 0;
  if (calc_rotation_conv(RotationReferenceConv) == 0) return 0;
  // The momentum rows already hold the convection and the Coriolis term of
  // the cell's own momentum (what their blocks take of it less what the
  // frame field's terms give back: rows_coriolis). The rotation source puts
  // in their place, by the weight, those of the frame momentum; so the
  // reference holds both of the cell's own, and the source vanishes where
  // the fluid is where its weight says it is. Measured against the
  // convection alone, the source would keep the Coriolis term of U_W (a
  // push outwards) in water at rest, which stirs it.
  for (int32_t j = 0; j < nFCV; ++j) {
    const CV* cv = pFCV[j];
    if (!rotates(cv)) continue;
    double coriolis[3];
    rows_coriolis(cv, momentum(cv), coriolis);
    for (int k = 0; k < 3; ++k) RotationReferenceConv[k][static_cast<uint32_t>(j)] += coriolis[k];
  }
  return 1;
}

int calc_Cr_dV() {
  if (weight_WR == nullptr) return slv_stage_missing(kSource, __LINE__, "weight_WR of rotating subdomains");
  for (const CPagedArray& r : RotationReferenceConv)
    if (!paged_array_present(r))
      return slv_stage_missing(kSource, __LINE__, "The reference convective term of rotating subdomains");
  if (calc_rotation_source(weight_WR, RotationReferenceConv, Cr_dV) == 0) return 0;
  return add_frame_field_terms(Cr_dV);
}

int check_div_Mf_WR(double* face_flux) {
  const auto cells = static_cast<uint32_t>(nFCV);
  CFrameMomentumSwap swap;
  if (swap.Alloc() == 0) return 0;
  if (div_Mf_WR == nullptr && m_alloc_array_8(cells, &div_Mf_WR, mem__c_rotation__div_Mf_WR) == 0) return 0;
  if (div_Mf_WR_BGR == nullptr && m_alloc_array_8(cells, &div_Mf_WR_BGR, mem__c_rotation__div_Mf_WR_BGR) == 0)
    return 0;
  swap.PutFrameMomentum();
  interpolate_face_momentum(face_flux, 0);
  calc_face_flux_divergence(face_flux, div_Mf_WR_BGR);
  if (detect_spreading_faces(face_flux) == 0) return 0;
  interpolate_face_momentum(face_flux, 1);
  calc_face_flux_divergence(face_flux, div_Mf_WR);
  log_divergence_maxima();
  return 1;
}

int face_condition_flag(const FACE_W* w) { return get_bc_rotating_pressure_flag(w); }
