#include "solver/core/models/v_cell_sources.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_heat_inputs.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace {

// Turbulent viscosity times production; none without dissipation.
double turbulent_production(const STurbulenceCell& c, const STurbulenceConstants& k) {
  if (!(c.rho_eps > 0.0)) return 0.0;
  return c.f_mu * k.C_mu * c.rho_k * c.rho_k / c.rho_eps * c.production;
}

// The rho k a porous cell is drawn to: that of a turbulence intensity of 1e-5.
double porous_k_target(const STurbulenceCell& c) {
  double t = c.rho > 0.0 ? 1.5e-10 * c.mass_flux2 / c.rho : 0.0;
  if (t == 0.0) t = c.ref_velocity * c.ref_velocity * c.rho * 1e-40;
  return t;
}

// Splits a net source into an explicit gain and an implicit sink per unit
// of the transported value.
void split_source(double net, double value, double* S, double* D) {
  if (net >= 0.0) {
    *S = net;
    *D = 0.0;
  } else {
    *S = 0.0;
    *D = value > 0.0 ? -net / value : 0.0;
  }
}

// x keeps only its part along the weak direction of a unidirectional
// medium; a zero weak vector is reported and projects x to zero.
void project_on_weak_direction(const double K[9], double x[3]) {
  double v[3];
  const int32_t found = porous_weak_direction(K, v);
  if (found == 0) return;
  if (found < 0) {
    slv_printf("Warning: SVD in POROUS medium gives e_min=0!\n");
    register_solver_warning(7);
  }
  const double along = v[0] * x[0] + v[1] * x[1] + v[2] * x[2];
  for (int32_t i = 0; i < 3; ++i) x[i] = along * v[i];
}

double table_or_constant(const STemperatureTable& t, double T) {
  if (!t.use_table || t.count <= 0) return t.constant;
  return interp_table(t.count, t.T, t.value, t.constant, T);
}

}  // namespace

void body_force(int32_t gravity_mode, double rho, double rho_ref, const double region_acc[3],
                const double* gravity, double F[3]) {
  static const double kNone[3] = {0.0, 0.0, 0.0};
  double factor = 0.0;
  const double* acc = kNone;
  if (gravity_mode == 1 || gravity_mode == 3) {
    factor = gravity_mode == 1 ? rho - rho_ref : rho;
    acc = region_acc;
  } else if (gravity_mode == 2 && gravity != nullptr) {
    factor = rho - rho_ref;
    acc = gravity;
  }
  for (int i = 0; i < 3; ++i) F[i] = factor * acc[i];
}

double body_force_work(const double mass_flux[3], double rho, const double F[3]) {
  if (!(rho != 0.0)) return 0.0;
  return (mass_flux[0] * F[0] + mass_flux[1] * F[1] + mass_flux[2] * F[2]) / rho;
}

double heat_source_density(int32_t kind, bool surface, double total, double density, double size) {
  if (kind == 4) return size > 0.0 ? total / size : 0.0;
  if (kind == (surface ? 5 : 2)) return density;
  return 0.0;
}

void make_coriolis_matrix(const CV* cv, double m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0;
  const SUBDOMAIN* sd = cv->subdomain;
  if (sd == nullptr || sd->rotating == 0) return;
  const double w = 2.0 * get_rotation_omega(cv);
  const double cx = w * sd->axis_dir[0], cy = w * sd->axis_dir[1], cz = w * sd->axis_dir[2];
  m[1] = -cz;
  m[2] = cy;
  m[3] = cz;
  m[5] = -cx;
  m[6] = -cy;
  m[7] = cx;
}

void calc_centrifugal_force(const CV* cv, double F[3]) {
  const double omega = get_rotation_omega(cv);
  double r[3];
  project_on_cell_plane(cv, nullptr, r);
  for (int i = 0; i < 3; ++i) F[i] = omega * omega * cv->U[4] * r[i];
}

void add_centrifugal_source(const CV* cv, double* source) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t n = sd != nullptr ? std::min(sd->n_active, 26) : 6;
  for (int32_t i = 0; i < n; ++i) source[i] = 0.0;
  double F[3];
  calc_centrifugal_force(cv, F);
  for (int i = 0; i < 3; ++i) source[1 + i] += F[i];
}

void add_coriolis_to_matrix(const CV* cv, double* const coupling[6]) {
  double m[9];
  make_coriolis_matrix(cv, m);
  const double V = cv->get_volume();
  const int order[6] = {1, 2, 3, 5, 6, 7};
  for (int i = 0; i < 6; ++i) coupling[i][cv->id] += m[order[i]] * V;
}

int32_t porous_weak_direction(const double K[9], double v[3]) {
  double eig[3], V[9];
  eign_Jackob_3x3(K, eig, V);
  int32_t weak = 0;
  for (int32_t i = 1; i < 3; ++i)
    if (std::fabs(eig[i]) < std::fabs(eig[weak])) weak = i;
  for (int32_t i = 0; i < 3; ++i)
    if (i != weak && std::fabs(eig[i]) < 1000.0 * std::fabs(eig[weak])) return 0;
  for (int32_t i = 0; i < 3; ++i) v[i] = V[3 * i + weak];
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0) return -1;
  for (int32_t i = 0; i < 3; ++i) v[i] /= len;
  return 1;
}

void apply_implicit_momentum_terms(const SImplicitMomentum& in, double rate[3]) {
  const bool porous = in.resistance != nullptr && in.porous_volume > 0.0;
  if ((!porous && in.coriolis == nullptr) || !(in.dt > 0.0)) return;
  double M[9] = {};
  for (int i = 0; i < 9; ++i) {
    if (porous) M[i] += in.resistance[i] * in.porous_volume * in.dt;
    if (in.coriolis != nullptr) M[i] += in.volume * in.coriolis[i];
  }
  double b[3], r[3], x[3];
  for (int i = 0; i < 3; ++i) {
    M[4 * i] += in.a;
    b[i] = in.a * in.U[i];
    r[i] = b[i] + in.dt * (rate[i] - in.g[i]);
  }
  solve_3x3(M, r, x);
  if (porous) project_on_weak_direction(in.resistance, x);
  for (int i = 0; i < 3; ++i) rate[i] = (in.a * x[i] - b[i]) / in.dt + in.g[i];
}

void calc_k_sources(const STurbulenceCell& c, const STurbulenceConstants& k, bool porous,
                    double* S, double* D, double* w, double* target) {
  if (c.model < 0) {
    *S = *D = 0.0;
    return;
  }
  split_source(turbulent_production(c, k) - c.rho_eps, c.rho_k, S, D);
  *w = 0.0;
  *target = 1.0;
  if (!porous) return;
  *w = c.porous_share;
  if (*w > 0.0) *target = porous_k_target(c);
}

void calc_eps_sources(const STurbulenceCell& c, const STurbulenceConstants& k, bool porous,
                      double* S, double* D, double* w, double* target) {
  if (c.model < 0) {
    *S = *D = 0.0;
    return;
  }
  const double muP = turbulent_production(c, k);
  const double g = c.f_mu > 0.0 ? 0.05 / c.f_mu : 0.0;
  const double per_k = c.rho_k > 0.0 ? c.rho_eps / c.rho_k : 0.0;
  const double gain = (1.0 + g * g * g) * k.C_eps1 * muP * per_k;
  const double denominator = c.mu * c.rho_eps;
  const double Rt = denominator > 0.0 ? c.rho_k * c.rho_k / denominator : INFINITY;
  const double f2 = Rt * Rt > 40.0 ? 1.0 : 1.0 - std::exp(-Rt * Rt);
  const double sink = k.C_eps2 * f2 * per_k;
  split_source(gain - sink * c.rho_eps, c.rho_eps, S, D);
  *w = 0.0;
  *target = 1.0;
  if (!porous) return;
  *w = c.porous_share;
  if (!(*w > 0.0)) return;
  const double kt = porous_k_target(c);
  const double mu_t = k.porous_viscosity_ratio * c.mu;
  *target = mu_t > 0.0 ? k.C_mu * kt * kt / mu_t : 0.0;
}

double Fmju(double rho, double rho_k, double rho_eps, double mu, double y) {
  // Without density, viscosity or turbulent energy the damping has no
  // meaning; 1 is its limit as the viscosity or the energy goes to zero.
  if (!(rho > 0.0) || !(mu > 0.0) || !(rho_k > 0.0)) return 1.0;
  const double Ry = rho * std::sqrt(rho_k / rho) * y / mu;
  const double x = 0.0165 * Ry;
  const double A = x > 40.0 ? 1.0 : 1.0 - std::exp(-x);
  const double Rt = rho_eps != 0.0 ? rho_k * rho_k / (mu * rho_eps) : INFINITY;
  const double f = A * A * (1.0 + 7.5 / Rt);
  if (f > 1.0) return 1.0;
  if (f < 0.0) slv_printf("ERROR: Fmju < 0 (double Fmju())\n");
  return f;
}

double cell_fmu(int32_t kind, double damping, double porous_share, double current) {
  if (kind == 0) return 1.0;
  if (kind != 1) return current;
  if (porous_share > 0.0) return porous_share + damping * (1.0 - porous_share);
  return damping;
}

double face_thermal_resistance(const SContactResistance* entries, int32_t count, double T_mean) {
  double R = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const SContactResistance& e = entries[i];
    if (e.mode == 0) {
      const double lambda = table_or_constant(e.conductivity, T_mean);
      R += lambda != 0.0 ? e.thickness / lambda : 1e40;
    } else if (e.mode == 1) {
      R += table_or_constant(e.resistance, T_mean);
    }
  }
  return R;
}

namespace {

// P(cv) / V of a cell in a porous run; 0 elsewhere.
double porous_share(const CV* cv) {
  if (PorousRun == 0 || Vol_porous == nullptr || cv->id < 0) return 0.0;
  const double V = cv->get_volume();
  return V > 0.0 ? Vol_porous[cv->id] / V : 0.0;
}

// Writes f_mu of one fluid cell (solver number i) at its wall distance. A
// region whose layout has no damping slot is left alone: slot 0 is the
// pressure. No equation solves the slot, so the new state takes the factor
// too: it replaces the old state at the step's end and goes to the results.
void update_cell_fmu(const CV* cv, int32_t i) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t kind = sd->turb_model;
  if ((kind != 0 && kind != 1) || sd->slot_fmu <= 0) return;
  double* U = cv->U;
  double damping = 1.0;
  if (kind == 1) {
    const int32_t k = sd->slot_energy + 1;  // rho k, then rho eps
    const double y = wall_dist != nullptr && i >= 0 ? wall_dist[i] : 0.0;
    damping = Fmju(U[4], U[k], U[k + 1], U[sd->slot_visc], y);
  }
  U[sd->slot_fmu] = cell_fmu(kind, damping, porous_share(cv), U[sd->slot_fmu]);
  if (cv->Us != nullptr) cv->Us[sd->slot_fmu] = U[sd->slot_fmu];
}

}  // namespace

void update_fmu() {
  for (int32_t i = 0; i < nFCV; ++i) update_cell_fmu(pFCV[i], i);
}

double cell_wall_viscosity(const CV* cv, double laminar_viscosity) {
  update_cell_fmu(cv, cv->id);
  return laminar_viscosity;
}

STurbulenceConstants run_turbulence_constants() { return {Cmu, 1.44, 1.92, 0.01}; }

STurbulenceCell cell_turbulence(const CV* cv) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double* U = cv->U;
  const int32_t k = sd->slot_energy + 1;  // rho k, then rho eps
  STurbulenceCell c{};
  c.model = sd->turb_model;
  c.rho = U[4];
  c.rho_k = U[k];
  c.rho_eps = U[k + 1];
  c.mu = U[sd->slot_visc];
  c.f_mu = sd->slot_fmu > 0 ? U[sd->slot_fmu] : 1.0;
  const bool gradients = Conv[0].flat != nullptr || Conv[0].pages != nullptr;
  c.production = gradients && cv->id >= 0 && cv->id < nFCV ? Conv[0][static_cast<uint32_t>(cv->id)] : 0.0;
  c.porous_share = porous_share(cv);
  c.mass_flux2 = U[1] * U[1] + U[2] * U[2] + U[3] * U[3];
  c.ref_velocity = sd->MWS;
  return c;
}

int cell_turbulence_source(const CV* cv, int which, double* s, double* l, double* w, double* target) {
  if (cv->subdomain == nullptr || cv->U == nullptr) return 0;
  const STurbulenceCell c = cell_turbulence(cv);
  const STurbulenceConstants k = run_turbulence_constants();
  if (which == 0) calc_k_sources(c, k, PorousRun != 0, s, l, w, target);
  else calc_eps_sources(c, k, PorousRun != 0, s, l, w, target);
  return 1;
}

void cell_porous_momentum(const CV* cv, const double centre[3], double Vb, double dt, double R3[3]) {
  (void)centre;  // the tensor is the cell's, whatever point the step names
  static const double kNoShift[3] = {0.0, 0.0, 0.0};
  double K[9], coriolis[9];
  const double share = porous_share(cv);
  const bool porous = share > 0.0 && cell_porous_tensor(cv, cv->U, K) != 0;
  const bool rotating = cv->subdomain != nullptr && cv->subdomain->rotating != 0;
  if (rotating) make_coriolis_matrix(cv, coriolis);
  const SImplicitMomentum in{porous ? K : nullptr, porous ? Vol_porous[cv->id] : 0.0, rotating ? coriolis : nullptr,
                             cv->get_volume(), Vb, dt, cv->U + 1, kNoShift};
  apply_implicit_momentum_terms(in, R3);
}

// ---- sources and resistances of the mesh's cells and faces ----
namespace {

constexpr int32_t kPidValue = 1, kPidVolumeRate = 504, kPidVolumeDensity = 503, kPidSurfaceDensity = 505;
// Cells not above this volume take no surface heat (as the heat inputs).
constexpr double kTinyCellVolume = 2.220446e-16;

bool energy_mode_on() { return static_cast<int32_t>(a_arr[a_slot::kCompressible]) != 0; }

// visit(source, share) for every volume source whose bodies cover the cell.
template <class Visit>
void for_covering_sources(const CV* cv, Visit visit) {
  if (g_pProjectData == nullptr) return;
  ProjectData& data = *g_pProjectData;
  const int32_t* bodies = nullptr;
  const double* shares = nullptr;
  const int32_t n = data.volumeSourceMap.GetCellRange(cv->number, &bodies, &shares, nullptr, false);
  for (int32_t e = 0; e < n; ++e) {
    if (bodies[e] < 0 || bodies[e] >= VolumeSourceBodies.count) continue;
    const CBodyList& list = VolumeSourceBodies[bodies[e]];
    for (int32_t id : list.id)
      if (id >= 0 && id < data.volumeSources.count) visit(data.volumeSources[id], list, shares[e]);
  }
}

// visit(source, area) for every surface source that the surface-source
// map gives the cell, with the area of its faces in the cell.
template <class Visit>
void for_touching_surface_sources(const CV* cv, Visit visit) {
  if (g_pProjectData == nullptr) return;
  ProjectData& data = *g_pProjectData;
  const int32_t* sources = nullptr;
  const double* areas = nullptr;
  const int32_t n = data.surfaceSourceMap.GetCellRange(cv->number, &sources, &areas, nullptr, false);
  for (int32_t e = 0; e < n; ++e)
    if (sources[e] >= 0 && sources[e] < data.surfaceSources.count) visit(data.surfaceSources[sources[e]], areas[e]);
}

// A heat source's item for the heat inputs, evaluated at `point` (the
// parameter of its kind: 504 for kind 4, else the density `density_id`).
HeatSourceItem heat_item(const CSource& src, const double point[3], int32_t density_id, double size,
                         double share) {
  HeatSourceItem item;
  item.kind = src.sourceKind;
  item.size = size;
  item.share = share;
  double local[8] = {};
  to_cylindrical_coords(src.cylinderAxis, src.coordinates, point, local);
  item.hasParam = src.EvaluateParam(src.sourceKind == 4 ? kPidVolumeRate : density_id, local, &item.value) != 0;
  return item;
}

// Temperature of a cell for the mean of a contact resistance.
double cell_temperature(const CV* cv) {
  if (cv->is_solid()) return cv->U[0];
  if (cv->subdomain != nullptr && cv->subdomain->fixed_T != 0) return 300.0;
  return calc_T_cv(cv, cv->U);
}

double face_mean_temperature(const FACE_W* face) {
  const CV* a = cv_valid(face->l_cv) ? face->l_cv : face->r_cv;
  const CV* b = cv_valid(face->r_cv) ? face->r_cv : face->l_cv;
  if (!cv_valid(a)) return 0.0;
  return 0.5 * (cell_temperature(a) + cell_temperature(b));
}

// A contact resistance of the intake as the kernel reads it: source 0 a
// given resistance, source 1 the resistance of a database material (its
// table over temperature, else its constant). The intake reads no
// thickness, so the material-and-thickness form never arises; other
// sources add nothing.
SContactResistance contact_resistance(const CThermalResistance& r) {
  SContactResistance c{};
  c.mode = r.source == 0 || r.source == 1 ? 1 : -1;
  c.resistance.constant = r.source == 0 ? r.resistance : r.constant;
  const bool table = r.source == 1 && r.tableFlag > 0 && !r.arguments.empty() && r.arguments.size() == r.values.size();
  c.resistance.use_table = table ? 1 : 0;
  c.resistance.count = table ? static_cast<int32_t>(r.arguments.size()) : 0;
  c.resistance.T = table ? r.arguments.data() : nullptr;
  c.resistance.value = table ? r.values.data() : nullptr;
  return c;
}

}  // namespace

void calc_volume_sources(const CV* cv, const double* point, double* source) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t n = sd != nullptr ? std::min(sd->n_active, 26) : 6;
  for (int32_t i = 0; i < n; ++i) source[i] = 0.0;
  const bool energy = energy_mode_on();
  if (!energy && sd != nullptr) {
    // The regions keep no gravity mode of their own: the run's gravity
    // acts on the density difference (zero when gravity is off).
    double g[3], F[3];
    get_gravity_vector(g);
    body_force(2, cv->U[4], sd->rho_ref, g, g, F);
    for (int i = 0; i < 3; ++i) source[1 + i] += F[i];
    source[5] += body_force_work(&cv->U[1], cv->U[4], F);
  }
  for_covering_sources(cv, [&](const CSource& src, const CBodyList&, double share) {
    if (src.sourceKind == 0) return;
    double local[8] = {};
    to_cylindrical_coords(src.cylinderAxis, src.coordinates, point, local);
    const double value = heat_source_density(src.sourceKind, false, src.ParamValue(kPidVolumeRate, local),
                                             src.ParamValue(kPidVolumeDensity, local), src.volume);
    source[energy ? 0 : 5] += value * share;
  });
  // A surface source heats the cell by its density times the area of its
  // faces in the cell, spread over the cell's volume.
  const double volume = cv->get_volume();
  if (!(volume > kTinyCellVolume)) return;
  for_touching_surface_sources(cv, [&](const CSource& src, double area) {
    double local[8] = {};
    to_cylindrical_coords(src.cylinderAxis, src.coordinates, point, local);
    const double value = heat_source_density(src.sourceKind, true, src.ParamValue(kPidVolumeRate, local),
                                             src.ParamValue(kPidSurfaceDensity, local), src.volume);
    source[energy ? 0 : 5] += value * area / volume;
  });
}

int cell_volume_source_value(const CV* cv, double* value) {
  double sum = 0.0, weight = 0.0;
  for_covering_sources(cv, [&](const CSource& src, const CBodyList& list, double share) {
    if (src.sourceKind != 0 || (list.flag != 0) != cv->is_solid()) return;
    double centre[3], local[8] = {};
    cv->get_center(centre);
    to_cylindrical_coords(src.cylinderAxis, src.coordinates, centre, local);
    double v = 0.0;
    if (!src.EvaluateParam(kPidValue, local, &v)) return;
    sum += v * share;
    weight += share;
  });
  if (weight == 0.0) return 0;
  *value = sum / weight;
  return 1;
}

double face_contact_resistance(const FACE_W* face) {
  const SFaceConditionList* list = g_pProjectData != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  double R = 0.0, T_mean = 0.0;
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* feature = list->entries[k].feature;
    if (feature == nullptr || feature->kind != RK_THERMAL_RESISTANCE) continue;
    const SContactResistance c = contact_resistance(*static_cast<const CThermalResistance*>(feature));
    if (c.resistance.use_table && T_mean == 0.0) T_mean = face_mean_temperature(face);
    // A face cut across an edge of a body stands for the resistance's
    // faces only over part of its area: the heat through the face crosses
    // the resistance on that part, R per its own area, so the face's
    // resistance per unit of its area is R A / A_covered. An entry without
    // an area covers the face.
    const double* covered = list->Values(k);
    const double scale = covered != nullptr && covered[0] > 0.0 && face->area > 0.0 ? face->area / covered[0] : 1.0;
    R += face_thermal_resistance(&c, 1, T_mean) * scale;
  }
  return R;
}

int cell_volume_heat_law(const CV* cv, double T, double* a, double* b) {
  CellHeatSources sources;
  sources.cellVolume = cv->get_volume();
  sources.skip = CurrentIteration == 0 && TransientRun == 0 && I_arr[i_slot::kSolidOnly] == 0;
  double centre[3];
  cv->get_center(centre);
  for_covering_sources(cv, [&](const CSource& src, const CBodyList& list, double share) {
    if (src.sourceKind == 0 || list.flag == 0) return;
    sources.volume.push_back(heat_item(src, centre, kPidVolumeDensity, src.volume, share));
  });
  for_touching_surface_sources(cv, [&](const CSource& src, double area) {
    sources.surface.push_back(heat_item(src, centre, kPidSurfaceDensity, src.volume, area));
  });
  return cell_heat_source(sources, get_solid_heat_capacity(cv, T), a, b);
}

int face_source_heat_law(const FACE_W* face, double* a, double* b) {
  const SFaceConditionList* list = g_pProjectData != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  std::vector<HeatSourceItem> items;
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* feature = list->entries[k].feature;
    if (feature == nullptr || feature->kind != RK_SOURCE) continue;
    const CSource& src = *static_cast<const CSource*>(feature);
    if (src.sourceKind != 4 && src.sourceKind != 5) continue;
    // The source heats the part of the face it covers (its entry's area);
    // an entry without one covers the face.
    const double* covered = list->Values(k);
    const double share = covered != nullptr && face->area > 0.0 ? covered[0] / face->area : 1.0;
    items.push_back(heat_item(src, face->crd, kPidSurfaceDensity, src.volume, share));
  }
  return face_heat_source(items, {}, a, b);
}
