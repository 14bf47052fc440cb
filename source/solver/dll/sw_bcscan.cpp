// The condition scan's small collectors, the developed duct profile and
// the velocity scale of the fluid subdomains.
#include "solver/dll/sw_bcscan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "platform/export.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_util.h"

namespace {

constexpr double kLaminarReynolds = 3000.0;  // the laminar profile up to and at this Re
constexpr double kLaminarKPlus = 1e-10;
constexpr double kLaminarEpsPlus = 0.1;

struct DuctFlow {
  bool pipe;
  double mu, rho, h, ks, u;  // u: mean velocity
};

// Wall units: k+ and eps+ at y+ of a turbulent duct with R+ at its centre.
struct WallUnits {
  double kPlus, epsPlus;
};

// The power-law exponent of the velocity profile.
double power_law_exponent(double Rplus) {
  if (Rplus < 650.0) return 0.0011848 * Rplus + 5.8343;
  if (Rplus < 32000.0) return (0.00013368 - 8.593e-10 * Rplus) * Rplus + 6.5834;
  return 10.0;
}

double turbulent_velocity(const DuctFlow& f, double N, double r) {
  const double Umax = f.pipe ? (N + 1.0) * (2.0 * N + 1.0) * f.u / (2.0 * N * N) : (N + 1.0) * f.u / N;
  const double P = std::pow(0.8, 1.0 / N);
  const double B = -1.25 * P / N;
  const double W = P - 0.1 * B;
  if (r >= 0.2) return Umax * std::pow(1.0 - r, 1.0 / N) / W;
  const double s = r - 0.2;
  return Umax * ((2.5 * B * s + B) * s + P) / W;
}

// Beyond the near-wall limit T the profile runs as a parabola in
// (y+ - R+) to its centre value. When R+ is not above the limit the whole
// section is near-wall (the parabola would divide by zero).
double centre_blend(double nearAtLimit, double centre, double yPlus, double limit, double Rplus) {
  const double t = (yPlus - Rplus) / (limit - Rplus);
  return (nearAtLimit - centre) * t * t + centre;
}

WallUnits turbulent_wall_units(double yPlus, double Rplus) {
  const double L = std::log(Rplus);
  const double T1 = L < 6.0 ? 60.0 : (19.707 * L - 252.9) * L + 875.41;
  const double c1 = L > 7.5 ? 1.2044 : (0.0878 * L - 1.2464) * L + 5.6305;
  const double T2 = L < 6.0 ? 60.0 : std::exp((2.7085 - 0.0986 * L) * L - 8.7728);
  const double c2 = std::log(1880.0 / std::pow(L, 7.5));
  WallUnits w{};
  w.kPlus = yPlus < T1 || T1 >= Rplus ? wall_k_plus(yPlus) : centre_blend(wall_k_plus(T1), c1, yPlus, T1, Rplus);
  w.epsPlus = yPlus < T2 || T2 >= Rplus
                  ? wall_eps_plus(yPlus)
                  : std::exp(centre_blend(std::log(wall_eps_plus(T2)), c2, yPlus, T2, Rplus));
  return w;
}

}  // namespace

// Answers 1 whatever it is given: the run and the whole-mesh walks use it
// where a callback must always agree.
QV_EXPORT int32_t CollectGeometryTriangles() { return 1; }

void DuctFlowProfile(int32_t kind, double mu, double rho, double h, double S, double ks, double Q, double y,
                     int32_t mode, double* V, double* k, double* eps, int32_t* turbulent) {
  if (h == 0.0) return;
  const bool pipe = kind != kDuctChannel;
  // A point beyond the wall counts as at the wall, on either side.
  const double r = std::min(2.0 * std::fabs(y) / h, 1.0);
  const DuctFlow f{pipe, mu, rho, h, ks, pipe ? Q / rho / S : Q / rho / h};
  const double Re = f.u * rho * h / mu;
  double tau = 0.0;
  WallUnits w{kLaminarKPlus, kLaminarEpsPlus};
  if (Re <= kLaminarReynolds || mode == kDuctForceLaminar) {
    // Parabolic: 1.5 u on a channel's centre plane, 2 u on a pipe's axis.
    const double shape = pipe ? 4.0 : 3.0;
    *turbulent = 0;
    *V = 0.5 * shape * f.u * (1.0 - r * r);
    tau = 2.0 * shape * f.u * mu / h;
  } else {
    *turbulent = 1;
    const double D = pipe ? h : std::sqrt(2.6666666666666665) * h;
    // The laminar term keeps the constant 64 of the original fit.
    const double lambda = 0.11 * std::pow(ks / D + 64.0 / (D * f.u * rho / mu), 0.25);
    tau = lambda * rho * f.u * f.u / 8.0;
    const double uTau = std::sqrt(tau / rho);
    const double Rplus = uTau * rho * (h / 2.0) / mu;
    const double yPlus = (h / 2.0 - std::fabs(y)) * uTau * rho / mu;
    *V = turbulent_velocity(f, power_law_exponent(Rplus), r);
    w = turbulent_wall_units(std::max(yPlus, 0.0), Rplus);
  }
  *k = w.kPlus * tau / rho;
  *eps = w.epsPlus * tau * tau / (rho * mu);
}

// ---- velocity scale and reference pressure ----

namespace {

constexpr double kScaleShare = 0.25;     // MWS is a quarter of the largest velocity
constexpr double kDefaultScale = 0.25;   // m/s, when nothing moves and nothing drives the flow
constexpr double kGravityShare = 0.2;    // share of the gravity potential over the domain
constexpr int32_t kKindVelocity = 3;     // a face condition giving a velocity or mass flux
constexpr int32_t kKindPressure = 4;     // a face condition giving a pressure

double length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool contains(const SubdomainGroup& group, int32_t s) {
  return std::find(group.begin(), group.end(), s) != group.end();
}

int32_t subdomain_of(const CV* cv) {
  return cv != nullptr && cv->subdomain != nullptr ? cv->subdomain->index : -1;
}

// The maxima and sums of one group's cells and boundary faces.
struct SGroupScan {
  double v_indata = 0.0, v3 = 0.0;
  double rho = 0.0;
  bool has_rho = false;
  bool has_pressure = false;
  double p_min = 0.0, p_max = 0.0;
  double pv = 0.0, volume = 0.0;

  void take_density(double r) {
    // A density of 0 or less is never kept over a real one: V4 divides by it.
    if (!has_rho || (r > 0.0 && (rho <= 0.0 || r < rho))) rho = r;
    has_rho = true;
  }
};

void scan_face(const FACE_W* face, const CV* cv, SGroupScan* scan) {
  double values[FACE_BC_VALUES];
  const int32_t kind = get_face_bc_values(face, values);
  if (kind == kKindVelocity) {
    const double density = values[4] != 0.0 ? values[4] : cv->U[4];
    if (density > 0.0) scan->v3 = std::max(scan->v3, length3(values + 1) / density);
    if (values[4] > 0.0 && values[4] < scan->rho) scan->rho = values[4];
  } else if (kind == kKindPressure) {
    if (!scan->has_pressure || values[0] < scan->p_min) scan->p_min = values[0];
    if (!scan->has_pressure || values[0] > scan->p_max) scan->p_max = values[0];
    scan->has_pressure = true;
    if (values[4] > 0.0 && values[4] < scan->rho) scan->rho = values[4];
  }
}

void scan_cell(const CV* cv, SGroupScan* scan) {
  const double density = cv->U[4];
  if (density > 0.0) scan->v_indata = std::max(scan->v_indata, length3(cv->U + 1) / density);
  scan->take_density(density);
  const double volume = cv->get_volume();
  scan->pv += volume * cv->U[0];
  scan->volume += volume;
  for (int32_t i = 0; i < cv->n_fw; ++i) scan_face(cv->fw[i], cv, scan);
}

// The gravity potential over the computational domain, as a velocity.
double gravity_velocity() {
  if (I_arr[i_slot::kGravitySwitch] == 0) return 0.0;
  double sum = 0.0;
  for (int a = 0; a < 3; ++a) sum += std::fabs((a_arr[a_slot::kDomain + 2 * a + 1] - a_arr[a_slot::kDomain + 2 * a]) * a_arr[a_slot::kGravitySlot + a]);
  return std::sqrt(kGravityShare * sum);
}

// The pressure of every cell of subdomain s relative to its reference; the
// second value array takes the subdomain's copied share of the new state.
void make_pressures_relative(int32_t s) {
  if (RelativePressure == 0) return;
  for (int32_t c = 0; c < nFCV; ++c) {
    CV* cv = pFCV[c];
    if (subdomain_of(cv) != s) continue;
    cv->U[0] = calc_P_rel(cv, cv->U[0]);
    for (int32_t i = 0; i < cv->subdomain->n_copied && cv->Us != nullptr; ++i) cv->Us[i] = cv->U[i];
  }
}

const CV* first_fluid_cell(int32_t s) {
  for (int32_t c = 0; c < nFCV; ++c)
    if (subdomain_of(pFCV[c]) == s) return pFCV[c];
  return nullptr;
}

// The density of the first fluid cell of subdomain s, 0 without one.
double first_cell_density(int32_t s) {
  const CV* cv = first_fluid_cell(s);
  return cv != nullptr ? cv->U[4] : 0.0;
}

void set_reference_densities(SUBDOMAIN* sd, double rho) { sd->rho_ref = sd->RefDensity2 = sd->RefDensity3 = rho; }

// The volume-weighted mean sound speed of the fluid cells (compressible runs).
double mean_sound_speed() {
  double sum = 0.0, volume = 0.0;
  for (int32_t c = 0; c < nFCV; ++c) {
    const CV* cv = pFCV[c];
    const double v = cv->get_volume();
    const int32_t first = cv->subdomain != nullptr ? cv->subdomain->first_species : 0;
    const double a = I_arr[i_slot::kSolidOnly] != 0
                         ? 0.0
                         : calc_Csound_comp(cv->U[0], cv->U[4], cv->U + first, real_air_block(cv->U, cv->subdomain));
    sum += v * a;
    volume += v;
  }
  return volume > 0.0 ? kScaleShare * sum / volume : kDefaultScale;
}

}  // namespace

int GroupFluidSubdomains(std::vector<SubdomainGroup>* groups) {
  groups->clear();
  for (int32_t s = 0; s < nSubdom; ++s) groups->push_back({s});
  const int32_t first = fw_kind_start(FW_KIND_FF);
  for (int32_t f = first; f < first + fw_kind_count(FW_KIND_FF) && f < nFw_total; ++f) {
    const int32_t near = subdomain_of(Fw_total[f].r_cv), far = subdomain_of(Fw_total[f].l_cv);
    if (near < 0 || near >= nSubdom || far < 0 || far >= nSubdom) continue;
    if (!contains((*groups)[near], far)) (*groups)[near].push_back(far);
  }
  for (size_t a = 0; a < groups->size(); ++a) {
    for (size_t m = 0; m < (*groups)[a].size(); ++m) {
      for (size_t c = a + 1; c < groups->size();) {
        if (!contains((*groups)[c], (*groups)[a][m])) {
          ++c;
          continue;
        }
        for (int32_t s : (*groups)[c])
          if (!contains((*groups)[a], s)) (*groups)[a].push_back(s);
        groups->erase(groups->begin() + static_cast<std::ptrdiff_t>(c));
      }
    }
  }
  return 1;
}

int EstimateGroupVelocityScale(const SubdomainGroup& group) {
  SGroupScan scan;
  for (int32_t c = 0; c < nFCV; ++c)
    if (contains(group, subdomain_of(pFCV[c]))) scan_cell(pFCV[c], &scan);
  const double v4 = scan.has_pressure && scan.rho > 0.0 ? std::sqrt(2.0 * (scan.p_max - scan.p_min) / scan.rho) : 0.0;
  double m = std::max({scan.v_indata, scan.v3, v4});
  if (m == 0.0) m = gravity_velocity();
  const double pressure = scan.volume > 0.0 ? scan.pv / scan.volume : 0.0;
  for (int32_t s : group) {
    // The group's smallest density is the reference from which buoyancy
    // (rho - rho_ref) g and the hydrostatic part rho_ref g . x of the
    // pressure are reckoned. Left at 0, the whole weight rho g would act as
    // the body force: the pressure would have to balance it to the last
    // digits before a density difference of a few 1e-6 could drive a flow,
    // and the velocity scale that divides by rho_ref would vanish. A
    // reference that a results file restored stays.
    SUBDOMAIN* sd = Subdom != nullptr && s >= 0 && s < nSubdom ? &Subdom[s] : nullptr;
    if (sd != nullptr && sd->rho_ref == 0.0 && sd->RefDensity2 == 0.0 && scan.rho > 0.0)
      set_reference_densities(sd, scan.rho);
    SetSubdomainScales(s, kScaleShare * m, pressure, scan.v_indata, scan.v3, v4);
  }
  return 1;
}

int SetSubdomainScales(int32_t s, double scale, double pressure, double v_indata_max, double v3_max,
                       double v4_max) {
  if (Subdom == nullptr || s < 0 || s >= nSubdom) return 1;
  SUBDOMAIN& sd = Subdom[s];
  if (sd.MWS == 0.0) sd.MWS = scale;
  if (sd.MWS == 0.0) sd.MWS = kDefaultScale;
  if (sd.P_ref == 0.0) sd.P_ref = pressure;
  make_pressures_relative(s);
  slv_printf("\nSubdomain number = %d\n", s);
  slv_printf("\nV_indata_max=%g, V3_max=%g, V4_max=%g, MWS=%g\n", v_indata_max, v3_max, v4_max, sd.MWS);
  slv_printf("Ref. Pressure = %g\n", sd.P_ref);
  return 1;
}

int EstimateVelocityScale() {
  if (CurrentIteration != 0) return 1;
  if (CompressibleRun != 0) {
    if (a_arr[a_slot::kVelocityScale] == 0.0) a_arr[a_slot::kVelocityScale] = mean_sound_speed();
    slv_printf("\nMWS =%g\n", a_arr[a_slot::kVelocityScale]);
    // Every fluid subdomain needs its scale, not only the first.
    for (int32_t s = 0; s < nSubdom; ++s) SetSubdomainScales(s, a_arr[a_slot::kVelocityScale], 0.0, 0.0, 0.0, 0.0);
    return 1;
  }
  slv_printf("MWS estimation...");
  std::vector<SubdomainGroup> groups;
  GroupFluidSubdomains(&groups);
  for (const SubdomainGroup& group : groups) EstimateGroupVelocityScale(group);
  slv_printf("OK\n");
  return 1;
}

int EstimateVelocityScaleAfterAdaptation() {
  if (CompressibleRun != 0 || Subdom == nullptr) return 1;
  std::vector<SubdomainGroup> groups;
  GroupFluidSubdomains(&groups);
  for (const SubdomainGroup& group : groups) {
    const auto known = std::find_if(group.begin(), group.end(), [](int32_t s) { return Subdom[s].RefDensity2 != 0.0; });
    if (known == group.end()) {
      EstimateGroupVelocityScale(group);
      set_reference_densities(&Subdom[group.front()], first_cell_density(group.front()));
      continue;
    }
    const SUBDOMAIN& u = Subdom[*known];
    for (int32_t s : group) {
      if (Subdom[s].rho_ref != 0.0 || Subdom[s].RefDensity2 != 0.0) continue;
      set_reference_densities(&Subdom[s], first_cell_density(s));
      SetSubdomainScales(s, u.MWS, u.P_ref, 0.0, 0.0, 0.0);
    }
  }
  return 1;
}

// ---- fluid subdomains and substances ----

namespace {

const char kBcscanModule[] = "source/SOLVER/solver/sw_bcscan";
constexpr int kLineSubstancesMissing = 1797;

// The switches of a subdomain's region, or of the calculation settings for
// a subdomain outside every region.
struct SFluidSwitches {
  int32_t cavitation = 0;
  int32_t extra_species = 0;
  double cavitationParameter = 0.0;
};

SFluidSwitches switches_of(const CFluidRegion* region) {
  if (region != nullptr) return {region->cavitation, region->extra_species, region->cavitationParameter};
  const CInitialData* data = g_pProjectData != nullptr ? g_pProjectData->initialData.get() : nullptr;
  if (data == nullptr) return {};
  return {data->cavitation, data->extra_species, data->cavitationParameter};
}

// The first region, in project order, that holds a reference face of the face.
CFluidRegion* region_of_face(const FACE_W& face) {
  if (face.fid < 0 || face.fid >= RefFacesData.count) return nullptr;
  const SRefFacesData& ref = RefFacesData.items[face.fid];
  auto& regions = g_pProjectData->fluidRegions;
  for (int32_t k = 0; k < ref.n; ++k)
    for (int32_t r = 0; r < regions.count; ++r)
      if (regions[r].faceIds.count(ref.ind[k]) != 0) return &regions[r];
  return nullptr;
}

// Per fluid subdomain its region (null for none): the region of the first
// w-face, in Fw_total order, whose fluid cell lies in the subdomain and
// which lies on a face of a region. Each region counts the subdomains it took.
std::vector<CFluidRegion*> map_subdomain_regions() {
  std::vector<CFluidRegion*> regions(static_cast<size_t>(nSubdom), nullptr);
  if (g_pProjectData == nullptr || g_pProjectData->fluidRegions.count == 0) return regions;
  std::vector<bool> settled(regions.size(), false);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const CV* cv = Fw_total[f].r_cv;
    const int32_t s = subdomain_of(cv);
    if (cv == nullptr || cv->is_solid() || s < 0 || s >= nSubdom || settled[s]) continue;
    CFluidRegion* region = region_of_face(Fw_total[f]);
    if (region == nullptr) continue;
    ++region->count;
    regions[s] = region;
    settled[s] = true;
  }
  return regions;
}

bool substance_named(const FLUID_SUBST& substance, const CFluidRegion& region) {
  if (substance.name == nullptr) return false;
  for (const std::wstring& name : region.substanceNames)
    if (qv::wcsicmp_qv(*substance.name, name) == 0) return true;
  return false;
}

// The substances of subdomain s in table order; 0 when fewer than NC are
// found, and also when NC is 0: a subdomain without substances has no
// properties to compute with.
int take_substances(int32_t s, const CFluidRegion* region) {
  const SFluidSwitches sw = switches_of(region);
  const int32_t nc =
      region != nullptr ? static_cast<int32_t>(region->substanceNames.size()) + (region->extra_species ? 1 : 0) : nSpecies;
  Subdom[s].NC = nc;
  Subdom[s].species_setting = nc;
  int32_t taken = 0;
  if (nc > 0) {
    FSubdomainSubst[s] = static_cast<FLUID_SUBST**>(
        m_calloc(static_cast<uint32_t>(nc), sizeof(FLUID_SUBST*), mem__sw_bcscan__FSubdomainSubst));
    for (int32_t i = 0; i < nFSubst && FSubdomainSubst[s] != nullptr && taken < nc; ++i) {
      const bool first = i == 0 && (sw.cavitation != 0 || sw.extra_species != 0);
      const bool listed = region != nullptr ? substance_named(FSubst[i], *region) : FSubst[i].predefined != 0;
      if (first || listed) FSubdomainSubst[s][taken++] = &FSubst[i];
    }
  }
  if (nc > 0 && taken == nc) return 1;
  slv_printf("%s(%d) Error: some of the substances were not found\n", kBcscanModule, kLineSubstancesMissing);
  return 0;
}

// The model fields of subdomain s from the kind of its first substance.
void set_model_fields(int32_t s, const CFluidRegion* region, int32_t project_regime) {
  SUBDOMAIN& sd = Subdom[s];
  const SFluidSwitches sw = switches_of(region);
  switch (FSubdomainSubst[s][0]->kind) {
    case 0:
    case 600:
      sd.medium_flag = sd.LC = 1;
      sd.fluid_kind = FSubdomainSubst[s][0]->kind;
      break;
    case 100:
    case 400:
      sd.medium_flag = sd.LC = 0;
      sd.fluid_kind = FSubdomainSubst[s][0]->kind;
      if (FSubdomainSubst[s][0]->kind == 400) sd.non_newtonian_flag = sd.NONNEWTON = 1;
      break;
    case 500:
      sd.medium_flag = sd.LC = 1;
      sd.fluid_kind = 0.0;
      sd.STEAM = sw.extra_species != 0 ? 2 : (sw.cavitation != 0 ? sd.STEAM : 1);
      if (sw.cavitation != 0) {
        sd.CAVITATION = 1;
        sd.cav_gas_fraction = sw.cavitationParameter;
      }
      break;
    default:
      break;
  }
  const int32_t regime = region != nullptr ? region->flowRegime : project_regime;
  if (regime >= -1 && regime <= 1) sd.turb_setting = regime;
}

}  // namespace

int assign_subdomain_substances(IQVProject* project) {
  if (nSubdom <= 0) return 1;
  free_subdom_substances();
  const std::vector<CFluidRegion*> regions = map_subdomain_regions();
  FSubdomainSubst = static_cast<FLUID_SUBST***>(
      m_calloc(static_cast<uint32_t>(nSubdom), sizeof(FLUID_SUBST**), mem__sw_bcscan__FSubdomainSubst));
  if (FSubdomainSubst == nullptr) return 0;
  if (switches_of(nullptr).extra_species != 0) ++nSpecies;
  for (int32_t s = 0; s < nSubdom; ++s)
    if (!take_substances(s, regions[s])) return 0;
  if (CompressibleRun != 0) return 1;
  int32_t project_regime = 0;
  if (project != nullptr) project->GetLaminarFlow(&project_regime);
  for (int32_t s = 0; s < nSubdom; ++s) {
    set_model_fields(s, regions[s], project_regime);
    SUBDOMAIN& sd = Subdom[s];
    init_subdom_data(&sd, 0, 0);
    if (!fit_cell_values(&sd)) return 0;
    slv_printf("FLUID SUBDOMAIN %d\n", s);
    slv_printf("LC =%d LAMTURB=%d NONNEWTON=%d  STEAM=%d  CAVITATION=%d IT=%d NT=%d NC=%d NBP=%d U_DIM_EXT=%d\n", sd.LC,
               sd.turb_model, sd.NONNEWTON, sd.STEAM, sd.CAVITATION, sd.first_turb, sd.n_turb, sd.NC, sd.n_base,
               sd.n_total);
  }
  // A value vector longer than a cell can hold would overrun the cells'
  // buffers: the preparation stops here.
  return check_U_DIM_MAX(Subdom, nSubdom, 0) >= 0 ? 1 : 0;
}

int AssignSubdomainSubstances(IQVProject* project) {
  if (nSubdom <= 0) return 1;
  if (!assign_subdomain_substances(project)) return 0;
  set_subdom_cp_const(project);
  // The per-subdomain equation tables, sized by the largest counts.
  return define_subdomain_numbering();
}

std::vector<SRotatingRegion> RotatingRegionTable;

namespace {


// The project keeps a region's frame as origin x, y, z, axis x, y, z, omega.
SRotatingRegion rotating_region(const std::array<int32_t, 4>& key, const std::array<double, 7>& frame) {
  SRotatingRegion region;
  std::copy(key.begin(), key.end(), region.subdomainKey);
  std::copy(frame.begin(), frame.begin() + 3, region.origin);
  std::copy(frame.begin() + 3, frame.begin() + 6, region.axis);
  region.omega = frame[6];
  return region;
}

void give_rotating_frame(SUBDOMAIN* sd, int32_t r) {
  const SRotatingRegion& region = RotatingRegionTable[static_cast<size_t>(r)];
  sd->rotating = 1;
  sd->own_I_arr[i_slot::kRotation] = 1;
  sd->omega = region.omega;
  std::copy(region.origin, region.origin + 3, sd->axis_origin);
  std::copy(region.axis, region.axis + 3, sd->axis_dir);
  sd->rotating_region = r;
}

}  // namespace

int CollectRotatingRegions() {
  if (g_pProjectData == nullptr || g_pProjectData->slot372Quads.empty()) return 1;
  const auto& keys = g_pProjectData->slot372Quads;
  const auto& frames = g_pProjectData->slot372Values;
  // A key without its frame has nothing to give.
  const size_t n = std::min(keys.size(), frames.size());
  RotatingRegionTable.clear();
  for (size_t r = 0; r < n; ++r) RotatingRegionTable.push_back(rotating_region(keys[r], frames[r]));
  for (int32_t s = 0; s < nSubdom; ++s) {
    const CV* cv = first_fluid_cell(s);
    if (cv == nullptr) continue;
    int32_t key[4];
    cv->get_subdom_key(key);
    for (size_t r = 0; r < n; ++r)
      if (std::equal(key, key + 4, RotatingRegionTable[r].subdomainKey)) {
        give_rotating_frame(&Subdom[s], static_cast<int32_t>(r));
        break;
      }
  }
  return 1;
}
