/*
 * Sets the normal flux and inlet flag of openings, balances the net flow of a subdomain and
 * manages the value rows of boundary faces. The sign of a face's code picks its table: positive
 * codes have rows in p_fo, negative ones in p_frw, zero none. Define_InletBC_and_Un fills Uwn_fo
 * and InletBC; balance_subdom_flow then sums Uwn_fo, scales or redistributes it and sets the flags
 * of adjustable openings again. Positive flux is inflow, and a change to Uwn_fo is carried into
 * p_fo or fw_U.
 */
#include "solver/core/flow/c_bc.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"

int32_t WallRowSetting = 19;
int32_t FanRowSetting = 6;
int32_t OpeningRowSetting = 1;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_bc";
constexpr int32_t kWallSlots = 19;
constexpr int32_t kFanSlots = 6;
constexpr int32_t kOpeningSlots = 1;
constexpr int32_t kInterfaceSetup = 10;
// A distribution pass leaves flux on the adjustable openings, so the pass
// after it forms the factors; more passes mean the openings cannot balance.
constexpr int kMaxBalancePasses = 3;

int8_t code_of(const FACE_W* w) { return fw_WType[w->fid]; }
bool is_flux_code(int32_t code) { return code == 3 || code == 30 || code == 31; }

void free_rows(double** table, int32_t count) {
  if (table == nullptr) return;
  for (int32_t i = 0; i < count; ++i) m_free(&table[i]);
}

// Visits every w-face with a positive code of the cells of subdomain s,
// with its opening slot.
template <class Visit>
void for_each_opening_of(int32_t s, Visit visit) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    if (cv->subdomain->index != s) continue;
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* w = cv->fw[k];
      const int32_t o = Face_fo.fid_map[w->fid];
      if (code_of(w) > 0 && o >= 0) visit(w, o);
    }
  }
}

// Adjustable openings take whatever flux the balance asks of them:
// pressure openings, fans and flux openings on a rotating-region interface.
bool is_adjustable(const FACE_W* w) {
  const int8_t code = code_of(w);
  return code == 4 || code == 5 || (code == 3 && get_fw_setup_code(w->fid) == kInterfaceSetup);
}
bool is_fixed_flux(const FACE_W* w) { return code_of(w) == 3 && get_fw_setup_code(w->fid) != kInterfaceSetup; }

// out collects negative terms, so net is a plain sum and in - out the total throughput: in 3 and
// out -2 give net 1, which log_net_flow reports as 20 percent of 5.
struct SFlowSums {
  double in = 0.0, out = 0.0;
  void add(double t) { (t > 0.0 ? in : out) += t; }
  double net() const { return in + out; }
};

void log_net_flow(int32_t s, const SFlowSums& f) {
  const double through = f.in - f.out;
  if (through != 0.0)
    slv_printf(" Subdom[%ld]: %-18.8f (%g percents)\n", static_cast<long>(s), f.net(), 100.0 * f.net() / through);
  else
    slv_printf(" Subdom[%ld]: %-18.8f\n", static_cast<long>(s), f.net());
}

// The areas of the subdomain's flux openings and adjustable openings.
struct SOpeningAreas {
  int32_t n_flux = 0, n_adjustable = 0;
  double flux = 0.0, adjustable = 0.0;
};
// A flux opening whose setup code is kInterfaceSetup counts as adjustable; codes other than the
// flux codes, 4 and 5 are not counted.
SOpeningAreas count_openings(int32_t s) {
  SOpeningAreas a;
  for_each_opening_of(s, [&](const FACE_W* w, int32_t) {
    if (!is_flux_code(code_of(w)) && code_of(w) != 4 && code_of(w) != 5) return;
    const bool adjustable = !is_flux_code(code_of(w)) || get_fw_setup_code(w->fid) == kInterfaceSetup;
    (adjustable ? a.n_adjustable : a.n_flux) += 1;
    (adjustable ? a.adjustable : a.flux) += w->area;
  });
  return a;
}

struct SPass {
  SFlowSums all, adjustable;
  int32_t zero_faces = 0;
  double zero_area = 0.0;
};
SPass sum_fluxes(int32_t s) {
  SPass p;
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    const double t = Uwn_fo[o] * w->area;
    p.all.add(t);
    if (!is_adjustable(w)) return;
    p.adjustable.add(t);
    if (t == 0.0) p.zero_faces += 1, p.zero_area += w->area;
  });
  return p;
}

double dot_normal(const FACE_W* w, const double* v) {
  return w->normal[0] * v[0] + w->normal[1] * v[1] + w->normal[2] * v[2];
}

// Gives adjustable faces (all, or only those without flux) the normal flux
// -a, and their flux magnitude along their direction to match.
void distribute(int32_t s, double a, bool only_zero) {
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    if (!is_adjustable(w) || (only_zero && Uwn_fo[o] != 0.0)) return;
    Uwn_fo[o] = -a;
    // The sign is picked so that the row value times the direction's normal component has the sign
    // of -a, which is how inlet_and_flux reads it back.
    if (p_fo != nullptr && p_fo[o] != nullptr) p_fo[o][0] = dot_normal(w, fw_U[w->fid] + 1) > 0.0 ? -a : a;
  });
}

void scale_adjustable(int32_t s, double k_in, double k_out) {
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    if (!is_adjustable(w)) return;
    // Flux and row value take the same factor, because inlet_and_flux can derive the flux from the
    // row again.
    const double k = Uwn_fo[o] > 0.0 ? k_in : k_out;
    Uwn_fo[o] *= k;
    if (p_fo != nullptr && p_fo[o] != nullptr) p_fo[o][0] *= k;
  });
}

// Without adjustable openings the fixed fluxes themselves are scaled.
void scale_fixed_fluxes(int32_t s, const SPass& p, int32_t n_flux) {
  if (std::abs(p.all.net()) > 0.2 * (p.all.in - p.all.out))
    slv_printf("SubDomain[%ld]: Conflict boundary conditions\n", static_cast<long>(s));
  double k_in = 1.0, k_out = 1.0;
  if (n_flux == 0 || calc_balance_factors(p.zero_faces, p.all.in, p.all.out, 0.0, 0.0, &k_in, &k_out) != 1) return;
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    if (!is_fixed_flux(w)) return;
    // The flag picks the factor, so InletBC must match Uwn_fo here. fw_U is scaled too, since
    // inlet_and_flux derives the flux of these faces from it.
    const double k = InletBC[o] == 1 ? k_in : k_out;
    Uwn_fo[o] *= k;
    for (int a = 1; a <= 3; ++a) fw_U[w->fid][a] *= k;
  });
}

// One pass over the adjustable openings: 1 when the balance is done, 0
// when a distribution asks for another pass, -1 when there is no area to
// distribute over.
int balance_pass(int32_t s, const SPass& p, double adjustable_area) {
  double k_in = 1.0, k_out = 1.0;
  const double fixed_in = p.all.in - p.adjustable.in, fixed_out = p.all.out - p.adjustable.out;
  const int rc =
      calc_balance_factors(p.zero_faces, p.adjustable.in, p.adjustable.out, fixed_in, fixed_out, &k_in, &k_out);
  if (rc == 1) {
    scale_adjustable(s, k_in, k_out);
    return 1;
  }
  const bool only_zero = p.all.net() >= 0.0 && rc == -1;
  if (p.all.net() < 0.0 && rc == -1) return 1;
  // The area must be that of the faces distribute will write, so that -a times area cancels the
  // net flow. Fixed inflow 6 with idle adjustable openings of area 3 gives a = 2 and flux -2 on
  // each; the next pass finds both factors 1 and ends. With only_zero the running inlets keep
  // their flux.
  const double area = only_zero ? p.zero_area : adjustable_area;
  if (!(area > 0.0)) return -1;
  distribute(s, p.all.net() / area, only_zero);
  return 0;
}

void report_adjustable(int32_t s) {
  SFlowSums f;
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    if (!is_adjustable(w)) return;
    f.add(Uwn_fo[o] * w->area);
    InletBC[o] = (code_of(w) == 5 || Uwn_fo[o] > 0.0) ? 1 : 0;
  });
  log_net_flow(s, f);
}

void report_inlet_conflict(const char* what) {
  slv_printf("ERROR in Define_InletBC_and_Un(): WType=%s is incorrect!\n", what);
}

// The flag and flux of one opening (flag -1: unchanged).
void inlet_and_flux(const FACE_W* w, int32_t o, int* inlet, double* flux) {
  const CV* cv = w->r_cv != nullptr ? w->r_cv : w->l_cv;
  const double* v = fw_U[w->fid] + 1;
  const double m_n = opening_normal_momentum(w, cv, cv->U + 1);
  const double along = p_fo != nullptr && p_fo[o] != nullptr ? p_fo[o][0] * dot_normal(w, v) : 0.0;
  // A code 4 face set up as 5 or 50 is tested before plain code 4, since it takes its flux from
  // the row whatever the flow direction and is not flagged as an inlet. A plain code 4 face uses
  // the row for inflow only; otherwise it keeps m_n.
  const int32_t code = code_of(w), setup = get_fw_setup_code(w->fid);
  *inlet = 0;
  *flux = m_n;
  if (is_flux_code(code)) {
    *flux = dot_normal(w, v);
    *inlet = *flux > 0.0 ? 1 : 0;
  } else if (code == 4 && (setup == 5 || setup == 50)) {
    *flux = along;
    if (along > 0.0) report_inlet_conflict("FAN <-- AP");
  } else if (code == 4 && m_n > 0.0) {
    *inlet = 1, *flux = along;
    if (along < 0.0) report_inlet_conflict("AP,inlet");
  } else if (code == 5) {
    *inlet = 1, *flux = along;
    if (along < 0.0) report_inlet_conflict("FAN-inlet");
  } else if (code == 11 || code == 111 || code == 40 || code == 41) {
    *inlet = -1;
    slv_printf("ERROR in Define_InletBC_and_Un(): WType=%s is replaced, it must not occure!\n",
               code == 11 || code == 111 ? "11,111" : "40,41");
  }
}

}  // namespace

void Define_InletBC_and_Un() {
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    int inlet = 0;
    double flux = 0.0;
    inlet_and_flux(Face_fo.faces[o], o, &inlet, &flux);
    if (inlet >= 0) InletBC[o] = static_cast<uint8_t>(inlet);
    Uwn_fo[o] = flux;
  }
}

int32_t get_bnd_row_size(int32_t code) {
  if (code < 0) return std::max(WallRowSetting, kWallSlots);
  if (code == 5 || code == 50) return std::max(FanRowSetting, kFanSlots);
  if (code > 0) return std::max(OpeningRowSetting, kOpeningSlots);
  return 0;
}

// An opening returns the code kept in WType_fo_orig, which can differ from its present one in
// fw_WType; without a slot or a kept code the present one is used.
int32_t get_fw_setup_code(int32_t fid) {
  const int8_t code = fw_WType[fid];
  if (code <= 0) return code;
  const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[fid] : -1;
  return o >= 0 && WType_fo_orig != nullptr ? WType_fo_orig[o] : code;
}

// Replaces the face's row by one sized for code, so the values of the old row are lost. Code 0
// needs no row and counts as success; a face outside its list fails.
int alloc_face_bc_row(int32_t fid, int32_t code) {
  if (code == 0) return 1;
  const SFaceList& list = code > 0 ? Face_fo : Face_frw;
  double** table = code > 0 ? p_fo : p_frw;
  const int32_t slot = (fid >= 0 && fid < nFw_total && list.fid_map != nullptr) ? list.fid_map[fid] : -1;
  if (slot < 0 || table == nullptr) {
    slv_printf("\nERROR: face data of fid=%ld (WType=%ld) names no listed face %s(%d)\n", static_cast<long>(fid),
               static_cast<long>(code), kModule, __LINE__);
    return 0;
  }
  m_free(&table[slot]);
  const int32_t tag = code > 0 ? mem__c_bc__p_fo_fid_fo : mem__c_bc__p_frw_fid_frw;
  return m_alloc_array_8(static_cast<uint32_t>(get_bnd_row_size(code)), &table[slot], tag);
}

namespace {

// The row of face fid by its code, filled with the first of n kept values.
int take_row(int32_t fid, int32_t code, double** table, int32_t slot, const double* kept, int32_t n) {
  if (alloc_face_bc_row(fid, code) == 0) return 0;
  if (kept != nullptr) std::copy_n(kept, std::min(n, get_bnd_row_size(code)), table[slot]);
  return 1;
}

}  // namespace

int take_stored_face_rows() {
  const SFaceParams& f = FaceParams;
  // Rows are matched by list position, so a stored count must equal the present number of faces. A
  // count of 0 passes and gives rows without kept values. Both exits free the stored rows, so they
  // can be taken once.
  if ((f.n_fo > 0 && f.n_fo != Face_fo.count) || (f.n_frw > 0 && f.n_frw != Face_frw.count)) {
    slv_printf("ERROR: %s(%d): the results file keeps rows of %ld openings and %ld walls for %ld and %ld faces\n",
               kModule, __LINE__, static_cast<long>(f.n_fo), static_cast<long>(f.n_frw),
               static_cast<long>(Face_fo.count), static_cast<long>(Face_frw.count));
    free_face_params();
    return 0;
  }
  int ok = 1;
  for (int32_t o = 0; ok && o < Face_fo.count; ++o) {
    const int32_t fid = Face_fo.faces[o]->fid;
    const bool kept = o < f.n_fo && f.p_fo != nullptr;
    if (fw_WType[fid] > 0)
      ok = take_row(fid, fw_WType[fid], p_fo, o, kept ? f.p_fo[o] : nullptr, kept ? f.fo_size[o] : 0);
  }
  for (int32_t i = 0; ok && i < Face_frw.count; ++i) {
    const int32_t fid = Face_frw.faces[i]->fid;
    // Stored wall rows lie end to end, frw_held values each, while opening rows have their own
    // sizes. The offset is computed in 64 bits so that many faces cannot overflow it.
    const bool kept = i < f.n_frw && f.p_frw != nullptr;
    if (fw_WType[fid] < 0)
      ok = take_row(fid, fw_WType[fid], p_frw, i, kept ? f.p_frw + int64_t{i} * f.frw_held : nullptr, f.frw_held);
  }
  free_face_params();
  return ok;
}

void free_p_fo() {
  free_rows(p_fo, Face_fo.count);
  m_free(&p_fo);
}

void free_p_frw() {
  free_rows(p_frw, Face_frw.count);
  m_free(&p_frw);
  // FaceFlow.bl_rows is an alias of p_frw, so it is bound again after the free and does not keep
  // the old table.
  bind_wall_layer_rows();
}

void bind_wall_layer_rows() {
  FaceFlow.bl_rows = p_frw;
  // One stride fits the whole table because every negative code gives the same row size.
  FaceFlow.bl_stride = p_frw != nullptr ? get_bnd_row_size(-1) : 0;
}

void restore_p_fo_from_Vnew() {
  for (int32_t o = 0; o < Face_fo.count; ++o)
    if (code_of(Face_fo.faces[o]) == 4) p_fo[o][0] = Vnew_fo[o];
}

int find_cv_wall_fw(const CV* cv, int32_t* position) {
  // Code 0 counts as a wall here. The first such face wins; with none, position becomes n_fw.
  for (int k = 0; k < cv->n_fw; ++k)
    if (code_of(cv->fw[k]) <= 0) {
      *position = k;
      return 1;
    }
  *position = cv->n_fw;
  return 0;
}

bool cell_wall_record(const CV* cell, double* area, double normal[3]) {
  int32_t k = 0;
  if (fw_WType == nullptr || cell->fw == nullptr || find_cv_wall_fw(cell, &k) == 0) return false;
  const FACE_W* w = cell->fw[k];
  *area = w->area;
  for (int a = 0; a < 3; ++a) normal[a] = w->normal[a];
  return true;
}

// F is the outflow as a positive number and G the net of the fixed fluxes. The factors make k_in *
// in + G - k_out * F zero: in 3, out -1 and G 0 give r = 1/3, k_in 0.5 and k_out 1.5, so both
// sides become 1.5. With G 1 they are 0.25 and 1.75, and 0.75 + 1 = 1.75.
int calc_balance_factors(int flag, double in, double out, double x, double y, double* k_in, double* k_out) {
  const double F = -out, G = x + y;
  if (in == 0.0 && F == 0.0) {
    if (G != 0.0) return 0;
    *k_in = *k_out = 1.0;
    return 1;
  }
  // Without this case r and k_in would be 0, which shuts off the inflow; -1 asks instead for
  // outflow on the idle faces.
  if (flag != 0 && in != 0.0 && F == 0.0 && G == 0.0) return -1;
  // Dividing by the larger side keeps the divisor above zero, as the case of both being zero has
  // returned already.
  if (F < in) {
    const double r = F / in;
    *k_in = (2.0 * r - G / in) / (r + 1.0);
    *k_out = (G / in + 2.0) / (r + 1.0);
    return 1;
  }
  const double r = in / F;
  *k_in = (2.0 - G / F) / (r + 1.0);
  *k_out = (2.0 * r + G / F) / (r + 1.0);
  return 1;
}

int balance_subdom_flow(int32_t s) {
  const SOpeningAreas areas = count_openings(s);
  int done = 0;
  // 0 runs another pass, while 1 and -1 end the loop. A distribution on the last pass leaves 0,
  // which is reported as a failure.
  for (int pass = 0; pass < kMaxBalancePasses && done == 0; ++pass) {
    const SPass p = sum_fluxes(s);
    if (areas.n_adjustable == 0) {
      scale_fixed_fluxes(s, p, areas.n_flux);
      done = 1;
    } else {
      done = balance_pass(s, p, areas.adjustable);
    }
  }
  // Runs on failure too, so that the flags of adjustable openings follow the fluxes as they were
  // left.
  report_adjustable(s);
  if (done == 1) return 1;
  slv_printf("SubDomain[%ld]: the openings cannot take the flow balance\n", static_cast<long>(s));
  return 0;
}

// Unlike report_adjustable, this sums and flags the fixed openings as well; it changes no flux.
void report_subdom_flow(int32_t s) {
  SFlowSums f;
  for_each_opening_of(s, [&](const FACE_W* w, int32_t o) {
    f.add(Uwn_fo[o] * w->area);
    InletBC[o] = (code_of(w) == 5 || Uwn_fo[o] > 0.0) ? 1 : 0;
  });
  log_net_flow(s, f);
}
