// Axis rays through the current geometry; see c_ray_intersector.h.
#include "common/geometry/c_ray_intersector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/c_surface_params.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/geom_mesh_link.h"
#include "platform/win/qv_rand.h"

// The shared intersector behind RayAtPoint. Its tolerance and strict settings also govern
// RayCrossingsOnPlanes, which copies them into the caller's own intersector. Its accepted list
// belongs to the last ray cast, so the crossings must be turned into a line before the next
// Intersect.
CRayIntersector RayIntersector;

namespace {

// Compared with the distance in t only: a line through an edge shared by two triangles hits both,
// and the second crossing is dropped because the first is already in the list.
constexpr double kCoincident = 1e-11;     // crossings this close along the ray are one
constexpr double kNoParameter = XS_NO_UV;  // (u, v) of a crossing taken from a plane's triangle
constexpr int32_t kFirstCapacity = 100;
constexpr int32_t kGrowth = 10;
constexpr int kNewtonSteps = 10;
constexpr int kTestRays = 6;               // test rays of one pair decision
constexpr double kRayStart = -1e10;        // the ray's point on its own axis
constexpr int32_t kHeldCandidates = 32;    // candidates gathered before their triangles are tested
constexpr int32_t kInsertionSortLimit = 32;  // longest crossing list sorted by insertion
constexpr int32_t kIndicesPerLine = 16;    // four-byte entries per cache line

// Asks for the cache line holding *p ahead of its use (a triangle of nine
// doubles spans two lines at most).
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  // Only a hint to the processor: results are the same without it.
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

SHostRayPath host_path;

// Both range tests rely on the numeric order of the surface type constants, from plane to sphere.
inline bool analytic(int32_t type) { return type >= QV_SURFACE_PLANE && type <= QV_SURFACE_SPHERE; }
inline bool curved_analytic(int32_t type) { return type > QV_SURFACE_PLANE && type <= QV_SURFACE_SPHERE; }

inline double hypot3(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Returns null on failure with nothing left allocated. A heap line starts zeroed, so its other
// arrays are null until a caller sets them, while x is left unfilled. With blocks_of at 0 or above
// the line comes from the block storage instead.
xs* new_crossing_line(int32_t n, int32_t recordTag, int32_t xTag, int32_t blocks_of = -1, bool surface = false) {
  if (blocks_of >= 0) return xs_new_in_blocks(blocks_of, n, surface);
  auto* line = static_cast<xs*>(m_calloc(1, sizeof(xs), recordTag));
  if (line == nullptr) return nullptr;
  line->x = static_cast<double*>(m_malloc(uint32_t(n) * sizeof(double), xTag));
  if (line->x == nullptr) {
    m_free(&line);
    return nullptr;
  }
  line->n = n;
  return line;
}

}  // namespace

// Never returns 0: equal t gives 1 whichever way round the two are passed. Sorting must therefore
// test for a negative result, as Sort does, to get a strict order.
int CompareCrossings(const SRayCrossing& a, const SRayCrossing& b) { return a.t >= b.t ? 1 : -1; }

// ---------------------------------------------------------------- lists

CRayIntersector::CRayIntersector() { Init(); }

CRayIntersector::~CRayIntersector() {
  FreeList(m_raw);
  FreeList(m_accepted);
}

// Puts back the default tolerance and drops both lists; mode and strict keep their values.
void CRayIntersector::Init() {
  tolerance = 1e-12;
  FreeList(m_raw);
  FreeList(m_accepted);
  m_acceptedCount = 0;
  m_item = nullptr;
}

void CRayIntersector::Free() {
  FreeList(m_raw);
  FreeList(m_accepted);
  m_acceptedCount = 0;
}

// The capacity must go to zero with the data, since Add decides from it whether to allocate.
void CRayIntersector::FreeList(List& list) {
  m_free(&list.data);
  list.count = 0;
  list.capacity = 0;
}

// Grows from 100 entries by 10 at a time (100, 110, 120). When the allocation fails it returns
// false and the list keeps its old data, count and capacity.
bool CRayIntersector::Add(List& list, const SRayCrossing& c) {
  if (list.count >= list.capacity) {
    const int32_t grown = list.capacity == 0 ? kFirstCapacity : list.capacity + kGrowth;
    auto* data = static_cast<SRayCrossing*>(m_realloc(list.data, uint32_t(grown) * sizeof(SRayCrossing), mem__c_list__m_data));
    if (data == nullptr) return false;
    list.data = data;
    list.capacity = grown;
  }
  list.data[list.count++] = c;
  return true;
}

void CRayIntersector::Sort(List& list) {
  // True only for a strictly smaller t, so crossings with equal t stay in the order they were
  // added.
  const auto before = [](const SRayCrossing& a, const SRayCrossing& b) { return CompareCrossings(a, b) < 0; };
  // A line has few crossings: a stable insertion sort orders them in place,
  // where the library's stable sort would take a buffer from the heap.
  if (list.count <= kInsertionSortLimit) {
    for (int32_t i = 1; i < list.count; ++i) {
      const SRayCrossing c = list.data[i];
      int32_t k = i;
      for (; k > 0 && before(c, list.data[k - 1]); --k) list.data[k] = list.data[k - 1];
      list.data[k] = c;
    }
    return;
  }
  std::stable_sort(list.data, list.data + list.count, before);
}

// A ray starting outside a closed body must enter, leave, enter, leave: outward has to read 0, 1,
// 0, 1 in order of t. For 0, 1, 1, 0 the check fails at index 2. An empty list passes. The list is
// left sorted, except when an odd count ends the check early.
bool CRayIntersector::BreaksParity(List& list) {
  if (list.count % 2 != 0) return true;
  Sort(list);
  for (int32_t i = 0; i < list.count; ++i)
    if (list.data[i].outward != (i % 2)) return true;
  return false;
}

// Looks at t alone, whatever the face, and returns the first match. Crossings of two faces meeting
// at an edge thus count as one.
int32_t CRayIntersector::FindCoincident(double t) const {
  for (int32_t i = 0; i < m_raw.count; ++i)
    if (std::fabs(m_raw.data[i].t - t) <= kCoincident) return i;
  return -1;
}

// --------------------------------------------------------- triangle tests

bool CRayIntersector::LineHitsTriangle(int32_t t, double* beta, double* gamma) const {
  // Nine doubles per triangle: three corners of x, y, z. The test runs in the plane across the
  // ray, on coordinates m_a1 and m_a2.
  const double* v = m_triangles + 9 * size_t(t);
  const int j = m_a1, l = m_a2;
  const double pj = m_point[j], pl = m_point[l];
  // Quick rejection: the line passes outside the triangle's bounding rectangle on this coordinate.
  // A point exactly on the border goes on to the full test.
  if ((pj < v[j] && pj < v[3 + j] && pj < v[6 + j]) || (pj > v[j] && pj > v[3 + j] && pj > v[6 + j]))
    return false;
  if ((pl < v[l] && pl < v[3 + l] && pl < v[6 + l]) || (pl > v[l] && pl > v[3 + l] && pl > v[6 + l]))
    return false;
  const double e1j = v[3 + j] - v[j], e1l = v[3 + l] - v[l];
  const double e2j = v[6 + j] - v[j], e2l = v[6 + l] - v[l];
  // Twice the signed area of the projected triangle. It vanishes for a triangle parallel to the
  // ray, which has no single crossing point; the negated comparison below also rejects a NaN.
  const double d = e1j * e2l - e1l * e2j;
  if (!(std::fabs(d) > tolerance)) return false;
  const double qj = pj - v[j], ql = pl - v[l];
  double nb = qj * e2l - ql * e2j;
  double ng = e1j * ql - e1l * qj;
  // Multiplying by the sign of d lets one test serve both windings and delays the division until a
  // hit is certain. Edges count as hits. With corners (0,0), (2,0), (0,2) and the line at
  // (0.5,0.5), d is 4 and nb and ng are both 1, so 1 + 1 <= 4 holds and beta and gamma are 0.25.
  const double s = d > 0 ? 1.0 : -1.0;
  if (!(s * nb >= 0.0 && s * ng >= 0.0 && s * (nb + ng) <= s * d)) return false;
  *beta = nb / d;
  *gamma = ng / d;
  return true;
}

// Measures the distance to the three projected edges only. A line well inside a large triangle is
// therefore not "near" it, and callers have to test for a hit separately.
bool CRayIntersector::LineNearTriangle(int32_t t) const {
  const double* v = m_triangles + 9 * size_t(t);
  const int j = m_a1, l = m_a2;
  const double margin = 3.0 * m_item->m_Tolerance;
  for (int e = 0; e < 3; ++e) {
    const double* a = v + 3 * e;
    const double* b = v + 3 * ((e + 1) % 3);
    const double lo_j = std::fmin(a[j], b[j]) - margin, hi_j = std::fmax(a[j], b[j]) + margin;
    const double lo_l = std::fmin(a[l], b[l]) - margin, hi_l = std::fmax(a[l], b[l]) + margin;
    // The distance below is to the edge's endless line; this box, widened by the margin, limits it
    // to the stretch of the edge itself.
    if (m_point[j] < lo_j || m_point[j] > hi_j || m_point[l] < lo_l || m_point[l] > hi_l) continue;
    const double dj = b[j] - a[j], dl = b[l] - a[l];
    const double length = std::sqrt(dj * dj + dl * dl);
    // An edge parallel to the ray projects to a point and has no direction to measure from.
    if (length == 0.0) continue;
    // Cross product over edge length: for an edge from (0,0) to (4,0) and the line at (1,0.02) it
    // gives 0.08 / 4 = 0.02.
    const double distance = std::fabs((m_point[j] - a[j]) * dl - (m_point[l] - a[l]) * dj) / length;
    if (distance <= margin) return true;
  }
  return false;
}

// beta weighs the second corner and gamma the third; the first takes the rest, so 1/3 and 1/3 give
// the centroid.
void CRayIntersector::TrianglePoint(int32_t t, double beta, double gamma, double* point) const {
  const double* v = m_triangles + 9 * size_t(t);
  for (int k = 0; k < 3; ++k) point[k] = v[k] * (1.0 - beta - gamma) + v[3 + k] * beta + v[6 + k] * gamma;
}

// ------------------------------------------------------ surface placement

int CRayIntersector::SolveOnSurface(const SFaceInfo& face, double uv[2], double* t, double* normalOnAxis,
                                    double* gap, double* point) const {
  // Returns 1 when converged, 2 when still off the line after the last step, and 3 when there is
  // no surface, an evaluation fails or the step has no solution. The outputs t, normalOnAxis and
  // point are set for 1 and 2 only, but uv may have moved in every case, so callers who need the
  // start must keep a copy.
  if (face.surface == nullptr) return 3;
  const int j = m_a1, l = m_a2;
  SSurfaceEvaluation e;
  // The evaluation is read as the point at 0, the u and v derivatives at 3 and 6, and the normal
  // at 12, hence at least 15 values.
  if (FAILED(face.surface->Evaluate(uv[0], uv[1], 1, &e)) || e.count < 15) return 3;
  int result = 1;
  *gap = std::hypot(e.values[j] - m_point[j], e.values[l] - m_point[l]);
  // Newton iteration on the two coordinates across the ray; the third is free and becomes t. A
  // start already within the tolerance takes no step at all.
  for (int step = 0; *gap > tolerance; ++step) {
    if (step == kNewtonSteps) {
      result = 2;
      break;
    }
    const double* p = e.values;
    const double* pu = e.values + 3;
    const double* pv = e.values + 6;
    double delta[2];
    // The determinant of this system is the along-ray component of pu x pv, so it vanishes where
    // the ray is tangent to the surface, and convergence is poor close to such a point.
    if (!solve_lin_2x2(pu[j], pv[j], p[j] - m_point[j], pu[l], pv[l], p[l] - m_point[l], delta))
      return 3;
    uv[0] += delta[0];
    uv[1] += delta[1];
    if (FAILED(face.surface->Evaluate(uv[0], uv[1], 1, &e)) || e.count < 15) return 3;
    *gap = std::hypot(e.values[j] - m_point[j], e.values[l] - m_point[l]);
  }
  *t = e.values[m_axis];
  *normalOnAxis = e.values[12 + m_axis];
  for (int k = 0; k < 3; ++k) point[k] = e.values[k];
  return result;
}

// Finds the (u, v) on the trimmed face for the ray's point at t, or returns false when the point
// lies off the face. SurfacePass uses it to discard roots on parts of the endless surface that the
// face does not cover.
bool CRayIntersector::ProjectOnFace(const SFaceInfo& face, double t, double uv[2], uint8_t* status) const {
  if (face.face == nullptr || face.surface == nullptr) return false;
  double x[3] = {m_point[0], m_point[1], m_point[2]};
  x[m_axis] = t;
  // A cheap cut before the closest-point search, testing only the ray's own axis.
  if (face.surfaceType != QV_SURFACE_PLANE) {
    SFaceBox box;
    if (FAILED(face.face->GetBox(&box)) || t < box.min[m_axis] || t > box.max[m_axis]) return false;
  }
  double u = 0.0, v = 0.0;
  if (FAILED(face.surface->GetUV(x, &u, &v))) return false;
  SFaceClosestPoint closest;
  if (FAILED(face.face->GetClosestPoint(x, &closest))) return false;
  const double gap = hypot3(closest.point, x);
  const double difference = std::fmax(std::fabs(closest.u - u), std::fabs(closest.v - v));
  // Either agreement is enough: the closest point on the face lies at x, or its (u, v) matches
  // that of x on the untrimmed surface. With a tolerance of 1e-12, a gap of 1e-9 still passes if
  // the parameters agree.
  if (gap > tolerance && difference > tolerance) return false;
  // The face's own closest parameters are returned, not those of the untrimmed surface.
  uv[0] = closest.u;
  uv[1] = closest.v;
  *status = static_cast<uint8_t>(closest.status);
  return true;
}

// The same acceptance rule as ProjectOnFace without the box test, but it also hands back both
// measures so that ChoosePair can rank two crossings. They stay at 1e300 when they cannot be
// measured.
bool CRayIntersector::CheckOnFace(const SRayCrossing& c, double* gap, double* uvDifference) const {
  *gap = *uvDifference = 1e300;
  if (c.face < 0 || m_faces == nullptr) return false;
  const SFaceInfo& face = m_faces[c.face];
  if (face.face == nullptr || face.surface == nullptr) return false;
  double x[3] = {m_point[0], m_point[1], m_point[2]};
  x[m_axis] = c.t;
  double u = 0.0, v = 0.0;
  SFaceClosestPoint closest;
  if (FAILED(face.surface->GetUV(x, &u, &v)) || FAILED(face.face->GetClosestPoint(x, &closest))) return false;
  *gap = hypot3(closest.point, x);
  *uvDifference = std::fmax(std::fabs(closest.u - u), std::fabs(closest.v - v));
  return !(*gap > tolerance && *uvDifference > tolerance);
}

bool CRayIntersector::InterpolatedUV(int32_t t, double beta, double gamma, double uv[2]) {
  double corners[3][2];
  // Nonzero means that the triangle has no usable corner parameters; uv is then left untouched.
  if (m_item->GetTriangleUV(t, corners) != 0) return false;
  for (int p = 0; p < 2; ++p)
    uv[p] = corners[0][p] * (1.0 - beta - gamma) + corners[1][p] * beta + corners[2][p] * gamma;
  return true;
}

// ------------------------------------------------------------ the passes

void CRayIntersector::AddTriangleCrossing(int32_t t, double beta, double gamma, bool sameFace) {
  const int32_t faceIndex = m_faceIndex[t];
  const SFaceInfo& face = m_faces[faceIndex];
  double uv[2] = {kNoParameter, kNoParameter};
  bool haveStart = false;
  // Two sources for the Newton start: on a run of hits on one face the corner parameters are
  // interpolated, otherwise GetPointUV is asked.
  if (sameFace) {
    haveStart = InterpolatedUV(t, beta, gamma, uv);
  } else {
    // GetPointUV's success is read from whether uv still holds the no-parameter mark.
    const double unset = uv[0];
    m_item->GetPointUV(t, beta, gamma, uv);
    haveStart = uv[0] != unset || uv[1] != unset;
  }
  double tHit = 0.0, normal = 0.0, gap = 0.0, point[3];
  int result = 3;
  if (haveStart) {
    // The solver works on a copy, so a failed solve does not spoil uv.
    double start[2] = {uv[0], uv[1]};
    result = SolveOnSurface(face, start, &tHit, &normal, &gap, point);
    if (result == 1 || result == 2) std::copy(start, start + 2, uv);
  }
  // A second try for analytic faces, from the interpolated corners, when the first start did not
  // converge. In the sameFace case that start has already been used.
  if (result != 1 && !sameFace && analytic(face.surfaceType) && InterpolatedUV(t, beta, gamma, uv)) {
    double start[2] = {uv[0], uv[1]};
    result = SolveOnSurface(face, start, &tHit, &normal, &gap, point);
    if (result == 1 || result == 2) std::copy(start, start + 2, uv);
  }
  if (result != 1) {
    // An unconverged result is kept only for surface types from 4007 up and a gap within 100
    // tolerances, which is 1e-10 at the default 1e-12.
    const bool keep = result == 2 && face.surfaceType >= 4007 && gap <= 100.0 * tolerance;
    if (!keep) return;
  }
  if (!IsInParameterBox(face, uv, 0)) return;
  // The first crossing at this t wins. This also makes it harmless for TrianglePass to hand in the
  // same triangle twice.
  if (FindCoincident(tHit) >= 0) return;
  double onTriangle[3];
  TrianglePoint(t, beta, gamma, onTriangle);
  // faceFlag reverses the surface normal. A positive component along the ray means that the ray
  // leaves the body: through a box from x = 0 to 1 the normals are -x and then +x, giving outward
  // 0 and 1.
  const double signedNormal = face.faceFlag ? -normal : normal;
  Add(m_raw, SRayCrossing{tHit, uv[0], uv[1], t, faceIndex, uint8_t(signedNormal > 0.0), 0,
                          hypot3(onTriangle, point)});
}

// A curved face bulges past its triangles by up to the tessellation's
// tolerance. A line through that sliver (beside a grid line tangent to a
// cylinder) crosses the surface twice and none of its triangles: the
// triangles keep the parity, the two crossings are lost, and the rays
// across it, which do hit triangles and land on the surface, then disagree
// with this one at the grid points beside the touching point. A face that
// the line passes within reach of (LineNearTriangle) without hitting any of
// its triangles sends the line to the exact surfaces.
void CRayIntersector::NoteCurvedFace(int32_t triangle, bool hit) {
  const int32_t faceIndex = m_faceIndex[triangle];
  if (!curved_analytic(m_faces[faceIndex].surfaceType)) return;
  // Each face is listed once per list, and the lookup comes before LineNearTriangle to spare the
  // edge test for faces already noted.
  std::vector<int32_t>& seen = hit ? m_curvedHit : m_curvedNear;
  if (std::find(seen.begin(), seen.end(), faceIndex) != seen.end()) return;
  if (hit || LineNearTriangle(triangle)) seen.push_back(faceIndex);
}

bool CRayIntersector::MissedCurvedFace() const {
  // True when some face was near but never hit: near {4, 7} with hit {4} gives true because of
  // face 7.
  for (int32_t f : m_curvedNear)
    if (std::find(m_curvedHit.begin(), m_curvedHit.end(), f) == m_curvedHit.end()) return true;
  return false;
}

// The quick pass: crossings come from the triangles the line hits, and the exact surface is used
// only to refine hits on faces that are not planes. Intersect checks the result and falls back to
// SurfacePass when it does not hold up.
void CRayIntersector::TrianglePass() {
  int32_t lastFace = -1, lastTriangle = -1;
  double lastBeta = 0.0, lastGamma = 0.0;
  m_sameFace = 0;
  // Both face lists belong to one ray; leftovers would make MissedCurvedFace judge this line by
  // the previous one.
  m_curvedHit.clear();
  m_curvedNear.clear();
  int32_t held[kHeldCandidates];
  // The column's lists and boxes are read front to back: ask for all their
  // cache lines at once.
  for (int32_t k = 0; k < m_candidateCount; k += kIndicesPerLine) {
    prefetch(m_candidates + k);
    if (m_candidateBoxes != nullptr) prefetch(m_candidateBoxes + k);
  }
  for (int32_t next = 0; next < m_candidateCount;) {
    // The next candidates whose hash box holds the line (the boxes reject
    // most misses without reading the triangle, and never one that
    // LineHitsTriangle would take), in list order; their triangles are
    // requested from memory together so that the reads overlap.
    int32_t n = 0;
    for (; next < m_candidateCount && n < kHeldCandidates; ++next) {
      if (m_candidateBoxes != nullptr && !ColumnBoxMayHold(m_place, m_candidateBoxes[next])) {
        // A rejected box rules out a hit but not a near miss, so boxes within m_nearSteps still
        // reach the curved-face check.
        if (ColumnBoxGap(m_place, m_candidateBoxes[next]) <= m_nearSteps) NoteCurvedFace(m_candidates[next], false);
        continue;
      }
      const int32_t c = m_candidates[next];
      prefetch(m_triangles + 9 * size_t(c));
      // Offset 8 is the triangle's last double, which may lie on the next cache line.
      prefetch(m_triangles + 9 * size_t(c) + 8);
      prefetch(m_faceIndex + c);
      held[n++] = c;
    }
    for (int32_t h = 0; h < n; ++h) {
      const int32_t c = held[h];
      double beta = 0.0, gamma = 0.0;
      const bool hit = LineHitsTriangle(c, &beta, &gamma);
      NoteCurvedFace(c, hit);
      if (!hit) continue;
      const int32_t faceIndex = m_faceIndex[c];
      const SFaceInfo& face = m_faces[faceIndex];
      // On a plane the triangle is the surface, so no evaluation is needed and the crossing
      // carries no (u, v). A hit that fails the distance check goes on to the surface route below.
      if (face.surfaceType == QV_SURFACE_PLANE) {
        double hit[3];
        TrianglePoint(c, beta, gamma, hit);
        // The hit must lie within the tolerance of the line: its distance in
        // the plane across the ray.
        if (std::hypot(hit[m_a1] - m_point[m_a1], hit[m_a2] - m_point[m_a2]) <= tolerance) {
          if (FindCoincident(hit[m_axis]) < 0) {
            // The sign of the projected area follows the triangle's winding and stands in for the
            // normal.
            const double area = triangle_projected_area(m_triangles + 9 * size_t(c), m_axis);
            Add(m_raw,
                SRayCrossing{hit[m_axis], kNoParameter, kNoParameter, c, faceIndex, uint8_t(area > 0.0), 0, 0.0});
          }
          continue;
        }
      }
      if (m_planesOnly) {
        m_undecided = true;  // the hit is placed on the exact surface
        return;
      }
      // At the second hit in a row on one face, the previous triangle is tried again with
      // interpolated corners before the current one. For hits on faces 5, 5, 5 the first triangle
      // is handed in twice, the others once. Hits settled on planes do not touch this state.
      if (faceIndex != lastFace) {
        m_sameFace = 0;
      } else if (!m_sameFace) {
        m_sameFace = 1;
        if (lastTriangle >= 0) AddTriangleCrossing(lastTriangle, lastBeta, lastGamma, true);
      }
      AddTriangleCrossing(c, beta, gamma, m_sameFace != 0);
      lastFace = faceIndex;
      lastTriangle = c;
      lastBeta = beta;
      lastGamma = gamma;
    }
  }
}

// The thorough pass: analytic faces are cut by formula, once per run of candidates on the same
// face; other faces are solved triangle by triangle. It appends to m_raw, so Intersect empties the
// list first.
void CRayIntersector::SurfacePass() {
  int32_t previousFace = -1;
  for (m_position = 0; m_position < m_candidateCount; ++m_position) {
    const int32_t c = m_candidates[m_position];
    const int32_t faceIndex = m_faceIndex[c];
    const SFaceInfo& face = m_faces[faceIndex];
    const bool newFace = faceIndex != previousFace;
    previousFace = faceIndex;
    if (newFace && analytic(face.surfaceType) && face.surface != nullptr) {
      SAnalyticSurface definition;
      // Stays at -1 when the definition cannot be read, which sends the face to the triangle
      // route; 0 is a valid answer, meaning no crossing.
      int roots = -1;
      double t[2];
      if (SUCCEEDED(face.surface->GetAnalyticDefinition(&definition))) {
        switch (face.surfaceType) {
          case QV_SURFACE_PLANE: roots = intersect_axis_line_plane(m_point, m_axis, definition.values, t); break;
          case QV_SURFACE_CYLINDER: roots = intersect_axis_line_cylinder(m_point, m_axis, definition.values, t); break;
          case QV_SURFACE_CONE: roots = intersect_axis_line_cone(m_point, m_axis, definition.values, t); break;
          default: roots = intersect_axis_line_sphere(m_point, m_axis, definition.values, t); break;
        }
      }
      if (roots >= 0) {
        // Extends over the following candidates of the same face. For faces 3, 3, 3, 8 starting at
        // position 0 it ends at 2.
        int32_t runEnd = m_position;
        while (runEnd + 1 < m_candidateCount && m_faceIndex[m_candidates[runEnd + 1]] == faceIndex) ++runEnd;
        for (int r = 0; r < roots; ++r) {
          double uv[2];
          uint8_t status = 0;
          if (!ProjectOnFace(face, t[r], uv, &status)) continue;
          SSurfaceEvaluation e;
          if (FAILED(face.surface->Evaluate(uv[0], uv[1], 0, &e))) continue;
          // The normal is read at 12 in a long evaluation and directly after the point, at 3, in a
          // short one.
          double normal = e.count >= 15 ? e.values[12 + m_axis] : e.values[3 + m_axis];
          if (face.faceFlag) normal = -normal;
          double x[3] = {m_point[0], m_point[1], m_point[2]};
          x[m_axis] = t[r];
          // The root came from a formula, not from a triangle, so the crossing is given the run's
          // triangle closest to it.
          int32_t nearest = m_candidates[m_position];
          double best = 1e300;
          for (int32_t i = m_position; i <= runEnd; ++i) {
            const double d = get_point_triangle_distance(m_triangles + 9 * size_t(m_candidates[i]), x);
            if (d < best) {
              best = d;
              nearest = m_candidates[i];
            }
          }
          if (FindCoincident(t[r]) < 0)
            Add(m_raw, SRayCrossing{t[r], uv[0], uv[1], nearest, faceIndex, uint8_t(normal > 0.0), status, best});
        }
        // The whole run is done, even with no roots; the loop's increment then lands on the next
        // face.
        m_position = runEnd;
        continue;
      }
    }
    // General faces and fall-backs: triangle by triangle.
    double beta = 1.0 / 3.0, gamma = 1.0 / 3.0;
    const bool hit = LineHitsTriangle(c, &beta, &gamma);
    if (!hit) {
      // A near miss may still cross the exact surface, so it is solved from the triangle's
      // centroid.
      beta = gamma = 1.0 / 3.0;
      if (!LineNearTriangle(c)) continue;
    }
    double uv[2];
    if (!InterpolatedUV(c, beta, gamma, uv)) continue;
    double tHit = 0.0, normal = 0.0, gap = 0.0, point[3];
    uint8_t status = 0;
    const int result = SolveOnSurface(face, uv, &tHit, &normal, &gap, point);
    if (result == 3) continue;
    // A converged point lies on the surface but maybe beyond the face, so both the parameter box
    // and the face's box in space must hold it.
    if (result == 1) {
      SFaceBox box;
      if (!IsInParameterBox(face, uv, 0) || face.face == nullptr || FAILED(face.face->GetBox(&box))) continue;
      bool inside = true;
      for (int k = 0; k < 3; ++k)
        if (point[k] < box.min[k] || point[k] > box.max[k]) inside = false;
      if (!inside) continue;
    } else {
      // Not converged: the point on the ray at tHit is projected onto the face instead, and the
      // normal is evaluated again at the projected parameters.
      if (!ProjectOnFace(face, tHit, uv, &status)) continue;
      SSurfaceEvaluation e;
      if (FAILED(face.surface->Evaluate(uv[0], uv[1], 0, &e))) continue;
      normal = e.count >= 15 ? e.values[12 + m_axis] : e.values[3 + m_axis];
      for (int k = 0; k < 3; ++k) point[k] = m_point[k];
      point[m_axis] = tHit;
    }
    double onTriangle[3];
    TrianglePoint(c, beta, gamma, onTriangle);
    const double distance = hypot3(onTriangle, point);
    const int32_t k = FindCoincident(tHit);
    // The crossing is already known. Only its triangle may change, to one of the same face that
    // was truly hit and lies closer to the surface point.
    if (k >= 0) {
      if (hit && m_raw.data[k].face == faceIndex && distance < m_raw.data[k].distance) {
        m_raw.data[k].triangle = c;
        m_raw.data[k].distance = distance;
      }
      continue;
    }
    if (face.faceFlag) normal = -normal;
    Add(m_raw, SRayCrossing{tHit, uv[0], uv[1], c, faceIndex, uint8_t(normal > 0.0), status, distance});
  }
}

// ------------------------------------------------------------ acceptance

bool CRayIntersector::ChoosePair(const SRayCrossing& a, const SRayCrossing& b) {
  // Called by Accept for two neighbouring crossings with the same direction, of which only one can
  // stand. Returns true when b should replace a. The tests run from cheap to costly, and the first
  // that separates the two decides.
  auto typeOf = [this](const SRayCrossing& c) { return c.face >= 0 ? m_faces[c.face].surfaceType : 0; };
  const bool analyticA = typeOf(a) >= QV_SURFACE_PLANE && typeOf(a) < QV_SURFACE_GENERAL;
  const bool analyticB = typeOf(b) >= QV_SURFACE_PLANE && typeOf(b) < QV_SURFACE_GENERAL;
  // An analytic surface beats a general one.
  if (analyticA != analyticB) return analyticB;
  double gapA, diffA, gapB, diffB;
  const bool onA = CheckOnFace(a, &gapA, &diffA);
  const bool onB = CheckOnFace(b, &gapB, &diffB);
  // A crossing confirmed on its face beats one that is not.
  if (onA != onB) return onB;
  // A test ray across the ray, through a point between the two crossings,
  // tells whether that point lies inside the body.
  for (int attempt = 0; attempt < kTestRays; ++attempt) {
    // For a draw from 0 to 32767 this lies strictly between 0 and 1, so the test point falls
    // between the two crossings and not on either.
    const double x = (qv_rand() + 1) / 32769.0;
    double point[3] = {m_point[0], m_point[1], m_point[2]};
    point[m_axis] = (1.0 - x) * a.t + x * b.t;
    const int testAxis = qv_rand() % 2 == 0 ? m_a1 : m_a2;
    // A separate intersector keeps this ray's state intact. With strict set, a test ray with
    // broken parity is refused before Accept, so the ones that get through alternate already and
    // never call ChoosePair again: the nesting ends here.
    CRayIntersector test;
    test.mode = 1;
    test.strict = 1;
    int32_t count = 0;
    if (!test.Intersect(point, testAxis, &count)) continue;
    bool inside = false;
    // The first crossing beyond the point tells its side: an odd index is an exit, so the point is
    // inside. No crossing beyond it means outside.
    for (int32_t i = 0; i < count; ++i)
      if (test.Accepted(i).t > point[testAxis]) {
        inside = i % 2 == 1;
        break;
      }
    // With both outward at t = 1 and 2 and the point at 1.4 inside, the body goes on past a, so b
    // is the real exit. For two entries it is the reverse: an outside point means that the body
    // starts at b.
    return a.outward ? inside : !inside;
  }
  // No test ray gave an answer. The smaller parameter difference wins, then the smaller gap; a
  // full tie goes to b.
  if (onA && onB) {
    if (diffA != diffB) return diffB < diffA;
    return !(gapA < gapB);
  }
  // Last resort: the triangle with the larger area across the ray wins, and a stays on a tie.
  if (a.triangle >= 0 && b.triangle >= 0)
    return std::fabs(triangle_projected_area(m_triangles + 9 * size_t(b.triangle), m_axis)) >
           std::fabs(triangle_projected_area(m_triangles + 9 * size_t(a.triangle), m_axis));
  return false;
}

// Turns the raw crossings into a strictly alternating list that starts with an entry and ends with
// an exit, so the accepted count is always even.
void CRayIntersector::Accept() {
  m_accepted.count = 0;
  Sort(m_raw);
  // One crossing alone cannot bound a stretch inside the body.
  if (m_raw.count == 1) m_raw.count = 0;
  uint8_t expected = 0;
  for (int32_t i = 0; i < m_raw.count; ++i) {
    const SRayCrossing& c = m_raw.data[i];
    // For outward 1, 0, 1 the leading exit is dropped, as nothing is accepted yet, and the other
    // two are kept. Replacing the last crossing leaves the expected direction unchanged.
    if (c.outward == expected) {
      Add(m_accepted, c);
      expected = expected ? 0 : 1;
    } else if (m_accepted.count > 0) {
      if (m_planesOnly) {
        m_undecided = true;  // the pair decision draws random test rays
        return;
      }
      SRayCrossing& last = m_accepted.data[m_accepted.count - 1];
      if (ChoosePair(last, c)) last = c;
    }
  }
  // An entry without an exit would leave the line inside the body for good.
  if (m_accepted.count > 0 && m_accepted.data[m_accepted.count - 1].outward == 0) --m_accepted.count;
  m_acceptedCount = m_accepted.count;
}

// Returns 0 when there is no current item, the axis is out of range, or strict is set and parity
// stays broken; otherwise 1, also for a line without crossings. m_undecided must be checked as
// well when m_planesOnly is set. The accepted crossings last until the next call.
int CRayIntersector::Intersect(const double* point, int axis, int32_t* count) {
  *count = 0;
  m_undecided = false;
  m_acceptedCount = 0;
  m_accepted.count = 0;
  m_raw.count = 0;
  m_item = GeometrySet.CurrentItem();
  if (m_item == nullptr || axis < 0 || axis > 2) return 0;
  m_axis = axis;
  // Cyclic order, as the sign of the projected areas depends on it: axis 1 gives 2 and 0.
  m_a1 = (axis + 1) % 3;
  m_a2 = (axis + 2) % 3;
  for (int k = 0; k < 3; ++k) m_point[k] = point[k];
  m_triangles = m_item->m_Triangles.data;
  m_faceIndex = m_item->m_FaceIndex.data;
  m_faces = m_item->m_FaceInfo.data;
  m_candidates = nullptr;
  m_candidateBoxes = nullptr;
  m_candidateCount = 0;
  if (m_triangles == nullptr || m_faceIndex == nullptr || m_faces == nullptr) return 1;
  SHashColumn column;
  m_candidateCount = m_item->m_TriangleHash.FindColumn(point, axis, &column);
  if (m_candidateCount <= 0 || column.triangles == nullptr) {
    m_candidateCount = 0;
    return 1;
  }
  m_candidates = column.triangles;
  m_candidateBoxes = column.boxes;
  m_place = column.place;
  // The boxes' steps within which a triangle may still lie within reach of
  // the line (the walk boxes are only one or two steps wider than their
  // triangles).
  const double reach = 3.0 * m_item->m_Tolerance;
  m_nearSteps = 0;
  // One step more than the rounded-up reach, at most 128: a reach of 0.03 with steps of 0.02 gives
  // 2 + 1 = 3.
  if (column.step > 0.0 && reach > 0.0) m_nearSteps = uint32_t(std::min(128.0, std::ceil(reach / column.step) + 1.0));
  bool broken = false;
  if (mode == 0) {
    TrianglePass();
    if (m_undecided) return 1;
    // Good parity alone is not enough, since a missed curved face loses two crossings at once and
    // leaves the alternation intact.
    broken = BreaksParity(m_raw) || MissedCurvedFace();
  }
  if (mode >= 1 || broken) {
    if (m_planesOnly) {
      m_undecided = true;  // the crossings are placed on the exact surfaces
      return 1;
    }
    // The passes are not mixed: crossings of the triangle pass are thrown away before the exact
    // one starts.
    m_raw.count = 0;
    SurfacePass();
  }
  // Must come before Accept, which would repair the order and hide the failure.
  if (strict && BreaksParity(m_raw)) return 0;
  Accept();
  *count = m_acceptedCount;
  return 1;
}

// Answers from plane triangles alone and returns false when the line needs an exact surface or a
// pair decision. The mode is forced to 0 because SurfacePass is out of bounds here, and restored
// afterwards.
bool CRayIntersector::IntersectOnPlanes(const double* point, int axis, int32_t* count) {
  const int32_t saved_mode = mode;
  mode = 0;
  m_planesOnly = true;
  const int ok = Intersect(point, axis, count);
  m_planesOnly = false;
  mode = saved_mode;
  if (ok != 0 && !m_undecided) return true;
  // a line Intersect refuses has no crossings, as RayAtPoint takes it
  *count = 0;
  m_acceptedCount = 0;
  m_accepted.count = 0;
  return !m_undecided;
}

// Uses the accepted crossings of the last Intersect, so no other ray may be cast in between.
int CRayIntersector::MakeCrossingList(xs** list, int32_t blocks_of) {
  return MakeCrossingLine(m_accepted.data, m_acceptedCount, list, blocks_of);
}

// Builds a mesh line from n sorted crossings. Returns 1 with the new line in *list, or 0 with
// *list untouched, both for n = 0 and for a failed allocation.
int MakeCrossingLine(const SRayCrossing* crossings, int32_t n, xs** list, int32_t blocks_of) {
  if (n == 0) return 0;
  // A ray in blocks whose crossings all lie on planes' triangles keeps no
  // (u, v) array: its pairs are all the no-parameter mark.
  bool uv_all_none = xs_format == 2 && blocks_of >= 0;
  for (int32_t i = 0; i < n && uv_all_none; ++i)
    uv_all_none = crossings[i].u == XS_NO_UV && crossings[i].v == XS_NO_UV;
  xs* line = blocks_of >= 0 ? xs_new_in_blocks(blocks_of, n, xs_format == 2, uv_all_none)
                            : new_crossing_line(n, mem__c_ray_intersector__xs, mem__c_ray_intersector__xs_x);
  if (line == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) line->x[i] = crossings[i].t;
  if (xs_format == 2) {
    if (blocks_of < 0) {
      line->tind = static_cast<int32_t*>(m_malloc(uint32_t(n) * sizeof(int32_t), mem__c_ray_intersector__xs_tind));
      line->uv = static_cast<double*>(m_malloc(uint32_t(n) * 2 * sizeof(double), mem__c_ray_intersector__xs_uv));
    }
    // A line lacking either array is given up as a whole, so that no half-filled line reaches the
    // caller.
    if (line->tind == nullptr || !xs_has_uv(line)) {
      xs_destroy(line);
      return 0;
    }
    for (int32_t i = 0; i < n; ++i) line->tind[i] = crossings[i].triangle;
    // The array is absent when every crossing carries the no-parameter mark, so there is nothing
    // to copy.
    for (int32_t i = 0; i < n && line->uv != nullptr; ++i) {
      line->uv[2 * i] = crossings[i].u;
      line->uv[2 * i + 1] = crossings[i].v;
    }
  }
  *list = line;
  return 1;
}

// Owns the exchange of *list: the old line is destroyed when replaced. Returns 1 when the line
// changed and 0 when it stayed as it was.
int CRayIntersector::CastAxisRay(const double* point, int axis, int castMode, xs** list) {
  mode = castMode;
  int32_t count = 0;
  const int ok = Intersect(point, axis, &count);
  mode = 0;
  xs* fresh = nullptr;
  if (ok && count > 0 && MakeCrossingList(&fresh)) {
    // In mode 1 a new line with the same count and every coordinate within the tolerance is
    // discarded, so the caller sees no change and keeps its pointer.
    if (castMode == 1 && *list != nullptr && (*list)->n == fresh->n) {
      bool same = true;
      for (int32_t i = 0; i < fresh->n && same; ++i)
        same = std::fabs((*list)->x[i] - fresh->x[i]) <= tolerance;
      if (same) {
        xs_destroy(fresh);
        return 0;
      }
    }
    xs_destroy(*list);
    *list = fresh;
    return 1;
  }
  // No new line was made: having none before is no change, while removing an existing one is.
  if (*list == nullptr) return 0;
  xs_destroy(*list);
  *list = nullptr;
  return 1;
}

// ----------------------------------------------------------- axis rays

SHostRayPath& host_ray_path() { return host_path; }

// Picks the coordinate along the axis from each flagged record and sorts the result. out must have
// room for count values. Records at 5, 1 and an unflagged 3 give 1, 5 and a return of 2.
int32_t HostHitsToCrossings(const double* hits, int32_t count, int axis, double* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double* hit = hits + size_t(QV_RAY_HIT_DOUBLES) * i;
    const int32_t flags = static_cast<int32_t>(hit[8]);
    if (!(flags & QV_RAY_HIT)) continue;
    out[n++] = hit[axis];
  }
  std::sort(out, out + n);
  return n;
}

namespace {

// The ray's point: the plane setting of a 2D project puts the normal
// coordinate in the middle of the domain; the ray starts far below.
void ray_start(const double* point, int axis, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = point[k];
  // Settings 1 to 3 name the normal axis 0 to 2: setting 3 with a z domain from 0 to 10 puts the
  // ray at z = 5.
  const int32_t setting = geom_plane_setting();
  if (setting >= 1 && setting <= 3) {
    const int normal = setting - 1;
    double domain[6];
    geom_domain(domain);
    out[normal] = 0.5 * (domain[2 * normal] + domain[2 * normal + 1]);
  }
  // Set last, so that it also holds when the ray runs along the plane's normal.
  out[axis] = kRayStart;
}

// Casts through the host's service instead of the stored triangles. Returns 1 with *list null when
// nothing was hit, and 0 when the service is absent, the call fails or memory runs out.
int host_ray(const double* point, int axis, xs** list, int32_t blocks_of) {
  *list = nullptr;
  double origin[3];
  ray_start(point, axis, origin);
  double direction[3] = {0.0, 0.0, 0.0};
  direction[axis] = 1.0;
  SHostRayPath& path = host_ray_path();
  if (path.service == nullptr) return 0;
  int32_t count = 0;
  std::vector<double> hits;
  if (FAILED(path.service->IntersectLine(path.bodies, int32_t(path.bodies.size()), origin, direction, 1, 4, 1e-12,
                                         1e-12, &count, &hits)))
    return 0;
  // The count comes from the host: it must match the hit data it sent.
  if (count < 0 || hits.size() < size_t(count) * QV_RAY_HIT_DOUBLES) return 0;
  if (count == 0) return 1;
  auto* data = static_cast<double*>(m_malloc(uint32_t(hits.size() * sizeof(double)), mem__c_ray_intersector__pIntersectionData));
  auto* coordinates = static_cast<double*>(m_malloc(uint32_t(count) * sizeof(double), mem__c_ray_intersector__xi));
  int result = 0;
  if (data != nullptr && coordinates != nullptr) {
    std::memcpy(data, hits.data(), hits.size() * sizeof(double));
    const int32_t n = HostHitsToCrossings(data, count, axis, coordinates);
    result = 1;
    if (n > 0) {
      // Host hits supply coordinates only, so the line is made without triangle indices or (u, v).
      xs* line = new_crossing_line(n, mem__c_ray_intersector__XS, mem__c_ray_intersector__XS_x, blocks_of);
      if (line != nullptr) {
        std::memcpy(line->x, coordinates, size_t(n) * sizeof(double));
        *list = line;
      } else {
        result = 0;
      }
    }
  }
  // Success and failure both pass here, so the two work buffers are released on either path.
  m_free(&data);
  m_free(&coordinates);
  return result;
}

}  // namespace

// Tries a line on the caller's own intersector without touching the shared one's crossings.
// kRayNoLine and kRayCrossings are final answers; kRayInOrder means that the line could not be
// settled on planes alone.
int RayCrossingsOnPlanes(CRayIntersector* intersector, const double* point, int axis) {
  if (is_symmetry_axis(axis)) return kRayNoLine;
  // Without geometry items the host casts the rays, and a mode other than 0 asks for the exact
  // surfaces; neither can be answered from triangles.
  if (noGeometryItems || RayIntersector.mode != 0) return kRayInOrder;
  // The same settings as the shared intersector, so that both judge a line alike.
  intersector->tolerance = RayIntersector.tolerance;
  intersector->strict = RayIntersector.strict;
  double start[3];
  ray_start(point, axis, start);
  int32_t count = 0;
  if (!intersector->IntersectOnPlanes(start, axis, &count)) return kRayInOrder;
  return count > 0 ? kRayCrossings : kRayNoLine;
}

// Casts one grid line and hands the new line over in *list, null when there are no crossings. Only
// the host route can return 0. On a symmetry axis *list is not written, so the caller must have
// set it beforehand.
int RayAtPoint(const double* point, int axis, xs** list, int32_t blocks_of) {
  if (is_symmetry_axis(axis)) return 1;
  if (noGeometryItems) return host_ray(point, axis, list, blocks_of);
  *list = nullptr;
  double start[3];
  ray_start(point, axis, start);
  int32_t count = 0;
  // A refused ray counts as a line without crossings, not as a failure.
  if (!RayIntersector.Intersect(start, axis, &count)) return 1;
  if (count > 0) RayIntersector.MakeCrossingList(list, blocks_of);
  return 1;
}
