// The condition scan's small collectors and the developed duct profile.
#include "solver/core/sw_bcscan.h"

#include <algorithm>
#include <cmath>

#include "platform/export.h"
#include "solver/core/v_wall_functions.h"

namespace {

constexpr double kLaminarReynolds = 3000.0;  // the laminar profile up to and at this Re
constexpr double kLaminarKPlus = 1e-10;
constexpr double kLaminarEpsPlus = 0.1;

struct DuctFlow {
  bool pipe;
  double mu, rho, h, ks, u;  // u: mean velocity
};

// Wall units: k+ and eps+ at y+ of a turbulent duct with R+ at its centre.
struct WallUnits {
  double kPlus, epsPlus;
};

// The power-law exponent of the velocity profile.
double power_law_exponent(double Rplus) {
  if (Rplus < 650.0) return 0.0011848 * Rplus + 5.8343;
  if (Rplus < 32000.0) return (0.00013368 - 8.593e-10 * Rplus) * Rplus + 6.5834;
  return 10.0;
}

double turbulent_velocity(const DuctFlow& f, double N, double r) {
  const double Umax = f.pipe ? (N + 1.0) * (2.0 * N + 1.0) * f.u / (2.0 * N * N) : (N + 1.0) * f.u / N;
  const double P = std::pow(0.8, 1.0 / N);
  const double B = -1.25 * P / N;
  const double W = P - 0.1 * B;
  if (r >= 0.2) return Umax * std::pow(1.0 - r, 1.0 / N) / W;
  const double s = r - 0.2;
  return Umax * ((2.5 * B * s + B) * s + P) / W;
}

// Beyond the near-wall limit T the profile runs as a parabola in
// (y+ - R+) to its centre value. When R+ is not above the limit the whole
// section is near-wall (the parabola would divide by zero).
double centre_blend(double nearAtLimit, double centre, double yPlus, double limit, double Rplus) {
  const double t = (yPlus - Rplus) / (limit - Rplus);
  return (nearAtLimit - centre) * t * t + centre;
}

WallUnits turbulent_wall_units(double yPlus, double Rplus) {
  const double L = std::log(Rplus);
  const double T1 = L < 6.0 ? 60.0 : (19.707 * L - 252.9) * L + 875.41;
  const double c1 = L > 7.5 ? 1.2044 : (0.0878 * L - 1.2464) * L + 5.6305;
  const double T2 = L < 6.0 ? 60.0 : std::exp((2.7085 - 0.0986 * L) * L - 8.7728);
  const double c2 = std::log(1880.0 / std::pow(L, 7.5));
  WallUnits w{};
  w.kPlus = yPlus < T1 || T1 >= Rplus ? wall_k_plus(yPlus) : centre_blend(wall_k_plus(T1), c1, yPlus, T1, Rplus);
  w.epsPlus = yPlus < T2 || T2 >= Rplus
                  ? wall_eps_plus(yPlus)
                  : std::exp(centre_blend(std::log(wall_eps_plus(T2)), c2, yPlus, T2, Rplus));
  return w;
}

}  // namespace

// Answers 1 whatever it is given: the run and the whole-mesh walks use it
// where a callback must always agree.
QV_EXPORT int32_t CollectGeometryTriangles() { return 1; }

void DuctFlowProfile(int32_t kind, double mu, double rho, double h, double S, double ks, double Q, double y,
                     int32_t mode, double* V, double* k, double* eps, int32_t* turbulent) {
  if (h == 0.0) return;
  const bool pipe = kind != kDuctChannel;
  // A point beyond the wall counts as at the wall, on either side.
  const double r = std::min(2.0 * std::fabs(y) / h, 1.0);
  const DuctFlow f{pipe, mu, rho, h, ks, pipe ? Q / rho / S : Q / rho / h};
  const double Re = f.u * rho * h / mu;
  double tau = 0.0;
  WallUnits w{kLaminarKPlus, kLaminarEpsPlus};
  if (Re <= kLaminarReynolds || mode == kDuctForceLaminar) {
    // Parabolic: 1.5 u on a channel's centre plane, 2 u on a pipe's axis.
    const double shape = pipe ? 4.0 : 3.0;
    *turbulent = 0;
    *V = 0.5 * shape * f.u * (1.0 - r * r);
    tau = 2.0 * shape * f.u * mu / h;
  } else {
    *turbulent = 1;
    const double D = pipe ? h : std::sqrt(2.6666666666666665) * h;
    // The laminar term keeps the constant 64 of the original fit.
    const double lambda = 0.11 * std::pow(ks / D + 64.0 / (D * f.u * rho / mu), 0.25);
    tau = lambda * rho * f.u * f.u / 8.0;
    const double uTau = std::sqrt(tau / rho);
    const double Rplus = uTau * rho * (h / 2.0) / mu;
    const double yPlus = (h / 2.0 - std::fabs(y)) * uTau * rho / mu;
    *V = turbulent_velocity(f, power_law_exponent(Rplus), r);
    w = turbulent_wall_units(std::max(yPlus, 0.0), Rplus);
  }
  *k = w.kPlus * tau / rho;
  *eps = w.epsPlus * tau * tau / (rho * mu);
}
