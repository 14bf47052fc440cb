#include "common/mesh/c_subdom_cmn.h"

#include "common/mesh/3d_mesh.h"
#include "common/settings/run_slots.h"

SUBDOMAIN* Subdom = nullptr;
int32_t nSubdom = 0;

namespace {

const char kModule[] = "c_subdom_cmn";
// Entries of a settings copy that lay out a fluid record's value vector.

bool is_solid(const SUBDOMAIN& s) { return s.medium_kind == 1 || s.medium_kind == 3; }

// The named positions that the property and flow-parameter code reads. The
// four property values hold the viscosity, the temperature, the specific
// heat and the Prandtl number in this order; the heat variable is the last
// base equation, just before the turbulence pair; the damping factor of a
// turbulent region is its optional stored value. Every position stays
// inside the vector, so that the derived values never land on the pressure.
void set_property_slots(SUBDOMAIN* s, int32_t props) {
  const bool turbulence = s->turb_setting >= 0.0;
  s->turb_model = turbulence ? static_cast<int32_t>(s->turb_setting) : -1;
  s->slot_energy = s->n_base > 5 ? s->n_base - 1 : 0;
  s->slot_k = turbulence ? s->first_turb : 0;
  s->slot_fmu = turbulence ? s->slot_optional : 0;
  s->slot_visc = props;
  s->slot_T = props + 1;
  s->slot_Cp = props + 2;
  s->slot_Pr = props + 3;
}

}  // namespace

void init_subdom_data(SUBDOMAIN* s, int32_t model_mode, int32_t solid_values) {
  if (is_solid(*s)) {
    s->n_active = s->n_total = solid_values;
    return;
  }
  const bool turbulence = s->turb_setting >= 0.0;
  const int32_t n_turb = turbulence ? 2 : 0;
  int32_t species = static_cast<int32_t>(s->species_setting);
  if (model_mode == 1 || model_mode == 2) species = model_mode;
  s->n_further = static_cast<int32_t>(s->further_setting);
  s->n_turb = n_turb;
  s->d_n_turb = n_turb;
  s->first_turb = s->n_base;
  // The turbulent Prandtl numbers of k and eps in the k-epsilon model;
  // the diffusion of the turbulence slots divides by them.
  if (turbulence && s->sigma[0] == 0.0 && s->sigma[1] == 0.0) s->sigma[0] = 1.0, s->sigma[1] = 1.3;
  s->first_species = s->n_base + n_turb;
  s->NC = species;
  s->first_further = s->first_species + species;
  s->n_active = s->first_further + s->n_further;
  int32_t next = s->n_active;
  s->slot_optional = (turbulence || s->aux_suppress) ? next++ : 0;
  s->slot_props = next;
  set_property_slots(s, next);
  next += 4;
  // The real-air modes keep the gas's mu, T, Cp, Pr, gamma and M of the
  // real-air library in six slots from the property slots on; the
  // compressible flux carries them.
  s->n_hyper = model_mode != 0 ? kRealAirValues : 0;
  s->first_hyper = model_mode != 0 ? s->slot_props : 0;
  if (model_mode != 0) next += kRealAirValues - 4;
  s->slot_aux = (s->aux_switch && !s->aux_suppress) ? next++ : 0;
  s->slot_mode2 = s->mode_field == 2 ? next++ : 0;
  // A region whose pressure equation has a compressibility term reads the
  // sound speed from the cell state; the cell values write it there.
  s->stored_sound = s->LC != 0 || s->compressibility != 0 ? 1 : 0;
  s->slot_sound = s->stored_sound != 0 ? next++ : 0;
  s->first_extra = next;
  next += s->extra_count > 0 ? s->extra_count : 0;
  s->n_total = next;
  s->d_n_total = next;
  s->d_n_active = s->n_active;
}

void init_subdom_from_settings(SUBDOMAIN* s, const double* a, const int32_t* I, int32_t model_mode,
                               int32_t solid_values) {
  s->medium_kind = 0;
  s->rotating = I[i_slot::kRotation];
  s->n_base = static_cast<int32_t>(a[a_slot::kParamIT]);
  s->species_setting = a[a_slot::kParamNC];
  s->turb_setting = a[a_slot::kTurbulence];
  init_subdom_data(s, model_mode, solid_values);
  s->state_size = s->n_copied = s->n_total;
}

int32_t check_U_DIM_MAX(const SUBDOMAIN* fluid, int32_t n_fluid, int32_t solid_values) {
  int32_t eq_max = 0, turb_max = 0, length = solid_values;
  for (int32_t i = 0; i < n_fluid; ++i) {
    if (fluid[i].n_active > eq_max) eq_max = fluid[i].n_active;
    if (fluid[i].n_turb > turb_max) turb_max = fluid[i].n_turb;
    if (fluid[i].n_total > length) length = fluid[i].n_total;
  }
  if (eq_max + turb_max > U_DIM_MAX) {
    mesh_printf("ERROR:%s(%d): u_dim_eqn_max+nt_max>U_DIM_MAX\n", kModule, __LINE__);
    return -1;
  }
  return length;
}
