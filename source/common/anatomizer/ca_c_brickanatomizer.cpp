// The brick anatomizer's driver: one run makes up to two attempts; an
// attempt runs a pass per geometry (points, traces and that geometry's
// edge parts and connections), assembles the brick's own points and edge
// parts over the geometries (the lower geometry index wins where two claim
// the same stretch of an edge), builds the a-faces side by side, then the
// w-faces and control volumes (ca_c_brickoutput.cpp).
#include "common/anatomizer/ca_c_brickanatomizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_c_junction.h"
#include "common/anatomizer/ca_whole_brick.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/v_frame_utils.h"
#include "common/runtime/mem_owners.h"

// Initialise points this at its own object on the calling thread. InitialiseLike leaves it alone,
// so a thread that only ran InitialiseLike does not get a value here from that call.
thread_local CBrickAnatomizer* g_pAnatomizer = nullptr;

// Surface types from plane to sphere get an empty lock and run in parallel; the other types share
// one mutex for the whole process. The lock lasts as long as the returned object, so a caller must
// keep it in a named local across the evaluation. The mutex is not recursive: a thread that holds
// it must not ask for it again.
std::unique_lock<std::mutex> anatomizer_surface_lock(int32_t surface_type) {
  static std::mutex surfaces;
  if (surface_type >= QV_SURFACE_PLANE && surface_type <= QV_SURFACE_SPHERE) return {};
  return std::unique_lock<std::mutex>(surfaces);
}

namespace {

const char kSource[] = "source/common.src/ca_c_brickanatomizer";

// -1 stands for a crossing with no known surface triangle: either the line format carries none or
// this line has no triangle array. The callers test for -1 before they index triangle data.
int32_t line_triangle(const xs* line, int32_t j) {
  return (xs_format == 2 && line->tind != nullptr) ? line->tind[j] : -1;
}

// A corner has no edge of its own, so its edge field carries something else: the region mark 0 or
// 1 during a geometry pass, and -1 in the assembled brick. Ordinal, triangle and face are -1
// because a corner is not a crossing.
void set_corner_point(CPoint& p, const double x[3], int32_t edge_field) {
  for (int k = 0; k < 3; ++k) {
    p.X[k] = x[k];
    p.N[k] = 0;
  }
  p.edge = edge_field;
  p.ordinal = -1;
  p.mark_before = -1;
  p.Tind = -1;
  p.face = -1;
  p.u = p.v = 0;
}

}  // namespace

void SBrickGeomRecord::reset() {
  edge_parts.reset();
  connects.reset();
  for (int e = 0; e < 12; ++e) {
    ribs[e].reset();
    ribs[e].edge = e;
  }
  points.reset();
  use_count = 0;
}

// ---- life ----
void CBrickAnatomizer::Initialise() {
  // There is one record per geometry, so the geometries must be counted before this runs, and the
  // mesh must exist because its leaf bricks are walked below.
  n_geometries = Geometries.count;
  brick_geom.resize(static_cast<size_t>(n_geometries));
  for (int e = 0; e < 12; ++e) ribs[e].edge = e;
  for (SBrickGeomRecord& r : brick_geom) r.reset();
  for (ca_vec<int32_t>& w : work) w.reserve(10);
  // Settings 0 to 3 map to -1 to 2: 0 gives -1, which means no 2D axis, and 1, 2, 3 give axes 0,
  // 1, 2. A value outside that range leaves two_d_axis as it was.
  const int32_t plane = symmetry_2d_setting;
  if (plane >= 0 && plane <= 3) two_d_axis = plane - 1;
  double smallest[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::max()};
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    double s[3];
    b->get_sizes(s);
    for (int a = 0; a < 3; ++a) smallest[a] = std::min(smallest[a], s[a]);
  }
  // The tolerance along an axis is a thousandth of the thinnest leaf on that axis: a smallest size
  // of 0.5 gives 0.0005. It is one value for the whole mesh, so bricks of different levels compare
  // points on a common edge by the same measure.
  for (int a = 0; a < 3; ++a) tolerance[a] = 0.001 * smallest[a];
  g_pAnatomizer = this;
}

// Sets up a further anatomizer from one that is already initialised, taking over its geometry
// count, 2D axis and tolerances instead of walking the mesh again. private_selection makes
// SelectGeometry and collect_edge_lines look geometries up by index rather than through the
// globally active one.
void CBrickAnatomizer::InitialiseLike(const CBrickAnatomizer& lead) {
  n_geometries = lead.n_geometries;
  brick_geom.resize(static_cast<size_t>(n_geometries));
  for (int e = 0; e < 12; ++e) ribs[e].edge = e;
  for (SBrickGeomRecord& r : brick_geom) r.reset();
  for (ca_vec<int32_t>& w : work) w.reserve(10);
  two_d_axis = lead.two_d_axis;
  for (int a = 0; a < 3; ++a) tolerance[a] = lead.tolerance[a];
  private_selection = true;
}

// Swapping with an empty vector gives the memory back, which clear() would not do. The
// per-geometry records are gone afterwards, so the object has to be initialised again before
// another run.
void CBrickAnatomizer::Free() {
  Points.release();
  inner_points.release();
  a_faces.release();
  w_faces.release();
  cvs.release();
  edge_parts.release();
  connects.release();
  ca_vec<SBrickGeomRecord>().swap(brick_geom);
  for (CRib& r : ribs) ca_vec<int32_t>().swap(r.parts);
  for (ca_vec<int32_t>& w : work) ca_vec<int32_t>().swap(w);
  for (CBrickFacet& f : facets)
    for (ca_vec<int32_t>& list : f.edge_lists) ca_vec<int32_t>().swap(list);
}

// Equality within the tolerance is not transitive. With a tolerance of 0.001, 0 equals 0.0008 and
// 0.0008 equals 0.0016, yet 0 is less than 0.0016. The result therefore must not serve as the
// ordering of a standard sort.
int CBrickAnatomizer::CompareAlongEdge(double a, double b, int edge) const {
  const int axis = edge_axis(edge);
  if (std::fabs(a - b) <= tolerance[axis]) return 0;
  return a > b ? 1 : -1;
}

// In private mode only this object changes, and an index outside the set leaves triangles null, on
// which append_crossing refuses any crossing that names a triangle. Otherwise the geometry is
// activated globally, and later line lookups depend on that activation.
void CBrickAnatomizer::SelectGeometry(int32_t index) {
  current_geometry = index;
  if (private_selection) {
    const bool in_set = GeometrySet.items != nullptr && index >= 0 && index < GeometrySet.count;
    triangles = in_set ? &GeometrySet.items[index] : nullptr;
    return;
  }
  xsl_activate_geometry(index);
  triangles = GeometrySet.CurrentItem();
}

// ---- a run ----
int CBrickAnatomizer::Anatomize(const BRICK* brick, uint32_t run_options, int32_t* request,
                                SAnatomStat* statistics) {
  const int32_t at[3] = {brick->ix, brick->iy, brick->iz};
  return AnatomizeAt(at, brick->level, run_options, request, statistics);
}

// The return value is 1 whatever happens; the outcome is in the statistics, in cut and in the
// lists. statistics must not be null. request may be null, but if given it must outlive this call,
// because MakeBrickStructure reads it later and a run may write to it.
int CBrickAnatomizer::AnatomizeAt(const int32_t at[3], int32_t brick_level, uint32_t run_options,
                                  int32_t* request, SAnatomStat* statistics) {
  level = brick_level;
  for (int a = 0; a < 3; ++a) position[a] = at[a];
  options = run_options;
  stat = statistics;
  merge_request = request;
  run();
  return 1;
}

void CBrickAnatomizer::run() {
  compute_bounds();
  *stat = SAnatomStat{};
  // -1 means that no control volume went over the face limit of a side; build_cvs stores the
  // geometry of the first one that does.
  stat->side_marker = -1;
  attempt = 0;
  junctions_on = true;
  junctions_made = false;
  // An attempt changes the counters as it goes, so the repeat without junctions starts from this
  // copy and does not keep what the failed try counted.
  const SAnatomStat before = *stat;
  if (attempt_once()) return;
  if (junctions_made) {
    // A brick that its meeting points could not cut is cut as before they
    // were known, where that works.
    *stat = before;
    junctions_on = false;
    if (attempt_once()) return;
  }
  // The last attempt is meant to give an uncut brick, so the request to merge its control volumes
  // is withdrawn in the caller's array, where MakeBrickStructure looks again.
  if (merge_request != nullptr) merge_request[0] = 0;
  attempt = 1;
  attempt_once();
}

void CBrickAnatomizer::compute_bounds() {
  // Positions count steps of the finest grid. With xsl.level 3 and a brick of level 1 the brick
  // spans 1 << 2 = 4 steps, so its upper bound on an axis is the grid coordinate four entries
  // further on. The brick's level must not exceed xsl.level.
  const int32_t extent = int32_t{1} << (xsl.level - level);
  for (int a = 0; a < 3; ++a) {
    bounds[2 * a] = xsl.H[a][position[a]];
    bounds[2 * a + 1] = xsl.H[a][position[a] + extent];
  }
  // Bit a of a corner's number picks the low or high bound on axis a. Corner 5 is binary 101: high
  // on axis 0, low on axis 1, high on axis 2.
  for (int c = 0; c < 8; ++c) {
    for (int a = 0; a < 3; ++a) corners[c][a] = bounds[2 * a + ((c >> a) & 1)];
  }
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    side_area_weight[a] = (bounds[2 * b + 1] - bounds[2 * b]) * (bounds[2 * c + 1] - bounds[2 * c]);
  }
}

void CBrickAnatomizer::clear_instance() {
  // This loop needs the old count, so it has to come before the reset of the list.
  for (int32_t i = 0; i < edge_parts.count; ++i) edge_parts[i].n_faces = 0;
  edge_parts.reset();
  connects.reset();
  for (CRib& r : ribs) r.reset();
  inner_points.reset();
  Points.reset();
  a_faces.reset();
  w_faces.reset();
  cvs.reset();
  for (CBrickFacet& f : facets) f.reset_edge_lists();
  for (SBrickGeomRecord& r : brick_geom) r.reset();
  cut = 0;
}

// Returns false when the brick could not be cut with the present settings, and run() then decides
// what to try next. Without ANATOM_ALL_GEOMETRIES only the geometry already in current_geometry is
// used, so the caller must have selected it.
bool CBrickAnatomizer::attempt_once() {
  stat->attempt = attempt;
  clear_instance();
  if ((options & ANATOM_ALL_GEOMETRIES) != 0) {
    for (int32_t g = 0; g < n_geometries; ++g) {
      if (!geometry_pass(g)) return false;
    }
    SelectGeometry(0);
  } else if (!geometry_pass(current_geometry)) {
    return false;
  }
  // A failed assembly ends only attempt 0. Attempt 1 goes on with the edge parts made so far,
  // since it needs them only to choose the dominant geometry.
  if (!assemble() && attempt == 0) return false;
  // This has to follow assemble(), which sets cut anew. make_whole drops the crossings and clears
  // cut but keeps the edge parts, and those are what find_dominant_geometry counts.
  if (attempt == 1) make_whole();
  if (cut && !build_cut_brick()) return false;
  // Not an else of the line above: merge_small_cvs can leave a single control volume and clear cut
  // while the cut brick is being built, and such a brick needs a dominant geometry too.
  if (!cut) find_dominant_geometry();
  return true;
}

bool CBrickAnatomizer::build_cut_brick() {
  // Each side is finished in turn, since the edge lists come from the assembled edge parts and the
  // a-faces from those lists. The control volumes are later grouped from the a-faces of all six
  // sides.
  for (int s = 0; s < 6; ++s) {
    facets[s].set_geometry(s, bounds);
    facets[s].build_edge_lists_from_edge_parts();
    if (!facets[s].build_a_faces()) return false;
  }
  if (!build_w_faces()) return false;
  build_cvs();
  if (stat->side_marker != -1) return false;
  if (!drop_double_w_faces_and_merge()) return false;
  junctions_break_cycles(*this);
  // Control volumes joined by w-faces must form a tree, and a tree of n nodes has n - 1 links:
  // three control volumes need exactly two w-faces. The later walk in region_side_sums relies on
  // this and gives up on a cycle.
  if (cvs_count_not_merged(cvs) != facews_count_not_done(w_faces) + 1) return false;
  if (!check_limits()) return false;
  if (!assign_w_faces() || !w_face_side_values()) return false;
  // Merging comes before numbering so that the numbers run without gaps over the control volumes
  // that remain.
  merge_small_cvs();
  number_cvs();
  return true;
}

// ---- the per-geometry pass ----
bool CBrickAnatomizer::geometry_pass(int32_t g) {
  SelectGeometry(g);
  collect_edge_lines();
  // The corners must take indices 0 to 7, so Points has to be empty here. Any nonzero set of mark
  // bits becomes 1. The rest of the code tells corners from crossings by index < 8.
  for (int c = 0; c < 8; ++c) set_corner_point(Points.append(), corners[c], corner_marks[c] != 0 ? 1 : 0);
  for (int e = 0; e < 12; ++e) {
    if (!append_crossings(e)) return false;
  }
  // Only the eight corners means that no edge is crossed, so this geometry does not cut the brick.
  // In a pass, cut speaks for the current geometry alone; assemble() later sets it for the whole
  // brick.
  if (Points.count == 8) make_whole();
  else cut = 1;
  for (int s = 0; cut && s < 6; ++s) {
    facets[s].set_geometry(s, bounds);
    // A side whose crossings give no consistent edge lists does not fail the brick. This geometry
    // is treated as uncut instead, and make_whole also discards the traces already made on earlier
    // sides.
    if (!facets[s].build_edge_lists_from_crossings()) {
      make_whole();
      break;
    }
    facets[s].trace_side();
  }
  // The record takes copies of the points and traces, so it must be built before the shared lists
  // are emptied for the next geometry.
  build_geometry_record(g);
  inner_points.reset();
  Points.reset();
  for (CBrickFacet& f : facets) f.reset_edge_lists();
  return true;
}

// Each edge's line of the current geometry, and each corner's parity bits
// along the lines through it.
void CBrickAnatomizer::collect_edge_lines() {
  const int32_t extent = int32_t{1} << (xsl.level - level);
  for (int e = 0; e < 12; ++e) {
    const int first = kEdgeCorners[e][0];
    int32_t at[3];
    for (int a = 0; a < 3; ++a) at[a] = position[a] + ((first >> a) & 1) * extent;
    // A line is found by the grid position of the edge's first corner and the edge's axis. The
    // private lookup names the geometry; the other one uses whichever geometry SelectGeometry
    // activated.
    edge_lines[e] = private_selection ? xsl_find_line_of(current_geometry, at, edge_axis(e))
                                      : xsl_find_line(at, edge_axis(e));
  }
  // The same snap distance is used in append_crossings. If the two differed, a crossing near a
  // corner could be counted both in the corner's mark and as a point, or in neither.
  const double snap[3] = {vertex_snap(0), vertex_snap(1), vertex_snap(2)};
  for (int c = 0; c < 8; ++c) corner_marks[c] = corner_region_bits(edge_lines, c, corners[c], snap, two_d_axis);
}

// Appends the edge's crossings one after another, so they form one unbroken run in Points from
// first_crossing on; build_geometry_record walks that run. A missing line means no crossings and
// is a success. The early break expects the line's coordinates in ascending order.
bool CBrickAnatomizer::append_crossings(int edge) {
  first_crossing[edge] = -1;
  const xs* line = edge_lines[edge];
  if (line == nullptr) return true;
  const int a = edge_axis(edge);
  const double lo = bounds[2 * a], hi = bounds[2 * a + 1];
  int32_t ordinal = 0;
  for (int32_t j = 0; j < line->n; ++j) {
    const double x = line->x[j];
    if (x < lo) continue;
    if (x > hi) break;
    if (x == lo || x == hi) {
      report_warning(0, kSource, __LINE__, "Ray-intersection point and brick vertex are equal.");
      continue;
    }
    // A crossing a rounding error away from a corner (a face lying in a
    // brick side, found by the ray tools a hair inside the edge) is taken
    // at the corner, as the corner's mark counts it.
    if (x - lo <= vertex_snap(a) || hi - x <= vertex_snap(a)) continue;
    // With several geometries, both members of a pair closer than the tolerance are skipped: at
    // tolerance 0.001, crossings at 1.0 and 1.0004 both go. Neighbours are looked up on the whole
    // line, so one of them may lie beyond this edge.
    const bool near_prev = j > 0 && std::fabs(x - line->x[j - 1]) <= tolerance[a];
    const bool near_next = j + 1 < line->n && std::fabs(line->x[j + 1] - x) <= tolerance[a];
    if (n_geometries > 1 && (near_prev || near_next)) continue;
    // Two successive crossings without a triangle, the second still below the upper corner, are
    // dropped together. The extra increment and the loop's own step past both, and removing a pair
    // leaves the alternation of the marks intact.
    if (line_triangle(line, j) == -1 && j + 1 < line->n && line_triangle(line, j + 1) == -1 &&
        line->x[j + 1] < hi) {
      ++j;
      continue;
    }
    // The ordinal counts only crossings that are kept, while j counts every entry of the line.
    if (!append_crossing(edge, line, j, ordinal++)) return false;
    if (first_crossing[edge] < 0) first_crossing[edge] = Points.count - 1;
  }
  return true;
}

// A crossing with a surface triangle needs the geometry's triangle data;
// without it the crossing cannot be placed on a face and the attempt fails.
bool CBrickAnatomizer::append_crossing(int edge, const xs* line, int32_t j, int32_t ordinal) {
  const int a = edge_axis(edge);
  const int32_t tind = line_triangle(line, j);
  if (tind != -1 && (triangles == nullptr || tind < 0 || tind >= triangles->TriangleCount())) {
    report_assertion(0, kSource, __LINE__, nullptr);
    return false;
  }
  CPoint& p = Points.append();
  // Starting from the corner makes the two coordinates across the edge bit-equal to the brick's
  // bounds; only the one along the edge comes from the line.
  for (int k = 0; k < 3; ++k) p.X[k] = corners[kEdgeCorners[edge][0]][k];
  p.X[a] = line->x[j];
  p.edge = edge;
  p.ordinal = ordinal;
  // The mark comes from the index on the whole line, not from the ordinal, so skipped crossings do
  // not upset it. Entry 3 gives 1, entry 4 gives 0.
  p.mark_before = j & 1;
  p.Tind = tind;
  p.face = tind == -1 ? -1 : triangles->m_FaceIndex[tind];
  p.u = (tind != -1 && xs_has_uv(line)) ? xs_uv(line, 2 * j) : 0;
  p.v = (tind != -1 && xs_has_uv(line)) ? xs_uv(line, 2 * j + 1) : 0;
  // Set as a flag rather than counted up. A w-face point without a triangle also makes
  // result_status return 2.
  if (tind == -1) stat->counters[ANATOM_CORRECTED_XSTACK] = 1;
  compute_normal(p);
  return true;
}

void CBrickAnatomizer::compute_normal(CPoint& p) const {
  const int a = edge_axis(p.edge);
  p.N[0] = p.N[1] = p.N[2] = 0;
  // The fallback normal points along the edge toward the stretch with mark 0: forward when the
  // stretch before the crossing has mark 1, backward otherwise. It stays in place when no surface
  // normal can be had.
  p.N[a] = p.mark_before != 0 ? 1 : -1;
  if (p.face >= 0 && triangles != nullptr && p.face < triangles->m_FaceInfo.count) {
    const SFaceInfo& info = triangles->m_FaceInfo[p.face];
    double n[3];
    // For this surface type the normal is computed from the triangle itself, whose three corners
    // take nine doubles. Other types ask the surface at the crossing's u and v.
    if (info.surfaceType == 4001) {
      if (report_assertion(calc_triangle_normal(&triangles->m_Triangles[9 * p.Tind], n) != nullptr,
                           kSource, __LINE__, nullptr)) {
        for (int k = 0; k < 3; ++k) p.N[k] = n[k];
      }
    } else if (info.surface != nullptr) {
      SSurfaceEvaluation ev{};
      bool evaluated = false;
      {
        // The lock covers only the evaluation, so other threads do not wait while the result is
        // checked and copied.
        const std::unique_lock<std::mutex> lock = anatomizer_surface_lock(info.surfaceType);
        evaluated = info.surface->Evaluate(p.u, p.v, 0, &ev) == 0;
      }
      if (report_assertion(evaluated, kSource, __LINE__, nullptr)) {
        // faceFlag turns the surface normal round. The normal is read from entries 3 to 5 of the
        // evaluation.
        const double sign = info.faceFlag != 0 ? -1 : 1;
        for (int k = 0; k < 3; ++k) p.N[k] = sign * ev.values[3 + k];
      }
    }
  }
  // In 2D the normal must lie in the plane, so its component along the 2D axis is removed and the
  // rest scaled to length 1: with axis 2, (0.6, 0, 0.8) becomes (1, 0, 0). A normal with nothing
  // left in the plane stays zero, which avoids dividing by zero.
  if (two_d_axis < 0) return;
  p.N[two_d_axis] = 0;
  const double len = std::hypot(p.N[(two_d_axis + 1) % 3], p.N[(two_d_axis + 2) % 3]);
  if (len == 0) return;
  for (double& n : p.N) n /= len;
}

// Geometry g's edge parts (mark 0 in its region) and its connections, one
// per trace.
void CBrickAnatomizer::build_geometry_record(int32_t g) {
  SBrickGeomRecord& rec = brick_geom[static_cast<size_t>(g)];
  rec.reset();
  for (int e = 0; e < 12; ++e) rec.first_crossing[e] = first_crossing[e];
  // All points are copied in order, so an index into Points is also valid in rec.points. The
  // connections below are joined with the one and registered in the other.
  for (int32_t i = 0; i < Points.count; ++i) rec.points.append().copy_crossing(Points[i]);
  for (int e = 0; e < 12; ++e) {
    const int32_t f = kEdgeCorners[e][0], l = kEdgeCorners[e][1];
    // A corner's edge field holds its mark here, and the second corner's mark decides the last
    // stretch of the edge.
    const int32_t last_mark = rec.points[l].edge != 0 ? 1 : 0;
    int32_t prev = f, ordinal = 0;
    if (first_crossing[e] < 0) {
      report_warning(rec.points[f].edge == rec.points[l].edge, kSource, __LINE__,
                     "Knot vertices have different types.");
    }
    // Each crossing closes the part that began at the previous point. An edge from corner 0 to
    // corner 1 with crossings 8 and 9 gives parts 0-8, 8-9 and, after the loop, 9-1. The test i >=
    // 8 also skips edges without crossings, whose start is -1. The geometry field of these parts
    // holds the mark 0 or 1, not a geometry index.
    for (int32_t i = first_crossing[e]; i >= 8 && i < rec.points.count && rec.points[i].edge == e; ++i) {
      report_warning(rec.points[i].ordinal == ordinal, kSource, __LINE__, "Points positions are different.");
      add_part(rec.points, rec.edge_parts, &rec.ribs[e], e, prev, i, rec.points[i].mark_before);
      prev = i;
      ++ordinal;
    }
    add_part(rec.points, rec.edge_parts, &rec.ribs[e], e, prev, l, last_mark);
  }
  for (int32_t k = 0; k < inner_points.count; ++k) {
    const CInnerPoints& line = inner_points[k];
    CConnect& c = rec.connects.append();
    c.join(Points, line.start, line.end);
    c.side = line.side;
    c.area_term = line.area_term;
    c.curvature = line.curvature;
    for (int d = 0; d < 3; ++d) c.middle[d] = line.middle[d];
    c.path.clear();
    for (const SPolylineItem& it : line.items) c.path.insert(c.path.end(), it.X, it.X + 3);
    rec.points[c.p0].add_connection(rec.connects.count - 1);
    rec.points[c.p1].add_connection(rec.connects.count - 1);
  }
}

// The new part goes to the end of the rib with the next ordinal, wherever it lies on the edge. A
// caller that inserts parts between others must therefore sort the rib before anything relies on
// its order. The part is also registered at both of its end points.
void CBrickAnatomizer::add_part(ca_list<CPoint>& pts, ca_list<CEdgePart>& parts, CRib* rib, int edge,
                                int32_t a, int32_t b, int32_t g) {
  CEdgePart& p = parts.append();
  p.set(edge, static_cast<int32_t>(rib->parts.size()), a, b, g);
  rib->parts.push_back(parts.count - 1);
  pts[a].add_edge_part(parts.count - 1);
  pts[b].add_edge_part(parts.count - 1);
}

// The majority of the corners' region marks stands for the whole brick.
void CBrickAnatomizer::make_whole() {
  int32_t outside = 0;
  for (int c = 0; c < 8 && c < Points.count; ++c) outside += Points[c].edge != 0;
  // A tie counts as mark 0: five corners with a nonzero field give 1, four give 0. Edge parts are
  // left alone, so a caller can still count them.
  const int32_t mark = outside > 8 - outside ? 1 : 0;
  for (int c = 0; c < 8 && c < Points.count; ++c) Points[c].edge = mark;
  for (int32_t& f : first_crossing) f = -1;
  if (Points.count > 8) Points.count = 8;
  inner_points.reset();
  cut = 0;
}

void CBrickAnatomizer::find_dominant_geometry() {
  // One entry more than there are geometries, since index n_geometries stands for the stretches
  // that no geometry claims.
  ca_vec<int32_t> counts(static_cast<size_t>(n_geometries + 1), 0);
  int32_t best = -1, best_count = 0;
  for (int32_t i = 0; i < edge_parts.count; ++i) {
    const int32_t g = edge_parts[i].geometry;
    if (g < 0 || g > n_geometries) {
      report_warning(0, kSource, __LINE__, "EdgePart has wrong geom index.");
      continue;
    }
    // The strict comparison lets the geometry that reaches a count first keep the lead. Parts of
    // geometries 0, 1, 1, 0 end at two each, and 1 wins because it got there first.
    if (++counts[static_cast<size_t>(g)] > best_count) {
      best = g;
      best_count = counts[static_cast<size_t>(g)];
    }
  }
  dominant_geometry = best < 0 ? n_geometries : best;
}

// ---- assembly over the geometries ----
bool CBrickAnatomizer::assemble() {
  edge_parts.reset();
  connects.reset();
  for (CRib& r : ribs) r.reset();
  Points.reset();
  // The field is -1 here so that a corner cannot be taken for a crossing of edge 0.
  for (int c = 0; c < 8; ++c) set_corner_point(Points.append(), corners[c], -1);
  if ((options & ANATOM_ALL_GEOMETRIES) != 0) {
    // Ascending order gives the lower index its precedence: later geometries only get what is
    // still uncovered, and the last step gives the remainder to index n_geometries.
    for (int32_t g = 0; g <= n_geometries; ++g) {
      if (g == n_geometries) fill_gaps(g);
      else if (g == 0) take_record(0);
      else if (!merge_record(g)) return false;
    }
    // The order matters: repair_connections corrects the geometry pairs, and the removal after it
    // judges each connection by that pair. Run the other way round, a connection with a pair still
    // to be corrected could be removed.
    junctions_set_pairs(*this);
    repair_connections();
    remove_unsupported_connections();
    if (!junctions_link(*this)) return false;
  } else {
    take_record(current_geometry);
    fill_gaps(current_geometry + 1);
  }
  report_assertion(edge_parts.count >= 12, kSource, __LINE__, nullptr);
  // An uncut brick has exactly one part on each of its twelve edges. A thirteenth part means that
  // some edge is divided.
  cut = edge_parts.count > 12 ? 1 : 0;
  return true;
}

// The brick copy of a record point (crossings are copied on first use).
static int32_t brick_point(CBrickAnatomizer& an, SBrickGeomRecord& rec, int32_t q) {
  // Corners carry the same number in the record and in the brick. A crossing is copied once, and
  // twin links the two copies in both directions, so parts and traces that share a crossing end at
  // the same brick point.
  if (q < 8) return q;
  if (rec.points[q].twin < 0) {
    an.Points.append().copy_crossing(rec.points[q]);
    rec.points[q].twin = an.Points.count - 1;
    an.Points.back().twin = q;
  }
  return rec.points[q].twin;
}

// p0 and p1 are brick point numbers, while src still carries those of its record. The new
// connection starts with the single geometry g; the one on its other side is added later. It must
// be registered at both ends, because w-faces are followed through the points' lists.
static void copy_connection(CBrickAnatomizer& an, const CConnect& src, int32_t p0, int32_t p1, int32_t g) {
  CConnect& c = an.connects.append();
  c.copy_from(src);
  c.p0 = p0;
  c.p1 = p1;
  c.add_geometry(g);
  an.Points[p0].add_connection(an.connects.count - 1);
  an.Points[p1].add_connection(an.connects.count - 1);
}

void CBrickAnatomizer::take_record(int32_t g) {
  if (g < 0 || g >= n_geometries) return;
  SBrickGeomRecord& rec = brick_geom[static_cast<size_t>(g)];
  for (int32_t i = 0; i < rec.points.count; ++i) rec.points[i].twin = i < 8 ? i : -1;
  for (int e = 0; e < 12; ++e) {
    for (int32_t k : rec.ribs[e].parts) {
      const CEdgePart& part = rec.edge_parts[k];
      // Only stretches with mark 0 belong to g. The others stay open for later geometries or for
      // fill_gaps.
      if (part.geometry != 0) continue;
      const int32_t a = brick_point(*this, rec, part.p0);
      const int32_t b = brick_point(*this, rec, part.p1);
      add_part(Points, edge_parts, &ribs[e], e, a, b, g);
    }
  }
  for (int32_t k = 0; k < rec.connects.count; ++k) {
    const CConnect& src = rec.connects[k];
    copy_connection(*this, src, brick_point(*this, rec, src.p0), brick_point(*this, rec, src.p1), g);
  }
}

// Where a record part of geometry g covers a stretch of its edge that no
// brick part covers yet, a part of g is inserted for that stretch; covered
// stretches keep their (lower) geometry.
bool CBrickAnatomizer::merge_record(int32_t g) {
  SBrickGeomRecord& rec = brick_geom[static_cast<size_t>(g)];
  // new_record and new_brick run in parallel: entry i of both is the same new crossing, in record
  // and in brick numbering. They live in the shared work vectors 0 and 1, which the functions
  // called from here must not use for anything else.
  ca_vec<int32_t>& new_record = work[0];
  ca_vec<int32_t>& new_brick = work[1];
  new_record.clear();
  new_brick.clear();
  for (int32_t i = 0; i < Points.count; ++i) Points[i].twin = i < 8 ? i : -1;
  for (int32_t i = 0; i < rec.points.count; ++i) rec.points[i].twin = i < 8 ? i : -1;
  for (int e = 0; e < 12; ++e) {
    for (int32_t k : rec.ribs[e].parts) {
      if (rec.edge_parts[k].geometry == 0) overlay_part(rec, k, g, new_record, new_brick);
    }
  }
  if (!merge_record_connections(rec, g, new_record, new_brick)) return false;
  // Parts of g were appended behind the existing ones, so the ribs are put back in order for the
  // next geometry.
  for (CRib& r : ribs) r.sort_along_edge(edge_parts, Points);
  return true;
}

// The brick point equal to record point q on the edge (matched both ways),
// or -1.
int32_t CBrickAnatomizer::match_on_rib(SBrickGeomRecord& rec, int32_t q, int edge) {
  if (q < 8) return q;
  if (rec.points[q].twin >= 0) return rec.points[q].twin;
  for (int32_t k : ribs[edge].parts) {
    for (int32_t b : {edge_parts[k].p0, edge_parts[k].p1}) {
      // Brick corners are never matched to a crossing, even one within the tolerance of the
      // corner. Such a crossing keeps its own point.
      if (b < 8 || CompareAlongEdge(Points[b].X[edge_axis(edge)], rec.points[q].X[edge_axis(edge)], edge) != 0)
        continue;
      rec.points[q].twin = b;
      Points[b].twin = q;
      return b;
    }
  }
  return -1;
}

// Brick point for a record crossing: its match, or a new copy noted in the
// two lists of new points.
int32_t CBrickAnatomizer::merged_point(SBrickGeomRecord& rec, int32_t q, int edge, ca_vec<int32_t>& new_record,
                                       ca_vec<int32_t>& new_brick) {
  const int32_t m = match_on_rib(rec, q, edge);
  if (m >= 0) return m;
  Points.append().copy_crossing(rec.points[q]);
  const int32_t b = Points.count - 1;
  rec.points[q].twin = b;
  Points[b].twin = q;
  new_record.push_back(q);
  new_brick.push_back(b);
  return b;
}

void CBrickAnatomizer::overlay_part(SBrickGeomRecord& rec, int32_t k, int32_t g, ca_vec<int32_t>& new_record,
                                   ca_vec<int32_t>& new_brick) {
  const CEdgePart part = rec.edge_parts[k];
  const int e = part.edge, a = edge_axis(e);
  // The walk below stops at the first part that starts beyond the stretch, which works only on a
  // sorted rib.
  ribs[e].sort_along_edge(edge_parts, Points);
  // Ends are compared as points: a crossing close to a corner still lies
  // inside the edge.
  auto compare = [&](int32_t p, double x, int32_t q, double y) {
    return compare_ends_along_edge(p, x, q, y, e, tolerance);
  };
  const double hi = rec.points[part.p1].X[a];
  // The uncovered stretches of [lo, hi] between the brick's parts on the rib;
  // `from` starts as the record point part.p0 and then follows brick points.
  double from = rec.points[part.p0].X[a];
  // from_index starts as a record number and later becomes a brick number. The comparison can take
  // both because corners have the same numbers in each.
  int32_t from_index = part.p0;
  // While this is -1, an open stretch starts at the record's own point. Once a brick part has been
  // passed, the next stretch starts at that part's end, and no new point is needed.
  int32_t from_point = -1;
  ca_vec<int32_t>& parts = rib_copy;
  // add_part appends to the rib's list, which could invalidate an iteration over it, so the loop
  // runs over a copy.
  parts.assign(ribs[e].parts.begin(), ribs[e].parts.end());
  // For a record part from 1 to 6 over a brick part from 2 to 4, the loop adds 1-2 and moves from
  // to 4, and the code after the loop adds 4-6. If a brick part reaches the end of the record
  // part, nothing is left and the function returns early.
  for (int32_t bk : parts) {
    const CEdgePart bp = edge_parts[bk];  // a copy: add_part below may grow edge_parts
    const double b0 = Points[bp.p0].X[a], b1 = Points[bp.p1].X[a];
    if (compare(bp.p1, b1, from_index, from) <= 0) continue;
    if (compare(bp.p0, b0, part.p1, hi) >= 0) break;
    if (compare(bp.p0, b0, from_index, from) > 0) {
      const int32_t p = from_point >= 0 ? from_point : merged_point(rec, part.p0, e, new_record, new_brick);
      add_part(Points, edge_parts, &ribs[e], e, p, bp.p0, g);
      note_shared_end(bp.p0, g);
    }
    from = b1;
    from_index = from_point = bp.p1;
    if (compare(from_index, from, part.p1, hi) >= 0) return;
  }
  if (compare(from_index, from, part.p1, hi) >= 0) return;
  const int32_t p = from_point >= 0 ? from_point : merged_point(rec, part.p0, e, new_record, new_brick);
  if (from_point >= 0) note_shared_end(from_point, g);
  add_part(Points, edge_parts, &ribs[e], e, p, merged_point(rec, part.p1, e, new_record, new_brick), g);
}

// An existing crossing that now also ends a part of g: its connections of
// one geometry take g as their second.
void CBrickAnatomizer::note_shared_end(int32_t point, int32_t g) {
  if (point < 8) return;
  report_warning(!Points[point].connections.empty(), kSource, __LINE__, "Point connection list is empty.");
  for (int32_t c : Points[point].connections) {
    if (connects[c].n_geometries == 1) connects[c].add_geometry(g);
  }
}

bool CBrickAnatomizer::merge_record_connections(SBrickGeomRecord& rec, int32_t g,
                                                const ca_vec<int32_t>& new_record,
                                                const ca_vec<int32_t>& new_brick) {
  for (int32_t k = 0; k < rec.connects.count; ++k) rec.connects[k].visited = 0;
  // The first loop handles traces that start at crossings new to the brick, the second those
  // between crossings that the brick already had. The visited flag keeps a trace from being copied
  // twice, once from each end.
  for (size_t i = 0; i < new_record.size(); ++i) {
    for (int32_t k : rec.points[new_record[i]].connections) {
      CConnect& src = rec.connects[k];
      if (src.visited) continue;
      src.visited = 1;
      const bool from_p0 = src.p0 == new_record[i];
      if (junctions_on && junction_find(*this, src, from_p0, g, &junction_hit)) {
        junctions_made = true;
        // The trace meets a lower geometry's trace inside the side: it ends
        // there, at a junction.
        const int32_t j = junction_make(*this, junction_hit);
        copy_connection(*this, src, new_brick[i], j, g);
        CConnect& c = connects.back();
        c.path.swap(junction_hit.clipped);
        // The new connection runs from the new point to the junction, whichever way the record's
        // trace ran. The data of end 0 must therefore come from the trace's end at this point, and
        // that of end 1 from the junction.
        c.Tind0 = from_p0 ? src.Tind0 : src.Tind1;
        c.face0 = from_p0 ? src.face0 : src.face1;
        c.uv0[0] = from_p0 ? src.uv0[0] : src.uv1[0];
        c.uv0[1] = from_p0 ? src.uv0[1] : src.uv1[1];
        c.Tind1 = Points[j].Tind;
        c.face1 = Points[j].face;
        c.uv1[0] = Points[j].u;
        c.uv1[1] = Points[j].v;
        // The terms copied from the source describe the whole trace, so they are computed again
        // for the clipped path.
        connection_path_terms(c);
        continue;
      }
      const int32_t far = src.other_end(new_record[i]);
      int32_t far_brick = rec.points[far].twin;
      // When the far end is not one of the new crossings, the trace is attached to a brick point
      // on the same edge. If there is none, assembly fails and run() falls back to its next
      // attempt.
      if (far_brick < 0 || !ca_contains(new_brick, far_brick)) {
        far_brick = find_point_on_same_edge(Points, rec.points[far]);
        if (far_brick < 0) {
          ++stat->counters[ANATOM_NO_CLOSEST_POINT];
          return false;
        }
        // The trace joins an existing point here, so connections on this side that have one
        // geometry so far get g as their other one.
        for (int32_t c : Points[far_brick].connections) {
          if (connects[c].side == src.side && connects[c].n_geometries == 1) connects[c].add_geometry(g);
        }
      }
      const bool forward = src.p0 == new_record[i];
      copy_connection(*this, src, forward ? new_brick[i] : far_brick, forward ? far_brick : new_brick[i], g);
    }
  }
  // Here b is a crossing the brick had before and q its counterpart in the record. A trace of g is
  // copied only if no connection already joins the same two points on the same side.
  for (int32_t b = 8; b < Points.count; ++b) {
    const int32_t q = Points[b].twin;
    if (q < 8 || ca_contains(new_brick, b)) continue;
    for (int32_t k : rec.points[q].connections) {
      CConnect& src = rec.connects[k];
      const int32_t far = rec.points[src.other_end(q)].twin;
      if (src.visited || far < 0 || Points[b].has_connection(far, src.side, connects)) continue;
      src.visited = 1;
      copy_connection(*this, src, src.p0 == q ? b : far, src.p0 == q ? far : b, g);
    }
    for (int32_t c : Points[b].connections) {
      CConnect& kc = connects[c];
      const int32_t far_record = Points[kc.other_end(b)].twin;
      // A brick connection whose two ends both have counterparts in g's record, with no trace of g
      // between them, takes g as its second geometry.
      if (kc.n_geometries >= 2 || far_record < 0) continue;
      if (!rec.points[q].has_connection(far_record, kc.side, rec.connects)) kc.add_geometry(g);
    }
  }
  return true;
}

void CBrickAnatomizer::fill_gaps(int32_t r) {
  const bool one_geometry = (options & ANATOM_ONE_GEOMETRY) != 0;
  // A gap is filled only if its start lies before its end by more than the comparison tolerates,
  // so no parts of zero length arise. With ANATOM_ONE_GEOMETRY a gap between two crossings is
  // filled whatever their distance.
  auto before = [&](int32_t a, int32_t b, int e) {
    if (one_geometry && point_is_crossing(a) && point_is_crossing(b)) return true;
    return compare_points_along_edge(Points, a, b, e, tolerance) == -1;
  };
  for (int e = 0; e < 12; ++e) {
    ca_vec<int32_t>& parts = rib_copy;
    parts.assign(ribs[e].parts.begin(), ribs[e].parts.end());
    int32_t prev = kEdgeCorners[e][0];
    // An edge from 0 to 10 with one part from 2 to 4 gains 0-2 and 4-10. An edge without parts
    // gets a single one from corner to corner.
    for (int32_t k : parts) {
      const int32_t p0 = edge_parts[k].p0;
      if (prev != p0 && before(prev, p0, e)) add_part(Points, edge_parts, &ribs[e], e, prev, p0, r);
      prev = edge_parts[k].p1;
    }
    const int32_t last = kEdgeCorners[e][1];
    if (prev != last && before(prev, last, e)) add_part(Points, edge_parts, &ribs[e], e, prev, last, r);
  }
  // Whatever still has one geometry borders the remainder, so r becomes its second.
  for (int32_t c = 0; c < connects.count; ++c) {
    if (connects[c].n_geometries == 1) connects[c].add_geometry(r);
  }
  for (CRib& rib : ribs) rib.sort_along_edge(edge_parts, Points);
}

// ---- connection repair ----
static bool other_connection_on_side(const CBrickAnatomizer& an, int32_t point, int32_t c) {
  for (int32_t k : an.Points[point].connections)
    if (k != c && an.connects[k].side == an.connects[c].side) return true;
  return false;
}

void CBrickAnatomizer::repair_connections() {
  for (int32_t i = 0; i < connects.count; ++i) {
    // Only a connection that is alone on its side at both ends is corrected. There the two edge
    // parts meeting at the crossing show which geometries it separates; with several connections
    // at a point they would not tell.
    CConnect& c = connects[i];
    if (c.n_geometries < 2 || other_connection_on_side(*this, c.p0, i) || other_connection_on_side(*this, c.p1, i))
      continue;
    for (int32_t end : {c.p0, c.p1}) {
      const CPoint& p = Points[end];
      if (p.n_edge_parts != 2) {
        report_warning(0, kSource, __LINE__, "Point doesn't have 2 edgeparts.");
        continue;
      }
      const int32_t gc = edge_parts[p.edge_parts[0]].geometry, gd = edge_parts[p.edge_parts[1]].geometry;
      int32_t& g0 = c.geometries[0];
      int32_t& g1 = c.geometries[1];
      // The geometry that agrees keeps its place and the other is replaced: the pair (1, 3) at a
      // point between parts of 1 and 2 becomes (1, 2). The second end then works on the pair as
      // the first end left it.
      if (gc == g0) g1 = gd;
      else if (gd == g1) g0 = gc;
      else if (gc == g1) g0 = gd;
      else if (gd == g0) g1 = gc;
    }
  }
}

static bool point_has_part_of(const CBrickAnatomizer& an, int32_t point, int32_t g) {
  const CPoint& p = an.Points[point];
  for (int k = 0; k < p.n_edge_parts; ++k)
    if (an.edge_parts[p.edge_parts[k]].geometry == g) return true;
  return false;
}

static bool point_has_other_connection_with(const CBrickAnatomizer& an, int32_t point, int32_t c, int32_t g) {
  for (int32_t k : an.Points[point].connections)
    if (k != c && an.connects[k].side == an.connects[c].side && an.connects[k].has_geometry(g)) return true;
  return false;
}

bool CBrickAnatomizer::connection_supported(int32_t c) {
  const CConnect& k = connects[c];
  for (int i = 0; i < k.n_geometries; ++i) {
    for (int32_t end : {k.p0, k.p1}) {
      // The break ends the test of this geometry at the first end that has an edge part of it, so
      // p1 is looked at only when p0 relies on another connection of the same side.
      if (point_has_part_of(*this, end, k.geometries[i])) break;
      if (!point_has_other_connection_with(*this, end, c, k.geometries[i])) return false;
    }
  }
  return true;
}

void CBrickAnatomizer::remove_unsupported_connections() {
  // The index stays put after a removal because the next connection has moved into its place. The
  // points refer to connections by index, so numbers above the removed one drop by one: after
  // removing 2, connection 4 is known as 3.
  for (int32_t c = 0; c < connects.count;) {
    if (connection_supported(c)) {
      ++c;
      continue;
    }
    ++stat->counters[ANATOM_REMOVED_CONNECTIONS];
    for (int32_t i = 0; i < Points.count; ++i) {
      Points[i].remove_connection(c);
      for (int32_t& k : Points[i].connections)
        if (k > c) --k;
    }
    for (int32_t k = c; k + 1 < connects.count; ++k) connects[k] = connects[k + 1];
    --connects.count;
  }
}

// ---- w-faces ----
static bool same_pair(const CConnect& a, const CConnect& b) {
  return a.n_geometries == b.n_geometries && a.geometries[0] == b.geometries[0] &&
         (a.n_geometries < 2 || a.geometries[1] == b.geometries[1]);
}

bool CBrickAnatomizer::build_w_faces() {
  for (int32_t c = 0; c < connects.count; ++c) connects[c].visited = 0;
  // The chain lists describe the connections of an earlier build and are filled again only if an
  // ambiguity needs them.
  chains_filled = false;
  // Each unused connection starts a closed loop, followed from crossing to crossing until it is
  // back at its first point. Every connection is used once, so each belongs to one w-face.
  for (int32_t first = 0; first < connects.count; ++first) {
    if (connects[first].visited) continue;
    const CConnect& start = connects[first];
    connects[first].visited = 1;
    CFaceW& fw = w_faces.append();
    const int32_t index = w_faces.count - 1;
    fw.geometries[0] = start.geometries[0];
    fw.geometries[1] = start.n_geometries > 1 ? start.geometries[1] : start.geometries[0];
    fw.add_point(start.p0, index);
    int32_t cur = start.p1, used = first;
    while (cur != start.p0) {
      fw.add_point(cur, index);
      // A loop that has collected as many points as the brick has, corners included, is not going
      // to close properly, so the attempt fails.
      if (static_cast<int32_t>(fw.points.size()) >= Points.count) return false;
      const int32_t next = choose_connection(index, cur, used, start);
      if (next < 0) return false;
      connects[next].visited = 1;
      cur = connects[next].other_end(cur);
      used = next;
    }
    report_assertion(fw.points.size() >= 2, kSource, __LINE__, nullptr);
  }
  return true;
}

// The connection that continues the w-face from `point`; -1 fails the
// attempt (no candidate at all, or an ambiguity that the chains leave).
int32_t CBrickAnatomizer::choose_connection(int32_t face, int32_t point, int32_t used, const CConnect& start) {
  ca_vec<int32_t>& candidates = work[2];
  ca_vec<int32_t>& same = work[3];
  candidates.clear();
  same.clear();
  for (int32_t c : Points[point].connections) {
    // A w-face passes from one side of the brick to another at a crossing, so the way on must lie
    // on a different side from the one just used.
    if (!connects[c].visited && connects[c].side != connects[used].side) candidates.push_back(c);
  }
  if (candidates.empty()) return -1;
  if (candidates.size() == 1) return candidates[0];
  for (int32_t c : candidates)
    if (same_pair(connects[c], start)) same.push_back(c);
  // No candidate has the starting pair, so agreement in one geometry must do. The first loop
  // accepts a matching second geometry only if the connection leads to another edge; the second
  // loop drops that condition.
  if (same.empty()) {
    for (int32_t c : candidates) {
      const CConnect& k = connects[c];
      const bool other_edge = Points[k.other_end(point)].edge != Points[point].edge;
      if (k.geometries[0] == start.geometries[0] || (k.geometries[1] == start.geometries[1] && other_edge)) return c;
    }
    for (int32_t c : candidates) {
      const CConnect& k = connects[c];
      if (k.geometries[0] == start.geometries[0] || k.geometries[1] == start.geometries[1]) return c;
    }
    report_assertion(0, kSource, __LINE__, nullptr);
    return candidates.back();
  }
  if (same.size() == 1) return same[0];
  if (!chains_filled) fill_chain_lists();
  // Several candidates have the right pair. The one to take leads back to the start, either
  // directly or to a point in the start's chain. If more than one does, the last is taken.
  const int32_t first_point = w_faces[face].points[0];
  int32_t found = -1;
  for (int32_t c : same) {
    const int32_t far = connects[c].other_end(point);
    if (far == first_point || ca_contains(Points[first_point].chain, far)) found = c;
  }
  if (found < 0) report_warning(0, kSource, __LINE__, "Couldn't construct FaceW.");
  return found;
}

// For each crossing with exactly two connections, the points reached by
// following connections both ways until a point without exactly two.
void CBrickAnatomizer::fill_chain_lists() {
  chains_filled = true;
  for (int32_t p = 8; p < Points.count; ++p) {
    CPoint& pt = Points[p];
    pt.chain.clear();
    if (pt.connections.size() != 2) continue;
    for (int32_t dir = 0; dir < 2; ++dir) {
      int32_t via = pt.connections[static_cast<size_t>(dir)];
      int32_t cur = connects[via].other_end(p);
      // In a closed ring the first direction collects all the other points and stops at p; the
      // second then finds its first point already listed and adds nothing.
      while (cur != p && !ca_contains(pt.chain, cur)) {
        pt.chain.push_back(cur);
        if (Points[cur].connections.size() != 2) break;
        // At a point with two connections the walk leaves by the one it did not come in on.
        via = Points[cur].connections[0] == via ? Points[cur].connections[1] : Points[cur].connections[0];
        cur = connects[via].other_end(cur);
      }
    }
  }
}

// ---- control volumes ----
void CBrickAnatomizer::build_cvs() {
  faceas_clear_marks(a_faces);
  const bool complete = n_geometries > 1 && (options & ANATOM_ONE_GEOMETRY) == 0;
  // Each round turns one group of a-faces into one control volume. The loop ends because
  // collecting a group marks its faces.
  while (faceas_has_unmarked(a_faces)) {
    CCv& cv = cvs.append();
    const int32_t index = cvs.count - 1;
    work[0].clear();
    faceas_collect_group(a_faces, work[0]);
    for (int32_t f : work[0]) {
      cv.add_a_face(f);
      a_faces[f].cv = index;
    }
    if (complete) cv.complete_points();
    // Only the first control volume over the limit is noted. build_cut_brick checks the marker
    // right after this function and gives up the attempt.
    if (stat->side_marker == -1 && cv.max_faces_per_side() > ANATOM_SIDE_FACE_LIMIT) stat->side_marker = cv.geometry;
  }
}

bool CBrickAnatomizer::drop_double_w_faces_and_merge() {
  const int32_t n_cv = cvs_count_not_merged(cvs);
  // A tree has one w-face fewer than control volumes, so as many or more means that some are
  // surplus. With 4 w-faces and 3 control volumes the excess is 2. If a w-face contains exactly
  // that many others, those are dropped and the search ends; otherwise the containing w-face
  // itself goes and the search continues.
  if (facews_count_not_done(w_faces) >= n_cv) {
    for (int32_t i = 0; i < w_faces.count; ++i) {
      ca_vec<int32_t>& inside = work[4];
      inside.clear();
      for (int32_t j = 0; j < w_faces.count; ++j) {
        if (j != i && !w_faces[j].done && w_faces[i].contains_all(w_faces[j].points)) inside.push_back(j);
      }
      if (inside.empty()) continue;
      const int32_t excess = facews_count_not_done(w_faces) - n_cv + 1;
      if (static_cast<int32_t>(inside.size()) == excess) {
        for (int32_t j : inside) w_faces[j].done = 1;
        break;
      }
      w_faces[i].done = 1;
    }
  }
  if (cvs_count_not_merged(cvs) > facews_count_not_done(w_faces) + 1) return merge_cvs_of_one_geometry();
  return true;
}

// Cvs of one geometry that no w-face separates are merged, into the one
// with the fewest a-faces, until cvs = w-faces + 1.
bool CBrickAnatomizer::merge_cvs_of_one_geometry() {
  auto in_use = [&]() { return cvs_count_not_merged(cvs); };
  auto wanted = [&]() { return facews_count_not_done(w_faces) + 1; };
  // A geometry with n control volumes can give up n - 1 of them: three of geometry 0 and two of
  // geometry 1 allow 3 merges. If that is not enough, the function fails before it has changed
  // anything.
  int32_t mergeable = 0;
  for (int32_t g = 0; g < n_geometries; ++g) {
    int32_t n = 0;
    for (int32_t i = 0; i < cvs.count; ++i) n += !cvs[i].merged && cvs[i].geometry == g;
    if (n > 0) mergeable += n - 1;
  }
  if (mergeable < in_use() - wanted()) {
    ++stat->counters[ANATOM_FAILED_CV_MERGING];
    return false;
  }
  auto fewest = [&](int32_t g, int32_t skip) {
    int32_t best = -1;
    for (int32_t i = 0; i < cvs.count; ++i) {
      if (cvs[i].merged || cvs[i].geometry != g || i == skip) continue;
      if (best < 0 || cvs[i].a_faces.size() < cvs[best].a_faces.size()) best = i;
    }
    return best;
  };
  for (int32_t g = 0; g < n_geometries && in_use() > wanted(); ++g) {
    const int32_t target = fewest(g, -1);
    for (int32_t other = fewest(g, target); target >= 0 && other >= 0 && in_use() > wanted();
         other = fewest(g, target)) {
      cvs[target].merge(target, other);
    }
  }
  return in_use() == wanted();
}

// The stored structure keeps these counts and indices in bytes, and fill_brick_structure narrows
// them without a further check, so a brick that is too complex has to be refused here.
bool CBrickAnatomizer::check_limits() {
  bool over = a_faces.count > ANATOM_ELEMENT_LIMIT || facews_count_not_done(w_faces) > ANATOM_ELEMENT_LIMIT ||
              cvs_count_not_merged(cvs) > ANATOM_ELEMENT_LIMIT;
  for (const CRib& r : ribs) over = over || static_cast<int32_t>(r.parts.size()) > ANATOM_ELEMENT_LIMIT;
  if (over) stat->limit = 1;
  return !over;
}

// ---- w-faces to cvs ----
bool CBrickAnatomizer::assign_w_faces() {
  bool dropped = false;
  for (int32_t i = 0; i < w_faces.count; ++i) dropped = dropped || w_faces[i].done;
  // One w-face between two control volumes leaves no choice, so no scoring is needed.
  if (cvs.count == 2 && !cvs[0].merged && !cvs[1].merged && !dropped && w_faces.count == 1) {
    w_faces[0].n_cv = 0;
    w_faces[0].add_cv(0);
    w_faces[0].add_cv(1);
    cvs[0].w_faces.assign(1, 0);
    cvs[1].w_faces.assign(1, 0);
    return true;
  }
  // The first pass goes by shared points alone. If it gives a contradiction, the second admits
  // only control volumes whose geometry the w-face separates. Each pass clears the links of the
  // one before.
  return assignment_pass(false) || assignment_pass(true);
}

bool CBrickAnatomizer::assignment_pass(bool by_geometry) {
  for (int32_t i = 0; i < w_faces.count; ++i) w_faces[i].n_cv = 0;
  for (int32_t i = 0; i < cvs.count; ++i) cvs[i].w_faces.clear();
  for (int32_t w = 0; w < w_faces.count; ++w) {
    CFaceW& fw = w_faces[w];
    if (fw.done) continue;
    int32_t best = -1, second = -1, best_score = 0, second_score = 0;
    for (int32_t i = 0; i < cvs.count; ++i) {
      if (cvs[i].merged || (by_geometry && !fw.separates_geometry(cvs[i].geometry))) continue;
      const int32_t score = cvs[i].count_shared_points(w);
      if (best < 0) {
        best = i;
        best_score = score;
        continue;
      }
      if (second < 0) {
        second = i;
        second_score = score;
        continue;
      }
      // The swap keeps the weaker of the two in second, where the next candidate can displace it.
      // Scores 2, 5, 4 give best 2 and second 5, then a swap, and 4 replaces the 2. The final
      // order of the two does not matter, since both are linked.
      if (second_score > best_score) {
        std::swap(best, second);
        std::swap(best_score, second_score);
      }
      const bool fits = fw.separates_geometry(cvs[i].geometry);
      // On equal scores a control volume whose geometry the w-face separates displaces one whose
      // geometry it does not.
      if (score > second_score ||
          (score == second_score && fits && !fw.separates_geometry(cvs[second].geometry))) {
        second = i;
        second_score = score;
      } else if (score == second_score && score == best_score && fits &&
                 !fw.separates_geometry(cvs[best].geometry)) {
        best = i;
        best_score = score;
      }
    }
    if (best < 0 || second < 0 || cvs[best].geometry == cvs[second].geometry) return false;
    fw.add_cv(best);
    fw.add_cv(second);
    cvs[best].add_w_face(w);
    cvs[second].add_w_face(w);
  }
  // Two w-faces between the same two control volumes would close a cycle, so such an assignment is
  // rejected.
  for (int32_t a = 0; a < w_faces.count; ++a) {
    for (int32_t b = a + 1; b < w_faces.count; ++b) {
      const CFaceW& x = w_faces[a];
      const CFaceW& y = w_faces[b];
      if (x.done || y.done) continue;
      if ((x.cv[0] == y.cv[0] && x.cv[1] == y.cv[1]) || (x.cv[0] == y.cv[1] && x.cv[1] == y.cv[0])) return false;
    }
  }
  return true;
}

// Adds up the side fractions of all control volumes on one side of the w-face except, by walking
// from cv over the other w-faces. Reaching a control volume a second time means that the links are
// not a tree; the result is then false and the sums are incomplete.
bool CBrickAnatomizer::region_side_sums(int32_t cv, int32_t except, double sums[6]) {
  for (int s = 0; s < 6; ++s) sums[s] = 0;
  ca_vec<int32_t>& seen = work[5];
  ca_vec<int32_t>& stack = work[6];
  // via runs in parallel with stack and holds the w-face through which each control volume was
  // entered, so the walk does not go straight back and mistake that for a cycle.
  ca_vec<int32_t>& via = work[7];
  seen.assign(1, cv);
  stack.assign(1, cv);
  via.assign(1, except);
  while (!stack.empty()) {
    const int32_t c = stack.back();
    const int32_t from = via.back();
    stack.pop_back();
    via.pop_back();
    for (int s = 0; s < 6; ++s) sums[s] += cvs[c].side_fractions[s];
    for (int32_t w : cvs[c].w_faces) {
      if (w == except || w == from || w_faces[w].done) continue;
      if (!report_assertion(w_faces[w].n_cv == 2, kSource, __LINE__, nullptr)) continue;
      const int32_t next = w_faces[w].cv[0] == c ? w_faces[w].cv[1] : w_faces[w].cv[0];
      if (ca_contains(seen, next)) return false;
      seen.push_back(next);
      stack.push_back(next);
      via.push_back(w);
    }
  }
  return true;
}

bool CBrickAnatomizer::w_face_side_values() {
  for (int32_t w = 0; w < w_faces.count; ++w) {
    CFaceW& fw = w_faces[w];
    if (fw.done) continue;
    if (!report_assertion(fw.n_cv == 2, kSource, __LINE__, nullptr)) continue;
    current_fw = w;
    fw.classify_edges();
    // The side values describe the region of the lower geometry index. If that control volume has
    // only this one w-face, it is the whole region and no walk is needed.
    const int32_t lower = cvs[fw.cv[1]].geometry < cvs[fw.cv[0]].geometry ? fw.cv[1] : fw.cv[0];
    double values[6];
    if (cvs[lower].w_faces.size() == 1) {
      for (int s = 0; s < 6; ++s) values[s] = cvs[lower].side_fractions[s];
    } else if (!region_side_sums(lower, w, values)) {
      return false;
    }
    fw.finish(values, options);
  }
  return true;
}

static double total_of(const double v[6]) { return v[0] + v[1] + v[2] + v[3] + v[4] + v[5]; }

// A U-shaped w-face whose smaller side is one cv with no other U-shaped
// w-face: that cv joins the other and the w-face goes.
void CBrickAnatomizer::merge_small_cvs() {
  for (int32_t w = 0; w < w_faces.count; ++w) {
    CFaceW& fw = w_faces[w];
    if (fw.done || !fw.is_u_shaped() || fw.n_cv != 2) continue;
    double a[6], b[6];
    region_side_sums(fw.cv[0], w, a);
    region_side_sums(fw.cv[1], w, b);
    const int32_t c0 = fw.cv[0], c1 = fw.cv[1];
    int32_t keep = -1, gone = -1;
    // The smaller side goes only if this is its one U-shaped w-face. With equal totals neither is
    // smaller and both stay.
    if (total_of(b) < total_of(a) && cvs[c1].count_u_shaped_w_faces() == 1) {
      keep = c0;
      gone = c1;
    } else if (total_of(b) > total_of(a) && cvs[c0].count_u_shaped_w_faces() == 1) {
      keep = c1;
      gone = c0;
    }
    if (keep < 0) continue;
    cvs[keep].merge(keep, gone);
    cvs[keep].remove_w_face_links(w);
    fw.done = 1;
  }
  // With one control volume left nothing is divided any more. make_whole clears cut, and
  // attempt_once then chooses a dominant geometry.
  if (cvs_count_not_merged(cvs) == 1) make_whole();
}

void CBrickAnatomizer::number_cvs() {
  int32_t n = 0;
  // Going through the geometries in ascending order, the remainder n_geometries included, makes
  // the stored geometry indices never decrease. fill_brick_structure checks that order.
  for (int32_t g = 0; g <= n_geometries; ++g) {
    for (int32_t i = 0; i < cvs.count; ++i)
      if (!cvs[i].merged && cvs[i].geometry == g) cvs[i].number = n++;
  }
}

// ---- the result on the brick ----
int32_t CBrickAnatomizer::MakeBrickStructure(SBrickGeom* slot) {
  // The old content is freed first and the slot reads -2 until a result is stored. The function
  // returns 0 or -1 when the slot gets a geometry index, and 1 or 2 when it gets a structure.
  brickstruct_release_slot(slot, -2);
  const bool merge_on = merge_request != nullptr && merge_request[0] != 0;
  if (merge_on) merge_all_cvs(merge_request[1]);
  // Read a second time because merge_all_cvs can withdraw the request.
  const bool request_on = merge_request != nullptr && merge_request[0] != 0;
  // An uncut brick normally needs no structure. It gets one only when a merge was requested and it
  // has more than six a-faces, that is, when some side is divided.
  if (!cut && (a_faces.count < 7 || !request_on)) {
    slot->set_index(dominant_geometry);
    return get_geometry_sign(dominant_geometry) == -1 ? -1 : 0;
  }
  CBrickStruct* s = brickstruct_alloc(mem__ca_c_brickanatomizer__m_MBrick);
  if (s == nullptr) {
    slot->set_index(dominant_geometry);
    return get_geometry_sign(dominant_geometry) == -1 ? -1 : 0;
  }
  // The slot owns the structure before it is filled, so one left incomplete by a failed allocation
  // is still freed with the slot.
  slot->set_structure(s);
  fill_brick_structure(s);
  return result_status();
}

void CBrickAnatomizer::merge_all_cvs(int32_t geometry) {
  if (cvs_count_not_merged(cvs) < 2) return;
  int32_t kept = -1;
  for (int32_t i = 0; i < cvs.count; ++i) {
    if (cvs[i].merged) continue;
    if (kept < 0) {
      kept = i;
      cvs[i].geometry = geometry;
      cvs[i].number = 0;
    } else {
      cvs[i].merged = 1;
    }
  }
  if (kept < 0) {
    report_assertion(0, kSource, __LINE__, "Making one cv failed.");
    merge_request[0] = 0;
    cut = 0;
    dominant_geometry = geometry;
    return;
  }
  // With a single control volume there is nothing left to separate, so no w-face is written and
  // every a-face is given to the kept one.
  for (int32_t w = 0; w < w_faces.count; ++w) w_faces[w].done = 1;
  for (int32_t f = 0; f < a_faces.count; ++f) a_faces[f].cv = kept;
}

static bool fill_w_face_item(MFACE_W& item, const CFaceW& fw, const ca_list<CCv>& cvs) {
  const CCv& a = cvs[fw.cv[0]];
  const CCv& b = cvs[fw.cv[1]];
  // The larger geometry index goes to cv0, as the structure requires; on a tie the w-face's own
  // order stays.
  const bool first_larger = a.geometry >= b.geometry;
  item.cv0 = static_cast<uint8_t>(first_larger ? a.number : b.number);
  item.cv1 = static_cast<uint8_t>(first_larger ? b.number : a.number);
  for (int k = 0; k < 5; ++k) item.surface[k] = fw.surface[k];
  for (int k = 0; k < 12; ++k) {
    item.edge_data[k] = fw.edge_data[k];
    item.edge_state[k] = fw.edge_state[k];
  }
  if (!item.init_refs(static_cast<int32_t>(fw.references.size()))) return false;
  for (int32_t k = 0; k < item.n_refs; ++k) {
    item.ref_ids[k] = fw.references[static_cast<size_t>(k)];
    item.ref_weights[k] = fw.weights[static_cast<size_t>(k)];
  }
  return true;
}

void CBrickAnatomizer::fill_brick_structure(CBrickStruct* s) {
  const int32_t n_cv = cvs_count_not_merged(cvs);
  s->mcv_geom_ind = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(n_cv), 4, mem__ca_c_brickanatomizer__m_MBrick_mcv_geom_ind));
  if (s->mcv_geom_ind == nullptr) return;
  // The count is set only once its array exists, so a structure abandoned here never claims
  // entries it lacks.
  s->n_cv = static_cast<uint8_t>(n_cv);
  for (int32_t i = 0; i < cvs.count; ++i) {
    if (!cvs[i].merged && cvs[i].number >= 0 && cvs[i].number < n_cv) s->mcv_geom_ind[cvs[i].number] = cvs[i].geometry;
  }
  for (int32_t i = 1; i < n_cv; ++i) {
    report_assertion(s->mcv_geom_ind[i - 1] <= s->mcv_geom_ind[i], kSource, __LINE__, "Invalid order of cv in brick.");
  }
  const int32_t n_w = facews_count_not_done(w_faces);
  s->mface_w = static_cast<MFACE_W*>(m_calloc(static_cast<uint32_t>(n_w), sizeof(MFACE_W), mem__ca_c_brickanatomizer__pFaceWs));
  for (int32_t w = 0; s->mface_w != nullptr && w < w_faces.count; ++w) {
    // n_w advances only for a completely filled item. If its references cannot be allocated, the
    // next w-face takes the same place.
    if (!w_faces[w].done && fill_w_face_item(s->mface_w[s->n_w], w_faces[w], cvs)) ++s->n_w;
  }
  s->mface_a = static_cast<MFACE_A*>(m_calloc(static_cast<uint32_t>(a_faces.count), sizeof(MFACE_A), mem__ca_c_brickanatomizer__MFACE_A_pFaceAs));
  for (int32_t f = 0; s->mface_a != nullptr && f < a_faces.count; ++f) {
    const CFaceA& fa = a_faces[f];
    MFACE_A& item = s->mface_a[f];
    item.init();
    // The a-face holds its area as a fraction of the side, so it is scaled by the side's area
    // here.
    item.area = facets[fa.side].side_area * fa.area;
    for (int k = 0; k < 3; ++k) item.crd[k] = fa.crd[k];
    item.cv = static_cast<uint8_t>(cvs[fa.cv].number);
    s->n_a = static_cast<uint8_t>(f + 1);
  }
  // The twelve ribs share one block: count each rib's edge parts first.
  uint8_t counts[12];
  for (int e = 0; e < 12; ++e) {
    // Each edge part is met by one a-face on either side of the edge, so half the meetings is the
    // number of parts: three parts give 6 and thus 3. The result is held within a byte.
    int32_t incidences = 0;
    for (int32_t k : ribs[e].parts) incidences += edge_parts[k].n_faces;
    const int32_t count = incidences / 2;
    counts[e] = static_cast<uint8_t>(count > 0 ? (count < 255 ? count : 255) : 0);
  }
  if (!s->alloc_ribs(counts, mem__ca_c_brickanatomizer__rib_fa_ind)) return;
  for (int e = 0; e < 12; ++e) fill_rib(s, e);
}

void CBrickAnatomizer::fill_rib(CBrickStruct* s, int e) {
  const int32_t count = s->rib_count[e];
  if (count <= 0) return;
  for (int32_t k : ribs[e].parts) {
    const CEdgePart& part = edge_parts[k];
    if (!report_assertion(part.ordinal >= 0 && part.ordinal < count, kSource, __LINE__, nullptr)) continue;
    for (int i = 0; i < part.n_faces; ++i) {
      // Each part has two bytes at twice its ordinal, the first for the edge's first side. For
      // ordinal 2 an a-face on the second side goes to byte 5.
      const int slot = a_faces[part.faces[i]].side == kAnatomEdgeSides[e][0] ? 0 : 1;
      s->rib_fa_ind[e][2 * part.ordinal + slot] = static_cast<uint8_t>(part.faces[i]);
    }
  }
}

int32_t CBrickAnatomizer::result_status() const {
  // 2 reports that a remaining w-face passes through a point without a surface triangle, 1 that
  // all their points have one. Dropped w-faces do not count.
  for (int32_t w = 0; w < w_faces.count; ++w) {
    if (w_faces[w].done) continue;
    for (int32_t p : w_faces[w].points)
      if (Points[p].Tind == -1) return 2;
  }
  return 1;
}
