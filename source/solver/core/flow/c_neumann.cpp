/*
 * Handles subdomains where nothing fixes the pressure level, so that their pressure equation has a
 * solution only up to a constant. find_neumann_subdomains flags them, find_fix_cells names one
 * cell in each, neumann_fix_rhs balances the right-hand side and neumann_mark_matrix ties the
 * named cell to zero ahead of the solve. neumann_restore_fix then recovers that cell from its
 * saved row and shifts the level, so it must get the same flags, cells and row tables as the
 * marking. The remaining functions bring the resistance of porous cells into the velocity update,
 * the matrix blocks and the step along each axis.
 */
#include "solver/core/flow/c_neumann.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_indata.h"

int32_t* Neumann_Subdom = nullptr;
int32_t* ncv_fix = nullptr;
double** cFix = nullptr;
double* dp_aver_Subdom = nullptr;
double* dH_aver_Subdom = nullptr;

namespace {

// A negative nSubdom counts as none; cast directly, it would become a huge unsigned loop bound.
uint32_t subdomain_count() { return static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0); }
int32_t subdomain_of(int32_t i) { return pFCV[i]->subdomain->index; }

// The a-face area of a cell over its brick's surface.
double open_surface_ratio(const CV* cv) {
  double S = 0.0;
  for (int k = 0; k < cv->n_fa(); ++k) S += kept_fa_area(cv->fa[k]);
  double W = 0.0;
  for (int a = 0; a < 3; ++a) W += 2.0 * cv->brick->get_side_area(a);
  // A cube of side area 1 has W = 6, so a-faces of total area 4.5 give 0.75. A brick without
  // surface gives 0, which can still win in find_fix_cells when its subdomain has nothing better.
  return W > 0.0 ? S / W : 0.0;
}

// The compressibility term (1/c^2) V g / tau of a cell, g = 1 / the global
// time step and tau its local one: the density of the pressure equation
// takes no part, so the test weighs the term in the units of the diagonal's
// face terms. 0 without usable time steps.
double level_compressibility_term(int32_t i) {
  const CV* cv = pFCV[i];
  const double local = tau != nullptr ? tau[i] : TimeStep;
  // The negated comparisons turn away NaN as well as zero and negative steps, so the divisions
  // below have positive divisors.
  if (!(TimeStep > 0.0) || !(local > 0.0)) return 0.0;
  return calc_inv_c2_blend(cv, cv->U, I_arr[i_slot::kSoundSpeedBlend] == 0 ? 1 : 0) * cv->brick->get_volume() / TimeStep / local;
}

// A compressible cell fixes the level by its compressibility; any cell by
// an opening that holds the pressure (a compressible region open to a
// pressure boundary is no closed one, however weak its compressibility).
// Inlined into both of its loops, serial and threaded.
[[gnu::always_inline]] inline bool fixes_pressure_level(int32_t i, double threshold) {
  const CV* cv = pFCV[i];
  if (cv->subdomain->LC != 0 && level_compressibility_term(i) > threshold) return true;
  for (int k = 0; k < cv->n_fw; ++k)
    if (pressure_wface_level_term(cv, cv->fw[k]) > threshold) return true;
  return false;
}

// A subdomain without cells keeps flag 1 but has fix -1, so both tests are needed before fix[s] is
// used as a row number.
bool pinned(const int32_t* flags, const int32_t* fix, uint32_t s) { return flags[s] == 1 && fix[s] >= 0; }

// A null diagonal table means that each row starts with its diagonal entry.
uint16_t diagonal_of(const uint16_t* diagonal, int32_t row) { return diagonal != nullptr ? diagonal[row] : 0; }

// Zeroes the first entry of `row` whose column is `column`.
void clear_mirror(double* coef, const int32_t* columns, uint16_t length, int32_t column) {
  for (uint16_t k = 0; k < length; ++k)
    if (columns[k] == column) {
      coef[k] = 0.0;
      return;
    }
}

// Subtracts the subdomain's mean of Us[0]: weighted by (1/c^2) V/dt in a
// transient compressible subdomain (the plain mean when those weights sum
// to 0), by the cell volumes otherwise.
void remove_constant(uint32_t s) {
  const SUBDOMAIN& record = Subdom[s];
  const bool by_compressibility = record.LC != 0 && I_arr[i_slot::kTransient] != 0;
  double sum = 0.0, weights = 0.0, plain = 0.0;
  int32_t cells = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    if (subdomain_of(i) != static_cast<int32_t>(s)) continue;
    const CV* cv = pFCV[i];
    // Whichever weight is used, the weighted sum of Us[0] is zero afterwards. With weights 1 and 3
    // and values 4 and 8 the mean is 28 / 4 = 7, which leaves -3 and 1.
    const double w = by_compressibility
                         ? calc_inv_c2_blend(cv, cv->U, I_arr[i_slot::kSoundSpeedBlend] == 0 ? 1 : 0) * cv->brick->get_volume() / TimeStep
                         : cv->get_volume();
    sum += w * cv->Us[0];
    weights += w;
    plain += cv->Us[0];
    ++cells;
  }
  if (cells == 0) return;
  const double mean = weights != 0.0 ? sum / weights : plain / cells;
  for (int32_t i = 0; i < nFCV; ++i)
    if (subdomain_of(i) == static_cast<int32_t>(s)) pFCV[i]->Us[0] -= mean;
}

// Per-subdomain sums of neumann_fix_rhs.
struct SLevelSums {
  // H and R sum the compressibility terms and the right-hand side. gamma, T, P and Cp are sums
  // weighted by volume until neumann_fix_rhs divides them by V; M / A is the mean inflow
  // temperature.
  double H = 0.0, R = 0.0, gamma = 0.0, T = 0.0, P = 0.0, Cp = 0.0, M = 0.0, A = 0.0, V = 0.0;
};

double local_step(int32_t i) { return tau != nullptr ? tau[i] : TimeStep; }

void add_cell(int32_t i, double h, double r, SLevelSums* sums) {
  const CV* cv = pFCV[i];
  const SUBDOMAIN* sd = cv->subdomain;
  const double V = cv->get_volume(), T = cv->U[sd->slot_T], Cp = cv->U[sd->slot_Cp], rho = cv->U[4];
  // The ratio below needs the absolute pressure, so the reference pressure and the hydrostatic
  // part are added back to U[0].
  const double P = sd->P_ref + cv->U[0] + calc_g_dot_r(cv) * sd->rho_ref;
  sums->H += h;
  sums->R += r;
  // For an ideal gas P / rho = R T, so this is Cp / (Cp - R): with R = 287 and Cp = 1005 it gives
  // about 1.4.
  sums->gamma += V / (1.0 - (P / rho) / (T * Cp));
  sums->T += V * T;
  sums->P += V * P;
  sums->Cp += V * Cp;
  sums->V += V;
}

// The inflow temperature through the flux inlets of a compressible cell,
// area-weighted: the boundary row's temperature over its following value.
void add_inflow(const CV* cv, SLevelSums* sums) {
  const int32_t t = cv->subdomain->slot_T;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int32_t o = fw_WType[w->fid] == 3 ? Face_fo.fid_map[w->fid] : -1;
    // A face whose following value is 0 cannot be divided by it and stays out of both M and A, so
    // the mean covers just the faces that were counted.
    if (o < 0 || InletBC[o] == 0 || fw_U[w->fid][t + 1] == 0.0) continue;
    sums->M += fw_U[w->fid][t] * w->area / fw_U[w->fid][t + 1];
    sums->A += w->area;
  }
}

}  // namespace

// Takes from each flagged subdomain's right-hand side a share proportional to h, so that the rest
// sums to zero, as a system that leaves the level free requires. With rhs 3 and 5, h 1 and 3 and B
// = 1, dp = 8 / 4 = 2 and the rhs becomes 1 and -1. dp_out and dH_out are written only for flagged
// subdomains that have volume; the other entries keep what the caller put there. Returns 0 only
// when the scratch array cannot be had.
int neumann_fix_rhs(const int32_t* flags, int scale_by_step, double* rhs, double* dp_out, double* dH_out) {
  const uint32_t n = subdomain_count();
  bool any = false;
  for (uint32_t s = 0; s < n; ++s) any = any || flags[s] == 1;
  if (!any) return 1;
  CScratchArray<double> h(mem__c_neumann__drho_dp_dV_tau);
  if (!h.Take(static_cast<uint64_t>(std::max(nFCV, 0)))) return 0;
  CSubdomTable<SLevelSums> sums(n);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    const int32_t s = subdomain_of(i);
    if (flags[s] != 1) continue;
    h[i] = calc_inv_c2_blend(cv, cv->U, 0) * cv->brick->get_volume() / local_step(i);
    add_cell(i, h[i], rhs[i], &sums[s]);
    if (cv->subdomain->LC != 0) add_inflow(cv, &sums[s]);
  }
  CSubdomTable<double> dp(n, 0.0), B(n, 1.0);
  for (uint32_t s = 0; s < n; ++s) {
    SLevelSums& m = sums[s];
    if (flags[s] != 1 || m.V <= 0.0) continue;  // an empty subdomain has no level to move
    m.gamma /= m.V, m.T /= m.V, m.P /= m.V, m.Cp /= m.V;
    const double T_in = m.A > 0.0 ? m.M / m.A : 0.0;
    // B cancels in the product dp * B = R / H used on the right-hand side, so the inflow
    // temperature alters only the reported dp_out and dH_out. Without an inflow B is 1 and dH_out
    // is 0.
    B[s] = T_in == 0.0 ? 1.0 : m.T / (m.gamma * T_in);
    // With no compressibility in the subdomain there is no level change to absorb the sum, so dp
    // is 0 and the right-hand side stays as it was.
    dp[s] = m.H != 0.0 ? m.R / (B[s] * m.H) : 0.0;
    dp_out[s] = scale_by_step != 0 ? dp[s] * TimeStep : dp[s];
    dH_out[s] = m.P != 0.0 ? (1.0 - B[s]) * m.T * m.Cp * dp_out[s] / m.P : 0.0;
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = subdomain_of(i);
    if (flags[s] == 1) rhs[i] -= dp[s] * h[i] * B[s];
  }
  return 1;
}

// Picks the first cell, in cell order, with more than half its surface open, or else the one with
// the largest ratio, the lower number winning a tie. Ratios 0.3, 0.6, 0.9 give the second cell,
// not the third. The table is allocated only when null; a subdomain without cells gets -1.
int find_fix_cells(int32_t** table) {
  const uint32_t n = subdomain_count();
  if (*table == nullptr && m_alloc_array_4a(n, table, mem__c_neumann__ncv_fix) == 0) return 0;
  // Starting below zero lets a cell of ratio 0 be chosen too, so each subdomain that has cells
  // gets one.
  CSubdomTable<double> best(n, -1.0);
  CSubdomTable<int32_t> best_cell(n, -1);
  for (uint32_t s = 0; s < n; ++s) (*table)[s] = -1;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = subdomain_of(i);
    if ((*table)[s] >= 0) continue;
    const double ratio = open_surface_ratio(pFCV[i]);
    if (ratio > 0.5) (*table)[s] = i;
    if (ratio > best[s]) best[s] = ratio, best_cell[s] = i;
  }
  for (uint32_t s = 0; s < n; ++s)
    if ((*table)[s] < 0) (*table)[s] = best_cell[s];
  return 1;
}

// Flag 1 means that the level is free. Flags start at 1 and are only ever cleared, so they all
// stay 1 when the reference diagonal cannot be had, and an empty subdomain keeps its 1 as well.
void find_neumann_subdomains(int32_t* flags) {
  const uint32_t n = subdomain_count();
  for (uint32_t s = 0; s < n; ++s) flags[s] = 1;
  if (ref_MatB == nullptr) calc_subdomain_pressure_diag();
  if (ref_MatB == nullptr) return;
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    for (int32_t i = 0; i < nFCV; ++i) {
      const int32_t s = subdomain_of(i);
      if (flags[s] == 1 && fixes_pressure_level(i, ref_MatB[s] * 1e-6)) flags[s] = 0;
    }
    return;
  }
  // A subdomain's level is free unless any of its cells fixes it, which
  // the cells find in any order; a cell of a subdomain already found fixed
  // is left unread.
  std::unique_ptr<std::atomic<uint8_t>[]> fixed(new std::atomic<uint8_t>[n]);
  for (uint32_t s = 0; s < n; ++s) fixed[s].store(0, std::memory_order_relaxed);
  // Relaxed order is enough: an entry only goes from 0 to 1, and a thread that misses another's
  // store merely tests one more cell. The flags are read after parallel_items has returned.
  parallel_items(nFCV, [&fixed](int64_t i) {
    const auto s = static_cast<uint32_t>(subdomain_of(static_cast<int32_t>(i)));
    if (fixed[s].load(std::memory_order_relaxed) == 0 && fixes_pressure_level(static_cast<int32_t>(i), ref_MatB[s] * 1e-6))
      fixed[s].store(1, std::memory_order_relaxed);
  });
  for (uint32_t s = 0; s < n; ++s)
    if (fixed[s].load(std::memory_order_relaxed) != 0) flags[s] = 0;
}

// Turns the named cell's row into the identity with right-hand side 0 and clears its column in the
// neighbours' rows. The neighbours' right-hand sides need no change, because the cleared
// coefficients multiplied an unknown that is now 0. With `save` the old row is kept for
// neumann_restore_fix. Null flags mean there is nothing to do.
int neumann_mark_matrix(const int32_t* flags, const int32_t* fix, double*** saved, int save, double** coef,
                        int32_t** columns, const uint16_t* lengths, const uint16_t* diagonal, double* rhs) {
  if (flags == nullptr) return 1;
  const uint32_t n = subdomain_count();
  if (save != 0 && *saved == nullptr && m_alloc_array_8(n, saved, mem__c_neumann__cFix) == 0) return 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (!pinned(flags, fix, s)) continue;
    const int32_t f = fix[s];
    const uint16_t length = lengths[f];
    double* keep = nullptr;
    if (save != 0) {
      // One entry more than the row holds the old right-hand side. A row still present from an
      // earlier call is reused, so the cell's row must not have grown since.
      if ((*saved)[s] == nullptr && m_alloc_array_8(length + 1u, &(*saved)[s], mem__c_neumann__cFix) == 0) return 0;
      keep = (*saved)[s];
    }
    for (uint16_t k = 0; k < length; ++k) {
      if (keep != nullptr) keep[k] = coef[f][k];
      if (k == diagonal_of(diagonal, f)) {
        coef[f][k] = 1.0;
        if (rhs == nullptr) continue;
        if (keep != nullptr) keep[length] = rhs[f];
        rhs[f] = 0.0;
        continue;
      }
      coef[f][k] = 0.0;
      const int32_t c = columns[f][k];
      clear_mirror(coef[c], columns[c], lengths[c], f);
    }
  }
  return 1;
}

// Needs the subdomain count the table was allocated with, since that count says how many rows are
// freed.
void free_fix_rows(double*** saved) {
  if (*saved == nullptr) return;
  for (uint32_t s = 0; s < subdomain_count(); ++s) m_free(&(*saved)[s]);
  m_free(saved);
}

// Solves the saved equation for the named cell from its neighbours' values. A row 4, -1, -3 with
// right-hand side 2 and neighbours 1 and 3 gives (2 + 1 + 9) / 4 = 3. The saved rows are freed
// here, so a second call returns at once; so does a call after a marking that saved nothing, and
// the level is then not shifted.
void neumann_restore_fix(const int32_t* flags, int simple_matrix, const int32_t* fix, double*** saved,
                         int32_t** columns, const uint16_t* lengths, const uint16_t* diagonal, double* solution) {
  if (flags == nullptr || *saved == nullptr) return;
  const uint32_t n = subdomain_count();
  for (uint32_t s = 0; s < n; ++s) {
    if (!pinned(flags, fix, s) || (*saved)[s] == nullptr) continue;
    const int32_t f = fix[s];
    const double* row = (*saved)[s];
    const uint16_t d = diagonal_of(diagonal, f);
    double b = row[lengths[f]];
    for (uint16_t k = 0; k < lengths[f]; ++k) {
      if (k == d) continue;
      const int32_t c = columns[f][k];
      b -= row[k] * (simple_matrix != 0 ? solution[c] : pFCV[c]->Us[0]);
    }
    double& value = simple_matrix != 0 ? solution[f] : pFCV[f]->Us[0];
    value = b / row[d];
    slv_printf("simple_matrix=%1d y[nCV]=%14.4e \n", simple_matrix, value);
    m_free(&(*saved)[s]);
  }
  m_free(saved);
  // The mean is taken over Us[0], which a solution held in `solution` does not touch.
  if (simple_matrix != 0) return;
  for (uint32_t s = 0; s < n; ++s)
    if (flags[s] == 1) remove_constant(s);
}

// ---- porous resistance of the step ----

int project_porous_momentum() {
  // Where a porous cell has a weak direction v, only the part of the velocity update along v is
  // kept. For v = (0.6, 0.8, 0) the update (10, 5, 0) has 10 along v and becomes (6, 8, 0); this
  // relies on v having length 1.
  if (Vol_porous == nullptr) return 1;
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    if (cv->id < 0 || !(Vol_porous[cv->id] > 0.0)) continue;
    double K[9], v[3];
    if (!cell_porous_tensor(cv, cv->U, K)) continue;
    const int32_t found = porous_weak_direction(K, v);
    if (found < 0) {
      slv_printf("Warning: SVD in POROUS medium gives e_min=0!\n");
      register_solver_warning(6);
    }
    // Zero leaves the update as it is, and so does the failure warned of above; v is used only for
    // a positive result.
    if (found <= 0) continue;
    const double along = v[0] * cv->Us[1] + v[1] * cv->Us[2] + v[2] * cv->Us[3];
    for (int32_t k = 0; k < 3; ++k) cv->Us[1 + k] = along * v[k];
  }
  return 1;
}

void add_porous_resistance(const CV* cv, int32_t i, double*** block) {
  if (Vol_porous == nullptr || cv->id < 0 || !(Vol_porous[cv->id] > 0.0)) return;
  double K[9];
  if (!cell_porous_tensor(cv, cv->U, K)) return;
  const double phi = Vol_porous[cv->id];
  // Only the six entries on and below the diagonal are added to; block[j][k] with k > j is left
  // alone. Vol_porous goes by cv->id, the block by the row i.
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t k = 0; k <= j; ++k) block[j][k][i] += phi * K[3 * j + k];
}

// Gives, per axis, the step's size relative to that along the least resistance, in (0, 1]. Each
// early return leaves all three at 1.
void porous_step_shares(const CV* cv, double tau, double share[3]) {
  share[0] = share[1] = share[2] = 1.0;
  if (Vol_porous == nullptr || cv->id < 0 || !(Vol_porous[cv->id] > 0.0) || !(tau > 0.0)) return;
  double K[9], eig[3], V[9];
  if (!cell_porous_tensor(cv, cv->U, K)) return;
  const double volume = cv->brick->get_volume();
  if (!(volume > 0.0)) return;
  const double c = tau * Vol_porous[cv->id] / volume;
  // Through the principal axes, which stay exact when one resistance is
  // many orders above the others.
  eign_Jackob_3x3(K, eig, V);
  // Raising negative eigenvalues to 0 keeps each 1 + c * eig at 1 or more, so no division below
  // can fail on them.
  for (double& e : eig) e = std::fmax(e, 0.0);
  const double least = std::fmin(eig[0], std::fmin(eig[1], eig[2]));
  // The step of an isotropic medium has taken in all its resistance.
  if (!(std::fmax(eig[0], std::fmax(eig[1], eig[2])) > least)) return;
  const double weakest = 1.0 + c * least;
  for (int32_t a = 0; a < 3; ++a) {
    double sum = 0.0;
    // Column l of V is the l-th principal axis. With c = 1 and eigenvalues 0, 0, 9 along the axes
    // the shares are 1, 1 and 0.1; with the 0 and 9 directions turned 45 degrees between two axes,
    // both get 0.5 + 0.05 = 0.55.
    for (int32_t l = 0; l < 3; ++l) sum += V[3 * a + l] * V[3 * a + l] * weakest / (1.0 + c * eig[l]);
    // Rounding in V can lift the sum slightly above 1, hence the cap; an unusable sum leaves the
    // share at 1.
    if (std::isfinite(sum) && sum > 0.0) share[a] = std::fmin(sum, 1.0);
  }
}
