// Stand-in for the equilibrium-air library: three state functions of a
// thermally perfect air. Each takes two values and fills eight results:
//   _eq_rhoe (e, rho):  T, P, c, gamma, Cp, M, mu, lambda
//   _eq_rhop (P, rho):  T, e, c, gamma, Cp, M, mu, lambda
//   _eq_prest (P, T):   rho, e, c, gamma, Cp, M, mu, lambda
// A negative result means the inputs are outside the model.
#include <cstdint>

#include "realair/air_model.h"

#define RA_EXPORT extern "C" __attribute__((visibility("default")))

RA_EXPORT int32_t eq_rhoe(double e, double rho, double* r) noexcept __asm__("_eq_rhoe");
RA_EXPORT int32_t eq_rhop(double P, double rho, double* r) noexcept __asm__("_eq_rhop");
RA_EXPORT int32_t eq_prest(double P, double T, double* r) noexcept __asm__("_eq_prest");

namespace {

const air::Model kAir;

void fill_tail(double T, double* r) {
  r[2] = air::sound_speed(kAir, T);
  r[3] = air::gamma(kAir, T);
  r[4] = air::cp(kAir, T);
  r[5] = kAir.M;
  r[6] = air::viscosity(T);
  r[7] = air::conductivity(T);
}

}  // namespace

int32_t eq_rhoe(double e, double rho, double* r) noexcept {
  if (r == nullptr || !air::positive(rho)) return -1;
  const double T = air::temperature(kAir, e);
  if (T <= 0.0) return -1;
  r[0] = T;
  r[1] = rho * air::gas_constant(kAir) * T;
  fill_tail(T, r);
  return 0;
}

int32_t eq_rhop(double P, double rho, double* r) noexcept {
  if (r == nullptr || !air::positive(rho) || !air::positive(P)) return -1;
  const double T = P / (rho * air::gas_constant(kAir));
  r[0] = T;
  r[1] = air::energy(kAir, T);
  fill_tail(T, r);
  return 0;
}

int32_t eq_prest(double P, double T, double* r) noexcept {
  if (r == nullptr || !air::positive(P) || !air::positive(T)) return -1;
  r[0] = P / (air::gas_constant(kAir) * T);
  r[1] = air::energy(kAir, T);
  fill_tail(T, r);
  return 0;
}
