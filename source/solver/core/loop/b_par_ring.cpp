#include "solver/core/loop/b_par_ring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_bc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_face_mom.h"

double* RingFaceMomentum[3] = {nullptr, nullptr, nullptr};
std::vector<std::array<SRingSideCentres, 2>> RingSideCentres;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/b_par_ring";
constexpr const char* kRule = "---------------------------------------------------------------\n";
constexpr double kRelaxStart = 0.9;   // relax(pressure) up to kRampFirst
constexpr double kRelaxEnd = 0.1;     // relax(pressure) from kRampLast
constexpr int32_t kRampFirst = 20;
constexpr int32_t kRampMiddle = 70;
constexpr int32_t kRampLast = 120;

const char* const kBothForward = "                          --->                      --->\n";
const char* const kBothBackward = "                          <---                      <---\n";
const char* const kMixed[2][2] = {
    // [c][s]
    {"                          --->                     <-\n",
     "                          <-                       ---> (special case)\n"},
    {"                          ->                       <---\n",
     "                          <---                     ->   (special case)\n"},
};

}  // namespace

double ring_relax_pressure(double setting, int32_t it) {
  if (setting >= 0.0) return setting;
  if (it <= kRampFirst) return kRelaxStart;
  if (it >= kRampLast) return kRelaxEnd;
  const double phase = (it - kRampMiddle) * std::numbers::pi / (kRampLast - kRampFirst);
  return kRelaxEnd + (1.0 - std::sin(phase)) * (kRelaxStart - kRelaxEnd) / 2.0;
}

SRingUpstream ring_upstream_side(double F0, double F1, int32_t D) {
  if (F0 >= 0.0 && F1 >= 0.0) return {D, 0, D == 0 ? kBothForward : kBothBackward};
  SRingUpstream r{1 - D, 0, D == 1 ? kBothForward : kBothBackward};
  if (F0 < 0.0 && F1 > 0.0) {
    r.side = std::fabs(F1) >= std::fabs(F0) ? D : 1 - D;
    r.special = D == 0 ? 1 : 0;
  } else if (F0 > 0.0 && F1 < 0.0) {
    r.side = std::fabs(F0) >= std::fabs(F1) ? D : 1 - D;
    r.special = D == 1 ? 1 : 0;
  } else {
    return r;
  }
  r.line = kMixed[r.side][r.special];
  return r;
}

void fill_ring_par(SRing& ring, int32_t ring_index, const double mean[2][RING_VARIABLES], int32_t c, bool blend) {
  const double* up = mean[c];
  const double* down = mean[1 - c];
  double* par = ring.Ring_Par;
  if (!blend) {
    par[0] = down[0];  // the pressure comes from the downstream side
    for (int32_t i = 1; i < ring.n; ++i) par[i] = up[i];
    return;
  }
  ring.flag = 1;
  if (ring.TMF[0] < 0.0 || ring.TMF[1] < 0.0)
    slv_printf("ERROR: update_ParRing(): diagnosis of specialcase is wrong, nRing=%ld\n",
               static_cast<long>(ring_index));
  const double sum = std::fabs(ring.TMF[0]) + std::fabs(ring.TMF[1]);
  const double K = sum != 0.0 ? std::fabs(ring.TMF[1 - c]) / sum : 0.5;
  // Pressure, radial and axial momentum lean to the downstream side by K,
  // the circumferential momentum and the other variables to the upstream one.
  for (int32_t i = 0; i < ring.n; ++i) {
    const bool downstream_weighted = i == 0 || i == 1 || i == 3;
    par[i] = downstream_weighted ? K * down[i] + (1.0 - K) * up[i] : K * up[i] + (1.0 - K) * down[i];
  }
}

/* ============================ ring walks ============================ */

namespace {

double dot3(const double p[3], const double q[3]) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }

bool ring_printout() { return I_arr[i_slot::kRingPrintout] != 0; }

// No relaxation against the previous means in a run's first iteration and
// right after a mesh change.
bool relaxation_step() { return CurrentIteration != 0 && Flag_ReMeshering != 1; }

// A later step also excludes the iteration of the results last loaded or
// stored: its mass flows are not yet those of this mesh and state.
bool later_step() {
  return relaxation_step() && CurrentIteration != static_cast<int32_t>(a_arr[a_slot::kIteration]);
}

double axis_distance(const SUBDOMAIN* sd, const double p[3]) {
  const double d[3] = {p[0] - sd->axis_origin[0], p[1] - sd->axis_origin[1], p[2] - sd->axis_origin[2]};
  const double z = dot3(sd->axis_dir, d);
  return std::sqrt(std::max(0.0, dot3(d, d) - z * z));
}

// While the ring frames are taken at cell centres, a face's radial and
// circumferential momenta are carried from the radius of the rotating cell
// to that of the face by r_c / r_f, kept within [0.5, 2].
double face_radius_scale(const FACE_W* f) {
  const CV* cell = ring_face_cell(f);
  const CV* across = cell == f->l_cv ? f->r_cv : f->l_cv;
  const bool own_rotates = cell->subdomain->rotating != 0;
  const CV* rotor = own_rotates || across == nullptr ? cell : across;
  report_assertion(rotor->subdomain->rotating != 0, kModule, 139, nullptr);
  double centre[3];
  if (own_rotates)
    cell->brick->get_center(centre);
  else
    rotor->get_center(centre);
  const double r_c = axis_distance(rotor->subdomain, centre);
  const double r_f = axis_distance(rotor->subdomain, f->crd);
  if (2.0 * r_f < r_c) return 2.0;
  if (r_c < 0.5 * r_f) return 0.5;
  // A face and cell both on the axis (0 / 0) keep their values.
  return r_f > 0.0 ? r_c / r_f : 1.0;
}

// The face's cell state in ring components, scaled to the face radius.
int face_ring_state(const FACE_W* f, double* u) {
  const int n = absolute_cell_state(f, u);
  to_ring_components(f, u + 1, 1);
  if (I_arr[i_slot::kRingOption] == 0) {
    const double v = face_radius_scale(f);
    u[1] *= v;
    u[2] /= v;
  }
  return n;
}

// Only the pressure is relaxed: relax(others) is 1, which takes the other
// means as they are.
void relax_pressure_mean(double* mean, const double* previous, double relax_p) {
  if (previous == nullptr) return;
  mean[0] = (1.0 - relax_p) * previous[0] + relax_p * mean[0];
}

// Cartesian vector of ring components p[0..2] in the frame at face f
// (cell centres as the ring option asks).
void ring_to_cartesian(const FACE_W* f, const double p[3], double out[3]) {
  double e_r[3], e_theta[3], a[3];
  ring_frame_at_face(f, e_r, e_theta, a, 1);
  for (int k = 0; k < 3; ++k) out[k] = p[0] * e_r[k] + p[1] * e_theta[k] + p[2] * a[k];
}

// The exchanged momentum at face f in Cartesian form, relative to the frame
// of the face's cell. Only the frame's velocity along the face is taken
// off: the region's surface turns into itself, so the normal momentum, the
// piece's mass flux, is the same in either frame. Taken off whole (the
// frame's velocity at the cell's centre crosses a cut facet), water at rest
// got a flux through the rotor's pieces and none through the other side's,
// and the rings drove a flow to match them.
void exchanged_momentum(const FACE_W* f, const SRing& ring, double out[3]) {
  ring_to_cartesian(f, ring.Ring_Par + 1, out);
  double u[3];
  frame_velocity(ring_face_cell(f), nullptr, u);
  const double along = dot3(f->normal, u);
  for (int k = 0; k < 3; ++k) out[k] -= ring.Ring_Par[4] * (u[k] - along * f->normal[k]);
}

// Interface groups: consecutive rings with the same two subdomains.
struct RingGroups {
  int32_t group = -1;
  int32_t pair[2] = {0, 0};
  int32_t next(const SRing& ring) {
    if (group < 0 || ring.sd[0] != pair[0] || ring.sd[1] != pair[1]) {
      ++group;
      pair[0] = ring.sd[0];
      pair[1] = ring.sd[1];
    }
    return group;
  }
};

int32_t rotation_flag(int32_t subdomain) {
  return subdomain >= 0 && subdomain < nSubdom ? Subdom[subdomain].rotating : 0;
}

// Adds face f's area times its cell's distance and state (ring components
// at the cell's centre, not carried to the face's radius).
void add_side_centre(const FACE_W* f, SRingSideCentres& sum) {
  double u[RING_VARIABLES] = {};
  absolute_cell_state(f, u);
  to_ring_components(f, u + 1, 1);
  sum.distance += f->area * f->get_dist_cv1();
  for (int i = 1; i < 5; ++i) sum.values[i] += f->area * u[i];
}

}  // namespace

int average_ring_sides(int32_t r, double means[2][RING_VARIABLES]) {
  SRing& ring = Ring[r];
  double sum[2][RING_VARIABLES] = {};
  double area[2] = {0.0, 0.0};
  SRingSideCentres centres[2] = {};
  int32_t faces[2] = {0, 0};
  int orientation = 0;
  CRingFaceIter walk(r);
  int side = 0;
  for (const FACE_W* f = walk.First(&side); f != nullptr; f = walk.Next(&side)) {
    if (faces[0] + faces[1] == 0) {
      double n[3];
      ring_normal_at_face(f, &ring, n);
      orientation = dot3(f->normal, n) >= 0.0 ? 1 : 0;
    }
    double u[RING_VARIABLES];
    const int n = face_ring_state(f, u);
    for (int i = 0; i < n; ++i) sum[side][i] += f->area * u[i];
    add_side_centre(f, centres[side]);
    area[side] += f->area;
    ++faces[side];
  }
  const double relax_p = ring_relax_pressure(RingPressureRelaxation, CurrentIteration);
  if (r == 0 && !relaxation_step()) {
    slv_printf("Relaxation procedure on Rings: relax(pressure)=%g\n", relax_p);
    slv_printf("                               relax(others)  =%g\n", 1.0);
  }
  if (ring_printout())
    slv_printf("                          ff-count =%8d        ff-count =%8d\n", faces[0], faces[1]);
  if (RingSideCentres.size() != static_cast<size_t>(nRing)) RingSideCentres.assign(static_cast<size_t>(nRing), {});
  for (int k = 0; k < 2; ++k) {
    SRingSideCentres& c = RingSideCentres[static_cast<size_t>(r)][k];
    c = SRingSideCentres{};
    if (area[k] <= 0.0) continue;
    c.distance = centres[k].distance / area[k];
    for (int i = 0; i < 5; ++i) c.values[i] = centres[k].values[i] / area[k];
  }
  const int32_t n = std::min<int32_t>(ring.n, RING_VARIABLES);
  double* previous[2] = {ring.a, ring.b};
  for (int k = 0; k < 2; ++k) {
    for (int32_t i = 0; i < n; ++i) means[k][i] = area[k] != 0.0 ? sum[k][i] / area[k] : 0.0;
    if (relaxation_step() && n > 0) relax_pressure_mean(means[k], previous[k], relax_p);
    if (previous[k] != nullptr) std::copy(means[k], means[k] + n, previous[k]);
  }
  return orientation;
}

void modify_ParRing_by_TMF(int32_t r, int32_t c, int32_t /*orientation*/, int32_t special) {
  SRing& ring = Ring[r];
  double sigma1 = 0.0, sigma2 = 0.0;
  CRingFaceIter walk(r);
  walk.SetSide(1 - c);
  for (const FACE_W* f = walk.First(nullptr); f != nullptr; f = walk.Next(nullptr)) {
    double N[3], V[3];
    ring_to_cartesian(f, ring.c, N);
    exchanged_momentum(f, ring, V);
    sigma1 += dot3(f->normal, N) * f->area;
    sigma2 += dot3(f->normal, V) * f->area;
  }
  // Without faces, or with the ring normal along the faces, no normal
  // momentum can change the flow: the values stay as they are.
  if (sigma1 == 0.0) return;
  const double b = ring.TMF[c] - (special == 1 ? ring.TMF[1 - c] : 0.0);
  const double old_radial = ring.Ring_Par[1], old_axial = ring.Ring_Par[3];
  const double step = (-b - sigma2) / sigma1;
  for (int j = 0; j < 3; ++j) ring.Ring_Par[1 + j] += step * ring.c[j];
  if (old_radial * ring.Ring_Par[1] + old_axial * ring.Ring_Par[3] < 0.0)
    slv_printf("WARNING: modify_ParRing_by_TMF(): vector direction is changed, nRing=%ld\n", static_cast<long>(r));
}

namespace {

void print_ring_header(int32_t group, int32_t r, const SRing& ring) {
  slv_printf("%s", kRule);
  slv_printf("FF=%03d  Ring=%03d:         nsd      =%8d        nsd      =%8d\n", group, r, ring.sd[0], ring.sd[1]);
  slv_printf("                          I[87]    =%8d        I[87]    =%8d\n", rotation_flag(ring.sd[0]),
             rotation_flag(ring.sd[1]));
  slv_printf("                          TMF      =%-18.8fTMF   =%-18.8f\n", ring.TMF[0], ring.TMF[1]);
}

void print_ring_values(const SRing& ring, const double mean[2][RING_VARIABLES], double U_n) {
  for (long i = 0; i < 4; ++i)
    slv_printf("Par[%ld]=%-18.8f U[%ld]=%-18.8f   U[%ld]=%-18.8f \n", i, ring.Ring_Par[i], i, mean[0][i], i,
               mean[1][i]);
  slv_printf("Uwn   =%-18.8f\n\n", U_n / ring.Ring_Par[4]);
}

// The flow measure of each side: the target mass flows in a later step,
// the mean momenta along the ring normal in a first one.
void side_flow_measures(const SRing& ring, const double mean[2][RING_VARIABLES], int32_t D, bool later,
                        double F[2]) {
  if (later) {
    F[0] = D == 1 ? ring.TMF[0] : -ring.TMF[0];
    F[1] = D == 1 ? -ring.TMF[1] : ring.TMF[1];
    return;
  }
  for (int k = 0; k < 2; ++k) F[k] = dot3(ring.c, mean[k] + 1);
}

// The mass flow out of the face's cell through the face, its area
// included; 0 for a face that is no opening of the step.
double face_mass_flux(const FACE_W* f) {
  double q = 0.0;
  get_opening_face_flux(f, &q);
  return q;
}

void print_group_total(int32_t group, const double BMF[2]) {
  slv_printf("FF=%d                 BMF    =%-18.8f     BMF   =%-18.8f\n", group, BMF[0], BMF[1]);
  slv_printf("%s\n", kRule);
}

void print_ring_mass_flows(int32_t group, int32_t r, const SRing& ring, int32_t faces, const double bmf[2],
                           const double dS[2]) {
  slv_printf("%s", kRule);
  if (faces == 0) {
    slv_printf("FF=%d  Ring=%2d:        no ff-faces.\n", group, r);
  } else {
    slv_printf("FF=%d  Ring=%2d:       nsd   =%8d                nsd   =%8d\n", group, r, ring.sd[0], ring.sd[1]);
    slv_printf("                     I[87] =%8d                I[87] =%8d\n", rotation_flag(ring.sd[0]),
               rotation_flag(ring.sd[1]));
    slv_printf("                     bmf   =%-18.8f      bmf   =%-18.8f\n", bmf[0], bmf[1]);
    slv_printf("                     dS    =%-18.8f      dS    =%-18.8f\n", dS[0], dS[1]);
  }
  slv_printf("\n");
}

}  // namespace

int32_t calc_ring_mass_flows() {
  if (Ring == nullptr || nRing <= 0) return -1;
  const bool printout = ring_printout();
  RingGroups groups;
  int32_t group = -1;
  double BMF[2] = {0.0, 0.0};
  for (int32_t r = 0; r < nRing; ++r) {
    SRing& ring = Ring[r];
    const int32_t g = groups.next(ring);
    if (g != group) {
      if (printout && group >= 0) print_group_total(group, BMF);
      BMF[0] = BMF[1] = 0.0;
      group = g;
    }
    double bmf[2] = {0.0, 0.0}, dS[2] = {0.0, 0.0};
    int32_t faces = 0, side = 0;
    CRingFaceIter walk(r);
    for (const FACE_W* f = walk.First(&side); f != nullptr; f = walk.Next(&side), ++faces) {
      const double q = face_mass_flux(f);
      bmf[side] += q;
      dS[side] += f->area;
      BMF[side] += q;
    }
    if (printout) print_ring_mass_flows(group, r, ring, faces, bmf, dS);
    for (int k = 0; k < 2; ++k) ring.TMF[k] = -bmf[k];
  }
  if (printout) print_group_total(group, BMF);
  return group;
}

void update_ParRing() {
  const bool later = later_step();
  const bool printout = ring_printout();
  bool any_special = false;
  RingGroups groups;
  for (int32_t r = 0; Ring != nullptr && r < nRing; ++r) {
    SRing& ring = Ring[r];
    if (ring.Ring_Par == nullptr) continue;
    const int32_t group = groups.next(ring);
    if (printout) print_ring_header(group, r, ring);
    double mean[2][RING_VARIABLES] = {};
    const int32_t D = average_ring_sides(r, mean);
    double F[2];
    side_flow_measures(ring, mean, D, later, F);
    const SRingUpstream up = ring_upstream_side(F[0], F[1], D);
    if (printout) slv_printf("%s", up.line);
    any_special = any_special || up.special == 1;
    fill_ring_par(ring, r, mean, up.side, later && up.special == 1);
    if (later) modify_ParRing_by_TMF(r, up.side, D, up.special);
    ring.flag = 0;
    const double U_n = dot3(ring.c, ring.Ring_Par + 1);
    if (!later && up.special == 1) {
      // Flow entering from both sides in a first step: only the momentum
      // along the ring is exchanged.
      ring.flag = 1;
      for (int j = 0; j < 3; ++j) ring.Ring_Par[1 + j] -= U_n * ring.c[j];
    }
    if (printout) print_ring_values(ring, mean, U_n);
  }
  if (any_special) slv_printf("WARNING! Special case on rings. %s(%d)\n", kModule, 640);
}

int get_ring_face_values(const FACE_W* F, double* values, double* flux) {
  const SRing& ring = Ring[nRing_ff[F->fid - fw_kind_start(FW_KIND_FF)]];
  const CV* cell = ring_face_cell(F);
  const SUBDOMAIN* sd = cell->subdomain;
  const int side = sd->index == ring.sd[1] ? 1 : 0;
  double g[3];
  get_gravity_vector(g);
  values[0] = ring.Ring_Par[0] - dot3(g, F->crd) * sd->rho_ref;
  exchanged_momentum(F, ring, values + 1);
  // The ring holds as many values as the cells it was sized from.
  const int32_t n = std::min(std::min<int32_t>(sd->n_active, ring.n), RING_VARIABLES);
  for (int32_t i = 4; i < n; ++i) values[i] = ring.Ring_Par[i];
  *flux = dot3(F->normal, values + 1);
  const int32_t slot = Face_fo.fid_map != nullptr ? Face_fo.fid_map[F->fid] : -1;
  for (int k = 0; slot >= 0 && k < 3; ++k)
    if (RingFaceMomentum[k] != nullptr) RingFaceMomentum[k][slot] = values[1 + k];
  if (ring.flag != 0) return 1;
  if (!later_step()) return *flux > 0.0 ? 1 : 0;
  const double own = ring.TMF[side], other = ring.TMF[1 - side];
  return own > 0.0 || (other < 0.0 && std::fabs(other) > std::fabs(own)) ? 1 : 0;
}

namespace {

// The weight of the other side's state in the velocity the shear acts
// towards: the own cell's distance to the face over the distance between
// the own centre and the other side's centres along the normal (the own
// distance plus the other side's mean one), so that the wall term, which
// divides by the own distance, takes the jump over the whole distance.
// Half-way (equal distances) when a distance is not known.
double other_side_weight(double own_distance, double other_distance) {
  return own_distance > 0.0 && other_distance > 0.0 ? own_distance / (own_distance + other_distance) : 0.5;
}

const SRingSideCentres* side_centres(int32_t r, int side) {
  if (r < 0 || static_cast<size_t>(r) >= RingSideCentres.size()) return nullptr;
  const SRingSideCentres& c = RingSideCentres[static_cast<size_t>(r)][side];
  return c.values[4] > 0.0 ? &c : nullptr;
}

}  // namespace

// The velocity a ring piece's shear acts towards, in the frame of its
// cell: on the line from the cell's centre to the other side's centres, at
// the face, so that the shear is the difference of the two over the
// distance between them (the own distance plus the other side's mean one).
// The other side's mean is put in the frame of the piece's centre and the
// frame's velocity there is taken off, so that either side sees the same
// jump of the absolute velocity. The shear takes the other side's mean at
// its cells' centres: carried to the ring's radius as if its water turned
// rigidly, it put the ring's velocity ahead of a circular Couette flow and
// the ring pushed the water outside it. Half-way between the two sides
// over twice the own distance, the shear grew without bound on cut cells
// whose centres lie close to the ring, and the flow across the ring ran
// some 7 % ahead once the cells were refined.
void get_ring_face_shear_velocity(const FACE_W* F, double u[3]) {
  const int32_t r = nRing_ff[F->fid - fw_kind_start(FW_KIND_FF)];
  const SRing& ring = Ring[r];
  const CV* cell = ring_face_cell(F);
  double mean[RING_VARIABLES] = {};
  if (ring.a != nullptr && ring.b != nullptr && ring.n > 4) {
    const int own_side = cell->subdomain->index == ring.sd[1] ? 1 : 0;
    const double* other = own_side == 1 ? ring.a : ring.b;
    double own[RING_VARIABLES] = {};
    absolute_cell_state(F, own);
    to_ring_components(F, own + 1, 0);
    const SRingSideCentres* centres = side_centres(r, 1 - own_side);
    const double* across = centres != nullptr ? centres->values : other;
    const double w = centres != nullptr ? other_side_weight(F->get_dist_cv1(), centres->distance) : 0.5;
    for (int i = 1; i < 5; ++i) mean[i] = own[i] + w * (across[i] - own[i]);
  } else {
    std::copy(ring.Ring_Par, ring.Ring_Par + 5, mean);
  }
  const double rho = mean[4] > 0.0 ? mean[4] : cell->U[4];
  double e_r[3], e_theta[3], a[3], w[3];
  ring_frame_at_face(F, e_r, e_theta, a, 0);
  frame_velocity(cell, F->crd, w);
  for (int k = 0; k < 3; ++k) u[k] = (mean[1] * e_r[k] + mean[2] * e_theta[k] + mean[3] * a[k]) / rho - w[k];
}

void bind_ring_services() {
  BcModelKernels.ring_face_bc = get_ring_face_values;
  BcModelKernels.ring_face_shear = get_ring_face_shear_velocity;
}
