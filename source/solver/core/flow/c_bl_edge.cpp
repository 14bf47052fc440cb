// Edge quantities, their gradients, the march down the streamlines and
// the closed streamlines of the wall boundary layer. See c_bl.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/interpolator2.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/models/v_bl_kernels.h"

namespace {

constexpr double kPi = 3.141592;
// Serves two tests: an edge speed must exceed it before the momentum balance divides by that
// speed, and a gradient below it on a bad streamline may be replaced by the fallback estimate.
constexpr double kNoSpeed = 1e-10;
// Values of an interpolated state.
constexpr int kStateValues = 64;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double* a) { return std::sqrt(dot(a, a)); }

int code_of(const SWallStreamlines& s, int32_t j) { return fw_WType[s.pRWF[j]->fid]; }
// The fluid cell of face j as wall_fluid_cell picks it, without the
// face's normal: the edge values ask it several times for every face.
const CV* cell_of(const SWallStreamlines& s, int32_t j) {
  // The right cell wins when it is valid and not solid. In every other case the left cell is taken
  // without a test, so a real wall face must have fluid on one side.
  const FACE_W* f = s.pRWF[j];
  return cv_valid(f->r_cv) && !f->r_cv->is_solid() ? f->r_cv : f->l_cv;
}
// The RWF upstream of j, -1 when its upstream is not a real wall face.
int32_t rwf_upstream(const SWallStreamlines& s, int32_t j) { return s.Type_nUpRWF[j] == 0 ? s.nUpRWF[j] : -1; }

// Code -3 has a given heat flux instead of a wall temperature, so its factor starts at 0. For the
// others a wall at 330 over an edge at 300 gives 0.1.
double theta_of(const SWallStreamlines& s, int32_t j, double Te) {
  if (code_of(s, j) == -3) return 0.0;
  return (get_Twall(s.pRWF[j]) - Te) / Te;
}

// Running sums with counts, one per face.
struct SSums {
  std::vector<double> sum;
  std::vector<int32_t> count;
  explicit SSums(int32_t n) : sum(static_cast<size_t>(n), 0.0), count(static_cast<size_t>(n), 0) {}
  void add(int32_t j, double v) {
    sum[j] += v;
    ++count[j];
  }
  // A face that received no contribution yields 0 instead of a division by zero.
  double mean(int32_t j) const { return count[j] > 0 ? sum[j] / count[j] : 0.0; }
};

// Step 2: the mean pressure gradient of interior faces (start faces keep
// their sum, faces behind other faces have none).
std::vector<double> pressure_gradients(const SWallStreamlines& s, const SWallEdge& e) {
  SSums g(s.n);
  for (int32_t j = 0; j < s.n; ++j) {
    const int32_t u = rwf_upstream(s, j);
    // Pressures are differenced only within one subdomain, since each subdomain has its own
    // reference density and pressure and the stored values need not share a base.
    if (s.FlagRWF[j] != RWF_INTERIOR || u < 0 || cell_of(s, j)->subdomain != cell_of(s, u)->subdomain) continue;
    const double v = (e.Pe[j] - e.Pe[u]) / s.dxStrmLine[j];
    // Both ends of the pair get the difference, so an interior face with one follower ends up with
    // the mean of the slopes before and behind it.
    g.add(j, v);
    g.add(u, v);
  }
  std::vector<double> out(static_cast<size_t>(s.n), 0.0);
  for (int32_t j = 0; j < s.n; ++j) {
    if (s.FlagRWF[j] == RWF_START_OTHER) continue;
    out[j] = s.FlagRWF[j] == RWF_INTERIOR ? g.mean(j) : g.sum[j];
  }
  return out;
}

// Steps 3 and 4: bad starts, and the edge speed of every face from its
// downstream neighbours' interpolation.
int32_t smooth_edge_speeds(const SWallStreamlines& s, SWallEdge* e, std::vector<uint8_t>* bad) {
  SSums sum(s.n);
  int32_t marked = 0;
  for (int32_t at = 0; at < s.faces_in_groups; ++at) {
    // Level order matters here: the bad mark is copied from the upstream face, which must already
    // have its own. One bad start thereby marks the interior faces that follow it.
    const int32_t j = s.nRWF_on_j[at];
    const int32_t u = rwf_upstream(s, j);
    if (s.FlagRWF[j] == RWF_START && u >= 0 && is_streamline_break(s, j, u)) {
      (*bad)[j] = 1;
      ++marked;
    }
    if (s.FlagRWF[j] != RWF_INTERIOR || u < 0) continue;
    (*bad)[j] = (*bad)[u];
    const int32_t uu = rwf_upstream(s, u);
    if (s.FlagRWF[u] != RWF_INTERIOR || uu < 0) continue;
    // Linear interpolation at u between uu and j, each weighted by the distance to the other. With
    // du = 1 and dj = 3, ue[uu] = 10 and ue[j] = 20 give 0.75 * 10 + 0.25 * 20 = 12.5; half the
    // sum with ue[u] = 14.5 is 13.5. Behind a good start the uu term is dropped, because the speed
    // there counts as zero.
    const double dj = s.dxStrmLine[j], du = s.dxStrmLine[u], sw = dj + du;
    const double v = s.FlagRWF[uu] == RWF_START && (*bad)[j] == 0
                         ? du / sw * e->ue[j] + e->ue[u]
                         : dj / sw * e->ue[uu] + du / sw * e->ue[j] + e->ue[u];
    sum.add(u, 0.5 * v);
  }
  // Speeds change only after all sums are complete, so the smoothing works on the original values
  // whatever the order of faces. A good start is a stagnation point and gets speed 0; a face
  // without a sum keeps its speed, and negative speeds are raised to 0.
  for (int32_t j = 0; j < s.n; ++j) {
    if (s.FlagRWF[j] == RWF_START && (*bad)[j] == 0) e->ue[j] = 0.0;
    if (s.FlagRWF[j] == RWF_INTERIOR && sum.count[j] > 0) e->ue[j] = sum.mean(j);
    e->ue[j] = std::max(e->ue[j], 0.0);
  }
  return marked;
}

// The edge pressure of incompressible runs with its hydrostatic and reference part.
void absolute_edge_pressure(const SWallStreamlines& s, SWallEdge* e) {
  if (CompressibleRun != 0) return;
  // Must run after the pressure differences are taken: interior_gradients brings gravity in
  // through its own buoyancy term, so a hydrostatic part inside the differences would be counted
  // twice.
  for (int32_t j = 0; j < s.n; ++j) {
    const CV* cell = cell_of(s, j);
    e->Pe[j] += calc_g_dot_r(cell) * cell->subdomain->rho_ref + cell->subdomain->P_ref;
  }
}

double relative_speed(const SWallStreamlines& s, int32_t j) {
  double t[3];
  return relative_tangential_velocity(s.pRWF[j], nullptr, t);
}

// Step 6 for an interior face: the edge-speed gradient from the momentum
// balance along the edge (or the plain difference), and the difference of
// the temperature factor.
void interior_gradients(const SWallStreamlines& s, const SWallEdge& e, int32_t j, int32_t u, double dpdx,
                        bool u_bad, double* dU, double* dT) {
  const double dx = s.dxStrmLine[j];
  *dU = (e.ue[j] - e.ue[u]) / dx;
  // The balance divides by the edge speed and therefore needs a speed clearly above zero. Behind a
  // bad start the plain difference set above stays in force.
  if (e.ue[j] > kNoSpeed && !u_bad) {
    const double* row = s.row[j];
    // The sign of slot 12 is only a flag, which march_face sets on start faces; the density is the
    // magnitude.
    const double rho_e = std::fabs(row[12]);
    const double rho_ref = cell_of(s, j)->subdomain->rho_ref;
    const double ac = centrifugal_along_dir(s.pRWF[j], row + 6);
    *dU = (rho_e * ac + (rho_e - rho_ref) * gravity_along_dir(row + 6) - dpdx) / rho_e / e.ue[j];
  }
  *dT = code_of(s, j) == -3 || code_of(s, u) == -3 ? 0.0 : (e.teta[j] - e.teta[u]) / dx;
}

}  // namespace

// Clearing the struct first leaves the pointers null that a failed allocation never reaches, since
// the chain of conditions stops at the first failure. The caller then has nothing to release, as
// the arrays already obtained are freed here.
int alloc_wall_edge(int32_t n, SWallEdge* e) {
  *e = SWallEdge{};
  const uint32_t size = static_cast<uint32_t>(n > 0 ? n : 1);
  bool ok = m_alloc_array_8(size, &e->ue, mem__c_bl__ue_arr) && m_alloc_array_8(size, &e->Te, mem__c_bl__Te_arr) &&
            m_alloc_array_8(size, &e->teta, mem__c_bl__teta_arr) && m_alloc_array_8(size, &e->Pe, mem__c_bl__Pe_arr) &&
            m_alloc_array_8(size, &e->dUe_dx_aver, mem__c_bl__dUe_dx_aver) &&
            m_alloc_array_8(size, &e->dTet_dx_aver, mem__c_bl__dTet_dx_aver);
  for (double*& p : e->psurf) ok = ok && m_alloc_array_8(size, &p, mem__c_bl__psurf);
  if (!ok) free_wall_edge(e);
  return ok ? 1 : 0;
}

void free_wall_edge(SWallEdge* e) {
  for (double** p : {&e->ue, &e->Te, &e->teta, &e->Pe, &e->dUe_dx_aver, &e->dTet_dx_aver}) m_free(p);
  for (double*& p : e->psurf) m_free(&p);
}

// Treats the two faces on either side of the stagnation point as parts of a cylinder of radius L
// and samples the flow on the bisector of their normals. The approach speed found there is turned
// into the far speed of ideal flow around that cylinder, whose surface speed grows by 2U/L per
// unit length.
double estimate_stagnation_gradient(const SWallStreamlines& s, int32_t j) {
  const FACE_W* f = s.pRWF[j];
  double n[3], c[3], c2[3], n2[3];
  const CV* cell = wall_fluid_cell(f, n);
  std::copy(f->crd, f->crd + 3, c);
  // nUpRWF counts in the list of real wall faces when the type is 0 and in the list of all wall
  // faces otherwise, so the type must be tested before the index is used.
  const FACE_W* up = s.Type_nUpRWF[j] == 0 ? s.pRWF[s.nUpRWF[j]] : Face_fw.faces[s.nUpRWF[j]];
  double n_up[3];
  wall_fluid_cell(up, n_up);
  // At a symmetry plane the partner is the face's own mirror image: centre and normal are
  // reflected in the plane of the upstream face. Otherwise the partner is the upstream face
  // itself, moved to its nearest periodic image so that the midpoint lies between the two.
  if (s.symm_RWF[j] != 0) {
    double d[3] = {c[0] - up->crd[0], c[1] - up->crd[1], c[2] - up->crd[2]};
    const double h = 2.0 * dot(d, n_up), hn = 2.0 * dot(n, n_up);
    for (int k = 0; k < 3; ++k) {
      c2[k] = c[k] - h * n_up[k];
      n2[k] = n[k] - hn * n_up[k];
    }
  } else {
    double d[3] = {up->crd[0] - c[0], up->crd[1] - c[1], up->crd[2] - c[2]};
    periodic_shortest(d);
    for (int k = 0; k < 3; ++k) {
      c2[k] = c[k] + d[k];
      n2[k] = n_up[k];
    }
  }
  double m[3], b[3];
  for (int k = 0; k < 3; ++k) {
    m[k] = (c[k] + c2[k]) / 2.0;
    b[k] = n[k] + n2[k];
  }
  const double b_len = norm(b);
  // Opposite normals cancel and leave no bisector, so the face's own normal serves as the
  // direction.
  for (int k = 0; k < 3; ++k) b[k] = b_len > 0.0 ? b[k] / b_len : n[k];
  // Half the angle between the normals, from sin(phi) = sqrt((1 - cos(2 phi)) / 2). Perpendicular
  // normals give 0.707, so a half distance of 1 makes L = 1.414. The floor keeps L finite for
  // parallel normals, and the cap at 1 keeps rounding from producing a negative root.
  const double sin_phi = std::max(std::sqrt((1.0 - std::min(dot(n, n2), 1.0)) / 2.0), 1e-5);
  double cm[3] = {c[0] - m[0], c[1] - m[1], c[2] - m[2]};
  const double L = norm(cm) / sin_phi;
  // Coinciding centres give no length over which the flow turns.
  if (!(L > 0.0)) return 0.0;
  double h[3];
  cell->brick->get_sizes(h);
  // The probe stands off by twice the brick's extent along the wall normal, but in a narrow gap no
  // farther than just short of its middle, so that it does not reach the opposite wall's half.
  double delta = 2.0 * (std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] + std::fabs(n[2]) * h[2]);
  const int32_t w = Face_frw.fid_map != nullptr ? Face_frw.fid_map[f->fid] : -1;
  const double gap = gap_size != nullptr && w >= 0 ? std::fabs(gap_size[w]) : 0.0;
  if (gap != 0.0 && 0.4999 * gap < delta) delta = 0.4999 * gap;
  double probe[3], state[kStateValues];
  for (int k = 0; k < 3; ++k) probe[k] = m[k] + delta * b[k];
  // The face's own fluid cell stands in when the interpolation does not succeed at the probe.
  const double* values = cell->U;
  if (InterpolateAtPoint(probe, state, 0, 0) == 1) values = state;
  double t[3];
  relative_tangential_velocity(f, values, t);
  const double V = dot(t, b) / values[4];
  // On the stagnation line the ideal flow has V = U (1 - R^2) with R = L / (delta + L). For delta
  // = L, R is 0.5, U is V / 0.75 and the gradient 2.67 V / L.
  const double R = L / (delta + L);
  return 2.0 * std::fabs(V) / (1.0 - R * R) / L;
}

// The order of the stages is fixed: pressure differences from the raw pressures, then the
// smoothing that also finds the bad starts, then the absolute pressures, and last the gradients,
// which use the smoothed speeds. The gradients are gathered as sums because a face can receive a
// contribution from its neighbour as well as its own.
int calc_edge_gradients(const SWallStreamlines& s, SWallEdge* e) {
  for (int32_t j = 0; j < s.n; ++j) {
    e->ue[j] = s.row[j][0];
    e->Te[j] = s.row[j][1];
    e->Pe[j] = s.row[j][11];
    e->teta[j] = theta_of(s, j, e->Te[j]);
    e->dUe_dx_aver[j] = e->dTet_dx_aver[j] = 0.0;
  }
  const std::vector<double> dpdx = pressure_gradients(s, *e);
  std::vector<uint8_t> bad(static_cast<size_t>(s.n), 0);
  const int32_t marked = smooth_edge_speeds(s, e, &bad);
  absolute_edge_pressure(s, e);
  SSums dU(s.n), dT(s.n);
  std::vector<uint8_t> fed(static_cast<size_t>(s.n), 0);
  for (int32_t at = 0; at < s.faces_in_groups; ++at) {
    const int32_t j = s.nRWF_on_j[at];
    const int32_t u = rwf_upstream(s, j);
    if (s.FlagRWF[j] == RWF_START_OTHER) {
      dU.add(j, 0.0);
      dT.add(j, 0.0);
    } else if (s.FlagRWF[j] == RWF_START && bad[j] == 0) {
      const double est = estimate_stagnation_gradient(s, j);
      const double sj = relative_speed(s, j);
      // The flow leaves the stagnation point to both sides, so the speeds add up over the distance
      // between the faces; a mirror image has the same speed. Speeds 2 and 3 over 0.5 give 10, and
      // the cylinder estimate caps the result if it is smaller.
      const double s_sum = s.symm_RWF[j] != 0 ? 2.0 * sj : sj + (u >= 0 ? relative_speed(s, u) : 0.0);
      const double g = std::min(s_sum / s.dxStrmLine[j], est);
      dU.add(j, g);
      dT.add(j, 0.0);
      if (s.symm_RWF[j] == 0 && u >= 0) {
        dU.add(u, g);
        dT.add(u, 0.0);
      }
    } else if (s.FlagRWF[j] == RWF_INTERIOR && u >= 0) {
      const bool u_bad = s.FlagRWF[u] == RWF_START && bad[u] != 0;
      double gU, gT;
      interior_gradients(s, *e, j, u, dpdx[j], u_bad, &gU, &gT);
      dU.add(j, gU);
      dT.add(j, gT);
      // A bad start computes no gradient of its own and takes the mean over the faces directly
      // behind it; fed records that it got one.
      if (u_bad) {
        dU.add(u, gU);
        dT.add(u, gT);
        fed[u] = 1;
      }
    }
  }
  int32_t fed_count = 0;
  for (int32_t j = 0; j < s.n; ++j) {
    fed_count += fed[j];
    // These faces keep the zero gradients set at the beginning.
    if (s.FlagRWF[j] == RWF_START_OTHER) continue;
    e->dUe_dx_aver[j] = dU.mean(j);
    e->dTet_dx_aver[j] = dT.mean(j);
  }
  // Some bad start had no interior face behind it. Faces on bad streamlines whose gradient is
  // below the threshold, negative ones included, then get the size of the speed difference to
  // their upstream face.
  if (fed_count < marked)
    for (int32_t j = 0; j < s.n; ++j) {
      const int32_t u = rwf_upstream(s, j);
      if (bad[j] == 0 || e->dUe_dx_aver[j] >= kNoSpeed || u < 0) continue;
      e->dUe_dx_aver[j] = std::fabs(relative_speed(s, j) - relative_speed(s, u)) / s.dxStrmLine[j];
      e->dTet_dx_aver[j] = 0.0;
    }
  return 1;
}

namespace {

// One step of the march: face i from its upstream face u (-1 when the
// upstream is not a real wall face). Writes only face i's surface
// parameters and wall-layer row; reads u's parameters.
void march_face(const SWallStreamlines& s, SWallEdge* e, int32_t i) {
  const int32_t u = rwf_upstream(s, i);
  SWallLayerStep step{};
  step.face = s.pRWF[i];
  step.flag = s.FlagRWF[i];
  step.dx = s.dxStrmLine[i];
  if (u >= 0) {
    step.up_face = s.pRWF[u];
    step.up_flag = s.FlagRWF[u];
    for (int k = 0; k < 9; ++k) step.up_psurf[k] = e->psurf[k][u];
    step.dUe_dx[0] = e->dUe_dx_aver[u];
    step.dTet_dx[0] = e->dTet_dx_aver[u];
    step.Te[0] = e->Te[u];
    step.Pe[0] = e->Pe[u];
  } else {
    // Without a real wall face upstream there are no parameters to carry on, so the layer is
    // initialised from the upstream wall face, and the face's own edge values serve at both ends
    // of the step.
    init_wall_layer(Face_fw.faces[s.nUpRWF[i]], s.symm_RWF[i] != 0 ? 2 : 1, step.up_psurf);
    step.up_flag = RWF_START_OTHER;
    step.Te[0] = e->Te[i];
    step.Pe[0] = e->Pe[i];
  }
  const FACE_W* f = s.pRWF[i];
  if (step.flag == RWF_START) {
    const FACE_W* g = u >= 0 ? s.pRWF[u] : Face_fw.faces[s.nUpRWF[i]];
    double n[3], n_up[3], distance = 0.0;
    wall_fluid_cell(f, n);
    wall_fluid_cell(g, n_up);
    const double* w_up = u >= 0 ? s.row[u] + 6 : (fw_U != nullptr ? fw_U[g->fid] + 1 : s.row[i] + 6);
    // For a start, the step is lengthened to the distance from the streamline's origin when the
    // geometry yields one, and never shortened. This has to precede the values at the step's
    // beginning, which are extrapolated over step.dx.
    if (streamline_start_geometry(f->crd, n, s.row[i] + 6, g->crd, n_up, w_up, &distance))
      step.dx = std::max(step.dx, distance);
  }
  const double ue = e->ue[i], th = e->teta[i];
  const bool own_pairs = step.flag == RWF_START_OTHER || u < 0;
  step.ue[1] = ue;
  step.theta[1] = th;
  // The values at the beginning are traced back with the face's averaged gradient instead of being
  // read from the upstream face, so they agree with the gradient passed to the kernel. With ue =
  // 10, a gradient of 4 and dx = 0.5 the step begins at 8.
  step.ue[0] = own_pairs ? ue : ue - e->dUe_dx_aver[i] * step.dx;
  step.theta[0] = own_pairs ? th : th - e->dTet_dx_aver[i] * step.dx;
  // The overrides follow in order of priority: two faces of code -2 keep a constant factor, an
  // upstream face of code -3 starts from 0, and a face of code -3 itself has 0 at both ends.
  if (!own_pairs && code_of(s, i) == -2 && code_of(s, u) == -2) step.theta[0] = th;
  if (!own_pairs && code_of(s, u) == -3) step.theta[0] = 0.0;
  if (code_of(s, i) == -3) step.theta[0] = step.theta[1] = 0.0;
  step.dUe_dx[1] = e->dUe_dx_aver[i];
  step.dTet_dx[1] = e->dTet_dx_aver[i];
  step.Te[1] = e->Te[i];
  step.Pe[1] = e->Pe[i];
  step.tree = s.n_tree_of_RWF[i] >= 0 && s.TR_PAR_page_count > 0 ? TR_PAR_at(s, s.n_tree_of_RWF[i]) : nullptr;
  // When the kernel reports no result, the face's parameters and row stay as they were.
  if (!integrate_wall_layer_step(&step)) return;
  double* row = s.row[i];
  for (int k = 0; k < 9; ++k) e->psurf[k][i] = step.psurf[k];
  static const int kSlots[7] = {4, 5, 16, 2, 3, 13, 14};
  for (int k = 0; k < 7; ++k) row[kSlots[k]] = step.results[k];
  // The negative sign marks a start face; taking the magnitude first keeps the mark from flipping
  // when the row is processed again.
  if (step.flag == RWF_START || step.flag == RWF_START_OTHER) row[12] = -std::fabs(row[12]);
  // Undoes the definition of the temperature factor and so gives the wall temperature: 0.1 over an
  // edge at 300 gives 330.
  row[15] = (th + 1.0) * e->Te[i];
}

// The faces in level order split into streamlines that share no face: a
// face joins its upstream face's streamline. start[g] .. start[g + 1] - 1
// index `at` (positions in level order, ascending) of streamline g;
// streamlines longest first.
struct SMarchGroups {
  std::vector<int32_t> at, start;
};

// Shortens the path while climbing, by pointing each visited face at its grandparent. It therefore
// writes to parent and must stay in the serial grouping.
int32_t root_of(std::vector<int32_t>* parent, int32_t i) {
  while ((*parent)[static_cast<size_t>(i)] != i) {
    int32_t& p = (*parent)[static_cast<size_t>(i)];
    p = (*parent)[static_cast<size_t>(p)];
    i = p;
  }
  return i;
}

void group_streamlines(const SWallStreamlines& s, SMarchGroups* out) {
  std::vector<int32_t> parent(static_cast<size_t>(s.n));
  for (int32_t i = 0; i < s.n; ++i) parent[static_cast<size_t>(i)] = i;
  for (int32_t at = 0; at < s.faces_in_groups; ++at) {
    const int32_t i = s.nRWF_on_j[at], u = rwf_upstream(s, i);
    // An upstream face without a place in the level order is not marched, so it creates no
    // dependency between streamlines.
    if (u < 0 || s.j_on_nRWF[u] < 0) continue;
    const int32_t a = root_of(&parent, i), b = root_of(&parent, u);
    // The smaller index becomes the root, so links lead only downwards and cannot form a loop,
    // even where two start faces name each other as upstream.
    if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }
  // Group number per root, in the order the roots are first met.
  std::vector<int32_t> group(static_cast<size_t>(s.n), -1), size;
  for (int32_t at = 0; at < s.faces_in_groups; ++at) {
    int32_t& g = group[static_cast<size_t>(root_of(&parent, s.nRWF_on_j[at]))];
    if (g < 0) g = static_cast<int32_t>(size.size()), size.push_back(0);
    ++size[static_cast<size_t>(g)];
  }
  std::vector<int32_t> rank(size.size());
  for (size_t g = 0; g < rank.size(); ++g) rank[g] = static_cast<int32_t>(g);
  // The longest streamlines come first so that one does not begin when the others are nearly done.
  // The stable sort keeps equal sizes in the order met, which makes the grouping repeatable.
  std::stable_sort(rank.begin(), rank.end(), [&size](int32_t a, int32_t b) {
    return size[static_cast<size_t>(a)] > size[static_cast<size_t>(b)];
  });
  std::vector<int32_t> next(size.size());
  out->start.assign(size.size() + 1, 0);
  // Sizes 2, 5, 5 rank as groups 1, 2, 0 and give start = 0, 5, 10, 12; next then holds the first
  // free place of each group.
  for (size_t r = 0; r < rank.size(); ++r) {
    out->start[r + 1] = out->start[r] + size[static_cast<size_t>(rank[r])];
    next[static_cast<size_t>(rank[r])] = out->start[r];
  }
  out->at.resize(static_cast<size_t>(s.faces_in_groups));
  // Filling in ascending positions keeps level order within each group, so an upstream face is
  // marched before the faces that read its parameters.
  for (int32_t at = 0; at < s.faces_in_groups; ++at) {
    const int32_t g = group[static_cast<size_t>(root_of(&parent, s.nRWF_on_j[at]))];
    out->at[static_cast<size_t>(next[static_cast<size_t>(g)]++)] = at;
  }
}

// Fewer faces than this march on the calling thread (a step of the march
// is a few microseconds).
constexpr int32_t kMarchThreadedFacesMin = 64;

}  // namespace

void march_boundary_layer(const SWallStreamlines& s, SWallEdge* e) {
  // A face reads nothing the march writes but its upstream face's surface
  // parameters, so separate streamlines march on separate threads, each
  // in level order as on one thread.
  if (s.faces_in_groups < kMarchThreadedFacesMin || solver_threads() <= 1) {
    for (int32_t at = 0; at < s.faces_in_groups; ++at) march_face(s, e, s.nRWF_on_j[at]);
    return;
  }
  SMarchGroups groups;
  group_streamlines(s, &groups);
  parallel_groups(static_cast<int64_t>(groups.start.size()) - 1, [&s, e, &groups](int64_t g) {
    for (int32_t k = groups.start[static_cast<size_t>(g)]; k < groups.start[static_cast<size_t>(g) + 1]; ++k)
      march_face(s, e, s.nRWF_on_j[groups.at[static_cast<size_t>(k)]]);
  });
}

// Replaces each closed streamline by a circle of the same length, turning at the rate that takes
// the same time for one round. Such a streamline has no start to march from, so every face gets
// its layer directly from this rotation and its own state.
int solve_cyclic_streamlines(const SWallStreamlines& s, SWallEdge* e) {
  for (int32_t c = 0; c < s.cycles; ++c) {
    double travel = 0.0, length = 0.0;
    for (int32_t k = s.cycle_index[c]; k < s.cycle_index[c + 1]; ++k) {
      const int32_t f = s.nRWFCyclic[k];
      double u = s.row[f][0];
      // A tiny speed in place of zero avoids the division by zero and makes the round very long,
      // so omega becomes very small.
      if (u == 0.0) u = 1e-20 * cell_of(s, f)->subdomain->MWS;
      travel += s.dxStrmLine[f] / u;
      length += s.dxStrmLine[f];
    }
    // Four faces of length 0.5 at speed 2 take 1 in all: omega is 6.28 and the radius 2 / 6.28 =
    // 0.318, whose product is the speed 2 again.
    const double omega = 2.0 * kPi / travel, radius = length / (2.0 * kPi);
    for (int32_t k = s.cycle_index[c]; k < s.cycle_index[c + 1]; ++k) {
      const int32_t f = s.nRWFCyclic[k];
      double* row = s.row[f];
      double rho, s0, theta, a, b, cp, Te;
      get_wall_state(s.pRWF[f], row, &rho, &s0, &theta, &a, &b, &cp, &Te);
      // Without a positive Prandtl-like value or shear the thermal layer
      // has no closed form: it is left without heat flux.
      const bool thermal = b > 0.0;
      const double z = thermal ? invert_profile_cubic(9.0 / (8.0 * b)) : 1.0;
      const double q = rho * omega;
      const double delta = 1.633 * std::sqrt(a / q);
      const double sh = std::sqrt(q * a);
      row[4] = 1.361 * sh * radius * omega;
      row[2] = delta;
      row[3] = delta * z;
      // Each of these values is a divisor in one of the two heat formulas below, so both need all
      // of them to be nonzero.
      const bool closed = thermal && sh > 0.0 && Te != 0.0 && cp != 0.0;
      if (code_of(s, f) == -3) {
        const double Q = fw_U != nullptr ? fw_U[s.pRWF[f]->fid][0] : 0.0;
        // The heat flux formula of the other branch solved for theta: here the flux Q is given and
        // the temperature factor follows, which slot 15 below turns into a wall temperature.
        theta = closed ? z * b * Q / (sh * Te * cp * 0.8165) : 0.0;
        row[5] = Q;
      } else {
        row[5] = closed ? sh * Te * theta * cp * 0.8165 / (z * b) : 0.0;
      }
      // Only the first four parameters are set here. The first one is copied to slot 9 of the row
      // at the end of the step, so that slot becomes 0 on closed streamlines.
      e->psurf[0][f] = 0.0;
      e->psurf[1][f] = (rho * delta * s0) * (rho * delta * s0);
      e->psurf[2][f] = profile_cubic(z) * theta;
      e->psurf[3][f] = row[0];
      row[13] = row[14] = row[16] = 0.0;
      row[15] = (theta + 1.0) * Te;
    }
  }
  return 1;
}
