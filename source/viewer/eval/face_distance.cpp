// Distances to model faces and walls (see face_distance.h).
#include "viewer/eval/face_distance.h"

#include <cmath>
#include <cstring>

#include "common/mesh/3d_mesh.h"
#include "common/results/c_bl_data.h"
#include "common/runtime/m_alloc.h"
#include "common/results/c_depository.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/load/AdvancedField.h"

namespace {

// Computes signed distances from a point to model faces and walls. The base step puts the point
// and a triangle into the triangle's own frame, where the plane distance is one subtraction, and
// keeps a running best through pointers that callers preset to 1e10. The face path fills a
// caller-owned cache and scans it; the wall path scans a brick's triangle list from the shared
// geometry cache, once per class. An interior hit carries a sign of its own. An edge or corner hit
// does not, so the wall path then probes from a point shifted over the triangle to settle the
// side.
constexpr double kInsideLow = -1.1920928955078125e-07;
// The two bounds widen the weight range by about 1.2e-7 at each end, so a point on an edge that
// rounding puts slightly outside still counts as inside: a weight of -1e-7 passes, one of -2e-7
// does not.
constexpr double kInsideHigh = 1.0000001192092896;
// The share of the largest class distance within which a nearer class
// still counts as the nearest.
constexpr double kClassTolerance = 0.035762786865234375;

double dot3(const double* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A frame's first axis is a unit vector or all zero, so testing these three numbers is enough to
// tell a degenerate triangle.
bool has_frame(const float* frame) { return frame[0] != 0.0f || frame[1] != 0.0f || frame[2] != 0.0f; }

// A point (a, b, c) of the frame in model coordinates.
void from_frame(const float* frame, double a, double b, double c, double out[3]) {
  // Uses the transpose of the frame as its inverse, which holds only while the three axes are unit
  // length and orthogonal.
  for (int k = 0; k < 3; ++k) out[k] = a * frame[k] + b * frame[3 + k] + c * frame[6 + k];
}

// The inverse of the 3 x 3 matrix with columns (x_i, y_i, 1); false when
// it is singular.
bool barycentric_inverse(const double c[9], double inv[9]) {
  // Rows of m are the x values, the y values and ones, so its inverse times (x, y, 1) yields the
  // three corner weights, which sum to 1.
  const double m[9] = {c[0], c[3], c[6], c[1], c[4], c[7], 1.0, 1.0, 1.0};
  const double a = m[4] * m[8] - m[5] * m[7], b = m[5] * m[6] - m[3] * m[8], d = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * a + m[1] * b + m[2] * d;
  // Corners in one line give a zero determinant; the caller then goes on without weights.
  if (det == 0.0 || !std::isfinite(det)) return false;
  inv[0] = a / det, inv[1] = (m[2] * m[7] - m[1] * m[8]) / det, inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  inv[3] = b / det, inv[4] = (m[0] * m[8] - m[2] * m[6]) / det, inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  inv[6] = d / det, inv[7] = (m[1] * m[6] - m[0] * m[7]) / det, inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return true;
}

// The arrays double (from 16 triangles), so that filling the cache with a
// large face costs time in proportion to its triangles.
bool grow(SFaceTriangleCache* cache) {
  // Bounds the byte count: the last permitted doubling goes from 2^24 to 2^25 triangles, 2^25 * 36
  // = 1207959552 bytes per array, which still fits the 32-bit size argument.
  if (cache->capacity > (1 << 24)) return false;
  const int32_t capacity = cache->capacity < 16 ? 16 : 2 * cache->capacity;
  void* x = m_realloc(cache->X, uint32_t(capacity) * 9u * sizeof(float), mem__w_sec6__X);
  if (x == nullptr) return false;
  // Stored before the second array is resized, because the block may have moved. If that second
  // step fails, capacity keeps its old value, which both arrays still cover.
  cache->X = static_cast<float*>(x);
  void* m = m_realloc(cache->M, uint32_t(capacity) * 9u * sizeof(float), mem__w_sec6__M);
  if (m == nullptr) return false;
  cache->M = static_cast<float*>(m);
  cache->capacity = capacity;
  return true;
}

// Adapter to the callback form of enumerate_face_triangles; context must be the cache being
// filled.
void add_triangle(const double* triangle, void* context) {
  AddFaceTriangle(triangle, static_cast<SFaceTriangleCache*>(context));
}

}  // namespace

void SFaceTriangleCache::Free() {
  m_free(&X);
  m_free(&M);
  // Forgetting the face makes the next NearestOnFace call enumerate again instead of trusting a
  // count for released arrays.
  face = nullptr;
  count = capacity = 0;
}

// No origin is subtracted: these are plain dot products with the axes. All three corners therefore
// share the same third component up to rounding, and a point's height over the plane is its own
// third component minus that one.
void ToTriangleFrame(const float* triangle, const double point[3], double corners[9], double out[3],
                     const float* frame) {
  for (int i = 0; i < 3; ++i) {
    const double c[3] = {triangle[3 * i], triangle[3 * i + 1], triangle[3 * i + 2]};
    for (int k = 0; k < 3; ++k) corners[3 * i + k] = dot3(c, frame + 3 * k);
  }
  for (int k = 0; k < 3; ++k) out[k] = dot3(point, frame + 3 * k);
}

void NearestOnTriangle(const double P[3], double N[3], int32_t t, double* D, int32_t* I, const float* triangles,
                       const float* frames) {
  const float* frame = frames + 9 * static_cast<int64_t>(t);
  if (!has_frame(frame)) return;
  double c[9], p[3];
  ToTriangleFrame(triangles + 9 * static_cast<int64_t>(t), P, c, p, frame);
  const double h = p[2] - c[2];
  // The height over the plane is a lower bound of the distance to the triangle, so a triangle with
  // a larger one cannot win. With D = 2 and h = -3 it is dropped before any weights are computed.
  if (std::fabs(h) > std::fabs(*D)) return;
  // Weights of 1 stand in when the matrix is singular: none is negative, so the corner branch
  // below handles the triangle.
  double w[3] = {1.0, 1.0, 1.0}, inv[9];
  if (barycentric_inverse(c, inv)) {
    for (int i = 0; i < 3; ++i) w[i] = p[0] * inv[3 * i] + p[1] * inv[3 * i + 1] + inv[3 * i + 2];
    bool inside = true;
    for (double wi : w) inside = inside && wi > kInsideLow && wi < kInsideHigh;
    if (inside) {
      // Equal distances keep the earlier triangle.
      if (std::fabs(h) == std::fabs(*D)) return;
      *D = h;
      *I = -1 - t;
      from_frame(frame, p[0], p[1], c[2], N);
      return;
    }
  }
  // Counts the negative weights; k ends as the last negative corner and kept as the last one that
  // is not.
  int negative = 0, k = -1, kept = -1;
  for (int i = 0; i < 3; ++i) {
    if (w[i] < 0.0) ++negative, k = i;
    else kept = i;
  }
  // Squared distance within the plane only; h * h is added where a full distance is needed.
  const auto planar2 = [&](int i) {
    const double dx = p[0] - c[3 * i], dy = p[1] - c[3 * i + 1];
    return dx * dx + dy * dy;
  };
  const auto take_corner = [&](int i, double d) {
    *D = d;
    *I = t;
    from_frame(frame, c[3 * i], c[3 * i + 1], c[3 * i + 2], N);
  };
  // Without a usable sign pattern the three corners are tried in turn, each against the D that the
  // one before may have lowered.
  if (negative == 0 || negative == 3) {
    for (int i = 0; i < 3; ++i) {
      const double d = std::sqrt(planar2(i) + h * h);
      if (d < std::fabs(*D)) take_corner(i, d);
    }
  } else if (negative == 1) {
    // Row k holds the two corners of the edge opposite corner k. A negative weight at corner 0
    // means the point lies beyond the edge between corners 2 and 1.
    static const int kEdge[3][2] = {{2, 1}, {0, 2}, {0, 1}};
    const int a = kEdge[k][0], b = kEdge[k][1];
    const double dA = planar2(a), dB = planar2(b);
    const double ex = c[3 * b] - c[3 * a], ey = c[3 * b + 1] - c[3 * a + 1];
    const double len2 = ex * ex + ey * ey;
    double dF = kNoDistance, fx = 0.0, fy = 0.0;
    // A degenerate edge has no foot: its corners decide.
    if (len2 > 0.0) {
      // s is the foot's place along the edge, 0 at a and 1 at b. For a = (0,0), b = (4,0) and p =
      // (1,-2), s = 4/16 = 0.25 and the foot is (1,0). Outside 0 to 1 dF stays at 1e10 and a
      // corner wins.
      const double s = (ex * (p[0] - c[3 * a]) + ey * (p[1] - c[3 * a + 1])) / len2;
      if (s > 0.0 && s < 1.0) {
        fx = c[3 * a] + s * ex, fy = c[3 * a + 1] + s * ey;
        dF = (p[0] - fx) * (p[0] - fx) + (p[1] - fy) * (p[1] - fy);
      }
    }
    const double m = std::fmin(dF, std::fmin(dA, dB));
    const double d = std::sqrt(h * h + m);
    if (d < std::fabs(*D)) {
      if (dA <= dF || dB <= dF) {
        take_corner(dB <= dA ? b : a, d);
      } else {
        *D = d;
        *I = t;
        from_frame(frame, fx, fy, c[3 * a + 2], N);
      }
    }
  } else {
    // Two negative weights leave one corner with a weight that is not negative, and that corner is
    // the candidate.
    const double d = std::sqrt(planar2(kept) + h * h);
    if (d < std::fabs(*D)) take_corner(kept, d);
  }
}

// The count moves only after corners and frame are both written, so a failed growth leaves the
// cache as it was.
int32_t AddFaceTriangle(const double* triangle, SFaceTriangleCache* cache) {
  if (cache->count >= cache->capacity && !grow(cache)) return -1;
  float* x = cache->X + 9 * static_cast<int64_t>(cache->count);
  float* m = cache->M + 9 * static_cast<int64_t>(cache->count);
  for (int i = 0; i < 9; ++i) x[i] = static_cast<float>(triangle[i]);
  // The frame is made from the rounded floats, not the doubles, so it matches the corners stored
  // beside it. A zero frame makes NearestOnTriangle pass over the entry.
  if (triangle_frame(x, m) == 0) std::memset(m, 0, 9 * sizeof(float));
  return ++cache->count;
}

void NearestOnFace(const double point[3], const FACE_W* face, double* distance, double nearest[3],
                   const double box[6], SFaceTriangleCache* cache) {
  *distance = kNoDistance;
  if (face == nullptr) return;
  // The face pointer alone is the key: the held triangles are those cut by the box of the call
  // that filled the cache.
  if (cache->face != face) {
    cache->face = face;
    cache->count = 0;
    enumerate_face_triangles(face, box, add_triangle, cache);
  }
  if (cache->count > 0) {
    int32_t best = -1;
    for (int32_t t = 0; t < cache->count; ++t) NearestOnTriangle(point, nearest, t, distance, &best, cache->X, cache->M);
    if (best == -1) return;
    const int32_t t = best < 0 ? -1 - best : best;
    const float* frame = cache->M + 9 * static_cast<int64_t>(t);
    if (has_frame(frame)) {
      double c[9], p[3];
      ToTriangleFrame(cache->X + 9 * static_cast<int64_t>(t), point, c, p, frame);
      // Edge and corner hits come back unsigned, so the sign is taken here from the side of the
      // winning triangle's plane on which the point lies.
      if (p[2] < c[2]) *distance = -std::fabs(*distance);
    }
    // Corners were rounded to float, so the nearest point can land slightly past the box; it is
    // pulled back while the distance stays as computed.
    for (int k = 0; k < 3; ++k) {
      if (nearest[k] < box[2 * k]) nearest[k] = box[2 * k];
      if (nearest[k] > box[2 * k + 1]) nearest[k] = box[2 * k + 1];
    }
    return;
  }
  // A face that gave no triangles is treated as the single point crd, with a distance that is
  // never negative.
  double square = 0.0;
  for (int k = 0; k < 3; ++k) {
    nearest[k] = face->crd[k];
    square += (face->crd[k] - point[k]) * (face->crd[k] - point[k]);
  }
  *distance = std::sqrt(square);
}

// For an edge or corner hit the sign of one plane is ambiguous, so a probe point at P's height is
// placed over the triangle's interior and the nearest triangle is searched again. Only an interior
// hit of that second search decides; otherwise the result is 0.
int WallSideFromInside(int32_t best, const double P[3], const double N[3], double D, const int32_t* list,
                       const bool mask[3], double tol) {
  // A negative index is an interior hit, whose D is already signed. Values down to -tol count as
  // in front.
  if (best < 0) return D > -tol ? 1 : -1;
  if (best >= CGeometryCache::TriangleCount()) return 0;
  const float* frame = CGeometryCache::Frame(best);
  double c[9], p[3], n[3];
  ToTriangleFrame(CGeometryCache::Corners(best), P, c, p, frame);
  for (int k = 0; k < 3; ++k) n[k] = dot3(N, frame + 3 * k);
  const double g[2] = {(c[0] + c[3] + c[6]) / 3.0, (c[1] + c[4] + c[7]) / 3.0};
  const double pg = std::hypot(p[0] - g[0], p[1] - g[1]);
  double probe[2] = {g[0], g[1]};
  const double ng = std::hypot(g[0] - n[0], g[1] - n[1]);
  // With the nearest point at the centre there is no direction to move
  // along: the centre itself is the probe.
  if (pg >= std::fabs(D) && ng > 0.0) {
    // D and the in-plane distance are hypotenuse and leg: with D = 5 and 3 in the plane, the probe
    // moves 2 from the nearest point towards the centre. As pg is at least |D|, the triangle
    // inequality keeps this move within ng, so the probe does not pass the centre.
    const double move = D - std::hypot(p[0] - n[0], p[1] - n[1]);
    probe[0] = n[0] + (g[0] - n[0]) / ng * move;
    probe[1] = n[1] + (g[1] - n[1]) / ng * move;
  }
  double Pp[3];
  from_frame(frame, probe[0], probe[1], p[2], Pp);
  double Dc[3] = {kNoDistance, kNoDistance, kNoDistance}, Nc[3][3] = {};
  int32_t Ic[3] = {-1, -1, -1};
  const int32_t count = CGeometryCache::TriangleCount();
  // Each class keeps its own best, so the masked classes can be compared afterwards. A null list
  // simply finds nothing.
  for (const int32_t* t = list; t != nullptr && *t >= 0; ++t) {
    if (*t >= count) continue;
    const int32_t cl = CGeometryCache::Class(*t);
    if (mask[cl]) NearestOnTriangle(Pp, Nc[cl], *t, &Dc[cl], &Ic[cl], CGeometryCache::Corners(0), CGeometryCache::Frame(0));
  }
  int chosen = -1;
  for (int cl = 0; cl < 3; ++cl)
    if (mask[cl] && (chosen < 0 || std::fabs(Dc[cl]) < std::fabs(Dc[chosen]))) chosen = cl;
  // A nearest hit on an edge or corner leaves the side undecided here too.
  if (chosen < 0 || Dc[chosen] == kNoDistance || Ic[chosen] >= 0) return 0;
  return Dc[chosen] > -tol ? 1 : -1;
}

// The size of the result is the distance to the nearest class-0 triangle; classes 1 and 2 can only
// change its sign. Q is written only when a class-0 triangle was found.
void WallDistanceInBrick(const double P[3], int32_t cell, double* d, double Q[3]) {
  *d = kNoDistance;
  const int32_t count = CGeometryCache::TriangleCount();
  if (count <= 0) return;
  if (cell == -1) {
    const BRICK* brick = find_brick_by_point(P, nullptr);
    if (brick == nullptr) return;
    cell = brick->cell;
  }
  const int32_t* list = CGeometryCache::BrickTriangles(cell);
  if (list == nullptr) return;
  const float* X = CGeometryCache::Corners(0);
  const float* M = CGeometryCache::Frame(0);
  double D[3] = {kNoDistance, kNoDistance, kNoDistance}, N[3][3] = {};
  int32_t I[3] = {-1, -1, -1};
  for (const int32_t* t = list; *t >= 0; ++t)
    if (*t < count && CGeometryCache::Class(*t) == 0) NearestOnTriangle(P, N[0], *t, &D[0], &I[0], X, M);
  if (D[0] == kNoDistance) return;
  for (int k = 0; k < 3; ++k) Q[k] = N[0][k];
  for (const int32_t* t = list; *t >= 0; ++t) {
    if (*t >= count) continue;
    const int32_t cl = CGeometryCache::Class(*t);
    if (cl != 0) NearestOnTriangle(P, N[cl], *t, &D[cl], &I[cl], X, M);
  }
  double largest = std::fabs(D[0]);
  for (int cl = 1; cl < 3; ++cl)
    if (D[cl] != kNoDistance) largest = std::fmax(largest, std::fabs(D[cl]));
  const double tol = kClassTolerance * largest;
  // Starts at class 2 and lets 0, then 1, take over when not farther by tol or more. For distances
  // 1.0, 1.02 and none, tol is about 0.036, so 0 replaces 2 and then 1 replaces 0, although 0 is
  // slightly nearer.
  int k = 2;
  for (int cl : {0, 1})
    if (std::fabs(D[cl]) < std::fabs(D[k]) + tol) k = cl;
  if (k == 0 && I[0] < 0) {
    *d = D[0];
    return;
  }
  static const bool kClassZero[3] = {true, false, false}, kAll[3] = {true, true, true};
  int s = WallSideFromInside(I[0], P, N[0], D[0], list, kClassZero, tol);
  if (s > 0) {
    *d = std::fabs(D[0]);
    return;
  }
  // A negative side is accepted at once only if class 0 is the chosen one and neither other class
  // has nearly the same signed distance; otherwise all classes are asked below.
  if (s < 0 && k == 0 && !(std::fabs(D[1] - D[0]) <= tol) && !(std::fabs(D[2] - D[0]) <= tol)) {
    *d = -std::fabs(D[0]);
    return;
  }
  s = WallSideFromInside(I[k], P, N[k], D[k], list, kAll, tol);
  if (s == 0) {
    // With the side still undecided the brick's content settles it: with fluid the distance keeps
    // the sign it has, without fluid, or without a brick, it becomes negative.
    const BRICK* brick = cell >= 0 && cell < nCells && Cells != nullptr ? Cells[cell] : nullptr;
    *d = brick != nullptr && brick->n_fluid > 0 ? D[0] : -std::fabs(D[0]);
    return;
  }
  *d = s * std::fabs(D[0]);
}

bool HoldsNearWallRecord(int32_t id, const CV* cell) {
  if (cell == nullptr || cell->number < 0) return false;
  if (id == 3 || id == 74) return BLData.cvThermal.Find(cell->number) != nullptr;
  if (id >= 5 && id <= 8) return BLData.cvWall.Find(cell->number) != nullptr;
  return false;
}

// The record test comes first because it also rejects a null cell, which the brick access relies
// on.
int IsSectionCellMarked(int32_t id, const CV* cell) {
  return HoldsNearWallRecord(id, cell) && BrickListsFreeWall(cell->brick) ? 1 : 0;
}

int IsSectionCellMarked2(const CV* cell) { return IsSectionCellMarked(5, cell); }

QV_EXPORT int32_t WallDistanceAtPoint(const double* point, double* distance, double* nearest) {
  try {
    if (point == nullptr || distance == nullptr || nearest == nullptr) return 0;
    *distance = kNoDistance;
    // The walls come from the model geometry cache, made on first use.
    if (CGeometryCache::IsEmpty() && (FieldDepository == nullptr || FieldDepository->GetResult(3, nullptr) == 0 ||
                                      CGeometryCache::IsEmpty()))
      return 0;
    // Local results keep the caller's nearest untouched when no wall is found.
    double d = kNoDistance, Q[3] = {0.0, 0.0, 0.0};
    WallDistanceInBrick(point, -1, &d, Q);
    // Written as a negated comparison so that a NaN distance is refused as well.
    if (!(std::fabs(d) < kNoDistance)) return 0;
    *distance = d;
    std::memcpy(nearest, Q, sizeof Q);
    return 1;
  } catch (...) {
    slv_printf("Error in WallDistanceAtPoint() %s(%d)\n", "source/viewer/eval/face_distance", __LINE__);
    return 0;
  }
}
