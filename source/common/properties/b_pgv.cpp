// Binding of the outside real-air property libraries. See b_pgv.h.
#include "common/properties/b_pgv.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "platform/win/dynlib.h"

SPgvBinding PgvBinding{};
// Becomes 1 at the end of a successful Init_PGV. Together with PgvBinding.error it gives three
// states: not tried (0 and 0), bound (1 and 0) and failed (0 and non-zero).
int32_t PgvReady = 0;

namespace {

void (*g_end_program)(int32_t) = nullptr;

constexpr int32_t kComponents = 13;  // composition size of gastabdb
constexpr int32_t kOption = 4;       // evaluation option of gastabdb
// Lies just past the codes 2 to 6 that the five gastabdb functions can produce.
constexpr int32_t kDataFilesError = 7;

// Loads the named library from the installation's bin folder by absolute
// path (the platform loader looks nowhere else).
void* load_from_bin(const wchar_t* name, std::string* path) {
  // The path is filled in only after a successful load; on failure it keeps its earlier content.
  HMODULE module = qv::load_library_from_bin(name);
  if (module == nullptr) return nullptr;
  *path = qv::module_path(module);
  return module;
}

void* resolve(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

// Read again at each call, so RealAirMode must not change while a library is bound: the other
// library's pointers in the record are null.
bool gastab() { return RealAirMode == 2; }

// Keeps the module handle, which pgv_reset releases. The non-zero error stops later calls from
// trying to bind again.
void set_not_loaded(int32_t code) {
  PgvBinding.error = code;
  PgvBinding.loaded = 0;
  PgvReady = 0;
}

// Composition of gastabdb: the first two mass fractions, the rest of the
// air in component 11, every other component at 1e-20.
void fill_composition(double c0, double c1, double comp[kComponents]) {
  for (int i = 0; i < kComponents; ++i) comp[i] = 1e-20;
  comp[0] = c0;
  comp[1] = c1;
  const double rest = 1.0 - c0 - c1;
  // With fractions 0.2 and 0.1 component 11 gets 0.7. If the two add up to 1 or slightly more, the
  // floor keeps it positive.
  comp[11] = rest < 1e-20 ? 1e-20 : rest;
}

// The ideal-gas relation between Cp and gamma; gamma = 1.4 gives 3.5 R_GAS / M. gamma must not be
// 1.
double cp_of(double M, double gamma) { return (R_GAS / M) * gamma / (gamma - 1.0); }

void write_block(double* species, double mu, double T, double Cp, double Pr, double gamma, double M) {
  // The block starts nSpecies + 1 places after the first species, so `species` must point into an
  // array with room for the block behind it.
  double* b = species + nSpecies + 1;
  b[kRealAirMu] = mu;
  b[kRealAirT] = T;
  b[kRealAirCp] = Cp;
  b[kRealAirPr] = Pr;
  b[kRealAirGamma] = gamma;
  b[kRealAirM] = M;
}

bool ensure_bound(const char* caller) {
  // Binds at the first use. After a failed attempt error is non-zero, so only the message below is
  // repeated.
  if (PgvReady == 0 && PgvBinding.error == 0) Init_PGV();
  if (PgvBinding.loaded) return true;
  subst_log("Lbrary realgasdb.dll is not loaded (%s())\n", caller);
  return false;
}

}  // namespace

void pgv_set_end_program(void (*end_program)(int32_t)) { g_end_program = end_program; }

void pgv_reset() {
  // During a run the library stays loaded; a reset (tests) unloads it, so
  // that the next binding starts from a fresh load.
  if (PgvBinding.handle != nullptr) FreeLibrary(static_cast<HMODULE>(PgvBinding.handle));
  // The empty record also clears the error, which allows a new attempt; the end-program callback
  // has to be set again afterwards.
  PgvBinding = SPgvBinding{};
  PgvReady = 0;
  g_end_program = nullptr;
}

double pgv_sutherland(double T) {
  // The law is written as (T/273)^1.5 times a constant over T + 122. At T = 273 this is 0.006794 /
  // 395 = 1.72e-5.
  const double u = T / 273.0;
  return u * std::sqrt(u) * 0.006794 / (T + 122.0);
}

int32_t Init_PGV() {
  if (PgvReady != 0) return 0;
  // A failed binding is not retried; its code is returned again until pgv_reset.
  if (PgvBinding.error != 0) return PgvBinding.error;
  subst_log("Iintialising real Air properties from database... ");
  SPgvBinding& b = PgvBinding;
  b.handle = load_from_bin(gastab() ? L"gastabdb" : L"realgasdb", &b.path);
  int32_t code = 0;
  if (b.handle == nullptr) {
    code = 1;
  } else if (gastab()) {
    // Slots and names run in parallel, and their order fixes the error code. The binding fails
    // even when the missing function is one that the wrappers below do not call.
    void** slots[] = {reinterpret_cast<void**>(&b.ndhim), &b.roe_fun, reinterpret_cast<void**>(&b.eq_ev),
                      reinterpret_cast<void**>(&b.eq_pt), &b.visc};
    // In such decorated names the number after @ is the size of the arguments in bytes: 44 stands
    // for eleven four-byte pointers.
    const char* names[] = {"_NDHIM@4", "_ROE_FUN@24", "_EQ_EV@44", "_EQ_PT@44", "_VISC@12"};
    for (int i = 0; i < 5 && code == 0; ++i) {
      *slots[i] = resolve(b.handle, names[i]);
      // The loop ends at the first gap: a missing "_EQ_PT@44" has index 3 and gives code 5.
      if (*slots[i] == nullptr) code = 2 + i;
    }
  } else {
    void** slots[] = {reinterpret_cast<void**>(&b.eq_rhoe), reinterpret_cast<void**>(&b.eq_rhop),
                      reinterpret_cast<void**>(&b.eq_prest)};
    const char* names[] = {"_eq_rhoe", "_eq_rhop", "_eq_prest"};
    for (int i = 0; i < 3 && code == 0; ++i) {
      *slots[i] = resolve(b.handle, names[i]);
      if (*slots[i] == nullptr) code = 2 + i;
    }
  }
  if (code != 0) {
    subst_log(code == 1 ? "Couldn't find dll (Init_PGV())\n"
                        : "Couldn't obtain database access functions (Init_PGV())\n");
    set_not_loaded(code);
    return code;
  }
  b.loaded = 1;
  if (gastab()) {
    // The library reads its two data files from the data folder named by
    // KW3D itself; nothing is copied into or read from the current folder.
    int32_t status = 0;
    // The data files are read once, at binding. A non-zero status takes back the loaded flag set
    // above.
    b.ndhim(&status);
    if (status != 0) {
      subst_log(status == 1 ? "NDHIM cannot access Bufferm\n" : "NDHIM cannot access Bufferk\n");
      set_not_loaded(kDataFilesError);
      // Called last, after the log line and the error are in place, because the callback may end
      // the run and not come back.
      if (g_end_program != nullptr) g_end_program(1);
      return kDataFilesError;
    }
  }
  b.error = 0;
  PgvReady = 1;
  subst_log("OK\n");
  return 0;
}

int32_t Eq_RoE(const CV* cv, const double* state, double* P, double* T, double* mu, double* Cp,
               double* Pr, double* M, double* gamma, double* c) {
  if (!ensure_bound("Eq_RoE")) return 0;
  // A null state means the cell's own state vector.
  if (state == nullptr) state = cv->U;
  const SUBDOMAIN* sd = cv->subdomain;
  double rho = state[4];
  double rhoE = state[sd->slot_energy];
  if (!gastab()) {
    double r[8];
    // realgasdb wants energy per mass, hence the division by density, and reports failure by a
    // negative result; gastabdb reports it by zero.
    if (PgvBinding.eq_rhoe(rhoE / rho, rho, r) < 0) return 0;
    *T = r[0], *P = r[1], *c = r[2], *gamma = r[3], *Cp = r[4], *M = r[5], *mu = r[6];
    *Pr = r[6] * r[4] / r[7];
    return 1;
  }
  double comp[kComponents];
  const double* sp = state + sd->first_species;
  // The state holds species as partial densities; dividing by rho gives the mass fractions the
  // library expects.
  fill_composition(sp[0] / rho, nSpecies > 1 ? sp[1] / rho : 0.0, comp);
  // Mode 0 takes rho and rho e as given and solves for P and T.
  int32_t n = kComponents, opt = kOption, mode = 0;
  double reserved = 0.0;
  if (PgvBinding.eq_ev(&rho, &rhoE, comp, P, T, M, gamma, &mode, &n, &opt, &reserved) == 0) return 0;
  *mu = pgv_sutherland(*T);
  *Cp = cp_of(*M, *gamma);
  *Pr = 0.71;
  *c = std::sqrt(*gamma * *P / rho);
  return 1;
}

int32_t Eq_PT(double P, double T, double* rho, double* c, double* species, double* e) {
  if (!ensure_bound("Eq_PT")) return 0;
  if (!gastab()) {
    double r[8];
    if (PgvBinding.eq_prest(P, T, r) < 0) return 0;
    *rho = r[0], *e = r[1], *c = r[2];
    // r[6] * r[4] / r[7] is viscosity times Cp over r[7], the Prandtl number, so r[7] serves as
    // the conductivity.
    write_block(species, r[6], T, r[4], r[6] * r[4] / r[7], r[3], r[5]);
    return 1;
  }
  double comp[kComponents];
  // Here `species` already holds mass fractions, so there is no division by density as in Eq_RoE.
  fill_composition(species[0], species[1], comp);
  int32_t n = kComponents, opt = kOption;
  double rhoE = 0.0, M = 0.0, g = 0.0, r1 = 0.0, r2 = 0.0;
  if (PgvBinding.eq_pt(&P, &T, comp, rho, &rhoE, &M, &g, &r1, &n, &opt, &r2) == 0) return 0;
  *e = rhoE / *rho;
  *c = std::sqrt(g * P / *rho);
  write_block(species, pgv_sutherland(T), T, cp_of(M, g), 0.71, g, M);
  return 1;
}

int32_t Eq_Prho(double P, double rho, double* T, double* c, double* species, double* e) {
  if (!ensure_bound("Eq_PT")) return 0;
  if (!gastab()) {
    double r[8];
    if (PgvBinding.eq_rhop(P, rho, r) < 0) return 0;
    *T = r[0], *e = r[1], *c = r[2];
    write_block(species, r[6], r[0], r[4], r[6] * r[4] / r[7], r[3], r[5]);
    return 1;
  }
  double comp[kComponents];
  fill_composition(species[0], species[1], comp);
  int32_t n = kComponents, opt = kOption, mode = 1;
  // In mode 1 rhoE goes in as a first estimate, about 250000 for P = 100000, and comes back as the
  // solved value from which e is taken.
  double rhoE = P * 2.5000006250001556, M = 0.0, g = 0.0, reserved = 0.0;
  if (PgvBinding.eq_ev(&rho, &rhoE, comp, &P, T, &M, &g, &mode, &n, &opt, &reserved) == 0) return 0;
  *e = rhoE / rho;
  *c = std::sqrt(g * P / rho);
  write_block(species, pgv_sutherland(*T), *T, cp_of(M, g), 0.71, g, M);
  return 1;
}

int32_t Eq_PT_full(const CV* cv, double P, double T, const double* composition, double* rhoE,
                   double* rho, double* mu, double* Cp, double* Pr, double* M, double* gamma,
                   double* c) {
  if (!ensure_bound("Eq_PT")) return 0;
  if (!gastab()) {
    double r[8];
    if (PgvBinding.eq_prest(P, T, r) < 0) return 0;
    *rho = r[0], *rhoE = r[0] * r[1], *c = r[2], *gamma = r[3], *Cp = r[4], *M = r[5], *mu = r[6];
    *Pr = r[6] * r[4] / r[7];
    return 1;
  }
  double c0 = 0.0, c1 = 0.0;
  // A composition passed in wins over the cell's own; with neither, both fractions stay 0 and
  // component 11 takes practically the whole mixture.
  if (composition != nullptr) {
    c0 = composition[0];
    c1 = composition[1];
  } else if (cv != nullptr && cv->U != nullptr) {
    const double* sp = cv->U + cv->subdomain->first_species;
    c0 = sp[0] / cv->U[4];
    c1 = nSpecies > 1 ? sp[1] / cv->U[4] : 0.0;
  }
  double comp[kComponents];
  fill_composition(c0, c1, comp);
  int32_t n = kComponents, opt = kOption;
  double r1 = 0.0, r2 = 0.0;
  // rhoE stays energy per volume here, whereas Eq_PT divides it by density for its caller.
  if (PgvBinding.eq_pt(&P, &T, comp, rho, rhoE, M, gamma, &r1, &n, &opt, &r2) == 0) return 0;
  *mu = pgv_sutherland(T);
  *Cp = cp_of(*M, *gamma);
  *Pr = 0.71;
  *c = std::sqrt(*gamma * P / *rho);
  return 1;
}
