// Abnormal cell states. See c_bl.h.
#include "solver/core/c_bl.h"

#include <cmath>
#include <cstdint>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "solver/core/b_main.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_compress_flux.h"
#include "solver/core/c_subdom.h"

std::wstring fld_output_name;
double velocity_limit_factor = 0.0;

namespace {

// Default speed limits: multiples of the sound speed in the state check
// (real air tolerates more) and of the bound value in the per-step check.
constexpr double kStateLimit = 10.0;
constexpr double kStateLimitRealAir = 31.0;
constexpr double kBoundLimit = 3.0;
constexpr double kBoundLimitHighSpeed = 1000.0;

void name_dump_file() { fld_output_name = ResultsFolderPrefix + L"r_abnorm.fld"; }

double momentum_magnitude(const double* s) { return std::sqrt(s[1] * s[1] + s[2] * s[2] + s[3] * s[3]); }

// Scales the momentum of `s` down to speed `limit` when it is faster.
void limit_speed(double* s, double limit) {
  // Written with a negated test so that a NaN speed, and the negative quotient of a negative
  // density, leave the state as it is for the later checks to find.
  const double m = momentum_magnitude(s);
  if (!(m / s[4] > limit)) return;
  // Momentum 30 at density 2 is speed 15; with limit 5 the factor is 5 * 2 / 30 = 1/3, which
  // leaves momentum 10 and speed 5. The direction is kept because the three components share the
  // factor.
  const double f = limit * s[4] / m;
  for (int k = 1; k <= 3; ++k) s[k] *= f;
}

// The per-step code of one cell: density first, then the first stored
// value that overflows or is not finite; 0 for a sound cell.
int cell_code(const CV* cell) {
  const double* U = cell->U;
  // The negated form also catches a NaN density, while a density of exactly 0 passes.
  if (!(U[4] >= 0.0)) return ABNORMAL_CELL_DENSITY;
  for (int32_t k = 0; k < cell->subdomain->n_total; ++k) {
    // Tested before the magnitude, since an infinite value would otherwise be reported as an
    // overflow.
    if (!std::isfinite(U[k])) return ABNORMAL_CELL_NOT_FINITE;
    if (std::fabs(U[k]) > ABNORMAL_VALUE_LIMIT) return ABNORMAL_CELL_OVERFLOW;
  }
  return 0;
}

void apply_velocity_bound(CV* cell) {
  const SUBDOMAIN* sd = cell->subdomain;
  if (sd->velocity_bound == 0) return;
  double f = velocity_limit_factor;
  if (f == 0.0) f = sd->high_speed != 0 ? kBoundLimitHighSpeed : kBoundLimit;
  // This changes the stored momentum of the cell itself; the bound comes from another slot of the
  // same cell.
  limit_speed(cell->U, f * cell->U[sd->slot_bound]);
}

}  // namespace

void report_abnormal_cv(const CV* cell, int code) {
  slv_printf("\n Iteration   %d\n", CurrentIteration);
  slv_printf("\n Error (%d) found in the cv: nCV=%ld; 0x%llX; U=0x%llX\n", code, static_cast<long>(cell->id),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell->U)));
  double c[3], h[3];
  cell->get_center(c);
  cell->brick->get_sizes(h);
  slv_printf(" cv:  X=%g  Y=%g  Z=%g\n", c[0], c[1], c[2]);
  slv_printf(" brick:  dx=%g  dy=%g  dz=%g\n", h[0], h[1], h[2]);
  slv_printf("\n\n");
  for (int32_t k = 0; k < cell->subdomain->n_total; ++k) slv_printf("  U[%d]=%g;", k, cell->U[k]);
  slv_printf("\n\n");
}

int check_abnormal_cells() {
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    // Must precede cell_code, so that a speed above the bound is cut back before the values are
    // judged. The walk ends at the first abnormal cell, so cells after it are neither bounded nor
    // checked in that call.
    apply_velocity_bound(cell);
    const int code = cell_code(cell);
    if (code == 0) continue;
    report_abnormal_cv(cell, code);
    name_dump_file();
    return 0;
  }
  return 1;
}

int check_state_vector(const CV* cell, double* state) {
  const SUBDOMAIN* sd = cell->subdomain;
  double f = velocity_limit_factor;
  if (f == 0.0) f = RealAirMode != 0 ? kStateLimitRealAir : kStateLimit;
  // With real air the species values come from the stored cell, otherwise from the state under
  // test.
  const double* species = (RealAirMode != 0 ? cell->U : state) + sd->first_species;
  // Compares momentum with density times speed, which avoids a division by the density. Clearing
  // the momentum sets no code, so an otherwise sound state still returns 1.
  if (momentum_magnitude(state) > f * state[4] * comp_sound_speed(state, species))
    state[1] = state[2] = state[3] = 0.0;
  // Later tests overwrite earlier ones: a state with negative density and negative first
  // turbulence value reports 3, not 2. An infinite entry sets the overflow code and then the
  // not-finite code.
  int code = 0;
  if (state[4] < 0.0) code = ABNORMAL_NEGATIVE_DENSITY;
  if (sd->turb_model >= 0 && sd->n_turb > 0) {
    if (state[sd->first_turb] < 0.0) code = ABNORMAL_NEGATIVE_K;
    if (state[sd->first_turb + 1] < 0.0) code = ABNORMAL_NEGATIVE_EPS;
  }
  for (int32_t k = 0; k < sd->n_active; ++k) {
    if (std::fabs(state[k]) > ABNORMAL_VALUE_LIMIT) code = ABNORMAL_OVERFLOW;
    if (!std::isfinite(state[k])) code = ABNORMAL_NOT_FINITE;
  }
  if (code == 0) return 1;
  // The report prints the values stored in the cell, not those of the rejected state.
  report_abnormal_cv(cell, code);
  name_dump_file();
  return -1;
}
