// Distances to model faces and walls: the nearest point of one wall
// triangle with the side the point lies on, the nearest point of a w-face
// through a caller-owned triangle cache, the signed wall distance of a
// point in a brick over the geometry cache's three triangle classes, and
// the marker tests of the section builder.
//
// Distances are 1e10 when nothing was found and negative behind a face.
// A triangle index i is reported as ~i (-1 - i) when the nearest point
// lies inside triangle i rather than on one of its edges or corners.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct FACE_W;
struct CV;

// "Nothing found" of every distance here.
inline constexpr double kNoDistance = 1e10;

// The triangles of the last w-face asked for: 9 floats of corners and 9 of
// frame per triangle. Owned by the caller, released with Free.
struct SFaceTriangleCache {
  const FACE_W* face = nullptr;
  float* X = nullptr;
  float* M = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  SFaceTriangleCache() = default;
  SFaceTriangleCache(const SFaceTriangleCache&) = delete;
  SFaceTriangleCache& operator=(const SFaceTriangleCache&) = delete;
  ~SFaceTriangleCache() { Free(); }
  void Free();
};

// The point's and the corners' coordinates in the frame (component k the
// dot product with axis k).
void ToTriangleFrame(const float* triangle, const double point[3], double corners[9], double out[3],
                     const float* frame);
// The nearest point of triangle t (of `triangles`/`frames`, 9 floats each)
// to P; replaces D, N and I when strictly closer than |D|. Nothing happens
// for a triangle without frame.
void NearestOnTriangle(const double P[3], double N[3], int32_t t, double* D, int32_t* I, const float* triangles,
                       const float* frames);
// Appends a triangle and its frame (zero when none can be made); the new
// count, or -1 when the cache cannot grow.
int32_t AddFaceTriangle(const double* triangle, SFaceTriangleCache* cache);
// Signed distance and nearest point of the w-face's part inside the box.
void NearestOnFace(const double point[3], const FACE_W* face, double* distance, double nearest[3],
                   const double box[6], SFaceTriangleCache* cache);

// The side (+1, -1, or 0 undecided) of the walls on which P lies, looked at
// from a point inside the nearest triangle of the geometry cache.
int WallSideFromInside(int32_t best, const double P[3], const double N[3], double D, const int32_t* list,
                       const bool mask[3], double tol);
// The signed distance of P to the class-0 walls of brick `cell` (cell
// number, or -1 to locate it), the sign from all classes; 1e10 without.
void WallDistanceInBrick(const double P[3], int32_t cell, double* d, double Q[3]);

// Exported: the signed wall distance of a point in the loaded field (as
// WallDistanceInBrick gives it in the point's leaf cell, over the model
// geometry cache, which is made on first use) and the nearest wall point.
// 1 with both written; 0 when the point's cell meets no wall, lies outside
// the mesh or no model geometry can be had (*distance 1e10).
QV_EXPORT int32_t WallDistanceAtPoint(const double* point, double* distance, double* nearest);

// The marker tests of the section builder: a cell with a near-wall record
// of the table that the parameter id reads (3 and 74 the thermal table, 5
// to 8 the velocity table; the second test the velocity table) whose brick
// lists a wall triangle without a condition mark.
int IsSectionCellMarked(int32_t id, const CV* cell);
// True when the field's near-wall table of parameter id (the thermal one
// for 3 and 74, the velocity one for 5 to 8) holds a record of the cell.
bool HoldsNearWallRecord(int32_t id, const CV* cell);
int IsSectionCellMarked2(const CV* cell);
