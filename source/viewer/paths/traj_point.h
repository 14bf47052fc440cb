// A point of a trajectory or particle path: a position in the loaded field
// with what the integrators need to know about it, each item found on first
// use and kept until the position changes: the mesh cell and its box, the
// control volume, the interpolated flow values, the porous fraction, the
// nearest boundary and the control volumes beside its own. A step that stays
// in one cell so pays for each lookup at most once.
//
// A point belongs to one path and one thread; the loaded field is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/eval/face_distance.h"
#include "viewer/load/point_evaluator.h"

struct FP_EVALUATOR_POOL;

struct TRAJ_POINT {
  double pos[3] = {0.0, 0.0, 0.0};

  uint8_t values_valid = 0;
  int32_t value_count = 0;       // flow values held (the region's count, at most kPointValues)
  double values[kPointValues];   // 1-3 mass fluxes, 4 density

  uint8_t cell_looked = 0;
  BRICK* cell = nullptr;
  uint8_t cv_looked = 0;
  CV* cv = nullptr;
  uint8_t box_valid = 0;
  double box[6];                 // xmin, xmax, ymin, ymax, zmin, zmax of the cell

  // Scalar parameters of the field at the point, by the caller's slot
  // (a path's fluid temperature, speed of sound and heat ratio): bit k of
  // params_looked set once slot k was evaluated, bit k of params_found when
  // that gave a value.
  static constexpr int kParamSlots = 3;
  uint8_t params_looked = 0, params_found = 0;
  double params[kParamSlots];

  uint8_t porous_valid = 0;
  double porous[2];              // porous fraction; second value 1.0 by default

  uint8_t boundary_valid = 0;
  int32_t boundary_kind = -1;    // -1 none; 0 wall, 1 a face with a condition, 2 a face of kind 400
  double boundary_distance = kNoDistance;  // signed: negative behind the boundary
  double boundary_points[9];     // the nearest point for each kind
  double boundary_normal[3];

  // Every control volume across a face of `neighbours_of` (a cv beside
  // refined neighbours on several sides has more than any fixed bound): a
  // point that moves within its control volume keeps the list.
  CV* neighbours_of = nullptr;
  std::vector<CV*> neighbours;

  SFaceTriangleCache scratch;    // the triangles of the last wall face measured

  TRAJ_POINT() { Init(); }
  TRAJ_POINT(const TRAJ_POINT&) = delete;
  TRAJ_POINT& operator=(const TRAJ_POINT&) = delete;

  void Init();
  void Invalidate();
  void SetPosition(const double p[3]);
  void SetPositionF(const float p[3]);
  // SetPosition for a point near `from` (the next point of a step): where p
  // lies in from's cell box (low sides included, high sides not: the cell a
  // lookup of p would find, with the same box), the cell and box are taken
  // from `from`, and the control volume too where it fills the whole cell.
  void SetPositionNear(const double p[3], const TRAJ_POINT& from);
  // The position and every item valid in `other`, with its validity; the
  // neighbour list only where `other` holds one of its own cv.
  void CopyFrom(const TRAJ_POINT& other);

  BRICK* Cell();
  CV* ControlVolume();
  const double* CellBox();
  // The flow values through the pool's flow evaluator of the control
  // volume (with the pool's flow options: all values, or the first five);
  // null without a control volume or when the evaluation fails. Where the
  // pool reads point parameters with the flow, the same interpolation
  // gives the parameter slots not yet looked at their values.
  const double* FlowValues(FP_EVALUATOR_POOL* pool);
  double PorousFraction();
  // The nearest boundary: kind and signed distance, and when asked, the
  // three nearest points and the normal (pointers into the point). Walls
  // from the mesh measure the wall face of the point's control volume
  // (kind 0); walls from the model geometry the cell's wall triangles.
  int32_t NearestBoundary(double* distance, const double** points, const double** normal, bool meshWalls);
  // 1 when the other point's control volume is this point's or lies across
  // one of its faces; 0 also when either has no control volume.
  int32_t IsNeighbour(TRAJ_POINT& other, bool meshWalls);
  void FreeLists() { scratch.Free(); }

 private:
  // FlowValues through the pool's flow-and-parameters target of cv v: false
  // where the pool has none for it; else the evaluation's answer and the
  // value count.
  bool FlowWithParameters(FP_EVALUATOR_POOL* pool, CV* v, int* evaluated, int32_t* count);
};

// The nearest model-geometry boundary element among the wall triangles of
// leaf cell `cell`: its kind (the triangle class 0, 1 or 2; -1 and 1e10
// when the cell has none), its signed distance, the nearest point of each
// kind and the element's normal. Reads the geometry cache as it stands:
// FlowPathPrepareField brings it up to date before tracing.
int32_t NearestBoundaryElement(const double point[3], int32_t cell, double nearest[9], double* distance,
                               double normal[3]);
