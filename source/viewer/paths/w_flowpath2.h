// The storage of a traced trajectory: appending a point with its recorded
// values, reversing the points after a backward pass, and thinning a
// finished trajectory to the points that matter for drawing and colouring.
//
// Positions, times and lengths are stored as floats. The arrays grow by
// +300 positions / +100 other elements while small and by n/64 when large
// (c_array<T, Step>). A growth that fails keeps the old buffer and its
// points: the point is not stored and the caller ends the trace. Sizes are
// computed in 64 bits and anything above INT32_MAX elements is refused.
//
// Everything here runs on the thread that traces the trajectory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <malloc.h>

#include "common/runtime/m_alloc.h"
#include "common/results/flowpath_records.h"
#include "viewer/load/point_evaluator.h"

struct CV;
struct TRAJ_POINT;

// Makes room for n elements of a per-point array under the growth rule of
// c_array<T, Step> (n + max(Step, n / 64)). False when n exceeds INT32_MAX,
// the bytes exceed what the allocator takes, or the allocation fails; the
// array then keeps its buffer, count and capacity.
template <class T, int32_t Step>
bool GrowTrajectoryArray(c_array<T, Step>* a, int64_t n) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (n < 0 || n > kMax) return false;
  if (a->capacity >= n) return true;
  int64_t grown = n + std::max<int64_t>(Step, n / 64);
  if (grown > kMax) grown = kMax;
  const uint64_t bytes = uint64_t(grown) * sizeof(T);
  constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
  if (bytes > kMaxBytes) return false;
  // The capacity follows the rule above, but the block is reserved at least
  // twice its old size ahead: a particle path of 15 values a point would
  // otherwise be reallocated (and copied) every seventh point. A growth that
  // the block already has room for takes no allocation.
  if (a->data != nullptr && malloc_usable_size(a->data) >= bytes) {
    a->capacity = static_cast<int32_t>(grown);
    return true;
  }
  const uint64_t ahead = std::min(kMaxBytes, std::max(bytes, 2 * uint64_t(a->capacity) * sizeof(T)));
  void* block = m_realloc(a->data, static_cast<uint32_t>(ahead), mem__c_arrays__arr);
  if (block == nullptr) return false;
  a->data = static_cast<T*>(block);
  a->capacity = static_cast<int32_t>(grown);
  return true;
}

// Appends the point with the trajectory's current time and length and the
// segment flag; with a velocity (null: none) its recorded and particle
// values are evaluated too. 1 stored, 0 when an array could not grow (the
// trajectory keeps its earlier points unchanged).
int32_t AddTrajectoryPoint(FP_TRAJECTORY* trajectory, const FP_OPTIONS* options, TRAJ_POINT* point,
                           double particle_temperature, const double* velocity, uint8_t segment_flag);
// The recorded values and the particle values of the last stored point. The
// particle values are those of the particle-value list positions in the
// options, read from the particle state (PS_STATE_* layout); without a
// state (flow mode) or without flow values at the point they stay 0.
void EvaluatePointParameters(FP_TRAJECTORY* trajectory, const FP_OPTIONS* options, TRAJ_POINT* point,
                             const double* state);
// The parameter as a point in `cv` records it: Temperature is the fluid's
// or the solid's temperature there, as a probe of the point reads it (the
// evaluator keeps no values of Temperature itself in a volume).
SPointParameter RecordedParameterIn(const SPointParameter& param, const CV* cv);
// The evaluator option a recorded parameter is taken with: 4 (times the
// porosity factor) for a velocity-like parameter of a field with porous
// media, else 0.
int32_t RecorderOptions(const SPointParameter& param);
// The trajectory that an outside particle tracker's droplet positions
// (DROP_MONITOR) are recorded into, with its settings; null for none,
// which is how the library starts. The caller keeps both alive while they
// are selected; the recording runs on the tracker's thread, one at a time.
void SelectDropTrajectory(FP_TRAJECTORY* trajectory, const FP_OPTIONS* settings);
// Records a droplet position as a point of the selected trajectory: its
// time becomes the drop's, its length grows by the distance from its last
// point (0 at the first), the point is stored, and its recorded values are
// evaluated there, with the particle values of the drop's state (`values`:
// velocity, temperature, diameter, density, porous factor) when the
// settings ask for particle values. Nothing without a selection.
void RecordDropPoint(double time, const double point[3], const double values[7]);
// Reverses the stored points and moves each segment break to the first
// point after its jump.
void ReverseTrajectory(FP_TRAJECTORY* trajectory, int32_t recorded_count);
// Drops the points that add nothing to the drawing or the colouring; the
// first and last points stay.
void ThinTrajectory(const FP_OPTIONS* options, FP_TRAJECTORY* trajectory);
// Gives back each per-point array's growth room, so an unthinned finished
// trace holds only its stored points.
void FitTrajectory(FP_TRAJECTORY* trajectory);
