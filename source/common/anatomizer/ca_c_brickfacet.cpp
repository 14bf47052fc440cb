// Brick facets (see the header).
//
// A side is traced exactly by cutting its plane with the surface's
// triangles, walked across the triangle adjacency from each crossing; the
// pairing of crossings follows their region marks and the traced curves.
// Where no exact curve is found the trace is the chord between its ends.
#include "common/anatomizer/ca_c_brickfacet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_surface_params.h"
#include "common/geometry/geom_kernels.h"
#include "common/mesh/b_ray_parcon.h"

namespace {

const char kSource[] = "source/common.src/ca_c_brickfacet";

// The mark a trace's end must carry, by start slot and end slot, for a
// start whose stretch before it lies in the region.
//                                   end slot: 0  1  2  3
constexpr uint8_t kOrientation[4][4] = {/* 0 */ {1, 0, 0, 1},
                                        /* 1 */ {0, 1, 1, 0},
                                        /* 2 */ {0, 1, 1, 0},
                                        /* 3 */ {1, 0, 0, 1}};
// The walk of an uncut side: slot and position in the slot's list.
constexpr int kUncutWalk[4][2] = {{0, 0}, {3, 0}, {1, 1}, {2, 1}};

// The table is written for a start mark of 0, and a nonzero start mark flips its entry. From slot
// 0 to slot 1 the entry is 0, so a start marked 1 needs an end marked 1; two crossings in one slot
// must carry opposite marks.
int32_t expected_mark(int start_slot, int end_slot, int32_t start_mark) {
  return kOrientation[start_slot][end_slot] ^ (start_mark != 0 ? 1 : 0);
}

}  // namespace

// Sides come in pairs per axis, low bound first, and the in-plane axes follow cyclically. Side 3
// gives axis 1, axis1 2 and axis2 0, with plane = bounds[3], the upper bound of axis 1. The other
// methods rely on these fields, so this has to run first.
void CBrickFacet::set_geometry(int32_t s, const double bounds[6]) {
  side = s;
  axis = s / 2;
  axis1 = (axis + 1) % 3;
  axis2 = (axis + 2) % 3;
  plane = bounds[s];
  lo1 = bounds[2 * axis1];
  hi1 = bounds[2 * axis1 + 1];
  lo2 = bounds[2 * axis2];
  hi2 = bounds[2 * axis2 + 1];
  side_area = (hi1 - lo1) * (hi2 - lo2);
}

void CBrickFacet::reset_edge_lists() {
  for (ca_vec<int32_t>& list : edge_lists) list.clear();
  crossings = 0;
}

// Each list becomes first corner, crossings, second corner, which is the layout is_inner depends
// on. The result is false for an odd number of crossings, since every trace uses up two of them.
bool CBrickFacet::build_edge_lists_from_crossings() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  reset_edge_lists();
  for (int k = 0; k < 4; ++k) {
    const int e = kAnatomSideEdges[side][k];
    edge_lists[k].push_back(kEdgeCorners[e][0]);
    // Points below index 8 are corners, so a first_crossing under 8 skips the loop. The crossings
    // of one edge lie next to each other in Points, and the first point with another edge ends the
    // run.
    for (int32_t i = an.first_crossing[e]; i >= 8 && i < an.Points.count && an.Points[i].edge == e; ++i) {
      an.Points[i].segment_list = -1;
      an.Points[i].slot = static_cast<uint8_t>(k);
      edge_lists[k].push_back(i);
      ++crossings;
    }
    edge_lists[k].push_back(kEdgeCorners[e][1]);
  }
  return crossings % 2 == 0;
}

// Rebuilds the same corner-crossings-corner layout from the ribs: the p0 of each part, then the p1
// of the last. Three parts give four entries, of which the two inner ones count as crossings.
void CBrickFacet::build_edge_lists_from_edge_parts() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  reset_edge_lists();
  for (int k = 0; k < 4; ++k) {
    const CRib& rib = an.ribs[kAnatomSideEdges[side][k]];
    for (int32_t part : rib.parts) {
      CPoint& p = an.Points[an.edge_parts[part].p0];
      // Only crossings get a slot: a corner belongs to two edges of the side, so a single slot
      // would not describe it.
      if (point_is_crossing(an.edge_parts[part].p0)) p.slot = static_cast<uint8_t>(k);
      // Releases the triangle claimed by an earlier trace; trace_point compares this field to
      // settle which of two crossings owns a triangle.
      p.plane_triangle = -1;
      edge_lists[k].push_back(an.edge_parts[part].p0);
    }
    if (!rib.parts.empty()) edge_lists[k].push_back(an.edge_parts[rib.parts.back()].p1);
    if (rib.parts.size() > 1) crossings += static_cast<int32_t>(rib.parts.size()) - 1;
  }
}

bool CBrickFacet::is_inner(int32_t slot, size_t at) const {
  // Written as at + 1 < size rather than at < size - 1, so that an empty list yields false instead
  // of wrapping the unsigned size.
  return at > 0 && at + 1 < edge_lists[slot].size();
}

int32_t CBrickFacet::slot_of(int32_t point) const { return g_pAnatomizer->Points[point].slot; }

// A crossing with a traced curve wins wherever it stands in the lists, because its end can be
// found most reliably. Next come crossings without a triangle, then the rest; -1 means that all
// are visited and ends the loop in trace_side.
int32_t CBrickFacet::choose_start() const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  int32_t without_triangle = -1, other = -1;
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      const CPoint& p = an.Points[i];
      if (p.visited) continue;
      if (p.segment_list >= 0) return i;
      if (p.Tind == -1 && without_triangle < 0) without_triangle = i;
      if (p.Tind != -1 && other < 0) other = i;
    }
  }
  return without_triangle >= 0 ? without_triangle : other;
}

// The unvisited crossings (and the start itself when asked) whose marks
// fit a trace from `start`.
void CBrickFacet::candidates_of(int32_t start, bool with_start, ca_vec<int32_t>& out) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CPoint& s = an.Points[start];
  out.clear();
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      const CPoint& p = an.Points[i];
      // The start being traced is already marked visited. With with_start it is let through again,
      // so that a candidate can be asked whether its own choice would lead back to that start.
      if (i == start || (p.visited && !(with_start && i == tracing_start))) continue;
      if (p.mark_before == expected_mark(slot_of(start), k, s.mark_before)) out.push_back(i);
    }
  }
}

static double distance3(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The candidate nearest to the end of the point's traced curve.
int32_t CBrickFacet::nearest_from_last_end(int32_t point) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  // The point must have a traced curve: segment_list is used as an index without a test.
  const CFaceSegments& list = an.segment_lists[an.Points[point].segment_list];
  // The scratch lists must stay distinct: callers are still looping over work[7] or holding
  // work[9] while this one fills work[8].
  ca_vec<int32_t>& own = g_pAnatomizer->work[8];
  candidates_of(point, true, own);
  int32_t best = -1;
  double best_d = 0;
  for (int32_t c : own) {
    const double d = distance3(an.Points[c].X, list.last().end);
    if (best < 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

// Three tests of falling strength: a candidate on the same curve, a candidate whose own curve ends
// nearest to the start, and last the candidate nearest to where the start's curve ends. The last
// test finds something whenever there are candidates.
int32_t CBrickFacet::end_by_segments(int32_t start, const ca_vec<int32_t>& candidates) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CFaceSegments& mine = an.segment_lists[an.Points[start].segment_list];
  for (int32_t c : candidates) {
    const int32_t list = an.Points[c].segment_list;
    if (list >= 0 && an.segment_lists[list].equal(mine)) return c;
  }
  for (int32_t c : candidates) {
    if (an.Points[c].segment_list >= 0 && nearest_from_last_end(c) == start) return c;
  }
  int32_t best = -1;
  double best_d = 0;
  for (int32_t c : candidates) {
    const double d = distance3(an.Points[c].X, mine.last().end);
    if (best < 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

// Without a traced curve at the start: a candidate whose own curve leads
// back to the start; else the nearest candidate on the face nearest to it.
int32_t CBrickFacet::end_without_segments(int32_t start, const ca_vec<int32_t>& candidates) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  int32_t plain = 0, last_plain = -1;
  for (int32_t c : candidates) {
    if (an.Points[c].segment_list < 0) {
      ++plain;
      last_plain = c;
      continue;
    }
    ca_vec<int32_t>& own = g_pAnatomizer->work[9];
    candidates_of(c, true, own);
    // Either the start is the only crossing whose mark fits the candidate, or it is the one
    // nearest to the end of the candidate's curve.
    if ((own.size() == 1 && own[0] == start) || nearest_from_last_end(c) == start) return c;
  }
  // Candidates with curves have all been ruled out by now, so a single one without a curve needs
  // no distance test.
  if (plain == 1) return last_plain;
  // The face nearest to the start (the start lies on its own face; other
  // faces are asked for their closest point), then the nearest candidate
  // on it. The trace is then the chord.
  const CPoint& s = an.Points[start];
  const CGeometryTriangles* tri = an.triangles;
  auto face_distance = [&](int32_t face) {
    if (face == s.face) return 0.0;
    if (tri == nullptr || face < 0 || face >= tri->m_FaceInfo.count || tri->m_FaceInfo[face].surface == nullptr)
      return 1e6;
    double closest[5];
    // The lock is released when the lambda returns, so it is taken anew for each face that is
    // asked.
    const std::unique_lock<std::mutex> lock = anatomizer_surface_lock(tri->m_FaceInfo[face].surfaceType);
    if (tri->m_FaceInfo[face].surface->GetClosestPointOn(s.X, closest) != 0) return 1e6;
    return distance3(closest, s.X);
  };
  int32_t best_face = -1;
  double best_face_d = 1e6;
  for (int32_t c : candidates) {
    if (an.Points[c].segment_list >= 0) continue;
    const double d = face_distance(an.Points[c].face);
    if (best_face == -1 || d < best_face_d) {
      best_face = an.Points[c].face;
      best_face_d = d;
    }
  }
  int32_t best = -1;
  double best_d = 0;
  for (int32_t c : candidates) {
    const CPoint& p = an.Points[c];
    if (p.segment_list >= 0 || p.face != best_face) continue;
    const double d = p.distance(s);
    if (best < 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  // Tells build_polyline not to march along the surface, since this pairing rests on distance
  // alone. With no candidate found the flag stays false and -1 is returned.
  chord_only = best >= 0;
  return best;
}

// Narrows the choice in order of cost: the last crossing left, the only one whose mark fits, then
// the tests by curve or by distance. A result of -1 makes trace_side stop.
int32_t CBrickFacet::find_end(int32_t start) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  int32_t remaining = 0, last_remaining = -1;
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      if (an.Points[i].visited || i == start) continue;
      ++remaining;
      last_remaining = i;
    }
  }
  ca_vec<int32_t>& candidates = g_pAnatomizer->work[7];
  candidates_of(start, false, candidates);
  if (remaining == 1) {
    // The last free crossing is taken even when its mark does not fit; the mismatch is only
    // reported.
    report_assertion(candidates.size() == 1, kSource, __LINE__, nullptr);
    return last_remaining;
  }
  if (!report_assertion(!candidates.empty(), kSource, __LINE__, nullptr)) return -1;
  if (candidates.size() == 1) return candidates[0];
  if (an.Points[start].segment_list >= 0) return end_by_segments(start, candidates);
  return end_without_segments(start, candidates);
}

void CBrickFacet::build_polyline(int32_t start, int32_t end) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  const CPoint& s = an.Points[start];
  const CPoint& e = an.Points[end];
  // The polyline is filled from the start's curve, so a curve that only the end has is used by
  // exchanging the two. The references s and e still name the old points afterwards, which is why
  // the code below indexes Points again.
  if (e.segment_list >= 0 && s.segment_list < 0 && e.face != s.face) std::swap(start, end);
  CInnerPoints& line = an.inner_points.append();
  const int32_t index = an.inner_points.count - 1;
  line.side = side;
  // The crossings themselves are the first and last items; the curve or the marched points only
  // fill the space between them. With neither, the line is the plain chord.
  line.add_item(an.Points[start].X, an.Points[start].N, an.Points[start].face);
  if (an.Points[start].segment_list >= 0) {
    line.fill_from_segments(an.segment_lists[an.Points[start].segment_list]);
  } else if (!chord_only && marches_along_surface(start, end)) {
    march_along_surface(start, end, line);
  }
  line.add_item(an.Points[end].X, an.Points[end].N, an.Points[end].face);
  // The sums over the line need its last item, so they come after the end has been added.
  line.calculate_area_term();
  line.calculate_middle();
  if (an.two_d_axis == axis) line.calculate_curvature(std::hypot(hi1 - lo1, hi2 - lo2));
  line.start = start;
  line.end = end;
  // Both ends refer to the same polyline by index; the last argument tells the first end (0) from
  // the last (1).
  an.Points[start].set_trace(side, end, index, 0);
  an.Points[end].set_trace(side, start, index, 1);
}

// ---- marching along a curved face ----
// Both ends on one curved face, farther apart than 5 % of the side's
// diagonal, and the face's surface at hand.
bool CBrickFacet::marches_along_surface(int32_t start, int32_t end) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CPoint& s = an.Points[start];
  const CPoint& e = an.Points[end];
  const CGeometryTriangles* tri = an.triangles;
  // Comparing the faces first means that one range check on s.face covers both points.
  if (tri == nullptr || s.face < 0 || s.face != e.face || s.face >= tri->m_FaceInfo.count) return false;
  const SFaceInfo& info = tri->m_FaceInfo[s.face];
  return info.surfaceType != 4001 && info.surface != nullptr &&
         s.distance(e) > 0.05 * std::hypot(hi1 - lo1, hi2 - lo2);
}

// The direction into the side from the start's slot, perpendicular to the
// in-plane part of the normal; false when that part is 0 along the slot's
// divisor (the trace then stays a chord).
bool CBrickFacet::initial_direction(int slot, const double normal[3], double dir[2]) const {
  const double n1 = normal[axis1], n2 = normal[axis2];
  // The divisor is the normal's component along the slot's edge. If it is 0, the trace runs
  // parallel to that edge and has no direction into the side.
  const double divisor = slot < 2 ? n2 : n1;
  if (divisor == 0) return false;
  switch (slot) {
    // Slots 0 and 1 head towards higher and lower axis1, slots 2 and 3 towards higher and lower
    // axis2. For slot 0 and an in-plane normal (3, 4) this gives (1, -0.75), scaled to (0.8,
    // -0.6). Only the ratio of the components counts, so reversing the normal changes nothing.
    case 0: dir[0] = 1, dir[1] = -n1 / n2; break;
    case 1: dir[0] = -1, dir[1] = n1 / n2; break;
    case 2: dir[0] = -n2 / n1, dir[1] = 1; break;
    default: dir[0] = n2 / n1, dir[1] = -1; break;
  }
  const double len = std::hypot(dir[0], dir[1]);
  dir[0] /= len;
  dir[1] /= len;
  return true;
}

// Up to three steps of length h along the trace of the surface in the
// side's plane, each corrected back onto the plane; accepted points join
// the polyline.
void CBrickFacet::march_along_surface(int32_t start, int32_t end, CInnerPoints& line) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CPoint& s = an.Points[start];
  const SFaceInfo& info = an.triangles->m_FaceInfo[s.face];
  const double sign = info.faceFlag != 0 ? -1 : 1;
  SSurfaceEvaluation ev{};
  // Held for the whole march, as every step evaluates the surface several times.
  const std::unique_lock<std::mutex> lock = anatomizer_surface_lock(info.surfaceType);
  // With order 0 the normal stands at values[3..5]. With order 1, used below, those places hold
  // the u derivative, values[6..8] the v derivative, and the normal moves to values[12..14].
  if (info.surface->Evaluate(s.u, s.v, 0, &ev) != 0) return;
  double n[3] = {sign * ev.values[3], sign * ev.values[4], sign * ev.values[5]};
  double dir[2];
  if (!report_assertion(initial_direction(s.slot, n, dir), kSource, __LINE__, nullptr)) return;
  // A quarter of the chord: ends 8 apart give steps of 2, so on a nearly straight trace the three
  // points divide it evenly.
  const double h = 0.25 * s.distance(an.Points[end]);
  const double u_range = std::fabs(info.uvRange[1] - info.uvRange[0]) + std::fabs(info.uvRange[3] - info.uvRange[2]);
  double uv[2] = {s.u, s.v};
  for (int step = 0; step < 3; ++step) {
    if (info.surface->Evaluate(uv[0], uv[1], 1, &ev) != 0) return;
    const double* su = ev.values + 3;
    const double* sv = ev.values + 6;
    // The tangent of the trace: perpendicular to the normal's in-plane part,
    // agreeing with the previous direction.
    double t[2] = {-ev.values[12 + axis2], ev.values[12 + axis1]};
    const double tl = std::hypot(t[0], t[1]);
    // Here the normal points straight along the side's axis, so the surface is tangent to the
    // plane and the trace has no direction. As with the other early returns, the points accepted
    // so far stay in the line.
    if (tl == 0) return;
    t[0] /= tl;
    t[1] /= tl;
    // The perpendicular to the normal has two senses; the wrong one would send the march back the
    // way it came.
    if (t[0] * dir[0] + t[1] * dir[1] < 0) t[0] = -t[0], t[1] = -t[1];
    double duv[2];
    if (!solve_step(su, sv, h * t[0], h * t[1], duv)) return;
    // A nearly singular system can give a huge parameter step, so a step beyond 1000 times the
    // summed parameter ranges ends the march. With an empty range there is no scale to compare
    // against and the test is skipped.
    if (std::fabs(duv[0]) + std::fabs(duv[1]) > 1000 * u_range && u_range > 0) return;
    uv[0] += duv[0];
    uv[1] += duv[1];
    IsInParameterBox(info, uv, 1);
    if (info.surface->Evaluate(uv[0], uv[1], 1, &ev) != 0) return;
    // These are the extents of the side, not tolerances. For 10 by 20, a point more than 0.05 off
    // the plane is corrected once, and one still more than 0.08 off ends the march.
    const double tol1 = hi1 - lo1, tol2 = hi2 - lo2;
    double off = ev.values[axis] - plane;
    if (std::fabs(off) > 0.005 * std::min(tol1, tol2)) {
      const double ga = ev.values[3 + axis], gb = ev.values[6 + axis];
      const double g2 = ga * ga + gb * gb;
      if (g2 == 0) return;
      // One Newton step on the coordinate along the side's axis, taken down its gradient in (u,
      // v), which is the shortest parameter change to first order. With ga = 2, gb = 0 and off =
      // 0.1, u drops by 0.05.
      uv[0] -= off * ga / g2;
      uv[1] -= off * gb / g2;
      if (info.surface->Evaluate(uv[0], uv[1], 1, &ev) != 0) return;
      off = ev.values[axis] - plane;
    }
    if (std::fabs(off) > 0.008 * std::min(tol1, tol2)) return;
    double x[3] = {ev.values[0], ev.values[1], ev.values[2]};
    x[axis] = plane;
    // Must be tested before the clamping, which would make every point pass. A point beyond the
    // rectangle is still added, moved onto its border, and then ends the march.
    const bool inside = x[axis1] >= lo1 && x[axis1] <= hi1 && x[axis2] >= lo2 && x[axis2] <= hi2;
    x[axis1] = std::clamp(x[axis1], lo1, hi1);
    x[axis2] = std::clamp(x[axis2], lo2, hi2);
    const double normal[3] = {sign * ev.values[12], sign * ev.values[13], sign * ev.values[14]};
    line.add_item(x, normal, s.face);
    if (!inside) return;
    dir[0] = t[0];
    dir[1] = t[1];
  }
}

// (du, dv) whose in-plane displacement is (d1, d2); a derivative component
// below 1e-5 of its partner counts as 0, and a singular system moves along
// the one derivative that is not 0.
bool CBrickFacet::solve_step(const double su[3], const double sv[3], double d1, double d2, double duv[2]) const {
  double a = su[axis1], b = sv[axis1], c = su[axis2], d = sv[axis2];
  auto tiny = [](double x, double partner) { return std::fabs(x) < 1e-5 * std::fabs(partner); };
  // The order matters: once a is 0, b can no longer be tiny against it, so at most one of each
  // pair is dropped. Each pair holds the u and v derivatives along one in-plane axis.
  if (tiny(a, b)) a = 0;
  if (tiny(b, a)) b = 0;
  if (tiny(c, d)) c = 0;
  if (tiny(d, c)) d = 0;
  const double det = a * d - b * c;
  if (det != 0) {
    // Cramer's rule for a*du + b*dv = d1 and c*du + d*dv = d2.
    duv[0] = (d1 * d - b * d2) / det;
    duv[1] = (a * d2 - c * d1) / det;
    return true;
  }
  const double lu = std::hypot(a, c), lv = std::hypot(b, d);
  if (lu == 0 && lv == 0) return false;
  const double along = std::hypot(d1, d2);
  // Moves in the parameter with the longer derivative by the full step length, with the sign that
  // goes the wanted way. For a = 2, the other three 0 and a displacement of (-1, 0), du is -0.5
  // and dv is 0.
  duv[0] = lu >= lv ? along / lu * ((a * d1 + c * d2) >= 0 ? 1 : -1) : 0;
  duv[1] = lu >= lv ? 0 : along / lv * ((b * d1 + d * d2) >= 0 ? 1 : -1);
  return true;
}

// Pairs the crossings two at a time. The edge lists must be built beforehand, and exact_segments
// must run before the pairing, because choose_start and find_end both look at the traced curves.
void CBrickFacet::trace_side() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  const bool exact = exact_procedure();
  if (exact) exact_segments();
  for (ca_vec<int32_t>& list : edge_lists)
    for (int32_t i : list) an.Points[i].visited = 0;
  for (int32_t start = choose_start(); start >= 0; start = choose_start()) {
    an.Points[start].visited = 1;
    // Set only while find_end runs; candidates_of uses it to recognise the one visited point that
    // it may still return.
    tracing_start = start;
    chord_only = false;
    const int32_t end = find_end(start);
    tracing_start = -1;
    if (end < 0) break;
    an.Points[end].visited = 1;
    build_polyline(start, end);
  }
  // Only now, since find_end and build_polyline read these lists up to the last trace.
  if (exact) an.segment_lists.reset();
}

bool CBrickFacet::exact_procedure() const {
  // Without a two-dimensional axis every side is traced exactly; with one, only the two sides
  // perpendicular to it are.
  const int32_t c = g_pAnatomizer->two_d_axis;
  return c < 0 || axis == c;
}

void CBrickFacet::exact_segments() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  an.segment_lists.reset();
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      CFaceSegments& list = an.segment_lists.append();
      const int32_t index = an.segment_lists.count - 1;
      // A failed trace leaves its list in the array, but no point gets the index, so nothing uses
      // it.
      if (!trace_point(i, list)) continue;
      an.Points[i].segment_list = index;
      // With just two crossings the pairing is settled, and one curve is enough to draw the trace
      // between them.
      if (crossings == 2) return;
    }
  }
  keep_two_per_curve();
}

// Of more than two points on one traced curve, the two nearest to the
// curve's ends keep their lists.
void CBrickFacet::keep_two_per_curve() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  ca_vec<int32_t>& sharing = an.work[7];
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t list = an.Points[edge_lists[k][at]].segment_list;
      if (list < 0) continue;
      sharing.clear();
      for (int k2 = 0; k2 < 4; ++k2) {
        for (size_t at2 = 1; is_inner(k2, at2); ++at2) {
          const int32_t j = edge_lists[k2][at2];
          const int32_t other = an.Points[j].segment_list;
          if (other >= 0 && an.segment_lists[other].equal(an.segment_lists[list])) sharing.push_back(j);
        }
      }
      // One curve joins two crossings, so up to two sharers are in order. Points that lose their
      // list below are skipped when the outer loops reach them.
      if (sharing.size() <= 2) continue;
      const CFaceSegments& curve = an.segment_lists[list];
      std::stable_sort(sharing.begin(), sharing.end(), [&](int32_t a, int32_t b) {
        return curve.distance_to_point(an.Points[a].X) < curve.distance_to_point(an.Points[b].X);
      });
      for (size_t n = 2; n < sharing.size(); ++n) an.Points[sharing[n]].segment_list = -1;
    }
  }
}

// ---- exact traces ----
bool CBrickFacet::on_boundary(const double x[3]) const {
  // The ends of clipped pieces come from arithmetic and may miss the border by rounding, so exact
  // comparison would leave chains open. Only the distance to the four border lines is tested; the
  // point is taken to lie within the rectangle.
  constexpr double kOnBound = 1e-12;
  return std::fabs(x[axis1] - lo1) <= kOnBound || std::fabs(x[axis1] - hi1) <= kOnBound ||
         std::fabs(x[axis2] - lo2) <= kOnBound || std::fabs(x[axis2] - hi2) <= kOnBound;
}

// The plane in which the surface is cut: the side's, or in two-dimensional
// runs the middle of the brick (the pieces are then put onto the side).
double CBrickFacet::cut_plane() const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  return an.two_d_axis == axis ? 0.5 * (an.bounds[2 * axis] + an.bounds[2 * axis + 1]) : plane;
}

// The triangle's cut with the side's plane, clipped to the side's
// rectangle; false when it is empty or a single point.
bool CBrickFacet::cut_triangle(int32_t triangle, STracePiece* piece) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const double* t = &an.triangles->m_Triangles[9 * triangle];
  const double cut_at = cut_plane();
  double ends[2][3];
  int n = 0;
  for (int i = 0; i < 3 && n < 2; ++i) {
    const double* a = t + 3 * i;
    const double* b = t + 3 * ((i + 1) % 3);
    const double fa = a[axis] - cut_at, fb = b[axis] - cut_at;
    // A vertex on the plane counts as above it, so that it is not cut twice. Heights (0, -1, 1)
    // give two cuts, one of them at the vertex itself, while (0, 1, 2) or a triangle lying in the
    // plane gives none.
    if ((fa < 0) == (fb < 0) || fa == fb) continue;
    const double u = fa / (fa - fb);
    for (int k = 0; k < 3; ++k) ends[n][k] = a[k] + u * (b[k] - a[k]);
    // Removes rounding, and in two-dimensional runs carries the cut from the middle of the brick
    // onto the side.
    ends[n][axis] = plane;
    ++n;
  }
  if (n < 2) return false;
  // Liang-Barsky on the two in-plane axes.
  double t0 = 0, t1 = 1;
  const double d1 = ends[1][axis1] - ends[0][axis1], d2 = ends[1][axis2] - ends[0][axis2];
  const double p[4] = {-d1, d1, -d2, d2};
  const double q[4] = {ends[0][axis1] - lo1, hi1 - ends[0][axis1], ends[0][axis2] - lo2, hi2 - ends[0][axis2]};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      // The cut runs parallel to this border and lies outside it, so no part of it can be kept.
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  for (int k = 0; k < 3; ++k) {
    piece->start[k] = ends[0][k] + t0 * (ends[1][k] - ends[0][k]);
    piece->end[k] = ends[0][k] + t1 * (ends[1][k] - ends[0][k]);
  }
  piece->start[axis] = piece->end[axis] = plane;
  piece->triangle = triangle;
  piece->face = an.triangles->m_FaceIndex[triangle];
  // The piece has been written even when this is false, so callers must go by the result and not
  // by the contents.
  return distance3(piece->start, piece->end) > 1e-12;
}

// The point's triangle, or the nearest one of its face (by index) that
// meets the side's rectangle; -1 when the walk leaves the face both ways.
int32_t CBrickFacet::cutting_triangle(int32_t point) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const int32_t t0 = an.Points[point].Tind;
  const int32_t count = an.triangles->TriangleCount();
  STracePiece piece;
  if (cut_triangle(t0, &piece)) return t0;
  const int32_t face = an.triangles->m_FaceIndex[t0];
  // The triangles around the crossing's own come first: on a large face the
  // walk by index may pass many triangles before it meets the side.
  const CSwapTriangles& adj = an.triangles->m_Adjacency;
  if (adj.IsMade() && t0 < adj.Count()) {
    for (int32_t k = 0; k < adj.NeighbourCount(t0); ++k) {
      const int32_t nb = adj.Neighbour(t0, k);
      if (nb >= 0 && nb < count && an.triangles->m_FaceIndex[nb] == face && cut_triangle(nb, &piece)) return nb;
    }
  }
  // Steps outwards by one index each way, trying the lower one first. It ends when both indices at
  // the same distance are off the face, at the latest when both have left the array.
  for (int32_t d = 1;; ++d) {
    const bool down = t0 - d >= 0 && an.triangles->m_FaceIndex[t0 - d] == face;
    const bool up = t0 + d < count && an.triangles->m_FaceIndex[t0 + d] == face;
    if (!down && !up) return -1;
    if (down && cut_triangle(t0 - d, &piece)) return t0 - d;
    if (up && cut_triangle(t0 + d, &piece)) return t0 + d;
  }
}

// Walks the surface from the point's cutting triangle across the plane,
// chains the pieces from the point to the rectangle's boundary and splits
// them into segments by face.
bool CBrickFacet::trace_point(int32_t point, CFaceSegments& list) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  CPoint& p = an.Points[point];
  if (an.triangles == nullptr || p.Tind < 0 || p.Tind >= an.triangles->TriangleCount()) return false;
  const int32_t t = cutting_triangle(point);
  if (t < 0) return false;
  // Two crossings on one edge must not trace from the same triangle. The one nearer to it keeps
  // it, the earlier one winning a tie; the loser drops its claim and its curve.
  for (int32_t i = 8; i < an.Points.count; ++i) {
    CPoint& other = an.Points[i];
    if (i == point || other.edge != p.edge || other.plane_triangle != t) continue;
    const double* tri = &an.triangles->m_Triangles[9 * t];
    if (get_point_triangle_distance(tri, other.X) <= get_point_triangle_distance(tri, p.X)) return false;
    other.plane_triangle = -1;
    other.segment_list = -1;
  }
  p.plane_triangle = t;
  ca_vec<STracePiece>& pieces = an.trace_pieces;
  ca_vec<int32_t>& queue = an.trace_queue;
  pieces.clear();
  // The queue doubles as the record of triangles already met, which keeps the walk from going
  // round in circles. It grows while being read, hence the loop by index.
  queue.assign(1, t);
  const CSwapTriangles& adj = an.triangles->m_Adjacency;
  for (size_t q = 0; q < queue.size(); ++q) {
    STracePiece piece;
    // A triangle with no cut inside the rectangle is not expanded, which keeps the walk within the
    // side.
    if (!cut_triangle(queue[q], &piece)) continue;
    pieces.push_back(piece);
    if (!adj.IsMade() || queue[q] >= adj.Count()) continue;
    // Only across the edges that the plane crosses (side s is opposite
    // vertex s).
    const double* tri = &an.triangles->m_Triangles[9 * queue[q]];
    const double cut_at = cut_plane();
    for (int side_of_triangle = 0; side_of_triangle < 3; ++side_of_triangle) {
      const double fa = tri[3 * ((side_of_triangle + 1) % 3) + axis] - cut_at;
      const double fb = tri[3 * ((side_of_triangle + 2) % 3) + axis] - cut_at;
      // An edge with a vertex exactly on the plane is also crossed, since the trace may go on
      // through that vertex. The neighbour may belong to another face, so a trace can run over
      // several faces.
      if ((fa < 0) == (fb < 0) && fa != 0 && fb != 0) continue;
      for (int32_t k = adj.SideBegin(queue[q], side_of_triangle); k < adj.SideEnd(queue[q], side_of_triangle); ++k) {
        const int32_t nb = adj.Neighbour(queue[q], k);
        if (nb < 0 || ca_contains(queue, nb)) continue;
        queue.push_back(nb);
      }
    }
  }
  if (pieces.empty()) return false;
  // Piece 0 starts at the boundary end nearest to the point.
  size_t first = 0;
  bool first_at_end = false, found_boundary = false;
  double best = 1e14;
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (int e = 0; e < 2; ++e) {
      const double* x = e == 0 ? pieces[i].start : pieces[i].end;
      const bool boundary = on_boundary(x);
      if (found_boundary && !boundary) continue;
      const double d = distance3(x, p.X);
      // The first boundary end replaces any inner end, however near; from then on only boundary
      // ends compete by distance. An inner end is used only if no piece reaches the border.
      if ((boundary && !found_boundary) || d < best) {
        best = d;
        first = i;
        first_at_end = e == 1;
        found_boundary = found_boundary || boundary;
      }
    }
  }
  std::swap(pieces[0], pieces[first]);
  if (first_at_end) pieces[0].reverse();
  size_t used = 1;
  // Pieces before used form the chain, those after it are the pool, and each match is swapped to
  // the chain's end. If nothing fits before the border is reached, the trace fails and the point
  // stays without a curve.
  while (!on_boundary(pieces[used - 1].end)) {
    size_t next = used;
    while (next < pieces.size() && !chain_after(pieces[used - 1], pieces[next])) ++next;
    if (next == pieces.size()) return false;
    std::swap(pieces[used], pieces[next]);
    ++used;
  }
  list.reset();
  for (size_t i = 0; i < used; ++i) {
    // A new segment begins at each change of face, so a face that the trace enters twice gets two
    // segments.
    if (list.segments.count == 0 || list.last().face != pieces[i].face) {
      CFaceSegment& seg = list.segments.append();
      seg.face = pieces[i].face;
    }
    list.segments[list.segments.count - 1].pieces.push_back(pieces[i]);
  }
  for (int32_t i = 0; i < list.segments.count; ++i) list.segments[i].summarise();
  return true;
}

// Serves a side with at most one crossing: a single face covers all of it, its area is the full
// share of 1 and its centre that of the rectangle.
void CBrickFacet::whole_side_a_face() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  CFaceA& face = an.a_faces.append();
  const int32_t index = an.a_faces.count - 1;
  face.side = side;
  for (int k = 0; k < 4; ++k) {
    const CRib& rib = an.ribs[kAnatomSideEdges[side][k]];
    report_assertion(rib.parts.size() == 1, kSource, __LINE__, nullptr);
    if (rib.parts.empty()) continue;
    face.edge_parts.push_back(rib.parts[0]);
    an.edge_parts[rib.parts[0]].add_face(index);
  }
  face.geometry = face.edge_parts.empty() ? 0 : an.edge_parts[face.edge_parts[0]].geometry;
  for (const int* step : kUncutWalk) {
    const ca_vec<int32_t>& list = edge_lists[step[0]];
    face.points.push_back(list[static_cast<size_t>(step[1]) < list.size() ? static_cast<size_t>(step[1]) : 0]);
  }
  // Repeats the first point to close the outline, as walk_a_face also does, so the four corners
  // make five entries.
  face.points.push_back(face.points[0]);
  face.area = 1;
  face.crd[axis] = plane;
  face.crd[axis1] = 0.5 * (lo1 + hi1);
  face.crd[axis2] = 0.5 * (lo2 + hi2);
}

// The next edge part from `point` along the side's boundary in region g.
static int32_t next_side_part(const CBrickAnatomizer& an, int32_t point, int32_t g, int side) {
  const CPoint& p = an.Points[point];
  for (int k = 0; k < p.n_edge_parts; ++k) {
    const CEdgePart& part = an.edge_parts[p.edge_parts[k]];
    // Skipping used parts is what keeps the walk moving forward, since the part just walked also
    // touches this point.
    if (!part.used && part.geometry == g && edge_in_side(part.edge, side)) return p.edge_parts[k];
  }
  return -1;
}

static int32_t next_side_connection(const CBrickAnatomizer& an, int32_t point, int32_t g, int side) {
  for (int32_t c : an.Points[point].connections) {
    const CConnect& k = an.connects[c];
    if (k.side == side && !k.visited && k.has_geometry(g)) return c;
  }
  return -1;
}

// Follows the border of region g by turns: along traces to a crossing, then along edge parts past
// any corners to the next crossing, until it is back at the start. The visited and used marks set
// on the way keep later walks in the same region off this border.
bool CBrickFacet::walk_a_face(int32_t start, int32_t g) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  CFaceA& face = an.a_faces.append();
  const int32_t index = an.a_faces.count - 1;
  face.side = side;
  face.geometry = g;
  int32_t cur = start;
  do {
    face.points.push_back(cur);
    an.Points[cur].visited = 1;
    // Along a trace; at a junction the region's boundary goes on along the
    // next trace.
    do {
      const int32_t c = next_side_connection(an, cur, g, side);
      // The limit on the number of points ends a walk that would otherwise circle through
      // junctions.
      if (c < 0 || static_cast<int32_t>(face.points.size()) >= an.Points.count) {
        ++an.stat->counters[ANATOM_FAILED_A_FACES];
        return false;
      }
      an.connects[c].visited = 1;
      cur = an.connects[c].other_end(cur);
      face.points.push_back(cur);
      an.Points[cur].visited = 1;
    } while (point_is_junction(an.Points, cur));
    for (;;) {
      const int32_t part = next_side_part(an, cur, g, side);
      if (part < 0) {
        ++an.stat->counters[ANATOM_FAILED_A_FACES];
        return false;
      }
      an.edge_parts[part].used = 1;
      an.edge_parts[part].add_face(index);
      face.edge_parts.push_back(part);
      cur = an.edge_parts[part].other_end(cur);
      // The crossing is not added here: the next round adds it at its top, or the closing line
      // does when it is the start.
      if (point_is_crossing(cur)) break;
      face.points.push_back(cur);
    }
    if (static_cast<int32_t>(face.points.size()) >= an.Points.count) return false;
  } while (cur != start);
  face.points.push_back(start);
  face.calculate_area();
  face.calculate_crd();
  return true;
}

// The connections and edge parts must exist already. On success the faces of this side are
// face_count entries from first_face on, with areas as shares of the side.
bool CBrickFacet::build_a_faces() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  first_face = an.a_faces.count;
  if (crossings <= 1) {
    whole_side_a_face();
    face_count = 1;
    return true;
  }
  for (int32_t g = 0; g <= an.n_geometries; ++g) {
    // The marks are cleared for every region because a trace separates two regions and has to be
    // walked once for each of them.
    for (ca_vec<int32_t>& list : edge_lists) {
      for (int32_t i : list) {
        an.Points[i].visited = 0;
        for (int32_t c : an.Points[i].connections)
          if (an.connects[c].side == side) an.connects[c].visited = 0;
      }
    }
    for (int k = 0; k < 4; ++k)
      for (int32_t part : an.ribs[kAnatomSideEdges[side][k]].parts) an.edge_parts[part].used = 0;
    for (int32_t start = a_face_start(g); start >= 0; start = a_face_start(g)) {
      // One failed walk gives up the whole side: face_count is not set and the areas are not
      // scaled.
      if (!walk_a_face(start, g)) return false;
    }
  }
  face_count = an.a_faces.count - first_face;
  double sum = 0;
  for (int32_t f = first_face; f < an.a_faces.count; ++f) sum += an.a_faces[f].area;
  // Turns areas into shares: 3 and 1 become 0.75 and 0.25. A sum of 0 leaves them as they are,
  // avoiding a division by 0.
  for (int32_t f = first_face; sum > 0 && f < an.a_faces.count; ++f) an.a_faces[f].area /= sum;
  return true;
}

int32_t CBrickFacet::a_face_start(int32_t g) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      const CPoint& p = an.Points[i];
      // A start needs edge parts on both sides of it, one of them in region g. Crossings already
      // passed in this region are skipped, so repeated calls find each separate border of g and
      // then return -1.
      if (p.visited || p.n_edge_parts != 2) continue;
      if (an.edge_parts[p.edge_parts[0]].geometry == g || an.edge_parts[p.edge_parts[1]].geometry == g) return i;
    }
  }
  return -1;
}
