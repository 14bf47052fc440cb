// Stand-in for the tabulated-air library. Its constants come from two data
// files in the data folder "<KW3D>/bin": "buferm.air" (the molar mass) and
// "buferk.air" (the vibrational temperature), each a line "<key> <value>".
// Every argument is passed by pointer; the names carry the stdcall
// decoration of the original ("_EQ_EV@44": eleven pointer arguments). The
// library is linked with placeholder names that the build renames to the
// decorated ones (elf_rename_exports).
//
//   _NDHIM@4    (status): reads the data files; 0 ok, 1 buferm.air, 2 buferk.air
//   _EQ_EV@44   (rho, rho e, composition, P, T, M, gamma, mode, n, option, reserved)
//               mode 0: from rho and rho e, gives P and T;
//               mode 1: from rho and P, gives rho e (in place) and T
//   _EQ_PT@44   (P, T, composition, rho, rho e, M, gamma, reserved, n, option, reserved)
//   _ROE_FUN@24 (rho, rho e, composition, e, n, option): specific energy
//   _VISC@12    (T, composition, mu)
// The state functions return 0 on failure (data not read, bad arguments).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "realair/air_model.h"

#define RA_EXPORT extern "C" __attribute__((visibility("default")))

RA_EXPORT void ndhim(int32_t* status) noexcept __asm__("_NDHIM_4");
RA_EXPORT int32_t eq_ev(double* rho, double* rhoE, double* comp, double* P, double* T, double* M,
                        double* gamma, int32_t* mode, const int32_t* n, const int32_t* option,
                        double* reserved) noexcept __asm__("_EQ_EV_44");
RA_EXPORT int32_t eq_pt(double* P, double* T, double* comp, double* rho, double* rhoE, double* M,
                        double* gamma, double* reserved, const int32_t* n, const int32_t* option,
                        double* reserved2) noexcept __asm__("_EQ_PT_44");
RA_EXPORT int32_t roe_fun(double* rho, double* rhoE, double* comp, double* e, const int32_t* n,
                          const int32_t* option) noexcept __asm__("_ROE_FUN_24");
RA_EXPORT int32_t visc(double* T, double* comp, double* mu) noexcept __asm__("_VISC_12");

namespace {

constexpr int32_t kComponents = 13;
air::Model g_air;
bool g_ready = false;

// Reads "<KW3D>/bin/<file>" and the value of `key` in it.
bool read_value(const char* file, const char* key, double* value) {
  const char* root = std::getenv("KW3D");
  if (root == nullptr || root[0] != '/') return false;
  const std::string path = std::string(root) + "/bin/" + file;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char name[64];
  double v = 0.0;
  bool ok = false;
  while (std::fscanf(f, "%63s %lf", name, &v) == 2) {
    if (std::strcmp(name, key) == 0 && air::positive(v)) {
      *value = v;
      ok = true;
      break;
    }
  }
  std::fclose(f);
  return ok;
}

bool args_ok(const double* comp, const int32_t* n, const int32_t* option) {
  return g_ready && comp != nullptr && n != nullptr && *n == kComponents && option != nullptr;
}

}  // namespace

void ndhim(int32_t* status) noexcept {
  if (status == nullptr) return;
  g_ready = false;
  air::Model m;
  try {
    if (!read_value("buferm.air", "molar_mass", &m.M)) {
      *status = 1;
      return;
    }
    if (!read_value("buferk.air", "theta_vib", &m.theta_v)) {
      *status = 2;
      return;
    }
  } catch (...) {  // no memory for the path: the data cannot be read
    *status = 1;
    return;
  }
  g_air = m;
  g_ready = true;
  *status = 0;
}

int32_t eq_ev(double* rho, double* rhoE, double* comp, double* P, double* T, double* M,
              double* gamma, int32_t* mode, const int32_t* n, const int32_t* option,
              double*) noexcept {
  if (!args_ok(comp, n, option) || rho == nullptr || rhoE == nullptr || P == nullptr ||
      T == nullptr || M == nullptr || gamma == nullptr || mode == nullptr || !air::positive(*rho))
    return 0;
  const double Rg = air::gas_constant(g_air);
  if (*mode == 1) {
    if (!air::positive(*P)) return 0;
    *T = *P / (*rho * Rg);
    *rhoE = *rho * air::energy(g_air, *T);
  } else {
    const double t = air::temperature(g_air, *rhoE / *rho);
    if (t <= 0.0) return 0;
    *T = t;
    *P = *rho * Rg * t;
  }
  *M = g_air.M;
  *gamma = air::gamma(g_air, *T);
  return 1;
}

int32_t eq_pt(double* P, double* T, double* comp, double* rho, double* rhoE, double* M,
              double* gamma, double*, const int32_t* n, const int32_t* option, double*) noexcept {
  if (!args_ok(comp, n, option) || P == nullptr || T == nullptr || rho == nullptr ||
      rhoE == nullptr || M == nullptr || gamma == nullptr || !air::positive(*P) || !air::positive(*T))
    return 0;
  *rho = *P / (air::gas_constant(g_air) * *T);
  *rhoE = *rho * air::energy(g_air, *T);
  *M = g_air.M;
  *gamma = air::gamma(g_air, *T);
  return 1;
}

int32_t roe_fun(double* rho, double* rhoE, double* comp, double* e, const int32_t* n,
                const int32_t* option) noexcept {
  if (!args_ok(comp, n, option) || rho == nullptr || rhoE == nullptr || e == nullptr ||
      !air::positive(*rho))
    return 0;
  *e = *rhoE / *rho;
  return 1;
}

int32_t visc(double* T, double*, double* mu) noexcept {
  if (!g_ready || T == nullptr || mu == nullptr || !air::positive(*T)) return 0;
  *mu = air::viscosity(*T);
  return 1;
}
