// Bringing a point into the domain (see domain_wrap.h).
#include "viewer/eval/domain_wrap.h"

#include <cmath>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/settings/run_slots.h"

namespace {

// The boundary kind of a periodic domain face.
constexpr int32_t kPeriodicFace = 4;
// The project's domain-side settings entry: bit s for a symmetry side s.
// Periods beyond which one period is lost in the coordinate's rounding.
constexpr double kMaxPeriods = 4503599627370496.0;  // 2^52

// Moves p by whole lengths into [lo, hi]: the count of lengths comes from
// one division, so a far or huge coordinate costs no loop.
bool wrap_axis(double* p, double lo, double hi) {
  const double length = hi - lo;
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  double v = *p;
  if (v < lo) v += std::ceil((lo - v) / length) * length;
  else if (v > hi) v -= std::ceil((v - hi) / length) * length;
  if (!std::isfinite(v)) return false;
  // Rounding of the last step may leave v a hair outside.
  *p = v < lo ? lo : (v > hi ? hi : v);
  return true;
}

bool wrap(double p[3], bool refuseOutside) {
  if (BaseBricks == nullptr) return false;
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(p[a])) return false;
    const double lo = BasePlanes[a][0], hi = BasePlanes[a][nBase[a]];
    if (p[a] >= lo && p[a] <= hi) continue;
    if (!Periodic[a]) {
      if (refuseOutside) return false;
      continue;
    }
    if (!wrap_axis(&p[a], lo, hi)) return false;
  }
  return true;
}

}  // namespace

bool wrap_point_periodic(double p[3]) { return wrap(p, false); }

bool fit_point_into_domain(double p[3]) {
  if (BaseBricks == nullptr) return false;
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(p[a])) return false;
    const double lo = BasePlanes[a][0], hi = BasePlanes[a][nBase[a]];
    if (p[a] >= lo && p[a] <= hi) continue;
    if (Periodic[a]) {
      if (!wrap_axis(&p[a], lo, hi)) return false;
      continue;
    }
    const double slack = (hi - lo) * 1.1920928955078125e-7;
    if (p[a] < lo - slack || p[a] > hi + slack) return false;
    p[a] = p[a] < lo ? lo : hi;
  }
  return true;
}

bool wrap_point_into_domain(double p[3]) { return wrap(p, true); }

int32_t field_symmetry_mask() { return I_arr[i_slot::kDomainSideMask] & 0x3F; }

bool wrap_point_to_domain(double p[3]) {
  if (BaseBricks == nullptr) return false;
  const int32_t symmetry = field_symmetry_mask();
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(p[a])) return false;
    const double lo = BasePlanes[a][0], hi = BasePlanes[a][nBase[a]];
    double c = p[a];
    if (c >= lo && c <= hi) continue;
    if (!(hi > lo)) return false;
    if (Periodic[a]) {
      // A coordinate whose distance holds more periods than a double can
      // count has no place in the domain.
      const double beyond = c < lo ? lo - c : c - hi;
      if (beyond / (hi - lo) > kMaxPeriods || !wrap_axis(&c, lo, hi)) return false;
    } else if ((symmetry & (1 << (2 * a))) != 0 && c < lo) {
      c = 2.0 * lo - c;
    } else if ((symmetry & (1 << (2 * a + 1))) != 0 && c > hi) {
      c = 2.0 * hi - c;
    }
    const double slack = (hi - lo) * 1.1920928955078125e-7;
    if (c < lo - slack || c > hi + slack) return false;
    p[a] = c < lo ? lo : (c > hi ? hi : c);
  }
  return true;
}

void set_field_periodic_axes() {
  for (int a = 0; a < 3; ++a)
    Periodic[a] = I_arr[i_slot::kDomainSides + 2 * a] == kPeriodicFace ||
                  I_arr[i_slot::kDomainSides + 1 + 2 * a] == kPeriodicFace;
}
