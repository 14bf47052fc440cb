// The implicit rows take an a-face's diffusive flux (the momentum's
// viscous flux, the heat variable's conduction) as the two-point
// difference of its two cells' values over the distance of their centres
// along the face's axis. Beside a wall that crosses the grid at a slant or
// bends, a cut cell's centre lies off the line through the other cell's
// centre along the axis, and the difference then reads the value's change
// across the face as well: near the wall, where the value changes fastest
// across it, the flux of the layer of cut cells is off by a share that
// does not fall with the cell size. The wall then acts as if it slipped
// (a laminar pipe's pressure gradient converged at first order) or, for
// heat, as if it lay further away (the heat conducted across a gap between
// two cylinders converged at first order). These faces take the
// derivative along the axis from the n-point stencils of the face
// derivative module, which the solid cells' heat flux uses for the same
// offsets: the difference between that flux and the two-point one is added
// to the right-hand sides at the cells' present values (a deferred
// correction), so that a converged state satisfies the n-point flux while
// the rows keep their two-point coefficients. The stencils follow from the
// mesh alone and serve every variable.
#include "solver/core/flow/c_cut_face_diffusion.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_subdom.h"

namespace {

// The correction stencils of the faces: per face its two cells, whether
// they lie in a rotating subdomain, and the n-point coefficients less the
// two-point ones, over the fluid cells.
struct SCutFaceStencils {
  uint64_t epoch = 0;  // the mesh they were made for
  const FACE_A* faces = nullptr;
  int32_t face_count = -1, cell_count = -1;
  std::vector<const FACE_A*> face;
  std::vector<bool> rotating;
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
  out->rotating.push_back(L->subdomain->rotating != 0);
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

const SCutFaceStencils* current_stencils() {
  if (Fa_fluid.faces == nullptr || Fa_fluid.count <= 0) return nullptr;
  if (!stencils_current()) make_stencils();
  return &g_stencils;
}

// The cell's diffusion coefficient in slot `slot`.
double diffusion_coefficient(const CV* cell, int32_t slot) {
  thread_local std::vector<double> d;
  cell_diffusion_coefficients(cell, &d);
  return static_cast<size_t>(slot) < d.size() ? d[static_cast<size_t>(slot)] : 0.0;
}

// Which values a correction moves: `count` slots of the cells from
// `first` on, whose diffusion coefficient is that of slot `coefficient`.
struct SDiffusedSlots {
  int32_t first, count, coefficient;
};

// The corrections of every stencil face, those of rotating subdomains
// only with `rotating`; `slots` gives a face's slots from its first cell
// (the stencil's cells all share its subdomain, and so its layout), and a
// count of 0 skips the face.
template <class Slots>
void add_corrections(bool rotating, Slots slots) {
  const SCutFaceStencils* s = current_stencils();
  if (s == nullptr) return;
  constexpr int kMaxCount = 3;
  for (size_t f = 0; f < s->face.size(); ++f) {
    if (s->rotating[f] && !rotating) continue;
    CV* L = s->face[f]->cv0;
    CV* R = s->face[f]->cv1;
    const SDiffusedSlots at = slots(L);
    if (at.count <= 0 || at.count > kMaxCount) continue;
    const double gamma = 0.5 * (diffusion_coefficient(L, at.coefficient) + diffusion_coefficient(R, at.coefficient));
    double flux[kMaxCount] = {0.0, 0.0, 0.0};
    for (int32_t k = s->start[f]; k < s->start[f + 1]; ++k) {
      const double* U = pFCV[s->node[static_cast<size_t>(k)]]->U;
      const double c = s->coeff[static_cast<size_t>(k)] / U[4];
      for (int j = 0; j < at.count; ++j) flux[j] += c * U[at.first + j];
    }
    for (int j = 0; j < at.count; ++j) {
      L->Us[at.first + j] += gamma * flux[j];
      R->Us[at.first + j] -= gamma * flux[j];
    }
  }
}

}  // namespace

void add_cut_face_viscous_corrections() {
  // A rotating subdomain's rows hold the momentum relative to its frame,
  // whose two-point diffusion the frame field's terms take back face by
  // face: its faces keep the two-point flux.
  add_corrections(false, [](const CV*) { return SDiffusedSlots{1, 3, 1}; });
}

void add_cut_face_diffusion_corrections(int32_t v) {
  add_corrections(true, [v](const CV* cell) {
    const int32_t slot = flowpar_slot_of(cell, v);
    return slot >= 0 ? SDiffusedSlots{slot, 1, slot} : SDiffusedSlots{0, 0, 0};
  });
}

void release_cut_face_stencils() { g_stencils = SCutFaceStencils{}; }
