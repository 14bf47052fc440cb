// Characteristic-curve lookups. See v_fn.h.
#include "common/flowpar/v_fn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

// Points with equal x give slope 0 instead of a division by zero, so a lookup there returns the
// segment's first y.
double safe_slope(double dy, double dx) { return dx != 0.0 ? dy / dx : 0.0; }

// The slope used on segment e: the segment's own, unless it is more than
// ten times as steep as the curve as a whole (a near-vertical piece of a
// fan curve), in which case the whole curve's slope keeps the lookup and
// its inverse smooth.
double segment_slope(const double* X, const double* Y, int32_t n, int32_t e) {
  const double s = safe_slope(Y[e + 1] - Y[e], X[e + 1] - X[e]);
  const double m = safe_slope(Y[n - 1] - Y[0], X[n - 1] - X[0]);
  // Example: a curve from (0, 100) to (10, 0) has m = -10; a piece falling 50 over 0.1 has s =
  // -500, and since 500 > 100, -10 is used. When the first and last y are equal, m is 0 and every
  // sloping segment is treated as flat.
  return std::fabs(s) > 10.0 * std::fabs(m) ? m : s;
}

// The line starts at point e and is not limited to the segment, so an x outside it is
// extrapolated. The slope handed back is the one used, which may be the whole curve's.
double on_segment(double x, const double* X, const double* Y, int32_t n, int32_t e, double* slope) {
  const double used = segment_slope(X, Y, n, e);
  if (slope != nullptr) *slope = used;
  return Y[e] + (x - X[e]) * used;
}

double single_point(const double* Y, double* slope) {
  if (slope != nullptr) *slope = 0.0;
  return Y[0];
}

}  // namespace

// X must ascend and n be at least 1. Beyond the ends the first or last segment is extended, or
// with clamp the end value is held and the slope is 0.
double curve_interp(double x, const double* X, const double* Y, int32_t n, double* slope, int clamp) {
  if (n == 1) return single_point(Y, slope);
  int32_t e = 0;
  if (x <= X[0] || x >= X[n - 1]) {
    const bool low = x <= X[0];
    if (clamp) {
      if (slope != nullptr) *slope = 0.0;
      return low ? Y[0] : Y[n - 1];
    }
    e = low ? 0 : n - 2;
  } else {
    // Bisection keeps X[lo] <= x, and x < X[hi] once hi has moved below n. With X = {0, 1, 2, 4}
    // and x = 1.5, mid 2 lowers hi to 2, mid 1 raises lo to 1, and segment 1 is used. As x lies
    // below the last point here, lo ends at n - 2 at most and e + 1 stays a valid index.
    int32_t lo = 0, hi = n;
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      (x >= X[mid] ? lo : hi) = mid;
    }
    e = lo;
  }
  return on_segment(x, X, Y, n, e, slope);
}

// Counterpart for descending X, without clamping: both ends are extrapolated. The scan takes the
// first segment that brackets x and stops at n - 2, so data that is not monotonic still yields a
// valid segment.
double curve_interp_desc(double x, const double* X, const double* Y, int32_t n, double* slope) {
  if (n == 1) return single_point(Y, slope);
  int32_t e = 0;
  if (x >= X[0]) {
    e = 0;
  } else if (x <= X[n - 1]) {
    e = n - 2;
  } else {
    while (e < n - 2 && !(X[e] >= x && x > X[e + 1])) ++e;
  }
  return on_segment(x, X, Y, n, e, slope);
}

// Only the end points decide the direction, and the points are reversed, not sorted. Both arrays
// turn together so the pairs stay matched; later calls then return at the first test.
void CFanCurve::MakeAscending() {
  if (x[count - 1] >= x[0]) return;
  std::reverse(x, x + count);
  std::reverse(y, y + count);
}

// An empty curve returns emptyValue and leaves *slope untouched, so callers must preset it.
double CFanCurve::Eval(double at, double* slope, int clamp) {
  if (count <= 0 || x == nullptr || y == nullptr) return emptyValue;
  MakeAscending();
  return curve_interp(at, x, y, count, slope, clamp);
}

// Looks x up from y by swapping the arrays, which needs y to fall as x rises. With x = {0, 10} and
// y = {100, 0}, at = 25 gives 0 + (25 - 100) * -0.1 = 7.5. The slope returned is dx/dy.
double CFanCurve::EvalInverse(double at, double* slope) {
  if (count <= 0 || x == nullptr || y == nullptr) return emptyValue;
  MakeAscending();
  return curve_interp_desc(at, y, x, count, slope);
}

// ---- fan faces ----
SFanRunData FanRun = {};

namespace {

// fan_average accepts both codes, while fan_sums and fan_face_update accept only 50.
// fan_face_update itself writes 5 into fw_WType, and such faces still enter the averages.
constexpr int8_t kFanCode = 50;
constexpr int8_t kFanCodeAveraged = 5;

// A zero divisor gives 0, so a missing density, scale or flow switches a term off instead of
// spreading infinities.
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

int8_t medium_code(const FACE_W* f) {
  return (fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total) ? fw_WType[f->fid] : 0;
}

// A non-null result also proves that the face id is within range; on_side_one relies on this when
// it indexes face_side unchecked.
SFanItem* fan_of(const FACE_W* f) {
  if (FanRun.face_fan == nullptr || FanRun.fans == nullptr || f == nullptr) return nullptr;
  if (f->fid < 0 || f->fid >= nFw_total) return nullptr;
  const int32_t i = FanRun.face_fan[f->fid];
  return (i >= 0 && i < FanRun.n_fans) ? &FanRun.fans[i] : nullptr;
}

// Without a side table every face counts as side one.
bool on_side_one(const FACE_W* f) { return FanRun.face_side == nullptr || FanRun.face_side[f->fid] == 1.0; }

// The curve is returned writable because a lookup may reverse its points in place.
CFanCurve* curve_of(const SFanItem* fan) {
  return (FanRun.curves != nullptr && fan->curve >= 0 && fan->curve < FanRun.n_curves) ? &FanRun.curves[fan->curve]
                                                                                         : nullptr;
}

double face_density(const FACE_W* f) {
  return (f->r_cv != nullptr && f->r_cv->U != nullptr) ? f->r_cv->U[4] : 0.0;
}

double side_scale(const FACE_W* f, const SFanItem* fan) { return fan->scale[on_side_one(f) ? 0 : 1]; }

const double* boundary_state(const FACE_W* f) {
  return (FaceFlow.B != nullptr && f->fid >= 0 && f->fid < nFw_total) ? FaceFlow.B[f->fid] : nullptr;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Inverse of fan_flow. With density 1.2 and side scale 2, a curve value of 100 gives 100 * 1.2 / 2
// = 60, and fan_flow turns 60 back into 60 / 1.2 * 2 = 100 before its lookup.
double fan_pressure_rise(const FACE_W* face, double Q) {
  const SFanItem* fan = fan_of(face);
  CFanCurve* c = fan != nullptr ? curve_of(fan) : nullptr;
  if (c == nullptr) return 0.0;
  double v = c->Eval(Q, nullptr, 0);
  if (c->scaleByDensity) v *= face_density(face);
  return ratio(v, side_scale(face, fan));
}

// This is the raw curve's slope, with neither density nor side scale applied; it is 0 without a
// curve or with an empty one.
double fan_curve_slope(const FACE_W* face, double Q) {
  const SFanItem* fan = fan_of(face);
  CFanCurve* c = fan != nullptr ? curve_of(fan) : nullptr;
  double slope = 0.0;
  if (c != nullptr) c->Eval(Q, &slope, 0);
  return slope;
}

double fan_flow(const FACE_W* face, double p) {
  const SFanItem* fan = fan_of(face);
  CFanCurve* c = fan != nullptr ? curve_of(fan) : nullptr;
  if (c == nullptr) return 0.0;
  if (c->scaleByDensity) p = ratio(p, face_density(face));
  return c->EvalInverse(side_scale(face, fan) * p, nullptr);
}

// Returns a mean left by the last fan_average, so that must have run for the current state.
double fan_other_side_pressure(const FACE_W* face) {
  const SFanItem* fan = fan_of(face);
  if (fan == nullptr) return 0.0;
  return on_side_one(face) ? fan->p2 : fan->p1;
}

// Returns 0 with both outputs untouched when the face has no fan. Side one adds the dynamic part
// to its mean pressure, except for fans of type 2.
int32_t fan_side_state(const FACE_W* face, double* pressure, double* momentum) {
  const SFanItem* fan = fan_of(face);
  if (fan == nullptr) return 0;
  if (on_side_one(face)) {
    *pressure = fan->p1 + (fan->type != 2 ? fan->dyn1 : 0.0);
    *momentum = fan->mom1;
  } else {
    *pressure = fan->p2;
    *momentum = fan->mom2;
  }
  return 1;
}

namespace {

// Adds area-weighted sums to the fan; fan_average clears them before and divides them after. Side
// one reads boundary values and the other side the cell state. A face lacking its data adds no
// area either, so it does not dilute the mean.
void average_face(const FACE_W* f, SFanItem* fan) {
  const double* B = boundary_state(f);
  const double A = f->area;
  if (B == nullptr) return;
  if (on_side_one(f)) {
    // Between the steps the boundary-value table is gone: the face's
    // values are then made afresh.
    double own[FPAR_U_SIZE];
    const double* ub = get_cv_Ub(f->fid);
    // calc_Ub fills the fixed-size local array, hence the check of n_total against FPAR_U_SIZE
    // before the call.
    if (ub == nullptr && f->r_cv != nullptr && f->r_cv->U != nullptr && f->r_cv->subdomain != nullptr &&
        f->r_cv->subdomain->n_total <= FPAR_U_SIZE && calc_Ub(f, own) == 1)
      ub = own;
    if (ub == nullptr) return;
    fan->p1 += ub[0] * A;
    fan->area1 += A;
    fan->mom1 += dot3(B + 1, ub + 1) * A;
    // The squared mass-flux vector over density; fan_average applies the factor one half. For
    // density 1.2 and speed 2 the flux is 2.4, so 5.76 / 1.2 = 4.8, halved to 2.4.
    fan->dyn1 += ratio(dot3(ub + 1, ub + 1), ub[4]) * A;
  } else if (f->r_cv != nullptr && f->r_cv->U != nullptr) {
    const double* U = f->r_cv->U;
    fan->p2 += U[0] * A;
    fan->area2 += A;
    fan->mom2 += dot3(B + 1, U + 1) * A;
  }
}

}  // namespace

// Runs in three passes: clear, accumulate, divide. A side that no face reached has zero area and
// keeps zeros.
int32_t fan_average() {
  for (int32_t i = 0; i < FanRun.n_fans && FanRun.fans != nullptr; ++i) {
    SFanItem& fan = FanRun.fans[i];
    fan.p1 = fan.mom1 = fan.area1 = fan.dyn1 = fan.p2 = fan.mom2 = fan.area2 = 0.0;
  }
  for (int32_t i = 0; i < nFw_total && Fw_total != nullptr; ++i) {
    const FACE_W* f = &Fw_total[i];
    const int8_t code = medium_code(f);
    if ((code != kFanCode && code != kFanCodeAveraged) || cv_geometry_marked(f->r_cv)) continue;
    if (SFanItem* fan = fan_of(f)) average_face(f, fan);
  }
  for (int32_t i = 0; i < FanRun.n_fans && FanRun.fans != nullptr; ++i) {
    SFanItem& fan = FanRun.fans[i];
    if (fan.area2 != 0.0) {
      fan.p2 /= fan.area2;
      fan.mom2 /= fan.area2;
    }
    if (fan.area1 != 0.0) {
      fan.p1 /= fan.area1;
      fan.mom1 /= fan.area1;
      fan.dyn1 = fan.dyn1 / fan.area1 * 0.5;
    }
  }
  return 1;
}

namespace {

// Borrowed pointers into the solver's arrays, used only within one fan_sums call.
struct SFanFace {
  const FACE_W* face;
  int32_t fan;
  const double* B;
  const double* U;
  int32_t opening;
};

// The code of an opening face as the fan operations read it.
int8_t fan_face_code(const FACE_W* f, int32_t opening) {
  // The opening's own code takes precedence because fan_face_update overwrites fw_WType with 3, 4
  // or 5, after which the medium code no longer marks the face as a fan.
  return FanRun.open_code != nullptr && opening >= 0 ? FanRun.open_code[opening] : medium_code(f);
}

// The fan faces that carry flow, and the largest state size among their cells.
int32_t collect_fan_faces(std::vector<SFanFace>* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < nFw_total && Fw_total != nullptr; ++i) {
    const FACE_W* f = &Fw_total[i];
    const int32_t opening = face_number_in(ScanFlow.open_num, f);
    const SFanItem* fan = fan_face_code(f, opening) == kFanCode ? fan_of(f) : nullptr;
    const double* B = boundary_state(f);
    if (fan == nullptr || B == nullptr || opening < 0 || !fpar_is_fluid_cell(f->r_cv) || f->r_cv->U == nullptr)
      continue;
    out->push_back({f, static_cast<int32_t>(fan - FanRun.fans), B, f->r_cv->U, opening});
    n = std::max(n, f->r_cv->subdomain->state_size);
  }
  return n;
}

// The row e holds four blocks of n values, then eight totals from 4n. Flagged faces fill blocks 0
// and 1, the others blocks 2 and 3; slot 4 of blocks 0 and 2 holds volume flow. For n = 7 the
// totals start at 28 and the row ends at 36.
void add_face_sums(double* e, int32_t n, const SFanFace& s) {
  const FACE_W* f = s.face;
  const double factor = FanRun.flux_factor != nullptr ? FanRun.flux_factor[s.opening] : 0.0;
  const bool flagged = FanRun.side_flag != nullptr && FanRun.side_flag[s.opening] != 0;
  const double mdot = dot3(f->normal, s.B + 1) * f->area;
  const double V = ratio(mdot, s.U[4]);
  // Cells may have fewer variables than n; they add only to the slots they have.
  const int32_t ns = std::min(n, f->r_cv->subdomain->state_size);
  if (flagged) {
    if (factor >= 0.0) {
      e[4 * n] += factor * mdot;
    } else {
      e[4 * n + 1] += factor * mdot;
      e[4 * n + 2] += factor * V;
      for (int32_t j = 5; j < ns; ++j) e[j] += factor * V * s.U[j];
    }
    e[4 * n + 3] += mdot;
    e[4] += V;
    for (int32_t j = 5; j < ns; ++j) e[n + j] += V * s.U[j];
  } else {
    if (factor > 0.0) {
      e[4 * n + 5] += factor * mdot;
    } else {
      e[4 * n + 6] += factor * mdot;
      e[4 * n + 7] += factor * V;
      for (int32_t j = 5; j < ns; ++j) e[3 * n + j] += factor * V * s.U[j];
    }
    e[4 * n + 4] += mdot;
    e[2 * n + 4] += V;
    for (int32_t j = 5; j < ns; ++j) e[2 * n + j] += V * s.U[j];
  }
}

// A fan whose K is absent or shorter than 4n + 8 is left unchanged.
void publish_sums(const double* e, int32_t n, SFanItem* fan) {
  double* K = fan->K;
  if (K == nullptr || fan->K_size < 4 * n + 8) return;
  for (int32_t j = 5; j < n; ++j) {
    K[j] = e[j];
    K[n + j] = e[n + j];
    K[2 * n + j] = -e[2 * n + j];
    K[3 * n + j] = e[3 * n + j];
  }
  // Mass flow over volume flow gives a volume-weighted mean density: equal volume flows at
  // densities 1 and 3 give 4 / 2 = 2.
  K[4] = ratio(e[4 * n + 3], e[4]);
  K[2 * n + 4] = ratio(e[4 * n + 4], e[2 * n + 4]);
  for (int32_t j = 0; j < 8; ++j) K[4 * n + j] = e[4 * n + j];
  // The sign changes must follow the copy loop, which would otherwise overwrite them.
  K[4 * n + 2] = -e[4 * n + 2];
  K[4 * n + 4] = -e[4 * n + 4];
}

}  // namespace

// Returns 0 only when the allocation fails. With no fans or no flowing fan faces it returns 1 and
// leaves K as it was.
int32_t fan_sums() {
  std::vector<SFanFace> faces;
  const int32_t n = collect_fan_faces(&faces);
  if (FanRun.n_fans <= 0 || FanRun.fans == nullptr || n <= 0) return 1;
  // Each fan's sums need 4(n + 2) doubles for state size n.
  const uint32_t per_fan = 4u * static_cast<uint32_t>(n + 2);
  double* sums = nullptr;
  if (!m_alloc_array_8(per_fan * static_cast<uint32_t>(FanRun.n_fans), &sums, mem__v_fn__pSum)) return 0;
  for (const SFanFace& s : faces) add_face_sums(sums + per_fan * s.fan, n, s);
  for (int32_t i = 0; i < FanRun.n_fans; ++i)
    if (FanRun.fans[i].type == 2) publish_sums(sums + per_fan * i, n, &FanRun.fans[i]);
  m_free(&sums);
  return 1;
}

namespace {

enum EFanCase { FAN_OUT = 1, FAN_BACK = 2, FAN_STALLED = 3 };

// The turbulence that a fan imposes: k and epsilon.
void fan_turbulence(const FACE_W* f, const SFanItem* fan, double r0, double out[2]) {
  if (fan->turb_kind != 200) {
    out[0] = get_fan_param(f, 203);
    out[1] = get_fan_param(f, 204);
    return;
  }
  const double region_velocity = f->r_cv->subdomain->MWS;
  // The fallbacks keep the reference velocity from being zero. r0 is the value stored before this
  // update, since apply_flowing writes r[0] after the new values are made.
  const double u = r0 != 0.0 ? r0 : (region_velocity != 0.0 ? region_velocity : 1.0);
  out[0] = turb_k_by_intensity(get_fan_param(f, 201), u);
  out[1] = turb_eps_by_length(out[0], get_fan_param(f, 202));
}

// B, r and g point into the run's own arrays, so the functions taking a const SFanState still
// change solver data through them.
struct SFanState {
  const FACE_W* face;
  const SFanItem* fan;
  double* B;
  double* r;
  double* g;
  int32_t n;
  int32_t k;  // the region's first turbulence value
};

// The new values 5 .. n-1 of a face's state, scaled by M, with the fan's
// own value 5 and turbulence times D where the fan imposes them.
void new_values(const SFanState& s, EFanCase c, double ratio_c, double M, double D, double* out) {
  const double* K = s.fan->K;
  const int32_t n = s.n;
  for (int32_t j = 5; j < n; ++j)
    out[j] = c == FAN_OUT ? (ratio_c * K[2 * n + j] - K[j]) * M : (K[3 * n + j] - ratio_c * K[n + j]) * M;
  // These overrides must follow the loop, which fills every slot from 5 on. A zero flag means that
  // the fan imposes the value.
  if (!s.fan->flags[0] && n > 5) out[5] = get_fan_param(s.face, 1) * D;
  if (!s.fan->flags[1] && s.k + 1 < n && s.k >= 5) {
    double turb[2];
    fan_turbulence(s.face, s.fan, s.r[0], turb);
    out[s.k] = turb[0] * D;
    out[s.k + 1] = turb[1] * D;
  }
}

void apply_flowing(const SFanState& s, EFanCase c, bool flagged) {
  const double* K = s.fan->K;
  const int32_t n = s.n;
  const double o = K[4 * n] + K[4 * n + 1];
  const double u = K[4 * n + 5] + K[4 * n + 6];
  double rc = 0.0, M = 0.0, D = 1.0;
  std::vector<double> values(static_cast<size_t>(n), 0.0);
  // If K[4n] is 0, rc and M stay 0 and D stays 1: carried values become 0 and imposed ones are
  // stored unscaled.
  if (c == FAN_OUT && K[4 * n] != 0.0) {
    rc = ratio(o, K[4 * n + 4]);
    // M is one over the volume flow. With o = K[4n] = 3, K[2n+4] = 1.2 and K[4n+2] = 0, the flow
    // is 2.5, M = 0.4 and D = 1.2, so an imposed value is multiplied by the density.
    M = ratio(1.0, ratio(o, K[2 * n + 4]) + K[4 * n + 2]);
    D = M * K[4 * n];
  } else if (c == FAN_BACK) {
    rc = ratio(u, K[4 * n + 3]);
    M = ratio(1.0, K[4 * n + 7] - ratio(u, K[4]));
    D = -M * K[4 * n + 5];
  }
  if (c == FAN_BACK || K[4 * n] != 0.0) new_values(s, c, rc, M, D, values.data());
  else new_values(s, c, 0.0, 0.0, D, values.data());
  std::copy(values.begin() + 5, values.end(), s.B + 5);
  if (!flagged) {
    const double scale = c == FAN_OUT ? std::fabs(rc) : -std::fabs(rc);
    // The vector is scaled in place, so each call multiplies whatever B then holds; the back-flow
    // case also reverses it.
    for (int a = 1; a <= 3; ++a) s.B[a] *= scale;
    s.r[0] = rc;
    fw_WType[s.face->fid] = 3;
    *s.g = 0.0;
  } else if (*s.g == 0.0) {
    // *g is input as well as output: at zero, r[1] is added to the pressure, otherwise r[1] is the
    // flow at which the curve slope is taken.
    fw_WType[s.face->fid] = 4;
    s.B[0] += s.r[1];
  } else {
    fw_WType[s.face->fid] = 5;
    *s.g = fan_curve_slope(s.face, c == FAN_OUT ? s.r[1] : -s.r[1]);
  }
}

// Values 0 to 4 of B are kept. The caller has already ensured n > 5, so slot 5 exists.
void apply_stalled(const SFanState& s) {
  s.B[5] = 1.0;
  std::fill(s.B + 6, s.B + s.n, 0.0);
  fw_WType[s.face->fid] = 5;
  *s.g = 0.0;
  s.r[0] = s.r[1] = 0.0;
}

}  // namespace

// Reads the K that fan_sums publishes, so the sums must be made first. Faces without an opening
// record, or whose K is too short for their state size, are skipped.
int32_t fan_face_update() {
  if (FanRun.open_record == nullptr || FanRun.open_value == nullptr) return 1;
  for (int32_t i = 0; i < nFw_total && Fw_total != nullptr; ++i) {
    const FACE_W* f = &Fw_total[i];
    const int32_t o = face_number_in(ScanFlow.open_num, f);
    const SFanItem* fan = fan_face_code(f, o) == kFanCode ? fan_of(f) : nullptr;
    double* B = (fan != nullptr && FaceFlow.B != nullptr) ? FaceFlow.B[f->fid] : nullptr;
    if (B == nullptr || o < 0 || !fpar_is_fluid_cell(f->r_cv)) continue;
    const SUBDOMAIN* sd = f->r_cv->subdomain;
    const int32_t n = sd->state_size;
    if (fan->K == nullptr || fan->K_size < 4 * n + 8 || n <= 5) continue;
    double* row = FanRun.open_record[o];
    if (row == nullptr) continue;
    const SFanState s{f, fan, B, row, FanRun.open_value + o, n, sd->slot_energy + 1};
    const double* K = fan->K;
    const bool flagged = FanRun.side_flag != nullptr && FanRun.side_flag[o] != 0;
    // The order of the tests matters: a first sum of exactly 0 counts as outflow. Sums of -1 and 0
    // give the stalled case, -1 and -2 the back-flow case.
    if (K[4 * n] + K[4 * n + 1] >= 0.0) apply_flowing(s, FAN_OUT, flagged);
    else if (K[4 * n + 5] + K[4 * n + 6] >= 0.0) apply_stalled(s);
    else apply_flowing(s, FAN_BACK, flagged);
    // Comes last because the energy is computed from B, whose other values have just been
    // replaced.
    if (!fan->flags[0]) B[sd->slot_energy] = calc_rhoE_total(f->r_cv, B);
  }
  return 1;
}
