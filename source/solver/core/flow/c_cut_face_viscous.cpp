// The momentum rows take an a-face's viscous flux as the two-point
// difference of its two cells' velocities over the distance of their
// centres along the face's axis. Beside a wall that crosses the grid at a
// slant or bends, a cut cell's centre lies off the line through the other
// cell's centre along the axis, and the difference then reads the
// velocity's change across the face as well: near the wall, where the
// velocity changes fastest across it, the flux of the layer of cut cells is
// off by a share that does not fall with the cell size, and the wall acts
// as if it slipped (a laminar pipe's pressure gradient converges at first
// order). These faces take the derivative along the axis from the n-point
// stencils of the face derivative module, which the solid cells' heat flux
// uses for the same offsets: the difference between that flux and the
// two-point one is added to the right-hand sides at the cells' present
// velocities (a deferred correction), so that a converged state satisfies
// the n-point flux while the rows keep their two-point coefficients.
#include "solver/core/flow/c_cut_face_viscous.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/v_diffc_inc.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_subdom.h"

namespace {

// The correction stencils of the faces: per face its two cells and the
// n-point coefficients less the two-point ones, over the fluid cells.
struct SCutFaceStencils {
  uint64_t epoch = 0;  // the mesh they were made for
  const FACE_A* faces = nullptr;
  int32_t face_count = -1, cell_count = -1;
  std::vector<const FACE_A*> face;
  std::vector<int32_t> start{0};
  std::vector<int32_t> node;
  std::vector<double> coeff;
};

SCutFaceStencils g_stencils;

constexpr double kNegligible = 1e-9;  // of the two-point coefficient

bool is_fluid_node(int32_t id, const SUBDOMAIN* sd) {
  return id >= 0 && id < nFCV && pFCV[id] != nullptr && pFCV[id]->subdomain == sd;
}

// The face's stencil, when its centres are offset and the n-point one
// holds fluid cells of its subdomain only.
void add_face_stencil(const FACE_A* fa, SFaceDerivParams* p, SCutFaceStencils* out) {
  const CV* L = fa->cv0;
  const CV* R = fa->cv1;
  if (L == nullptr || R == nullptr || (L->partial < 0 && R->partial < 0) || L->subdomain != R->subdomain) return;
  // A rotating subdomain's rows hold the momentum relative to its frame,
  // whose two-point diffusion the frame field's terms take back face by
  // face: its faces keep the two-point flux.
  if (L->subdomain->rotating != 0) return;
  double s[3] = {0.0, 0.0, 0.0};
  s[fa->get_axis()] = 1.0;
  face_deriv_params_init(p, s, nullptr);
  if (approx_face_derivative(fa, p) != 1 || p->thin_used != 0) return;
  const double distance = kept_cv_distance(fa);
  if (!(distance > 0.0)) return;
  const double two_point = kept_fa_area(fa) / distance;
  std::vector<double> c(p->coeffs, p->coeffs + p->n_nodes);
  for (int k = 0; k < p->n_nodes; ++k) {
    if (!is_fluid_node(p->nodes[k], L->subdomain) || !std::isfinite(c[static_cast<size_t>(k)])) return;
    if (p->nodes[k] == L->id) c[static_cast<size_t>(k)] += two_point;
    if (p->nodes[k] == R->id) c[static_cast<size_t>(k)] -= two_point;
  }
  double largest = 0.0;
  for (double v : c) largest = std::fmax(largest, std::fabs(v));
  if (!(largest > kNegligible * two_point)) return;
  out->face.push_back(fa);
  for (int k = 0; k < p->n_nodes; ++k) {
    out->node.push_back(p->nodes[k]);
    out->coeff.push_back(c[static_cast<size_t>(k)]);
  }
  out->start.push_back(static_cast<int32_t>(out->node.size()));
}

void make_stencils() {
  g_stencils = SCutFaceStencils{};
  g_stencils.epoch = MeshEpoch;
  g_stencils.faces = Fa_fluid.faces;
  g_stencils.face_count = Fa_fluid.count;
  g_stencils.cell_count = nFCV;
  static SFaceDerivParams p;  // large; one approximation at a time
  for (int32_t f = 0; f < Fa_fluid.count; ++f) add_face_stencil(&Fa_fluid.faces[f], &p, &g_stencils);
}

bool stencils_current() {
  return g_stencils.epoch == MeshEpoch && g_stencils.faces == Fa_fluid.faces &&
         g_stencils.face_count == Fa_fluid.count && g_stencils.cell_count == nFCV;
}

double viscosity(const CV* cell) {
  double d[FLOWPAR_MAX];
  DiffInc_pick(cell, d);
  return d[1];
}

}  // namespace

void add_cut_face_viscous_corrections() {
  if (Fa_fluid.faces == nullptr || Fa_fluid.count <= 0) return;
  if (!stencils_current()) make_stencils();
  const SCutFaceStencils& s = g_stencils;
  for (size_t f = 0; f < s.face.size(); ++f) {
    CV* L = s.face[f]->cv0;
    CV* R = s.face[f]->cv1;
    const double mu = 0.5 * (viscosity(L) + viscosity(R));
    double flux[3] = {0.0, 0.0, 0.0};
    for (int32_t k = s.start[f]; k < s.start[f + 1]; ++k) {
      const double* U = pFCV[s.node[static_cast<size_t>(k)]]->U;
      const double c = s.coeff[static_cast<size_t>(k)] / U[4];
      for (int j = 0; j < 3; ++j) flux[j] += c * U[1 + j];
    }
    for (int j = 0; j < 3; ++j) {
      L->Us[1 + j] += mu * flux[j];
      R->Us[1 + j] -= mu * flux[j];
    }
  }
}

void release_cut_face_viscous_stencils() { g_stencils = SCutFaceStencils{}; }
