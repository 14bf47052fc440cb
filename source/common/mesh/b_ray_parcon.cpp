// Ray parity correction and the mesh diagnostics.
//
// Along a ray the points before the first crossing are fluid and each
// crossing toggles fluid and solid. At a grid point the three rays through
// it must agree; where one disagrees with the two others, its crossing list
// is edited by moving, adding or removing crossings half a grid step
// (0.499999 of it, so that an edited crossing never lands on a grid line)
// either side of the point.
#include "common/mesh/b_ray_parcon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_ray.h"
#include "common/mesh/corner_marks.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/runtime/m_alloc.h"

// ---- tables ----
//                                c0-c1
const int kEdgeCorners[12][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7},   // z edges
                                 {0, 1}, {4, 5}, {2, 3}, {6, 7},   // x edges
                                 {0, 2}, {1, 3}, {4, 6}, {5, 7}};  // y edges
const int kEdgeAxis[12] = {2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1};
//                            x   y   z
const int kCornerEdges[8][3] = {{4, 8, 0}, {4, 9, 2}, {6, 8, 1}, {6, 9, 3},
                                {5, 10, 0}, {5, 11, 2}, {7, 10, 1}, {7, 11, 3}};
//                           p0  p1  q0  q1
const int kSideEdges[6][4] = {{0, 1, 8, 10}, {2, 3, 9, 11}, {0, 2, 4, 5},
                              {1, 3, 6, 7},  {8, 9, 4, 6},  {10, 11, 5, 7}};
const int kDissenter[8] = {-1, 0, 1, 2, 2, 1, 0, -1};

SMeshStatistics MeshStats;

namespace {

const char kModule[] = "b_ray_parcon";

// The offset of an edited crossing from the grid point, in grid steps.
constexpr double kHalfStep = 0.499999;
// (u, v) of a crossing made by a correction: no triangle behind it.
constexpr double kNoUv = 1e6;

}  // namespace

// ---- reporters ----
// Returns the condition, so that callers can guard on it after the report.
int report_assertion(int condition, const char* file, int line, const char* message) {
  if (condition != 0) return condition;
  if (message != nullptr) {
    mesh_printf("ERROR! Assertion failed. %s File:%s(%d)\n", message, file, line);
  } else {
    mesh_printf("ERROR! Assertion failed in %s(%d)\n", file, line);
  }
  return 0;
}

void report_warning(int condition, const char* file, int line, const char* message) {
  if (condition != 0) return;
  if (message != nullptr) mesh_printf("WARNING! %s File:%s(%d)\n", message, file, line);
  else mesh_printf("WARNING! Warning is in %s(%d)\n", file, line);
}

static bool on_symmetry_axis(int axis) { return symmetry_2d_setting != 0 && symmetry_2d_setting == axis + 1; }

int32_t ray_verdict(const xs* ray, double x) {
  if (ray == nullptr || ray->n <= 0) return -1;
  // Count crossings strictly below x, plus one sitting on x unless it is the last.
  int32_t lo = 0, hi = ray->n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ray->x[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  int32_t count = lo;
  while (count < ray->n - 1 && ray->x[count] == x) ++count;
  return count - 1;
}

// ---- editing a ray ----
namespace {

struct SEdit {
  int kind;      // case 0..3
  int32_t u;     // k + 1, or 0
  double before; // X + 0.499999 h_prev
  double after;  // X + 0.499999 h_next
};

// Rebuilds the arrays of `ray` with one edit applied.
bool apply_edit(xs* ray, const SEdit& e) {
  const int32_t n = ray->n;
  const int32_t new_n = e.kind == 0 ? n + 2 : (e.kind == 3 ? n - 2 : n);
  std::vector<double> x;
  std::vector<int32_t> tind;
  std::vector<double> uv;
  x.reserve(new_n);
  const bool fmt2 = xs_format == 2;
  auto keep = [&](int32_t i) {
    x.push_back(ray->x[i]);
    if (fmt2) {
      tind.push_back(ray->tind != nullptr ? ray->tind[i] : -1);
      uv.push_back(xs_uv(ray, 2 * i));
      uv.push_back(xs_uv(ray, 2 * i + 1));
    }
  };
  auto made = [&](double value) {
    x.push_back(value);
    if (fmt2) {
      tind.push_back(-1);
      uv.push_back(kNoUv);
      uv.push_back(kNoUv);
    }
  };
  for (int32_t i = 0; i <= n; ++i) {
    if (e.kind == 0 && i == e.u) {
      made(e.before);
      made(e.after);
    }
    if (i == n) break;
    if (e.kind == 1 && i == e.u) made(e.before);
    else if (e.kind == 2 && i == e.u - 1) made(e.after);
    else if (e.kind == 3 && (i == e.u - 1 || i == e.u)) continue;
    else keep(i);
  }
  double* new_x = nullptr;
  int32_t* new_tind = nullptr;
  double* new_uv = nullptr;
  const uint32_t count = static_cast<uint32_t>(x.size());
  if (count > 0) {
    if (!m_alloc_array_8(count, &new_x, mem__b_ray_parcon__new_x)) return false;
    std::memcpy(new_x, x.data(), 8 * count);
    if (fmt2) {
      if (!m_alloc_array_4a(count, &new_tind, mem__b_ray_parcon__new_tind) ||
          !m_alloc_array_8(2 * count, &new_uv, mem__b_ray_parcon__new_uv)) {
        m_free(&new_x);
        m_free(&new_tind);
        return false;
      }
      std::memcpy(new_tind, tind.data(), 4 * count);
      std::memcpy(new_uv, uv.data(), 16 * count);
    }
  }
  xs_free(ray);
  ray->x = new_x;
  ray->tind = new_tind;
  ray->uv = new_uv;
  ray->n = static_cast<int32_t>(count);
  return true;
}

}  // namespace

void correct_ray_line(const double point[3], int r, const int32_t indices[3], int32_t a) {
  if (on_symmetry_axis(r) || a <= 0) return;
  int32_t idx[3] = {indices[0], indices[1], indices[2]};
  xs* line = xsl_find_line(idx, r);
  const int32_t n_r = xsl.n[r];
  const double* h = xsl.H[r];
  for (int32_t m = 0; m < n_r; m += a) {
    double X[3] = {point[0], point[1], point[2]};
    X[r] = h[m];
    idx[r] = m;
    int32_t k[3];
    int code = 0;
    for (int j = 0; j < 3; ++j) {
      const xs* ray = j == r ? line : xsl_find_line(idx, j);
      k[j] = ray_verdict(ray, X[j]);
      report_assertion(xsl.H[j][idx[j]] == X[j], kModule, 278,
                       "xsl.H[axes[i]][n[axes[i]]]==X[axes[i]]");
      if (k[j] == -1 || (k[j] & 1)) code |= 1 << j;
    }
    if (kDissenter[code] != r) continue;

    double h_prev = m > 0 ? h[m - a] - h[m] : 0.0;
    double h_next = m < n_r - a ? h[m + a] - h[m] : 0.0;
    if (h_prev == 0.0) h_prev = -h_next;
    if (h_next == 0.0) h_next = -h_prev;

    const int32_t kr = k[r];
    const bool line_fluid = (code >> r) & 1;
    int kind = -1;
    bool parity_rule = !line_fluid;
    if (line_fluid) {
      if (line == nullptr) kind = 0;
      else if (kr < 0) kind = 1;
      else if (X[r] >= line->x[line->n - 1]) kind = (X[r] - line->x[line->n - 1] <= h_next) ? 2 : 0;
      else parity_rule = true;
    }
    if (parity_rule) {
      if (line == nullptr || kr < 0) continue;  // a solid verdict always has a crossing
      kind = (kr + 1 < line->n && line->x[kr + 1] <= h[m] + h_next) ? 1 : 0;
      const double prev_point = m > 0 ? h[m - a] : h[0] + h_prev;
      if (line->x[kr] >= prev_point) kind += 2;
    }
    if (kind == 3 && kr + 1 >= line->n) kind = 2;  // no crossing after X to remove
    SEdit edit{kind, kr < 0 ? 0 : kr + 1, X[r] + kHalfStep * h_prev, X[r] + kHalfStep * h_next};
    if (line == nullptr) {
      line = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__b_ray_parcon__xs));
      if (line == nullptr) return;
    }
    if ((kind == 1 && edit.u >= line->n) || (kind == 2 && edit.u - 1 < 0)) kind = 0, edit.kind = 0;
    if (!apply_edit(line, edit)) {
      mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
      break;
    }
    if (line->n == 0) {
      xs_destroy(line);
      line = nullptr;
    }
    int32_t store[3] = {indices[0], indices[1], indices[2]};
    xsl_add_line(store, r, line);
  }
  int32_t store[3] = {indices[0], indices[1], indices[2]};
  xsl_add_line(store, r, line);
}

namespace {

// Rounds of corner-ray correction run so far (see brick_ray_corrections).
int64_t g_corrections_run = 0;

// The axis of corner c's ray that a correction would edit, or -1.
int corrected_axis(int code) {
  const int r = kDissenter[code & 7];
  return r < 0 || on_symmetry_axis(r) ? -1 : r;
}

}  // namespace

bool correct_brick_corner_rays(const double corners[8][3], const int codes[8],
                               const int32_t edge_indices[12][3], int32_t step) {
  bool ran = false;
  for (int c = 0; c < 8; ++c) {
    const int r = corrected_axis(codes[c]);
    if (r < 0) continue;
    correct_ray_line(corners[c], r, edge_indices[kCornerEdges[c][r]], step);
    ran = true;
  }
  if (ran) ++g_corrections_run;
  return ran;
}

int64_t brick_ray_corrections() { return g_corrections_run; }

// ---- topology reports ----
namespace {

int add_brick_memory(BRICK* brick, void* arg) {
  *static_cast<double*>(arg) += brick->get_mem_size();
  return 1;
}

// Every cut kind above 1 (irregular and the further kinds 3, 5, 6) is bad.
// Thin-profile cvs (the w-face grouping test), fluid and solid.
int count_thin(BRICK* brick, void* arg) {
  auto* counts = static_cast<int32_t*>(arg);
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) {
    const CV& cv = brick->cv[i];
    if (cv.count_shared_fw()) ++counts[cv.is_solid() ? 1 : 0];
  }
  return 1;
}

void refresh_thin_profile_counts() {
  int32_t counts[2] = {0, 0};
  scan_mesh(count_thin, counts, SCAN_LEAVES);
  MeshStats.thin_fluid = counts[0];
  MeshStats.thin_solid = counts[1];
}

int count_bad(BRICK* brick, void* arg) {
  if (brick->state > BRICK_PARTIAL) ++*static_cast<int32_t*>(arg);
  return 1;
}

const char kRule[] = "/-----------------------------------------------------------/\n";

// Curvature values held per fluid/solid w-face until the curvature code
// says otherwise.
constexpr int kCurvatureValues = 5;

// The estimated bytes of the mesh and its face structure: leaf bricks with
// their cvs, a-face records and partial areas, w-faces with their centre
// data, curvatures and reference faces, the cv numbering and the partial
// cvs.
double estimated_mesh_bytes() {
  double bytes = 0;
  scan_mesh(add_brick_memory, &bytes, SCAN_LEAVES);
  bytes += 8.0 * (static_cast<double>(Fa_fluid.count) + Fa_solid.count);
  for (int a = 0; a < 3; ++a) {
    if (Fa_fluid.n_area[a] > 0) bytes += 8.0 * Fa_fluid.n_area[a];
    if (Fa_solid.n_area[a] > 0) bytes += 8.0 * Fa_solid.n_area[a];
  }
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) {
    const FACE_W& face = Fw_total[f];
    bytes += face.get_mem_size();
    if (!face.is_fluid_boundary_side() && !face.is_solid_boundary_side()) bytes += 96 + 12;
    if (face.is_type_a()) bytes += 4.0 * kCurvatureValues;
    if (RefFacesData.items != nullptr && f < RefFacesData.count) {
      bytes += 12.0 * RefFacesData.items[f].n + 17;
    }
  }
  bytes += 4.0 * (static_cast<double>(nCV_fluid) + nCV_solid);
  bytes += 32.0 * (static_cast<double>(NF_pid) + NS_pid);
  return bytes;
}

}  // namespace

void refresh_mesh_statistics() {
  MeshStats.g_fluid_cv = nCV_fluid;
  MeshStats.g_solid_cv = nCV_solid;
  MeshStats.g_total_cv = nCV_fluid + nCV_solid;
  MeshStats.fa_fluid = Fa_fluid.count;
  MeshStats.fa_solid = Fa_solid.count;
  for (int a = 0; a < 3; ++a) {
    MeshStats.fa_fluid_partial[a] = Fa_fluid.n_area[a];
    MeshStats.fa_solid_partial[a] = Fa_solid.n_area[a];
    MeshStats.fa_solid_second[a] = Fa_solid.n_area[a] - Fa_solid.n_by_fluid[a];
  }
  MeshStats.bad_bricks = 0;
  scan_mesh(count_bad, &MeshStats.bad_bricks, SCAN_LEAVES);
  refresh_thin_profile_counts();
  MeshStats.memory_bytes = estimated_mesh_bytes();
}

int print_solver_topology_data() {
  mesh_printf("\n%s", kRule);
  mesh_printf("SOLVER TOPOLOGY DATA:\n\n");
  mesh_printf("CV:     Total               %d\n", nCV_fluid + nCV_solid);
  mesh_printf("CV:     Fluid               %d\n", nCV_fluid);
  mesh_printf("CV:     Solid               %d\n\n", nCV_solid);
  refresh_thin_profile_counts();
  mesh_printf("CV:     G.Fluid Thin Profile  %d\n", MeshStats.thin_fluid);
  mesh_printf("CV:     G.Solid Thin Profile  %d\n\n", MeshStats.thin_solid);
  mesh_printf("FACE_A: Fluid          (af) %d\n", Fa_fluid.count);
  long max_on_side = 0;
  for (int32_t i = 0; i < nCV_fluid && CV_arr != nullptr; ++i) {
    const CV* cv = CV_arr[i];
    if (cv == nullptr) continue;
    for (int s = 1; s < 6; s += 2) {
      const long on_side = cv->side_start[s + 1] - cv->side_start[s];
      if (on_side > max_on_side) max_on_side = on_side;
    }
  }
  if (max_on_side > 10) {
    mesh_printf("\nERROR: Invalid mesh generated: %ld a-faces on a brick face.\n", max_on_side);
    mesh_printf("       (Max number of a-faces on a brick face is %ld).\n", 10L);
    return 0;
  }
  mesh_printf("FACE_A: Max number placed on a brick-face in cv: %ld\n", max_on_side);
  mesh_printf("FACE_A: Solid          (as) %d\n\n", Fa_solid.count);
  mesh_printf("FACE_W: Total               %d\n", nFw_total);
  mesh_printf("FACE_W: Fluid/Solid    (fs) %d\n", fw_kind_count(FW_KIND_FS));
  mesh_printf("FACE_W: Fluid/Fluid    (ff) %d\n", fw_kind_count(FW_KIND_FF));
  mesh_printf("FACE_W: Solid/Solid    (ss) %d\n", fw_kind_count(FW_KIND_SS));
  mesh_printf("FACE_W: Opening BC               (fo)  %d\n", Face_fo.count);
  mesh_printf("FACE_W: Fluid/Bound              (fw)  %d\n", Face_fw.count);
  mesh_printf("FACE_W: Solid/Bound              (sw)  %d\n", Face_sw.count);
  mesh_printf("FACE_W: Fluid/Bound Real Wall    (frw) %d\n", Face_frw.count);
  mesh_printf("FACE_W: Solid/Bound Real Wall    (srw) %d\n", Face_srw.count);
  mesh_printf("%s\n", kRule);
  return 1;
}

void print_geometry_topology_data() {
  mesh_printf("\n%s", kRule);
  mesh_printf("MESHER TOPOLOGY DATA:\n\n");
  const int32_t bricks = renumber_bricks();
  mesh_printf("BRICKS: Total                 %d\n", bricks);
  refresh_mesh_statistics();
  mesh_printf("BRICKS: Bad                   %d\n\n", MeshStats.bad_bricks);
  mesh_printf("CV:     G.Total               %d\n", MeshStats.g_total_cv);
  mesh_printf("CV:     G.Fluid               %d\n", MeshStats.g_fluid_cv);
  mesh_printf("CV:     G.Solid               %d\n\n", MeshStats.g_solid_cv);
  mesh_printf("CV:     G.Fluid Thin Profile  %d\n", MeshStats.thin_fluid);
  mesh_printf("CV:     G.Solid Thin Profile  %d\n\n", MeshStats.thin_solid);
  int32_t fluid_partial = 0, solid_partial = 0, solid_second = 0;
  for (int a = 0; a < 3; ++a) {
    fluid_partial += MeshStats.fa_fluid_partial[a];
    solid_partial += MeshStats.fa_solid_partial[a];
    solid_second += MeshStats.fa_solid_second[a];
  }
  mesh_printf("FACE_A: G.Fluid          (af) %d (partially opened %d)\n", MeshStats.fa_fluid, fluid_partial);
  mesh_printf("FACE_A: G.Solid          (as) %d (partially opened %d,defined by fluid %d)\n\n",
              MeshStats.fa_solid, solid_partial, solid_partial - solid_second);
  mesh_printf("FACE_W: G.Total                 %d\n", nFw_total);
  mesh_printf("FACE_W: G.Fluid/Solid    (fs_g) %d\n", fw_kind_count(FW_KIND_FS));
  mesh_printf("FACE_W: G.Fluid/Fluid    (ff_g) %d\n", fw_kind_count(FW_KIND_FF));
  mesh_printf("FACE_W: G.Solid/Solid    (ss_g) %d\n", fw_kind_count(FW_KIND_SS));
  mesh_printf("FACE_W: G.Fluid/External (fe_g) %d\n", fw_kind_count(FW_KIND_FE));
  mesh_printf("FACE_W: G.Solid/External (se_g) %d\n\n", fw_kind_count(FW_KIND_SE));
  mesh_printf("FACE_W: G.Brick/Bound    (bb_g) %d\n", Fw_table[FW_TABLE_BB]);
  mesh_printf("FACE_W: G.U-Shaped       (u_g)  %d\n\n", Fw_table[FW_TABLE_U]);
  mesh_printf("MEMORY: Total                   %.3f MB\n", MeshStats.memory_bytes / 1048576.0);
  mesh_printf("MEMORY: Per Brick               %.3f KB\n",
              bricks > 0 ? MeshStats.memory_bytes / (1024.0 * bricks) : 0.0);
  mesh_printf("%s", kRule);
}

// ---- edge crossings of one brick ----
namespace {

// Crossings of `ray` at or before x.
int32_t crossings_up_to(const xs* ray, double x) {
  int32_t lo = 0, hi = ray->n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ray->x[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// In a two-dimensional run a corner's bit along the normal axis follows
// the two in-plane bits where they agree.
void symmetry_2d_codes(int32_t codes[8]) {
  if (symmetry_2d_setting < 1 || symmetry_2d_setting > 3) return;
  const int s = symmetry_2d_setting - 1;
  for (int c = 0; c < 8; ++c) {
    const int b1 = (codes[c] >> ((s + 1) % 3)) & 1, b2 = (codes[c] >> ((s + 2) % 3)) & 1;
    if (b1 == b2) codes[c] = (codes[c] & ~(1 << s)) | (b1 << s);
  }
}

}  // namespace

int collect_edge_xstack_crossings(const double corners[8][3], xs* const lines[12], int32_t counts[12],
                                  int32_t first[12], const double* arrays[12], int32_t codes[8]) {
  for (int c = 0; c < 8; ++c) codes[c] = 0;
  for (int e = 0; e < 12; ++e) {
    const int a = kEdgeAxis[e];
    const int c0 = kEdgeCorners[e][0], c1 = kEdgeCorners[e][1];
    const double lo = corners[c0][a], hi = corners[c1][a];
    const xs* line = lines[e];
    counts[e] = 0;
    first[e] = 0;
    arrays[e] = nullptr;
    int32_t parity_lo = 0, parity_hi = 0;
    if (line != nullptr && line->n > 0) {
      if (line->x[0] > lo && line->x[line->n - 1] <= hi) {
        counts[e] = line->n;  // wholly inside the edge: both ends see none
      } else {
        const int32_t at_lo = crossings_up_to(line, lo);
        const int32_t at_hi = crossings_up_to(line, hi);
        counts[e] = at_hi - at_lo;
        first[e] = at_lo;
        parity_lo = at_lo & 1;
        parity_hi = at_hi & 1;
      }
      if (counts[e] > 0) arrays[e] = line->x;
    }
    codes[c0] |= parity_lo << a;
    codes[c1] |= parity_hi << a;
  }
  symmetry_2d_codes(codes);
  return 1;
}

void mark_connected_vertices(int corner, int32_t marks[8], const int32_t remaining[12]) {
  marks[corner] = 1;
  for (int a = 0; a < 3; ++a) {
    const int e = kCornerEdges[corner][a];
    if (remaining[e] != 0) continue;
    const int other = kEdgeCorners[e][0] == corner ? kEdgeCorners[e][1] : kEdgeCorners[e][0];
    if (marks[other] == 0) mark_connected_vertices(other, marks, remaining);
  }
}

// ---- brick cut ----
// Polygon walk: per edge the other edges of the side the cut leaves it by,
// for a state-2 and a state-3 edge.
//                           state 2       state 3
const int kCutWalk[12][2][3] = {{{4, 2, 5},   {8, 1, 10}},  // 0
                             {{8, 0, 10},  {7, 3, 6}},   // 1
                             {{9, 3, 11},  {5, 0, 4}},   // 2
                             {{6, 1, 7},   {11, 2, 9}},  // 3
                             {{8, 6, 9},   {2, 5, 0}},   // 4
                             {{0, 4, 2},   {10, 7, 11}}, // 5
                             {{1, 7, 3},   {9, 4, 8}},   // 6
                             {{10, 5, 11}, {3, 6, 1}},   // 7
                             {{0, 10, 1},  {6, 9, 4}},   // 8
                             {{4, 8, 6},   {3, 11, 2}},  // 9
                             {{5, 11, 7},  {1, 8, 0}},   // 10
                             {{2, 9, 3},   {5, 10, 7}}}; // 11

BRICK_CUT BrickCut;
double axisymmetric_setting = 0.0;

namespace {

// Edge fractions of a cut edge whose ray is missing.
constexpr double kNoRayLowEnd = 9.53e-07;
constexpr double kNoRayHighEnd = 0.999999047;
// Ray correction rounds per brick; a correction that cannot settle the
// corners must not hold the mesh pass for ever.
constexpr int kMaxCorrectionRounds = 16;

bool is_cut_state(int state) { return state == 2 || state == 3; }

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Point of a cut edge in brick-local coordinates (corner 0 at the origin).
void edge_cut_point(int e, int state, double fraction, const double size[3], double out[3]) {
  const int c0 = kEdgeCorners[e][0];
  for (int a = 0; a < 3; ++a) out[a] = ((c0 >> a) & 1) * size[a];
  const int a = kEdgeAxis[e];
  const double t = state == 3 ? fraction : 1.0 - fraction;
  out[a] += t * size[a];
}

// The one cut edge among the walk candidates of `e`, or -1.
int next_cut_edge(int e, const uint8_t states[12]) {
  const int* candidates = kCutWalk[e][states[e] == 2 ? 0 : 1];
  int next = -1;
  for (int i = 0; i < 3; ++i) {
    if (!is_cut_state(states[candidates[i]])) continue;
    if (next >= 0) return -1;
    next = candidates[i];
  }
  return next;
}

void side_fractions(const double fractions[12], double sides[6]) {
  for (int s = 0; s < 6; ++s) {
    const int* e = kSideEdges[s];
    sides[s] = face_open_fraction(fractions[e[0]], fractions[e[1]], fractions[e[2]], fractions[e[3]]);
  }
}

// Unit gradient of the side fractions, or zero when it has no length.
void side_fraction_normal(const double sides[6], const double d[3], double normal[3]) {
  const double g[3] = {(sides[1] - sides[0]) / d[0], (sides[3] - sides[2]) / d[1], (sides[5] - sides[4]) / d[2]};
  const double length = std::sqrt(dot3(g, g));
  for (int a = 0; a < 3; ++a) normal[a] = length <= 1e-40 ? 0.0 : g[a] / length;
}

void to_bytes(const int32_t in[12], uint8_t out[12]) {
  for (int e = 0; e < 12; ++e) out[e] = static_cast<uint8_t>(in[e]);
}

// A fraction outside [0, 1] is warned of; a cut made ahead is abandoned
// instead, so that the warning comes from the cut made in order.
void warn_fraction(BRICK_CUT& cut, double value, int line) {
  if (value >= 0.0 && value <= 1.0) return;
  if (cut.ahead) cut.abandoned = true;
  else mesh_printf("WARNING: %s(%d): s[]=%g\n", kModule, line, value);
}

// The rays along the 12 edges of the brick at `position` (finest-level
// indices) of `size` units, with the grid indices each ray starts from.
void find_edge_rays(const int32_t position[3], int32_t size, xs* rays[12], int32_t indices[12][3]) {
  for (int e = 0; e < 12; ++e) {
    const int a = kEdgeAxis[e];
    const int c0 = kEdgeCorners[e][0];
    for (int b = 0; b < 3; ++b) indices[e][b] = position[b] + (b == a ? 0 : ((c0 >> b) & 1) * size);
    rays[e] = xsl_find_line(indices[e], a);
  }
}

void gather_edge_crossings(BRICK_CUT& cut) {
  find_edge_rays(cut.position, cut.size, cut.rays, cut.edge_indices);
  cut.edge_rays = cut.rays;
  collect_edge_xstack_crossings(cut.corners, cut.rays, cut.remaining, cut.first, cut.crossings, cut.codes);
}

void fill_corners(const double bounds[6], double corners[8][3]) {
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) corners[c][a] = bounds[2 * a + ((c >> a) & 1)];
}

// Fraction of edge e outside the corner set of one layer.
double layer_edge_fraction(const BRICK_CUT& cut, int e, int state, int32_t front, int32_t back, int taken) {
  const int a = kEdgeAxis[e];
  const double lo = cut.bounds[2 * a], hi = cut.bounds[2 * a + 1];
  const double* x = cut.crossings[e];
  switch (state) {
    case 1: return 1.0;
    case 2: return x != nullptr ? (hi - x[front]) / (hi - lo) : kNoRayLowEnd;
    case 3: return x != nullptr ? (x[back] - lo) / (hi - lo) : kNoRayHighEnd;
    default: return taken == 2 ? (x[back] - x[front]) / (hi - lo) : 0.0;
  }
}

void peel_layer(BRICK_CUT& cut, int l, int32_t remaining[12], int32_t front[12], int32_t back[12]) {
  int32_t marks[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  mark_connected_vertices(cut.start_corner, marks, remaining);
  for (int e = 0; e < 12; ++e) {
    const int m0 = marks[kEdgeCorners[e][0]], m1 = marks[kEdgeCorners[e][1]];
    int taken = 0;
    int32_t from_front = front[e], from_back = back[e];
    if (remaining[e] > 0) {
      if (m0 != 0 && m1 != 0) {
        taken = 2;
        ++front[e];
        --back[e];
        cut.layer_status[l] = 1;
      } else if (m0 != 0) {
        taken = 1;
        ++front[e];
      } else if (m1 != 0) {
        taken = 1;
        --back[e];
      }
    }
    cut.layer_counts[l][e] += taken;
    remaining[e] -= taken;
    cut.layer_indices[l][2 * e] = from_front;
    cut.layer_indices[l][2 * e + 1] = from_back;
    const int state = 1 + m0 + 2 * m1;
    cut.layer_states[l][e] = state;
    const double f = layer_edge_fraction(cut, e, state, from_front, from_back, taken);
    warn_fraction(cut, f, 742);
    cut.layer_fractions[l][e] = f;
  }
  side_fractions(cut.layer_fractions[l], cut.layer_record[l]);
}

bool any_remaining(const int32_t remaining[12]) {
  for (int e = 0; e < 12; ++e)
    if (remaining[e] > 0) return true;
  return false;
}

void split_brick_layers(BRICK_CUT& cut) {
  gather_edge_crossings(cut);
  if (cut.ahead) {
    for (int c = 0; c < 8; ++c)
      if (corrected_axis(cut.codes[c]) >= 0) cut.abandoned = true;
  }
  for (int round = 0; round < kMaxCorrectionRounds && !cut.ahead; ++round) {
    if (!correct_brick_corner_rays(cut.corners, cut.codes, cut.edge_indices, cut.size)) break;
    gather_edge_crossings(cut);
  }
  int32_t remaining[12], front[12], back[12];
  for (int e = 0; e < 12; ++e) {
    remaining[e] = cut.remaining[e];
    front[e] = cut.first[e];
    back[e] = cut.first[e] + cut.remaining[e] - 1;
  }
  int start = -1;
  for (int c = 0; c < 8 && start < 0; ++c)
    if (cut.codes[c] == 0) start = c;
  if (!any_remaining(remaining)) {
    cut.count = 1;
    cut.layer_flag[0] = cut.codes[0] == 0 ? 1 : 0;
    return;
  }
  cut.start_corner = start < 0 ? 0 : start;
  cut.layer_flag[0] = start >= 0 ? 1 : 0;
  cut.count = 1;
  int l = 0;
  for (; any_remaining(remaining) && l < MAX_BRICK_LAYERS; ++l) {
    peel_layer(cut, l, remaining, front, back);
    cut.count = l + 2;
    cut.layer_flag[l + 1] = 1 - cut.layer_flag[l];
  }
  if (!any_remaining(remaining) && l > 0) cut.layer_status[l] = cut.layer_status[l - 1];
}

void calc_brick_layers(BRICK_CUT& cut) {
  fill_corners(cut.bounds, cut.corners);
  split_brick_layers(cut);
  for (int32_t l = 0; l < cut.count - 1; ++l) {
    if (cut.layer_status[l] != 0) continue;
    uint8_t states[12];
    to_bytes(cut.layer_states[l], states);
    uint8_t result = 0;
    layer_plane(cut.bounds, cut.bounds + 2, cut.bounds + 4, cut.layer_record[l], cut.layer_fractions[l], states,
                cut.layer_record[l] + 6, &result);
    if (result == 2) cut.layer_status[l] = 2;
  }
}

// Fluid fraction of edge e of a two-material cut; a state-2 edge moves its
// first index to its last crossing.
double two_material_fraction(BRICK_CUT& cut, int e, int state) {
  const int a = kEdgeAxis[e];
  const double lo = cut.bounds[2 * a], hi = cut.bounds[2 * a + 1];
  const double* x = cut.crossings[e];
  if (state == 1) return 1.0;
  if (state == 4) return 0.0;
  if (x == nullptr) return state == 2 ? kNoRayLowEnd : kNoRayHighEnd;
  if (state == 3) return (x[cut.first[e]] - lo) / (hi - lo);
  cut.first[e] += cut.remaining[e] - 1;
  return (hi - x[cut.first[e]]) / (hi - lo);
}

// ---- surface features inside a side ----
// The edge crossings alone cannot tell a straight trace across a side's
// corner from two faces meeting inside the side (a box edge) or from a
// curved trace: each gives the corner triangle. The rays one and two grid
// steps beyond the side continue the trace: where they lie on a straight
// line the face is flat there and its line is followed into the side;
// where they bend the trace's tangent comes from the parabola through them.
// The corner region is then bounded by the two lines up to where they meet.

// Slope of the trace in a side's plane at the crossing x of edge e: the
// rate of the crossing coordinate along the edge's axis per unit along
// axis w, from the rays `dir` (+1 or -1) grid steps beyond the edge.
struct STraceSlope {
  double slope = 0.0;
  bool straight = false;  // three crossings on one line
  double step = 0.0;  // distance to the first ray beyond the edge
};

// The crossing of the ray along `axis` at `idx` nearest to x within
// `window`; false when there is none.
bool nearest_crossing(const int32_t idx[3], int axis, double x, double window, double* out) {
  const xs* ray = xsl_find_line(idx, axis);
  if (ray == nullptr || ray->n <= 0) return false;
  const double* begin = ray->x;
  const double* end = begin + ray->n;
  const double* at = std::lower_bound(begin, end, x);
  double best = window;
  bool found = false;
  for (const double* c : {at - 1, at}) {
    if (c < begin || c >= end || std::fabs(*c - x) > best) continue;
    best = std::fabs(*c - x);
    *out = *c;
    found = true;
  }
  return found;
}

bool trace_slope(const BRICK_CUT& cut, int e, int w, int dir, double x, double window, STraceSlope* out) {
  const int a = kEdgeAxis[e];
  int32_t idx[3] = {cut.edge_indices[e][0], cut.edge_indices[e][1], cut.edge_indices[e][2]};
  const int32_t i0 = idx[w];
  double pos[3] = {xsl.H[w][i0], 0.0, 0.0}, cross[3] = {x, 0.0, 0.0};
  int found = 1;
  for (int k = 1; k <= 2; ++k) {
    idx[w] = i0 + k * dir;
    if (idx[w] < 0 || idx[w] >= xsl.n[w] || !nearest_crossing(idx, a, cross[k - 1], window, &cross[k])) break;
    pos[k] = xsl.H[w][idx[w]];
    found = k + 1;
  }
  if (found < 2) return false;
  const double h1 = pos[1] - pos[0];
  out->step = std::fabs(h1);
  out->slope = (cross[1] - cross[0]) / h1;
  if (found < 3) return true;
  const double h2 = pos[2] - pos[0];
  const double second = (cross[2] - cross[0] - out->slope * h2) / (h2 * (h2 - h1));  // x = x0 + s t + c t (t - h1)
  out->straight = std::fabs(second * h2 * (h2 - h1)) <= 1e-9 * window;
  if (!out->straight) out->slope -= second * h1;  // the parabola's slope at the edge
  return true;
}

// The point of the cut edge e along its axis.
double cut_coordinate(const BRICK_CUT& cut, int e, int state, double fraction) {
  const int a = kEdgeAxis[e];
  const double lo = cut.bounds[2 * a], hi = cut.bounds[2 * a + 1];
  return state == 2 ? hi - fraction * (hi - lo) : lo + fraction * (hi - lo);
}

double cross2(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// A trace's crossing on a cut edge of side s, in the side's (u, v)
// coordinates, and the trace's direction there.
struct STracePoint {
  double p[2];
  double d[2];
  bool straight;
  bool fine;  // the rays beyond lie closer than the brick's size
};

bool trace_point(const BRICK_CUT& cut, int s, int e, int state, double fraction, STracePoint* out) {
  const int u = (s / 2 + 1) % 3, v = (s / 2 + 2) % 3;
  const int a = kEdgeAxis[e], w = a == u ? v : u;
  const double at = cut_coordinate(cut, e, state, fraction);
  const double across = cut.corners[kEdgeCorners[e][0]][w];
  const int dir = across == cut.bounds[2 * w] ? -1 : 1;
  STraceSlope slope;
  if (!trace_slope(cut, e, w, dir, at, 2 * std::max(cut.sizes[u], cut.sizes[v]), &slope)) return false;
  const int ia = a == u ? 0 : 1;
  out->p[ia] = at;
  out->p[1 - ia] = across;
  out->d[ia] = slope.slope;
  out->d[1 - ia] = 1.0;
  out->straight = slope.straight;
  out->fine = slope.step < 0.999 * cut.sizes[w];
  return true;
}

// The change of the fluid fraction of side s, cut on edges e and f, when
// the trace between them bends as the rays beyond the side show: the
// triangle between the chord and the point where the two traces meet, all
// of it for flat faces meeting inside the side, 2/3 of it (the parabola's
// share) for a curved trace. 0 when the traces do not meet sensibly.
double trace_bend(const BRICK_CUT& cut, int s, int e, int f, const int solid[8], const int32_t states[12],
                  const double fractions[12]) {
  STracePoint P, Q;
  if (!trace_point(cut, s, e, states[e], fractions[e], &P) || !trace_point(cut, s, f, states[f], fractions[f], &Q))
    return 0.0;
  const bool curved = !P.straight && !Q.straight;
  // a curve's tangents from rays a whole brick away overshoot its bend
  if (curved && !(P.fine && Q.fine)) return 0.0;
  const double det = cross2(Q.d, P.d);
  if (std::fabs(det) < 1e-12 * std::hypot(P.d[0], P.d[1]) * std::hypot(Q.d[0], Q.d[1])) return 0.0;
  const double pq[2] = {Q.p[0] - P.p[0], Q.p[1] - P.p[1]};
  const double alpha = cross2(Q.d, pq) / det;  // P + alpha dP = Q + beta dQ
  const double x[2] = {P.p[0] + alpha * P.d[0], P.p[1] + alpha * P.d[1]};
  const double px[2] = {x[0] - P.p[0], x[1] - P.p[1]};
  const double along = (px[0] * pq[0] + px[1] * pq[1]) / (pq[0] * pq[0] + pq[1] * pq[1]);
  if (!(along >= 0.0 && along <= 1.0)) return 0.0;
  const int u = (s / 2 + 1) % 3, v = (s / 2 + 2) % 3;
  if (x[0] < cut.bounds[2 * u] || x[0] > cut.bounds[2 * u + 1] || x[1] < cut.bounds[2 * v] ||
      x[1] > cut.bounds[2 * v + 1])
    return 0.0;
  int fluid_corner = -1;
  for (int i = 0; i < 4 && fluid_corner < 0; ++i)
    for (int end = 0; end < 2; ++end)
      if (solid[kEdgeCorners[kSideEdges[s][i]][end]] == 0) fluid_corner = kEdgeCorners[kSideEdges[s][i]][end];
  if (fluid_corner < 0) return 0.0;
  const double pc[2] = {cut.corners[fluid_corner][u] - P.p[0], cut.corners[fluid_corner][v] - P.p[1]};
  const double share = curved ? 2.0 / 3.0 : 1.0;
  const double triangle = 0.5 * std::fabs(cross2(pq, px)) * share / (cut.sizes[u] * cut.sizes[v]);
  // the bend into the fluid's side of the chord takes from the fluid
  return (cross2(pq, px) > 0) == (cross2(pq, pc) > 0) ? -triangle : triangle;
}

// Corrects the chord fraction of every side cut on exactly two edges by the
// bend of the trace between them.
void feature_side_fractions(const BRICK_CUT& cut, const int solid[8], const int32_t states[12],
                            const double fractions[12], double sides[6]) {
  for (int s = 0; s < 6; ++s) {
    int cut_edges[4], n = 0;
    for (int i = 0; i < 4; ++i)
      if (is_cut_state(states[kSideEdges[s][i]])) cut_edges[n++] = kSideEdges[s][i];
    if (n != 2 || cut.crossings[cut_edges[0]] == nullptr || cut.crossings[cut_edges[1]] == nullptr) continue;
    const double bend = trace_bend(cut, s, cut_edges[0], cut_edges[1], solid, states, fractions);
    sides[s] = std::clamp(sides[s] + bend, 0.0, 1.0);
  }
}

// Whether the conservation's corner classes leave these edges as they are
// (a closed edge at 0, an open one at 1, a cut one strictly between) and
// the first edge is in range (else its refresh warns each time).
bool corner_classes_keep(const int32_t states[12], const double fractions[12]) {
  for (int e = 0; e < 12; ++e) {
    const double f = fractions[e];
    if (states[e] == 1 ? f != 1.0 : states[e] == 4 ? f != 0.0 : f == 0.0 || f == 1.0) return false;
  }
  return fractions[0] >= 0.0 && fractions[0] <= 1.0;
}

int32_t calc_two_material_cut(BRICK_CUT& cut) {
  int solid[8], solids = 0;
  for (int c = 0; c < 8; ++c) {
    solid[c] = cut.codes[c] != 0 ? 1 : 0;
    solids += solid[c];
  }
  if (solids == 0) return BRICK_FLUID;
  if (solids == 8) return BRICK_SOLID;
  int32_t states[12];
  double fractions[12];
  for (int e = 0; e < 12; ++e) {
    states[e] = 1 + solid[kEdgeCorners[e][0]] + 2 * solid[kEdgeCorners[e][1]];
    fractions[e] = two_material_fraction(cut, e, states[e]);
    warn_fraction(cut, fractions[e], 1232);
  }
  double record[BRICK_CUT_RECORD] = {};
  side_fractions(fractions, record);
  feature_side_fractions(cut, solid, states, fractions, record);
  uint8_t bytes[12];
  to_bytes(states, bytes);
  int32_t kind = BRICK_IRREGULAR;
  if (cut_polygon_plane(bytes, fractions, cut.sizes[0], cut.sizes[1], cut.sizes[2], &record[6], &record[7],
                        &record[8], &record[9])) {
    side_fraction_normal(record, cut.sizes, record + 6);
    kind = BRICK_PARTIAL;
    cut.refresh_keeps = corner_classes_keep(states, fractions);
  }
  for (int e = 0; e < 12; ++e) cut.remaining[e] &= 1;
  std::memcpy(cut.layer_record[0], record, sizeof record);
  std::memcpy(cut.layer_fractions[0], fractions, sizeof fractions);
  std::memcpy(cut.layer_states[0], states, sizeof states);
  std::swap(cut.layer_flag[0], cut.layer_flag[1]);
  for (int c = 0; c < 8; ++c) {
    if (solid[c] != 0) {
      cut.start_corner = c;
      break;
    }
  }
  return kind;
}

}  // namespace

double face_open_fraction(double a, double b, double c, double d) {
  if (a == 0.0 && b == 0.0 && c == 0.0 && d == 0.0) return 0.0;
  return (a + b) * (c + d) / 2.0 - std::min(a, b) * std::min(c, d);
}

int cut_polygon_plane(const uint8_t states[12], const double fractions[12], double dx, double dy, double dz,
                      double* nx, double* ny, double* nz, double* distance) {
  int cut_edges = 0, start = -1;
  for (int e = 0; e < 12; ++e) {
    if (!is_cut_state(states[e])) continue;
    ++cut_edges;
    if (start < 0) start = e;
  }
  if (cut_edges > 6) {
    *nx = *ny = *nz = 0.0;
    return 0;
  }
  if (start < 0) return 0;
  const double size[3] = {dx, dy, dz};
  double points[12][3];
  int n = 0;
  edge_cut_point(start, states[start], fractions[start], size, points[n++]);
  int e = start;
  for (int step = 0; step < 11; ++step) {
    e = next_cut_edge(e, states);
    if (e < 0) return 0;
    if (e == start) break;
    if (n == 12) return 0;
    edge_cut_point(e, states[e], fractions[e], size, points[n++]);
  }
  if (n != cut_edges || n < 3) return 0;
  // The longest cross product, the first of equal lengths. A square that
  // does not pass the best square cannot pass its root, so the root is
  // taken only for a square that does.
  double best[3] = {0, 0, 0}, best_length = -1.0, best_square = -1.0;
  int best_j = 0;
  // The indices wrap by a subtraction: a division per pair cost more than
  // the cross product.
  for (int i = 0; i < n; ++i) {
    const double* p = points[i];
    const double* q = points[i + 1 < n ? i + 1 : 0];
    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    for (int m = 1; m <= n - 2; ++m) {
      const int j = i + 1 + m < n ? i + 1 + m : i + 1 + m - n;
      const double v[3] = {points[j][0] - p[0], points[j][1] - p[1], points[j][2] - p[2]};
      double w[3];
      cross3(u, v, w);
      const double square = dot3(w, w);
      if (square <= best_square) continue;
      const double length = std::sqrt(square);
      if (length > best_length) {
        best_length = length;
        best_square = square;
        std::memcpy(best, w, sizeof w);
        best_j = j;
      }
    }
  }
  if (best_length <= 0.0) return 0;
  const double normal[3] = {best[0] / best_length, best[1] / best_length, best[2] / best_length};
  const double to_centre[3] = {dx / 2 - points[best_j][0], dy / 2 - points[best_j][1], dz / 2 - points[best_j][2]};
  *nx = normal[0];
  *ny = normal[1];
  *nz = normal[2];
  *distance = dot3(to_centre, normal);
  return 1;
}

void layer_plane(const double x[2], const double y[2], const double z[2], double record[BRICK_CUT_RECORD],
                 const double fractions[12], const uint8_t states[12], double plane[4], uint8_t* result) {
  double sizes[3] = {x[1] - x[0], y[1] - y[0], z[1] - z[0]};
  if (static_cast<int>(axisymmetric_setting) != 0) sizes[2] = (y[0] + y[1]) / 2 * sizes[2];
  if (!cut_polygon_plane(states, fractions, sizes[0], sizes[1], sizes[2], &plane[0], &plane[1], &plane[2],
                         &plane[3])) {
    plane[3] = 0.0;
    *result = 2;
  }
  side_fraction_normal(record, sizes, plane);
}

namespace {

// The cut of the brick of `key` into `cut` (see calc_brick_cut); a cut made
// ahead stops where it is abandoned.
void cut_brick_into(BRICK_CUT& cut, bool ahead, int level, const int32_t key[24], int32_t* kind, double sides[6],
                    double plane[4], double fractions[12], int32_t states[12], CTD** ctd) {
  std::memset(&cut, 0, sizeof cut);
  cut.ahead = ahead;
  cut.size = key_to_position(level, key, cut.position);
  get_brick_bounds_by_key(level, key, cut.bounds, cut.bounds + 2, cut.bounds + 4);
  for (int a = 0; a < 3; ++a) cut.sizes[a] = cut.bounds[2 * a + 1] - cut.bounds[2 * a];
  calc_brick_layers(cut);
  if (cut.abandoned) return;
  cut.cells = cut.count;
  if (cut.count == 1) {
    *kind = cut.layer_flag[0] == 0 ? BRICK_SOLID : BRICK_FLUID;
  } else {
    *kind = calc_two_material_cut(cut);
    cut.count = 2;
  }
  if (cut.abandoned) return;
  if (*kind != BRICK_FLUID && *kind != BRICK_SOLID && !brick_cut_fits_record(cut)) {
    cut.abandoned = ahead;
    if (ahead) return;
    mesh_printf("WARNING: %s(%d): brick (%d, %d, %d) has too many surface crossings for its cut record\n", kModule,
                __LINE__, cut.position[0], cut.position[1], cut.position[2]);
    *kind = BRICK_IRREGULAR;
  }
  std::memcpy(sides, cut.layer_record[0], 6 * sizeof(double));
  std::memcpy(plane, cut.layer_record[0] + 6, 4 * sizeof(double));
  std::memcpy(fractions, cut.layer_fractions[0], 12 * sizeof(double));
  std::memcpy(states, cut.layer_states[0], 12 * sizeof(int32_t));
  if (ctd == nullptr) return;
  *ctd = nullptr;
  if (*kind != BRICK_FLUID && *kind != BRICK_SOLID) {
    // A record that memory refused is reported, and the brick stored,
    // by the cut in order.
    if (!pack_brick_cut_data(cut, *kind, ctd) && ahead) cut.abandoned = true;
  }
}

}  // namespace

void calc_brick_cut(const BRICK* brick, int level, const int32_t key[24], int32_t* kind, double sides[6],
                    double plane[4], double fractions[12], int32_t states[12], CTD** ctd) {
  (void)brick;
  cut_brick_into(BrickCut, false, level, key, kind, sides, plane, fractions, states, ctd);
}

bool precut_brick(int level, const int32_t key[24], SPrecut* out) {
  BRICK_CUT cut;
  out->ctd = nullptr;
  out->mr = nullptr;
  cut_brick_into(cut, true, level, key, &out->kind, out->sides, out->plane, out->fractions, out->states, &out->ctd);
  // A list that memory refused is left, with the brick, to the cut in order.
  if (cut.abandoned ||
      !new_cut_item_list(out->kind, out->sides, out->plane, out->fractions, out->states, 0, &out->mr)) {
    drop_precut(out);
    return false;
  }
  out->cells = cut.cells;
  out->first_layer_status = cut.layer_status[0];
  out->refresh_keeps = cut.refresh_keeps;
  std::memcpy(out->bounds, cut.bounds, sizeof out->bounds);
  return true;
}

void drop_precut(SPrecut* cut) {
  free_ctd(cut->ctd);
  cut->ctd = nullptr;
  free_mr_list(&cut->mr);
}

int32_t uncut_brick_kind(int level, const int32_t key[24]) {
  int32_t position[3];
  const int32_t size = key_to_position(level, key, position);
  double bounds[6], corners[8][3];
  get_brick_bounds_by_key(level, key, bounds, bounds + 2, bounds + 4);
  fill_corners(bounds, corners);
  xs* rays[12];
  int32_t indices[12][3], remaining[12], first[12], codes[8];
  const double* crossings[12];
  find_edge_rays(position, size, rays, indices);
  collect_edge_xstack_crossings(corners, rays, remaining, first, crossings, codes);
  for (int c = 0; c < 8; ++c)
    if (corrected_axis(codes[c]) >= 0) return -1;
  if (any_remaining(remaining)) return -1;
  // One layer, fluid where corner 0 lies outside the geometry.
  return codes[0] == 0 ? BRICK_FLUID : BRICK_SOLID;
}

int32_t uncut_brick_kind(int level, const int32_t key[24], const CCornerMarks& marks) {
  int32_t position[3];
  const int32_t size = key_to_position(level, key, position);
  uint8_t bits[8];
  if (marks.geometries() != 1 || !marks.Covers(position, size) || !marks.CornerBits(position, 0, bits))
    return uncut_brick_kind(level, key);
  if (corner_edges_crossed(bits)) return -1;
  int32_t codes[8];
  for (int c = 0; c < 8; ++c) codes[c] = bits[c] & CORNER_PARITIES;
  symmetry_2d_codes(codes);
  for (int c = 0; c < 8; ++c)
    if (corrected_axis(codes[c]) >= 0) return -1;
  return codes[0] == 0 ? BRICK_FLUID : BRICK_SOLID;
}

bool uncut_kind_marks(CCornerMarks* marks) {
  // The crossings up to a corner are those at or before it; an edge's
  // those after its low end up to its high end.
  const CCornerMarks::SRule rule{{0.0, 0.0, 0.0}, false};
  const auto active_line = [](int32_t, const int32_t at[3], int axis) -> const xs* { return xsl_find_line(at, axis); };
  return marks->Build(1, int32_t{1} << MaxLevel, rule, active_line);
}

namespace {

// Whether the item the cut just stored is what the conservation's plane
// refresh of it gives: the refresh takes the brick's own bounds (the same
// grid lines, unless the brick is not the leaf the key names) and, in an
// axisymmetric model, scales the sizes the cut's plane used.
bool refresh_keeps_item(const BRICK* brick, bool refresh_keeps, const double bounds[6]) {
  if (!refresh_keeps || static_cast<int>(axisymmetric_setting) != 0) return false;
  if (brick->md->mr == nullptr || brick->md->mr->count != 1) return false;
  double b[6];
  get_brick_bounds(brick, &b[0], &b[2], &b[4]);
  return std::memcmp(b, bounds, sizeof b) == 0;
}

// The brick's part of a cut: the kind, the cut item and `ctd` (the brick
// takes it over) in its md, mirrored to the current geometry's copy.
// `cut_bounds` are the bounds the cut took, null for an uncut brick, and
// `refresh_keeps` the cut's flag of that name. `list_made` holds the cut
// item list new_cut_item_list made ahead (the brick takes it over); without
// it the list is made here.
int32_t store_brick_cut(BRICK* brick, int32_t kind, const double sides[6], const double plane[4],
                        const double fractions[12], const int32_t states[12], CTD* ctd, int32_t value,
                        bool refresh_keeps, const double* cut_bounds,
                        std::optional<MR_LIST*> list_made = std::nullopt) {
  brick->state = static_cast<int8_t>(kind);
  if (brick->md == nullptr && brick->new_md() == nullptr) {
    free_ctd(ctd);
    if (list_made) free_mr_list(&*list_made);
    return kind & 0xFF;
  }
  free_ctd(brick->md->ctd);
  brick->md->ctd = ctd;
  MD* md = brick->md;
  if (list_made) {
    take_cut_item_list(brick, *list_made);
  } else {
    store_cut_item(brick, kind, sides, plane, fractions, states, value);
  }
  if (cut_bounds != nullptr && refresh_keeps_item(brick, refresh_keeps, cut_bounds)) md->mr->items[0].refresh = MFW_REFRESH_KEEPS;
  if (md->cp != nullptr && md->gi >= 0 && md->gi < md->cp_count) {
    md->cp[md->gi].state = brick->state;  // the current copy mirrors the brick
    md->cp[md->gi].ctd = ctd;
    md->cp[md->gi].mr = md->mr;
  }
  return kind & 0xFF;
}

}  // namespace

int32_t update_brick_cut(BRICK* brick, const int32_t key[24], int level, int32_t value) {
  brick->level = static_cast<int8_t>(level);
  switch_brick_geometry(brick, Geometries.current);
  int32_t kind = 0;
  double sides[6], plane[4], fractions[12];
  int32_t states[12];
  CTD* ctd = nullptr;
  calc_brick_cut(brick, level, key, &kind, sides, plane, fractions, states, &ctd);
  return store_brick_cut(brick, kind, sides, plane, fractions, states, ctd, value, BrickCut.refresh_keeps,
                         BrickCut.bounds);
}

int32_t store_uncut_brick(BRICK* brick, int level, int32_t kind) {
  brick->level = static_cast<int8_t>(level);
  switch_brick_geometry(brick, Geometries.current);
  // What the cut of a brick with one layer leaves: a zeroed record.
  const double sides[6] = {}, plane[4] = {}, fractions[12] = {};
  const int32_t states[12] = {};
  return store_brick_cut(brick, kind, sides, plane, fractions, states, nullptr, 0, false, nullptr);
}

int32_t store_precut_brick(BRICK* brick, int level, SPrecut* cut) {
  brick->level = static_cast<int8_t>(level);
  switch_brick_geometry(brick, Geometries.current);
  CTD* ctd = cut->ctd;
  MR_LIST* list = cut->mr;
  cut->ctd = nullptr;
  cut->mr = nullptr;
  return store_brick_cut(brick, cut->kind, cut->sides, cut->plane, cut->fractions, cut->states, ctd, 0,
                         cut->refresh_keeps, cut->bounds, list);
}
