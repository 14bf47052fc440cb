// Coordinate rows of the results library (see catalogue_rows.h).
#include "viewer/catalogue_rows.h"

#include <cmath>
#include <numbers>

#include "common/flowpar/v_calc_params.h"
#include "viewer/AdvancedField.h"

namespace {

// Solver numbers of the coordinate rows.
enum : int32_t {
  kDekX = 81, kDekY = 82, kDekZ = 83, kCylPhi = 84, kCylR = 85, kCylZ = 86, kSphPhi = 87, kSphThe = 88, kSphR = 89
};

// The query's place in the user's coordinate system (the global one while
// that is not active), and the reference axis k with the two others a, b.
struct SPlace {
  double p[3];
  int k, a, b;
};

bool place_of(SFpInfo* q, SPlace* out) {
  const double* x = q->GetPoint();
  if (x == nullptr) return false;
  user_frame_point(x, out->p);
  const int32_t axis = v_int_arr[117];
  out->k = axis >= 0 && axis <= 2 ? axis : 2;
  out->a = (out->k + 1) % 3;
  out->b = (out->k + 2) % 3;
  return true;
}

template <int Axis>
double dek(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? s.p[Axis] : 0.0;
}

double cyl_phi(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::atan2(-s.p[s.b], -s.p[s.a]) + std::numbers::pi : 0.0;
}

double cyl_r(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::sqrt(s.p[s.a] * s.p[s.a] + s.p[s.b] * s.p[s.b]) : 0.0;
}

double cyl_z(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? s.p[s.k] : 0.0;
}

double sph_the(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::atan2(s.p[s.k], std::sqrt(s.p[s.a] * s.p[s.a] + s.p[s.b] * s.p[s.b])) : 0.0;
}

double sph_r(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::sqrt(s.p[0] * s.p[0] + s.p[1] * s.p[1] + s.p[2] * s.p[2]) : 0.0;
}

}  // namespace

library_row_fn library_coordinate_row(int32_t slot) {
  switch (slot) {
    case kDekX: return dek<0>;
    case kDekY: return dek<1>;
    case kDekZ: return dek<2>;
    case kCylPhi:
    case kSphPhi: return cyl_phi;
    case kCylR: return cyl_r;
    case kCylZ: return cyl_z;
    case kSphThe: return sph_the;
    case kSphR: return sph_r;
    default: return nullptr;
  }
}
