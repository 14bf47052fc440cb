// Base-mesh planes and the base cell array.
#include "capture/3c_clc4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture/3d_bmsh.h"
#include "capture/s_global.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IRayService.h"

namespace {

const char kModule[] = "3c_clc4";

// The placed lines of each axis, nBase[a] + 1 valid.
double placedLines[3][BMSH_MAX_PLANES];
// The same lines before their shift.
double nominalLines[3][BMSH_MAX_PLANES];

// The planes of one axis as the project gives them, checked: the interval
// arrays must hold one entry less than the planes, and no more planes than
// the placement can take.
bool read_axis_planes(int axis, SControlPlanes* cp) {
  if (cpt_project == nullptr || cpt_project->GetControlPlanes(axis, cp) != S_OK) return false;
  const size_t n = cp->planes.size();
  if (n > static_cast<size_t>(BMSH_MAX_PLANES)) {
    slv_printf("ERROR: %s(%d): %zu control planes in %d-direction; at most %d are possible\n", kModule, __LINE__, n,
               axis, BMSH_MAX_PLANES);
    return false;
  }
  const size_t intervals = n == 0 ? 0 : n - 1;
  if (cp->cellCounts.size() != intervals || cp->ratios.size() != intervals || cp->fixed.size() != intervals) {
    slv_printf("ERROR: %s(%d): %zu control planes in %d-direction with %zu, %zu and %zu interval settings\n", kModule,
               __LINE__, n, axis, cp->cellCounts.size(), cp->ratios.size(), cp->fixed.size());
    return false;
  }
  return true;
}

// A two-dimensional task keeps only the first and the last plane across its
// flat direction, with a uniform interval.
void restrict_2d_axis(int axis, SControlPlanes* cp) {
  if (I_arr[i_slot::kPlane] != axis + 1) return;
  const size_t n = cp->planes.size();
  if (n > 2) {
    slv_printf("WARNING: Control planes in plane of 2-D task is not possible!\n");
    slv_printf("WARNING: %d control planes removed in %d-direction\n", static_cast<int>(n - 2), axis);
    cp->planes[1] = cp->planes[n - 1];
    cp->planes.resize(2);
    cp->cellCounts.resize(1);
    cp->ratios.resize(1);
    cp->fixed.resize(1);
  }
  if (!cp->ratios.empty() && cp->ratios[0] != 1.0) {
    slv_printf("WARNING: Interval ratio in 2D-plane is not equal to 1.!!!\n");
    slv_printf("WARNING: Ratio in %d-direction is set to 1.\n", axis);
    cp->ratios[0] = 1.0;
  }
}

bool place_axis(int axis) {
  SControlPlanes cp;
  if (!read_axis_planes(axis, &cp)) return false;
  restrict_2d_axis(axis, &cp);
  const int32_t n = static_cast<int32_t>(cp.planes.size());
  return make_base_mesh_axis(n, cp.planes.data(), cp.ratios.data(), cp.fixed.data(), &nBase[axis],
                             cp.cellCounts.data(), placedLines[axis]) != 0;
}

}  // namespace

void shift_interior_lines(double* lines, int32_t count, double factor) {
  for (int32_t i = 1; i < count; ++i) lines[i] += (lines[i] - lines[i - 1]) * factor;
}

int read_base_mesh_planes() {
  for (int axis = 0; axis < 3; ++axis) {
    if (!place_axis(axis)) return 0;
  }
  for (int axis = 0; axis < 3; ++axis) {
    std::memcpy(nominalLines[axis], placedLines[axis], sizeof(double) * (nBase[axis] + 1));
    shift_interior_lines(placedLines[axis], nBase[axis], BASE_LINE_SHIFT[axis]);
  }
  if (nBase[0] != I_arr[i_slot::kBaseCells] || nBase[1] != I_arr[i_slot::kBaseCells + 1] ||
      nBase[2] != I_arr[i_slot::kBaseCells + 2]) {
    slv_printf("Base mesh dimentions were changed from (%d, %d, %d) to (%d, %d, %d)\n", I_arr[i_slot::kBaseCells],
               I_arr[i_slot::kBaseCells + 1], I_arr[i_slot::kBaseCells + 2], nBase[0], nBase[1], nBase[2]);
    for (int axis = 0; axis < 3; ++axis) I_arr[axis] = UserGrid[axis] = nBase[axis];
  }
  return 1;
}

int build_base_cell_array() {
  if (!read_base_mesh_planes()) return 0;
  MaxLevel = 0;
  if (!alloc_base_mesh()) {
    slv_printf("ERROR: %s (%d):Not enough memory to build mesh\n", kModule, __LINE__);
    return 0;
  }
  for (int axis = 0; axis < 3; ++axis) {
    std::memcpy(BasePlanes[axis], placedLines[axis], sizeof(double) * (nBase[axis] + 1));
  }
  return 1;
}

namespace {

// A model face that lies in a plane across an axis: its coordinate, and
// the side of the plane its body lies on (-1 below, +1 above).
struct SWallPlane {
  double at;
  int solid;
};

// The planes across `axis` of the triangles (nine doubles each, the
// vertices counter-clockwise seen from outside their body).
std::vector<SWallPlane> wall_planes(const double* triangles, int32_t count, int axis) {
  std::vector<SWallPlane> planes;
  for (int32_t t = 0; t < count; ++t) {
    const double* v = triangles + 9 * static_cast<size_t>(t);
    const double at = v[axis];
    if (v[3 + axis] != at || v[6 + axis] != at) continue;
    const int b = (axis + 1) % 3, c = (axis + 2) % 3;
    const double normal = (v[3 + b] - v[b]) * (v[6 + c] - v[c]) - (v[3 + c] - v[c]) * (v[6 + b] - v[b]);
    if (normal != 0.0) planes.push_back({at, normal > 0.0 ? -1 : 1});
  }
  return planes;
}

}  // namespace

void keep_lines_off_wall_planes(double* lines, const double* nominal, int32_t count, const double* triangles,
                                int32_t triangleCount, int axis) {
  if (lines == nullptr || nominal == nullptr || triangles == nullptr || count < 2) return;
  const std::vector<SWallPlane> planes = wall_planes(triangles, triangleCount, axis);
  if (planes.empty()) return;
  for (int32_t i = 1; i < count; ++i) {
    const double shift = std::fabs(lines[i] - nominal[i]);
    if (shift == 0.0) continue;
    // The faces within twice the shift of the line; the line goes to the
    // side of their bodies when they all lie on one side.
    int side = 0;
    double at = 0.0;
    bool mixed = false;
    for (const SWallPlane& p : planes) {
      if (std::fabs(p.at - lines[i]) > 2.0 * shift) continue;
      if (side != 0 && (p.solid != side || p.at != at)) mixed = true;
      side = p.solid;
      at = p.at;
    }
    if (side == 0 || mixed || (lines[i] - at) * side > 0.0) continue;
    const double moved = at + side * shift;
    if (moved > lines[i - 1] && moved < lines[i + 1]) lines[i] = moved;
  }
}

void keep_base_lines_off_wall_planes(const double* triangles, int32_t triangleCount) {
  for (int axis = 0; axis < 3; ++axis) {
    if (BasePlanes[axis] == nullptr) continue;
    keep_lines_off_wall_planes(BasePlanes[axis], nominalLines[axis], nBase[axis], triangles, triangleCount, axis);
  }
}

// ---- solid intervals along a ray ----
namespace {

constexpr double kLineShift = 9.53e-07;

// The host's hit record: point 0..2, normal 3..5, t 6, body 7, flags 8.
double hit_coordinate(const double* hit, int axis) { return hit[axis]; }

// The flags of a hit, or 0 when they are not a number an int can hold.
int32_t hit_flags(const double* hit) {
  const double flags = hit[8];
  if (!std::isfinite(flags) || flags < 0.0 || flags > 255.0) return 0;
  return static_cast<int32_t>(flags);
}

struct SRayPoint {
  double x;
  bool entry;
};

std::vector<SRayPoint> valid_points(const double* hits, int32_t n, int axis) {
  std::vector<SRayPoint> points;
  for (int32_t i = 0; i < n; ++i) {
    const double* hit = hits + static_cast<size_t>(QV_RAY_HIT_DOUBLES) * i;
    const int32_t flags = hit_flags(hit);
    if ((flags & QV_RAY_HIT) == 0 || (flags & (QV_RAY_ENTRY | QV_RAY_EXIT)) == 0) continue;
    points.push_back({hit_coordinate(hit, axis), (flags & QV_RAY_EXIT) == 0});
  }
  return points;
}

// Sorted by coordinate (the host hands its hits sorted by t, so the stable
// sort keeps the hit order among ties), repeats dropped, then only the
// points that alternate from an entry, ending with an exit.
std::vector<SRayPoint> alternating_points(std::vector<SRayPoint> points) {
  std::stable_sort(points.begin(), points.end(), [](const SRayPoint& a, const SRayPoint& b) { return a.x < b.x; });
  std::vector<SRayPoint> out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && points[i].x == points[i - 1].x) continue;
    if (points[i].entry == (out.size() % 2 == 0)) out.push_back(points[i]);
  }
  if (out.size() % 2 == 1) out.pop_back();
  return out;
}

// Drops the largest even number of the leading points at or below lo and
// of the trailing points at or above hi, when there are more than one.
void limit_to_domain(std::vector<SRayPoint>* points, double lo, double hi) {
  size_t leading = 0;
  while (leading < points->size() && (*points)[leading].x <= lo) ++leading;
  if (leading > 1) points->erase(points->begin(), points->begin() + static_cast<std::ptrdiff_t>(leading / 2 * 2));
  size_t trailing = 0;
  while (trailing < points->size() && (*points)[points->size() - 1 - trailing].x >= hi) ++trailing;
  if (trailing > 1) points->resize(points->size() - trailing / 2 * 2);
}

// The last coordinate-stack line of the axis not above x (the first line
// with fewer than two).
double stack_line_below(int axis, double x) {
  const double* lines = xsl.H[axis];
  const int32_t count = xsl.n[axis];
  if (count < 2) return lines[0];
  const double* after = std::upper_bound(lines, lines + count, x);
  return after == lines ? lines[0] : *(after - 1);
}

void move_off_stack_lines(std::vector<SRayPoint>* points, int axis, double lo, double hi) {
  if (xsl.H[axis] == nullptr || xsl.n[axis] < 1) return;
  const std::vector<SRayPoint> original = *points;
  for (size_t i = 0; i < original.size(); ++i) {
    const double p = original[i].x;
    if (p < lo || p > hi || p != stack_line_below(axis, p)) continue;
    const bool entry = i % 2 == 0;
    double gap = 0.0;
    if (entry && i > 0) gap = p - original[i - 1].x;
    if (!entry && i + 1 < original.size()) gap = original[i + 1].x - p;
    const double step = xsl.step[axis] * kLineShift < gap ? xsl.step[axis] * kLineShift : gap * kLineShift;
    (*points)[i].x = entry ? p - step : p + step;
  }
}

}  // namespace

int32_t form_ray_intervals(const double* hits, int32_t n, int axis, double* out) {
  if (hits == nullptr || n <= 0 || axis < 0 || axis > 2) return 0;
  std::vector<SRayPoint> points = alternating_points(valid_points(hits, n, axis));
  if (BasePlanes[axis] != nullptr) {
    const double lo = BasePlanes[axis][0], hi = BasePlanes[axis][nBase[axis]];
    limit_to_domain(&points, lo, hi);
    move_off_stack_lines(&points, axis, lo, hi);
  }
  for (size_t i = 0; i < points.size(); ++i) out[i] = points[i].x;
  return static_cast<int32_t>(points.size());
}
