// Axis rays through the current geometry.
//
// The mesh decides which cells are solid and where body surfaces cross the
// mesh lines by casting rays parallel to x, y or z. CRayIntersector finds
// every crossing of such a line with the faces of the current geometry
// record, places each crossing on the face's exact surface (not only on its
// triangles), orders the crossings and resolves pairs that break the in/out
// alternation; the result becomes a crossing line (`xs`) of the sparse
// x-stack. One process-wide instance serves the ray collector and the mesh
// core; the pair decision makes short-lived instances of its own. An
// intersector is not shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/sparse_x_stack.h"
#include "hostapi/IRayService.h"

// One crossing of the ray with a face.
struct SRayCrossing {
  double t;         // coordinate along the ray axis
  double u, v;      // surface parameters (1e6 when taken from a plane's triangle)
  int32_t triangle; // -1 none
  int32_t face;     // -1 none
  uint8_t outward;  // 1 when the ray leaves the body here
  uint8_t status;   // the face's closest-point status
  double distance;  // gap between the triangle's point and the surface point
};

// Sort order of crossings: by t ascending.
int CompareCrossings(const SRayCrossing& a, const SRayCrossing& b);

class CRayIntersector {
 public:
  CRayIntersector();
  CRayIntersector(const CRayIntersector&) = delete;
  CRayIntersector& operator=(const CRayIntersector&) = delete;
  ~CRayIntersector();

  void Init();
  void Free();

  // Casts the line through `point` along `axis`: 0 when there is no current
  // geometry record, or when strict and the crossings break parity; 1
  // otherwise with count = the accepted crossings.
  int Intersect(const double* point, int axis, int32_t* count);
  // A new crossing line of the accepted crossings; 0 when there are none.
  // With `blocks_of` a geometry the line lies in that geometry's ray blocks
  // (xs_new_in_blocks), else on the heap.
  int MakeCrossingList(xs** list, int32_t blocks_of = -1);
  // Intersect with `mode`, then replace *list: 1 when the list changed.
  int CastAxisRay(const double* point, int axis, int mode, xs** list);
  // Intersect (mode 0) as far as the line's crossings lie on planes'
  // triangles and alternate: false, with nothing accepted, when the line
  // would need the exact surfaces or a pair decision (which draws from the
  // process's random sequence), so that only Intersect may cast it. Reads
  // the geometry only: threads with intersectors of their own may ask at once.
  bool IntersectOnPlanes(const double* point, int axis, int32_t* count);

  int32_t AcceptedCount() const { return m_acceptedCount; }
  const SRayCrossing& Accepted(int32_t i) const { return m_accepted.data[i]; }

  int32_t mode = 0;    // 0 triangles first; 1 or more exact surfaces at once
  int32_t strict = 0;  // 1: a result that breaks parity is rejected
  double tolerance = 1e-12;

 private:
  struct List {
    SRayCrossing* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
  };
  bool Add(List& list, const SRayCrossing& c);
  void FreeList(List& list);
  void Sort(List& list);
  bool BreaksParity(List& list);

  void TrianglePass();
  void NoteCurvedFace(int32_t triangle, bool hit);
  bool MissedCurvedFace() const;
  void SurfacePass();
  void Accept();
  bool ChoosePair(const SRayCrossing& a, const SRayCrossing& b);

  bool LineHitsTriangle(int32_t t, double* beta, double* gamma) const;
  bool LineNearTriangle(int32_t t) const;
  int SolveOnSurface(const SFaceInfo& face, double uv[2], double* t, double* normalOnAxis, double* gap,
                     double* point) const;
  bool ProjectOnFace(const SFaceInfo& face, double t, double uv[2], uint8_t* status) const;
  bool CheckOnFace(const SRayCrossing& c, double* gap, double* uvDifference) const;
  bool InterpolatedUV(int32_t t, double beta, double gamma, double uv[2]);
  int32_t FindCoincident(double t) const;
  void AddTriangleCrossing(int32_t t, double beta, double gamma, bool sameFace);
  void TrianglePoint(int32_t t, double beta, double gamma, double* point) const;

  List m_raw;
  List m_accepted;
  int32_t m_acceptedCount = 0;
  int m_axis = 0, m_a1 = 1, m_a2 = 2;
  double m_point[3] = {0, 0, 0};
  CGeometryTriangles* m_item = nullptr;
  const double* m_triangles = nullptr;
  const int32_t* m_faceIndex = nullptr;
  const SFaceInfo* m_faces = nullptr;
  const int32_t* m_candidates = nullptr;
  const uint32_t* m_candidateBoxes = nullptr;  // the hash's walk boxes of the candidates, or null
  uint32_t m_place = 0;                        // the line's place on the boxes' scale
  uint32_t m_nearSteps = 0;                    // box steps within the reach of LineNearTriangle
  int32_t m_candidateCount = 0;
  int32_t m_position = 0;
  uint8_t m_sameFace = 0;
  bool m_planesOnly = false;  // IntersectOnPlanes: stop where a line needs more
  bool m_undecided = false;   // that stop was taken
  // The curved analytic faces of the triangle pass: those the line hit, and
  // those it passed within the tessellation's reach of without a hit.
  std::vector<int32_t> m_curvedHit, m_curvedNear;
};

// The process-wide intersector.
extern CRayIntersector RayIntersector;

// What the host path of RayAtPoint needs from model intake: the host's ray
// service and the bodies it keeps for it (one reference each, owned by
// model intake). Without a service the host path fails.
struct SHostRayPath {
  IRayService* service = nullptr;
  std::vector<IUnknown*> bodies;
};
SHostRayPath& host_ray_path();

// The crossings of the host's hits along `axis`: the hits flagged as a hit,
// their coordinates on the axis, ascending. Returns their number.
int32_t HostHitsToCrossings(const double* hits, int32_t count, int axis, double* out);

// Casts the ray along `axis` through `point` and returns its crossing line
// (or null): through the triangulated geometry when the geometry set holds
// records, else through the host's ray service. 1 on completion (also for
// the symmetry axis of a 2D project, with *list untouched), 0 when the host
// path fails. With `blocks_of` a geometry the line lies in that geometry's
// ray blocks, for rays that go straight into its rows.
int RayAtPoint(const double* point, int axis, xs** list, int32_t blocks_of = -1);

// RayAtPoint in two parts, for casting many lines on several threads in
// the order of one. RayCrossingsOnPlanes finds the line's crossings with an
// intersector of the caller's own (copying the settings of the process's):
// kRayNoLine when the line gets none, kRayCrossings when `intersector`
// holds them, kRayInOrder when only RayAtPoint may cast the line (the host
// path, exact surfaces, a pair decision). MakeCrossingLine then makes the
// line RayAtPoint would make of those crossings; it allocates, so lines are
// made in the order RayAtPoint would have cast them.
enum { kRayNoLine = 0, kRayCrossings = 1, kRayInOrder = 2 };
int RayCrossingsOnPlanes(CRayIntersector* intersector, const double* point, int axis);
int MakeCrossingLine(const SRayCrossing* crossings, int32_t n, xs** list, int32_t blocks_of);
