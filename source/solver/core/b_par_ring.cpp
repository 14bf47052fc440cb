/*
 * Makes the per-ring decisions of the exchange between two subdomains: how strongly pressure is
 * relaxed, which side is upstream, and which values the ring receives. The side picked by
 * ring_upstream_side is the index c that fill_ring_par expects. Nothing is kept between calls
 * except what is written into the ring.
 */
#include "solver/core/b_par_ring.h"

#include <cmath>
#include <numbers>

#include "common/results/b_io_bcf_mesh.h"
#include "common/services/c_solver_log.h"

namespace {

constexpr double kRelaxStart = 0.9;   // relax(pressure) up to kRampFirst
constexpr double kRelaxEnd = 0.1;     // relax(pressure) from kRampLast
constexpr int32_t kRampFirst = 20;
constexpr int32_t kRampMiddle = 70;
constexpr int32_t kRampLast = 120;

const char* const kBothForward = "                          --->                      --->\n";
const char* const kBothBackward = "                          <---                      <---\n";
const char* const kMixed[2][2] = {
    // [c][s]
    {"                          --->                     <-\n",
     "                          <-                       ---> (special case)\n"},
    {"                          ->                       <---\n",
     "                          <---                     ->   (special case)\n"},
};

}  // namespace

double ring_relax_pressure(double setting, int32_t it) {
  if (setting >= 0.0) return setting;
  if (it <= kRampFirst) return kRelaxStart;
  if (it >= kRampLast) return kRelaxEnd;
  const double phase = (it - kRampMiddle) * std::numbers::pi / (kRampLast - kRampFirst);
  // The sine runs from -1 to 1 over the ramp, so it meets both constant parts without a jump:
  // iteration 20 gives 0.9, 70 gives 0.5 and 120 gives 0.1.
  return kRelaxEnd + (1.0 - std::sin(phase)) * (kRelaxStart - kRelaxEnd) / 2.0;
}

SRingUpstream ring_upstream_side(double F0, double F1, int32_t D) {
  if (F0 >= 0.0 && F1 >= 0.0) return {D, 0, D == 0 ? kBothForward : kBothBackward};
  SRingUpstream r{1 - D, 0, D == 1 ? kBothForward : kBothBackward};
  // With opposite signs the larger magnitude decides, and a tie goes to D. F0=-2, F1=3, D=1 gives
  // side 1, special 0; with D=0 the same flows give side 0, special 1.
  if (F0 < 0.0 && F1 > 0.0) {
    r.side = std::fabs(F1) >= std::fabs(F0) ? D : 1 - D;
    r.special = D == 0 ? 1 : 0;
  } else if (F0 > 0.0 && F1 < 0.0) {
    r.side = std::fabs(F0) >= std::fabs(F1) ? D : 1 - D;
    r.special = D == 1 ? 1 : 0;
  } else {
    // Reached when neither flow is positive, or when one is zero and the other negative; side 1-D
    // stands.
    return r;
  }
  r.line = kMixed[r.side][r.special];
  return r;
}

void fill_ring_par(SRing& ring, int32_t ring_index, const double mean[2][RING_VARIABLES], int32_t c, bool blend) {
  const double* up = mean[c];
  const double* down = mean[1 - c];
  double* par = ring.Ring_Par;
  if (!blend) {
    par[0] = down[0];  // the pressure comes from the downstream side
    for (int32_t i = 1; i < ring.n; ++i) par[i] = up[i];
    return;
  }
  ring.flag = 1;
  if (ring.TMF[0] < 0.0 || ring.TMF[1] < 0.0)
    slv_printf("ERROR: update_ParRing(): diagnosis of specialcase is wrong, nRing=%ld\n",
               static_cast<long>(ring_index));
  const double sum = std::fabs(ring.TMF[0]) + std::fabs(ring.TMF[1]);
  // K is the downstream side's share of the total flow, or one half when both flows are zero. With
  // c=0 and flows 1 and 3, K=0.75, so pressure is 0.75 down + 0.25 up.
  const double K = sum != 0.0 ? std::fabs(ring.TMF[1 - c]) / sum : 0.5;
  // Pressure, radial and axial momentum lean to the downstream side by K,
  // the circumferential momentum and the other variables to the upstream one.
  for (int32_t i = 0; i < ring.n; ++i) {
    const bool downstream_weighted = i == 0 || i == 1 || i == 3;
    par[i] = downstream_weighted ? K * down[i] + (1.0 - K) * up[i] : K * up[i] + (1.0 - K) * down[i];
  }
}
