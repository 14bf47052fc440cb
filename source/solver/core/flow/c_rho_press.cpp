/*
 * Keeps density, pressure level and temperature of the fluid cells in step with each other, where
 * U holds a cell's old state and Us its new one. The change array filled by
 * calc_subdom_mean_density feeds apply_hydrostatic_shift. The closed-subdomain correction and
 * calc_rho share new_state_of, which divides the transported values in Us by the old density; the
 * correction therefore belongs before calc_rho, which rescales those values to the new density.
 * The per-subdomain tables are sized on demand and share one count, while Tem_new is a block of
 * the step's scratch store.
 */
#include "solver/core/flow/c_rho_press.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

double* SubdomMeanDensity = nullptr;
double* SubdomInitialDensity = nullptr;
double* SubdomMeanViscosity = nullptr;
double* Tem_new = nullptr;

namespace {

// A negative count becomes 0 here; a bare cast would turn it into a huge unsigned size.
uint32_t subdomain_count() { return static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0); }

// The count of subdomains the three per-subdomain arrays are sized for.
uint32_t g_density_count = 0;

double** const kDensityArrays[] = {&SubdomMeanDensity, &SubdomInitialDensity, &SubdomMeanViscosity};
// Paired by index with kDensityArrays: entry k is the allocation tag of table k, so both lists
// must keep the same order and length.
const int32_t kDensityTags[] = {mem__c_rho_press__av_rho_old, mem__c_rho_press__av_rho_old,
                                mem__c_rho_press__Volume_SubDm};

bool all_density_arrays_held() {
  return std::all_of(std::begin(kDensityArrays), std::end(kDensityArrays), [](double** a) { return *a != nullptr; });
}

bool ensure_subdomain_arrays() { return resize_subdomain_densities(subdomain_count()); }

bool has_turbulence(const SUBDOMAIN& sd) { return sd.turb_model >= 0 && sd.n_turb > 0; }

// The new temperature and density of a cell from its new state Us.
void new_state_of(const CV* cv, double* rho_new, double* T_new) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double* Us = cv->Us;
  // The old density, because the transported values in Us are still products with it until
  // calc_rho rescales them.
  const double rho = cv->U[4];
  // Called per cell each step: a small stack buffer holds the usual mixtures
  // and only a very large one goes to the heap.
  const size_t species = static_cast<size_t>(sd->NC > 0 ? sd->NC : 0);
  double small[16];
  std::vector<double> large(species > std::size(small) ? species : 0);
  // Up to 16 species use the stack buffer, 17 or more the vector; with none, the pointer passed on
  // is null.
  double* y = species == 0 ? nullptr : large.empty() ? small : large.data();
  for (size_t j = 0; j < species; ++j) y[j] = Us[sd->first_species + static_cast<int32_t>(j)] / rho;
  const double G2 = Us[1] * Us[1] + Us[2] * Us[2] + Us[3] * Us[3];
  *rho_new = rho;
  *T_new = cv->U[sd->slot_T];
  calc_T_by_H(cv, Us[sd->slot_energy] / rho, Us[0], y, G2, rho, *T_new, rho_new, T_new);
}

}  // namespace

// Means are weighted by volume: cells of volume 1 and 3 with densities 1.0 and 2.0 give 7 / 4 =
// 1.75. On a return of 0, `change` has not been written and must not be used.
int calc_subdom_mean_density(int initial, double* change) {
  const uint32_t n = subdomain_count();
  if (!ensure_subdomain_arrays()) return 0;
  CSubdomTable<double> old(n), mass(n, 0.0), mu(n, 0.0);
  // The previous means are copied before the loop below overwrites them, since `change` is the
  // difference of the two.
  std::copy(SubdomMeanDensity, SubdomMeanDensity + n, old.data());
  for (uint32_t s = 0; s < n; ++s) Subdom[s].volume = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    SUBDOMAIN& sd = Subdom[cv->subdomain->index];
    const double V = cv->get_volume();
    sd.volume += V;
    mass[sd.index] += V * cv->U[4];
    if (has_turbulence(sd)) mu[sd.index] += V * cv->U[sd.slot_visc];
  }
  double total_volume = 0.0, total_mass = 0.0;
  for (uint32_t s = 0; s < n; ++s) {
    const double V = Subdom[s].volume;
    total_volume += V;
    total_mass += mass[s];
    SubdomMeanDensity[s] = V > 0.0 ? mass[s] / V : 0.0;  // an empty subdomain has no mean
    change[s] = initial != 0 ? 0.0 : SubdomMeanDensity[s] - old[s];
    SubdomMeanViscosity[s] = V > 0.0 && has_turbulence(Subdom[s]) ? mu[s] / V : 0.0;
  }
  a_arr[a_slot::kFluidVolume] = total_volume;
  a_arr[a_slot::kMeanDensity] = total_volume > 0.0 ? total_mass / total_volume : 0.0;
  return 1;
}

// `change` is indexed by subdomain, as calc_subdom_mean_density fills it.
void apply_hydrostatic_shift(const double* change) {
  if (I_arr[i_slot::kGravitySwitch] == 0) return;
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    cv->U[0] -= calc_g_dot_r(cv) * change[cv->subdomain->index];
    // The new pressure restarts from the shifted old one, so a pressure held only in Us[0] is lost
    // here.
    cv->Us[0] = cv->U[0];
  }
}

void calc_subdom_initial_density() {
  if (!ensure_subdomain_arrays()) return;
  const uint32_t n = subdomain_count();
  std::vector<double> mass(n, 0.0), volume(n, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    volume[cv->subdomain->index] += cv->get_volume();
    mass[cv->subdomain->index] += cv->get_volume() * cv->U[4];
  }
  for (uint32_t s = 0; s < n; ++s) SubdomInitialDensity[s] = volume[s] > 0.0 ? mass[s] / volume[s] : 0.0;
}

bool resize_subdomain_densities(uint32_t count) {
  const bool held = all_density_arrays_held();
  // If one table is missing, the stored count is not trusted and all three are made again from
  // zero.
  if (held && g_density_count == count) return true;
  // An array freed elsewhere leaves the others' values without a known size.
  const uint32_t kept = held ? std::min(g_density_count, count) : 0;
  // The new tables are completed before an old one is touched, which lets a failed allocation
  // leave the current ones in use.
  double* made[std::size(kDensityArrays)] = {};
  for (size_t k = 0; k < std::size(made); ++k) {
    if (m_alloc_array_8(count, &made[k], kDensityTags[k])) continue;
    for (double*& m : made) m_free(&m);
    return false;
  }
  for (size_t k = 0; k < std::size(made); ++k) {
    double*& table = *kDensityArrays[k];
    // Going from 3 to 5 subdomains copies 3 values, from 5 to 3 also 3.
    if (kept > 0) std::copy(table, table + kept, made[k]);
    m_free(&table);
    table = made[k];
  }
  g_density_count = count;
  return true;
}

void free_subdomain_densities() {
  for (double** table : kDensityArrays) m_free(table);
  g_density_count = 0;
}

int correct_closed_subdom_pressure() {
  if (Neumann_Subdom == nullptr) return 1;
  const uint32_t n = subdomain_count();
  CSubdomTable<double> M_new(n, 0.0), M_old(n, 0.0), S(n, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    const int32_t s = cv->subdomain->index;
    if (Neumann_Subdom[s] != 1 || cv->subdomain->LC == 0) continue;
    double rho = 0.0, T = 0.0;
    new_state_of(cv, &rho, &T);
    const double V = cv->get_volume();
    M_new[s] += rho * V;
    // Sums the mass gained per unit of pressure, taking density as proportional to absolute
    // pressure at fixed temperature. A cell with V = 2, density 1.2 and absolute pressure 100000
    // adds 2.4e-5.
    S[s] += V / ((cv->subdomain->P_ref + cv->Us[0]) / rho);
    M_old[s] += V * cv->U[4];
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = pFCV[i]->subdomain->index;
    if (S[s] == 0.0) continue;  // not a closed compressible subdomain
    const double delta = mass_delta != nullptr ? mass_delta[s] : 0.0;
    // One linear step, uniform over the subdomain so that pressure differences between its cells
    // stay: a mass shortfall of 0.0024 with S = 2.4e-5 raises the pressure by 100.
    pFCV[i]->Us[0] += (M_old[s] - M_new[s] + delta) / S[s];
  }
  return 1;
}

// One subdomain with such a model is enough to send the cells of every subdomain through the
// serial loop of calc_rho.
bool cell_properties_on_threads() {
  if (RealAirMode != 0 || EnergyForm != 0) return false;
  for (int32_t s = 0; s < nSubdom; ++s)
    if (Subdom[s].STEAM != 0 || Subdom[s].CAVITATION != 0 || Subdom[s].n_hyper != 0) return false;
  return true;
}

bool take_new_temperatures() {
  // A held block is reused without a look at its size, so it has to be released before the cell
  // count grows.
  if (Tem_new != nullptr) return true;
  // At least one cell is asked for, because the scratch store answers a request of 0 bytes with
  // null, which would read as a lack of memory.
  const uint64_t cells = static_cast<uint32_t>(std::max(nFCV, 1));
  Tem_new = static_cast<double*>(scratch_take_unzeroed(cells * sizeof(double), mem__c_rho_press__Tem_new));
  return Tem_new != nullptr;
}

void release_new_temperatures() { scratch_give(&Tem_new); }

int calc_rho() {
  if (!take_new_temperatures()) return 0;
  // Each cell reads and writes only its own states and its own Tem_new.
  const auto new_density = [](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    CV* cv = pFCV[i];
    const SUBDOMAIN* sd = cv->subdomain;
    double rho = 0.0, T = 0.0;
    new_state_of(cv, &rho, &T);
    cv->Us[4] = rho;
    const double ratio = rho / cv->U[4];
    // Keeps each value per unit mass unchanged: if the density goes from 1.2 to 1.5, the ratio is
    // 1.25 and 0.6 becomes 0.75, still 0.5 per unit mass. A second call on the same Us would scale
    // it again.
    for (int32_t v = sd->slot_energy; v < sd->n_active; ++v) cv->Us[v] *= ratio;
    Tem_new[i] = T;
  };
  if (cell_properties_on_threads()) parallel_items(nFCV, new_density);
  else
    for (int32_t i = 0; i < nFCV; ++i) new_density(i);
  return 1;
}

void project_on_cell_plane(const CV* cell, const double* point, double r[3]) {
  double x[3];
  if (point != nullptr) {
    x[0] = point[0], x[1] = point[1], x[2] = point[2];
  } else {
    cell->brick->get_center(x);
  }
  const SUBDOMAIN* sd = cell->subdomain;
  const double d[3] = {x[0] - sd->axis_origin[0], x[1] - sd->axis_origin[1], x[2] - sd->axis_origin[2]};
  // Relies on axis_dir having unit length, as nothing divides by its square. For the z axis
  // through the origin, point (3, 4, 5) gives along = 5 and r = (3, 4, 0).
  const double along = d[0] * sd->axis_dir[0] + d[1] * sd->axis_dir[1] + d[2] * sd->axis_dir[2];
  for (int j = 0; j < 3; ++j) r[j] = d[j] - along * sd->axis_dir[j];
}
