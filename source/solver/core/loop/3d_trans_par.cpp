/*
 * Carries the flow state of the cells across a change of the mesh. MemorizeParamsField runs on the
 * old mesh and moves the cells' value arrays, volumes and subdomain records into MeshAdaptStatus;
 * TransferParamsField runs once the new cells are in CV_arr. It first finds the old cells behind
 * each new one, then fills the new cells from them, falling back on neighbour averages and finally
 * on the initial data. Last it matches new fluid subdomains with old ones by shared volume, so
 * that reference values and run-state tables continue. The old state is released at the end, so
 * each transfer needs its own MemorizeParamsField call before it.
 */
#include "solver/core/loop/3d_trans_par.h"

#include <algorithm>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/c_mesh_status.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/s_global.h"

namespace {

// The run state of an old fluid subdomain that a new one may inherit.
struct SSubdomRunState {
  double mean_density = 0.0;
  double initial_density = 0.0;
  double mean_viscosity = 0.0;
};
// Runs parallel to MeshAdaptStatus.m_Subdoms: entry s belongs to old subdomain s. Both are filled
// in keep_subdomains, and an index found for one is used directly on the other.
std::vector<SSubdomRunState> g_old_run_state;

// A missing table reads as 0.0, so the record can be filled whichever of the three tables exist.
double table_value(const double* table, int32_t s) { return table != nullptr ? table[s] : 0.0; }

void keep_subdomains() {
  auto& st = MeshAdaptStatus;
  st.m_Subdoms.assign(Subdom, Subdom + std::max(nSubdom, 0));
  g_old_run_state.assign(st.m_Subdoms.size(), {});
  for (int32_t s = 0; s < nSubdom; ++s)
    g_old_run_state[s] = {table_value(SubdomMeanDensity, s), table_value(SubdomInitialDensity, s),
                          table_value(SubdomMeanViscosity, s)};
  // Indexed by fluid cell number, with -1 for a cell without a subdomain. Later lookups go through
  // m_nFCV, which holds the cell's id, so they rely on a fluid cell's id being its position in
  // CV_arr.
  st.m_fsubdoms.assign(static_cast<size_t>(std::max(nCV_fluid, 0)), -1);
  for (int32_t c = 0; c < nCV_fluid; ++c)
    if (CV_arr[c]->subdomain != nullptr) st.m_fsubdoms[c] = CV_arr[c]->subdomain->index;
}

bool is_fluid(const CV* cv) { return !cv->is_solid(); }

// fn(old) for each old cell that new cell `cell` inherits from.
template <class Fn>
void for_each_ancestor(int32_t cell, Fn fn) {
  const auto& st = MeshAdaptStatus;
  // The meaning depends on the destiny: for a same or refined cell it is the old cell's index, for
  // a concatenated one it is the position of its list in m_conc_cvids.
  const int32_t anc = st.m_anc_cvids[cell];
  switch (st.m_destiny[cell]) {
    case CV_SAME:
    case CV_REFINED:
      if (anc >= 0) fn(anc);
      return;
    case CV_CONCATENATED:
      for (const int32_t old : st.m_conc_cvids[anc]) fn(old);
      return;
    default:
      return;
  }
}

// A cell's vector length within the state buffers (U_DIM_MAX values).
int32_t buffered_length(const CV* cv) { return std::min(cv_vector_length(cv), U_DIM_MAX); }

// Whether old cell `old` may give its values to new cell `cv`; a fluid
// cell whose ancestor was solid counts a lost subdomain.
bool usable_ancestor(const CV* cv, int32_t old, int32_t* lost) {
  const auto& st = MeshAdaptStatus;
  // An old cell that had no value array when the field was memorized has nothing to give, even if
  // the geometry matches.
  if (old < 0 || old >= st.m_nOldCells || st.m_U[old] == nullptr) return false;
  const int32_t fluid_number = st.m_nFCV.empty() ? -1 : st.m_nFCV[old];
  if (!is_fluid(cv)) return fluid_number < 0;  // a fluid vector is not a solid one
  // Counted per ancestor, not per new cell: a fluid cell merged from three solid cells raises the
  // count by three.
  if (fluid_number < 0) {
    ++*lost;
    return false;
  }
  const int32_t s = st.m_fsubdoms[fluid_number];
  // The layouts must agree because values are copied by position: index i has to mean the same
  // quantity in both vectors. The range test comes first, since s may be -1.
  return s >= 0 && static_cast<size_t>(s) < st.m_Subdoms.size() && same_subdom_layout(&st.m_Subdoms[s], cv->subdomain);
}

// The volume-weighted mean of the usable ancestors' values; false when
// none is usable.
bool inherit_values(CV* cv, int32_t cell, int32_t* lost) {
  const auto& st = MeshAdaptStatus;
  const int32_t n = buffered_length(cv);
  double sum[U_DIM_MAX] = {};
  double weight = 0.0;
  for_each_ancestor(cell, [&](int32_t old) {
    if (!usable_ancestor(cv, old, lost)) return;
    // A volume that is not positive weighs 1, so a usable ancestor still counts and the sum of
    // weights cannot stay zero. Example: volumes 1 and 3 with values 10 and 20 give (10 + 60) / 4
    // = 17.5. With a single ancestor the weight cancels and the cell takes its value.
    const double w = st.m_volumes[old] > 0.0 ? st.m_volumes[old] : 1.0;
    for (int32_t i = 0; i < n; ++i) sum[i] += w * st.m_U[old][i];
    weight += w;
  });
  if (weight == 0.0) return false;
  for (int32_t i = 0; i < n; ++i) sum[i] /= weight;
  set_cv_values(cv, sum);
  return true;
}

void free_cell_values(CV* cv) {
  m_free(&cv->U);
  m_free(&cv->Us);
}

// Counts the mesh that is current at the call: the old cells in MemorizeParamsField, the new ones
// during the transfer. CV_arr holds the fluid cells first, then the solid ones.
int32_t new_cell_count() { return nCV_fluid + nCV_solid; }

// Repeats the neighbour averaging over the cells still without values
// until none is left or a step changes nothing; those get the initial data.
void average_undefined(std::vector<CV*> front, int32_t averaged) {
  size_t before = 0;
  // The first turn reports the pass already made by the caller; further passes are made at the
  // bottom of the loop.
  for (int step = 1;; ++step) {
    slv_printf(step == 1 ? "\t\t%d CVs averaged,   %d CVs remains\n" : "\t\t%d CVs averaged,  %d CVs remains\n",
               static_cast<int>(averaged), static_cast<int>(front.size()));
    slv_printf("\tOK\n");
    if (front.empty()) return;
    // A pass that fills no cell would repeat without end, so the rest is settled here. Example: 7
    // cells left, then 3, then 3 again: those 3 have no neighbour with usable values and get the
    // initial data.
    if (step > 1 && front.size() == before) {
      slv_printf("\t%d absolutely insulated CVs detected. Calling Indata...", static_cast<int>(front.size()));
      const double zeros[U_DIM_MAX] = {};
      for (CV* cv : front) {
        // Gives the cell its arrays, filled from zeros, before the initial state is set on it.
        set_cv_values(cv, zeros);
        set_cell_initial_state(cv, is_fluid(cv) && CompressibleRun == 0);
      }
      slv_printf("OK\n");
      return;
    }
    before = front.size();
    slv_printf("\tStep %d\n", step + 1);
    averaged = 0;
    std::vector<CV*> left;
    // A cell filled here already serves as a neighbour for the cells after it in the same pass, so
    // the result depends on the order of the list.
    for (CV* cv : front) {
      if (average_from_neighbours(cv))
        ++averaged;
      else
        left.push_back(cv);
    }
    front.swap(left);
  }
}

}  // namespace

// Two subdomains match when their counts and slot positions are all equal, which makes their cell
// vectors interchangeable entry by entry. Materials and reference values are not compared; a null
// subdomain matches nothing.
bool same_subdom_layout(const SUBDOMAIN* a, const SUBDOMAIN* b) {
  if (a == nullptr || b == nullptr) return false;
  const int32_t SUBDOMAIN::*const fields[] = {
      &SUBDOMAIN::NC,          &SUBDOMAIN::first_species, &SUBDOMAIN::n_total,     &SUBDOMAIN::n_active,
      &SUBDOMAIN::state_size,  &SUBDOMAIN::n_copied,      &SUBDOMAIN::first_turb,  &SUBDOMAIN::n_turb,
      &SUBDOMAIN::slot_energy, &SUBDOMAIN::slot_T,        &SUBDOMAIN::slot_k,      &SUBDOMAIN::slot_Cp,
      &SUBDOMAIN::slot_visc,   &SUBDOMAIN::slot_Pr,       &SUBDOMAIN::slot_sound,  &SUBDOMAIN::slot_fmu,
      &SUBDOMAIN::slot_extra,  &SUBDOMAIN::n_base,        &SUBDOMAIN::extra_count, &SUBDOMAIN::first_further,
      &SUBDOMAIN::n_further,   &SUBDOMAIN::slot_optional,
  };
  for (const auto field : fields)
    if (a->*field != b->*field) return false;
  return true;
}

// A fluid cell without a subdomain has length 0, and TransferKnownParams passes over it.
int32_t cv_vector_length(const CV* cv) {
  if (cv->is_solid()) return US_DIM;
  return cv->subdomain != nullptr ? cv->subdomain->n_total : 0;
}

// Replaces both arrays of the cell. The values must not point into the cell's own U or Us, because
// these are freed before store_cell_state reads the input.
void set_cv_values(CV* cv, const double* values) {
  const int32_t n = cv_vector_length(cv);
  // Us of a fluid cell holds just the subdomain's n_copied values, while a solid cell's Us is as
  // long as its U.
  const int32_t copies = cv->is_solid() || cv->subdomain == nullptr ? n : cv->subdomain->n_copied;
  free_cell_values(cv);
  cv->U = static_cast<double*>(m_calloc(static_cast<uint32_t>(std::max(n, 1)), sizeof(double), mem__3d_brick__brick_cv));
  cv->Us = static_cast<double*>(
      m_calloc(static_cast<uint32_t>(std::max(copies, 1)), sizeof(double), mem__3d_brick__brick_cv));
  store_cell_state(cv, values);
}

bool average_from_neighbours(CV* cv) {
  const int32_t n = buffered_length(cv);
  double sum[U_DIM_MAX] = {};
  int32_t used = 0;
  for (int f = 0; f < cv->n_fa() && cv->fa != nullptr; ++f) {
    const CV* other = cv->fa[f]->cv0 == cv ? cv->fa[f]->cv1 : cv->fa[f]->cv0;
    // Skips boundary faces, neighbours still without values, and vectors too short to supply the n
    // entries read below.
    if (other == nullptr || other->U == nullptr || cv_vector_length(other) < n) continue;
    for (int32_t i = 0; i < n; ++i) sum[i] += other->U[i];
    ++used;
  }
  if (used == 0) return false;
  // A plain mean over the faces used, without weights: a neighbour that shares two faces with the
  // cell counts twice.
  for (int32_t i = 0; i < n; ++i) sum[i] /= used;
  set_cv_values(cv, sum);
  return true;
}

// Must run while the old cells still exist, as it reads their volumes and strips them of their
// values; afterwards the old cells have neither U nor Us.
void MemorizeParamsField() {
  auto& st = MeshAdaptStatus;
  st.Free();
  st.m_nOldCells = new_cell_count();
  if (SolidOnlyRun == 0) keep_subdomains();
  // The fluid numbering is kept in every run: the transfer reads it for
  // every cell that has ancestors.
  st.m_nFCV.assign(static_cast<size_t>(st.m_nOldCells), -1);
  for (int32_t c = 0; c < st.m_nOldCells; ++c)
    if (is_fluid(CV_arr[c])) st.m_nFCV[c] = CV_arr[c]->id;
  st.m_nOldFluid = nCV_fluid;
  st.Build();
  st.m_U.assign(static_cast<size_t>(st.m_nOldCells), nullptr);
  st.m_volumes.assign(static_cast<size_t>(st.m_nOldCells), 0.0);
  for (int32_t c = 0; c < st.m_nOldCells; ++c) {
    CV* cv = CV_arr[c];
    st.m_volumes[c] = cv->get_volume();
    // The array changes owner rather than being copied. Clearing the cell's pointer keeps the old
    // cell from releasing values that the transfer still needs; FreeTransfer frees them.
    st.m_U[c] = cv->U;
    cv->U = nullptr;
    m_free(&cv->Us);
  }
}

void CMeshAdaptStatus::FreeTransfer() {
  // The vector holds bare pointers, so the arrays have to be freed before it is cleared.
  for (double*& values : m_U) m_free(&values);
  m_U.clear();
  m_volumes.clear();
  m_nFCV.clear();
  m_Subdoms.clear();
  m_fsubdoms.clear();
  m_destiny.clear();
  m_anc_cvids.clear();
  m_conc_cvids.clear();
  m_nOldFluid = m_nOldCells = 0;
}

// Gives every new cell a destiny and a link to its old cells. Cells that neither lookup settles
// stay CV_UNDETERMINED with link -1 and are left to MatchUndeterminedCells.
void CMeshAdaptStatus::DetermineCvChanges() {
  const int32_t cells = new_cell_count();
  m_destiny.assign(static_cast<size_t>(cells), CV_UNDETERMINED);
  m_anc_cvids.assign(static_cast<size_t>(cells), -1);
  for (int32_t c = 0; c < cells; ++c) {
    int kind = CV_UNDETERMINED;
    const int32_t old = FindOldCell(CV_arr[c], &kind);
    if ((kind == CV_SAME || kind == CV_REFINED) && old >= 0) {
      m_destiny[c] = static_cast<uint8_t>(kind);
      m_anc_cvids[c] = old;
      continue;
    }
    if (kind != CV_CONCATENATED) continue;
    const int32_t n = CountOldLeaves(CV_arr[c]);
    if (n <= 0) continue;
    // Room for one cell per counted leaf; a leaf with more cells of the
    // geometry adds nothing beyond it.
    std::vector<int32_t> olds(static_cast<size_t>(n), -1);
    CollectOldCells(CV_arr[c], olds.data(), n);
    // Entries that were not filled are dropped: 4 counted leaves with 3 cells found leave a list
    // of 3. An empty list is allowed; the cell then inherits nothing and is averaged from its
    // neighbours.
    olds.erase(std::remove(olds.begin(), olds.end(), -1), olds.end());
    m_destiny[c] = CV_CONCATENATED;
    // Taken before the push, so the size is the index the new list is about to get.
    m_anc_cvids[c] = static_cast<int32_t>(m_conc_cvids.size());
    m_conc_cvids.push_back(std::move(olds));
  }
  MatchUndeterminedCells();
}

void CMeshAdaptStatus::TransferKnownParams() {
  slv_printf("Transfer parameters field\n");
  slv_printf("\tTransfer known parameters field...");
  const int32_t cells = new_cell_count();
  int32_t by_destiny[3] = {0, 0, 0};
  int32_t lost = 0;
  std::vector<CV*> undefined;
  for (int32_t c = 0; c < cells; ++c) {
    CV* cv = CV_arr[c];
    if (cv_vector_length(cv) == 0) continue;
    free_cell_values(cv);
    // Cells without a usable ancestor wait until all others have inherited, so that the averaging
    // can also draw on neighbours that come later in CV_arr.
    if (!inherit_values(cv, c, &lost)) {
      undefined.push_back(cv);
      continue;
    }
    if (m_destiny[c] < 3) ++by_destiny[m_destiny[c]];
  }
  slv_printf("\tOK\n");
  slv_printf("\tStatistics:\n ");
  slv_printf("\t\t%d CVs remains the same\n", static_cast<int>(by_destiny[CV_SAME]));
  slv_printf("\t\t%d Cvs is a result of the refinement\n", static_cast<int>(by_destiny[CV_REFINED]));
  slv_printf("\t\t%d CVs is a result of the concatenation\n", static_cast<int>(by_destiny[CV_CONCATENATED]));
  slv_printf("\t\t%d CVs change there subdomain\n", 0);
  if (lost != 0) slv_printf("\t\t%d CV's subdomains can not be found\n", static_cast<int>(lost));
  if (undefined.empty()) return;
  slv_printf("\tThe parameters field is not defined in %d bricks. Avereging...\n", static_cast<int>(undefined.size()));
  slv_printf("\tStep 1\n");
  int32_t averaged = 0;
  std::vector<CV*> front;
  for (CV* cv : undefined) {
    if (average_from_neighbours(cv))
      ++averaged;
    else
      front.push_back(cv);
  }
  average_undefined(std::move(front), averaged);
  slv_printf("OK\n");
}

namespace {

// The cells' transferred pressures are relative to the old subdomain's
// reference pressure and hydrostatic reference density: the new subdomain
// keeps them with the velocity scale, as a run continued from its results
// does. Estimated afresh from those relative pressures, the reference
// would fall to a few pascals and every opening's pressure would stand
// that far above the cells.
void inherit_references(const SUBDOMAIN& old, SUBDOMAIN* sd) {
  sd->P_ref = old.P_ref;
  sd->MWS = old.MWS;
  sd->rho_ref = old.rho_ref;
  sd->RefDensity2 = old.RefDensity2;
  sd->RefDensity3 = old.RefDensity3;
}

}  // namespace

void CMeshAdaptStatus::FindSubdomAncestors() {
  const size_t olds = m_Subdoms.size();
  // The run-state tables were sized for the old subdomains: they follow the
  // new count before the new subdomains' entries are written.
  const bool had_tables =
      SubdomMeanDensity != nullptr || SubdomInitialDensity != nullptr || SubdomMeanViscosity != nullptr;
  // When there were no tables or resizing fails, the subdomains still inherit their references and
  // just the table entries are left out.
  const bool tables = had_tables && resize_subdomain_densities(static_cast<uint32_t>(std::max(nSubdom, 0)));
  for (int32_t j = 0; j < nSubdom; ++j) {
    // Volume of the new subdomain's cells, summed by the old subdomain their ancestors lay in.
    std::vector<double> vols(olds, 0.0);
    for (int32_t c = 0; c < nCV_fluid; ++c) {
      CV* cv = CV_arr[c];
      if (cv->subdomain == nullptr || cv->subdomain->index != j || m_destiny[c] == CV_UNDETERMINED) continue;
      for_each_ancestor(c, [&](int32_t old) {
        if (old < 0 || old >= m_nOldCells || m_nFCV.empty() || m_nFCV[old] < 0) return;
        const int32_t s = m_fsubdoms[m_nFCV[old]];
        if (s >= 0 && static_cast<size_t>(s) < olds) vols[s] += cv->get_volume();
      });
    }
    int32_t best = -1;
    // The largest volume wins, and a tie goes to the lower index: shares of 2.0 from old subdomain
    // 0 and 5.0 from 1 choose 1. If the winner's layout differs, the new subdomain counts as
    // having no ancestor; the runner-up is not tried.
    for (size_t s = 0; s < olds; ++s)
      if (vols[s] > 0.0 && (best < 0 || vols[s] > vols[best])) best = static_cast<int32_t>(s);
    if (best >= 0 && same_subdom_layout(&m_Subdoms[best], &Subdom[j])) {
      inherit_references(m_Subdoms[best], &Subdom[j]);
      const SSubdomRunState& from = g_old_run_state[best];
      if (tables) {
        SubdomMeanDensity[j] = from.mean_density;
        SubdomInitialDensity[j] = from.initial_density;
        SubdomMeanViscosity[j] = from.mean_viscosity;
      }
      slv_printf("\tOld fluid subdom %d is treated as the ancestor of the new subdom %d\n", static_cast<int>(best),
                 static_cast<int>(j));
    } else {
      slv_printf("\tNew fluid subdom %d don't have anestor. Rho is set to initial default\n", static_cast<int>(j));
    }
  }
  check_U_DIM_MAX(Subdom, nSubdom, US_DIM);
}

void TransferParamsField() {
  // An existing CV_geom is used and left in place. Otherwise a temporary one, 1 for solid and 0
  // for fluid cells, serves for this transfer and is freed at the end.
  const bool own_geom = CV_geom == nullptr;
  const int32_t cells = new_cell_count();
  if (own_geom) {
    CV_geom = static_cast<int32_t*>(
        m_calloc(static_cast<uint32_t>(std::max(cells, 1)), sizeof(int32_t), mem__3d_trans_par__CV_geom));
    for (int32_t c = 0; c < cells && CV_geom != nullptr; ++c) CV_geom[c] = CV_arr[c]->is_solid() ? 1 : 0;
  }
  slv_printf("Determin cv's changes...\n");
  // The order matters: both later steps read the destinies found here, and the subdomain search
  // still needs the old numbering that Free releases.
  MeshAdaptStatus.DetermineCvChanges();
  slv_printf("OK\n");
  MeshAdaptStatus.TransferKnownParams();
  MeshAdaptStatus.FindSubdomAncestors();
  MeshAdaptStatus.Free();
  g_old_run_state.clear();
  if (own_geom) m_free(&CV_geom);
}
