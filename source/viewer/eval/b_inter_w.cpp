// Wall crossings and nearest walls in a cut brick (see b_inter_w.h).
#include "viewer/eval/b_inter_w.h"

#include <cmath>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/geometry_cache.h"

namespace {

// Limits for the barycentric weights, widened by about 1.2e-7 on both sides. Without the slack,
// rounding could make both triangles of a shared edge reject a crossing on it; one that both
// accept is merged through kSameCrossing.
constexpr double kInsideLow = -1.1920928955078125e-07;
constexpr double kInsideHigh = 1.0000001192092896;
// Two crossings of one direction closer than this in t are one crossing
// (the shared edge of two triangles of one face).
constexpr double kSameCrossing = 5.9604644775390625e-6;
// The share of the largest class distance within which a nearer class
// still counts as the nearest.
constexpr double kClassShare = 0.00035762786865234375;

// A triangle whose first axis is all zero has no frame to project with, and the crossing search
// skips it.
bool has_frame(const float* frame) { return frame[0] != 0.0f || frame[1] != 0.0f || frame[2] != 0.0f; }

// Dot product with one frame axis. A frame holds three axes of three floats: two in the plane at 0
// and 3, and the normal at 6.
double along(const double p[3], const float* axis) { return p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2]; }

// The barycentric coordinates of (x, y) in the triangle's frame-plane
// corners; false for a degenerate triangle.
bool barycentric(const double c[9], double x, double y, double w[3]) {
  // Corners are stored as triples of two in-plane coordinates and a height, so the heights c[2],
  // c[5] and c[8] play no part. For corners (0,0), (1,0), (0,1) and the point (0.25,0.25), det is
  // 1 and the weights are 0.5, 0.25 and 0.25.
  const double det = (c[4] - c[7]) * (c[0] - c[6]) + (c[6] - c[3]) * (c[1] - c[7]);
  if (det == 0.0 || !std::isfinite(det)) return false;
  w[0] = ((c[4] - c[7]) * (x - c[6]) + (c[6] - c[3]) * (y - c[7])) / det;
  w[1] = ((c[7] - c[1]) * (x - c[6]) + (c[0] - c[6]) * (y - c[7])) / det;
  w[2] = 1.0 - w[0] - w[1];
  return true;
}

}  // namespace

int32_t IntersectSegmentWithWalls(const double A[3], const double B[3], int32_t cell, double** Pos, int32_t** Dir,
                                  uint8_t** Par, int32_t* n) {
  *Pos = nullptr;
  *Dir = nullptr;
  *Par = nullptr;
  *n = 0;
  // The outputs are already null and zero here, so each early return below leaves the caller with
  // an empty result and nothing to release.
  const int32_t count = CGeometryCache::TriangleCount();
  const int32_t* list = count > 0 ? CGeometryCache::BrickTriangles(cell) : nullptr;
  if (list == nullptr) return 1;
  int32_t listed = 0;
  while (list[listed] >= 0) ++listed;
  if (listed == 0) return 1;
  // A triangle adds at most one crossing, so one entry per listed triangle is enough and the
  // insertions below need no bounds check.
  double* pos = static_cast<double*>(m_malloc(uint32_t(listed) * sizeof(double), mem__b_inter_w__Pos));
  int32_t* dir = static_cast<int32_t*>(m_malloc(uint32_t(listed) * sizeof(int32_t), mem__b_inter_w__Dir));
  uint8_t* par = static_cast<uint8_t*>(m_malloc(uint32_t(listed), mem__b_inter_w__Par));
  if (pos == nullptr || dir == nullptr || par == nullptr) {
    m_free(&pos);
    m_free(&dir);
    m_free(&par);
    return 0;
  }
  int32_t found = 0;
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t t = list[i];
    if (t >= count) continue;
    const float* frame = CGeometryCache::Frame(t);
    if (!has_frame(frame)) continue;
    const float* corners = CGeometryCache::Corners(t);
    double c[9];
    for (int k = 0; k < 3; ++k) {
      const double v[3] = {corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]};
      for (int a = 0; a < 3; ++a) c[3 * k + a] = along(v, frame + 3 * a);
    }
    // Signed heights of both ends over the triangle's plane. All corners share one height along
    // the normal, so the first corner's serves.
    const double hA = along(A, frame + 6) - c[2], hB = along(B, frame + 6) - c[2];
    // A point on the plane counts as in front of it.
    if ((hA < 0.0) == (hB < 0.0)) continue;
    // The ends lie on different sides here, so the divisor is not zero. Heights 3 and -1 give s =
    // 3 / 4 = 0.75, with direction 0 because A is in front.
    const double s = hA / (hA - hB);
    if (!std::isfinite(s)) continue;
    double X[3];
    for (int a = 0; a < 3; ++a) X[a] = A[a] + (B[a] - A[a]) * s;
    double w[3];
    if (!barycentric(c, along(X, frame), along(X, frame + 3), w)) continue;
    bool inside = true;
    for (double wi : w) inside = inside && wi > kInsideLow && wi < kInsideHigh;
    if (!inside) continue;
    const int32_t d = hA < 0.0 ? 1 : 0;
    // Finds the first crossing with a larger t, which keeps the list sorted as it grows; equal
    // values go behind those already present.
    int32_t at = 0;
    while (at < found && !(pos[at] > s)) ++at;
    // Only the two neighbours can be close enough. Crossings at 0.500000 and 0.500003 with the
    // same direction merge, and the one stored first keeps its class. Opposite directions both
    // stay, as the piece then passes through two walls.
    if ((at > 0 && dir[at - 1] == d && std::fabs(pos[at - 1] - s) < kSameCrossing) ||
        (at < found && dir[at] == d && std::fabs(pos[at] - s) < kSameCrossing))
      continue;
    // The three arrays are shifted together, since entry i of each describes the same crossing.
    std::memmove(pos + at + 1, pos + at, sizeof(double) * size_t(found - at));
    std::memmove(dir + at + 1, dir + at, sizeof(int32_t) * size_t(found - at));
    std::memmove(par + at + 1, par + at, size_t(found - at));
    pos[at] = s;
    dir[at] = d;
    par[at] = uint8_t(CGeometryCache::Class(t));
    ++found;
  }
  // Finding no crossing is a success: the buffers go back and the outputs stay null.
  if (found == 0) {
    m_free(&pos);
    m_free(&dir);
    m_free(&par);
    return 1;
  }
  *Pos = pos;
  *Dir = dir;
  *Par = par;
  *n = found;
  return 1;
}

int32_t NearestWallInCell(const double P[3], int32_t cell, SNearestWall* out) {
  *out = SNearestWall{};
  const int32_t count = CGeometryCache::TriangleCount();
  const int32_t* list = count > 0 ? CGeometryCache::BrickTriangles(cell) : nullptr;
  if (list == nullptr) return -1;
  // One running result per class, handed to NearestOnTriangle again for each triangle of that
  // class. kNoDistance marks a class without a result.
  double D[3] = {kNoDistance, kNoDistance, kNoDistance}, N[3][3] = {};
  int32_t I[3] = {-1, -1, -1};
  for (const int32_t* t = list; *t >= 0; ++t)
    if (*t < count) {
      const int32_t cl = CGeometryCache::Class(*t);
      NearestOnTriangle(P, N[cl], *t, &D[cl], &I[cl], CGeometryCache::Corners(0), CGeometryCache::Frame(0));
    }
  double largest = std::fabs(D[0]);
  for (int cl = 1; cl < 3; ++cl)
    if (D[cl] != kNoDistance) largest = std::fmax(largest, std::fabs(D[cl]));
  const double tol = kClassShare * largest;
  // Classes are tried in the order 2, 0, 1, and a later one wins unless it is farther by tol or
  // more. Distances 1.0, 1.0001 and 1.0002 give a tol of about 0.00036, so class 1 is chosen
  // although class 0 is slightly nearer.
  int k = 2;
  for (int cl : {0, 1})
    if (std::fabs(D[cl]) < std::fabs(D[k]) + tol) k = cl;
  if (D[k] == kNoDistance) return -1;
  int side = 0;
  // A negative I[k] means that the sign of the distance can be taken as it is.
  if (I[k] < 0) {
    side = D[k] < 0.0 ? -1 : 1;
  } else {
    // On an edge or a corner the distance has no sign of its own: a look
    // from inside the nearest triangle decides.
    static const bool kAll[3] = {true, true, true};
    side = WallSideFromInside(I[k], P, N[k], D[k], list, kAll, tol);
    // When that look decides nothing, a brick without fluid volumes puts the point behind the
    // wall. Otherwise side stays 0 and the distances keep their signs.
    if (side == 0) {
      const BRICK* brick = cell >= 0 && cell < nCells && Cells != nullptr ? Cells[cell] : nullptr;
      if (brick != nullptr && brick->n_fluid <= 0) side = -1;
    }
  }
  // The side found for the chosen class is imposed on the other classes too: side -1 turns 0.2 and
  // -0.5 into -0.2 and -0.5. Classes without a distance keep their marker.
  for (int cl = 0; cl < 3; ++cl)
    if (D[cl] != kNoDistance && side != 0) D[cl] = side * std::fabs(D[cl]);
  out->cls = k;
  out->distance = D[k];
  std::memcpy(out->nearest, N[k], sizeof out->nearest);
  std::memcpy(out->by_class, D, sizeof D);
  return k;
}
