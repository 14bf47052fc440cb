// Base mesh lines from control planes.
//
// An axis is shaped by control planes; each interval between neighbouring
// planes is fixed (the user's cell count and ratio, laid out exactly as a
// geometric progression) or free (only a ratio: its cell count follows
// from the axis's requested total). The free intervals are fitted by
// passes: target cell sizes at the planes are scaled until the cells placed
// add up to the requested total.
#include "capture/3d_bmsh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/services/c_solver_log.h"

namespace {

const char kModule[] = "3d_bmsh";
constexpr double kEpsilon = 2.220446049250313e-16;     // double epsilon
constexpr double kRatioTolerance = 2.220446049250313e-14;
// A free interval asking for more cells than this in one pass cannot be
// placed (the count would overflow); the pass fails instead.
constexpr double kMaxPassCells = 1.0e9;

// The fixed intervals of an axis laid end to end: nodes (count + 1 per
// interval), where each interval starts in that list and its count.
struct SFixedNodes {
  double nodes[BMSH_MAX_PLANES];
  int32_t start[BMSH_MAX_CELLS];
  int32_t count[BMSH_MAX_CELLS];
  int32_t intervals = 0;  // k
  int32_t cells = 0;      // F, the sum of the counts
};

// The c + 1 nodes of a fixed interval [a, b] whose cells shrink from the
// lower plane to the upper one so that first / last = r.
void lay_fixed_interval(double a, double b, int32_t c, double r, double* out) {
  out[0] = a;
  if (c <= 1) {
    out[1] = b;
    return;
  }
  const double q = std::pow(2.0, -(std::log(r) / (c - 1)) * 1.4426950408889634);
  double sum = 0.0, power = 1.0;
  for (int32_t t = 0; t < c; ++t) {
    sum += power;
    power *= q;
  }
  double size = (b - a) / sum;
  for (int32_t t = 1; t < c; ++t) {
    out[t] = out[t - 1] + size;
    size *= q;
  }
  out[c] = b;
}

void lay_fixed_intervals(int32_t n, const double* planes, const double* ratios, const uint8_t* fixed,
                         const int32_t* counts, SFixedNodes* f) {
  int32_t used = 0;
  f->intervals = 0;
  f->cells = 0;
  for (int32_t i = 0; i < n - 1; ++i) {
    if (!fixed[i]) continue;
    f->start[f->intervals] = used;
    f->count[f->intervals] = counts[i];
    lay_fixed_interval(planes[i], planes[i + 1], counts[i], ratios[i], &f->nodes[used]);
    used += counts[i] + 1;
    f->cells += counts[i];
    ++f->intervals;
  }
}

double first_cell(const SFixedNodes& f, int32_t fi) { return f.nodes[f.start[fi] + 1] - f.nodes[f.start[fi]]; }

double last_cell(const SFixedNodes& f, int32_t fi) {
  const double* nodes = &f.nodes[f.start[fi]];
  return nodes[f.count[fi]] - nodes[f.count[fi] - 1];
}

// Rounds to the nearest count; exactly one half rounds down.
int64_t round_count(double x) {
  const double whole = std::floor(x);
  return static_cast<int64_t>(whole) + (x - whole > 0.5 ? 1 : 0);
}

double ln1(double x) { return std::fabs(x) > 0.001 ? std::log(1.0 + x) : x * (1.0 - x / 2.0); }

// State of one placement pass.
struct SPass {
  int32_t n;
  const double* planes;
  double* ratios;
  const uint8_t* fixed;
  const SFixedNodes* f;
  const double* w;
  double* lines;
  int32_t N;
  int smooth;
  int32_t p = 0;        // cells placed
  double carried = 0;   // size carried into the next interval
  int32_t fi = 0;       // next fixed interval
};

void put(SPass& s, int64_t index, double value) {
  if (index <= s.N) s.lines[index] = value;
}

void place_fixed(SPass& s, int32_t i) {
  const int32_t cf = s.f->count[s.fi];
  const double* nodes = &s.f->nodes[s.f->start[s.fi]];
  for (int32_t t = 1; t < cf; ++t) {
    if (s.p + t < s.N) s.lines[s.p + t] = nodes[t];
  }
  if (i != s.n - 2 && s.p + cf <= s.N) s.lines[s.p + cf] = s.planes[i + 1];
  const double realised = (nodes[1] - nodes[0]) / (nodes[cf] - nodes[cf - 1]);
  if (std::fabs(realised - s.ratios[i]) > kRatioTolerance) {
    slv_printf("ERROR: user defined mesh settings is not satisfied in %s(%d)\n", kModule, __LINE__);
  }
  s.carried = last_cell(*s.f, s.fi);
  s.p += cf;
  ++s.fi;
}

// The end size of free interval i.
double free_end_size(const SPass& s, int32_t i) {
  double b = s.w[i + 1];
  if (s.smooth && i != s.n - 2) {
    if (s.fixed[i + 1]) {
      b = first_cell(*s.f, s.fi);
    } else {
      b = std::min(s.w[i + 1], s.planes[i + 2] - s.planes[i + 1]);
    }
  }
  return b;
}

// Nodes built backwards from the interval's end with the last cell b and
// the ratio q2, averaged with the forward nodes.
void blend_backward(SPass& s, int32_t count, double b, double q2) {
  double node = s.lines[s.p + count];
  double size = b;
  for (int32_t t = s.p + count - 1; t >= s.p + 1; --t) {
    node -= size;
    size *= q2;
    s.lines[t] = (s.lines[t] + node) / 2.0;
  }
}

// Returns false when the pass cannot go on.
bool place_free(SPass& s, int32_t i) {
  const double L = s.planes[i + 1] - s.planes[i];
  double a = s.smooth ? s.carried : s.w[i];
  double b = free_end_size(s, i);
  if (a != b && (a >= L || b >= L)) a = b = std::max(a, b);
  if (a <= 0 || b <= 0) return false;
  int64_t count = 0;
  if (a == b) {
    if (L / a > kMaxPassCells) return false;
    count = std::max<int64_t>(round_count(L / a), 1);
    const double size = L / static_cast<double>(count);
    for (int64_t t = 1; t <= count; ++t) put(s, s.p + t, s.planes[i] + static_cast<double>(t) * size);
    s.ratios[i] = 1.0;
    s.carried = size;
  } else {
    const double D = b - a;
    const double y = ln1(D / a) / ln1(D / (L - b));
    if (!(y < kMaxPassCells)) return false;
    count = round_count(y) + 1;
    if (count < 2) a = L;
    const double q = solve_progression_ratio(static_cast<int32_t>(count), L / a);
    double node = s.p <= s.N ? s.lines[s.p] : s.planes[i];
    double size = a;
    for (int64_t t = 1; t <= count; ++t) {
      node += size;
      put(s, s.p + t, node);
      size *= q;
    }
    if (i != s.n - 2 && s.p + count <= s.N) s.lines[s.p + count] = s.planes[i + 1];
    if (s.f->intervals > 0 && count > 1 && q != 1.0 && s.p + count <= s.N) {
      blend_backward(s, static_cast<int32_t>(count), b, solve_progression_ratio(static_cast<int32_t>(count), L / b));
    }
    s.carried = s.f->intervals == 0 ? a * std::pow(q, static_cast<double>(count - 1)) : s.w[i + 1];
  }
  if (i != s.n - 2 && s.p + count <= s.N) s.lines[s.p + count] = s.planes[i + 1];
  if (s.p + count <= s.N) {
    s.ratios[i] = (s.lines[s.p + 1] - s.lines[s.p]) / (s.lines[s.p + count] - s.lines[s.p + count - 1]);
  }
  if (s.p + count > INT32_MAX) return false;
  s.p += static_cast<int32_t>(count);
  return true;
}

double damping(int32_t pass) {
  double f = 1.0;
  for (int32_t threshold : {4, 8, 16, 32, 64, 128}) {
    if (pass > threshold) f *= 0.5;
  }
  return f;
}

}  // namespace

/* ======================================================================== */

double solve_progression_ratio(int32_t m, double s) {
  if (static_cast<double>(m) == s || m == 1) return 1.0;
  double q = 2.0 * std::pow(s / m, 1.0 / (m - 1)) - 1.0;
  if (q <= 0) q = (q + 1.0) * 0.25;
  double next = q;
  for (int step = 0; step < 10000; ++step) {
    const double qm1 = std::pow(q, m - 1);
    next = q - (qm1 * q - 1.0 - (q - 1.0) * s) / (m * qm1 - s);
    if (std::fabs(next - q) <= 1e-6) return next;
    q = next;
  }
  return next;
}

int fit_axis_cells(int32_t n, const double* planes, double* ratios, int32_t* total, double* lines,
                   int smooth, const uint8_t* fixed, const int32_t* counts) {
  static thread_local SFixedNodes f;
  lay_fixed_intervals(n, planes, ratios, fixed, counts, &f);
  double w[BMSH_MAX_PLANES];
  w[0] = 1.0;
  double mn = 1.0;
  int32_t free_intervals = 0;
  for (int32_t i = 0; i < n - 1; ++i) {
    w[i + 1] = w[i] / ratios[i];
    mn = std::min(mn, w[i + 1]);
    if (!fixed[i]) ++free_intervals;
  }
  if (mn < kEpsilon) return -1;
  const int32_t N = std::max(*total, f.cells + free_intervals);
  *total = N;
  double wmax = 0.0;
  for (int32_t i = 0; i < n; ++i) wmax = std::max(wmax, w[i] /= mn);
  const double h = 0.1 * (planes[n - 1] - planes[0]) / ((N + 1) * wmax);
  for (int32_t i = 0; i < n; ++i) w[i] *= h;

  for (int32_t pass = 1;; ++pass) {
    SPass s{n, planes, ratios, fixed, &f, w, lines, N, smooth};
    lines[0] = planes[0];
    s.carried = w[0];
    for (int32_t i = 0; i < n - 1; ++i) {
      if (fixed[i]) {
        place_fixed(s, i);
      } else if (!place_free(s, i)) {
        return -1;
      }
    }
    if (s.p == N) {
      lines[N] = planes[n - 1];
      *total = N;
      return 1;
    }
    const double g = 1.0 + std::abs(N - s.p) * damping(pass) / std::max(s.p, N);
    if (s.p > N) {
      if (pass > 256) return -1;
      for (int32_t i = 0; i < n; ++i) w[i] *= g;
    } else {
      if (pass > 64) {
        lines[s.p] = planes[n - 1];
        *total = s.p;
        return 1;
      }
      for (int32_t i = 0; i < n; ++i) w[i] /= g;
    }
  }
}

int place_axis_cells_simple(int32_t n, const double* planes, double* ratios, int32_t* total,
                            double* lines, const uint8_t* fixed, const int32_t* counts) {
  int32_t counted = 0;
  for (int32_t i = 0; i < n - 1; ++i) counted += fixed[i] ? counts[i] : 1;
  if (counted > BMSH_MAX_CELLS) return 0;
  int32_t p = 0;
  lines[0] = planes[0];
  for (int32_t i = 0; i < n - 1; ++i) {
    if (fixed[i]) {
      lay_fixed_interval(planes[i], planes[i + 1], counts[i], ratios[i], &lines[p]);
      p += counts[i];
    } else {
      lines[++p] = planes[i + 1];
      ratios[i] = 1.0;
    }
  }
  if (p != counted) slv_printf("ERROR: %s(%d)\n", kModule, __LINE__);
  *total = counted;
  return 1;
}

namespace {

// The checks of make_base_mesh_axis before any placement; false to fail.
bool axis_settings_usable(int32_t n, const double* planes, const double* ratios, const uint8_t* fixed,
                          const int32_t* counts) {
  for (int32_t i = 0; i < n - 1; ++i) {
    if (std::fabs(planes[i + 1] - planes[i]) < kEpsilon) {
      slv_printf("ERROR: can not make base mesh, control plabes are at the same point %s(%d)\n", kModule,
                 __LINE__);
      return false;
    }
  }
  int64_t cells = 0, nodes = 0;
  for (int32_t i = 0; i < n - 1; ++i) {
    // A ratio that is not a positive number would turn every size of the
    // axis into NaN or a negative length.
    if (!std::isfinite(ratios[i]) || ratios[i] <= 0.0 || !std::isfinite(planes[i + 1])) {
      slv_printf("ERROR: can not make base mesh, interval %d has the ratio %g %s(%d)\n", i, ratios[i], kModule,
                 __LINE__);
      return false;
    }
    if (fixed[i] && counts[i] < 1) return false;
    cells += fixed[i] ? counts[i] : 1;
    if (fixed[i]) nodes += int64_t{counts[i]} + 1;
  }
  return cells <= BMSH_MAX_CELLS && nodes <= BMSH_MAX_PLANES;
}

}  // namespace

int make_base_mesh_axis(int32_t n, const double* planes, double* ratios, const uint8_t* fixed,
                        int32_t* total, const int32_t* counts, double* lines) {
  if (n < 2 || n > BMSH_MAX_PLANES || *total < 1 || *total > BMSH_MAX_CELLS) return 0;
  if (!std::isfinite(planes[0]) || !axis_settings_usable(n, planes, ratios, fixed, counts)) return 0;
  const int32_t requested = *total;
  if (fit_axis_cells(n, planes, ratios, total, lines, 1, fixed, counts) == 1) return 1;
  *total = requested;
  if (fit_axis_cells(n, planes, ratios, total, lines, 0, fixed, counts) == 1) return 2;
  return place_axis_cells_simple(n, planes, ratios, total, lines, fixed, counts) ? 3 : 0;
}
