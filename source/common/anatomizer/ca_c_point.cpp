// Anatomizer points (see the header).
#include "common/anatomizer/ca_c_point.h"

#include <cmath>
#include <cstdlib>

#include "common/anatomizer/ca_c_connect.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/v_codes.h"

namespace {
// Keeps the links of each anatomizer point to its traces, connections and edge parts, and orders
// points along a brick edge. Links are indices into other arrays, with -1 or a count marking what
// is free, so a record must be reset before set_trace and add_edge_part fill its slots in order.
// Ordering uses the index bits for a corner against a crossing, and coordinates otherwise.
const char kSource[] = "source/common.src/ca_c_point";

// Along each axis, whether a corner lies at the high bound.
bool corner_high(int32_t corner, int axis) { return ((corner >> axis) & 1) != 0; }
}  // namespace

// Position, normal, edge and ordinal keep their old values, so whoever reuses the record must fill
// them.
void CPoint::reset() {
  visited = 0;
  trace_polyline[0] = trace_polyline[1] = -1;
  segment_list = -1;
  fw_link = -1;
  plane_triangle = -1;
  n_edge_parts = 0;
  twin = -1;
  connections.clear();
  chain.clear();
}

void CPoint::set_trace(int32_t side, int32_t other_end, int32_t polyline, uint8_t direction) {
  int slot = trace_polyline[0] == -1 ? 0 : 1;
  if (slot == 1) report_assertion(trace_polyline[1] == -1, kSource, __LINE__, nullptr);
  trace_side[slot] = side;
  trace_end[slot] = other_end;
  trace_polyline[slot] = polyline;
  trace_dir[slot] = direction;
}

void CPoint::remove_connection(int32_t index) {
  for (size_t i = 0; i < connections.size(); ++i) {
    if (connections[i] == index) {
      connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void CPoint::replace_connection(int32_t old_index, int32_t new_index) {
  for (int32_t& c : connections)
    if (c == old_index) c = new_index;
}

bool CPoint::has_connection(int32_t other, int32_t side, const ca_list<CConnect>& connects) const {
  for (int32_t c : connections) {
    const CConnect& k = connects[c];
    // Either end may be the other point, so the direction of the connection does not matter.
    if (k.side == side && (k.p0 == other || k.p1 == other)) return true;
  }
  return false;
}

void CPoint::add_edge_part(int32_t index) {
  if (!report_assertion(n_edge_parts < 3, kSource, __LINE__, nullptr)) return;
  edge_parts[n_edge_parts++] = index;
}

double CPoint::distance(const CPoint& other) const {
  const double d[3] = {X[0] - other.X[0], X[1] - other.X[1], X[2] - other.X[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

int compare_ends_along_edge(int32_t a, double xa, int32_t b, double xb, int edge, const double tolerance[3]) {
  const int axis = edge_axis(edge);
  // The corner's index bit decides, not the coordinates: on an edge along axis 1, corner 2 (binary
  // 010) is the high end, so a crossing compares as -1 to it.
  if (point_is_crossing(a) && !point_is_crossing(b)) return corner_high(b, axis) ? -1 : 1;
  if (!point_is_crossing(a) && point_is_crossing(b)) return corner_high(a, axis) ? 1 : -1;
  const double d = xa - xb;
  // Equality does not carry over: with tolerance 0.01, 1.000 equals 1.008 and 1.008 equals 1.016,
  // but 1.000 is below 1.016.
  if (std::fabs(d) <= tolerance[axis]) return 0;
  return d > 0 ? 1 : -1;
}

int compare_points_along_edge(const ca_list<CPoint>& points, int32_t a, int32_t b, int edge,
                              const double tolerance[3]) {
  const int axis = edge_axis(edge);
  return compare_ends_along_edge(a, points[a].X[axis], b, points[b].X[axis], edge, tolerance);
}

int32_t find_point_on_same_edge(const ca_list<CPoint>& points, const CPoint& q) {
  const int axis = edge_axis(q.edge);
  int32_t best = -1;
  double best_d = 0;
  // Starts past the corners, whose edge field holds a region mark that could pass for an edge
  // number.
  for (int32_t i = 8; i < points.count; ++i) {
    if (points[i].edge != q.edge) continue;
    const double d = std::fabs(points[i].X[axis] - q.X[axis]);
    // On a tie the lower index stays; no distance is too far to match.
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

void CPoint::copy_crossing(const CPoint& src) {
  for (int k = 0; k < 3; ++k) {
    X[k] = src.X[k];
    N[k] = src.N[k];
  }
  edge = src.edge;
  ordinal = src.ordinal;
  mark_before = src.mark_before;
  Tind = src.Tind;
  face = src.face;
  u = src.u;
  v = src.v;
}
