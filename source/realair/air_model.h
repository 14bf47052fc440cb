// Thermally perfect air shared by the two real-air libraries: ideal-gas
// equation of state, translational and rotational modes fully excited and
// one harmonic vibrational mode; Sutherland's law for the viscosity and the
// conductivity. Energies are per kilogram and zero at 0 K.
#pragma once

#include <cmath>

namespace air {

struct Model {
  double M = 0.028966;      // molar mass, kg/mol
  double theta_v = 3055.0;  // characteristic vibrational temperature, K
};

inline constexpr double kR = 8.3144;  // J/(mol K)

inline double gas_constant(const Model& m) { return kR / m.M; }

// Vibrational energy and heat capacity over R.
inline double vib_energy(const Model& m, double T) {
  const double x = m.theta_v / T;
  return x > 700.0 ? 0.0 : m.theta_v / std::expm1(x);
}
inline double vib_cv(const Model& m, double T) {
  const double x = m.theta_v / T;
  if (x > 700.0) return 0.0;
  const double em = std::expm1(x);
  return x * x * (em + 1.0) / (em * em);
}

inline double energy(const Model& m, double T) { return gas_constant(m) * (2.5 * T + vib_energy(m, T)); }
inline double cv(const Model& m, double T) { return gas_constant(m) * (2.5 + vib_cv(m, T)); }
inline double cp(const Model& m, double T) { return cv(m, T) + gas_constant(m); }
inline double gamma(const Model& m, double T) { return cp(m, T) / cv(m, T); }
inline double sound_speed(const Model& m, double T) { return std::sqrt(gamma(m, T) * gas_constant(m) * T); }

// Temperature of a specific energy; -1 when the energy is not positive.
inline double temperature(const Model& m, double e) {
  if (!(e > 0.0) || !std::isfinite(e)) return -1.0;
  double T = e / (2.5 * gas_constant(m));
  for (int it = 0; it < 100; ++it) {
    const double dT = (e - energy(m, T)) / cv(m, T);
    T += dT;
    if (std::fabs(dT) < 1e-12 * T) break;
  }
  return T;
}

// Sutherland's law: 1.716e-5 Pa s at 273.15 K with S = 110.4 K.
inline double viscosity(double T) {
  return 1.716e-5 * std::pow(T / 273.15, 1.5) * (273.15 + 110.4) / (T + 110.4);
}
// Sutherland's law of the conductivity: 0.0241 W/(m K) at 273.15 K, S = 194 K.
inline double conductivity(double T) {
  return 0.0241 * std::pow(T / 273.15, 1.5) * (273.15 + 194.0) / (T + 194.0);
}

inline bool positive(double v) { return v > 0.0 && std::isfinite(v); }

}  // namespace air
