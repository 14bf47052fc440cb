// Boundary states of the fluid-solid faces and the wall temperatures.
// See v_ub.h.
#include "common/flowpar/v_ub.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/b_pgv.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/runtime/m_alloc.h"

// Builds a boundary state record for the listed faces from the neighbouring cell's state and, at
// openings, a prescribed state. calc_Ub_all walks the face list, creates records on first use and
// lets calc_Ub choose a rule by face kind; the rules that change a state then have
// calc_cv_secondary_params recompute its derived slots. Separately, UbData holds wall temperatures
// in two arrays sharing one index: Update lays them out when stale and refills them on each call,
// and GetWallT and Write read them. ub_reset drops both stores, so the next calls build them
// again.
double** Ub = nullptr;
int32_t nUb = 0;
CUbData UbData;

namespace {

// Largest region state the scratch copies of calc_Ub hold.
constexpr int32_t kMaxState = 64;
// Static-pressure refinements of an inflow through a total-pressure opening.
constexpr int kOpeningIterations = 10;

// ---- small vector helpers over state slots 1..3 ----
double dot_m(const double* state, const double n[3]) {
  // Slots 1..3 hold momentum per volume, so dividing by the density in slot 4 gives velocity.
  // Callers here use only the sign or the normal part of the product.
  return state[1] * n[0] + state[2] * n[1] + state[3] * n[2];
}
// Passing the state's own slots 1..3 as the second vector gives the squared length of the
// momentum.
double momentum2(const double* state) { return dot_m(state, state + 1); }

void copy_slots(double* to, const double* from, int32_t first, int32_t end) {
  for (int32_t j = first; j < end; ++j) to[j] = from[j];
}

// ---- the fluid state of a boundary face ----
struct SFaceUb {
  const FACE_W* face;
  const CV* cell;        // the fluid cell (cell 1)
  const SUBDOMAIN* sd;
  const double* C;       // the cell's state
  const double* B;       // the prescribed boundary state
  // The output record, owned by the caller and at least n_total long.
  double* rec;
  // Copies from B stop at n_active, while copies from the cell run to n_total. After a copy from
  // B, the slots above n_active are left to calc_cv_secondary_params and to the last step of
  // calc_Ub.
  int32_t n_total, n_active;
};

// The temperature of a state of the cell's region (energy form or not).
double state_temperature(const CV* cell, const double* state) {
  const SUBDOMAIN* sd = cell->subdomain;
  // In the energy form slot 0 holds an energy instead of a pressure, so the temperature has to be
  // worked out from energy, density and species together.
  if (EnergyForm != 0) return calc_T_comp(state[0], state[4], state + sd->first_species, real_air_block(state, sd));
  return calc_T_cv(cell, state);
}

// Walls (kinds -4 .. 0): the cell state with the wall temperature and,
// for a real wall, the wall's velocity times the cell density.
void ub_wall(const SFaceUb& f, int32_t kind) {
  double Tw = state_temperature(f.cell, f.C);
  const double* rec_bl = face_bl_record(f.face);
  // The wall record's temperature counts only for kinds below 0 and only while solid conduction is
  // off; otherwise the cell's own temperature stands.
  if (kind < 0 && solid_conduction_flag == 0 && rec_bl != nullptr) Tw = rec_bl[BL_TW];
  copy_slots(f.rec, f.C, 0, f.n_total);
  // Kind 0 skips this block and keeps the cell's momentum, so the fluid slips along such a wall.
  if (kind != 0) {
    double w[3];
    get_wall_velocity(f.face, w);
    if (FlowSwitches.wall_friction != 0) {
      double add[3];
      calc_wall_friction_vector(f.face, w, add);
      for (int a = 0; a < 3; ++a) w[a] += add[a];
    }
    for (int a = 0; a < 3; ++a) f.rec[1 + a] = f.C[4] * w[a];
  }
  // Tw is handed over explicitly because slots 0 and 4 still describe the cell and would give back
  // the cell's temperature.
  calc_cv_secondary_params(f.rec, f.cell, &Tw, 0);
}

// Kind 3: prescribed flow, inflow or outflow by the prescribed momentum.
void ub_prescribed_flow(const SFaceUb& f) {
  const double* n = f.face->normal;
  f.rec[0] = f.C[0];
  // A positive product with the normal means flow into the domain. Slot 0 comes from the cell in
  // both directions; the direction decides only where the other slots come from.
  if (dot_m(f.B, n) > 0.0) {
    copy_slots(f.rec, f.B, 1, f.n_active);
  } else {
    // Replaces the normal part of the cell's momentum by the prescribed one and keeps the
    // tangential part; this needs a unit normal. With n = (1,0,0), C = (-2,1,0) and B = (-3,0,0),
    // v is -1 and the result is (-3,1,0).
    const double v = dot_m(f.B, n) - dot_m(f.C, n);
    for (int a = 0; a < 3; ++a) f.rec[1 + a] = f.C[1 + a] + v * n[a];
    copy_slots(f.rec, f.C, 4, f.n_total);
  }
  calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
}

// The flow direction of an opening: the condition's, else the face normal.
void opening_direction(const FACE_W* face, const SFaceCondition& c, double d[3]) {
  const double* src = c.has_dir ? c.dir : face->normal;
  for (int a = 0; a < 3; ++a) d[a] = src[a];
}

// Static pressure from the total pressure B[0] by the isentropic relation,
// refined on a working copy of the record.
double isentropic_static_pressure(const SFaceUb& f) {
  double work[kMaxState];
  copy_slots(work, f.rec, 0, f.n_total);
  // Mach number and static pressure depend on each other, so a fixed number of passes is made with
  // no convergence test. The caller's record is only read.
  for (int it = 0; it < kOpeningIterations; ++it) {
    SFpInfo q;
    q.cv = const_cast<CV*>(f.cell);
    copy_slots(q.U, work, 0, f.n_total < FPAR_U_SIZE ? f.n_total : FPAR_U_SIZE);
    q.Umode = 1;
    const double g = fpar_CpCv(&q);
    const double M = fpar_Mach(&q);
    // For g = 1.4 and M = 0.5 the base is 1.05 and the exponent 3.5, a ratio of about 1.186.
    const double ratio = std::pow(1.0 + 0.5 * (g - 1.0) * M * M, g / (g - 1.0));
    // Each pass divides the total pressure B[0], not the last result, so the ratios do not pile
    // up. The division needs absolute pressure, hence the conversion there and back.
    work[0] = calc_P_rel(f.cell, calc_P_abs(f.cell, f.B[0]) / ratio);
    // The next pass reads its Mach number and heat capacity ratio from this state, so the derived
    // slots must follow the new pressure.
    calc_cv_secondary_params(work, f.cell, nullptr, 0);
  }
  return work[0];
}

// Density and the slots above it come from the prescribed state, while the flow comes from the
// cell. Slot 0 then depends on the energy form, the medium and the condition's record. The caller
// recomputes the derived slots afterwards.
void ub_opening_inflow(const SFaceUb& f, const SFaceCondition& c) {
  copy_slots(f.rec, f.B, 4, f.n_active);
  // The dynamic pressure of the cell's velocity at the prescribed density. With both densities 1.2
  // and a momentum of 12, the velocity is 10 and dyn is 0.5 * 1.2 * 100 = 60.
  const double dyn = 0.5 * f.B[4] * momentum2(f.C) / (f.C[4] * f.C[4]);
  // Slot 0 is an energy here, so no pressure is subtracted from it; the cell's energy and momentum
  // are taken as they are.
  if (EnergyForm != 0) {
    copy_slots(f.rec, f.C, 0, 4);
    return;
  }
  if (f.sd->compressibility != 0 && f.sd->medium_kind != 1) {
    // Carries over the cell's velocity, not its momentum, since the prescribed density can differ
    // from the cell's.
    for (int a = 1; a <= 3; ++a) f.rec[a] = f.B[4] * f.C[a] / f.C[4];
    f.rec[0] = f.B[0] - dyn;
    if (!c.has_record) return;
    if (c.kind == 200 || c.kind == 202) {
      // Starts the refinement from the cell's pressure. The derived slots must be filled before
      // the call, because the working copy is taken from this record and its first pass already
      // needs a Mach number.
      f.rec[0] = f.C[0];
      calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
      f.rec[0] = isentropic_static_pressure(f);
    } else if (c.kind == 201) {
      f.rec[0] = f.B[0] - c.value31;
    }
    return;
  }
  copy_slots(f.rec, f.C, 1, 4);
  f.rec[0] = f.B[0] - dyn;
}

// Kind 4: pressure opening.
void ub_pressure_opening(const SFaceUb& f) {
  SFaceCondition c;
  get_face_condition(f.face, &c);
  double d[3];
  opening_direction(f.face, c, d);
  // The direction is judged by the cell's actual momentum, not by the prescribed state, so a face
  // can switch between inflow and outflow from one call to the next.
  if (dot_m(f.C, d) > 0.0) {
    ub_opening_inflow(f, c);
  } else if (calc_Mach(f.cell, f.C) > 1.0) {
    // In supersonic outflow nothing travels upstream from the opening, so even the prescribed
    // pressure is ignored.
    copy_slots(f.rec, f.C, 0, f.n_total);
  } else {
    copy_slots(f.rec, f.C, 1, f.n_total);
    // Density and species must already be in the record, because the energy form turns the
    // prescribed pressure into an energy by means of them.
    f.rec[0] = EnergyForm != 0 ? calc_E_comp(f.B[0], f.rec[4], f.rec + f.sd->first_species, real_air_block(f.rec, f.sd)) : f.B[0];
  }
  calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
}

// Kinds 5 and 50: fan faces.
void ub_fan(const SFaceUb& f) {
  SFaceCondition c;
  get_face_condition(f.face, &c);
  double d[3];
  opening_direction(f.face, c, d);
  if (dot_m(f.C, d) > 0.0) {
    // Fluid entering through the fan takes its pressure from the cell and the rest from the
    // prescribed state; fluid leaving does the reverse, with only slot 0 prescribed.
    f.rec[0] = f.C[0];
    if (c.has_record && c.record_type == 10) {
      // Only the size of the scale is used, so a negative one does not turn the prescribed
      // momentum round.
      const double s = std::fabs(get_fan_scale(f.face));
      double corr[3];
      get_fan_correction(f.face, f.B, corr);
      for (int a = 0; a < 3; ++a) f.rec[1 + a] = s * f.B[1 + a] + corr[a];
    } else {
      copy_slots(f.rec, f.C, 1, 4);
    }
    copy_slots(f.rec, f.B, 4, f.n_active);
  } else {
    f.rec[0] = f.B[0];
    copy_slots(f.rec, f.C, 1, f.n_total);
  }
  calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
}

// Kind 11: the whole state by flow direction.
void ub_exchange(const SFaceUb& f) {
  if (dot_m(f.C, f.face->normal) > 0.0) {
    f.rec[0] = f.C[0];
    copy_slots(f.rec, f.B, 1, f.n_active);
  } else {
    f.rec[0] = f.B[0];
    copy_slots(f.rec, f.C, 1, f.n_total);
  }
  calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
}

// The density of a prescribed-velocity face from the pressure of the cell
// and the temperature of the prescribed state.
double ub_velocity_density(const SFaceUb& f, bool inflow, const double* y) {
  // Outflow in the energy form keeps the cell's density, so y and the prescribed temperature are
  // not needed.
  if (EnergyForm != 0 && !inflow) return f.C[4];
  double L[kMaxState] = {};
  copy_slots(L, f.B, 0, f.n_active);
  const int32_t fs = f.sd->first_species;
  // B[0] is a pressure, but the temperature of the scratch state is worked out from an energy in
  // this form, so it is converted first.
  if (EnergyForm != 0) L[0] = calc_E_comp(f.B[0], f.B[4], f.B + fs, real_air_block(f.B, f.sd));
  calc_cv_secondary_params(L, f.cell, nullptr, 0);
  const double TL = L[f.sd->slot_T];
  if (EnergyForm != 0) return calc_density(f.cell, calc_P_comp(f.C[0], f.C[4], f.C + fs, real_air_block(f.C, f.sd)), TL, y);
  // A region with a fixed temperature uses 300 in place of the computed value.
  const double T = f.sd->fixed_T != 0 ? 300.0 : TL;
  return calc_density(f.cell, calc_P_abs(f.cell, f.C[0]), T, y);
}

// Kind 30: prescribed velocity.
void ub_prescribed_velocity(const SFaceUb& f) {
  f.rec[0] = f.C[0];
  SFaceCondition c;
  get_face_condition(f.face, &c);
  double d[3];
  opening_direction(f.face, c, d);
  const bool inflow = dot_m(f.B, d) > 0.0;
  double y[kMaxState] = {};
  // Species slots hold densities; dividing by the total density gives mass fractions.
  for (int32_t i = 0; i < f.sd->NC && i < kMaxState; ++i) y[i] = f.B[f.sd->first_species + i] / f.B[4];
  const double rho = ub_velocity_density(f, inflow, y);
  f.rec[4] = rho;
  // B[a] / B[4] is the prescribed velocity and is kept, while the momentum follows the new
  // density. A momentum of 24 at density 1.2 means velocity 20, so rho = 1.0 gives a momentum of
  // 20.
  for (int a = 1; a <= 3; ++a) f.rec[a] = rho * f.B[a] / f.B[4];
  if (inflow) {
    for (int32_t j = 5; j < f.n_active; ++j) f.rec[j] = f.B[j] * rho / f.B[4];
  } else {
    // Scaling by the density ratio keeps the cell's values per unit mass. Slot 4 already holds
    // rho, so both loops start at 5.
    for (int32_t j = 5; j < f.n_total; ++j) f.rec[j] = f.C[j] * rho / f.C[4];
  }
  calc_cv_secondary_params(f.rec, f.cell, nullptr, 0);
}

// The prescribed boundary state of a face; null when there is none or when
// it holds no density, since every kind that imposes it divides by it or
// hands it on as the face's density.
const double* prescribed_state(const FACE_W* face) {
  if (FaceFlow.B == nullptr || face->fid < 0 || face->fid >= nFw_total) return nullptr;
  const double* B = FaceFlow.B[face->fid];
  return B != nullptr && B[4] > 0.0 ? B : nullptr;
}

// ---- wall temperatures ----
double cell_temperature(const CV* cv) {
  // A solid cell keeps its temperature in slot 0; a fluid cell keeps it in the slot its region
  // assigns.
  if (cv->is_solid()) return cv->U[0];
  return cv->U[cv->subdomain->slot_T];
}

bool has_state(const CV* cv) { return cv_valid(cv) && cv->U != nullptr; }

// A term d/lambda * q that is 0 for a zero conductivity.
double conduction_term(double d, double lambda, double q) { return lambda != 0.0 ? d / lambda * q : 0.0; }

// index_of and Update both get the map here, so they agree on which faces belong to the first
// group.
const int32_t* wall_map() {
  return solid_conduction_flag != 0 ? Face_srw.fid_map : Face_frw.fid_map;
}

// With a stride of 2 each side has its own value, otherwise both sides share one: face 7, side 1
// reads entry 15 or entry 7. Without the table the flux is 0, which cancels the conduction terms.
double face_q(const FACE_W* face, int side) {
  if (FaceFlow.face_q == nullptr) return 0.0;
  const int32_t stride = FaceFlow.face_q_stride == 2 ? 2 : 1;
  return FaceFlow.face_q[static_cast<int64_t>(face->fid) * stride + (stride == 2 ? side : 0)];
}

// Returns 0 when the table is missing, which conduction_term turns into no temperature difference.
double side_lambda(const FACE_W* face, int side) {
  if (FaceFlow.side_lambda == nullptr) return 0.0;
  return FaceFlow.side_lambda[2 * static_cast<int64_t>(face->fid) + side];
}

// The value a face's condition prescribes: a temperature condition (kind
// code -1) or the real wall's record; false when there is none.
bool prescribed_wall_T(const FACE_W* face, double* T) {
  if (fw_WType != nullptr && fw_WType[face->fid] == -1) {
    int32_t kind = 0;
    *T = get_face_bc_value(face, &kind);
    return true;
  }
  const double* rec = face_bl_record(face);
  if (rec == nullptr) return false;
  *T = rec[BL_TW];
  return true;
}

// Tells Update whether the two sides of some wall can differ in temperature, so that a second
// array is worth having.
bool any_wall_resistance(const int32_t* map) {
  if (map == nullptr) return false;
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (map[f] >= 0 && get_face_thermal_resistance(&Fw_total[f]) != 0.0) return true;
  }
  return false;
}

}  // namespace

// ======================================================================
// Boundary states
// ======================================================================

void alloc_Ub_table(int32_t n) {
  // An existing table is kept whatever n is; a new size takes effect only after free_Ub_table. The
  // row pointers start as null, which calc_Ub_all takes to mean not yet created.
  if (Ub != nullptr || n <= 0) return;
  Ub = static_cast<double**>(m_calloc(static_cast<uint32_t>(n), sizeof(double*), mem__v_ub__Ub));
  if (Ub != nullptr) nUb = n;
}

void free_Ub_table() {
  if (Ub != nullptr) {
    for (int32_t i = 0; i < nUb; ++i) m_free(&Ub[i]);
    m_free(&Ub);
  }
  nUb = 0;
}

// Takes a face number. The result is null for a face outside the list, and also for a listed face
// whose record has not been created yet.
double* get_cv_Ub(int32_t fid) {
  if (Ub == nullptr || Face_fs.fid_map == nullptr || fid < 0 || fid >= nFw_total) return nullptr;
  const int32_t i = Face_fs.fid_map[fid];
  return i >= 0 && i < nUb ? Ub[i] : nullptr;
}

namespace {
// The table entry of a cell's first w-face of type a, or -1.
int32_t cell_Ub_index(const CV* cell) {
  if (Ub == nullptr || cell == nullptr || Face_fs.fid_map == nullptr) return -1;
  const FACE_W* fw = get_cv_fw_type_a(cell);
  if (fw == nullptr || fw->fid < 0 || fw->fid >= nFw_total) return -1;
  const int32_t i = Face_fs.fid_map[fw->fid];
  return i < nUb ? i : -1;
}
}  // namespace

double* get_cell_Ub(const CV* cell) {
  const int32_t i = cell_Ub_index(cell);
  return i >= 0 ? Ub[i] : nullptr;
}

// Stores the pointer itself, not a copy, and free_Ub_table later releases it with m_free, so the
// record must come from the matching allocator. Nothing happens when the cell has no entry.
void set_cell_Ub(const CV* cell, double* record) {
  const int32_t i = cell_Ub_index(cell);
  if (i >= 0) Ub[i] = record;
}

void calc_Ub_all() {
  // Setting this environment variable, to whatever value, skips the calculation and leaves the
  // table as it is.
  if (std::getenv("QVTEST_UB") != nullptr) return;
  if (Ub == nullptr) alloc_Ub_table(Face_fs.count);
  if (Ub == nullptr) return;
  for (int32_t i = 0; i < Face_fs.count && i < nUb; ++i) {
    const FACE_W* face = Face_fs.faces[i];
    const CV* cell = face->r_cv;
    if (cell == nullptr || cell->subdomain == nullptr || cell->U == nullptr) continue;
    if (Ub[i] == nullptr) {
      Ub[i] = static_cast<double*>(
          m_calloc(static_cast<uint32_t>(cell->subdomain->n_total), sizeof(double), mem__v_ub__Ub_glob_fid_fs));
      // A failed allocation skips this face only; its null row makes the next call try again.
      if (Ub[i] == nullptr) continue;
    }
    calc_Ub(face, Ub[i]);
  }
}

int32_t calc_Ub(const FACE_W* face, double* record) {
  const CV* cell = face->r_cv;
  const SUBDOMAIN* sd = cell->subdomain;
  const int32_t kind = fw_WType != nullptr ? fw_WType[face->fid] : 0;
  // Only openings carry a full prescribed state; a wall's row is shorter.
  const double* B = kind > 0 ? prescribed_state(face) : nullptr;
  const SFaceUb f = {face, cell, sd, cell->U, B, record, sd->n_total, sd->n_active};
  // Walls come before the checks on B and the state size, since they need neither a prescribed
  // state nor the fixed-size scratch copies.
  if (kind >= -4 && kind <= 0) {
    ub_wall(f, kind);
  } else if (B == nullptr || sd->n_total > kMaxState) {
    // Without a usable prescribed state there is nothing to impose.
    copy_slots(record, f.C, 0, f.n_total);
  } else if (kind == 3) {
    ub_prescribed_flow(f);
  } else if (kind == 4) {
    // With solids_only_flag set, kinds 4 and 11 leave the record's earlier contents in place,
    // apart from slot_extra.
    if (solids_only_flag == 0) ub_pressure_opening(f);
  } else if (kind == 5 || kind == 50) {
    ub_fan(f);
  } else if (kind == 11) {
    if (solids_only_flag == 0) ub_exchange(f);
  } else if (kind == 30) {
    ub_prescribed_velocity(f);
  } else {
    copy_slots(record, f.C, 0, f.n_total);
  }
  // Done last so that the cell's value wins over whatever the chosen rule left in this slot.
  if (sd->slot_extra >= 0) record[sd->slot_extra] = f.C[sd->slot_extra];
  return 1;
}

// Level 0 recomputes all derived slots, level 1 only the speed of sound, and level 2 nothing. A
// given T replaces the temperature derived from the state. The real-air mode ignores both
// arguments. Slot 4 must not be zero at level 0, as the species are divided by it.
void calc_cv_secondary_params(double* state, const CV* cell, const double* T, int32_t level) {
  const SUBDOMAIN* sd = cell->subdomain;
  const int32_t fs = sd->first_species;
  if (RealAirMode != 0) {
    // The real-air values go to the slots the region's layout gives them;
    // a region without them has nowhere to keep them.
    if (!has_real_air_slots(*sd)) return;
    double P, Tr, mu, Cp, Pr, M, g, c;
    Eq_RoE(cell, state, &P, &Tr, &mu, &Cp, &Pr, &M, &g, &c);
    state[real_air_slot(*sd, kRealAirMu)] = mu;
    state[real_air_slot(*sd, kRealAirT)] = Tr;
    state[real_air_slot(*sd, kRealAirCp)] = Cp;
    state[real_air_slot(*sd, kRealAirPr)] = Pr;
    state[real_air_slot(*sd, kRealAirGamma)] = g;
    state[real_air_slot(*sd, kRealAirM)] = M;
    return;
  }
  if (level < 1) {
    const double Tv = T != nullptr ? *T : state_temperature(cell, state);
    state[sd->slot_T] = Tv;
    double y[kMaxState] = {};
    for (int32_t i = 0; i < sd->NC && i < kMaxState; ++i) y[i] = state[fs + i] / state[4];
    const double P = EnergyForm != 0 ? calc_P_comp(state[0], state[4], state + fs, real_air_block(state, sd)) : calc_abs_pressure(cell, state);
    state[sd->slot_Cp] = calc_Cp(cell, P, Tv, y);
    state[sd->slot_visc] = get_DynVisc_cv(cell, P, Tv, y);
    state[sd->slot_Pr] = calc_Prandtl(cell, P, Tv, y);
  }
  // A slot number of 0 or less means that the region keeps no speed of sound.
  if (level < 2 && sd->slot_sound > 0) state[sd->slot_sound] = calc_sound_speed(cell, state);
}

// ======================================================================
// Wall temperatures
// ======================================================================

int32_t CUbData::index_of(const FACE_W* face) const {
  if (face->fid < 0 || face->fid >= nFw_total) return -1;
  const int32_t* map = wall_map();
  if (nf > 0 && map != nullptr && map[face->fid] >= 0) return map[face->fid];
  if (ns > 0 && face->is_type_b() && Face_ss.fid_map != nullptr && Face_ss.fid_map[face->fid] >= 0)
    return nf + Face_ss.fid_map[face->fid];
  return -1;
}

bool CUbData::Update() {
  // Layout and arrays are settled only here, so a change in the face lists shows up only after
  // stale is set again, as Free does.
  if (stale) {
    stale = 0;
    const int32_t* map = wall_map();
    nf = solid_conduction_flag != 0 ? Face_sw.count : Face_frw.count;
    ns = solid_conduction_flag != 0 ? Face_ss.count : 0;
    const bool need_f = (nf > 0 && map != nullptr) || ns != 0;
    // A separate solid-side array is needed only for solid-solid faces or walls with a thermal
    // resistance. Without it, GetWallT answers for both sides from arr_f.
    const bool need_s = ns > 0 || any_wall_resistance(map);
    if (!need_s) ns = 0;
    if (!need_f && !need_s) nf = ns = 0;
    const uint32_t n = static_cast<uint32_t>(nf + ns);
    const bool ok = (!need_f || m_alloc_array_8(n, &arr_f, mem__v_ub__arr_f)) &&
                    (!need_s || m_alloc_array_8(n, &arr_s, mem__v_ub__arr_s));
    if (!ok) {
      // Free sets stale again, so a later call retries the whole layout.
      Free();
      return false;
    }
  }
  if (nf + ns == 0) return true;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W* face = &Fw_total[f];
    const int32_t index = index_of(face);
    if (index >= 0 && index < nf + ns) fill_face(face, index);
  }
  return true;
}

// The sources are tried in order: a volume source value in either cell, then a face between two
// cells with states, then the one-sided wall rules. Where none applies, the default temperature
// stays.
void CUbData::fill_face(const FACE_W* face, int32_t index) {
  const CV* c0 = face->l_cv;
  const CV* c1 = face->r_cv;
  const bool interface = face->is_type_b_two_cv();
  double Tf = UB_DEFAULT_WALL_T, Ts = UB_DEFAULT_WALL_T, v = 0.0;
  if ((c0 != nullptr && get_volume_source_value(c0, &v)) || (c1 != nullptr && get_volume_source_value(c1, &v))) {
    Tf = Ts = v;
  } else if (interface && has_state(c0) && has_state(c1)) {
    Ts = cell_temperature(c0);
    Tf = cell_temperature(c1);
    if (FlowSwitches.step != 0 && FlowSwitches.remeshing != 1) {
      // Positive q runs from cell 0 to cell 1, so the temperature falls towards the face on one
      // side and is higher at the face than in the cell on the other. With cell 0 at 400, d =
      // 0.01, lambda = 20 and q = 10000, the drop is 5 and Ts = 395.
      Ts -= conduction_term(face->get_dist_cv0(), side_lambda(face, 0), face_q(face, 0));
      Tf += conduction_term(face->get_dist_cv1(), side_lambda(face, 1), face_q(face, 1));
    }
  } else {
    double prescribed = 0.0;
    const bool has_prescribed = prescribed_wall_T(face, &prescribed);
    const bool first = FlowSwitches.step == 0 || FlowSwitches.remeshing == 1;
    const bool solid0 = has_state(c0) && c0->is_solid();
    const bool solid_wall = Face_srw.fid_map != nullptr && Face_srw.fid_map[face->fid] >= 0;
    // In the first step or after remeshing only a real temperature condition counts; a value that
    // prescribed_wall_T took from the wall record is passed over.
    if (first && fw_WType != nullptr && fw_WType[face->fid] == -1) {
      Tf = Ts = prescribed;
    } else if (first) {
      if (solid0) Tf = Ts = cell_temperature(c0);
    } else if (solid_wall && has_state(c0)) {
      const double q = face_q(face, 0);
      Ts = cell_temperature(c0) - conduction_term(face->get_dist_cv0(), side_lambda(face, 0), q);
      // Without a prescribed value the resistance adds a further drop: Ts = 395, a resistance of
      // 0.0002 and q = 10000 give Tf = 393.
      Tf = has_prescribed ? prescribed : Ts - get_face_thermal_resistance(face) * q;
    } else if (has_prescribed) {
      Tf = Ts = prescribed;
    } else if (has_state(c0)) {
      Tf = Ts = cell_temperature(c0);
    }
  }
  if (arr_f != nullptr) arr_f[index] = Tf;
  if (arr_s != nullptr) arr_s[index] = Ts;
}

void CUbData::Free() {
  nf = 0;
  ns = 0;
  m_free(&arr_f);
  m_free(&arr_s);
  stale = 1;
}

// T is set in all cases, from the arrays if possible, else from a neighbouring solid cell or the
// default. The result tells whether the table was valid, not whether the face had an entry in it.
bool CUbData::GetWallT(const FACE_W* face, int side, double* T) const {
  const bool valid = !stale && nf + ns > 0;
  const int32_t index = valid ? index_of(face) : -1;
  if (index >= 0 && index < nf + ns) {
    const double* arr = (side != 1 && arr_s != nullptr) ? arr_s : arr_f;
    if (arr != nullptr) {
      *T = arr[index];
      return true;
    }
  }
  const CV* c0 = face->l_cv;
  const CV* c1 = face->r_cv;
  if (c0 != nullptr && c0->is_solid() && c0->U != nullptr) {
    *T = c0->U[0];
  } else if (c1 != nullptr && c1->is_solid() && c1->U != nullptr) {
    *T = c1->U[0];
  } else {
    *T = UB_DEFAULT_WALL_T;
  }
  return valid;
}

// A stale table is skipped and counts as success. Otherwise the block holds version, nf and ns,
// then a count and the values for each array. With nf = 3, ns = 0 and no arr_s, that is a count of
// 3, three values and a count of 0.
bool CUbData::Write(CFldFile* file) const {
  if (stale) return true;
  if (!file->BeginBlock(UB_BLOCK_ID)) return false;
  const int32_t head[3] = {UB_BLOCK_VERSION, nf, ns};
  bool ok = file->int_write(head, 3) == 3;
  const int32_t n = nf + ns;
  if (n > 0) {
    for (const double* arr : {arr_f, arr_s}) {
      const int32_t count = arr != nullptr ? n : 0;
      ok = ok && file->int_write(&count, 1) == 1;
      ok = ok && (count == 0 || file->dbl_write(arr, count) == count);
    }
  }
  // EndBlock stands first so that the block is closed even after a failed write.
  return file->EndBlock() && ok;
}

void ub_reset() {
  free_Ub_table();
  UbData.Free();
}
