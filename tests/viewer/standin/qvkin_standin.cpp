// A stand-in for the outside kinetics library qvkin, for the kinetics
// tests only: first-order decay of every concentration, c <- c exp(-dt/tau)
// with tau = 0.5 s. The outputs that the results library does not read get
// the step's own values so that a wrong argument order shows.
#include <cmath>
#include <cstdint>

namespace {
constexpr double kTau = 0.5;  // s
}

// The entry's stdcall name ("_NEQ_TR@36") has no decoration on this
// platform: the export is its stem.
extern "C" __attribute__((visibility("default"))) void qvkin_step(double* dt, double* rho, double* out1,
                                                                 double* conc, int32_t* species, double* out2,
                                                                 double* out3, double* out4, double* out5)
    __asm__("_NEQ_TR");

extern "C" void qvkin_step(double* dt, double* rho, double* out1, double* conc, int32_t* species, double* out2,
                           double* out3, double* out4, double* out5) {
  const double factor = std::exp(-*dt / kTau);
  for (int32_t j = 0; j < *species; ++j) conc[j] *= factor;
  *out1 = *rho;
  *out2 = *out3 = *out4 = *out5 = factor;
}
