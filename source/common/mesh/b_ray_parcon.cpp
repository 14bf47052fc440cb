// Ray parity correction and the mesh diagnostics.
//
// Along a ray the points before the first crossing are fluid and each
// crossing toggles fluid and solid. At a grid point the three rays through
// it must agree; where one disagrees with the two others, its crossing list
// is edited by moving, adding or removing crossings half a grid step
// (0.499999 of it, so that an edited crossing never lands on a grid line)
// either side of the point.
#include "common/mesh/b_ray_parcon.h"

#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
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
      uv.push_back(ray->uv != nullptr ? ray->uv[2 * i] : kNoUv);
      uv.push_back(ray->uv != nullptr ? ray->uv[2 * i + 1] : kNoUv);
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

bool correct_brick_corner_rays(const double corners[8][3], const int codes[8],
                               const int32_t edge_indices[12][3], int32_t step) {
  bool ran = false;
  for (int c = 0; c < 8; ++c) {
    const int r = kDissenter[codes[c] & 7];
    if (r < 0 || on_symmetry_axis(r)) continue;
    correct_ray_line(corners[c], r, edge_indices[kCornerEdges[c][r]], step);
    ran = true;
  }
  return ran;
}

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
