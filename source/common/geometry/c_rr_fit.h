// The section curve of the body's faces through a cell face of a planar
// (two-dimensional) problem, and its mean signed curvature. The caller gives
// the rectangle of the cell face in the section plane and the crossings of
// the mesh lines on its four sides; CRRFit traces the section from crossing
// to crossing along the host triangulation and, on curved faces, along the
// host surface through (u, v), closes the loops along the rectangle's sides,
// checks the area they enclose and fits parabolas to the curved pieces.
//
// The plane is normal to axis n; a point of it is (x, y), its coordinates
// along a = (n + 1) mod 3 and b = (n + 2) mod 3. Side 0 is y = ymin, side 1
// x = xmax, side 2 x = xmin, side 3 y = ymax, each numbered from its start
// ((xmin, ymin), (xmax, ymin), (xmin, ymin), (xmin, ymax)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_rr_section.h"

class CGeometryTriangles;
struct SFaceInfo;
struct xs;

class CRRFit {
 public:
  explicit CRRFit(CGeometryTriangles* geometry);

  void Reset();
  void SetAxes(int n, double plane);
  void CopyCorners(const double rectangle[4]);
  // The side's start corner, `count` crossings of the line from `first`,
  // its end corner; 0 for a crossing without triangle, or without (u, v)
  // on a face that is not planar.
  int AddSample(int side, const xs* line, int32_t count, int32_t first);
  // Exactly two crossings, both on one planar face: one straight cut.
  bool Solve() const;
  // Every crossing on a planar face.
  bool IsDegenerate() const;
  // The mean signed curvature; status 0 means no usable result.
  void Run(double* value, int32_t* status);

  // One point of the traced loop.
  struct SLoopPoint {
    double x, y;
    int32_t face;      // -1 for a corner
    int32_t reserved;
    double dx, dy;     // direction: the surface's in-plane normal, or the side's
  };

 private:
  struct SSegment {
    int32_t triangle, face;
    double p[2][2];
  };
  struct SPiece {
    int32_t triangle, face;
    double start[2], end[2];
  };
  struct SEval {
    double p[3], pu[3], pv[3], n[3];
  };

  // ---- the loop ----
  void TraceLoop();
  int WalkBoundary(int* side, int* index);
  void Mark(int side, int index);
  void AppendCrossing(int side, int index);
  void AppendPoint(double x, double y, int32_t face, double dx, double dy);
  int UnpassedCount() const;
  bool OnlyUnpassed(int* side, int* index) const;
  // ---- one segment ----
  void TraceSegment();
  int StartTriangle(const SSideCrossing& p) const;
  bool CollectSegments(int start, std::vector<SSegment>* segments) const;
  bool ChainSegments(const SSideCrossing& p, int p_side, std::vector<SSegment>* segments) const;
  void FollowPieces(const SSideCrossing& p, int p_side, const std::vector<SPiece>& pieces);
  bool PieceUV(const SPiece& piece, bool at_end, const SSideCrossing& reference, double uv[2]) const;
  void EndSegment(int p_side, int p_in_out);
  // ---- curved pieces ----
  bool Evaluate(int32_t face, const double uv[2], bool derivatives, SEval* e) const;
  bool InPlaneNormal(int32_t face, const SEval& e, double out[2]) const;
  bool Tangent(int32_t face, const SEval& e, double prev[2]) const;
  double StepLength(const double t[2]) const;
  bool Step(int32_t face, const SEval& e, const double t[2], double uv[2]) const;
  bool OpeningFollower(const SSideCrossing& p, const SPiece& piece, const double target_uv[2]);
  bool ClosingFollower(int32_t face, const double start_uv[2], const double start_dir[2]);
  void ClosingFallback(int32_t face, const double start_uv[2], size_t first_point);
  void AppendEvaluated(int32_t face, const SEval& e);
  // ---- area and curvature ----
  double LoopArea();
  bool OnBoundary(double x, double y) const;
  bool InRectangle(double x, double y, double tolerance) const;

  CGeometryTriangles* m_geometry;
  int m_n = 2, m_a = 0, m_b = 1;
  double m_plane = 0.0;
  double m_rect[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
  std::vector<SSideCrossing> m_sides[4];
  int m_current[2] = {-1, -1};  // side, index
  int m_start[2] = {-1, -1};
  int m_code = 0;  // the loop's walking direction code
  std::vector<SLoopPoint> m_loop;
  std::vector<SLoopPoint> m_fallback;
  int32_t m_status = 0;
  double m_curvature = 0.0;

 public:
  const std::vector<SLoopPoint>& Loop() const { return m_loop; }
};
