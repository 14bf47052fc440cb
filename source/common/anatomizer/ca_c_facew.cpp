// W-face computations (see the header): edge classification, normal,
// centre, U-shaped centre, dominant geometry and references.
#include "common/anatomizer/ca_c_facew.h"

#include <cmath>
#include <vector>

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/anatomizer/ff_inertia_center.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_polygon.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/v_frame_utils.h"

namespace {

// Turns the closed chain of points of a w-face into the numbers that describe it: the state of
// each brick edge, a unit normal, a centre, the geometry that gives most of its outline, surface
// data and weighted references. classify_edges works from the points alone and hands over to
// u_shaped_centre when no edge tells the two sides apart; the edge arrays then hold other content.
// finish takes the six side values and runs the remaining steps in a fixed order, as the choice of
// geometry fills in the point data that the later steps read. All of them share the instance
// g_pAnatomizer and its scratch lists.
const char kSource[] = "source/common.src/ca_c_facew";
// Side values this close outside [0, 1] are put on the bound.
constexpr double kValueSnap = 1e-12;
// A normal shorter than this is no direction.
constexpr double kTinyNormal = 1e-40;
// Centre coordinates of a U-shaped face this close to a bound are put on it.
constexpr double kCentreSnap = 2.220446049250313e-14;

// Edge states beside kEdgeUnclassified. If an edge's first corner is its low end, edge_data is the
// fraction of the edge on the positive side in all four: 1 and 0 for the whole states, a value
// between for the crossed ones.
enum : uint8_t { kWholePositive = 1, kCrossedMarked = 2, kCrossedOther = 3, kWholeNegative = 4 };

// Rounding in the weighted means can leave a centre a hair outside the brick, so a coordinate
// within kCentreSnap of a bound is put on it before the range test. One that lies further out is
// reported with the message but kept.
void snap_into_box(const double bounds[6], double c[3], const char* message) {
  for (int k = 0; k < 3; ++k) {
    const double lo = bounds[2 * k], hi = bounds[2 * k + 1];
    if (std::fabs(c[k] - lo) < kCentreSnap) c[k] = lo;
    if (std::fabs(c[k] - hi) < kCentreSnap) c[k] = hi;
    report_assertion(c[k] >= lo && c[k] <= hi, kSource, __LINE__, message);
  }
}

// 0 at the lower bound and 1 at the upper: on an edge from 2 to 6, a crossing at 3 gives 0.25.
// Callers first make sure that p.edge is 0 to 11.
double edge_fraction(const CBrickAnatomizer& an, const CPoint& p) {
  const int a = edge_axis(p.edge);
  return (p.X[a] - an.bounds[2 * a]) / (an.bounds[2 * a + 1] - an.bounds[2 * a]);
}

double brick_side_area(const CBrickAnatomizer& an, int axis) {
  const int b = (axis + 1) % 3, c = (axis + 2) % 3;
  return (an.bounds[2 * b + 1] - an.bounds[2 * b]) * (an.bounds[2 * c + 1] - an.bounds[2 * c]);
}

// Area-weighted mean of the centres of the cv's own a-faces.
void cv_face_centre(const CBrickAnatomizer& an, const CCv& cv, double c[3]) {
  double total = 0;
  c[0] = c[1] = c[2] = 0;
  for (int32_t f : cv.a_faces) {
    const CFaceA& fa = an.a_faces[f];
    const double w = fa.area * an.facets[fa.side].side_area;
    total += w;
    for (int k = 0; k < 3; ++k) c[k] += w * fa.crd[k];
  }
  // A volume without a-faces is reported here and leaves c at the origin, instead of dividing by
  // zero.
  if (!report_assertion(total > 0, kSource, __LINE__, nullptr)) return;
  for (int k = 0; k < 3; ++k) c[k] /= total;
}

void brick_centre(const double bounds[6], double c[3]) {
  for (int k = 0; k < 3; ++k) c[k] = 0.5 * (bounds[2 * k] + bounds[2 * k + 1]);
}

double sum6(const double v[6]) { return v[0] + v[1] + v[2] + v[3] + v[4] + v[5]; }

}  // namespace

void CFaceW::add_point(int32_t point, int32_t self) {
  points.push_back(point);
  // The link leads from the point back to its face; a point added to a second face keeps only the
  // later link.
  g_pAnatomizer->Points[point].fw_link = self;
}

void CFaceW::add_cv(int32_t index) {
  // cv has two slots, so a third volume is reported and dropped.
  if (!report_assertion(n_cv < 2, kSource, __LINE__, nullptr)) return;
  cv[n_cv++] = index;
}

bool CFaceW::contains_all(const ca_vec<int32_t>& list) const {
  for (int32_t p : list)
    if (!ca_contains(points, p)) return false;
  return true;
}

void CFaceW::classify_edges() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  int32_t crossed[12] = {}, marked[12] = {}, other[12] = {};
  // A face that ends at a line where three media meet inside the brick does
  // not reach every edge: the signs of its corners may disagree along an
  // edge that it does not cross.
  bool ends_inside = false;
  for (int32_t i : points) ends_inside = ends_inside || point_is_junction(an.Points, i);
  for (int e = 0; e < 12; ++e) {
    edge_state[e] = kEdgeUnclassified;
    edge_data[e] = 0;
  }
  for (int32_t i : points) {
    const CPoint& p = an.Points[i];
    // Junctions carry edge -1 and mark_before -1; they say nothing about the brick's corners and
    // are passed over.
    if (p.edge < 0 || p.edge > 11 || p.mark_before < 0) continue;
    const double t = edge_fraction(an, p);
    const bool is_marked = p.mark_before == 1;
    edge_state[p.edge] = is_marked ? kCrossedMarked : kCrossedOther;
    edge_data[p.edge] = is_marked ? 1 - t : t;
    ++(is_marked ? marked : other)[p.edge];
    ++crossed[p.edge];
  }
  for (int e = 0; e < 12; ++e) {
    // An even number of crossings leaves both corners on the same side, so the edge is classified
    // later from its corners. An odd number changes sides once overall: 2 marked and 1 other give
    // kCrossedMarked, 1 marked and 2 other give kCrossedOther.
    if (crossed[e] < 2) continue;
    if (crossed[e] % 2 == 0) {
      edge_state[e] = kEdgeUnclassified;
      edge_data[e] = 0;
    } else {
      edge_state[e] = marked[e] <= other[e] ? kCrossedOther : kCrossedMarked;
    }
  }
  int sign[8] = {};
  for (int e = 0; e < 12; ++e) {
    if (edge_state[e] != kCrossedMarked && edge_state[e] != kCrossedOther) continue;
    // The two sides of the face are -1 and 1, and 0 is not known yet. A marked crossing puts the
    // edge's first corner at -1 and its second at 1, any other crossing the reverse.
    const int first = edge_state[e] == kCrossedMarked ? -1 : 1;
    sign[kEdgeCorners[e][0]] = first;
    sign[kEdgeCorners[e][1]] = -first;
  }
  // Signs spread from the known corners along the brick's edges, one edge per pass. A corner still
  // at 0 ends no edge with a net crossing, so it lies on the same side as its neighbours and can
  // copy their sign.
  for (;;) {
    int unknown = 0;
    for (int s : sign) unknown += s == 0;
    // No edge has a net crossing, so the corners cannot tell the sides apart. Every edge_state is
    // still kEdgeUnclassified here, and is_u_shaped relies on that for edge 0.
    if (unknown == 8) {
      u_shaped_centre();
      return;
    }
    if (unknown == 0) break;
    int next[8];
    for (int c = 0; c < 8; ++c) {
      next[c] = sign[c];
      for (int k = 0; k < 3 && next[c] == 0; ++k) {
        const int e = kCornerEdges[c][k];
        // One end of e is the corner itself, still 0, so whichever end is not 0 gives the
        // neighbour's sign.
        next[c] = sign[kEdgeCorners[e][0]] != 0 ? sign[kEdgeCorners[e][0]] : sign[kEdgeCorners[e][1]];
      }
    }
    // The new signs are copied back only after the pass, so the result of a pass does not depend
    // on the order of the corners.
    for (int c = 0; c < 8; ++c) sign[c] = next[c];
  }
  for (int e = 0; e < 12; ++e) {
    if (edge_state[e] != kEdgeUnclassified) continue;
    const int a = sign[kEdgeCorners[e][0]], b = sign[kEdgeCorners[e][1]];
    if (a < 0 && b < 0) {
      edge_state[e] = kWholeNegative;
      edge_data[e] = 0;
    } else if (a > 0 && b > 0) {
      edge_state[e] = kWholePositive;
      edge_data[e] = 1;
    } else if (ends_inside) {
      // beyond the face's end the edge counts whole on its first corner's side
      edge_state[e] = a > 0 ? kWholePositive : kWholeNegative;
      edge_data[e] = a > 0 ? 1 : 0;
    } else {
      // Corners of unequal sign without a net crossing between them do not fit a face that cuts
      // right through the brick; the edge is reported and stays unclassified.
      report_assertion(0, kSource, __LINE__, nullptr);
    }
  }
}

// The centre lies between the centres of the two volumes, each weighted
// with the other's covered side area.
void CFaceW::u_shaped_centre() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  if (an.stat != nullptr) an.stat->u_shaped = 1;
  double sums[2][6] = {};
  double totals[2] = {0, 0};
  double centres[2][3] = {};
  for (int k = 0; k < 2 && k < n_cv; ++k) {
    an.region_side_sums(cv[k], an.current_fw, sums[k]);
    totals[k] = sum6(sums[k]);
    cv_face_centre(an, an.cvs[cv[k]], centres[k]);
    snap_into_box(an.bounds, centres[k], "CFaceW::CalculateUShapedCrd(). Detects wrong values for cv crd.");
  }
  double centre[3];
  const double total = totals[0] + totals[1];
  if (total > 0) {
    // With totals 1 and 3 the centre is 0.75 of the first volume's centre plus 0.25 of the
    // second's, so it lies nearer the volume that covers less of the brick's sides.
    for (int k = 0; k < 3; ++k) centre[k] = (centres[0][k] * totals[1] + centres[1][k] * totals[0]) / total;
  } else {
    brick_centre(an.bounds, centre);
  }
  snap_into_box(an.bounds, centre, "CFaceW::CalculateUShapedCrd(). Detects wrong values for w-faces crd.");
  // The volume with the smaller total, or the first on a tie. Its centre goes to edge_data[0] to
  // [2] and the face's centre to [3] to [5], where calculate_crd picks it up.
  const int small = totals[1] < totals[0] ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    edge_data[k] = centres[small][k];
    edge_data[3 + k] = centre[k];
  }
  double ab[2] = {totals[0], totals[1]};
  int replaced = 0;
  for (int axis = 0; axis < 3 && replaced < 2; ++axis) {
    const double mean = 0.5 * (sums[small][2 * axis] + sums[small][2 * axis + 1]);
    // Up to two axes, tried in the order 0, 1, 2, replace the totals with the smaller volume's
    // mean share of their two sides times the side's area. With fewer than two such axes the
    // totals not replaced stay in use.
    if (mean != 0) ab[replaced++] = mean * brick_side_area(an, axis);
  }
  const double root_sum = std::sqrt(ab[0]) + std::sqrt(ab[1]);
  // Areas 4 and 9 give 2 * 36 / (2 + 3) = 14.4; two zero areas give 0.
  edge_data[6] = root_sum > 0 ? 2 * ab[0] * ab[1] / root_sum : 0;
  // The first four crossings (a junction inside a side lies on no edge).
  int32_t n = 0;
  for (size_t i = 0; i < points.size() && n < 4; ++i) {
    const CPoint& p = an.Points[points[i]];
    if (p.edge < 0 || p.edge > 11) continue;
    // Edge numbers go to edge_state[7] to [10], their fractions to the same places of edge_data
    // and their count to edge_state[11]. edge_state[0] must stay untouched, or the face would no
    // longer read as U-shaped.
    edge_state[7 + n] = static_cast<uint8_t>(p.edge);
    edge_data[7 + n] = edge_fraction(an, p);
    ++n;
  }
  edge_state[11] = static_cast<uint8_t>(n);
}

void CFaceW::finish(const double v[6], uint32_t options) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  report_assertion(points.size() >= 2, kSource, __LINE__, nullptr);
  for (int s = 0; s < 6; ++s) {
    double x = v[s];
    // A value of -1e-13 becomes 0 and 1 + 1e-13 becomes 1, while -1e-6 is reported and stored as
    // it is.
    if (x < 0 && x > -kValueSnap) x = 0;
    if (x > 1 && x < 1 + kValueSnap) x = 1;
    report_assertion(x >= 0 && x <= 1, kSource, __LINE__, nullptr);
    side_values[s] = x;
  }
  double len = 0;
  for (int k = 0; k < 3; ++k) {
    // Dividing by the brick's width along k equals multiplying by the area of side k over the
    // volume, so the vector follows the differences in covered area between opposite sides. In a
    // unit cube, 0.2 and 0.8 on axis 0 and equal values elsewhere give (0.6, 0, 0), then (1, 0,
    // 0).
    normal[k] = (side_values[2 * k + 1] - side_values[2 * k]) / (an.bounds[2 * k + 1] - an.bounds[2 * k]);
    len += normal[k] * normal[k];
  }
  len = std::sqrt(len);
  for (double& n : normal) n = len > kTinyNormal ? n / len : 0;
  if ((options & (ANATOM_FW_SURFACE | ANATOM_FW_REFERENCES)) != 0) {
    ca_vec<int32_t>& collected = an.fw_collected;
    collected.assign(points.begin(), points.end());
    // This has to come first: it adds the ends of the chosen connections to collected and writes
    // their triangle, face and u, v into the points, which the steps below look up in the selected
    // geometry. Geometry 0 is selected again afterwards.
    geometry = dominant_geometry(collected);
    an.SelectGeometry(geometry);
    if ((options & ANATOM_FW_SURFACE) != 0) surface_data(collected);
    // surface_data fills the slots when just one of the two volumes has geometry sign -1,
    // contact_area_vector when both have, so they never write to the same face.
    if ((options & ANATOM_FW_SURFACE) != 0) contact_area_vector();
    if ((options & ANATOM_FW_REFERENCES) != 0) references_by_clipped_triangles(collected);
    an.SelectGeometry(0);
  }
  if ((options & ANATOM_ONE_GEOMETRY) != 0) calculate_crd();
}

// A contact between two solids that ends where they meet a third medium
// inside the brick: the brick's faces round that line cannot all be kept
// (its volumes join as a tree), so the area the side sums give this face
// takes in the dropped face's. Its own traced area vector goes with it (in
// the direction slots of the surface data, which a contact does not use):
// the face structure keeps the part of the side sums' vector along it.
void CFaceW::contact_area_vector() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  if (get_geometry_sign(an.cvs[cv[0]].geometry) != -1 || get_geometry_sign(an.cvs[cv[1]].geometry) != -1) return;
  double v[3];
  if (!junction_face_area_vector(an, *this, v)) return;
  for (int k = 0; k < 3; ++k) surface[2 + k] = static_cast<float>(v[k]);
}

void CFaceW::calculate_crd() {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  // reset leaves edge_state alone, so classify_edges must have run for this face before the test
  // means anything.
  if (is_u_shaped()) {
    for (int k = 0; k < 3; ++k) crd[k] = edge_data[3 + k];
    return;
  }
  double target = 0;
  for (int s = 0; s < 6; ++s) {
    if (side_values[s] != 0) target += side_values[s] * an.side_area_weight[s / 2];
  }
  place_plane_in_box(an.bounds, target, normal, crd);
  // The point is placed relative to the brick's lower corner; the lower bounds are added before
  // the correction, which works with the brick's own bounds.
  for (int k = 0; k < 3; ++k) crd[k] += an.bounds[2 * k];
  geom::correct_fw_center(an.bounds, normal, crd);
}

int32_t CFaceW::dominant_geometry(ca_vec<int32_t>& collected) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  ca_vec<int32_t>& joining = an.fw_joining;
  joining.clear();
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    // The chain is closed: the remainder joins the last point to the first.
    const int32_t a = points[i], b = points[(i + 1) % n];
    int32_t found = -1;
    for (int32_t c : an.Points[a].connections)
      if (an.connects[c].other_end(a) == b) found = c;
    if (report_assertion(found >= 0, kSource, __LINE__, nullptr)) joining.push_back(found);
  }
  int32_t best = -1, best_count = 0;
  for (int32_t c : joining) {
    const int32_t g = an.connects[c].geometries[0];
    int32_t count = 0;
    for (int32_t d : joining) count += an.connects[d].geometries[0] == g;
    // The strict comparison keeps the geometry met first along the chain on a tie: 3, 5, 5, 3
    // gives 3.
    if (count > best_count) {
      best = g;
      best_count = count;
    }
  }
  if (!report_assertion(best >= 0, kSource, __LINE__, nullptr)) return geometries[0];
  for (int32_t c : joining) {
    const CConnect& k = an.connects[c];
    if (k.geometries[0] != best) continue;
    for (int end = 0; end < 2; ++end) {
      const int32_t p = end == 0 ? k.p0 : k.p1;
      if (!ca_contains(collected, p)) collected.push_back(p);
      // The connection's data replace the point's own, because face and triangle numbers count
      // only within their geometry. The points are shared, so another face through the same point
      // sees these values until it sets its own.
      CPoint& pt = an.Points[p];
      pt.Tind = end == 0 ? k.Tind0 : k.Tind1;
      pt.face = end == 0 ? k.face0 : k.face1;
      pt.u = end == 0 ? k.uv0[0] : k.uv1[0];
      pt.v = end == 0 ? k.uv0[1] : k.uv1[1];
    }
  }
  return best;
}

// Curvatures and direction of the surface under a fluid/solid face: the
// means over the collected points of the surface's principal curvatures and
// normal (three-dimensional runs), or the trace's curvature in the plane
// (two-dimensional runs).
void CFaceW::surface_data(const ca_vec<int32_t>& collected) {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  // Both cv slots must be filled by now, as n_cv is not looked at.
  const int32_t s0 = get_geometry_sign(an.cvs[cv[0]].geometry), s1 = get_geometry_sign(an.cvs[cv[1]].geometry);
  if ((s0 == -1) == (s1 == -1)) return;
  for (float& f : surface) f = 0;
  if (an.two_d_axis >= 0) {
    surface_data_2d();
    return;
  }
  const CGeometryTriangles* tri = an.triangles;
  if (tri == nullptr) return;
  double sums[5] = {0, 0, 0, 0, 0};
  int32_t answered = 0;
  for (int32_t p : collected) {
    const CPoint& pt = an.Points[p];
    if (pt.face < 0 || pt.face >= tri->m_FaceInfo.count || tri->m_FaceInfo[pt.face].surface == nullptr) continue;
    SSurfaceCurvature c{};
    const SFaceInfo& info = tri->m_FaceInfo[pt.face];
    bool answers = false;
    {
      // The inner block lets go of the lock right after the query, so the sums run without it.
      const std::unique_lock<std::mutex> lock = anatomizer_surface_lock(info.surfaceType);
      answers = info.surface->GetCurvature(pt.X, &c) == 0;
    }
    if (!answers) continue;
    sums[0] += c.values[3];
    sums[1] += c.values[4];
    for (int k = 0; k < 3; ++k) sums[2 + k] += c.values[k];
    ++answered;
  }
  if (answered == 0) return;
  // The curvatures are divided by the number of points that answered, the direction by its own
  // length; directions that cancel out give 0.
  const double len = std::sqrt(sums[2] * sums[2] + sums[3] * sums[3] + sums[4] * sums[4]);
  surface[0] = static_cast<float>(sums[0] / answered);
  surface[1] = static_cast<float>(sums[1] / answered);
  for (int k = 0; k < 3; ++k) surface[2 + k] = static_cast<float>(len > 0 ? sums[2 + k] / len : 0);
}

void CFaceW::surface_data_2d() {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const int c = an.two_d_axis;
  double e[3] = {0, 0, 0};
  e[c] = 1;
  // This is e x normal, the direction of the trace in the plane of the run: axis 2 and normal (1,
  // 0, 0) give (0, 1, 0).
  const double dir[3] = {e[1] * normal[2] - e[2] * normal[1], e[2] * normal[0] - e[0] * normal[2],
                         e[0] * normal[1] - e[1] * normal[0]};
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const int32_t a = points[i], b = points[(i + 1) % n];
    for (int32_t k : an.Points[a].connections) {
      const CConnect& con = an.connects[k];
      if (con.other_end(a) != b || con.geometries[0] != geometry || con.side / 2 != c) continue;
      const float curvature = con.curvature;
      // The smaller curvature comes first and the direction belongs to the second: 0.5 gives 0 and
      // 0.5 with dir, -0.5 gives -0.5 and 0 with the axis e, along which the surface is straight.
      surface[0] = curvature >= 0 ? 0.0f : curvature;
      surface[1] = curvature >= 0 ? curvature : 0.0f;
      for (int d = 0; d < 3; ++d) surface[2 + d] = static_cast<float>(curvature >= 0 ? dir[d] : e[d]);
      return;
    }
  }
  for (int d = 0; d < 3; ++d) surface[2 + d] = static_cast<float>(dir[d]);
}

// Each point's face gives its reference face (the nearest of several); every
// new reference takes the face's size as weight.
void CFaceW::references_from_points(const ca_vec<int32_t>& collected) {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CGeometryTriangles* tri = an.triangles;
  if (tri == nullptr || tri->m_FaceInfo.data == nullptr) return;
  double size = 0;
  if (collected.size() == 2) {
    // Two points enclose no area, so about a third of their distance serves as the size.
    size = an.Points[collected[0]].distance(an.Points[collected[1]]) * 0.333;
  } else {
    ca_vec<double>& polygon = g_pAnatomizer->scratch_polygon;
    polygon.clear();
    for (int32_t p : collected) polygon.insert(polygon.end(), an.Points[p].X, an.Points[p].X + 3);
    double c[3];
    size = calc_polygon_center(polygon.data(), static_cast<int>(collected.size()), c);
  }
  for (int32_t p : collected) {
    const CPoint& pt = an.Points[p];
    if (pt.face < 0 || pt.face >= tri->m_FaceInfo.count) continue;
    const SFaceInfo& info = tri->m_FaceInfo[pt.face];
    if (info.refFaceCount <= 0 || info.RefFaceIndex == nullptr) continue;
    int32_t ref = info.RefFaceIndex[0];
    double best = tri->RefFaceDistance(ref, pt.X);
    for (int32_t k = 1; k < info.refFaceCount; ++k) {
      const double d = tri->RefFaceDistance(info.RefFaceIndex[k], pt.X);
      if (d < best) {
        best = d;
        ref = info.RefFaceIndex[k];
      }
    }
    if (ref < 0 || ref >= tri->m_RefFaceIds.count) continue;
    const int32_t id = tri->m_RefFaceIds[ref];
    if (ca_contains(references, id)) continue;
    references.push_back(id);
    weights.push_back(size);
  }
  // The size is shared out evenly: a size of 6 over three references gives each 2. Without
  // references there are no weights either, and nothing is divided.
  for (double& w : weights) w /= static_cast<double>(references.size());
}

namespace {

// The single reference face of a point's face, or -1.
int32_t single_reference(const CGeometryTriangles* tri, int32_t face) {
  if (face < 0 || face >= tri->m_FaceInfo.count) return -1;
  const SFaceInfo& info = tri->m_FaceInfo[face];
  return (info.refFaceCount == 1 && info.RefFaceIndex != nullptr) ? info.RefFaceIndex[0] : -1;
}

// Area of a reference triangle inside the brick.
double clipped_area(const double bounds[6], const double* t) {
  std::vector<double> polygon = geom::clip_triangle_to_box(bounds, t);
  int n = static_cast<int>(polygon.size() / 3);
  if (n < 3) return 0;
  const double u[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double v[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double nrm[3] = {std::fabs(u[1] * v[2] - u[2] * v[1]), std::fabs(u[2] * v[0] - u[0] * v[2]),
                         std::fabs(u[0] * v[1] - u[1] * v[0])};
  // The axis of the normal's largest component: seen along it, a triangle that has an area cannot
  // shrink to a line, which would leave the points without an order.
  const int axis = nrm[0] >= nrm[1] && nrm[0] >= nrm[2] ? 0 : (nrm[1] >= nrm[2] ? 1 : 2);
  polygon.resize(polygon.size() + 3);  // room for the centre the sort may store
  sort_polygon_points(polygon.data(), &n, axis, 2.220446049250313e-16);
  double c[3];
  return calc_polygon_center(polygon.data(), n, c);
}

}  // namespace

// The reference faces under the w-face, each weighted with the area of its
// reference triangles near the face's points inside the brick.
void CFaceW::references_by_clipped_triangles(const ca_vec<int32_t>& collected) {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CGeometryTriangles* tri = an.triangles;
  if (tri == nullptr || tri->m_FaceInfo.data == nullptr) return;
  int32_t common = -2;
  for (int32_t p : collected) {
    const int32_t r = single_reference(tri, an.Points[p].face);
    // Here -2 means that no point has been seen, and -1, once set, stays. References 4, 4, 7 give
    // 4, 4, -1.
    common = (common == -2 || common == r) ? r : -1;
  }
  if (common >= 0 && common < tri->m_RefFaceIds.count) {
    references.assign(1, tri->m_RefFaceIds[common]);
    weights.assign(1, 1.0);
    return;
  }
  ca_vec<int32_t> stored;  // reference positions, beside their ids
  for (int32_t p : collected) {
    const CPoint& pt = an.Points[p];
    if (pt.face < 0 || pt.face >= tri->m_FaceInfo.count) continue;
    const SFaceInfo& info = tri->m_FaceInfo[pt.face];
    for (int32_t k = 0; k < info.refFaceCount && info.RefFaceIndex != nullptr; ++k) {
      const int32_t r = info.RefFaceIndex[k];
      if (ca_contains(stored, r) || r < 0 || r >= tri->m_RefFaceIds.count) continue;
      double weight = 0;
      for (int plane = 0; plane < 3; ++plane) {
        const int32_t* first = nullptr;
        const int32_t n = tri->m_RefTriangleHash.FindCell(pt.X, plane, &first);
        for (int32_t i = 0; i < n && first != nullptr; ++i) {
          const int32_t rt = first[i];
          if (rt < 0 || rt >= tri->m_RefFaceIndex.count || tri->m_RefFaceIndex[rt] != r) continue;
          weight += clipped_area(an.bounds, &tri->m_RefTriangles[9 * rt]);
        }
      }
      // A reference without area here is not stored, so a later point, whose cells may hold other
      // triangles of it, can try it again.
      if (weight <= 0) continue;
      stored.push_back(r);
      references.push_back(tri->m_RefFaceIds[r]);
      weights.push_back(weight);
    }
  }
  // Reached with both lists still empty, which the even division there depends on.
  if (references.empty()) references_from_points(collected);
}

int32_t facews_count_not_done(const ca_list<CFaceW>& faces) {
  int32_t n = 0;
  for (int32_t i = 0; i < faces.count; ++i) n += faces[i].done == 0;
  return n;
}
