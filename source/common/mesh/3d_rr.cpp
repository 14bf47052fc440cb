// Surface curvatures. See 3d_rr.h.
//
// In 3D the curvatures come from the host's surface queries at the points
// where the model surface crosses the brick edges; those points, with the
// surface and face of each, are kept in the geometry's surface records. In
// 2D the section curve through the brick's low side is traced and fitted by
// CRRFit. While no geometry holds surface records every record is zero,
// which the log says.
#include "common/mesh/3d_rr.h"

#include <cmath>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_rr_fit.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "hostapi/IQVSurface.h"
#include "platform/win/clock.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"

float* RR_cpt = nullptr;
int32_t RR_per_face = 0;
float* RR = nullptr;
SRing* Ring = nullptr;
int32_t nRing = 0;
int32_t* nRing_ff = nullptr;

namespace {

const char kModule[] = "3d_rr";
const char kRule[] = "/-----------------------------------------------------------/\n";

float* alloc_records(int32_t count, int32_t tag) {
  if (count <= 0) return nullptr;
  return static_cast<float*>(
      m_calloc(static_cast<uint32_t>(count) * RR_RECORD_SIZE, sizeof(float), tag));
}

}  // namespace

namespace {

// One crossing of the model surface with a brick edge.
struct SEdgePoint {
  double p[3];
  double uv[2];
  int32_t face;  // the geometry record's face of the crossing's triangle
};

// The crossings on the brick's 12 edges that name their triangle.
void collect_edge_points(const BRICK* brick, const CGeometryTriangles& g, std::vector<SEdgePoint>* out) {
  for_each_edge_crossing(brick, [&](const double* point, int, const xs* line, int32_t i) {
    if (line->tind == nullptr || !xs_has_uv(line)) return;
    const int32_t t = line->tind[i];
    if (t < 0 || t >= g.TriangleCount()) return;
    SEdgePoint q{};
    for (int k = 0; k < 3; ++k) q.p[k] = point[k];
    q.uv[0] = xs_uv(line, 2 * i);
    q.uv[1] = xs_uv(line, 2 * i + 1);
    q.face = g.m_FaceIndex.data[t];
    out->push_back(q);
  });
}

void store_curvature(float* record, const SSurfaceCurvature& c) {
  record[0] = static_cast<float>(c.values[3]);
  record[1] = static_cast<float>(c.values[4]);
  for (int k = 0; k < 3; ++k) record[2 + k] = static_cast<float>(c.values[k]);
}

// One host face: the surface point nearest the points' centroid along the
// dominant axis of their plane (or at the first crossing), and its curvature.
void single_face_curvature(const std::vector<SEdgePoint>& pts, IQVSurface* surface, float* record) {
  double point[3];
  bool found = false;
  if (pts.size() > 2) {
    double c[3] = {0, 0, 0}, tri[9], n[3];
    for (const SEdgePoint& q : pts)
      for (int k = 0; k < 3; ++k) c[k] += q.p[k] / static_cast<double>(pts.size());
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) tri[3 * v + k] = pts[v].p[k];
    double found_record[8];
    if (calc_triangle_normal(tri, n) != nullptr &&
        find_surface_axis_point(surface, c, get_max_abs_index(n, 3), pts[0].uv, found_record) == 1) {
      for (int k = 0; k < 3; ++k) point[k] = found_record[k];
      found = true;
    }
  }
  if (!found) {
    SSurfaceEvaluation at{};
    if (surface->Evaluate(pts[0].uv[0], pts[0].uv[1], 0, &at) != S_OK) return;
    for (int k = 0; k < 3; ++k) point[k] = at.values[k];
  }
  SSurfaceCurvature curvature{};
  if (surface->GetCurvature(point, &curvature) == S_OK) store_curvature(record, curvature);
}

// Several host faces: the mean of each point's own face's answer. A
// principal direction is a line, not an arrow: each is turned to agree with
// the first before they are added, so that opposite answers do not cancel.
void mean_curvature(const std::vector<SEdgePoint>& pts, const CGeometryTriangles& g, float* record) {
  double sum[5] = {0, 0, 0, 0, 0};
  int answers = 0;
  for (const SEdgePoint& q : pts) {
    SSurfaceCurvature c{};
    IQVSurface* surface = g.m_FaceInfo[q.face].surface;
    if (surface == nullptr || surface->GetCurvature(q.p, &c) != S_OK) continue;
    sum[0] += c.values[3];
    sum[1] += c.values[4];
    const double along = sum[2] * c.values[0] + sum[3] * c.values[1] + sum[4] * c.values[2];
    const double sign = along < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) sum[2 + k] += sign * c.values[k];
    ++answers;
  }
  if (answers == 0) return;
  const double len = std::sqrt(sum[2] * sum[2] + sum[3] * sum[3] + sum[4] * sum[4]);
  record[0] = static_cast<float>(sum[0] / answers);
  record[1] = static_cast<float>(sum[1] / answers);
  for (int k = 0; k < 3; ++k) record[2 + k] = static_cast<float>(len > 0.0 ? sum[2 + k] / len : 0.0);
}

}  // namespace

int calc_face_curvature_3d(FACE_W* face) {
  const int32_t index = face->fid - fw_kind_start(FW_KIND_FS);
  float* record = &RR_cpt[RR_RECORD_SIZE * static_cast<int64_t>(index)];
  for (int k = 0; k < RR_RECORD_SIZE; ++k) record[k] = 0.0f;
  BRICK* brick = face->get_brick();
  const CV* lower = get_fw_lower_geom_cv(face);
  const int32_t g = (lower != nullptr && CV_geom != nullptr) ? CV_geom[lower->number] : 0;
  select_brick_geometry(brick, g);
  const CGeometryTriangles* item = GeometrySet.CurrentItem();
  std::vector<SEdgePoint> pts;
  if (item != nullptr && item->m_bReady) collect_edge_points(brick, *item, &pts);
  int changes = 0;
  for (size_t i = 1; i < pts.size(); ++i) changes += pts[i].face != pts[i - 1].face ? 1 : 0;
  if (!pts.empty() && changes == 0) {
    IQVSurface* surface = item->m_FaceInfo[pts[0].face].surface;
    if (surface != nullptr) single_face_curvature(pts, surface, record);
  } else if (!pts.empty()) {
    mean_curvature(pts, *item, record);
  }
  select_brick_geometry(brick, 0);
  return 1;
}

namespace {

// The brick edges bounding the low side normal to the plane axis h, in the
// curve fit's side order (y = ymin, x = xmax, x = xmin, y = ymax).
constexpr int kSectionEdges[3][4] = {{8, 1, 0, 10}, {0, 5, 4, 2}, {4, 9, 8, 6}};

// The crossings of a ray that lie on the edge [lo, hi]: the first one's
// index and their number (the crossings ascend, so they are contiguous).
int32_t crossings_on_edge(const xs* line, double lo, double hi, int32_t* first) {
  int32_t count = 0;
  *first = 0;
  for (int32_t i = 0; line != nullptr && i < line->n; ++i) {
    if (line->x[i] < lo) *first = i + 1;
    else if (line->x[i] <= hi) ++count;
  }
  return count;
}

// Gives the fit the four sides of the brick's low side; the number of
// crossings given, or -1 when the fit refused a side. Past two crossings
// the sides are no longer given: the face gets no curvature then.
int add_section_sides(CRRFit* fit, const BRICK* brick, int h, const double box[6]) {
  int total = 0;
  for (int side = 0; side < 4; ++side) {
    const int e = kSectionEdges[h][side];
    const xs* line = brick_edge_line(brick, e);
    const int a = kEdgeAxis[e];
    int32_t first = 0;
    const int32_t count = crossings_on_edge(line, box[2 * a], box[2 * a + 1], &first);
    total += count;
    if (total > 2) break;
    if (count == 0) {
      fit->AddSample(side, nullptr, 0, 0);
    } else if (fit->AddSample(side, line, count, first) == 0) {
      return -1;
    }
  }
  return total;
}

// The signed curvature of the section through the brick's low side normal
// to axis h; 0 for a straight, degenerate or failed fit.
double section_curvature(const BRICK* brick, int h) {
  CGeometryTriangles* geometry = GeometrySet.CurrentItem();
  if (geometry == nullptr || !geometry->m_bReady || BasePlanes[h] == nullptr) return 0.0;
  double box[6];
  brick->get_bounds(box);
  const int a = (h + 1) % 3, b = (h + 2) % 3;
  const double rectangle[4] = {box[2 * a], box[2 * a + 1], box[2 * b], box[2 * b + 1]};
  CRRFit fit(geometry);
  fit.Reset();
  fit.SetAxes(h, (BasePlanes[h][0] + BasePlanes[h][nBase[h]]) / 2);
  fit.CopyCorners(rectangle);
  if (add_section_sides(&fit, brick, h, box) != 2) return 0.0;
  if (fit.Solve() || fit.IsDegenerate()) return 0.0;
  double value = 0.0;
  int32_t status = 0;
  fit.Run(&value, &status);
  return status != 0 && std::isfinite(value) ? value : 0.0;
}

// The plane axis of a 2D project's plane setting (1, 2, 3).
int plane_axis(int32_t setting) { return setting == 2 ? 1 : setting == 3 ? 2 : 0; }

// The project's plane setting; 0 (3D) without a project or an answer.
int32_t project_plane_setting() {
  IQVProject* project = Terminal.GetProject();
  int32_t setting = 0;
  if (project == nullptr || project->GetPlaneSetting(&setting) != S_OK) return 0;
  return setting;
}

}  // namespace

int calc_face_curvature_2d(FACE_W* face, int32_t setting) {
  const int32_t index = face->fid - fw_kind_start(FW_KIND_FS);
  float* record = &RR_cpt[RR_RECORD_SIZE * static_cast<int64_t>(index)];
  for (int k = 0; k < RR_RECORD_SIZE; ++k) record[k] = 0.0f;
  BRICK* brick = face->get_brick();
  const CV* lower = get_fw_lower_geom_cv(face);
  select_brick_geometry(brick, (lower != nullptr && CV_geom != nullptr) ? CV_geom[lower->number] : 0);
  const int h = plane_axis(setting);
  const double kappa = section_curvature(brick, h);
  if (kappa < 0.0) {
    record[0] = static_cast<float>(kappa);
    record[2 + h] = 1.0f;
  } else {
    // the in-plane tangent t = n x e_h
    const double* n = face->normal;
    double t[3] = {0, 0, 0};
    t[(h + 1) % 3] = n[(h + 2) % 3];
    t[(h + 2) % 3] = -n[(h + 1) % 3];
    record[1] = static_cast<float>(kappa);
    for (int k = 0; k < 3; ++k) record[2 + k] = static_cast<float>(t[k]);
  }
  select_brick_geometry(brick, 0);
  return 1;
}

int calc_curvatures() {
  mesh_printf("\n%s", kRule);
  mesh_printf("Calculating curvatures...");
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  if (n_fs <= 0) {
    mesh_printf("No fluid/solid faces.\n");
  } else {
    m_free(&RR_cpt);
    RR_cpt = alloc_records(n_fs, mem__3d_rr__RR_cpt);
    RR_per_face = RR_cpt != nullptr ? RR_RECORD_SIZE : 0;
    const CGeometryTriangles* item = GeometrySet.CurrentItem();
    if (GeometrySet.items == nullptr) {
      mesh_printf("WARNING!!! All curvatures and principal directions are zeros. (%s)%d.\n", kModule, 89);
    } else if (item == nullptr || !item->m_bReady) {
      mesh_printf("WARNING!!! Fluid geometry is empty. All curvatures and principal directions are zeros. (%s)%d.\n",
                  kModule, 96);
    } else if (RR_cpt != nullptr) {
      const int64_t start = qv::clock_ms();
      const int32_t setting = project_plane_setting();
      for (int32_t f = 0; f < n_fs; ++f) {
        FACE_W* face = &Fw_total[fw_kind_start(FW_KIND_FS) + f];
        if (setting != 0) calc_face_curvature_2d(face, setting);
        else calc_face_curvature_3d(face);
      }
      mesh_printf("OK(CPU=%.2f s).\n", static_cast<double>(qv::clock_ms() - start) * 0.001);
    }
  }
  mesh_printf("%s", kRule);
  return 1;
}

int make_wall_curvatures() {
  m_free(&RR);
  if (Face_frw.count <= 0 || RR_cpt == nullptr) return 1;
  RR = alloc_records(Face_frw.count, mem__3d_rr__RR);
  if (RR == nullptr) return 1;
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const int32_t source = Face_frw.faces[i]->fid - fw_kind_start(FW_KIND_FS);
    if (source < 0 || source >= n_fs) {
      report_assertion(0, kModule, 639, nullptr);
      continue;
    }
    for (int k = 0; k < RR_RECORD_SIZE; ++k) RR[RR_RECORD_SIZE * i + k] = RR_cpt[RR_RECORD_SIZE * source + k];
  }
  return 1;
}

void free_curvatures() {
  m_free(&RR_cpt);
  m_free(&RR);
  RR_per_face = 0;
}

void alloc_Ring() {
  if (nRing <= 0) return;
  Ring = static_cast<SRing*>(m_calloc(static_cast<uint32_t>(nRing), sizeof(SRing), mem__3d_rs_rings_cmn__Ring));
  for (int32_t i = 0; Ring != nullptr && i < nRing; ++i) Ring[i].sd[0] = Ring[i].sd[1] = -1;
}

void free_Ring() {
  for (int32_t i = 0; i < nRing && Ring != nullptr; ++i) {
    m_free(&Ring[i].a);
    m_free(&Ring[i].b);
    m_free(&Ring[i].Ring_Par);
    Ring[i] = SRing{};
  }
  m_free(&Ring);
  nRing = 0;
  m_free(&nRing_ff);
}

namespace {
int32_t region_of(const CV* cv) { return (cv != nullptr && cv->subdomain != nullptr) ? cv->subdomain->index : -1; }
}  // namespace

int32_t set_ring_regions() {
  const int32_t start = fw_kind_start(FW_KIND_FF);
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  for (int32_t i = 0; i < nRing && Ring != nullptr; ++i) {
    for (int32_t f = 0; nRing_ff != nullptr && f < n_ff; ++f) {
      if (nRing_ff[f] != i) continue;
      const FACE_W& face = Fw_total[start + f];
      // The face belongs to the side of its r_cv, the cell its normal
      // points into; the ring exchange counts side 0 from that cell.
      Ring[i].sd[0] = region_of(face.r_cv);
      Ring[i].sd[1] = region_of(face.l_cv);
      break;
    }
  }
  return nRing;
}
