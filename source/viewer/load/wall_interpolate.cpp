// Wall interpolation in cut cells; see wall_interpolate.h.
//
// Cell numbering: corner c = x + 2y + 4z; side s = 2 axis + high; edges 0
// to 3 run along z, 4 to 7 along x, 8 to 11 along y, low end first.
#include "viewer/load/wall_interpolate.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"

// All three hooks start null. Without CellPointValues every call that needs vertex values fails;
// without the other two, wall vertices and the apex are evaluated through CellPointValues instead.
wall_point_values_fn WallPointValues = nullptr;
cell_point_values_fn CellPointValues = nullptr;
cv_own_values_fn CvOwnValues = nullptr;

namespace {

// Rounding slack for the triangle hits in inside_pyramid, equal to the float epsilon although the
// arithmetic is in doubles.
constexpr double kEps = 1.1920928955078125e-7;
constexpr double kOnePlusEps = 1.0000001192092896;
// The lowest weight a base vertex may have before wall_interpolate gives up, so a point up to
// about one percent outside its tetrahedron is still accepted.
constexpr double kLowestWeight = -0.01;
// The two sides that meet in each edge, lower axis first. Edge 5 runs along x and has {2, 5}: y
// low and z high.
constexpr int kEdgeSides[12][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 4}, {2, 5},
                                   {3, 4}, {3, 5}, {0, 4}, {1, 4}, {0, 5}, {1, 5}};

// The kind also fixes the meaning of SPoint::index: a side for kSideCentre and kWallInSide, an
// edge for kEdgeMiddle and kWallOnEdge, a corner for kCorner, the wall's number for kWallCentre.
enum EKind : int32_t {
  kSideCentre = 0,
  kCorner = 1,
  kEdgeMiddle = 2,
  kWallOnEdge = 5,
  kWallInSide = 6,
  kWallCentre = 7,
  kApex = 8,
};

int edge_axis(int e) { return e < 4 ? 2 : (e < 8 ? 0 : 1); }
bool edge_has_side(int e, int s) { return kEdgeSides[e][0] == s || kEdgeSides[e][1] == s; }
// Compares the corner's bit on the side's axis with the side's high bit. Corner 5 has x and z high
// and y low, so it lies on sides 1, 2 and 5.
bool corner_on_side(int c, int s) { return ((c >> (s / 2)) & 1) == (s & 1); }

// `high` sets the bit on the edge's own axis and the two sides set the others. Edge 5 with high =
// 1 starts at 1, side 2 adds nothing and side 5 adds 4, which gives corner 5.
int edge_corner(int e, int high) {
  int c = high << edge_axis(e);
  for (int s : kEdgeSides[e]) c |= (s & 1) << (s / 2);
  return c;
}

void corner_point(const double box[6], int c, double out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = box[2 * a + ((c >> a) & 1)];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sub(const double a[3], const double b[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

int sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

struct SPoint {
  int32_t kind;
  int32_t index;
  int8_t state;  // +1 fluid part, -1 outside it, 0 on a wall
  double pos[3];
  // Set for points on a wall only; vertex_values passes it on to WallPointValues.
  const FACE_W* face;
};

// A polygon vertex while a wall polygon is built: on a cell edge, or
// (inserted at a midline) inside a side.
struct SPolyVertex {
  double pos[3];
  int32_t edge;  // -1 for an inserted vertex
  int32_t side;  // the side of an inserted vertex
};

// One wall's cut through the cell. The vertices run counter-clockwise about the face normal, and
// cvIsFirst tells find_base whether that order has to be turned round to suit fan_search.
struct SWallPolygon {
  const FACE_W* face;
  std::vector<int32_t> vertices;  // point numbers, boundary order
  int32_t centre;
  bool cvIsFirst;
};

// The star of points around the cv's centre from which tetrahedra are picked. Everything refers to
// points by number, because the list still grows while bases are searched. Fill it in the order
// setup_cell, build_wall_polygons, add_cell_points.
struct SCutCell {
  const CV* cv;
  double bounds[6];
  double centre[3];
  bool refined[6];
  // Point numbers of the wall crossings on each edge, -1 for an empty slot; the first slot is
  // filled first.
  int32_t crossing[12][2];
  // Starts at 1 for every corner and is only ever cleared, so a corner stays inside when no stored
  // wall cuts it off.
  int32_t inside[8];
  std::vector<SWallPolygon> walls;
  std::vector<SPoint> points;
  int32_t corners[8];
  int32_t edgeMiddles[12];
  int32_t apex;

  // May reallocate the list, so a pointer or reference into `points` must not be kept across a
  // call.
  int32_t Add(int32_t kind, int32_t index, int8_t state, const double pos[3], const FACE_W* face = nullptr) {
    points.push_back({kind, index, state, {pos[0], pos[1], pos[2]}, face});
    return int32_t(points.size() - 1);
  }
};

// Newell's normal of a closed polygon, unit length (zero when degenerate).
void polygon_unit_normal(const std::vector<SPolyVertex>& poly, double n[3]) {
  // Each term spans one polygon edge, so slightly uneven vertices still give a mean direction. The
  // unit square (0,0), (1,0), (1,1), (0,1) in x and y sums to 2 in z, twice its area, and ends as
  // (0, 0, 1).
  n[0] = n[1] = n[2] = 0.0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const double* u = poly[i].pos;
    const double* w = poly[(i + 1) % poly.size()].pos;
    n[0] += (u[1] - w[1]) * (u[2] + w[2]);
    n[1] += (u[2] - w[2]) * (u[0] + w[0]);
    n[2] += (u[0] - w[0]) * (u[1] + w[1]);
  }
  const double length = std::sqrt(dot(n, n));
  if (length > 0.0)
    for (int k = 0; k < 3; ++k) n[k] /= length;
}

// The side that the cell edges of two neighbouring vertices share, or -1.
int shared_side(int ei, int ej) {
  // Inserted vertices carry edge -1 and share no side with anything.
  if (ei < 0 || ej < 0) return -1;
  if (edge_has_side(ej, kEdgeSides[ei][0])) return kEdgeSides[ei][0];
  if (edge_has_side(ej, kEdgeSides[ei][1])) return kEdgeSides[ei][1];
  return -1;
}

// Vertices where a polygon edge along side s crosses the side's two
// midlines, in increasing order along the edge.
std::vector<SPolyVertex> midline_crossings(const SCutCell& cell, const SPolyVertex& u, const SPolyVertex& w, int s) {
  const int a = s / 2, b = (a + 1) % 3, c = (a + 2) % 3;
  std::vector<std::pair<double, SPolyVertex>> found;
  // On equal t the stable sort below keeps this order, so an edge through the side's centre yields
  // two coincident vertices in a fixed order.
  for (const int fixed : {c, b}) {
    const double span = w.pos[fixed] - u.pos[fixed];
    // The edge runs parallel to this midline, so there is no single crossing and the division
    // below would be by zero.
    if (span == 0.0) continue;
    const double t = (cell.centre[fixed] - u.pos[fixed]) / span;
    if (!(t >= 0.0 && t <= 1.0)) continue;
    SPolyVertex v{{0, 0, 0}, -1, s};
    for (int k = 0; k < 3; ++k) v.pos[k] = u.pos[k] + t * (w.pos[k] - u.pos[k]);
    // Interpolation may miss by rounding; setting both coordinates puts the vertex exactly on the
    // midline and in the side's plane.
    v.pos[fixed] = cell.centre[fixed];
    v.pos[a] = cell.bounds[s];
    found.push_back({t, v});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<SPolyVertex> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

std::vector<SPolyVertex> split_at_midlines(const SCutCell& cell, const std::vector<SPolyVertex>& poly) {
  std::vector<SPolyVertex> out;
  for (size_t i = 0; i < poly.size(); ++i) {
    const SPolyVertex& u = poly[i];
    const SPolyVertex& w = poly[(i + 1) % poly.size()];
    out.push_back(u);
    const int s = shared_side(u.edge, w.edge);
    // Only a side towards a refined neighbour needs the extra vertices, since the faces of the
    // children there meet along its midlines.
    if (s < 0 || !cell.refined[s]) continue;
    for (const SPolyVertex& v : midline_crossings(cell, u, w, s)) out.push_back(v);
  }
  return out;
}

void store_wall_polygon(SCutCell* cell, const FACE_W* face, std::vector<SPolyVertex> poly, int32_t flags[8]) {
  double n[3];
  polygon_unit_normal(poly, n);
  // A fixed sense about the face normal lets find_base orient the ring from cvIsFirst alone. A
  // degenerate polygon has a zero normal and keeps its order.
  if (dot(n, face->normal) < 0.0) std::reverse(poly.begin(), poly.end());
  const bool first = face->l_cv == cell->cv;
  // The flags mark corners on the normal's side, while l_cv lies on the other one. After the flip
  // 1 means the cv's own side for either cv. A corner exactly on the plane thus counts as outside
  // for l_cv and inside for r_cv.
  if (first)
    for (int c = 0; c < 8; ++c) flags[c] = flags[c] ? 0 : 1;
  SWallPolygon wall{face, {}, -1, first};
  double mean[3] = {0, 0, 0};
  int32_t onEdges = 0;
  for (const SPolyVertex& v : poly) {
    const bool onEdge = v.edge >= 0;
    const int32_t id = cell->Add(onEdge ? kWallOnEdge : kWallInSide, onEdge ? v.edge : v.side, 0, v.pos, face);
    wall.vertices.push_back(id);
    // Inserted midline vertices are neither edge crossings nor part of the mean, so the centre
    // does not depend on the neighbours' refinement.
    if (!onEdge) continue;
    int32_t* slot = cell->crossing[v.edge];
    slot[slot[0] == -1 ? 0 : 1] = id;
    for (int k = 0; k < 3; ++k) mean[k] += v.pos[k];
    ++onEdges;
  }
  // The caller passes only cuts with three or more edge vertices, so the divisor is not zero.
  for (int k = 0; k < 3; ++k) mean[k] /= onEdges;
  wall.centre = cell->Add(kWallCentre, int32_t(cell->walls.size()), 0, mean, face);
  cell->walls.push_back(std::move(wall));
  // The cv's part is the intersection of its walls' half-spaces, so one wall is enough to put a
  // corner outside.
  for (int c = 0; c < 8; ++c)
    if (flags[c] == 0) cell->inside[c] = 0;
}

bool is_axis_side_face(int t) { return t >= 30 && t <= 62 && t % 10 <= 2; }
bool is_side_face(int t) { return (t >= 10 && t <= 15) || (t >= 20 && t <= 25); }

// Step 3: the wall polygons; false when the side-area check refuses.
bool build_wall_polygons(SCutCell* cell) {
  const CV* cv = cell->cv;
  int32_t previousAcross = 0;
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    if (face == nullptr) continue;
    if (face->is_type_d()) {
      const CV* other = face->l_cv == cv ? face->r_cv : face->l_cv;
      // The shift by one keeps 0 for "no cv across", distinct from cv number 0.
      const int32_t across = other != nullptr ? other->number + 1 : 0;
      // A run of such faces towards the same cv contributes one polygon, from its first face. The
      // comparison is with the last such face only, so the order of the faces matters.
      if (across == previousAcross) continue;
      previousAcross = across;
    } else {
      if (!face->is_type_a() && !face->is_type_b() && !face->is_ff()) continue;
      if (is_axis_side_face(face->type) || is_side_face(face->type)) continue;
      // These types give no polygon; they only decide, through the side areas, whether this cv may
      // be interpolated at all.
      if (face->type >= 4 && face->type <= 6) {
        if (!check_wall_face_side_areas(cv)) return false;
        continue;
      }
    }
    int32_t flags[8];
    const std::vector<SCutVertex> cut = wface_cut_polygon(face, cell->bounds, flags);
    // Fewer than three crossings bound no area. The flags are dropped too, so such a plane cuts
    // off no corners.
    if (cut.size() < 3) continue;
    std::vector<SPolyVertex> poly;
    for (const SCutVertex& v : cut) poly.push_back({{v.point[0], v.point[1], v.point[2]}, v.edge, -1});
    store_wall_polygon(cell, face, split_at_midlines(*cell, poly), flags);
  }
  return true;
}

// The state of an edge's middle, or 2 when the edge cannot be classified.
int edge_state(const SCutCell& cell, int e) {
  const int c0 = edge_corner(e, 0), c1 = edge_corner(e, 1);
  const bool in0 = cell.inside[c0] != 0, in1 = cell.inside[c1] != 0;
  const int32_t* slot = cell.crossing[e];
  const int crossings = (slot[0] >= 0) + (slot[1] >= 0);
  const int a = edge_axis(e);
  auto below = [&](int32_t p) { return cell.points[size_t(p)].pos[a] < cell.centre[a]; };
  // Half-spaces are convex: with both ends inside every wall, the middle is inside as well.
  if (in0 && in1) return 1;
  // Two outer ends without a crossing leave the whole edge outside. One inner and one outer end
  // need a wall between them, so none found is a contradiction.
  if (crossings == 0) return !in0 && !in1 ? -1 : 2;
  if (crossings == 1) {
    if (!in0 && !in1) return 2;
    const bool crossingBelow = below(slot[0] >= 0 ? slot[0] : slot[1]);
    // The middle belongs to the end on its own side of the crossing. On an edge from 0 to 1
    // crossed at 0.3, the middle 0.5 goes with the high end; crossed at 0.7, with the low end.
    return crossingBelow ? (in1 ? 1 : -1) : (in0 ? 1 : -1);
  }
  // With both ends outside, fluid lies between the crossings. Crossings at 0.2 and 0.7 enclose the
  // middle 0.5 and give 1; 0.6 and 0.9 leave it out and give -1.
  return below(slot[0]) != below(slot[1]) ? 1 : -1;
}

// Step 4: corners, apex and edge middles; false for an edge that cannot be classified.
bool add_cell_points(SCutCell* cell) {
  // Needs the final corner flags and crossings, so it has to run after all walls are stored.
  for (int c = 0; c < 8; ++c) {
    double p[3];
    corner_point(cell->bounds, c, p);
    cell->corners[c] = cell->Add(kCorner, c, cell->inside[c] ? 1 : -1, p);
  }
  double apex[3];
  cell->cv->get_center(apex);
  cell->apex = cell->Add(kApex, 0, 1, apex);
  for (int e = 0; e < 12; ++e) {
    const int state = edge_state(*cell, e);
    if (state == 2) return false;
    double p[3];
    p[edge_axis(e)] = cell->centre[edge_axis(e)];
    for (int s : kEdgeSides[e]) p[s / 2] = cell->bounds[s];
    cell->edgeMiddles[e] = cell->Add(kEdgeMiddle, e, int8_t(state), p);
  }
  return true;
}

// Points ordered by their angle around `centre` in side s's plane.
void order_on_side(const SCutCell& cell, int s, const double centre[3], std::vector<int32_t>* ids) {
  const int a = s / 2;
  const int u = a == 0 ? 2 : (a == 1 ? 0 : 1);  // atan2(u, v) as the side's axis gives it
  const int v = a == 0 ? 1 : (a == 1 ? 2 : 0);
  std::vector<std::pair<double, int32_t>> keyed;
  for (int32_t id : *ids) {
    const double* p = cell.points[size_t(id)].pos;
    const double phi = std::atan2(p[u] - centre[u], p[v] - centre[v]);
    // The angle grows counter-clockwise about the positive axis, and high sides negate it. Every
    // side's ring therefore runs clockwise seen from outside the cell, the sense on which the sign
    // test in fan_search relies.
    keyed.push_back({(s & 1) ? -phi : phi, id});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (size_t i = 0; i < keyed.size(); ++i) (*ids)[i] = keyed[i].second;
}

bool inside_polygon_2d(const SCutCell& cell, const std::vector<int32_t>& ids, const double q[3], int a) {
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  int seen = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const double* u = cell.points[size_t(ids[(i + ids.size() - 1) % ids.size()])].pos;
    const double* w = cell.points[size_t(ids[i])].pos;
    // The sign tells on which side of the edge q lies. In a convex polygon an inner point has the
    // same sign for every edge, so the ids must already be in angular order.
    const int sg = sign((u[c] - w[c]) * (u[b] - q[b]) - (u[b] - w[b]) * (u[c] - q[c]));
    // A point on an edge's line, or a coincident pair of vertices, does not vote, so the outline
    // counts as inside. If nothing votes, the polygon has no area and the answer is false.
    if (sg == 0) continue;
    if (seen != 0 && sg != seen) return false;
    seen = sg;
  }
  return seen != 0;
}

// The base of a pyramid with its tip at the apex: a centre point and the closed ring around it,
// which together split the pyramid into tetrahedra.
struct SBase {
  int32_t centre = -1;
  std::vector<int32_t> ring;
};

bool side_base(SCutCell* cell, int s, const double x[3], SBase* base) {
  const int a = s / 2;
  // A copy: adding the side's centre below may move the points.
  double apex[3];
  std::copy_n(cell->points[size_t(cell->apex)].pos, 3, apex);
  // The ray from the apex through x can reach this side only if x lies towards it.
  if ((s & 1) == 0 ? !(x[a] <= apex[a]) : !(x[a] >= apex[a])) return false;
  std::vector<int32_t> ids;
  // The fluid part of the side has as outline its inner corners and the wall crossings on its
  // edges.
  for (int c = 0; c < 8; ++c)
    if (corner_on_side(c, s) && cell->inside[c]) ids.push_back(cell->corners[c]);
  for (int e = 0; e < 12; ++e)
    if (edge_has_side(e, s))
      for (int32_t p : cell->crossing[e])
        if (p >= 0) ids.push_back(p);
  if (ids.size() < 3) return false;
  double mean[3] = {0, 0, 0};
  for (int32_t id : ids)
    for (int k = 0; k < 3; ++k) mean[k] += cell->points[size_t(id)].pos[k] / double(ids.size());
  // The point stays in the list even when the side is refused below; later searches go by kind and
  // do not pick it up.
  const int32_t centre = cell->Add(kSideCentre, s, 1, mean);
  order_on_side(*cell, s, mean, &ids);
  // The ray runs parallel to the side and never meets it; this also keeps the next division away
  // from zero.
  if (x[a] == apex[a]) return false;
  const double plane = cell->points[size_t(ids[0])].pos[a];
  // Stretches the ray to the side's plane. With the apex at 0.5, x at 0.75 and the plane at 1, t
  // is 0.5 / 0.25 = 2.
  const double t = (plane - apex[a]) / (x[a] - apex[a]);
  double q[3];
  for (int k = 0; k < 3; ++k) q[k] = apex[k] + t * (x[k] - apex[k]);
  if (!inside_polygon_2d(*cell, ids, q, a)) return false;
  // Added only after the inside test: these points lie on the outline, so they leave its shape
  // alone and merely split the fan more finely. The ring has to be sorted again afterwards.
  for (int e = 0; e < 12; ++e)
    if (edge_has_side(e, s) && cell->points[size_t(cell->edgeMiddles[e])].state == 1) ids.push_back(cell->edgeMiddles[e]);
  for (size_t p = 0; p < cell->points.size(); ++p)
    if (cell->points[p].kind == kWallInSide && cell->points[p].index == s) ids.push_back(int32_t(p));
  order_on_side(*cell, s, mean, &ids);
  base->centre = centre;
  base->ring = ids;
  return true;
}

// Odd crossings of the pyramid from the apex over the polygon's edge vertices.
bool inside_pyramid(const SCutCell& cell, const SWallPolygon& wall, const double x[3]) {
  const double* apex = cell.points[size_t(cell.apex)].pos;
  const double* centre = cell.points[size_t(wall.centre)].pos;
  std::vector<const double*> rim;
  // Inserted vertices lie on the lines between edge vertices and would not change the pyramid.
  for (int32_t id : wall.vertices)
    if (cell.points[size_t(id)].kind == kWallOnEdge) rim.push_back(cell.points[size_t(id)].pos);
  // A line along axis k through x is tested against each triangle of apex and rim edge, in
  // projection along k. One axis with an odd count is enough, as triangles seen edge-on along one
  // axis are skipped there.
  for (int k = 0; k < 3; ++k) {
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    int count = 0;
    for (size_t i = 0; i < rim.size(); ++i) {
      const double* vi = rim[i];
      const double* vj = rim[(i + 1) % rim.size()];
      const double a11 = vj[k1] - apex[k1], a12 = vi[k1] - apex[k1];
      const double a21 = vj[k2] - apex[k2], a22 = vi[k2] - apex[k2];
      const double det = a11 * a22 - a12 * a21;
      if (det == 0.0) continue;
      const double r1 = x[k1] - apex[k1], r2 = x[k2] - apex[k2];
      const double s = (r1 * a22 - a12 * r2) / det;
      const double t = (a11 * r2 - r1 * a21) / det;
      if (!(s >= -kEps && s <= kOnePlusEps && t >= -kEps && s + t <= kOnePlusEps)) continue;
      const double h = apex[k] + s * (vj[k] - apex[k]) + t * (vi[k] - apex[k]);
      // Counts triangles met on the apex's side of x only, with h the height at which the line
      // passes through the triangle.
      if (apex[k] < centre[k] ? x[k] >= h : x[k] <= h) ++count;
    }
    if (count % 2 == 1) return true;
  }
  return false;
}

bool find_base(SCutCell* cell, const double x[3], SBase* base) {
  // Sides take precedence over walls, and the first base that matches wins.
  for (int s = 0; s < 6; ++s)
    if (side_base(cell, s, x, base)) return true;
  for (const SWallPolygon& wall : cell->walls) {
    if (!inside_pyramid(*cell, wall, x)) continue;
    base->centre = wall.centre;
    base->ring = wall.vertices;
    // With the cv first, the normal points out of it and the stored order is counter-clockwise
    // from outside. Reversing it gives the same clockwise sense as the side rings.
    if (wall.cvIsFirst) std::reverse(base->ring.begin(), base->ring.end());
    return true;
  }
  return false;
}

// Step 6: the tetrahedron apex, centre, ring[i], ring[i - 1] that holds x.
bool fan_search(const SCutCell& cell, const SBase& base, const double x[3], int32_t tetra[4]) {
  const double* p0 = cell.points[size_t(cell.apex)].pos;
  double dx[3], dc[3], axis[3];
  sub(x, p0, dx);
  sub(cell.points[size_t(base.centre)].pos, p0, dc);
  // Tells on which side of the plane through apex, centre and ring vertex the point x lies.
  auto sigma = [&](int32_t id) {
    double dv[3];
    sub(cell.points[size_t(id)].pos, p0, dv);
    cross(dc, dv, axis);
    return sign(dot(dx, axis));
  };
  const size_t n = base.ring.size();
  // Starting from the last vertex lets i = 0 test the closing pair of the ring.
  int current = sigma(base.ring[n - 1]);
  for (size_t i = 0; i < n; ++i) {
    const int sg = sigma(base.ring[i]);
    // Along the ring the sign goes from minus to plus at the sector holding x, and from plus to
    // minus on the opposite side, which is passed over. With ring vertices at 0 and -90 degrees
    // and x at -45, the signs are -1 and +1, so that pair is taken. Points on the axis give 0 and
    // take the first pair.
    if (sg == 0 || (sg != current && sg == 1)) {
      tetra[0] = cell.apex;
      tetra[1] = base.centre;
      tetra[2] = base.ring[i];
      tetra[3] = base.ring[(i + n - 1) % n];
      return true;
    }
    if (sg != current) current = sg;
  }
  return false;
}

// Step 7: the values at the four vertices, f[4 * count].
bool vertex_values(const SCutCell& cell, const int32_t tetra[4], const void* parameter, int32_t count,
                   std::vector<double>* f) {
  if (CellPointValues == nullptr) return false;
  f->assign(4 * size_t(count), 0.0);
  const FACE_W* wallFace = nullptr;
  // The face of the last wall vertex found serves for all wall vertices of the tetrahedron.
  for (int k = 1; k < 4; ++k)
    if (cell.points[size_t(tetra[k])].state == 0) wallFace = cell.points[size_t(tetra[k])].face;
  bool wallDone = wallFace != nullptr && WallPointValues != nullptr;
  for (int k = 0; k < 4 && wallDone; ++k) {
    const SPoint& p = cell.points[size_t(tetra[k])];
    // One refusal ends the loop, and all wall vertices then go through the batch below, which
    // overwrites what was already written.
    if (p.state == 0) wallDone = WallPointValues(wallFace, p.pos, parameter, f->data() + k * count, count) == 1;
  }
  // The apex (always vertex 0) takes the cv's own value.
  const bool apexDone = tetra[0] == cell.apex && CvOwnValues != nullptr &&
                        CvOwnValues(cell.cv, parameter, f->data(), count) == 1;
  std::vector<int> inner;
  std::vector<double> points;
  for (int k = 0; k < 4; ++k) {
    if (wallDone && cell.points[size_t(tetra[k])].state == 0) continue;
    if (apexDone && k == 0) continue;
    inner.push_back(k);
    points.insert(points.end(), cell.points[size_t(tetra[k])].pos, cell.points[size_t(tetra[k])].pos + 3);
  }
  if (inner.empty()) return true;
  std::vector<double> batch(inner.size() * size_t(count));
  // The remaining vertices are evaluated in one call and then copied back to their places, vertex
  // k starting at k * count.
  if (CellPointValues(cell.cv, points.data(), int32_t(inner.size()), parameter, batch.data(), count) != 1)
    return false;
  for (size_t i = 0; i < inner.size(); ++i)
    std::copy_n(batch.data() + i * count, count, f->data() + inner[i] * count);
  return true;
}

// Step 8: barycentric coordinates of x; false for a flat tetrahedron.
bool barycentric(const SCutCell& cell, const int32_t tetra[4], const double x[3], double lambda[3]) {
  const double* p0 = cell.points[size_t(tetra[0])].pos;
  double m[12];  // column-major 3 x 4: the three edges, then x - p0
  for (int k = 0; k < 3; ++k) sub(cell.points[size_t(tetra[k + 1])].pos, p0, m + 3 * k);
  sub(x, p0, m + 9);
  if (!gauss_solve(m, 3, 1)) return false;
  // The solver leaves the solution in the right-hand column. These are the weights of vertices 1
  // to 3; the apex has the rest, 1 minus their sum.
  for (int k = 0; k < 3; ++k) lambda[k] = m[9 + k];
  const double sum = lambda[0] + lambda[1] + lambda[2];
  // A sum above 1 puts x beyond the base; scaling pulls it back along the ray from the apex.
  // Weights 0.6, 0.5 and 0.1 sum to 1.2 and become about 0.5, 0.417 and 0.083, leaving the apex
  // none.
  if (sum > 1.0)
    for (int k = 0; k < 3; ++k) lambda[k] /= sum;
  return true;
}

bool setup_cell(const CV* cv, SCutCell* cell) {
  if (cv == nullptr || cv->brick == nullptr) return false;
  cell->cv = cv;
  cv->brick->get_bounds(cell->bounds);
  for (int a = 0; a < 3; ++a) cell->centre[a] = (cell->bounds[2 * a] + cell->bounds[2 * a + 1]) / 2;
  for (int s = 0; s < 6; ++s) {
    const BRICK* n = cv->brick->get_neighbour_periodic(s);
    cell->refined[s] = n != nullptr && !n->is_leaf();
  }
  // The walls are later merged into these start values: no crossings, and all corners inside.
  for (auto& slot : cell->crossing) slot[0] = slot[1] = -1;
  std::fill_n(cell->inside, 8, 1);
  return true;
}

// ---- side areas of a group of control volumes ----

double own_side_area(const CV* cv) {
  double area = 0.0;
  for (int i = 0; i < cv->n_fa(); ++i) area += cv->fa[i]->get_area();
  for (int f = 0; f < cv->n_fw; ++f)
    if (cv->fw[f] != nullptr && is_axis_side_face(cv->fw[f]->type)) area += cv->fw[f]->area;
  return area;
}

double group_side_area(const CV* cv, std::set<const CV*>* seen, std::set<const FACE_W*>* passed) {
  // A cv already visited adds nothing, which ends the walk where walls lead back to it.
  if (cv == nullptr || !seen->insert(cv).second) return 0.0;
  double area = own_side_area(cv);
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    // The walk goes through the remaining wall faces only; the side faces left out here do not
    // join a cv to the group.
    if (face == nullptr || is_axis_side_face(face->type) || is_side_face(face->type)) continue;
    if (!passed->insert(face).second) continue;
    area += group_side_area(face->l_cv == cv ? face->r_cv : face->l_cv, seen, passed);
  }
  return area;
}

double side_area_of_group(const CV* cv) {
  std::set<const CV*> seen;
  std::set<const FACE_W*> passed;
  return group_side_area(cv, &seen, &passed);
}

}  // namespace

std::vector<SCutVertex> wface_cut_polygon(const FACE_W* face, const double box[6], int32_t cornerFlags[8]) {
  std::vector<SCutVertex> cut;
  double d[8];
  for (int c = 0; c < 8; ++c) {
    double p[3], r[3];
    corner_point(box, c, p);
    sub(p, face->crd, r);
    d[c] = dot(r, face->normal);
    // Written for all eight corners even when the polygon turns out empty. The plane itself counts
    // as the normal's side.
    cornerFlags[c] = d[c] >= 0.0 ? 1 : 0;
  }
  for (int e = 0; e < 12; ++e) {
    const int c0 = edge_corner(e, 0), c1 = edge_corner(e, 1);
    // Uses the same split at zero as the flags, so exactly one end is negative and the divisor
    // below cannot vanish. Distances -1 and 3 give t = -1 / -4 = 0.25.
    if ((d[c0] < 0.0) == (d[c1] < 0.0)) continue;
    double p0[3], p1[3];
    corner_point(box, c0, p0);
    corner_point(box, c1, p1);
    const double t = d[c0] / (d[c0] - d[c1]);
    SCutVertex v{{0, 0, 0}, e};
    for (int k = 0; k < 3; ++k) v.point[k] = p0[k] + t * (p1[k] - p0[k]);
    cut.push_back(v);
  }
  if (cut.size() < 3) return cut;
  // Boundary order: by angle about the face normal around the mean.
  double mean[3] = {0, 0, 0}, u[3], w[3];
  for (const SCutVertex& v : cut)
    for (int k = 0; k < 3; ++k) mean[k] += v.point[k] / double(cut.size());
  // The first vertex sets angle zero, and the second axis, normal x u, makes the angles grow
  // counter-clockwise about the normal.
  sub(cut[0].point, mean, u);
  cross(face->normal, u, w);
  std::vector<std::pair<double, SCutVertex>> keyed;
  for (const SCutVertex& v : cut) {
    double r[3];
    sub(v.point, mean, r);
    keyed.push_back({std::atan2(dot(r, w), dot(r, u)), v});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (size_t i = 0; i < keyed.size(); ++i) cut[i] = keyed[i].second;
  return cut;
}

int32_t check_wall_face_side_areas(const CV* cv) {
  if (cv == nullptr) return 0;
  const double own = side_area_of_group(cv);
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    if (face == nullptr || face->type < 4 || face->type > 7) continue;
    const CV* other = face->l_cv == cv ? face->r_cv : face->l_cv;
    // Equal areas pass; only a larger group across one of these faces refuses the cv.
    if (other != nullptr && own < side_area_of_group(other)) return 0;
  }
  return 1;
}

int32_t wall_interpolate(const CV* cv, const double point[3], double* values, int32_t count, const void* parameter) {
  SCutCell cell;
  if (values == nullptr || count <= 0 || !setup_cell(cv, &cell)) return 0;
  double x[3];
  // A point outside the cell takes the value at the nearest point of its box.
  for (int a = 0; a < 3; ++a) x[a] = std::clamp(point[a], cell.bounds[2 * a], cell.bounds[2 * a + 1]);
  if (!build_wall_polygons(&cell) || !add_cell_points(&cell)) return 0;
  // At the apex itself no ray leaves towards a base, and every tetrahedron
  // of the star gives the apex's value there: the cv's own value.
  const double* apex = cell.points[size_t(cell.apex)].pos;
  if (x[0] == apex[0] && x[1] == apex[1] && x[2] == apex[2] && CvOwnValues != nullptr &&
      CvOwnValues(cell.cv, parameter, values, count) == 1)
    return 1;
  SBase base;
  int32_t tetra[4];
  if (!find_base(&cell, x, &base) || !fan_search(cell, base, x, tetra)) return 0;
  std::vector<double> f;
  double lambda[3];
  if (!vertex_values(cell, tetra, parameter, count, &f) || !barycentric(cell, tetra, x, lambda)) return 0;
  // Small negative weights are used as they are. The apex weight needs no test, since barycentric
  // keeps the sum from exceeding 1 beyond rounding.
  if (lambda[0] < kLowestWeight || lambda[1] < kLowestWeight || lambda[2] < kLowestWeight) return 0;
  for (int32_t i = 0; i < count; ++i) {
    double v = f[size_t(i)];
    // Working with differences from the apex value reproduces a constant field exactly. Values 10,
    // 20, 30, 10 with weights 0.5, 0.25, 0 give 10 + 5 + 5 + 0 = 20.
    for (int k = 0; k < 3; ++k) v += lambda[k] * (f[size_t((k + 1) * count + i)] - f[size_t(i)]);
    values[i] = v;
  }
  return 1;
}
