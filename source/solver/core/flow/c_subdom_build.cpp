#include "solver/core/flow/c_subdom_build.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/mesh/c_subdom_constructor.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/dll/s_global.h"

int32_t* NC_subdom = nullptr;
int32_t** nCell_in_SubDomn = nullptr;
int32_t SubdomainCheckResult = 0;
SUBDOMAIN* SolidSubdom = nullptr;
int32_t* NC_subdom_S = nullptr;
int32_t** nCell_in_SubDomn_S = nullptr;

namespace {

const char kModule[] = "source/SOLVER/solver/c_subdom";
constexpr int16_t kMediumFluid = 1;
constexpr int16_t kMediumSolid = -1;
constexpr int32_t kMediumKindSolid = 1;

bool no_wall_joins(const FACE_W*) { return false; }
bool every_a_face_joins(const FACE_A*) { return true; }
bool heat_passes_wall(const FACE_W* face) { return solid_wface_link(face) != 0; }
bool heat_passes_a_face(const FACE_A* face) { return solid_aface_conducts(face) != 0; }

void free_cell_lists(int32_t n, int32_t** counts, int32_t*** lists) {
  for (int32_t s = 0; *lists != nullptr && s < n; ++s) m_free(&(*lists)[s]);
  m_free(lists);
  m_free(counts);
}

// The lists handed out by the constructor are whole only when every
// region's list was had.
bool lists_complete(int32_t n, const int32_t* counts, int32_t* const* lists) {
  if (counts == nullptr || lists == nullptr) return false;
  for (int32_t s = 0; s < n; ++s)
    if (counts[s] > 0 && lists[s] == nullptr) return false;
  return true;
}

// The connected regions of one medium, with their cell lists, and one
// zeroed record for each (owner tag `tag`); null after a message when any
// of them cannot be had. *n is the number of regions found.
SUBDOMAIN* construct_regions(int16_t medium, wall_face_filter walls, a_face_filter a_faces, int32_t tag, int32_t* n,
                             int32_t** counts, int32_t*** lists) {
  CSubdomConstructor constructor;
  *n = std::max(constructor.ConstructWithFilters(medium, walls, a_faces, counts, lists), 0);
  SUBDOMAIN* records = nullptr;
  if (*n > 0 && lists_complete(*n, *counts, *lists))
    records = static_cast<SUBDOMAIN*>(m_calloc(static_cast<uint32_t>(*n), sizeof(SUBDOMAIN), tag));
  if (records == nullptr)
    slv_printf("ERROR: %s(%d): %s subdomains cannot be built\n", kModule, __LINE__,
               medium == kMediumFluid ? "fluid" : "solid");
  for (int32_t s = 0; records != nullptr && s < *n; ++s) records[s].index = s;
  return records;
}

// Points every listed cell of `table` at its region's record.
void point_cells(CV** table, int32_t cells, int32_t n, const int32_t* counts, int32_t* const* lists,
                 SUBDOMAIN* records) {
  for (int32_t s = 0; s < n; ++s)
    for (int32_t k = 0; k < counts[s]; ++k) {
      const int32_t id = lists[s][k];
      if (id >= 0 && id < cells) table[id]->subdomain = &records[s];
    }
}

int32_t run_model_mode() { return HypersonicMode == 1 || HypersonicMode == 2 ? HypersonicMode : 0; }

// Lays the record out from its own copies of the settings.
void complete_from_own_settings(SUBDOMAIN* sd) {
  init_subdom_from_settings(sd, sd->own_a_arr, sd->own_I_arr, run_model_mode(), US_DIM);
}

void complete_fluid_record(SUBDOMAIN* sd) {
  std::memcpy(sd->own_a_arr, a_arr, sizeof sd->own_a_arr);
  std::memcpy(sd->own_I_arr, I_arr, sizeof sd->own_I_arr);
  complete_from_own_settings(sd);
}

// Cells read from a mesh file have no values yet: each gets its two value
// arrays of the common length, zero-filled.
int give_cells_values(int32_t length) {
  for (int32_t c = 0; c < nFCV; ++c) {
    CV* cv = pFCV[c];
    if (cv->U != nullptr) continue;
    if (!alloc_items(&cv->U, length, mem__b_io_utils__cv_U) || !alloc_items(&cv->Us, length, mem__b_io_utils__cv_Us)) {
      slv_printf("ERROR: %s(%d): no memory for the values of %ld cells\n", kModule, __LINE__, static_cast<long>(nFCV));
      return 0;
    }
  }
  return 1;
}

}  // namespace

namespace {

// A copy of the first `kept` values of *values in a new zero-filled array
// of `length`; false (the old array kept) when none can be had.
bool grow_values(double** values, int32_t kept, int32_t length, int32_t tag) {
  if (*values == nullptr) return true;
  auto* grown = static_cast<double*>(m_calloc(static_cast<uint32_t>(length), sizeof(double), tag));
  if (grown == nullptr) return false;
  std::copy(*values, *values + kept, grown);
  m_free(values);
  *values = grown;
  return true;
}

}  // namespace

int fit_cell_values(SUBDOMAIN* sd) {
  const int32_t held = sd->state_size;
  if (sd->n_total <= held) return 1;
  for (int32_t c = 0; c < nFCV; ++c) {
    CV* cv = pFCV[c];
    if (cv->subdomain != sd) continue;
    if (!grow_values(&cv->U, held, sd->n_total, mem__b_io_utils__cv_U) ||
        !grow_values(&cv->Us, std::min(held, sd->n_copied), sd->n_total, mem__b_io_utils__cv_Us)) {
      slv_printf("ERROR: %s(%d): no memory for the values of %ld cells\n", kModule, __LINE__, static_cast<long>(nFCV));
      return 0;
    }
  }
  sd->state_size = sd->n_copied = sd->n_total;
  return 1;
}

void free_fluid_subdomains() {
  free_cell_lists(nSubdom, &NC_subdom, &nCell_in_SubDomn);
  free_subdomain_numbering();
  m_free(&Subdom);
  nSubdom = 0;
}

void set_subdomain_settings() {
  for (int32_t s = 0; s < nSubdom; ++s) complete_fluid_record(&Subdom[s]);
  SubdomainCheckResult = check_U_DIM_MAX(Subdom, nSubdom, US_DIM);
}

int build_fluid_subdomains() {
  free_fluid_subdomains();
  if (nFCV <= 0) return 1;
  int32_t n = 0;
  Subdom = construct_regions(kMediumFluid, no_wall_joins, every_a_face_joins, mem__b_alloc_free__Subdom, &n,
                             &NC_subdom, &nCell_in_SubDomn);
  nSubdom = n;
  if (Subdom == nullptr) {
    free_fluid_subdomains();
    return 0;
  }
  set_subdomain_settings();
  // A vector longer than a cell may hold would overrun every per-cell
  // buffer sized by the limit: the run cannot go on.
  if (SubdomainCheckResult < 0) {
    free_fluid_subdomains();
    return 0;
  }
  point_cells(pFCV, nFCV, n, NC_subdom, nCell_in_SubDomn, Subdom);
  return give_cells_values(SubdomainCheckResult);
}

namespace {

// The subdomain of fluid cell c as the loaded results give it; -1 when the
// cell has none there or its number lies outside the tables.
int32_t loaded_subdomain_of(const CV* cv) {
  if (Subdomains.cv_subdomain == nullptr || cv->number < 0 || cv->number >= nCV_fluid) return -1;
  const int32_t s = Subdomains.cv_subdomain[cv->number];
  return s >= 0 && s < Subdomains.n_fluid ? s : -1;
}

// Per loaded subdomain its cell count and cell ids (positions in pFCV);
// false after a message when a fluid cell has no loaded subdomain or the
// lists cannot be had.
bool make_loaded_cell_lists(int32_t n) {
  NC_subdom = static_cast<int32_t*>(
      m_calloc(static_cast<uint32_t>(n), sizeof(int32_t), mem__c_subdom_constructor__NC_subdom));
  nCell_in_SubDomn = static_cast<int32_t**>(
      m_calloc(static_cast<uint32_t>(n), sizeof(int32_t*), mem__c_subdom_constructor__nCell_in_SubDomn));
  if (NC_subdom == nullptr || nCell_in_SubDomn == nullptr) return false;
  for (int32_t c = 0; c < nFCV; ++c) {
    const int32_t s = loaded_subdomain_of(pFCV[c]);
    if (s < 0) {
      slv_printf("ERROR: %s(%d): fluid cell %ld has no subdomain in the results\n", kModule, __LINE__,
                 static_cast<long>(c));
      return false;
    }
    ++NC_subdom[s];
  }
  std::vector<int32_t> filled(static_cast<size_t>(n), 0);
  for (int32_t s = 0; s < n; ++s) {
    nCell_in_SubDomn[s] = static_cast<int32_t*>(
        m_calloc(static_cast<uint32_t>(std::max(NC_subdom[s], 1)), sizeof(int32_t),
                 mem__c_subdom_constructor__nCell_in_SubDomn));
    if (nCell_in_SubDomn[s] == nullptr) return false;
  }
  for (int32_t c = 0; c < nFCV; ++c) {
    const int32_t s = loaded_subdomain_of(pFCV[c]);
    nCell_in_SubDomn[s][filled[s]++] = c;
  }
  return true;
}

// Record s from the settings the results keep for it (the run's own
// settings when the file has none), with its velocity scale, reference
// pressure and (when the file keeps one) reference density, to which the
// loaded pressures are relative; its cells hold the loaded vector.
void restore_fluid_record(int32_t s) {
  SUBDOMAIN* sd = &Subdom[s];
  sd->index = s;
  const SSubdomainSettings* kept = SubdomainSettings != nullptr ? &SubdomainSettings[s] : nullptr;
  std::memcpy(sd->own_a_arr, kept != nullptr ? kept->a : a_arr, sizeof sd->own_a_arr);
  std::memcpy(sd->own_I_arr, kept != nullptr ? kept->I : I_arr, sizeof sd->own_I_arr);
  complete_from_own_settings(sd);
  if (kept != nullptr) {
    sd->MWS = kept->d[kSettingsVelocityScale];
    sd->P_ref = kept->d[kSettingsReferencePressure];
    const double rho_ref = kept->a[a_slot::kReferenceDensity];
    if (rho_ref > 0.0) sd->rho_ref = sd->RefDensity2 = sd->RefDensity3 = rho_ref;
  }
  if (Subdomains.fluid_size != nullptr && Subdomains.fluid_size[s] > 0)
    sd->state_size = sd->n_copied = Subdomains.fluid_size[s];
}

}  // namespace

int restore_fluid_subdomains() {
  if (Subdomains.n_fluid <= 0 || Subdomains.cv_subdomain == nullptr) return build_fluid_subdomains();
  free_fluid_subdomains();
  if (nFCV <= 0) return 1;
  const int32_t n = Subdomains.n_fluid;
  Subdom = static_cast<SUBDOMAIN*>(m_calloc(static_cast<uint32_t>(n), sizeof(SUBDOMAIN), mem__b_alloc_free__Subdom));
  nSubdom = n;
  if (Subdom == nullptr || !make_loaded_cell_lists(n)) {
    slv_printf("ERROR: %s(%d): the fluid subdomains of the results cannot be restored\n", kModule, __LINE__);
    free_fluid_subdomains();
    return 0;
  }
  for (int32_t s = 0; s < n; ++s) restore_fluid_record(s);
  SubdomainCheckResult = check_U_DIM_MAX(Subdom, nSubdom, US_DIM);
  if (SubdomainCheckResult < 0) {
    free_fluid_subdomains();
    return 0;
  }
  point_cells(pFCV, nFCV, n, NC_subdom, nCell_in_SubDomn, Subdom);
  return give_cells_values(SubdomainCheckResult);
}

void free_solid_subdomains() {
  free_cell_lists(nSolidSubdom, &NC_subdom_S, &nCell_in_SubDomn_S);
  m_free(&SolidSubdom);
  nSolidSubdom = 0;
}

int build_solid_subdomains() {
  free_solid_subdomains();
  if (nSCV <= 0) return 1;
  int32_t n = 0;
  SolidSubdom = construct_regions(kMediumSolid, heat_passes_wall, heat_passes_a_face, mem__b_alloc_free__Subdom_S, &n,
                                  &NC_subdom_S, &nCell_in_SubDomn_S);
  nSolidSubdom = n;
  if (SolidSubdom == nullptr) {
    free_solid_subdomains();
    return 0;
  }
  for (int32_t s = 0; s < n; ++s) {
    SolidSubdom[s].medium_kind = kMediumKindSolid;
    init_subdom_data(&SolidSubdom[s], run_model_mode(), US_DIM);
  }
  point_cells(pSCV, nSCV, n, NC_subdom_S, nCell_in_SubDomn_S, SolidSubdom);
  return 1;
}

int count_rotating_subdomains() {
  int count = 0;
  for (int32_t s = 0; s < nSubdom; ++s) count += Subdom[s].own_I_arr[i_slot::kRotation];
  return count;
}

int count_nonnewton_subdomains() {
  int count = 0;
  for (int32_t s = 0; s < nSubdom; ++s) count += Subdom[s].NONNEWTON;
  return count;
}

int max_subdomain_lamturb() {
  int lamturb = -1;
  for (int32_t s = 0; s < nSubdom; ++s) lamturb = std::max(lamturb, Subdom[s].turb_model);
  return lamturb;
}
