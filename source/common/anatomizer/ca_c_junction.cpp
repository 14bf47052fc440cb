// Junctions where three media meet inside a brick side (see the header).
#include "common/anatomizer/ca_c_junction.h"

#include <algorithm>
#include <cmath>

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/properties/v_frame_utils.h"

namespace {

// In-plane axes of a side.
void side_axes(int32_t side, int* a1, int* a2) {
  // Sides 2k and 2k + 1 are normal to axis k, so side 3 gives axis 1 and the in-plane axes 2 and
  // 0. The cyclic order gives area terms the same sense of turning on every axis.
  const int a = side / 2;
  *a1 = (a + 1) % 3;
  *a2 = (a + 2) % 3;
}

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double distance3(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The parameter along p-q of the first point that p-q shares with r-s in
// the plane (a1, a2), or -1. Parallel segments on one line share the part
// where they overlap.
double first_common_point(const double* p, const double* q, const double* r, const double* s, int a1, int a2,
                          double tol) {
  const double dx = q[a1] - p[a1], dy = q[a2] - p[a2];
  const double ex = s[a1] - r[a1], ey = s[a2] - r[a2];
  const double fx = r[a1] - p[a1], fy = r[a2] - p[a2];
  const double dl = std::hypot(dx, dy), el = std::hypot(ex, ey);
  if (dl <= tol) return -1;
  const double den = cross2(dx, dy, ex, ey);
  // The cross product is the two lengths times the sine of the angle between them, so this tests
  // the angle rather than the size of the segments.
  if (std::fabs(den) > 1e-9 * dl * std::max(el, tol)) {
    const double t = cross2(fx, fy, ex, ey) / den;
    const double u = cross2(fx, fy, dx, dy) / den;
    // The tolerance is a length and becomes a parameter for each segment: 0.01 on a segment of
    // length 2 lets t run from -0.005 to 1.005, and the result is then clamped to 0 to 1.
    const double tt = tol / dl, tu = el > 0 ? tol / el : 0;
    if (t < -tt || t > 1 + tt || u < -tu || u > 1 + tu) return -1;
    return std::clamp(t, 0.0, 1.0);
  }
  if (std::fabs(cross2(dx, dy, fx, fy)) > tol * dl) return -1;  // parallel, apart
  const double tr = (fx * dx + fy * dy) / (dl * dl);
  const double ts = ((s[a1] - p[a1]) * dx + (s[a2] - p[a2]) * dy) / (dl * dl);
  // tr and ts place r and s along p-q. With r at 0.6 and s at 0.3 the shared part runs from 0.3 to
  // 0.6, and 0.3 is returned as the first point on the way from p.
  const double lo = std::max(0.0, std::min(tr, ts)), hi = std::min(1.0, std::max(tr, ts));
  return lo <= hi + tol / dl ? std::min(lo, 1.0) : -1;
}

// The distance below which two points of a side count as one.
double side_tolerance(const CBrickAnatomizer& an, int32_t side) {
  int a1, a2;
  side_axes(side, &a1, &a2);
  return std::max(an.tolerance[a1], an.tolerance[a2]);
}

// The distance below which a meeting point is a trace's end. A body face
// that lies a line shift from a brick side leaves a stretch of the side
// far narrower than the tolerance, and the traces meet across it: only
// a rounding error makes the two points one.
double side_snap(const CBrickAnatomizer& an, int32_t side) {
  int a1, a2;
  side_axes(side, &a1, &a2);
  return std::max(an.vertex_snap(a1), an.vertex_snap(a2));
}

}  // namespace

bool junction_find(const CBrickAnatomizer& an, const CConnect& src, bool from_p0, int32_t g, SJunctionHit* hit) {
  if (src.side < 0 || src.side >= 6 || src.path.size() < 6) return false;
  int a1, a2;
  side_axes(src.side, &a1, &a2);
  const double tol = side_tolerance(an, src.side);
  const size_t n = src.path.size() / 3;
  // The trace walked from its start.
  ca_vec<double>& walk = hit->clipped;
  walk.clear();
  for (size_t i = 0; i < n; ++i) {
    const size_t k = from_p0 ? i : n - 1 - i;
    walk.insert(walk.end(), &src.path[3 * k], &src.path[3 * k] + 3);
  }
  // Both point into walk, so it must not change in size until the test against far is done.
  const double* start = &walk[0];
  const double* far = &walk[3 * (n - 1)];
  for (size_t i = 0; i + 1 < n; ++i) {
    const double* p = &walk[3 * i];
    const double* q = &walk[3 * i + 3];
    // Above the range 0 to 1 of the parameter, so the first meeting found is taken.
    double best = 2;
    int32_t best_c = -1;
    size_t best_seg = 0;
    for (int32_t c = 0; c < an.connects.count; ++c) {
      const CConnect& k = an.connects[c];
      if (k.side != src.side || k.n_geometries == 0 || k.geometries[0] == g || k.path.size() < 6) continue;
      for (size_t j = 0; j + 1 < k.path.size() / 3; ++j) {
        const double t = first_common_point(p, q, &k.path[3 * j], &k.path[3 * j + 3], a1, a2, tol);
        if (t < 0 || t >= best) continue;
        double x[3];
        for (int d = 0; d < 3; ++d) x[d] = p[d] + t * (q[d] - p[d]);
        // A meeting this close to the start is where the trace sets out, not a place where it runs
        // into another one.
        if (distance3(x, start) <= tol) continue;
        best = t;
        best_c = c;
        best_seg = j;
      }
    }
    // The pieces are walked in order, so the first one with a meeting also holds the nearest along
    // the trace.
    if (best_c < 0) continue;
    for (int d = 0; d < 3; ++d) hit->X[d] = p[d] + best * (q[d] - p[d]);
    if (distance3(hit->X, far) <= side_snap(an, src.side)) return false;  // the traces meet at the far end only
    hit->connection = best_c;
    hit->segment = best_seg;
    // A meeting in the second piece (i = 1) keeps points 0 and 1 and adds the meeting point as the
    // third, so clipped ends at the junction.
    walk.resize(3 * (i + 1));
    walk.insert(walk.end(), hit->X, hit->X + 3);
    return true;
  }
  return false;
}

int32_t junction_make(CBrickAnatomizer& an, const SJunctionHit& hit) {
  const int32_t li = hit.connection;
  const double snap = side_snap(an, an.connects[li].side);
  // A meeting at an end of the lower connection uses that point as the junction; splitting there
  // would leave a piece with no length.
  for (int32_t end : {an.connects[li].p0, an.connects[li].p1}) {
    if (distance3(an.Points[end].X, hit.X) <= snap) return end;
  }
  const int32_t j = an.Points.count;
  CPoint& p = an.Points.append();
  const CConnect& lower = an.connects[li];
  for (int d = 0; d < 3; ++d) {
    p.X[d] = hit.X[d];
    p.N[d] = 0;
  }
  // The junction lies on no brick edge, and the -1 values make the edge classification of w-faces
  // pass over it.
  p.edge = -1;
  p.ordinal = -1;
  p.mark_before = -1;
  p.Tind = lower.Tind0;
  p.face = lower.face0;
  p.u = lower.uv0[0];
  p.v = lower.uv0[1];
  p.slot = 0;
  // The lower connection keeps its piece up to the junction; a copy takes
  // the rest.
  const int32_t ti = an.connects.count;
  // Only the index li is carried across the append, and head and tail are taken after it, in case
  // the list moves its elements.
  an.connects.append();
  CConnect& head = an.connects[li];
  CConnect& tail = an.connects[ti];
  tail = head;
  // For segment 1 the cut is at 6 numbers: head keeps points 0 and 1 and then the junction, tail
  // has the junction and then point 2 onwards. tail must be filled before head is shortened.
  const size_t cut = 3 * (hit.segment + 1);
  tail.path.assign(hit.X, hit.X + 3);
  tail.path.insert(tail.path.end(), head.path.begin() + static_cast<std::ptrdiff_t>(cut), head.path.end());
  head.path.resize(cut);
  head.path.insert(head.path.end(), hit.X, hit.X + 3);
  tail.p0 = j;
  head.p1 = j;
  head.Tind1 = tail.Tind0 = p.Tind;
  head.face1 = tail.face0 = p.face;
  head.uv1[0] = tail.uv0[0] = p.u;
  head.uv1[1] = tail.uv0[1] = p.v;
  // Both halves still carry the middle and area of the undivided path, so they are worked out
  // anew.
  connection_path_terms(head);
  connection_path_terms(tail);
  // head keeps its index and its first point, so only the point at the far end has to learn the
  // new index.
  an.Points[tail.p1].replace_connection(li, ti);
  an.Points[j].add_connection(li);
  an.Points[j].add_connection(ti);
  return j;
}

void connection_path_terms(CConnect& c) {
  const size_t n = c.path.size() / 3;
  c.area_term = 0;
  if (n == 0) return;
  for (double& m : c.middle) m = 0;
  for (size_t i = 0; i < n; ++i)
    for (int d = 0; d < 3; ++d) c.middle[d] += c.path[3 * i + d] / static_cast<double>(n);
  // Two points enclose nothing with their chord, and without one of the six sides there is no
  // plane to measure in; the area stays 0 while the middle is already set.
  if (n < 3 || c.side < 0 || c.side >= 6) return;
  int a1, a2;
  side_axes(c.side, &a1, &a2);
  for (size_t i = 0; i < n; ++i) {
    const double* p = &c.path[3 * i];
    const double* q = &c.path[3 * ((i + 1) % n)];
    c.area_term += (q[a1] - p[a1]) * (p[a2] + q[a2]) * 0.5;
  }
}

void junctions_set_pairs(CBrickAnatomizer& an) {
  for (int32_t c = 0; c < an.connects.count; ++c) {
    CConnect& k = an.connects[c];
    for (int32_t end : {k.p0, k.p1}) {
      const int32_t other = k.other_end(end);
      if (!point_is_junction(an.Points, end) || other < 8 || point_is_junction(an.Points, other)) continue;
      const CPoint& q = an.Points[other];
      if (q.n_edge_parts != 2 || k.n_geometries == 0) continue;
      const int32_t owner = k.geometries[0];
      const int32_t gc = an.edge_parts[q.edge_parts[0]].geometry, gd = an.edge_parts[q.edge_parts[1]].geometry;
      // The far end lies between two edge parts; when one belongs to the connection's own
      // geometry, the other is the medium beside it. Owner 2 with parts 2 and 5 gives 5, with
      // parts 3 and 5 it gives -1 and the connection is left alone.
      const int32_t beside = gc == owner ? gd : (gd == owner ? gc : -1);
      if (beside < 0 || beside == owner) continue;
      k.geometries[1] = beside;
      k.n_geometries = 2;
    }
  }
}

namespace {

// The media of a junction's connections, ascending.
void junction_media(const CBrickAnatomizer& an, int32_t j, ca_vec<int32_t>& out) {
  out.clear();
  for (int32_t c : an.Points[j].connections) {
    const CConnect& k = an.connects[c];
    // Inner connections are left out, so the media of a junction do not depend on which links have
    // been added so far.
    if (k.side == kAnatomInnerSide) continue;
    for (int i = 0; i < k.n_geometries; ++i)
      if (!ca_contains(out, k.geometries[i])) out.push_back(k.geometries[i]);
  }
  // Sorted, so that junctions_link can compare two lists directly.
  std::sort(out.begin(), out.end());
}

int32_t junction_side(const CBrickAnatomizer& an, int32_t j) {
  for (int32_t c : an.Points[j].connections)
    if (an.connects[c].side != kAnatomInnerSide) return an.connects[c].side;
  return -1;
}

bool same_media_pair(const CConnect& a, const CConnect& b) {
  if (a.n_geometries != 2 || b.n_geometries != 2) return false;
  return (a.geometries[0] == b.geometries[0] && a.geometries[1] == b.geometries[1]) ||
         (a.geometries[0] == b.geometries[1] && a.geometries[1] == b.geometries[0]);
}

void add_inner_connection(CBrickAnatomizer& an, int32_t j, int32_t k, const CConnect& pair) {
  const int32_t index = an.connects.count;
  CConnect& c = an.connects.append();
  c.join(an.Points, j, k);
  c.side = kAnatomInnerSide;
  c.curvature = 0;
  c.geometries[0] = pair.geometries[0];
  c.geometries[1] = pair.geometries[1];
  c.n_geometries = 2;
  c.path.assign(an.Points[j].X, an.Points[j].X + 3);
  c.path.insert(c.path.end(), an.Points[k].X, an.Points[k].X + 3);
  connection_path_terms(c);
  an.Points[j].add_connection(index);
  an.Points[k].add_connection(index);
}

}  // namespace

bool junctions_link(CBrickAnatomizer& an) {
  // Work lists 5 to 8 are overwritten here, so a caller must not keep anything in them across the
  // call.
  ca_vec<int32_t>& junctions = an.work[5];
  ca_vec<int32_t>& media_a = an.work[6];
  ca_vec<int32_t>& media_b = an.work[7];
  ca_vec<int32_t>& linked = an.work[8];
  junctions.clear();
  linked.clear();
  for (int32_t i = 8; i < an.Points.count; ++i)
    if (point_is_junction(an.Points, i)) junctions.push_back(i);
  for (int32_t j : junctions) {
    if (ca_contains(linked, j)) continue;
    junction_media(an, j, media_a);
    const int32_t side = junction_side(an, j);
    int32_t best = -1;
    double best_d = 0;
    for (int32_t k : junctions) {
      // Each junction, in index order, takes the nearest one that is still free, lies on another
      // side and joins the same media. A pair once made is not looked at again.
      if (k == j || ca_contains(linked, k) || junction_side(an, k) == side) continue;
      junction_media(an, k, media_b);
      if (media_a != media_b) continue;
      const double d = distance3(an.Points[j].X, an.Points[k].X);
      if (best < 0 || d < best_d) {
        best = k;
        best_d = d;
      }
    }
    // One junction without a partner fails the whole call; connections added for earlier pairs
    // stay.
    if (best < 0) return false;
    linked.push_back(j);
    linked.push_back(best);
    // One inner connection per pair of media that meet at both junctions.
    const size_t held = an.Points[j].connections.size();
    // held was read before the loop because the list grows as connections are added to it.
    for (size_t i = 0; i < held; ++i) {
      // A copy on purpose: add_inner_connection reads the pair after appending to the same list,
      // which may move its elements.
      const CConnect pair = an.connects[an.Points[j].connections[i]];
      if (pair.side == kAnatomInnerSide) continue;
      bool twice = false;
      for (size_t m = 0; m < i; ++m) {
        const CConnect& before = an.connects[an.Points[j].connections[m]];
        twice = twice || (before.side != kAnatomInnerSide && same_media_pair(before, pair));
      }
      bool across = false;
      for (int32_t c : an.Points[best].connections) across = across || same_media_pair(an.connects[c], pair);
      if (!twice && across) add_inner_connection(an, j, best, pair);
    }
  }
  return true;
}

bool junction_face_area_vector(CBrickAnatomizer& an, const CFaceW& fw, double v[3]) {
  bool through = false;
  for (int32_t p : fw.points) through = through || point_is_junction(an.Points, p);
  // Without a junction v is left as it was, and the caller must not read it.
  if (!through) return false;
  // The outline: each connection's path from one point of the face to the
  // next, its last point left to the next connection.
  ca_vec<double>& outline = an.scratch_polygon;
  outline.clear();
  const size_t m = fw.points.size();
  for (size_t i = 0; i < m; ++i) {
    const int32_t a = fw.points[i], b = fw.points[(i + 1) % m];
    int32_t joining = -1;
    for (int32_t c : an.Points[a].connections)
      if (joining < 0 && an.connects[c].other_end(a) == b) joining = c;
    const CConnect* k = joining >= 0 ? &an.connects[joining] : nullptr;
    const size_t n = k != nullptr ? k->path.size() / 3 : 0;
    // With no path between the two points, the outline goes straight from this point to the next.
    if (n < 2) {
      outline.insert(outline.end(), an.Points[a].X, an.Points[a].X + 3);
      continue;
    }
    for (size_t j = 0; j + 1 < n; ++j) {
      // A path stored from b to a is read backwards: with four points, j = 0, 1, 2 gives points 3,
      // 2, 1.
      const size_t at = k->p0 == a ? j : n - 1 - j;
      outline.insert(outline.end(), &k->path[3 * at], &k->path[3 * at] + 3);
    }
  }
  for (int d = 0; d < 3; ++d) v[d] = 0;
  const size_t n = outline.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const double* p = &outline[3 * i];
    const double* q = &outline[3 * ((i + 1) % n)];
    // Newell's sum over the closed outline: the length of v is the area of a flat outline, and
    // walking it the other way turns v round. The unit square (0, 0), (1, 0), (1, 1), (0, 1) in
    // the plane of axes 0 and 1 gives (0, 0, 1).
    v[0] += 0.5 * (p[1] - q[1]) * (p[2] + q[2]);
    v[1] += 0.5 * (p[2] - q[2]) * (p[0] + q[0]);
    v[2] += 0.5 * (p[0] - q[0]) * (p[1] + q[1]);
  }
  return true;
}

namespace {

// Area of a w-face's polygon (Newell's normal).
double polygon_area(const CBrickAnatomizer& an, const CFaceW& fw) {
  double n[3] = {0, 0, 0};
  const size_t m = fw.points.size();
  for (size_t i = 0; i < m; ++i) {
    // Straight lines between the points are enough here, since the area only ranks the faces for
    // dropping.
    const double* p = an.Points[fw.points[i]].X;
    const double* q = an.Points[fw.points[(i + 1) % m]].X;
    n[0] += (p[1] - q[1]) * (p[2] + q[2]);
    n[1] += (p[2] - q[2]) * (p[0] + q[0]);
    n[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Two solid bodies (the outside medium is none): a contact through which
// heat is conducted.
bool between_solids(const CBrickAnatomizer& an, const CFaceW& fw) {
  for (int32_t g : fw.geometries)
    if (g < 0 || g >= an.n_geometries || get_geometry_sign(g) != -1) return false;
  return true;
}

}  // namespace

void junctions_break_cycles(CBrickAnatomizer& an) {
  // Volumes joined as a tree have one face fewer than volumes, so 4 volumes allow 3 faces. Each
  // pass drops one face until the counts fit or no face through a junction is left.
  while (cvs_count_not_merged(an.cvs) < facews_count_not_done(an.w_faces) + 1) {
    // A face between two solids (a contact) is the last to go.
    int32_t smallest = -1;
    double smallest_area = 0;
    bool smallest_solid = true;
    for (int32_t w = 0; w < an.w_faces.count; ++w) {
      const CFaceW& fw = an.w_faces[w];
      if (fw.done) continue;
      bool through = false;
      for (int32_t p : fw.points) through = through || point_is_junction(an.Points, p);
      if (!through) continue;
      const double area = polygon_area(an, fw);
      const bool solid = between_solids(an, fw);
      // The kind of face comes before its size: a face of area 0.9 that is not a contact between
      // solids goes before a contact of area 0.1. Within one kind the smaller goes first, and the
      // earlier one on a tie.
      if (smallest < 0 || (smallest_solid && !solid) || (solid == smallest_solid && area < smallest_area)) {
        smallest = w;
        smallest_area = area;
        smallest_solid = solid;
      }
    }
    if (smallest < 0) return;
    // Setting done lowers the count in the loop's condition, so every pass brings the end nearer.
    an.w_faces[smallest].done = 1;
  }
}
