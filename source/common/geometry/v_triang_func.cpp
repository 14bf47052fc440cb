// Linear solve and triangle primitives; see v_triang_func.h.
#include "common/geometry/v_triang_func.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/geometry/geom_mesh_link.h"
#include "common/runtime/m_alloc.h"

namespace {

// Tolerance of the point-in-triangle test: one unit of single precision, so
// that a point on an edge is inside.
constexpr double kBaryTolerance = 1.1920929e-7;

// Column-major access with indices from 1: for n = 3, row 2 of column 3 is a[7].
inline double& at(double* a, int n, int i, int j) { return a[(j - 1) * n + (i - 1)]; }

// The coordinates (u, v) of a point projected on `plane`.
inline void project(const double* p, int plane, double& u, double& v) {
  // The axes follow cyclically, so plane 0 gives (y, z), plane 1 (z, x) and plane 2 (x, y).
  // Coefficients and test points must go through this same mapping to be comparable.
  u = p[(plane + 1) % 3];
  v = p[(plane + 2) % 3];
}

// Angle of a point around the centroid in the plane, as the ordering needs it.
double polygon_angle(const double* p, const double* c, int plane) {
  // Each case is atan2(v, u) with the same (u, v) as in project, so angles grow from the first
  // axis towards the second.
  switch (plane) {
    case 0: return std::atan2(p[2] - c[2], p[1] - c[1]);
    case 1: return std::atan2(p[0] - c[0], p[2] - c[2]);
    default: return std::atan2(p[1] - c[1], p[0] - c[0]);
  }
}

void centroid(const double* points, int count, double* c) {
  c[0] = c[1] = c[2] = 0.0;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) c[k] += points[3 * i + k];
  // An empty set leaves the centre at zero instead of dividing by zero.
  if (count > 0)
    for (int k = 0; k < 3; ++k) c[k] /= count;
}

double point_distance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Shared body of the two orderings; `same` decides whether a point repeats
// the previous kept one.
template <class Same>
void sort_polygon(double* points, int* count, int plane, Same same) {
  // Sorts in place by angle around the centroid, drops repeats, and for more than three kept
  // points writes their centroid behind the last one. That extra point is not counted, so the
  // buffer needs room for count + 1 points.
  const int n = *count;
  if (n <= 0) return;
  double c[3];
  centroid(points, n, c);
  double angles[64];
  // Up to 64 points use the stack; only a larger polygon allocates, which the pointer comparison
  // below tells apart when freeing.
  double* angle = n <= 64 ? angles : new double[n];
  for (int i = 0; i < n; ++i) angle[i] = polygon_angle(points + 3 * i, c, plane);
  for (int i = 0; i < n - 1; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (angle[j] < angle[best]) best = j;
    if (best != i) {
      std::swap(angle[i], angle[best]);
      // Points move together with their angles, since the pass that drops repeats reads both by
      // the same index.
      for (int k = 0; k < 3; ++k) std::swap(points[3 * i + k], points[3 * best + k]);
    }
  }
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    // The comparison is with the last kept point, not the last one read, so a run of repeats
    // shrinks to its first member.
    if (same(angle[i], angle[kept - 1], points + 3 * i, points + 3 * (kept - 1))) continue;
    angle[kept] = angle[i];
    for (int k = 0; k < 3; ++k) points[3 * kept + k] = points[3 * i + k];
    ++kept;
  }
  if (angle != angles) delete[] angle;
  if (kept > 3) {
    // Dropped repeats had weight in the first centroid, so it is taken again from the kept points.
    // If none was dropped, c still holds, as sorting does not change the mean.
    if (kept != n) centroid(points, kept, c);
    for (int k = 0; k < 3; ++k) points[3 * kept + k] = c[k];
  }
  *count = kept;
}

}  // namespace

// Gauss-Jordan elimination on an n x (n + m) column-major matrix, overwritten in place. On success
// the last m columns hold the solutions; the first n are left as scratch, not as an identity. Rows
// [0 1 | 3] and [2 0 | 4] are swapped, then scaled to give 2 and 3.
int gauss_solve(double* a, int n, int m) {
  const int columns = n + m;
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    double largest = std::fabs(at(a, n, k, k));
    for (int r = k + 1; r <= n; ++r) {
      const double value = std::fabs(at(a, n, r, k));
      if (value > largest) {
        largest = value;
        pivot = r;
      }
    }
    // Only an exactly zero column counts as singular. The matrix is partly reduced by then, so the
    // caller cannot use it again as input.
    if (largest == 0.0) return 0;
    // The swap starts at column k because the columns to its left are not read again.
    if (pivot != k)
      for (int j = k; j <= columns; ++j) std::swap(at(a, n, pivot, j), at(a, n, k, j));
    const double diagonal = at(a, n, k, k);
    for (int j = k + 1; j <= columns; ++j) at(a, n, k, j) /= diagonal;
    for (int i = 1; i <= n; ++i) {
      // Rows above the pivot are cleared as well as those below, which makes back substitution
      // unnecessary.
      if (i == k) continue;
      const double factor = at(a, n, i, k);
      for (int j = k + 1; j <= columns; ++j) at(a, n, i, j) -= factor * at(a, n, k, j);
    }
  }
  return 1;
}

// Solves M X = I, so that A*u + B*v + C is 1 at its own vertex and 0 at the other two. For (0,0),
// (1,0), (0,1) the rows are (-1,-1,1), (1,0,0) and (0,1,0). A zero pivot returns 0 and leaves rows
// untouched.
int calc_triangle_bary_coefs(const double* triangle, int plane, double* rows) {
  if (plane < 0 || plane > 2) return 0;
  // M (3 x 3, row k = (u_k, v_k, 1)) followed by the identity.
  double a[18] = {};
  for (int k = 0; k < 3; ++k) {
    double u, v;
    project(triangle + 3 * k, plane, u, v);
    a[0 * 3 + k] = u;
    a[1 * 3 + k] = v;
    a[2 * 3 + k] = 1.0;
    a[(3 + k) * 3 + k] = 1.0;
  }
  const int solved = gauss_solve(a, 3, 3);
  if (solved) {
    // Column k of X is the row (A, B, C) of vertex k.
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) rows[3 * k + r] = a[(3 + k) * 3 + r];
  }
  return solved;
}

// Evaluates the three weights from calc_triangle_bary_coefs, which must have been called with the
// same plane. Only the projection counts; distance from the triangle's own plane is not tested.
// With the example rows there, (0.25, 0.25) gives 0.5, 0.25, 0.25 and is inside.
bool is_point_in_triangle(const double* point, const double* rows, int plane) {
  double u, v;
  project(point, plane, u, v);
  for (int k = 0; k < 3; ++k) {
    const double w = rows[3 * k] * u + rows[3 * k + 1] * v + rows[3 * k + 2];
    // Written as a negated condition so that a NaN weight also counts as outside.
    if (!(w > -kBaryTolerance && w < 1.0 + kBaryTolerance)) return false;
  }
  return true;
}

// Normalised cross product of the edges from the first vertex, so vertex order sets its direction.
// A zero-length product returns null and leaves normal unwritten.
double* calc_triangle_normal(const double* t, double* normal) {
  const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length == 0.0) return nullptr;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / length;
  return normal;
}

// Where the segment meets the plane of one box side. The result is true only strictly inside that
// side; a hit on its rim returns false although point has been filled in. A parallel segment or a
// miss leaves point alone.
bool segment_box_side_crossing(const double* box, int axis, int side, const double* p0,
                               const double* p1, double* point) {
  const double c = box[2 * axis + side];
  const double extent = p1[axis] - p0[axis];
  if (extent == 0.0) return false;
  const double t = (c - p0[axis]) / extent;
  if (t < 0.0 || t > 1.0) return false;
  // Stored from the bound itself rather than interpolated, so rounding cannot move the point off
  // the side.
  point[axis] = c;
  bool inside = true;
  for (int step = 1; step <= 2; ++step) {
    const int k = (axis + step) % 3;
    point[k] = p0[k] + t * (p1[k] - p0[k]);
    if (!(point[k] > box[2 * k] && point[k] < box[2 * k + 1])) inside = false;
  }
  return inside;
}

// Expects a segment that runs along axis: the other two coordinates are taken from p0. With the
// plane at x = 3, normal (1,0,0) and a segment from x = 2 to 6, d is 4 and t is 0.25, which gives
// x = 3.
bool axis_segment_plane_crossing(const double* planePoint, const double* normal,
                                 const double* p0, const double* p1, int axis, double* point) {
  const double d = (p1[axis] - p0[axis]) * normal[axis];
  // Zero for a segment of no length or one parallel to the plane; there is then no single
  // crossing.
  if (d == 0.0) return false;
  const double t = ((planePoint[0] - p0[0]) * normal[0] + (planePoint[1] - p0[1]) * normal[1] +
                    (planePoint[2] - p0[2]) * normal[2]) /
                   d;
  if (t < 0.0 || t > 1.0) return false;
  for (int k = 0; k < 3; ++k) point[k] = p0[k];
  point[axis] = p0[axis] + t * (p1[axis] - p0[axis]);
  return true;
}

void locate_box_in_grid(const double* box, int32_t* indices) {
  for (int i = 0; i < 6; ++i) {
    const int axis = i / 2;
    int32_t n = 0;
    const double* x = geom_grid_lines(axis, &n);
    int32_t lo = 0;
    if (x != nullptr && n >= 2) {
      // hi starts one past the last line, which is what lets the search end on the last line;
      // x[hi] is never read at that position.
      int32_t hi = n;
      while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (box[i] < x[mid]) hi = mid;
        else lo = mid;
      }
    }
    indices[i] = lo;
  }
}

void sort_polygon_by_angle(double* points, int* count, int plane) {
  sort_polygon(points, count, plane,
               [](double a, double previous, const double*, const double*) { return a == previous; });
}

void sort_polygon_by_angle_tol(double* points, int* count, int plane, double tolerance) {
  sort_polygon(points, count, plane,
               [tolerance](double, double, const double* p, const double* previous) {
                 // Negated so that a NaN distance drops the point as a repeat.
                 return !(point_distance(p, previous) > tolerance);
               });
}

// ------------------------------------------------------ brick face contours

namespace {

constexpr double kSameCoordinate = 2.220446e-16;
// Corner steps after which the walk of one contour gives up.
constexpr int kMaxCornerSteps = 30;

// The bound is absolute and tiny: from magnitude 1 upwards neighbouring doubles lie further apart,
// so this amounts to equality. Points meant to lie on a face should therefore carry the box bound
// itself.
bool same(double a, double b) { return std::fabs(a - b) < kSameCoordinate; }

bool same_point(const double* p, const double* q) { return same(p[0], q[0]) && same(p[1], q[1]) && same(p[2], q[2]); }

// The record comes zeroed, so next, count and normal need no setup; the points are uninitialised
// up to capacity. Null means nothing stays allocated.
SFaceRecord* new_record(int32_t capacity, int32_t recordTag, int32_t pointTag) {
  auto* r = static_cast<SFaceRecord*>(m_calloc(1, sizeof(SFaceRecord), recordTag));
  if (r == nullptr) return nullptr;
  r->points = static_cast<double*>(m_malloc(uint32_t(capacity) * 3 * sizeof(double), pointTag));
  if (r->points == nullptr) {
    m_free(&r);
    return nullptr;
  }
  r->capacity = capacity;
  return r;
}

void free_record(SFaceRecord* r) {
  // The points go first, since they are reached through the record.
  m_free(&r->points);
  m_free(&r);
}

// The face plane of the box that holds every point, or -1.
int face_plane_of(const double box[6], int32_t count, const double* points) {
  // d / 2 is the axis and d & 1 the side, so 0 is xmin and 5 is zmax; the code below numbers faces
  // the same way. An empty polygon lies on no face.
  for (int d = 0; d < 6; ++d) {
    bool all = count > 0;
    for (int32_t i = 0; i < count && all; ++i) all = same(points[3 * i + d / 2], box[d]);
    if (all) return d;
  }
  return -1;
}

// True when a brick-face polygon lies on face d with its orientation.
bool face_closed(const SFaceRecord* list, const double box[6], int d) {
  const int a = d / 2;
  const double s = (d & 1) != 0 ? 1.0 : -1.0;
  for (const SFaceRecord* r = list; r != nullptr; r = r->next) {
    // One point is enough because a brick-face polygon lies in one plane. That point may sit on a
    // box edge shared by two faces; the normal decides which is meant.
    if (r->count > 0 && same(r->points[a], box[d]) && r->normal[a] == s) return true;
  }
  return false;
}

void push(SFaceRecord** list, SFaceRecord* r) {
  r->next = *list;
  *list = r;
}

// One boundary line of a face: the points whose coordinate `fixed` equals
// bound `side` of the box; it runs along `along`.
struct SLine {
  int fixed;
  int side;
  int along;
};

// The face's boundary line that holds p, if any.
bool line_of(const double box[6], int a, const double* p, SLine* line) {
  // At a corner both lines hold p, and the first in this order is taken. The axis numbers add up
  // to 3, so 3 - a - k is the remaining one: a = 0, k = 1 gives 2.
  for (int k : {(a + 1) % 3, (a + 2) % 3}) {
    for (int side = 0; side < 2; ++side) {
      if (!same(p[k], box[2 * k + side])) continue;
      *line = SLine{k, side, 3 - a - k};
      return true;
    }
  }
  return false;
}

// The walk over one face plane: the cut polygons' edges on the plane joined
// along the face's boundary into one closed polygon.
class CFaceWalk {
 public:
  // Keeps pointers to the box and the cut polygons without copying, so both must outlive the walk.
  CFaceWalk(const double* box, int d, SFaceRecord* inner) : m_box(box), m_a(d / 2), m_plane(box[d]), m_inner(inner) {}

  // The closed polygon from vertex `index` of `node`, or null.
  SFaceRecord* Run(SFaceRecord* node, int32_t index) {
    SFaceRecord* polygon = nullptr;
    int32_t limit = 4;
    // Bounds a walk that never returns to one of its points: two triangles allow 4 + 2 * 6 = 16
    // steps.
    for (const SFaceRecord* r = m_inner; r != nullptr; r = r->next) limit += 2 * r->count;
    int corners = 0;
    for (int32_t step = 0; step < limit; ++step) {
      const int closed = FollowEdge(&polygon, &node, &index, &corners);
      if (closed == 1) return polygon;
      if (closed < 0) break;
    }
    // A failed walk gives up its partial polygon; on success the caller owns the result.
    free_face_list(&polygon);
    return nullptr;
  }

 private:
  bool OnPlane(const double* p) const { return same(p[m_a], m_plane); }

  // The far end of the record's edge on the plane from vertex i: the
  // vertex on the plane farthest from it (a piece may hold several
  // collinear vertices on one face), or -1.
  int32_t OtherOnPlane(const SFaceRecord* r, int32_t i) const {
    int32_t far = -1;
    double best = 0.0;
    for (int32_t j = 0; j < r->count; ++j) {
      if (!OnPlane(&r->points[3 * j]) || same_point(&r->points[3 * j], &r->points[3 * i])) continue;
      const double d2 = InPlaneDistance2(&r->points[3 * i], &r->points[3 * j]);
      if (far < 0 || d2 > best) {
        far = j;
        best = d2;
      }
    }
    return far;
  }

  // Adds the record's edge on the plane from vertex *index, then finds where
  // the contour goes on: 1 closed, 0 go on from the new *node / *index, -1
  // the walk fails.
  int FollowEdge(SFaceRecord** polygon, SFaceRecord** node, int32_t* index, int* corners) {
    const double* from = &(*node)->points[3 * *index];
    int r = face_add_point(polygon, from);
    // Meeting an earlier contour point (0) means the contour is closed, while -1 is a failed
    // allocation.
    if (r <= 0) return r == 0 ? 1 : -1;
    const int32_t j = OtherOnPlane(*node, *index);
    const double* end = from;
    if (j >= 0) {
      end = &(*node)->points[3 * j];
      r = face_add_point(polygon, end);
      if (r <= 0) return r == 0 ? 1 : -1;
    }
    SLine line;
    // An end in the interior of the face has no boundary to follow, so the walk jumps to the
    // nearest vertex of another cut polygon.
    if (!line_of(m_box, m_a, end, &line)) return NearestElsewhere(end, node, index) ? 0 : -1;
    // By default the walk runs against the cut's normal along the line. If the edge just added
    // lies on that line itself, its own direction is kept instead, so the walk does not turn back
    // over it.
    double dir = -Sign((*node)->normal[line.along]);
    if (j >= 0 && same(from[line.fixed], end[line.fixed]) && !same(from[line.along], end[line.along]))
      dir = end[line.along] > from[line.along] ? 1.0 : -1.0;
    return WalkBoundary(polygon, end, line, dir, node, index, corners);
  }

  static double Sign(double x) { return x < 0.0 ? -1.0 : 1.0; }

  // The nearest vertex on the plane of another cut polygon than *node.
  bool NearestElsewhere(const double* p, SFaceRecord** node, int32_t* index) const {
    double best = -1.0;
    SFaceRecord* found = nullptr;
    int32_t at = -1;
    for (SFaceRecord* r = m_inner; r != nullptr; r = r->next) {
      if (r == *node) continue;
      for (int32_t i = 0; i < r->count; ++i) {
        const double* q = &r->points[3 * i];
        if (!OnPlane(q)) continue;
        const double d2 = InPlaneDistance2(p, q);
        // A negative best means nothing found yet, which is unambiguous because squared distances
        // are not negative.
        if (best < 0.0 || d2 < best) {
          best = d2;
          found = r;
          at = i;
        }
      }
    }
    if (found == nullptr) return false;
    *node = found;
    *index = at;
    return true;
  }

  double InPlaneDistance2(const double* p, const double* q) const {
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
      if (k != m_a) d2 += (q[k] - p[k]) * (q[k] - p[k]);
    return d2;
  }

  // Along the boundary from p in direction dir: the nearest cut-polygon
  // vertex ahead on the line, else the line's corner and on along the next
  // line.
  int WalkBoundary(SFaceRecord** polygon, const double* p, SLine line, double dir, SFaceRecord** node,
                   int32_t* index, int* corners) {
    double at[3] = {p[0], p[1], p[2]};
    for (;;) {
      // Looked for before each corner, so a cut vertex on the line ends the walk there and the
      // next FollowEdge adds it.
      if (NearestAhead(at, line, dir, node, index)) return 0;
      // The counter belongs to the whole contour, not to this call, so corners add up over all its
      // steps.
      if (++*corners > kMaxCornerSteps) return -1;
      // The corner is built from the bounds so that later comparisons with the box match exactly.
      at[line.along] = m_box[2 * line.along + (dir > 0 ? 1 : 0)];
      at[line.fixed] = m_box[2 * line.fixed + line.side];
      at[m_a] = m_plane;
      const int r = face_add_point(polygon, at);
      if (r <= 0) return r == 0 ? 1 : -1;
      // The adjacent line through the corner runs along the old fixed axis,
      // away from the corner.
      const SLine next{line.along, dir > 0 ? 1 : 0, line.fixed};
      // Set after next was built, which needs the old direction for its side. From the lower y
      // line going up in z, the walk reaches zmax and goes on along it with y rising.
      dir = line.side == 0 ? 1.0 : -1.0;
      line = next;
    }
  }

  bool NearestAhead(const double* p, const SLine& line, double dir, SFaceRecord** node, int32_t* index) const {
    double best = -1.0;
    SFaceRecord* found = nullptr;
    int32_t foundAt = -1;
    // The current polygon is searched too, so the walk can come back to its own starting vertex
    // and close.
    for (SFaceRecord* r = m_inner; r != nullptr; r = r->next) {
      for (int32_t i = 0; i < r->count; ++i) {
        const double* q = &r->points[3 * i];
        if (!OnPlane(q) || !same(q[line.fixed], m_box[2 * line.fixed + line.side])) continue;
        const double ahead = (q[line.along] - p[line.along]) * dir;
        // Leaves out p itself and whatever lies behind it.
        if (ahead <= kSameCoordinate) continue;
        if (best < 0.0 || ahead < best) {
          best = ahead;
          found = r;
          foundAt = i;
        }
      }
    }
    if (found == nullptr) return false;
    *node = found;
    *index = foundAt;
    return true;
  }

  const double* m_box;
  int m_a;
  double m_plane;
  SFaceRecord* m_inner;
};

void set_face_normal(SFaceRecord* r, int d) {
  r->normal[0] = r->normal[1] = r->normal[2] = 0.0;
  // Exactly plus or minus 1, pointing out of the box; face_closed compares with these values by
  // equality.
  r->normal[d / 2] = (d & 1) != 0 ? 1.0 : -1.0;
}

// The whole face d as a rectangle.
SFaceRecord* whole_face(const double box[6], int d) {
  const int a = d / 2, u = (a + 1) % 3, v = (a + 2) % 3;
  SFaceRecord* r = new_record(4, mem__v_triang_func__new_face, mem__v_triang_func__new_face_point);
  if (r == nullptr) return nullptr;
  const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // For d = 3 the corners in (x, z) are (min, min), (min, max), (max, max), (max, min), all at
  // ymax.
  for (int c = 0; c < 4; ++c) {
    double* p = &r->points[3 * c];
    p[a] = box[d];
    p[u] = box[2 * u + corner[c][0]];
    p[v] = box[2 * v + corner[c][1]];
  }
  r->count = 4;
  set_face_normal(r, d);
  return r;
}

// Adds the whole faces whose planes the closed polygons reach.
void add_reached_faces(const double box[6], SBrickFaceLists* lists) {
  bool marked[6] = {false, false, false, false, false, false};
  // New faces are pushed at the head, behind this loop, so a whole face added here does not pull
  // in its own neighbours.
  for (SFaceRecord* r = lists->brickFaces; r != nullptr; r = r->next) {
    for (int32_t i = 0; i < r->count; ++i) {
      for (int d = 0; d < 6; ++d) {
        if (marked[d] || !same(r->points[3 * i + d / 2], box[d])) continue;
        // Marked before the closed test, so each face is settled once, whichever way it goes.
        marked[d] = true;
        if (face_closed(lists->brickFaces, box, d)) continue;
        if (SFaceRecord* face = whole_face(box, d)) push(&lists->brickFaces, face);
      }
    }
  }
}

bool shares_point(const SFaceRecord* a, const SFaceRecord* b) {
  // Compares bit-equal coordinates without the tolerance of same, so neighbours must hold the
  // identical point.
  for (int32_t i = 0; i < a->count; ++i)
    for (int32_t j = 0; j < b->count; ++j)
      if (a->points[3 * i] == b->points[3 * j] && a->points[3 * i + 1] == b->points[3 * j + 1] &&
          a->points[3 * i + 2] == b->points[3 * j + 2])
        return true;
  return false;
}

bool chain_shares_point(const SFaceChain& chain, const SFaceRecord* r) {
  for (const SFaceRecord* c = chain.first; c != nullptr; c = c == chain.last ? nullptr : c->next)
    if (shares_point(c, r)) return true;
  return false;
}

bool add_chain(SFaceChains* chains, const SFaceChain& chain) {
  if (chains->count == chains->capacity) {
    const int32_t capacity = chains->capacity + 10;
    void* grown = m_realloc(chains->data, uint32_t(capacity) * sizeof(SFaceChain), mem__v_triang_func__lc);
    if (grown == nullptr) return false;
    // Data and capacity are replaced only after growth succeeded; a failure leaves the array as it
    // was.
    chains->data = static_cast<SFaceChain*>(grown);
    chains->capacity = capacity;
  }
  chains->data[chains->count++] = chain;
  return true;
}

}  // namespace

// Copies the points into a new record and files it: under brickFaces if one box face holds them
// all, otherwise under inner. Count must not be negative. On false the lists are unchanged.
bool new_face_record(const double box[6], int32_t count, const double* points, const double normal[3],
                     SBrickFaceLists* lists) {
  SFaceRecord* r = new_record(count > 0 ? count : 1, mem__v_triang_func__new_face, mem__v_triang_func__fc_point);
  if (r == nullptr) return false;
  std::memcpy(r->points, points, size_t(count) * 3 * sizeof(double));
  r->count = count;
  std::memcpy(r->normal, normal, sizeof r->normal);
  push(face_plane_of(box, count, points) >= 0 ? &lists->brickFaces : &lists->inner, r);
  return true;
}

int32_t face_add_point(SFaceRecord** slot, const double point[3]) {
  SFaceRecord* r = *slot;
  if (r == nullptr) {
    r = new_record(8, mem__v_triang_func__new_face, mem__v_triang_func__new_face_point);
    if (r == nullptr) return -1;
    *slot = r;
  }
  // Repeating the last point is harmless and adds nothing; repeating an earlier one reports
  // closure. After A, B, C, another C returns 1 and then A returns 0, with the count still 3.
  if (r->count > 0 && same_point(&r->points[3 * (r->count - 1)], point)) return 1;
  for (int32_t i = 0; i + 1 < r->count; ++i)
    if (same_point(&r->points[3 * i], point)) return 0;
  if (r->count == r->capacity) {
    const int32_t capacity = r->capacity * 2;
    void* grown = m_realloc(r->points, uint32_t(capacity) * 3 * sizeof(double), mem__v_triang_func__new_face_point);
    if (grown == nullptr) return -1;
    r->points = static_cast<double*>(grown);
    r->capacity = capacity;
  }
  std::memcpy(&r->points[3 * r->count], point, 3 * sizeof(double));
  ++r->count;
  return 1;
}

// Searches from *node to the end of the list; axes with compare 0 are ignored. Node and index
// change only on a match.
int32_t find_contour_point(const int compare[3], const double point[3], SFaceRecord** node, int32_t* index,
                           const SFaceRecord* skipNode, int32_t skipIndex) {
  for (SFaceRecord* r = *node; r != nullptr; r = r->next) {
    for (int32_t i = 0; i < r->count; ++i) {
      if (r == skipNode && i == skipIndex) continue;
      bool equal = true;
      for (int k = 0; k < 3 && equal; ++k) equal = compare[k] == 0 || same(r->points[3 * i + k], point[k]);
      if (!equal) continue;
      *node = r;
      *index = i;
      return 1;
    }
  }
  return 0;
}

// Closes each face that the cut polygons touch by walking from the first vertex found on its
// plane. Faces already covered are skipped, and a failed walk adds no polygon.
bool triangulate_face_contours(const double box[6], SBrickFaceLists* lists) {
  for (int d = 0; d < 6; ++d) {
    if (face_closed(lists->brickFaces, box, d)) continue;
    int compare[3] = {0, 0, 0};
    compare[d / 2] = 1;
    double probe[3] = {0.0, 0.0, 0.0};
    probe[d / 2] = box[d];
    SFaceRecord* node = lists->inner;
    int32_t index = -1;
    if (find_contour_point(compare, probe, &node, &index, nullptr, -1) == 0) continue;
    SFaceRecord* polygon = CFaceWalk(box, d, lists->inner).Run(node, index);
    if (polygon == nullptr) continue;
    // The walk leaves the normal zero; without this, face_closed would not recognise the polygon.
    set_face_normal(polygon, d);
    push(&lists->brickFaces, polygon);
  }
  // Must follow the loop: whole faces added earlier would count as closed and suppress the walks.
  add_reached_faces(box, lists);
  return true;
}

// Moves the records into chains connected through shared points, emptying the list. Ownership
// passes to the chains as each is stored.
bool clist_to_array(SFaceRecord** list, SFaceChains* chains) {
  while (*list != nullptr) {
    SFaceChain chain{*list, *list};
    *list = (*list)->next;
    chain.last->next = nullptr;
    for (bool grown = true; grown;) {
      grown = false;
      for (SFaceRecord** link = list; *link != nullptr; link = &(*link)->next) {
        if (!chain_shares_point(chain, *link)) continue;
        SFaceRecord* r = *link;
        *link = r->next;
        r->next = nullptr;
        chain.last->next = r;
        chain.last = r;
        grown = true;
        // The scan restarts after each join because the new member may touch records already
        // passed over: with A, C, B, where B touches both, B joins first and C on the next round.
        break;
      }
    }
    if (!add_chain(chains, chain)) {
      chain.last->next = *list;  // nothing is lost: the chain goes back
      *list = chain.first;
      return false;
    }
  }
  return true;
}

void free_face_list(SFaceRecord** list) {
  while (*list != nullptr) {
    SFaceRecord* r = *list;
    *list = r->next;
    // The head has already moved on, so next is not read from a freed record; the list ends up
    // null.
    free_record(r);
  }
}

void free_face_chains(SFaceChains* chains) {
  for (int32_t c = 0; c < chains->count; ++c) {
    SFaceRecord* first = chains->data[c].first;
    // Works on a local head: each chain ends in null, so the list routine frees exactly its
    // records.
    free_face_list(&first);
  }
  m_free(&chains->data);
  chains->count = chains->capacity = 0;
}
