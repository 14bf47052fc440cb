// Wall data for post-processing, kept in the results depository: item 3
// ".wall_tr", the host model's wall triangles with a local frame each and,
// for every leaf brick near a wall, the triangles that concern it with a
// characteristic size. One module-wide store, BLData, builds, saves and
// loads the item.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "common/geometry/c_arrays.h"
#include "hostapi/IGeometryDB.h"

// A brick's wall triangles: the triangle numbers ended by -1, and the
// brick's characteristic length.
struct STriangleList {
  int32_t* list;
  float size;
};

// The face-condition map that the surface scan of model intake fills: face
// identifier -> 2 for a condition of kind 400, 1 for other conditions and
// surface features. A face that is not in it has mark 0.
extern std::unordered_map<int32_t, uint8_t> FaceConditionMap;

// The neighbour bricks of a wall brick that the triangle lists are merged
// into (the interpolation item of the depository). Null: no provider; a
// mesh with wall bricks then cannot be merged.
using wall_neighbour_fn = int32_t (*)(int32_t brick, const int32_t** neighbours);
extern wall_neighbour_fn WallNeighbourBricks;

class CBLData {
 public:
  CBLData() = default;
  CBLData(const CBLData&) = delete;
  CBLData& operator=(const CBLData&) = delete;
  ~CBLData() { Free(); }
  void Free();
  // Frees the per-brick lists only.
  void FreeLists();

  float* T = nullptr;      // 9 per triangle: vertices
  float* M = nullptr;      // 9 per triangle: the host's two vectors and their cross product
  uint8_t* par = nullptr;  // per triangle: the face's condition mark
  uint8_t meshGuid[16] = {};
  int32_t nBricks = 0;
  c_arrays::CPagedArray<STriangleList> cellTriangles;
  int32_t nTriangles = 0;
};

extern CBLData BLData;

// Depository callbacks of item 3; 1 success, 0 failure.
int CreateWallTriangles();
int SaveWallTriangles(FILE* file);
int LoadWallTriangles(FILE* file);
int FreeWallTriangles();

// The wall triangles of every face of the database: 9 floats per triangle
// (vertex order reversed when reverse), 9 floats of frame per triangle and
// the face's condition mark. False when a face call fails.
bool CollectWallTriangles(IGeometryDB* database, bool reverse, float** triangles, float** frames, uint8_t** marks,
                          int32_t* count);
