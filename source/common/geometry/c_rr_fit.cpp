// The section curve and its curvature (see the header).
#include "common/geometry/c_rr_fit.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_surface_params.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/sparse_x_stack.h"
#include "hostapi/IQVSurface.h"

namespace {

constexpr double kTol = 1e-12;       // coincidence on a side line or of two points
constexpr double kNoUV = 1e6;        // a missing surface parameter
constexpr double kFar = 1e14;        // the start of a nearest-point search
constexpr int32_t kPlanar = 4001;    // surface type of a plane
// Both followers give up at this count, so a curve that circles or creeps cannot hold the loop.
constexpr int kMaxSteps = 10;        // surface steps of one curved piece
constexpr int kParabolaSteps = 50;   // trapezoids along a fitted parabola

// Walking direction per side for inOut 0 and 1 (1: towards the side's end).
constexpr int kWalk[4][2] = {{0, 1}, {0, 1}, {1, 0}, {1, 0}};
// Where the walk goes on at a side's start and at its end: side, and 0 for
// its first point or 1 for its last.
constexpr int kAtStart[4][2] = {{2, 0}, {0, 1}, {0, 0}, {2, 1}};
// Code 1 takes the rectangle counter-clockwise and code 0 clockwise. With code 1, side 0 is left
// at its end for the first point of side 1, side 1 for the last point of side 3, side 3 at its
// start for the last point of side 2, and side 2 for the first point of side 0.
constexpr int kAtEnd[4][2] = {{1, 0}, {3, 1}, {3, 0}, {1, 1}};
// Tie key for a segment that started on side P and ended on side E.
constexpr int kTie[4][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}};

// The plain in-plane distance, not its square, so callers can compare it with lengths.
double dist2(const double* p, const double* q) { return std::hypot(p[0] - q[0], p[1] - q[1]); }

// A vector of length 1e-40 or less stays as it is instead of being divided by almost nothing, so
// the result is not always of unit length.
void normalize2(double* v) {
  const double l = std::hypot(v[0], v[1]);
  if (l > 1e-40) {
    v[0] /= l;
    v[1] /= l;
  }
}

bool same_point(const double* p, const double* q) { return std::fabs(p[0] - q[0]) <= kTol && std::fabs(p[1] - q[1]) <= kTol; }

}  // namespace

CRRFit::CRRFit(CGeometryTriangles* geometry) : m_geometry(geometry) {
  for (auto& side : m_sides) side.reserve(10);
  m_loop.reserve(100);
}

// Axes, rectangle and status survive a reset; SetAxes is what puts the status back to 1.
void CRRFit::Reset() {
  m_loop.clear();
  for (auto& side : m_sides) side.clear();
}

// The in-plane axes follow n cyclically, which keeps (a, b, n) right-handed: n = 1 gives a = 2 and
// b = 0. Points, normals and the rectangle all use this order.
void CRRFit::SetAxes(int n, double plane) {
  m_n = n;
  m_a = (n + 1) % 3;
  m_b = (n + 2) % 3;
  m_plane = plane;
  // 1 is the starting state and also that of a segment that fell back to its triangles. 0 is
  // failure, 2 an opening piece that left the rectangle with no crossing left to end on, 3 a piece
  // closed by the single crossing left, 4 one closed by interpolating (u, v).
  m_status = 1;
}

// The order is low a, high a, low b, high b. AddSample builds the corners and the fixed coordinate
// of a side from it, so the rectangle has to be set first.
void CRRFit::CopyCorners(const double rectangle[4]) { std::copy(rectangle, rectangle + 4, m_rect); }

// Builds a side's list as start corner, crossings, end corner, in ascending order along the side.
// On 0 the list is left partly filled.
int CRRFit::AddSample(int side, const xs* line, int32_t count, int32_t first) {
  if (side < 0 || side > 3) return 0;
  std::vector<SSideCrossing>& pts = m_sides[side];
  pts.clear();
  const bool along_x = side == 0 || side == 3;
  // Sides 0 to 3 are low b, high a, low a and high b; 0 and 3 run along a, 1 and 2 along b.
  const double fixed = side == 0 ? m_rect[2] : side == 3 ? m_rect[3] : side == 1 ? m_rect[1] : m_rect[0];
  auto at = [&](double t) {
    SSideCrossing c;
    c.x = along_x ? t : fixed;
    c.y = along_x ? fixed : t;
    return c;
  };
  pts.push_back(at(along_x ? m_rect[0] : m_rect[2]));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = first + i;
    if (line == nullptr || k < 0 || k >= line->n || line->tind == nullptr) return 0;
    SSideCrossing c = at(line->x[k]);
    // Crossings alternate between entering and leaving the body, so the parity of the index in the
    // line gives the sense: with first = 2 and count = 2, entries 2 and 3 get 0 (enter) and 1
    // (leave). The parity is that of the whole line, not of the part on this side.
    c.sense = (first + i) % 2;
    c.triangle = line->tind[k];
    if (c.triangle < 0 || c.triangle >= m_geometry->TriangleCount()) return 0;
    c.face = m_geometry->m_FaceIndex[c.triangle];
    if (xs_has_uv(line)) {
      c.u = xs_uv(line, 2 * k);
      c.v = xs_uv(line, 2 * k + 1);
    }
    const bool planar = m_geometry->m_FaceInfo[c.face].surfaceType == kPlanar;
    // The followers start from a crossing's (u, v), so a curved face without them is refused; a
    // plane is cut in a straight line and needs none.
    if ((c.u >= kNoUV || c.v >= kNoUV) && !planar) return 0;
    pts.push_back(c);
  }
  // Both ends of a side carry a corner, so each corner of the rectangle is held by two sides.
  // Corners are told from crossings by their sense, which is tested with sense >= 0 throughout.
  pts.push_back(at(along_x ? m_rect[1] : m_rect[3]));
  return 1;
}

// Solves nothing itself: it tells whether the section is one straight cut, that is exactly two
// crossings in all, both on the same plane.
bool CRRFit::Solve() const {
  std::vector<const SSideCrossing*> crossings;
  for (const auto& side : m_sides)
    for (const auto& c : side)
      if (c.sense >= 0) crossings.push_back(&c);
  if (crossings.size() != 2 || crossings[0]->face != crossings[1]->face) return false;
  return m_geometry->m_FaceInfo[crossings[0]->face].surfaceType == kPlanar;
}

// True when no crossing lies on a curved face, which includes a rectangle without crossings.
bool CRRFit::IsDegenerate() const {
  for (const auto& side : m_sides)
    for (const auto& c : side)
      if (c.sense >= 0 && m_geometry->m_FaceInfo[c.face].surfaceType != kPlanar) return false;
  return true;
}

// ---- Run ----
void CRRFit::Run(double* value, int32_t* status) {
  // Every crossing not yet used starts a loop, and tracing marks what it passes, so a crossing
  // starts at most one. LoopArea overwrites m_curvature for each loop, so the value returned
  // belongs to the last one measured.
  double area = 0.0;
  const double rect_area = (m_rect[1] - m_rect[0]) * (m_rect[3] - m_rect[2]);
  for (int s = 0; s < 4 && m_status != 0; ++s) {
    for (size_t i = 0; i < m_sides[s].size() && m_status != 0; ++i) {
      const SSideCrossing& c = m_sides[s][i];
      if (c.sense < 0 || c.used) continue;
      m_loop.clear();
      m_current[0] = m_start[0] = s;
      m_current[1] = m_start[1] = static_cast<int>(i);
      // The direction is chosen so that the walk returns to the start through the body. Sense 0 on
      // side 0 means the body lies towards greater a, so the code is 0, clockwise, and the walk
      // comes back along side 0 from the right.
      m_code = kWalk[s][c.sense];
      TraceLoop();
      if (m_status == 0) break;
      double a = LoopArea();
      // A loop inside the rectangle cannot be larger than it, so here the fitted parabolas are
      // discarded: the area is taken again with straight chords and the curvature set to zero.
      if (std::fabs(a) > rect_area) {
        m_curvature = 0.0;
        double sum = 0.0;
        for (size_t k = 0; k + 1 < m_loop.size(); ++k)
          sum += (m_loop[k + 1].x - m_loop[k].x) * (m_loop[k].y + m_loop[k + 1].y) / 2;
        a = std::fabs(sum);
      }
      area += a;
    }
  }
  if (m_status != 0) {
    // The loops enclose the body, so f is the share left open: loops of 0.3 in a rectangle of 1
    // give 0.7. It serves as a check and is not returned. The negated test also rejects NaN, as
    // from a rectangle of zero area.
    const double f = 1.0 - area / rect_area;
    if (!(f >= 0.0 && f <= 1.0)) m_status = 0;
  }
  *value = m_curvature;
  *status = m_status;
}

// ---- the loop ----
void CRRFit::AppendPoint(double x, double y, int32_t face, double dx, double dy) {
  m_loop.push_back(SLoopPoint{x, y, face, 0, dx, dy});
}

// A crossing has no surface normal at hand, so the side's own axis stands in, pointing out of the
// body: on side 0 sense 0 gives (-1, 0) and sense 1 gives (1, 0). A corner gets the zero vector.
void CRRFit::AppendCrossing(int side, int index) {
  const SSideCrossing& c = m_sides[side][static_cast<size_t>(index)];
  double d[2] = {0, 0};
  if (c.sense >= 0) d[(side == 0 || side == 3) ? 0 : 1] = c.sense == 1 ? 1.0 : -1.0;
  AppendPoint(c.x, c.y, c.face, d[0], d[1]);
}

// Marking and appending go together, so the loop's points stand in the order they were passed. A
// point marked twice is appended twice, which is how the loop gets closed on its start.
void CRRFit::Mark(int side, int index) {
  m_sides[side][static_cast<size_t>(index)].used = true;
  AppendCrossing(side, index);
}

int CRRFit::UnpassedCount() const {
  int n = 0;
  for (const auto& side : m_sides)
    for (const auto& c : side) n += (c.sense >= 0 && !c.used) ? 1 : 0;
  return n;
}

// The single crossing not yet passed, when there is exactly one.
bool CRRFit::OnlyUnpassed(int* side, int* index) const {
  // With one crossing left, a segment can end nowhere else, so the followers and EndSegment take
  // it without comparing distances. The outputs are untouched on false.
  if (UnpassedCount() != 1) return false;
  for (int s = 0; s < 4; ++s)
    for (size_t i = 0; i < m_sides[s].size(); ++i)
      if (m_sides[s][i].sense >= 0 && !m_sides[s][i].used) {
        *side = s;
        *index = static_cast<int>(i);
        return true;
      }
  return false;
}

// Goes from the start crossing along the section curve to another crossing, then along the
// rectangle back to the start. Meeting a different crossing first leads to a second segment, after
// which the loop is no longer accepted as closed.
void CRRFit::TraceLoop() {
  Mark(m_current[0], m_current[1]);
  for (int segment = 0; segment < 2; ++segment) {
    TraceSegment();
    if (m_status == 0 || m_status == 2) return;
    // EndSegment has moved m_current to the crossing where the curve ended. A follower may have
    // appended that point already; the repeat adds no area and is skipped when LoopArea gathers a
    // run.
    Mark(m_current[0], m_current[1]);
    int side = 0, index = 0;
    if (!WalkBoundary(&side, &index)) {
      m_status = 0;
      return;
    }
    if (side == m_start[0] && index == m_start[1]) {
      if (segment == 1) break;  // a loop closes after one traced segment or not at all
      // Appending the start point again closes the polygon, which the trapezoid sum relies on.
      Mark(m_start[0], m_start[1]);
      return;
    }
    m_current[0] = side;
    m_current[1] = index;
  }
  m_status = 0;
}

// From the current crossing along the rectangle to the first crossing,
// marking the corners passed.
int CRRFit::WalkBoundary(int* side_out, int* index_out) {
  int side = m_current[0];
  int index = m_current[1];
  // The first step goes into the body, as the crossing's own sense tells: after an entry the body
  // lies at greater coordinates. From the next point on, m_code sets the direction.
  int step = m_sides[side][static_cast<size_t>(index)].sense == 0 ? 1 : -1;
  size_t guard = 0;
  // Allows about two rounds of the rectangle, so a walk that meets no crossing ends with 0 instead
  // of circling.
  for (const auto& s : m_sides) guard += 2 * s.size() + 2;
  while (guard-- > 0) {
    index += step;
    const int last = static_cast<int>(m_sides[side].size()) - 1;
    if (index < 0 || index > last) return 0;
    const SSideCrossing& c = m_sides[side][static_cast<size_t>(index)];
    if (c.sense >= 0) {
      *side_out = side;
      *index_out = index;
      return 1;
    }
    Mark(side, index);
    // At a corner the walk changes sides only if the direction points off this side. With code 1
    // the last point of side 0 leads to point 0 of side 1; both copies of the corner are marked,
    // and the step there becomes +1.
    const int dir = kWalk[side][m_code];
    if (index == last && dir == 1) {
      const int next = kAtEnd[side][0];
      index = kAtEnd[side][1] == 0 ? 0 : static_cast<int>(m_sides[next].size()) - 1;
      side = next;
      Mark(side, index);
    } else if (index == 0 && dir == 0) {
      const int next = kAtStart[side][0];
      index = kAtStart[side][1] == 0 ? 0 : static_cast<int>(m_sides[next].size()) - 1;
      side = next;
      Mark(side, index);
    }
    step = kWalk[side][m_code] == 1 ? 1 : -1;
  }
  return 0;
}

// ---- one segment ----
int CRRFit::StartTriangle(const SSideCrossing& p) const {
  const CGeometryTriangles& g = *m_geometry;
  auto cuts = [&](int32_t t) { return triangle_touches_rectangle(m_rect, &g.m_Triangles[9 * t], m_n, m_plane) != 0; };
  if (cuts(p.triangle)) return p.triangle;
  const int32_t n = g.TriangleCount();
  // The crossing's own triangle may miss the rectangle, so its neighbours by index are tried
  // outwards: from 50 they are 49, 51, 48, 52 and so on. Each direction stops at the first
  // triangle of another face or at the end of the list, so the search stays within one run of the
  // face's triangles.
  bool before = true, after = true;
  for (int32_t d = 1; before || after; ++d) {
    const int32_t lo = p.triangle - d, hi = p.triangle + d;
    before = before && lo >= 0 && g.m_FaceIndex[lo] == p.face;
    after = after && hi < n && g.m_FaceIndex[hi] == p.face;
    if (before && cuts(lo)) return lo;
    if (after && cuts(hi)) return hi;
  }
  return -1;
}

// The triangles the plane cuts inside the rectangle, walking the adjacency
// from the start triangle and expanding only from those cut.
bool CRRFit::CollectSegments(int start, std::vector<SSegment>* segments) const {
  const CGeometryTriangles& g = *m_geometry;
  // Marked when queued, not when handled, so a triangle reachable through several neighbours
  // yields one segment.
  std::vector<uint8_t> seen(static_cast<size_t>(g.TriangleCount()), 0);
  std::vector<int32_t> queue{start};
  seen[static_cast<size_t>(start)] = 1;
  segments->reserve(30);
  for (size_t q = 0; q < queue.size(); ++q) {
    const int32_t t = queue[q];
    double pts[6];
    // A triangle that is not cut is not expanded either, so the segments found hang together with
    // the start triangle, and another part of the geometry cut by the same plane stays out unless
    // adjacency leads there.
    if (!triangle_plane_section(m_rect, &g.m_Triangles[9 * t], m_n, m_plane, pts)) continue;
    segments->push_back(SSegment{t, g.m_FaceIndex[t], {{pts[m_a], pts[m_b]}, {pts[3 + m_a], pts[3 + m_b]}}});
    // Without adjacency for this triangle the spread stops here; its own segment has already been
    // kept.
    if (!g.m_Adjacency.IsMade() || t >= g.m_Adjacency.Count()) continue;
    for (int32_t i = 0; i < g.m_Adjacency.NeighbourCount(t); ++i) {
      const int32_t nb = g.m_Adjacency.Neighbour(t, i);
      if (nb < 0 || nb >= g.TriangleCount() || seen[static_cast<size_t>(nb)]) continue;
      seen[static_cast<size_t>(nb)] = 1;
      queue.push_back(nb);
    }
  }
  return !segments->empty();
}

// Puts the chain from P first in `segments` (turned to run away from P),
// the rest after it; the chain ends on the rectangle's boundary.
bool CRRFit::ChainSegments(const SSideCrossing& p, int p_side, std::vector<SSegment>* segments) const {
  std::vector<SSegment>& s = *segments;
  const bool fixed_y = p_side == 0 || p_side == 3;
  const double line = fixed_y ? p.y : p.x;
  const double pp[2] = {p.x, p.y};
  int best = -1, best_end = 0;
  double best_d = kFar;
  // The first pass accepts just segment ends on the line of P's side and compares them along it.
  // If there are none, the second takes the nearest end anywhere. Both keep to P's face.
  for (int pass = 0; pass < 2 && best < 0; ++pass) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i].face != p.face) continue;
      for (int e = 0; e < 2; ++e) {
        const double* q = s[i].p[e];
        if (pass == 0 && std::fabs((fixed_y ? q[1] : q[0]) - line) > kTol) continue;
        const double d = pass == 0 ? std::fabs((fixed_y ? q[0] - p.x : q[1] - p.y)) : dist2(q, pp);
        if (d < best_d) {
          best_d = d;
          best = static_cast<int>(i);
          best_end = e;
        }
      }
    }
  }
  if (best < 0) return false;
  // After this p[0] is the end at P and p[1] the free end, which the chaining below continues
  // from.
  if (best_end == 1) std::swap(s[static_cast<size_t>(best)].p[0], s[static_cast<size_t>(best)].p[1]);
  std::swap(s[0], s[static_cast<size_t>(best)]);
  size_t chained = 1;
  // A single segment is accepted without asking whether it reaches the boundary.
  if (s.size() == 1) return true;
  while (!OnBoundary(s[chained - 1].p[1][0], s[chained - 1].p[1][1])) {
    size_t found = s.size();
    for (size_t i = chained; i < s.size() && found == s.size(); ++i) {
      // Segments are joined end to start within kTol; one lying the other way round is turned
      // first, so p[1] remains the free end of the chain.
      if (same_point(s[i].p[0], s[chained - 1].p[1])) found = i;
      else if (same_point(s[i].p[1], s[chained - 1].p[1])) {
        std::swap(s[i].p[0], s[i].p[1]);
        found = i;
      }
    }
    // A gap before the boundary means that the triangles do not give a whole curve.
    if (found == s.size()) return false;
    std::swap(s[chained], s[found]);
    ++chained;
  }
  // Segments that did not join the chain are dropped.
  s.resize(chained);
  return true;
}

// Prepares two versions of the curve: pieces, one for each stretch on a face, which FollowPieces
// traces on the exact surfaces, and m_fallback, the polyline of the triangles, used when that
// tracing fails. EndSegment then finds the crossing reached.
void CRRFit::TraceSegment() {
  const int p_side = m_current[0];
  const SSideCrossing p = m_sides[p_side][static_cast<size_t>(m_current[1])];
  const size_t first_point = m_loop.size();
  m_fallback.clear();
  std::vector<SPiece> pieces;
  const int start = StartTriangle(p);
  // No triangle of the face near P is cut here. A straight piece is still possible if the one
  // crossing left lies on P's face; otherwise FollowPieces gets an empty list and decides.
  if (start < 0) {
    int s = 0, i = 0;
    if (OnlyUnpassed(&s, &i) && m_sides[s][static_cast<size_t>(i)].face == p.face) {
      const SSideCrossing& q = m_sides[s][static_cast<size_t>(i)];
      pieces.push_back(SPiece{p.triangle, p.face, {p.x, p.y}, {q.x, q.y}});
    }
  } else {
    std::vector<SSegment> segments;
    if (!CollectSegments(start, &segments) || !ChainSegments(p, p_side, &segments)) {
      m_status = 0;
      return;
    }
    for (const SSegment& seg : segments) {
      // Neighbouring segments on one face merge: faces 7, 7, 9 give a piece on 7 from the first
      // start to the second end, then one on 9. The piece keeps the triangle of its first segment.
      if (pieces.empty() || pieces.back().face != seg.face) {
        pieces.push_back(SPiece{seg.triangle, seg.face, {seg.p[0][0], seg.p[0][1]}, {seg.p[1][0], seg.p[1][1]}});
      } else {
        std::copy(seg.p[1], seg.p[1] + 2, pieces.back().end);
      }
      double normal[3] = {0, 0, 0}, d[2] = {0, 0};
      if (calc_triangle_normal(&m_geometry->m_Triangles[9 * seg.triangle], normal) != nullptr) {
        d[0] = normal[m_a];
        d[1] = normal[m_b];
        normalize2(d);
      }
      // Just the far end is stored, because P, the near end of the first segment, is already in
      // the loop.
      m_fallback.push_back(SLoopPoint{seg.p[1][0], seg.p[1][1], seg.face, 0, d[0], d[1]});
    }
  }
  FollowPieces(p, p_side, pieces);
  if (m_status == 0 && !m_fallback.empty()) {
    // Whatever the followers appended is removed first, or the loop would hold part of the curve
    // twice.
    m_loop.resize(first_point);
    for (SLoopPoint pt : m_fallback) {
      // These normals come straight from the triangles, so the face's flag is applied here, as
      // InPlaneNormal does for evaluated ones.
      if (pt.face >= 0 && m_geometry->m_FaceInfo[pt.face].faceFlag != 0) {
        pt.dx = -pt.dx;
        pt.dy = -pt.dy;
      }
      m_loop.push_back(pt);
    }
    m_status = 1;
  }
  EndSegment(p_side, p.sense);
}

// With at most one piece, or when the one crossing left is on P's face, the curve is followed from
// P in one go. Otherwise the first and last pieces are followed if curved, and planes and pieces
// in between are drawn straight.
void CRRFit::FollowPieces(const SSideCrossing& p, int p_side, const std::vector<SPiece>& pieces) {
  const auto planar = [&](int32_t face) { return m_geometry->m_FaceInfo[face].surfaceType == kPlanar; };
  const size_t c = pieces.size();
  int us = 0, ui = 0;
  const bool single_on_face = OnlyUnpassed(&us, &ui) && m_sides[us][static_cast<size_t>(ui)].face == p.face;
  if (c == 0 && planar(p.face)) {
    if (!OnlyUnpassed(&us, &ui)) {
      m_status = 0;
      return;
    }
    AppendCrossing(us, ui);
    return;
  }
  if (c <= 1 || single_on_face) {
    // Without pieces a zero-length one at P stands in; here it can only be on a curved face, since
    // the planar case has returned above.
    const SPiece piece = c > 0 ? pieces[0] : SPiece{p.triangle, p.face, {p.x, p.y}, {p.x, p.y}};
    if (planar(piece.face)) {
      AppendPoint(piece.start[0], piece.start[1], piece.face, 0, 0);
      AppendPoint(piece.end[0], piece.end[1], piece.face, 0, 0);
      return;
    }
    SEval e;
    double normal[2], dir[2];
    const double uv[2] = {p.u, p.v};
    if (!Evaluate(p.face, uv, false, &e) || !InPlaneNormal(p.face, e, normal)) {
      m_status = 0;
      return;
    }
    const double na = normal[0], nb = normal[1];
    const bool by_a = p_side == 0 || p_side == 3;
    // No normal component along the side means the curve runs along the side itself: it has no
    // direction into the rectangle, and the division below would be by zero.
    if ((by_a && na == 0) || (!by_a && nb == 0)) {
      m_status = 0;
      return;
    }
    // The direction is perpendicular to the in-plane normal and points inwards from P's side. On
    // side 0 a normal of (0.6, 0.8) gives (-1.333, 1), which normalises to (-0.8, 0.6).
    if (p_side == 0) dir[0] = -nb / na, dir[1] = 1;
    else if (p_side == 3) dir[0] = nb / na, dir[1] = -1;
    else if (p_side == 2) dir[0] = 1, dir[1] = -na / nb;
    else dir[0] = -1, dir[1] = na / nb;
    normalize2(dir);
    ClosingFollower(p.face, uv, dir);
    return;
  }
  for (size_t k = 0; k < c; ++k) {
    const SPiece& piece = pieces[k];
    const bool first = k == 0, last = k + 1 == c;
    const bool zero = dist2(piece.start, piece.end) == 0.0;
    double uv[2];
    if (planar(piece.face) || (!first && !last)) {
      AppendPoint(piece.start[0], piece.start[1], piece.face, 0, 0);
      AppendPoint(piece.end[0], piece.end[1], piece.face, 0, 0);
    } else if (first) {
      if (zero || !PieceUV(piece, true, p, uv)) {
        AppendPoint(piece.start[0], piece.start[1], piece.face, 0, 0);
        AppendPoint(piece.end[0], piece.end[1], piece.face, 0, 0);
      } else if (!OpeningFollower(p, piece, uv) || m_status == 2 || m_status == 3) {
        return;
      }
    } else {
      // The reference is the crossing not yet passed nearest to the piece's end.
      const SSideCrossing* ref = nullptr;
      double best = kFar;
      for (const auto& side : m_sides)
        for (const auto& q : side) {
          const double qp[2] = {q.x, q.y};
          if (q.sense >= 0 && !q.used && dist2(qp, piece.end) < best) best = dist2(qp, piece.end), ref = &q;
        }
      if (ref == nullptr || zero || !PieceUV(piece, false, *ref, uv)) {
        if (ref == nullptr) {
          m_status = 0;
          return;
        }
        AppendPoint(piece.start[0], piece.start[1], piece.face, 0, 0);
        AppendPoint(piece.end[0], piece.end[1], piece.face, 0, 0);
      } else {
        // The chord of the last piece gives the starting direction; Tangent needs it to choose
        // between the two ways along the curve.
        double dir[2] = {piece.end[0] - piece.start[0], piece.end[1] - piece.start[1]};
        normalize2(dir);
        ClosingFollower(piece.face, uv, dir);
      }
    }
  }
}

// The (u, v) of a piece's end (first piece) or start (last piece): the
// seed projected onto the surface along one in-plane axis, then the other.
bool CRRFit::PieceUV(const SPiece& piece, bool at_end, const SSideCrossing& reference, double uv[2]) const {
  const CGeometryTriangles& g = *m_geometry;
  double seed[2] = {reference.u, reference.v};
  // The reference's parameters are a useful seed only on the same surface; otherwise the piece's
  // triangle supplies one.
  if (reference.face != piece.face || seed[0] >= kNoUV) {
    m_geometry->GetPointUV(piece.triangle, 0, 0, seed);
  }
  const double* q = at_end ? piece.end : piece.start;
  double point[3];
  point[m_a] = q[0];
  point[m_b] = q[1];
  point[m_n] = m_plane;
  // The search line should cross the curve steeply, so the axis along which the piece extends less
  // comes first: a piece moving 1 in a and 3 in b is tried along a, then along b.
  const bool a_first = std::fabs(piece.end[1] - piece.start[1]) >= std::fabs(piece.end[0] - piece.start[0]);
  IQVSurface* surface = g.m_FaceInfo[piece.face].surface;
  for (int pass = 0; pass < 2 && surface != nullptr; ++pass) {
    const int axis = (pass == 0) == a_first ? m_a : m_b;
    double record[8];
    if (find_surface_axis_point(surface, point, axis, seed, record) != 1) continue;
    const double lo = axis == m_a ? m_rect[0] : m_rect[2], hi = axis == m_a ? m_rect[1] : m_rect[3];
    // The search may land on another part of the surface; a hit outside the rectangle is ignored
    // and the other axis gets its turn.
    if (record[axis] < lo - kTol || record[axis] > hi + kTol) continue;
    uv[0] = record[6];
    uv[1] = record[7];
    return true;
  }
  return false;
}

void CRRFit::EndSegment(int p_side, int p_in_out) {
  if (m_status == 0 || m_status == 2 || m_loop.empty()) return;
  const SLoopPoint& e = m_loop.back();
  int side = -1;
  // An end at a corner fits two sides; the sides along a win, high b before low b.
  if (std::fabs(e.y - m_rect[3]) <= kTol) side = 3;
  else if (std::fabs(e.y - m_rect[2]) <= kTol) side = 0;
  else if (std::fabs(e.x - m_rect[1]) <= kTol) side = 1;
  else if (std::fabs(e.x - m_rect[0]) <= kTol) side = 2;
  if (side < 0) {
    m_status = 0;
    return;
  }
  const double ep[2] = {e.x, e.y};
  const auto& pts = m_sides[side];
  for (size_t i = 0; i < pts.size(); ++i) {
    const double q[2] = {pts[i].x, pts[i].y};
    // A crossing practically at the end point settles it before any rule about sense is applied.
    if (pts[i].sense >= 0 && !pts[i].used && dist2(q, ep) <= 1e-8) {
      m_current[0] = side, m_current[1] = static_cast<int>(i);
      return;
    }
  }
  int s = 0, idx = 0;
  if (OnlyUnpassed(&s, &idx)) {
    m_current[0] = s, m_current[1] = idx;
    return;
  }
  int candidates = 0;
  for (const auto& q : pts) candidates += (q.sense >= 0 && !q.used) ? 1 : 0;
  // Among several candidates the sense has to fit the body's side of the curve. From an entry on
  // side 0 (body to the right) to side 3 the key is 0, again an entry; back to side 0 it is 1, the
  // exit. Starting from an exit swaps both.
  const int key = kTie[p_side][side] ^ (p_in_out == 1 ? 1 : 0);
  int best = -1;
  double best_d = 1e10;
  for (size_t i = 0; i < pts.size(); ++i) {
    const double q[2] = {pts[i].x, pts[i].y};
    // The key filters just when there is a choice; a lone candidate is taken whatever its sense.
    if (pts[i].sense < 0 || pts[i].used || (candidates > 1 && pts[i].sense != key)) continue;
    if (dist2(q, ep) < best_d) best_d = dist2(q, ep), best = static_cast<int>(i);
  }
  if (best < 0) {
    m_status = 0;
    return;
  }
  m_current[0] = side, m_current[1] = best;
}

// ---- curved pieces ----
bool CRRFit::Evaluate(int32_t face, const double uv[2], bool derivatives, SEval* e) const {
  // The surface returns its values in two layouts: with derivatives the normal starts at index 12,
  // without them at index 3. In the second case pu and pv are not written, so they must not be
  // read.
  IQVSurface* surface = m_geometry->m_FaceInfo[face].surface;
  if (surface == nullptr) return false;
  SSurfaceEvaluation r{};
  if (surface->Evaluate(uv[0], uv[1], derivatives ? 1 : 0, &r) != 0) return false;
  std::copy(r.values, r.values + 3, e->p);
  if (derivatives) {
    std::copy(r.values + 3, r.values + 6, e->pu);
    std::copy(r.values + 6, r.values + 9, e->pv);
    std::copy(r.values + 12, r.values + 15, e->n);
  } else {
    std::copy(r.values + 3, r.values + 6, e->n);
  }
  return true;
}

// The flag reverses the surface normal. The result is not normalised and can be zero where the
// surface is parallel to the plane, which Tangent tests for.
bool CRRFit::InPlaneNormal(int32_t face, const SEval& e, double out[2]) const {
  const double sign = m_geometry->m_FaceInfo[face].faceFlag != 0 ? -1.0 : 1.0;
  out[0] = sign * e.n[m_a];
  out[1] = sign * e.n[m_b];
  return true;
}

void CRRFit::AppendEvaluated(int32_t face, const SEval& e) {
  double d[2];
  InPlaneNormal(face, e, d);
  normalize2(d);
  AppendPoint(e.p[m_a], e.p[m_b], face, d[0], d[1]);
}

// The tangent at the evaluation, turned to follow `prev`, which it replaces.
bool CRRFit::Tangent(int32_t face, const SEval& e, double prev[2]) const {
  // The curve runs at right angles to the in-plane normal. Dividing by the larger component keeps
  // the quotient within 1: a normal of (0.6, 0.8) gives (1, -0.75), normalised (0.8, -0.6).
  // Without the turn towards prev the follower could reverse from one step to the next.
  double n[2];
  InPlaneNormal(face, e, n);
  if (n[0] == 0 && n[1] == 0) return false;
  double t[2];
  if (std::fabs(n[1]) >= std::fabs(n[0])) t[0] = 1, t[1] = -n[0] / n[1];
  else t[0] = -n[1] / n[0], t[1] = 1;
  const double l = std::hypot(t[0], t[1]);
  if (!(l > 0)) return false;
  t[0] /= l;
  t[1] /= l;
  if (t[0] * prev[0] + t[1] * prev[1] <= -(t[0] * prev[0] + t[1] * prev[1])) t[0] = -t[0], t[1] = -t[1];
  prev[0] = t[0];
  prev[1] = t[1];
  return true;
}

// The in-plane length of a step along t: a quarter of the rectangle.
double CRRFit::StepLength(const double t[2]) const {
  // The step varies with direction: in a rectangle of 4 by 2 it is 1 along a and 0.5 along b.
  const double d = (m_rect[1] - m_rect[0]) / 4, e = (m_rect[3] - m_rect[2]) / 4;
  return std::sqrt((t[1] * e) * (t[1] * e) + (t[0] * d) * (t[0] * d));
}

// One surface step of in-plane length L along t; (u, v) moves, normalised.
bool CRRFit::Step(int32_t face, const SEval& e, const double t[2], double uv[2]) const {
  // Finds the parameter change whose first-order effect in the plane is L times t, from two linear
  // equations in the surface's partial derivatives. The coordinate along n is not part of them, so
  // the point can drift off the plane; ClosingFollower corrects that.
  const double L = StepLength(t);
  double xu = e.pu[m_a], xv = e.pv[m_a], yu = e.pu[m_b], yv = e.pv[m_b];
  // A partial derivative below 1e-5 of its partner counts as zero, so that noise does not produce
  // a huge step in the other parameter.
  auto thin = [](double& p, double& q) {
    if (p != 0 && q != 0) {
      if (std::fabs(p) < std::fabs(q) && std::fabs(p) < 0.00001 * std::fabs(q)) p = 0;
      else if (std::fabs(q) < std::fabs(p) && std::fabs(q) < 0.00001 * std::fabs(p)) q = 0;
    }
  };
  thin(xu, xv);
  thin(yu, yv);
  double delta[2];
  if (!solve_lin_2x2(xu, xv, -L * t[0], yu, yv, -L * t[1], delta)) {
    // Without a unique solution the move is made in one parameter alone, using a derivative that
    // is not zero.
    if (xu != 0 && yv != 0) return false;
    if (xu != 0) delta[0] = L * t[0] / xu, delta[1] = 0;
    else if (xv == 0 && yu == 0 && yv == 0) return false;
    else if (yv != 0) delta[0] = 0, delta[1] = L * t[1] / yv;
    else if (xv != 0) delta[0] = 0, delta[1] = L * t[0] / xv;
    else delta[0] = L * t[1] / yu, delta[1] = 0;
  }
  const SFaceInfo& info = m_geometry->m_FaceInfo[face];
  // A move of more than 1000 times the face's parameter range comes from a nearly singular system,
  // not from the curve.
  if (std::fabs(delta[0]) > 1000 * (info.uvRange[1] - info.uvRange[0]) ||
      std::fabs(delta[1]) > 1000 * (info.uvRange[3] - info.uvRange[2]))
    return false;
  uv[0] += delta[0];
  uv[1] += delta[1];
  FoldSphereParameters(info, uv);
  IsInParameterBox(info, uv, 1);
  return true;
}

// Follows the first piece from P to the known point where the face ends. Returning false goes with
// status 0; true may also mean an early end with status 2 or 3, after which FollowPieces adds no
// further pieces.
bool CRRFit::OpeningFollower(const SSideCrossing& p, const SPiece& piece, const double target_uv[2]) {
  SEval f, e;
  double uv[2] = {p.u, p.v};
  if (!Evaluate(piece.face, target_uv, false, &f) || !Evaluate(piece.face, uv, true, &e)) return m_status = 0, false;
  AppendEvaluated(piece.face, e);
  const double fp[2] = {f.p[m_a], f.p[m_b]};
  double prev[2] = {piece.end[0] - piece.start[0], piece.end[1] - piece.start[1]};
  normalize2(prev);
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    if (!Tangent(piece.face, e, prev)) return m_status = 0, false;
    const double L = StepLength(prev);
    const double last[2] = {m_loop.back().x, m_loop.back().y};
    // Once the target is no farther than one step it is appended itself, so the piece ends exactly
    // there and not beyond it.
    if (L >= dist2(last, fp)) {
      AppendEvaluated(piece.face, f);
      return true;
    }
    if (!Step(piece.face, e, prev, uv) || !Evaluate(piece.face, uv, true, &e)) return m_status = 0, false;
    // Outside the rectangle before the target: one crossing left closes the piece, none gives
    // status 2, and several leave the end undecided, which fails.
    if (!InRectangle(e.p[m_a], e.p[m_b], 0.0)) {
      const int left = UnpassedCount();
      int s = 0, i = 0;
      if (left == 1 && OnlyUnpassed(&s, &i)) {
        AppendCrossing(s, i);
        m_status = 3;
      } else {
        m_status = left == 0 ? 2 : 0;
      }
      return m_status != 0;
    }
    AppendEvaluated(piece.face, e);
  }
  return m_status = 0, false;
}

// Follows the last piece, or the whole curve, without a known target: it steps until the curve
// reaches the bounds or leaves the face's parameters. The starting point is not appended, only the
// points stepped to.
bool CRRFit::ClosingFollower(int32_t face, const double start_uv[2], const double start_dir[2]) {
  const size_t first_point = m_loop.size();
  double uv[2] = {start_uv[0], start_uv[1]};
  double prev[2] = {start_dir[0], start_dir[1]};
  SEval e;
  const double w = m_rect[1] - m_rect[0], h = m_rect[3] - m_rect[2];
  bool ok = Evaluate(face, uv, true, &e);
  bool ended = false;
  for (int steps = 1; ok && !ended; ++steps) {
    ok = Tangent(face, e, prev) && Step(face, e, prev, uv) && Evaluate(face, uv, true, &e);
    if (!ok) break;
    // If neither parameter moves the point along n, it cannot be brought back to the plane.
    const double zu = e.pu[m_n], zv = e.pv[m_n];
    if (zu == 0 && zv == 0) {
      ok = false;
      break;
    }
    const double dz = m_plane - e.p[m_n];
    // Beyond half a percent of either extent one first-order correction pulls the point back to
    // the plane.
    if (std::fabs(dz) > 0.005 * w || std::fabs(dz) > 0.005 * h) {
      const double cu = zu / std::sqrt(e.pu[0] * e.pu[0] + e.pu[1] * e.pu[1] + e.pu[2] * e.pu[2]);
      const double cv = zv / std::sqrt(e.pv[0] * e.pv[0] + e.pv[1] * e.pv[1] + e.pv[2] * e.pv[2]);
      double du = 0, dv = 0;
      if (zu != 0 && zv != 0) {
        // The offset is shared by the squares of the slopes towards n: slopes of 0.6 and 0.8 let u
        // cover 36 percent of dz and v 64 percent, which together make up dz.
        du = cu * cu / (cu * cu + cv * cv) * dz / zu;
        dv = cv * cv / (cu * cu + cv * cv) * dz / zv;
      } else if (zu != 0) {
        du = dz / zu;
      } else {
        dv = dz / zv;
      }
      const SFaceInfo& info = m_geometry->m_FaceInfo[face];
      if (std::fabs(du) > 1000 * (info.uvRange[1] - info.uvRange[0]) ||
          std::fabs(dv) > 1000 * (info.uvRange[3] - info.uvRange[2])) {
        ok = false;
        break;
      }
      uv[0] += du;
      uv[1] += dv;
      FoldSphereParameters(info, uv);
      IsInParameterBox(info, uv, 1);
      if (!Evaluate(face, uv, true, &e)) {
        ok = false;
        break;
      }
    }
    // A step that reaches the rectangle's bounds ends the stepping there;
    // the crossing that closes the piece follows it.
    const double x = e.p[m_a], y = e.p[m_b];
    if (x <= m_rect[0] || x >= m_rect[1] || y <= m_rect[2] || y >= m_rect[3]) {
      ended = true;
    } else if (std::fabs(e.p[m_n] - m_plane) > 0.05 * w || std::fabs(e.p[m_n] - m_plane) > 0.05 * h) {
      ok = false;
      break;
    } else {
      // Tested on a copy, so the parameters being followed stay unchanged. Leaving the face's box
      // ends the piece without appending the point, and the step is not counted against the limit.
      double check[2] = {uv[0], uv[1]};
      if (!IsInParameterBox(m_geometry->m_FaceInfo[face], check, 0)) {
        ended = true;
        --steps;
      } else {
        AppendEvaluated(face, e);
      }
    }
    if (steps >= kMaxSteps) ok = false;
  }
  if (!ok) {
    // The status goes to 0 first; the fallback leaves it so unless it succeeds, when it sets 4.
    m_status = 0;
    ClosingFallback(face, start_uv, first_point);
    return m_status != 0;
  }
  int s = 0, i = 0;
  if (OnlyUnpassed(&s, &i)) {
    AppendCrossing(s, i);
    m_status = 3;
  }
  return true;
}

// A failed closing follower: straight (u, v) interpolation towards the first
// crossing not yet passed, when it lies on the face and the midpoint is
// inside the rectangle.
void CRRFit::ClosingFallback(int32_t face, const double start_uv[2], size_t first_point) {
  const SSideCrossing* target = nullptr;
  for (int s = 0; s < 4 && target == nullptr; ++s)
    for (size_t i = 0; i < m_sides[s].size() && target == nullptr; ++i)
      if (m_sides[s][i].sense >= 0 && !m_sides[s][i].used) target = &m_sides[s][i];
  if (target == nullptr || target->face != face) return;
  double ends[2][2] = {{start_uv[0], start_uv[1]}, {target->u, target->v}};
  UnwrapSegment(m_geometry->m_FaceInfo[face], ends);
  SEval e;
  // The midpoint is tried before anything is discarded: if it falls outside the rectangle, the
  // straight way in (u, v) does not follow this section.
  const double mid[2] = {(ends[0][0] + ends[1][0]) / 2, (ends[0][1] + ends[1][1]) / 2};
  if (!Evaluate(face, mid, false, &e) || !InRectangle(e.p[m_a], e.p[m_b], kTol)) return;
  m_loop.resize(first_point);
  int appended = 0;
  // Points at a quarter, half and three quarters of the way: u from 0 to 0.8 gives 0.2, 0.4 and
  // 0.6. All three must lie inside, since a partial row does not set status 4.
  for (int k = 1; k <= 3; ++k) {
    const double uv[2] = {ends[0][0] + (ends[1][0] - ends[0][0]) * k / 4, ends[0][1] + (ends[1][1] - ends[0][1]) * k / 4};
    if (!Evaluate(face, uv, false, &e) || !InRectangle(e.p[m_a], e.p[m_b], kTol)) break;
    AppendEvaluated(face, e);
    ++appended;
  }
  int s = 0, i = 0;
  if (appended == 3 && OnlyUnpassed(&s, &i)) {
    AppendCrossing(s, i);
    m_status = 4;
  }
}

// ---- area and curvature ----
bool CRRFit::OnBoundary(double x, double y) const {
  // Tests the four side lines without their extent, so a point beyond a corner but on such a line
  // also counts.
  return std::fabs(x - m_rect[0]) <= kTol || std::fabs(x - m_rect[1]) <= kTol || std::fabs(y - m_rect[2]) <= kTol ||
         std::fabs(y - m_rect[3]) <= kTol;
}

bool CRRFit::InRectangle(double x, double y, double tolerance) const {
  return x >= m_rect[0] - tolerance && x <= m_rect[1] + tolerance && y >= m_rect[2] - tolerance &&
         y <= m_rect[3] + tolerance;
}

namespace {

// Signed: negative when x falls. Around the unit square counter-clockwise the top edge gives -1
// and the others 0, so a closed loop sums to its area with a sign for the direction.
double trapezoid(double x0, double y0, double x1, double y1) { return (x1 - x0) * (y0 + y1) / 2; }

}  // namespace

// Integrates the loop with straight chords on planes and along the rectangle, and with parabolas
// through three points on curved faces, whose bend also supplies the mean curvature.
double CRRFit::LoopArea() {
  // A triple whose chord is not longer than one percent of the diagonal counts for the area but
  // not for the curvature, where small errors would weigh too much.
  const double h0 = 0.01 * std::hypot(m_rect[1] - m_rect[0], m_rect[3] - m_rect[2]);
  double sum = 0, area = 0;
  int count = 0;
  const size_t n = m_loop.size();
  auto curved = [&](int32_t face) { return face >= 0 && m_geometry->m_FaceInfo[face].surfaceType != kPlanar; };
  auto straight = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) area += trapezoid(m_loop[k].x, m_loop[k].y, m_loop[k + 1].x, m_loop[k + 1].y);
  };
  size_t k = 0;
  while (k + 1 < n) {
    if (!curved(m_loop[k].face)) {
      straight(k, k + 1);
      ++k;
      continue;
    }
    std::vector<size_t> run{k};
    for (size_t j = k + 1; j < n && m_loop[j].face == m_loop[k].face; ++j) {
      const SLoopPoint& last = m_loop[run.back()];
      if (std::fabs(m_loop[j].x - last.x) <= kTol && std::fabs(m_loop[j].y - last.y) <= kTol) continue;
      const bool boundary = OnBoundary(m_loop[j].x, m_loop[j].y);
      // A boundary point directly after the start is passed over, because ending the run there
      // would leave too few points for a parabola.
      if (boundary && run.size() == 1) continue;
      run.push_back(j);
      if (boundary) break;
    }
    if (run.size() < 3) {
      straight(k, k + 1);
      ++k;
      continue;
    }
    const size_t kk = run.size();
    for (size_t w = 0; w < kk / 2; ++w) {
      // Triples share their end points: five points give 0-1-2 and 2-3-4. With four, the second
      // triple is 1-2-3, overlapping the first, and counted = 1 makes it add just the stretch from
      // 2 to 3.
      const bool last_even = kk % 2 == 0 && w + 1 == kk / 2;
      const size_t i0 = last_even ? kk - 3 : 2 * w;
      const SLoopPoint* p[3] = {&m_loop[run[i0]], &m_loop[run[i0 + 1]], &m_loop[run[i0 + 2]]};
      const size_t counted = last_even ? 1 : 0;
      const double chord = std::hypot(p[2]->x - p[0]->x, p[2]->y - p[0]->y);
      double fit[12] = {0};
      double s[3] = {0, 0, 0}, hh[3] = {0, 0, 0};
      bool monotone = chord > 0;
      const double ex = chord > 0 ? (p[2]->x - p[0]->x) / chord : 0, ey = chord > 0 ? (p[2]->y - p[0]->y) / chord : 0;
      for (int i = 0; i < 3; ++i) {
        // s runs along the chord and hh is the height to its left, so the curve can be fitted as a
        // function of s however it lies in the plane.
        s[i] = ex * (p[i]->x - p[0]->x) + ey * (p[i]->y - p[0]->y);
        hh[i] = ex * (p[i]->y - p[0]->y) - ey * (p[i]->x - p[0]->x);
        // Points that do not advance along the chord give no single height for each s; such a
        // triple is integrated straight.
        if (i > 0 && !(s[i] - s[i - 1] > kTol)) monotone = false;
        // gauss_solve takes its matrix column by column.
        fit[i] = s[i] * s[i];
        fit[3 + i] = s[i];
        fit[6 + i] = 1;
        fit[9 + i] = hh[i];
      }
      if (!monotone || !gauss_solve(fit, 3, 1)) {
        for (size_t i = counted; i < 2; ++i) area += trapezoid(p[i]->x, p[i]->y, p[i + 1]->x, p[i + 1]->y);
        continue;
      }
      // The solution replaces the right-hand side: height = pp * s * s + q * s + r.
      const double pp = fit[9], q = fit[10], r = fit[11];
      if (chord > h0) {
        const SLoopPoint& m = *p[1];
        const double sm = s[last_even ? 2 : 1];
        const double slope = 2 * pp * sm + q;
        const double kappa = std::fabs(2 * pp) / std::pow(1 + slope * slope, 1.5);
        const double nh = ex * m.dy - ey * m.dx;
        // Positive where the normal points away from the centre of curvature, as on a round body:
        // a circle of radius 2 contributes 0.5. A hollow contributes the same amount with a minus.
        sum += pp * nh > 0 ? -kappa : kappa;
        ++count;
      }
      const double s_from = s[counted], s_to = s[2];
      double px = p[counted]->x, py = p[counted]->y;
      for (int step = 1; step <= kParabolaSteps; ++step) {
        const double ss = s_from + (s_to - s_from) * step / kParabolaSteps;
        const double h = pp * ss * ss + q * ss + r;
        const double x = p[0]->x + ex * ss - ey * h, y = p[0]->y + ey * ss + ex * h;
        if (!InRectangle(x, y, kTol)) break;
        area += trapezoid(px, py, x, y);
        px = x;
        py = y;
      }
    }
    // The last point of the run starts the next stretch, so no part of the loop is left out
    // between them.
    k = run.back();
  }
  m_curvature = count > 0 ? sum / count : sum;
  // The sign depends on whether the loop ran clockwise, which m_code decides, so just the size is
  // returned.
  return std::fabs(area);
}
