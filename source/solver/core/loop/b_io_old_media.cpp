// The media behind the values of an older results file (see b_io_old_media.h).
#include "solver/core/loop/b_io_old_media.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/flowpar/v_ub.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/cv_geom_init.h"

namespace {

constexpr int32_t kStateValues = U_DIM_MAX;  // a cell's state vector
constexpr int32_t kDensity = 4;

// Per fluid cv: the primary slots its older record did not hold. The cvs
// are only looked up, never reached through these keys: the completion
// walks the run's fluid cell table.
std::map<const CV*, std::vector<int32_t>> g_missing;

}  // namespace

void note_old_state(const CV* cv, const SUBDOMAIN* region, double* state, const uint8_t* stored) {
  if (cv == nullptr || region == nullptr) return;
  std::vector<int32_t> missing;
  for (int32_t i = 0; i < region->n_active && i < region->n_total; ++i) {
    if (stored[i] == 0) missing.push_back(i);
  }
  // Until the medium fills them, a mixture whose record held no species is
  // its first species alone, so that the state stays one of the layout.
  if (region->NC > 0 && region->first_species >= 0 && region->first_species < region->n_total &&
      stored[region->first_species] == 0) {
    state[region->first_species] = state[kDensity];
  }
  if (missing.empty()) {
    g_missing.erase(cv);
  } else {
    g_missing[cv] = std::move(missing);
  }
}

double old_porous_volume_factor(const CV* cv) { return cv != nullptr ? cv->get_volume() : 1.0; }

bool old_solid_left_out(const CV* cv) {
  if (cv == nullptr || !cv->is_solid() || SSubst == nullptr || nSSubst <= 0) return false;
  return !solid_cv_conducts(cv);
}

void bind_old_file_media() {
  g_missing.clear();
  OldStateCompletion = note_old_state;
  OldPorousFactor = old_porous_volume_factor;
  OldSolidExcluded = old_solid_left_out;
}

int32_t old_states_pending() { return static_cast<int32_t>(g_missing.size()); }

int32_t complete_old_states() {
  int32_t done = 0;
  for (int32_t c = 0; !g_missing.empty() && pFCV != nullptr && c < nFCV; ++c) {
    CV* cv = pFCV[c];
    const auto noted = cv != nullptr ? g_missing.find(cv) : g_missing.end();
    if (noted == g_missing.end()) continue;
    const std::vector<int32_t> slots = std::move(noted->second);
    g_missing.erase(noted);
    if (cv->is_solid() || cv->subdomain == nullptr || cv->U == nullptr) continue;
    const SUBDOMAIN* sd = cv->subdomain;
    double initial[kStateValues] = {};
    call_Indata(cv, initial);
    // The primary values are densities of a quantity (rho T, rho k, rho
    // eps, rho y): the initial state's quantity at the cv's own density.
    const double rho = cv->U[kDensity];
    const double scale = initial[kDensity] > 0.0 && rho > 0.0 ? rho / initial[kDensity] : 1.0;
    bool energy = false;
    for (const int32_t i : slots) {
      if (i < 0 || i >= sd->n_active || i >= kStateValues) continue;
      cv->U[i] = initial[i] * scale;
      energy = energy || i == sd->slot_energy;
    }
    if (energy && CompressibleRun == 0 && sd->slot_energy > 0) cv->U[sd->slot_energy] = calc_rhoE_total(cv, cv->U);
    calc_cv_secondary_params(cv->U, cv, nullptr, 0);
    if (cv->Us != nullptr) std::copy_n(cv->U, sd->n_total, cv->Us);
    ++done;
  }
  g_missing.clear();
  return done;
}

void b_io_old_media_reset() { g_missing.clear(); }
