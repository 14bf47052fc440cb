// Region records of a loaded field (see field_regions.h).
#include "viewer/load/field_regions.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_substances.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"

namespace {

// Plain module state: the library's detach may release it after the
// process has destroyed its static objects.
SUBDOMAIN* Regions = nullptr;
int32_t RegionCount = 0;

// The model mode of the file's run: the compressible runs' mode selector
// when it names one of the two modes with their own species count.
int32_t field_model_mode() {
  const int32_t mode = HeaderModel.mode_selector;
  return mode == 1 || mode == 2 ? mode : 0;
}

// The frame of a rotating region, as its settings keep it; a frame without
// a usable axis leaves the region still (its values are shown as stored).
void take_rotating_frame(SUBDOMAIN* s, const double* a) {
  const double* axis = a + a_slot::kRotationAxis;
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double omega = a[a_slot::kRotationOmega];
  if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(omega)) {
    s->rotating = 0;
    return;
  }
  s->omega = omega;
  for (int k = 0; k < 3; ++k) {
    s->axis_origin[k] = a[a_slot::kRotationPoint + k];
    s->axis_dir[k] = axis[k] / length;
  }
}

// Fluid region r laid out from the settings the file keeps for it, as the
// solver laid it out when it stored the values, with the reference pressure
// its stored pressures are relative to. The named positions are kept only
// when they lie inside the stored vector.
void lay_out_fluid_region(SUBDOMAIN* s, int32_t r, int32_t stored) {
  if (SubdomainSettings == nullptr) return;
  const SSubdomainSettings& kept = SubdomainSettings[r];
  SUBDOMAIN laid{};
  init_subdom_from_settings(&laid, kept.a, kept.I, field_model_mode(), HeaderModel.US_DIM);
  if (laid.n_total > stored) return;
  *s = laid;
  s->P_ref = kept.d[kSettingsReferencePressure];
  s->MWS = kept.d[kSettingsVelocityScale];
  const double rho_ref = kept.a[a_slot::kReferenceDensity];
  if (rho_ref > 0.0) s->rho_ref = s->RefDensity2 = s->RefDensity3 = rho_ref;
  if (s->rotating != 0) take_rotating_frame(s, kept.a);
}

// The run's gravity, as the fluid regions' settings keep it: with it the
// pressure of a place adds the hydrostatic part rho_ref g . x that the
// stored pressures leave out.
void take_field_gravity(int32_t n_fluid) {
  GravityMode = 0;
  for (double& g : Gravity) g = 0.0;
  if (SubdomainSettings == nullptr || n_fluid <= 0 || SubdomainSettings[0].I[i_slot::kGravitySwitch] == 0) return;
  GravityMode = 1;
  for (int k = 0; k < 3; ++k) Gravity[k] = SubdomainSettings[0].a[a_slot::kGravitySlot + k];
}

// The fluid kind of region r from its first substance, as the solver set
// it for the run: a real fluid runs as a gas (kind 0). Without the file's
// substances the kind stays as laid out.
void take_fluid_kind(SUBDOMAIN* s, int32_t r) {
  const FLUID_SUBST* first = RegionFirstFluidSubstance(r);
  if (first == nullptr) return;
  s->fluid_kind = first->kind == 500 ? 0.0 : static_cast<double>(first->kind);
}

// The species of fluid region r as the file lists them, when the list
// covers the region's species and the file holds each of them.
bool take_listed_species(int32_t r, int32_t species) {
  const int32_t* listed = nullptr;
  const int32_t n = RegionFluids(r, &listed);
  if (n < species || species > nFSubst) return false;
  for (int32_t k = 0; k < species; ++k)
    if (listed[k] < 0 || listed[k] >= nFSubst) return false;
  for (int32_t k = 0; k < species; ++k) FSubdomainSubst[r][k] = &FSubst[listed[k]];
  return true;
}

// Each fluid region sees its species through the per-region substance
// table: every region the fluids of the file in their order, or the ones
// the file lists for it. A region with more species than the file has
// fluids has no table: what needs it has no value there.
void take_region_substances(int32_t n_fluid) {
  free_subdom_substances();
  if (n_fluid <= 0 || FSubst == nullptr || nFSubst <= 0) return;
  if (set_region_substances(n_fluid, nFSubst) != 1) return;
  for (int32_t r = 0; r < n_fluid; ++r) {
    const int32_t species = Regions[r].NC;
    if (!take_listed_species(r, species) && species > nFSubst) m_free(&FSubdomainSubst[r]);
  }
}

}  // namespace

int link_field_regions() {
  free_field_regions();
  const int32_t n_fluid = Subdomains.n_fluid, n_solid = Subdomains.n_solid;
  if (CV_arr == nullptr || Subdomains.cv_subdomain == nullptr || n_fluid + n_solid <= 0) return 1;
  Regions = static_cast<SUBDOMAIN*>(
      m_calloc(static_cast<uint32_t>(n_fluid + n_solid), sizeof(SUBDOMAIN), mem__b_alloc_free__Subdom));
  if (Regions == nullptr) return 0;
  RegionCount = n_fluid + n_solid;
  for (int32_t r = 0; r < RegionCount; ++r) {
    SUBDOMAIN& s = Regions[r];
    const bool solid = r >= n_fluid;
    const int32_t stored = solid ? Subdomains.solid_size[r - n_fluid] : Subdomains.fluid_size[r];
    if (!solid) {
      lay_out_fluid_region(&s, r, stored);
      take_fluid_kind(&s, r);
    }
    s.index = solid ? r - n_fluid : r;
    s.medium_kind = solid ? 1 : 0;
    s.state_size = s.n_total = s.n_copied = stored;
  }
  take_region_substances(n_fluid);
  RelativePressure = RunState.ints[kRelativePressureSlot] != 0 ? 1 : 0;
  take_field_gravity(n_fluid);
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr || cv->subdomain != nullptr) continue;
    const int32_t s = Subdomains.cv_subdomain[i];
    const int32_t base = cv->is_solid() ? n_fluid : 0, count = cv->is_solid() ? n_solid : n_fluid;
    if (s >= 0 && s < count) cv->subdomain = &Regions[base + s];
  }
  return 1;
}

void free_field_regions() {
  // A mesh kept for the next results file keeps its cvs: none may point
  // into the records released here.
  for (int32_t i = 0; Regions != nullptr && CV_arr != nullptr && i < nCV_fluid + nCV_solid; ++i) {
    CV* cv = CV_arr[i];
    if (cv != nullptr && cv->subdomain >= Regions && cv->subdomain < Regions + RegionCount) cv->subdomain = nullptr;
  }
  m_free(&Regions);
  RegionCount = 0;
}

bool field_has_gas_region() {
  for (int32_t r = 0; r < Subdomains.n_fluid && r < RegionCount; ++r) {
    const FLUID_SUBST* first = RegionFirstFluidSubstance(r);
    if (first != nullptr && (first->kind == 0 || first->kind == 500)) return true;
  }
  return false;
}

bool field_uses_species(int32_t k) {
  for (int32_t r = 0; r < RegionCount; ++r)
    if (Regions[r].NC > k) return true;
  for (int32_t s = 0; RegionCount == 0 && Subdom != nullptr && s < nSubdom; ++s)
    if (Subdom[s].NC > k) return true;
  return false;
}
