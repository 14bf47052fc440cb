// Brick facets (see the header).
//
// Traces are chords between the paired crossings: the pairing follows the
// crossings' region marks, and a planar surface's trace is its chord.
#include "common/anatomizer/ca_c_brickfacet.h"

#include "common/anatomizer/ca_c_brickanatomizer.h"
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

int32_t expected_mark(int start_slot, int end_slot, int32_t start_mark) {
  return kOrientation[start_slot][end_slot] ^ (start_mark != 0 ? 1 : 0);
}

}  // namespace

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

bool CBrickFacet::build_edge_lists_from_crossings() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  reset_edge_lists();
  for (int k = 0; k < 4; ++k) {
    const int e = kSideEdges[side][k];
    edge_lists[k].push_back(kEdgeCorners[e][0]);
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

void CBrickFacet::build_edge_lists_from_edge_parts() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  reset_edge_lists();
  for (int k = 0; k < 4; ++k) {
    const CRib& rib = an.ribs[kSideEdges[side][k]];
    for (int32_t part : rib.parts) {
      CPoint& p = an.Points[an.edge_parts[part].p0];
      if (point_is_crossing(an.edge_parts[part].p0)) p.slot = static_cast<uint8_t>(k);
      p.plane_triangle = -1;
      edge_lists[k].push_back(an.edge_parts[part].p0);
    }
    if (!rib.parts.empty()) edge_lists[k].push_back(an.edge_parts[rib.parts.back()].p1);
    if (rib.parts.size() > 1) crossings += static_cast<int32_t>(rib.parts.size()) - 1;
  }
}

bool CBrickFacet::is_inner(int32_t slot, size_t at) const {
  return at > 0 && at + 1 < edge_lists[slot].size();
}

int32_t CBrickFacet::slot_of(int32_t point) const { return g_pAnatomizer->Points[point].slot; }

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

// The crossings whose marks fit the start's; of several, those on the
// start's face come first, and the nearest of them is taken.
int32_t CBrickFacet::find_end(int32_t start) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  const CPoint& s = an.Points[start];
  int32_t remaining = 0, last_remaining = -1, best = -1;
  bool best_same_face = false;
  double best_d = 0;
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      const CPoint& p = an.Points[i];
      if (p.visited || i == start) continue;
      ++remaining;
      last_remaining = i;
      if (p.mark_before != expected_mark(slot_of(start), k, s.mark_before)) continue;
      const bool same_face = p.face == s.face;
      const double d = p.distance(s);
      if (best < 0 || (same_face && !best_same_face) || (same_face == best_same_face && d < best_d)) {
        best = i;
        best_same_face = same_face;
        best_d = d;
      }
    }
  }
  if (remaining == 1) {
    report_assertion(best == last_remaining, kSource, __LINE__, nullptr);
    return last_remaining;
  }
  report_assertion(best >= 0, kSource, __LINE__, nullptr);
  return best;
}

void CBrickFacet::trace_side() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  for (ca_vec<int32_t>& list : edge_lists)
    for (int32_t i : list) an.Points[i].visited = 0;
  for (int32_t start = choose_start(); start >= 0; start = choose_start()) {
    an.Points[start].visited = 1;
    const int32_t end = find_end(start);
    if (end < 0) return;
    CInnerPoints& line = an.inner_points.append();
    const int32_t index = an.inner_points.count - 1;
    line.side = side;
    for (int32_t p : {start, end}) line.add_item(an.Points[p].X, an.Points[p].N, an.Points[p].face);
    line.calculate_area_term();
    line.calculate_middle();
    line.start = start;
    line.end = end;
    an.Points[start].set_trace(side, end, index, 0);
    an.Points[end].set_trace(side, start, index, 1);
    an.Points[end].visited = 1;
  }
}

void CBrickFacet::whole_side_a_face() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  CFaceA& face = an.a_faces.append();
  const int32_t index = an.a_faces.count - 1;
  face.side = side;
  for (int k = 0; k < 4; ++k) {
    const CRib& rib = an.ribs[kSideEdges[side][k]];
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
    const int32_t c = next_side_connection(an, cur, g, side);
    if (c < 0) {
      ++an.stat->counters[ANATOM_FAILED_A_FACES];
      return false;
    }
    an.connects[c].visited = 1;
    cur = an.connects[c].other_end(cur);
    face.points.push_back(cur);
    an.Points[cur].visited = 1;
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

bool CBrickFacet::build_a_faces() {
  CBrickAnatomizer& an = *g_pAnatomizer;
  first_face = an.a_faces.count;
  if (crossings <= 1) {
    whole_side_a_face();
    face_count = 1;
    return true;
  }
  for (int32_t g = 0; g <= an.n_geometries; ++g) {
    for (ca_vec<int32_t>& list : edge_lists) {
      for (int32_t i : list) {
        an.Points[i].visited = 0;
        for (int32_t c : an.Points[i].connections)
          if (an.connects[c].side == side) an.connects[c].visited = 0;
      }
    }
    for (int k = 0; k < 4; ++k)
      for (int32_t part : an.ribs[kSideEdges[side][k]].parts) an.edge_parts[part].used = 0;
    for (int32_t start = a_face_start(g); start >= 0; start = a_face_start(g)) {
      if (!walk_a_face(start, g)) return false;
    }
  }
  face_count = an.a_faces.count - first_face;
  double sum = 0;
  for (int32_t f = first_face; f < an.a_faces.count; ++f) sum += an.a_faces[f].area;
  for (int32_t f = first_face; sum > 0 && f < an.a_faces.count; ++f) an.a_faces[f].area /= sum;
  return true;
}

int32_t CBrickFacet::a_face_start(int32_t g) const {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  for (int k = 0; k < 4; ++k) {
    for (size_t at = 1; is_inner(k, at); ++at) {
      const int32_t i = edge_lists[k][at];
      const CPoint& p = an.Points[i];
      if (p.visited || p.n_edge_parts != 2) continue;
      if (an.edge_parts[p.edge_parts[0]].geometry == g || an.edge_parts[p.edge_parts[1]].geometry == g) return i;
    }
  }
  return -1;
}
