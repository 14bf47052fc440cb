#include "solver/core/models/v_openings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/b_pgv.h"
#include "common/services/c_solver_log.h"
#include "common/properties/substance.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_fan_table.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_util.h"
#include "solver/dll/sw_form.h"

namespace {

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

double opening_rate(double flow, bool has_multiplier, double multiplier, double total_area) {
  if (!(total_area > 0.0)) return 0.0;
  return (has_multiplier ? flow * multiplier : flow) / total_area;
}

void scale_along(const double d[3], const double v[3], double q, double out[3]) {
  const double along = dot3(d, v);
  const double s = along != 0.0 ? q / along : 0.0;
  for (int i = 0; i < 3; ++i) out[i] = s * d[i];
}

void add_normal_part(const double t[3], const double v[3], double q, double w, double out[3]) {
  const double n = q - w * dot3(t, v);
  for (int i = 0; i < 3; ++i) out[i] = t[i] + n * v[i];
}

const double* calc_swirl_velocity(int32_t axis_type, double omega, double v_radial,
                                  const double cyl[6], const double* matrix, double out[3]) {
  double local[3] = {0.0, 0.0, 0.0};
  const double r = cyl[PT_R];
  if (r > 0.0 && axis_type >= 0 && axis_type <= 2) {
    const int32_t ia = (axis_type + 1) % 3, ib = (axis_type + 2) % 3;
    const double ea = cyl[ia] / r, eb = cyl[ib] / r;
    local[ia] = v_radial * ea - omega * r * eb;
    local[ib] = v_radial * eb + omega * r * ea;
  }
  return mat3_mul_vec(matrix, local, out);
}

SDuctSize developed_profile_size(const double lengths[2], bool rectangular, bool two_dimensional) {
  double D = lengths[0];
  if (rectangular) {
    const double a = lengths[0], b = lengths[1];
    D = a + b != 0.0 ? 2.0 * a * b / (a + b) : 0.0;
  }
  const double area_factor = rectangular ? 0.78539815 : 0.785398163397448279;
  return {D, two_dimensional ? D : area_factor * D * D};
}

SDevelopedFlow calc_fully_developed_profile(const SDuctSize& size, bool two_dimensional, double y, double rho,
                                            double G, double mu) {
  SDevelopedFlow flow{0.0, 0.0, 0.0};
  if (!(size.D > 0.0) || !(size.S > 0.0) || !(rho > 0.0) || !(mu > 0.0)) return flow;
  int32_t turbulent = 0;
  DuctFlowProfile(two_dimensional ? 0 : 1, mu, rho, size.D, size.S, 0.0, G * size.S, y, 0, &flow.V, &flow.k,
                  &flow.eps, &turbulent);
  return flow;
}

double ideal_sound_speed(double Cp, double molar_mass, double T) {
  if (!(molar_mass > 0.0)) return 0.0;
  const double R_M = OPENING_GAS_CONSTANT / molar_mass;
  if (!(Cp > R_M) || !(T > 0.0)) return 0.0;
  const double gamma = Cp / (Cp - R_M);
  return std::sqrt(gamma * R_M * T);
}

bool inflow_chokes(const double mass_flux[3], double rho, double c) {
  if (!(c > 0.0) || !(rho > 0.0)) return false;
  return std::sqrt(dot3(mass_flux, mass_flux)) / (rho * c) > 0.99;
}

void condition_turbulence(const SConditionTurbulence& t, double speed, double ref_velocity,
                          double Cmu, double* k, double* eps) {
  if (t.mode != 200) {
    *k = t.k;
    *eps = t.eps;
    return;
  }
  if (!(t.length > 0.0)) {
    *k = *eps = 0.0;
    return;
  }
  double U = speed;
  if (U == 0.0) U = ref_velocity;
  if (U == 0.0) U = 1.0;
  *k = 1.5e-4 * t.intensity * t.intensity * U * U;
  *eps = std::pow(Cmu, 0.75) * std::pow(*k, 1.5) / t.length;
}

double fan_rate(bool first_side, double m_dot_v, double w, double density) {
  double rate = std::fabs(m_dot_v / density * w);
  if (rate == 0.0 || !std::isfinite(rate)) rate = 1.0;
  return first_side ? rate : -rate;
}

void fan_mass_flux(bool direction_given, const double d[3], const double v[3], double rate,
                   double area, double out[3]) {
  if (!direction_given) {
    for (int i = 0; i < 3; ++i) out[i] = rate * v[i];
    return;
  }
  scale_along(d, v, area > 0.0 ? rate / area : 0.0, out);
}

void pressure_opening_add(int32_t subtype, SPressureOpeningSums& sums, const double m[3],
                          double rho, const double v[3], double w) {
  const double along = dot3(m, v);
  const bool counts = subtype == 200 ? along < 0.0 : along >= 0.0;
  if (!counts || !(rho > 0.0)) return;
  sums.weighted += dot3(m, m) / (2.0 * rho) * w;
  sums.weight += w;
}

void pressure_opening_close(int32_t subtype, SPressureOpeningSums& sums, bool rotating,
                            double total_area) {
  if (sums.weight == 0.0) return;
  sums.mean = sums.weighted / sums.weight;
  if (subtype == 201 && rotating && total_area > 0.0 &&
      sums.weight / total_area < 0.2999999999999999889)
    sums.mean = 0.0;
}

double pressure_opening_pressure(int32_t subtype, double p, double m_dot_v, double mean) {
  if (subtype == 200) return m_dot_v >= 0.0 ? p : p - mean;
  if (subtype == 201) return m_dot_v >= 0.0 ? p + mean : p;
  return p;
}

namespace {

// The iterations at which an opening's density is formed afresh.
bool density_refresh(int32_t iteration) {
  return iteration == 10 || iteration == 15 || iteration == 18 || iteration > 20;
}

double remembered_by_pressure(const SDensityMemory& in, double* stored) {
  double rho = in.fresh;
  if (*stored > 0.0) {
    rho = *stored;
  } else if (in.iteration != 0) {
    rho = *stored = in.cell_rho;
  }
  if (in.iteration == 0) return rho;
  const bool refresh = density_refresh(in.iteration) && in.iteration != in.skip_iteration;
  rho = 0.95 * *stored + 0.05 * (refresh ? in.fresh : rho);
  return *stored = rho;
}

double remembered_by_speed(const SDensityMemory& in, double* stored) {
  double rho = *stored > 0.0 ? *stored : in.fresh;
  if (!(*stored > 0.0) && in.iteration != 0)
    rho = *stored = in.speed != 0.0 ? in.cell_mass_flux / std::fabs(in.speed) : in.cell_rho;
  if (in.iteration == 0 || density_refresh(in.iteration)) rho = in.fresh;
  if (in.iteration == 0) return rho;
  rho = 0.9 * *stored + 0.1 * rho;
  return *stored = rho;
}

}  // namespace

double remembered_density(const SDensityMemory& in, double* stored) {
  const int32_t kind = in.subtype % 100;
  return kind == 3 ? remembered_by_speed(in, stored) : remembered_by_pressure(in, stored);
}

int32_t pressure_opening_period(const int32_t base_counts[3], int64_t cells) {
  const int32_t M = std::max({base_counts[0], base_counts[1], base_counts[2]});
  const double V = static_cast<double>(base_counts[0]) * base_counts[1] * base_counts[2];
  if (!(V > 0.0) || cells <= 0) return 1;
  const double P = std::ceil(2.0 * M * std::cbrt(static_cast<double>(cells) / V));
  return std::max(1, static_cast<int32_t>(P));
}

void normalise_fractions(double* y, int32_t n) {
  if (n <= 0) return;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += y[i];
  if (sum != 0.0)
    for (int32_t i = 0; i < n; ++i) y[i] /= sum;
  double others = 0.0;
  for (int32_t i = 0; i < n - 1; ++i) others += y[i];
  y[n - 1] = 1.0 - others;
}

int32_t form_inflow_state(const SInflowForm& f, bool choking_test, double p, double p_choke) {
  double m[3], rho = 0.0, c = 0.0;
  f.form(f.context, p, m, &rho, &c);
  if (!choking_test || !inflow_chokes(m, rho, c)) return 0;
  f.form(f.context, p_choke, m, &rho, &c);
  return 1;
}

// ---- openings on the faces of the mesh ----
namespace {

const char kModule[] = "source/SOLVER/solver/v_bodybc";

// Parameter ids of the openings.
constexpr int32_t kPidTemperature = 1;
constexpr int32_t kPidChokePressure = 6;
constexpr int32_t kPidSwirlOmega = 116, kPidSwirlRadial = 117;
constexpr int32_t kPidMultiplier = 1036;
constexpr int32_t kScaleAccumulator = 4;  // the condition's factor
constexpr int32_t kMeanAccumulator = 1;   // mean dynamic pressure of 200 and 201
constexpr int32_t kMemoryValue = 3;       // per-face density of the value record

// The rate parameter and the first of the direction triple of a subtype
// (mass flow, volume flow, velocity, Mach number).
struct SRateIds {
  int32_t rate, direction;
};
constexpr SRateIds kRateIds[4] = {{108, 110}, {109, 113}, {106, 100}, {107, 103}};

// A direction triple given: any direction mode but 0 (normal) and 2
// (normal with swirl), as the intake reads the triple for those.
bool direction_given(const CBoundaryCondition& bc) { return bc.directionMode != 0 && bc.directionMode != 2; }

double cell_density(const CV* cv) { return cv->U[4]; }

// Everything an inflow or outflow needs to form its mass flux.
struct SOpeningFlow {
  CBoundaryCondition* bc;
  const SFaceEntry* e;
  int32_t kind;   // subtype % 100: 0 mass, 1 volume, 2 velocity, 3 Mach
  bool outflow;
};

// The rate of the opening before the density (and sound speed) are applied.
double opening_flow_rate(const SOpeningFlow& f) {
  const CBoundaryCondition& bc = *f.bc;
  const double* point = f.e->point;
  double q = bc.ParamValue(kRateIds[f.kind].rate, point);
  if (f.kind <= 1) {
    double multiplier = 0.0;
    const bool has = bc.EvaluateParam(kPidMultiplier, point, &multiplier) != 0;
    q = opening_rate(q, has, multiplier * bc.accumulators[kScaleAccumulator], bc.scanValues[0]);
  }
  return f.outflow ? -q : q;
}

// The rate's factor to a mass flux: mass flow 1, volume flow and
// velocity the density, Mach number the sound speed and density.
double mass_flux_factor(const SOpeningFlow& f, double rho, double c) {
  return f.kind == 0 ? 1.0 : f.kind == 3 ? c * rho : rho;
}

bool developed_inflow(const SOpeningFlow& f) { return f.bc->developedProfile != 0 && !f.outflow; }

// The profile an inflow's faces follow: the duct size, the viscosity at
// the face and the mean mass flux of the opening's rate.
struct SDevelopedInput {
  SDuctSize size;
  bool flat;
  double mu, G;
};

// A two-dimensional task's depth: the domain's extent along its flat axis,
// which every cell spans; 0 without a mesh.
double plane_task_depth() {
  const int32_t a = I_arr[i_slot::kPlane] - 1;
  if (a < 0 || a > 2 || BasePlanes[a] == nullptr || nBase[a] <= 0) return 0.0;
  return BasePlanes[a][nBase[a]] - BasePlanes[a][0];
}

// The duct an inflow's profile is laid over: the given sizes, else, in a
// two-dimensional task, the plane channel whose height is the faces' area
// across the flow over the task's depth (the round duct of that area would
// be another duct), else the round duct of the faces' area. Across the
// flow: the length of the faces' summed area vectors, as a rim face that
// stands for the opening and the wall beside it has a larger area than
// its share of the opening.
void developed_lengths(const CBoundaryCondition& bc, bool flat, double lengths[2], bool* rectangular) {
  bc.ProfileSize(lengths, rectangular);
  const double depth = plane_task_depth();
  if (!flat || bc.profileLengths[0] > 0.0 || !(depth > 0.0)) return;
  lengths[0] = std::sqrt(dot3(&bc.profileFaceSums[4], &bc.profileFaceSums[4])) / depth;
  lengths[1] = 0.0;
  *rectangular = false;
}

// A face of the opening in a two-dimensional task: its centre, its flow
// weight (v . n) A and its id.
struct SProfileFace {
  const double* centre;
  double weight;
  int32_t fid;
};

// Across a rim face of a two-dimensional opening (one that stands for the
// opening and the wall beside it, tilted between the two), the offset of
// the opening's own part from the faces' centroid: the face's flow weight
// over the task's depth is that part's width, and it lies at the end of
// the face's cell towards the centroid. `t` is the unit direction across
// the flow in the plane, `centroid` the centroid's coordinate along it.
double rim_part_offset(const std::array<double, 6>& cell, double weight, const double t[3], double centroid) {
  double lo = 0.0, hi = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    lo += t[i] * (t[i] >= 0.0 ? cell[2 * i] : cell[2 * i + 1]);
    hi += t[i] * (t[i] >= 0.0 ? cell[2 * i + 1] : cell[2 * i]);
  }
  lo -= centroid;
  hi -= centroid;
  // A cell across the centroid holds the opening's middle.
  if (lo < 0.0 && hi > 0.0) return 0.0;
  const double depth = plane_task_depth();
  const double width = depth > 0.0 ? std::min(hi - lo, std::fabs(weight) / depth) : hi - lo;
  return std::fabs(lo) < std::fabs(hi) ? lo + 0.5 * width : hi - 0.5 * width;
}

// A face's distance from the profile's axis, in a two-dimensional task
// from its centre plane: the plane through the faces' centroid along their
// mean normal and the flat axis (for a rim face, of its opening part).
double profile_distance(const CBoundaryCondition& bc, const SProfileFace& face, bool flat) {
  const int32_t a = I_arr[i_slot::kPlane] - 1;
  const double area = bc.profileFaceSums[0];
  if (!flat || a < 0 || a > 2 || !(area > 0.0)) return bc.ProfileRadius(face.centre);
  double d[3], n[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = face.centre[i] - bc.profileFaceSums[1 + i] / area;
    n[i] = bc.profileFaceSums[4 + i];
  }
  d[a] = n[a] = 0.0;
  const double nn = dot3(n, n);
  if (!(nn > 0.0)) return std::sqrt(dot3(d, d));
  const double along = dot3(d, n) / nn;
  for (int i = 0; i < 3; ++i) d[i] -= along * n[i];
  const auto rim = bc.profileRimCells.find(face.fid);
  if (rim == bc.profileRimCells.end()) return std::sqrt(dot3(d, d));
  // Across the flow: normal to the mean normal in the plane.
  double t[3] = {0.0, 0.0, 0.0};
  t[(a + 1) % 3] = n[(a + 2) % 3] / std::sqrt(nn);
  t[(a + 2) % 3] = -n[(a + 1) % 3] / std::sqrt(nn);
  double centroid = 0.0;
  for (int i = 0; i < 3; ++i) centroid += t[i] * bc.profileFaceSums[1 + i] / area;
  return std::fabs(rim_part_offset(rim->second, face.weight, t, centroid));
}

SDevelopedInput developed_input(const SOpeningFlow& f, double rho, double c) {
  const CBoundaryCondition& bc = *f.bc;
  const bool flat = I_arr[i_slot::kPlane] != 0;
  const CV* cv = f.e->cell;
  double y[U_DIM_MAX] = {};
  calc_condition_mass_fractions(&bc, cv, f.e->point, y);
  const double mu = get_DynVisc_cv(cv, calc_P_abs(cv, cv->U[0]), bc.ParamValue(1, f.e->point), y);
  double lengths[2];
  bool rectangular = false;
  developed_lengths(bc, flat, lengths, &rectangular);
  return {developed_profile_size(lengths, rectangular, flat), flat, mu,
          opening_flow_rate(f) * mass_flux_factor(f, rho, c)};
}

// The fully developed profile of an inflow at its face, for the mean mass
// flux of its rate.
SDevelopedFlow developed_flow(const SOpeningFlow& f, double rho, double c) {
  const SDevelopedInput in = developed_input(f, rho, c);
  const SProfileFace face{f.e->face->crd, f.e->w, f.e->face->fid};
  return calc_fully_developed_profile(in.size, in.flat, profile_distance(*f.bc, face, in.flat), rho, in.G, in.mu);
}

// The factor a mass or volume flow profile is scaled by so that the
// condition's faces together pass the set flow. The profile is laid over
// the round duct of the opening's size, so faces beyond its radius (the
// corners of a rectangular opening) pass nothing and the faces within
// would pass less than the set flow. Formed once per condition from the
// first face with a flow and a density, from its viscosity: the sum over
// the faces of G w against the sum of rho V w. When the profile passes
// nothing over the faces the flow is lost, which is said once.
double developed_flow_scale(const SOpeningFlow& f, double rho, double c) {
  CBoundaryCondition& bc = *f.bc;
  if (bc.profileFlowScale > 0.0) return bc.profileFlowScale;
  const SDevelopedInput in = developed_input(f, rho, c);
  double set = 0.0, passed = 0.0;
  for (size_t i = 0; i + 3 < bc.profileFaces.size(); i += 4) {
    const double* centre = &bc.profileFaces[i];
    const double w = centre[3];
    const size_t k = i / 4;
    const SProfileFace face{centre, w, k < bc.profileFaceIds.size() ? bc.profileFaceIds[k] : -1};
    const SDevelopedFlow flow =
        calc_fully_developed_profile(in.size, in.flat, profile_distance(bc, face, in.flat), rho, in.G, in.mu);
    set += in.G * w;
    passed += rho * flow.V * w;
  }
  // No flow set yet (or no faces, or no density): nothing to scale, and
  // the factor is formed at the first face that has them.
  if (set == 0.0 || !(rho > 0.0) || !std::isfinite(set)) return 1.0;
  const double scale = set / passed;
  if (passed != 0.0 && std::isfinite(scale) && scale > 0.0) return bc.profileFlowScale = scale;
  slv_printf("Warning: the fully developed profile of condition %d passes no flow over its faces; "
             "check the profile's sizes\n", static_cast<int>(bc.index));
  return bc.profileFlowScale = 1.0;
}

// The mass flux of an opening at density rho and sound speed c.
void opening_mass_flux(const SOpeningFlow& f, double rho, double c, double m[3]) {
  const CBoundaryCondition& bc = *f.bc;
  const double* v = f.e->values;
  if (developed_inflow(f)) {
    // A velocity or Mach number keeps its profile as given (the mean speed
    // of the round duct, so each face's speed stays what it names); a mass
    // or volume flow is what the faces pass together.
    const double scale = f.kind <= 1 ? developed_flow_scale(f, rho, c) : 1.0;
    const double flux = bc.accumulators[kScaleAccumulator] * rho * scale * developed_flow(f, rho, c).V;
    for (int i = 0; i < 3; ++i) m[i] = flux * v[i];
    return;
  }
  const double q = opening_flow_rate(f);
  double out[3];
  if (direction_given(bc)) {
    const int32_t id = kRateIds[f.kind].direction;
    const double given[3] = {bc.ParamValue(id, f.e->point), bc.ParamValue(id + 1, f.e->point),
                             bc.ParamValue(id + 2, f.e->point)};
    double d[3];
    apply_coord_rotation(bc.coordinates, given, d);
    if (f.kind <= 1) {
      scale_along(d, v, q, out);
    } else {
      for (int i = 0; i < 3; ++i) out[i] = d[i];
    }
  } else {
    double t[3];
    calc_swirl_velocity(bc.cylinderAxis, bc.ParamValue(kPidSwirlOmega, f.e->point),
                        bc.ParamValue(kPidSwirlRadial, f.e->point), f.e->point, bc.coordinates, t);
    if (f.kind == 0) {
      for (double& x : t) x *= rho;
    }
    add_normal_part(t, v, q, f.kind <= 1 ? f.e->w : 1.0, out);
  }
  const double after = mass_flux_factor(f, rho, c);
  for (int i = 0; i < 3; ++i) m[i] = out[i] * after;
}

bool carries_turbulence(const SUBDOMAIN* sd) {
  return sd->turb_model >= 0 && sd->first_turb > 0 && sd->first_turb + 1 < FACE_STATE_SIZE;
}

void put_turbulence(const CFlowCondition& bc, const SFaceEntry& e, double rho, double* value) {
  const SUBDOMAIN* sd = e.cell->subdomain;
  if (!carries_turbulence(sd)) return;
  SConditionTurbulence t{bc.turbulenceChoice, bc.ParamValue(201, e.point), bc.ParamValue(202, e.point),
                         bc.ParamValue(203, e.point), bc.ParamValue(204, e.point)};
  const double m = std::sqrt(dot3(&value[1], &value[1]));
  double k = 0.0, eps = 0.0;
  condition_turbulence(t, rho > 0.0 ? m / rho : 0.0, sd->MWS, a_arr[a_slot::kTurbulentViscosity], &k, &eps);
  value[sd->first_turb] = rho * k;
  value[sd->first_turb + 1] = rho * eps;
}

// The turbulence of a developed inflow: the profile's, times density.
void put_developed_turbulence(const SOpeningFlow& f, double rho, double c, double* value) {
  const SUBDOMAIN* sd = f.e->cell->subdomain;
  if (!carries_turbulence(sd)) return;
  const SDevelopedFlow flow = developed_flow(f, rho, c);
  value[sd->first_turb] = rho * flow.k;
  value[sd->first_turb + 1] = rho * flow.eps;
}

// Density, rho T and the species of a face state.
void put_fluid(const SUBDOMAIN* sd, double rho, double T, const double* y, double* value) {
  value[4] = rho;
  value[5] = rho * T;
  if (sd->first_species <= 5) return;
  for (int32_t i = 0; i < sd->NC && sd->first_species + i < FACE_STATE_SIZE; ++i)
    value[sd->first_species + i] = rho * y[i];
}

// The real-air state of an opening in the hypersonic mode at pressure p
// (absolute) and temperature T: density, energy, sound speed and the
// adiabatic index of the real-air library.
struct SRealAir {
  double rho, e, c, gamma;
};

bool RealAirFailureLogged = false;

// Fills slots 4 and 5 (rho and rho e), the species (rho y_i) and the
// region's real-air slots (mu, T, Cp, Pr, gamma, M, unscaled) of a face
// state from the library's state at p and T. Where the library gives no
// state the run cannot go on without inventing one: the first failure is
// logged, the run is asked to stop, and false leaves the state untouched.
bool put_real_air(const SUBDOMAIN* sd, double p, double T, const double* y, double* value, SRealAir* air) {
  double block[U_DIM_MAX] = {};
  const int32_t species = std::clamp(sd->NC, 0, U_DIM_MAX - kRealAirValues - 1);
  for (int32_t i = 0; i < species; ++i) block[i] = y[i];
  SRealAir out{0.0, 0.0, 0.0, 0.0};
  const bool fits = nSpecies >= 0 && nSpecies + 1 + kRealAirValues <= U_DIM_MAX &&
                    has_real_air_slots(*sd) && sd->first_hyper + kRealAirValues <= FACE_STATE_SIZE;
  if (!fits || Eq_PT(p, T, &out.rho, &out.c, block, &out.e) == 0 || !(out.rho > 0.0)) {
    if (!RealAirFailureLogged)
      slv_printf("ERROR: the real-air state of an opening cannot be formed at p = %g Pa, T = %g K; "
                 "the calculation stops\n", p, T);
    RealAirFailureLogged = true;
    SolverStopState = kSolverStopNoSave;
    return false;
  }
  const double* real = block + nSpecies + 1;
  out.gamma = real[kRealAirGamma];
  value[4] = out.rho;
  value[5] = out.rho * out.e;
  for (int32_t i = 0; i < sd->NC && sd->first_species + i < FACE_STATE_SIZE; ++i)
    value[sd->first_species + i] = out.rho * y[i];
  for (int32_t j = 0; j < kRealAirValues; ++j) value[sd->first_hyper + j] = real[j];
  *air = out;
  return true;
}

// An inflow's state at one pressure; the choking test may form it twice.
struct SInflowState {
  SOpeningFlow flow;
  double T;
  const double* y;
  double* value;
  bool formed;
  double c;  // the sound speed of the last forming
};

bool remembers_density(const SOpeningFlow& f) {
  return f.e->cell->subdomain->compressibility != 0 && f.kind >= 1 && f.e->count > kMemoryValue;
}

// The sound speed of a face state of the compressible mode at pressure p:
// the mixture's, from the energy density when the energy is the variable.
double mixture_sound_speed(const SUBDOMAIN* sd, double p, double rho, const double* value) {
  const double* species = value + sd->first_species;
  const double* real_air = real_air_block(value, sd);
  return calc_Csound_comp(EnergyForm != 0 ? calc_E_comp(p, rho, species, real_air) : p, rho, species, real_air);
}

// The density an opening of a compressible-flagged region uses, kept per
// face in the entry's fourth double; `fresh` where no memory applies.
double opening_density(const SOpeningFlow& f, double fresh, double c) {
  if (!remembers_density(f)) return fresh;
  const CV* cv = f.e->cell;
  const double speed = f.bc->ParamValue(kRateIds[f.kind].rate, f.e->point) * (f.kind == 3 ? c : 1.0);
  const SDensityMemory memory{f.bc->bcKind, CurrentIteration, -1, cell_density(cv),
                              std::sqrt(dot3(&cv->U[1], &cv->U[1])), speed, fresh};
  return remembered_density(memory, &f.e->values[kMemoryValue]);
}

// Forms the state at pressure p. The density memory takes part in the
// first forming only, so that a choked inflow formed again does not blend
// its memory twice.
void form_inflow(void* context, double p, double m[3], double* rho_out, double* sound) {
  SInflowState& s = *static_cast<SInflowState*>(context);
  const CV* cv = s.flow.e->cell;
  double c = ideal_sound_speed(calc_Cp(cv, p, s.T, s.y), 1.0 / calc_inv_molar_mass(cv, s.y), s.T);
  double rho = calc_density(cv, p, s.T, s.y);
  if (!s.formed) rho = opening_density(s.flow, rho, c);
  s.formed = true;
  put_fluid(cv->subdomain, rho, s.T, s.y, s.value);
  if (CompressibleRun != 0) c = mixture_sound_speed(cv->subdomain, p, rho, s.value);
  opening_mass_flux(s.flow, rho, c, m);
  for (int i = 0; i < 3; ++i) s.value[1 + i] = m[i];
  *rho_out = rho;
  *sound = s.c = c;
}

// The pressure an inflow's density is formed at, absolute.
double inflow_pressure(const SFaceEntry& e, int32_t kind) {
  if (kind != 0) return calc_P_abs(e.cell, calc_face_mean_pressure(e.face));
  return calc_P_abs(e.cell, e.cell->U[0]) + calc_rho_g_r(e.cell, e.face->crd);
}

// An inflow of the hypersonic mode: the real-air state at the given
// pressure and temperature; a Mach rate takes the library's sound speed.
int32_t hyper_inflow_values(CBoundaryCondition& bc, const SFaceEntry& e, const double* y, double* value) {
  const SOpeningFlow f{&bc, &e, bc.bcKind % 100, false};
  const double p = bc.ParamValue(kPidChokePressure, e.point);
  SRealAir air{};
  if (!put_real_air(e.cell->subdomain, p, bc.ParamValue(kPidTemperature, e.point), y, value, &air)) return 0;
  opening_mass_flux(f, air.rho, air.c, &value[1]);
  value[0] = p;
  if (developed_inflow(f))
    put_developed_turbulence(f, air.rho, air.c, value);
  else
    put_turbulence(bc, e, air.rho, value);
  return 1;
}

int32_t inflow_values(CBoundaryCondition& bc, const SFaceEntry& e, double* value) {
  const SOpeningFlow f{&bc, &e, bc.bcKind % 100, false};
  double y[U_DIM_MAX] = {};
  calc_condition_mass_fractions(&bc, e.cell, e.point, y);
  if (HypersonicMode != 0) return hyper_inflow_values(bc, e, y, value);
  SInflowState s{f, bc.ParamValue(kPidTemperature, e.point), y, value, false, 0.0};
  if (CompressibleRun != 0) {
    // The inflow pressure is given and fills slot 0; no choking test and
    // no density memory in this mode.
    const double p = bc.ParamValue(kPidChokePressure, e.point);
    s.formed = true;
    double m[3], rho = 0.0, c = 0.0;
    form_inflow(&s, p, m, &rho, &c);
    value[0] = p;
  } else {
    const bool choking = e.cell->subdomain->compressibility != 0;
    form_inflow_state(SInflowForm{&s, form_inflow}, choking, inflow_pressure(e, f.kind),
                      bc.ParamValue(kPidChokePressure, e.point));
  }
  if (developed_inflow(f))
    put_developed_turbulence(f, value[4], s.c, value);
  else
    put_turbulence(bc, e, value[4], value);
  return 1;
}

int32_t outflow_values(CBoundaryCondition& bc, const SFaceEntry& e, double* value) {
  const SOpeningFlow f{&bc, &e, bc.bcKind % 100, true};
  const CV* cv = e.cell;
  for (int32_t i = 0; i < FACE_STATE_SIZE; ++i) value[i] = 0.0;
  const double c = f.kind == 3 ? calc_sound_speed(cv, cv->U) : 0.0;
  const bool compressible = CompressibleRun != 0;
  opening_mass_flux(f, compressible ? cell_density(cv) : opening_density(f, cell_density(cv), c), c, &value[1]);
  if (compressible) value[4] = cell_density(cv);
  return 1;
}

// The mean dynamic pressure of a pressure opening 200 or 201: the first
// face of an iteration closes the sums of the last one into the mean and
// starts them afresh; every face then adds its cell's share.
double mean_dynamic_pressure(CBoundaryCondition& bc, const SFaceEntry& e) {
  SPressureOpeningSums sums{bc.scanValues[1], bc.scanValues[2], bc.accumulators[kMeanAccumulator]};
  if (bc.sumsIteration != CurrentIteration) {
    if (bc.sumsIteration >= 0) pressure_opening_close(bc.bcKind, sums, e.cell->subdomain->rotating != 0, bc.scanValues[0]);
    sums.weighted = sums.weight = 0.0;
    bc.sumsIteration = CurrentIteration;
  }
  pressure_opening_add(bc.bcKind, sums, &e.cell->U[1], cell_density(e.cell), e.values, e.w);
  bc.scanValues[1] = sums.weighted;
  bc.scanValues[2] = sums.weight;
  bc.accumulators[kMeanAccumulator] = sums.mean;
  return sums.mean;
}

// The pressure a pressure opening gives: parameter 4, 3 or 7 of subtypes
// 200, 201 and 202.
double given_pressure(const CBoundaryCondition& bc, const SFaceEntry& e) {
  static constexpr int32_t kPressureIds[3] = {4, 3, 7};
  return bc.ParamValue(kPressureIds[bc.bcKind - 200], e.point);
}

// A pressure opening's state at pressure p: density from p and its
// temperature, mass flux rho v, rho T, species and turbulence. Returns rho.
// In the hypersonic mode the state is the real-air library's (its
// adiabatic index into *gamma); 0 when the library gives none.
double pressure_state(const CBoundaryCondition& bc, const SFaceEntry& e, double p, double* value,
                      double* gamma = nullptr) {
  const CV* cv = e.cell;
  const double T = bc.ParamValue(kPidTemperature, e.point);
  double y[U_DIM_MAX] = {};
  calc_condition_mass_fractions(&bc, cv, e.point, y);
  double rho = 0.0;
  if (HypersonicMode != 0) {
    SRealAir air{};
    if (!put_real_air(cv->subdomain, p, T, y, value, &air)) return 0.0;
    rho = air.rho;
    if (gamma != nullptr) *gamma = air.gamma;
  } else {
    rho = calc_density(cv, p, T, y);
    put_fluid(cv->subdomain, rho, T, y, value);
  }
  for (int i = 0; i < 3; ++i) value[1 + i] = rho * e.values[i];
  put_turbulence(bc, e, rho, value);
  return rho;
}

// Compressible mode: the flow of a pressure opening summed over its faces
// every P iterations (at iteration 1 and at multiples of P), completed once
// at iteration 2 and after each multiple of P. Returns the last completed
// sum.
double compressible_opening_flow(CBoundaryCondition& bc, const SFaceEntry& e) {
  const int32_t it = CurrentIteration;
  const int32_t P = pressure_opening_period(nBase, static_cast<int64_t>(nCV_fluid) + nCV_solid);
  if ((it == 2 || (it >= 1 && (it - 1) % P == 0)) && bc.flowSwapIteration != it) {
    bc.readyFlow = bc.runningFlow;
    bc.runningFlow = 0.0;
    bc.flowSwapIteration = it;
  }
  if (it == 1 || (it > 0 && it % P == 0)) bc.runningFlow += dot3(&e.cell->U[1], e.values) * e.w;
  return bc.readyFlow;
}

// A pressure opening of the compressible mode: with a completed positive
// flow it passes that flow (code 111, slot 0 the energy density of its
// pressure); otherwise the pressure itself (code 4).
int32_t compressible_pressure_values(CBoundaryCondition& bc, const SFaceEntry& e, double p, double* value,
                                     int8_t* wtype) {
  const CV* cv = e.cell;
  const SUBDOMAIN* sd = cv->subdomain;
  const double ready = compressible_opening_flow(bc, e);
  const double area = bc.scanValues[0];
  if (bc.bcKind == 200) {
    const double rho_c = cell_density(cv), c = calc_sound_speed(cv, cv->U);
    const double M = rho_c > 0.0 && area > 0.0 && c > 0.0 ? std::fabs(ready) / (rho_c * area) / c : 0.0;
    p /= isentropic_p0_ratio(cv, M, rho_c, cv->U + sd->first_species);
  }
  double gamma = 0.0;
  const double rho = pressure_state(bc, e, p, value, &gamma);
  if (!(rho > 0.0) && HypersonicMode != 0) return 0;
  if (ready > 0.0 && area > 0.0) {
    for (int i = 0; i < 3; ++i) value[1 + i] = ready * e.values[i] / area;
    // The real-air state's energy density of p is that of its adiabatic
    // index, as the pressure of such a state is read back.
    value[0] = HypersonicMode != 0 && gamma > 1.0 ? p / (gamma - 1.0)
                                                  : calc_E_comp(p, rho, value + sd->first_species, real_air_block(value, sd));
    *wtype = 111;
  } else {
    value[0] = p;
    *wtype = 4;
  }
  if (fw_WType != nullptr && e.face->fid >= 0 && e.face->fid < nFw_total) fw_WType[e.face->fid] = *wtype;
  return 1;
}

int32_t pressure_values(CBoundaryCondition& bc, const SFaceEntry& e, double* value) {
  const CV* cv = e.cell;
  const double p = given_pressure(bc, e);
  pressure_state(bc, e, p, value);
  const double mean = bc.bcKind == 202 ? 0.0 : mean_dynamic_pressure(bc, e);
  value[0] = calc_P_rel(cv, pressure_opening_pressure(bc.bcKind, p, dot3(&cv->U[1], e.values), mean));
  return 1;
}

// ---- fans ----

constexpr int32_t kPidFanPressure = 5;
constexpr int32_t kFirstSideDirection = 122, kSecondSideDirection = 125;
constexpr int32_t kSideMarkerValue = 3;  // 1.0: the fan's first side

// Slot 0 of a fan face: the fan pressure made relative when the fan has
// one, else `otherwise`.
double fan_pressure(const CFan& fan, const SFaceEntry& e, double otherwise) {
  double p = 0.0;
  return fan.EvaluateParam(kPidFanPressure, e.point, &p) ? calc_P_rel(e.cell, p) : otherwise;
}

// The fan's direction triple turned by the side's axis matrix.
void fan_direction(const CFan& fan, bool first_side, const SFaceEntry& e, double d[3]) {
  const int32_t id = first_side ? kFirstSideDirection : kSecondSideDirection;
  const double given[3] = {fan.ParamValue(id, e.point), fan.ParamValue(id + 1, e.point),
                           fan.ParamValue(id + 2, e.point)};
  apply_coord_rotation(first_side ? fan.coordinates : fan.secondCoordinates, given, d);
}

// The state the fan's first side carries in: density at its temperature
// and the cell's absolute pressure, rho T, species and turbulence.
void fan_inlet_state(const CFan& fan, const SFaceEntry& e, double* value) {
  const CV* cv = e.cell;
  double y[U_DIM_MAX] = {};
  calc_condition_mass_fractions(&fan, cv, e.point, y);
  const double T = fan.ParamValue(kPidTemperature, e.point);
  const double rho = calc_density(cv, calc_P_abs(cv, cv->U[0]), T, y);
  put_fluid(cv->subdomain, rho, T, y, value);
  value[0] = fan_pressure(fan, e, cv->U[0]);
}

}  // namespace

int32_t fan_face_values(CFan& fan, const SFaceEntry& e, double* value, int8_t* wtype) {
  if (e.values == nullptr || e.count <= kSideMarkerValue) return 0;
  const bool first_side = e.values[kSideMarkerValue] == 1.0;
  const bool direction_given = (first_side ? fan.inletMode : fan.outletMode) == 1;
  const bool internal = fan.fanType == 2;
  const CV* cv = e.cell;
  if (!first_side) {
    call_Indata(cv, value);
    value[0] = fan_pressure(fan, e, 0.0);
  } else if (!internal) {
    fan_inlet_state(fan, e, value);
  }
  const double rate = fan_rate(first_side, dot3(&cv->U[1], e.values), e.w, 1.0);
  double d[3] = {0.0, 0.0, 0.0};
  if (direction_given) fan_direction(fan, first_side, e, d);
  // The second side's given direction carries the flow over the fan's area.
  fan_mass_flux(direction_given, d, e.values, rate, first_side ? 1.0 : std::fabs(fan.faceArea), &value[1]);
  if (first_side && !internal) put_turbulence(fan, e, value[4], value);
  *wtype = internal ? 50 : 5;
  return 1;
}

namespace {

constexpr int32_t kPidFirstSideSwirl = 118, kPidSecondSideSwirl = 120;  // angular, then radial velocity

bool rotates(const CV* cv) { return cv->subdomain != nullptr && cv->subdomain->rotating != 0; }

void boundary_condition_velocity(const CBoundaryCondition& bc, const CV* cv, double out[3]) {
  if (rotates(cv) && bc.bcKind >= 200 && bc.bcKind <= 202 && bc.velocityInRotatingFrame == 0)
    calc_Urot(nullptr, cv, 1.0, out);
}

void fan_swirl_velocity(const CFan& fan, const double* values, int32_t count, const FACE_W* face, const CV* cv,
                        double out[3]) {
  const bool first_side = values != nullptr && count > kSideMarkerValue && values[kSideMarkerValue] == 1.0;
  if ((first_side ? fan.inletMode : fan.outletMode) == 1) return;
  const bool rotating = rotates(cv);
  double point[3];
  if (rotating) cv->brick->get_center(point);
  else std::copy(face->crd, face->crd + 3, point);
  const double* block = first_side ? fan.coordinates : fan.secondCoordinates;
  double cyl[8] = {};
  to_cylindrical_coords(fan.cylinderAxis, block, point, cyl);
  const int32_t id = first_side ? kPidFirstSideSwirl : kPidSecondSideSwirl;
  calc_swirl_velocity(fan.cylinderAxis, fan.ParamValue(id, cyl), fan.ParamValue(id + 1, cyl), cyl, block, out);
  if (!rotating || fan.velocityInRotatingFrame != 0) return;
  double frame[3];
  calc_Urot(point, cv, 1.0, frame);
  for (int i = 0; i < 3; ++i) out[i] += frame[i];
}

}  // namespace

void fan_face_velocity(const FACE_W* face, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  const SFaceConditionList* list = face_condition_list(face);
  const CV* cv = face != nullptr ? face->r_cv : nullptr;
  if (list == nullptr || !cv_valid(cv)) return;
  const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
  if (k >= 0) return boundary_condition_velocity(*static_cast<const CBoundaryCondition*>(list->entries[k].feature), cv, out);
  const int32_t fan = first_condition_entry(list, RK_FAN);
  if (fan >= 0)
    fan_swirl_velocity(*static_cast<const CFan*>(list->entries[fan].feature), list->Values(fan),
                       list->entries[fan].valueCount, face, cv, out);
}

double calc_face_mean_pressure(const FACE_W* face) {
  const CV* own = face->r_cv;
  double sum = own->U[0] * face->area, weight = face->area;
  for (int8_t k = 0; k < face->n_nb; ++k) {
    const FACE_W* nb = face->nb_fw[k];
    if (nb == nullptr || !cv_valid(nb->r_cv)) continue;
    double centre[3];
    nb->r_cv->get_center(centre);
    sum += (nb->r_cv->U[0] + calc_rho_g_r(nb->r_cv, centre)) * nb->area;
    weight += nb->area;
  }
  return weight != 0.0 ? sum / weight : own->U[0];
}

int32_t opening_face_values(CBoundaryCondition& bc, const SFaceEntry& e, double* value, int8_t* wtype) {
  const int32_t subtype = bc.bcKind;
  const bool compressible = CompressibleRun != 0;
  if (subtype >= 200 && subtype <= 202 && compressible)
    return compressible_pressure_values(bc, e, given_pressure(bc, e), value, wtype);
  int32_t served = 0;
  if (subtype >= 0 && subtype <= 3) served = inflow_values(bc, e, value);
  if (subtype >= 100 && subtype <= 103) served = outflow_values(bc, e, value);
  if (subtype >= 200 && subtype <= 202) served = pressure_values(bc, e, value);
  if (served) *wtype = subtype >= 200 ? 4 : (compressible && subtype % 100 != 0 ? 30 : 3);
  return served;
}

void opening_reports_reset() { RealAirFailureLogged = false; }

// ---- the run's fan table from the fan conditions ----
namespace {

constexpr int32_t kVolumeFlowCurve = 0;  // CFanCurve::curveKind of a volume-flow curve

// The table's record of fan condition `fan`: its type and its curve, when
// its curve index names one of the run's curves with readable points.
SFanTableFan fan_table_record(const ProjectData& data, CFan& fan) {
  SFanTableFan record{fan.fanType, nullptr, nullptr, 0, 0.0, 0};
  record.fixed_temperature = fan.fixedTemperature ? 1 : 0;
  record.fixed_turbulence = fan.fixedTurbulence ? 1 : 0;
  record.turbulence_choice = fan.turbulenceChoice;
  record.integrals = fan.workArray;
  if (fan.curveIndex < 0 || fan.curveIndex >= data.fanCurves.count) return record;
  const CFanCurve& curve = data.fanCurves[fan.curveIndex];
  record.constant = curve.constant;
  record.volumetric = curve.curveKind == kVolumeFlowCurve ? 1 : 0;
  const bool usable = curve.pointCount > 0 && curve.arguments.size() >= static_cast<size_t>(curve.pointCount) &&
                      curve.values.size() >= static_cast<size_t>(curve.pointCount);
  if (!usable) return record;
  record.flow = curve.arguments.data();
  record.rise = curve.values.data();
  record.count = curve.pointCount;
  return record;
}

// The fan entries of a face's condition list join the table on the side
// their value record marks (1.0 the first side, else the second).
void add_fan_faces(const ProjectData& data, int32_t fid, const SFaceConditionList& list) {
  for (int32_t k = 0; k < list.count; ++k) {
    const SFaceConditionEntry& entry = list.entries[k];
    if (entry.feature == nullptr || entry.feature->kind != RK_FAN) continue;
    const int32_t fan = entry.index;
    if (fan < 0 || fan >= data.fans.count || entry.feature != &data.fans[fan]) continue;
    const double* values = list.Values(k);
    const bool first_side = values == nullptr || entry.valueCount <= kSideMarkerValue ||
                            values[kSideMarkerValue] == 1.0;
    fan_table_add_face(fid, fan, first_side ? 1 : 2, Fw_total[fid].area);
  }
}

}  // namespace

int build_fan_table() {
  fan_table_free();
  if (g_pProjectData == nullptr || g_pProjectData->fans.count == 0) return 1;
  ProjectData& data = *g_pProjectData;
  // A fan of two sides gets its integrals: the sums of its sides that its
  // faces' states follow, cleared for the run.
  for (int32_t i = 0; i < data.fans.count; ++i) {
    CFan& fan = data.fans[i];
    if (fan.fanType != 2) continue;
    if (fan.workArray == nullptr &&
        !m_alloc_array_8(kFanIntegrals, &fan.workArray, mem__sw_goalscan__pProjectData_m_parFans_m_dblarFanIntegrals)) {
      slv_printf("ERROR: %s(%d): no memory for the integrals of fan %d\n", kModule, __LINE__, static_cast<int>(i));
      return 0;
    }
    std::fill(fan.workArray, fan.workArray + kFanIntegrals, 0.0);
  }
  std::vector<SFanTableFan> fans;
  for (int32_t i = 0; i < data.fans.count; ++i) fans.push_back(fan_table_record(data, data.fans[i]));
  fan_table_set(fans.data(), data.fans.count, nFw_total);
  data.faceConditions.ForEach([&data](int32_t fid, const SFaceConditionList& list) {
    if (fid < nFw_total) add_fan_faces(data, fid, list);
  });
  return 1;
}

namespace {

// The boundary condition on the w-face (the first of its conditions that
// is one), or nullptr.
const CBoundaryCondition* face_boundary_condition(const FACE_W* face) {
  const SFaceConditionList* list = g_pProjectData != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* feature = list->entries[k].feature;
    if (feature != nullptr && feature->kind == RK_BOUNDARY_CONDITION)
      return static_cast<const CBoundaryCondition*>(feature);
  }
  return nullptr;
}

}  // namespace

bool developed_inflow_face(const FACE_W* face) {
  const CBoundaryCondition* bc = face_boundary_condition(face);
  return bc != nullptr && bc->developedProfile != 0 && bc->bcKind >= 0 && bc->bcKind <= 3;
}

bool developed_inflow_rim_face(const FACE_W* face) {
  if (I_arr[i_slot::kPlane] == 0) return false;
  const CBoundaryCondition* bc = face_boundary_condition(face);
  return bc != nullptr && bc->developedProfile != 0 && bc->profileRimCells.count(face->fid) != 0;
}
