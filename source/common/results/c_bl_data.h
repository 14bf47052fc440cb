// Wall data for post-processing, kept in the results depository: item 3
// ".wall_tr", the host model's wall triangles with a local frame each and,
// for every leaf brick near a wall, the triangles that concern it with a
// characteristic size; item 6 ".wall_ph", per control volume the averages
// of the wall values of the real-wall faces around it. One module-wide
// store, BLData, builds, saves and loads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "common/geometry/c_arrays.h"
#include "hostapi/IGeometryDB.h"

struct BRICK;
struct SDepositKind;

// A brick's wall triangles: the triangle numbers ended by -1, and the
// brick's characteristic length.
struct STriangleList {
  int32_t* list;
  float size;
};

// Wall values of a face, then averaged per control volume. The counters
// are wide in memory; the item stores at most 255.
struct SWallRecord {
  float a;
  float delta;
  float w[3];  // wall velocity
  uint32_t n;  // contributions
};
struct SThermalRecord {
  float a;
  float deltaT;
  float Tw;  // wall temperature
  uint32_t n;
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
// The control volumes around a cell (the results library's control-volume
// neighbourhood). Null: the neighbourhood is unavailable and ".wall_ph"
// cannot be built.
using row_neighbour_fn = int32_t (*)(const struct CV* cell, const int32_t** cvNumbers);
extern row_neighbour_fn WallRowNeighbours;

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
  int32_t nCV = 0;
  int32_t nWallFaces = 0;
  c_arrays::CPagedArray<SWallRecord> cvWall;
  c_arrays::CPagedArray<SThermalRecord> cvThermal;
  c_arrays::CPagedArray<SWallRecord> faceWall;
  c_arrays::CPagedArray<SThermalRecord> faceThermal;
};

extern CBLData BLData;

// Depository callbacks of item 3; 1 success, 0 failure. The load answers
// -1 when the stored data cannot be used now for want of the host geometry
// (or memory): the file itself may well be good.
int CreateWallTriangles();
int SaveWallTriangles(FILE* file);
int LoadWallTriangles(FILE* file);
int FreeWallTriangles();

// Depository callbacks of item 6 (it has no load).
int CreateWallValues();
int SaveWallValues(FILE* file);
int FreeWallValues();

// The wall triangles of every face of the database: 9 floats per triangle
// (vertex order reversed when reverse), 9 floats of frame per triangle and
// the face's condition mark. False when a face call fails.
bool CollectWallTriangles(IGeometryDB* database, bool reverse, float** triangles, float** frames, uint8_t** marks,
                          int32_t* count);

// ---- the results library's form ----

// Where the wall triangles come from: the host's faces database, one
// reference for the caller, or null. Unset, the run's project is asked.
using wall_geometry_fn = IGeometryDB* (*)();
extern wall_geometry_fn WallGeometrySource;

// Progress of a step over `total` items, called before item `done`; a
// nonzero answer cancels the step.
using wall_progress_fn = int32_t (*)(int32_t done, int32_t total);

// Collects the triangles into BLData (vertex order reversed when reverse);
// false when there is no database or a face call fails.
bool CollectWallTrianglesIntoStore(bool reverse);
// After the collection: the per-brick lists, their sizes and the merge into
// neighbour bricks; 0 on failure or cancel (BLData freed).
int AssignWallTriangles(wall_progress_fn progress);

// The records of real-wall face i while the values are gathered; false
// only when a record cannot be allocated.
using wall_face_fn = bool (*)(int32_t i);
// CreateWallValues with another gatherer and a progress over the faces.
int CreateWallValuesWith(wall_face_fn gather, wall_progress_fn progress);
// The records of face i in the face lists (allocated on first use).
SWallRecord* WallFaceRecord(int32_t i);
SThermalRecord* ThermalFaceRecord(int32_t i);
// True when the brick list of the brick holding `brick` lists a triangle
// of a face without a condition (a free wall).
bool BrickListsFreeWall(const BRICK* brick);
// The six wall values of a fluid cv as the point evaluator reads them:
// thermal (false) or wall (true) table. Wall: thickness, the size of the
// cv's cell, value a, the wall velocity; thermal: thickness, cell size,
// value a, wall temperature, 0, 0. False when the cv has no record.
bool CvWallTableValues(const struct CV* cv, bool wall, double out[6]);

// Reads what SaveWallValues wrote: 1, or 0 (records freed) for a short
// read, a count that is not the loaded field's, or a control-volume index
// out of range or repeated; -1 when the wall triangles' lists are not
// loaded, so that the file cannot be used now.
int LoadWallValues(FILE* file);

// The frame of a triangle (nine floats): the unit first edge, the unit
// in-plane normal to it, and their cross product; 0 (and nine zeros) for a
// degenerate triangle.
int32_t TriangleFrame(const float* triangle, float* frame);

// ---- the solver's form ----

// The rows of items 3 and 6 that the solver registers for its depository
// (the results library registers its own): the wall bricks' lists are
// merged over the brick neighbour lists (the depository's item 8), and
// item 6 spreads the wall values with the neighbourhood of the results
// library's data object, the request's argument (SPostprocessorData); the
// solver never reads item 6 back.
extern const SDepositKind kSolverWallKinds[];
// The neighbours of leaf brick `brick` (by number) from the brick
// neighbour lists, as numbers valid until the next call; 0 when the lists
// cannot be had.
int32_t ListedNeighbourBricks(int32_t brick, const int32_t** neighbours);
