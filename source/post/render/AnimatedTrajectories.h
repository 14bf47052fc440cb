// What the animation player holds for the animated trajectories and
// particle studies that the scene draws in every frame: per flow-trajectory
// plot its record (the requests computed once per animation, the times,
// the emission period), and the particle-study item (times, period, the
// column names of the time and coordinate columns, the studies to draw and
// their trajectory tables). The player fills these records; the scene only
// reads them (and writes the trajectories' random phases).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "post/render/ModelView.h"
#include "post/render/TrajectoryDisplay.h"

class CModelView;
struct ISO_SURFACE;
class CQVPostFlowTrajPlot;

using CTrajectoryRequestList = std::vector<std::unique_ptr<CTrajectoryRequest>>;

// One animated flow-trajectory plot.
struct SAnimatedTrajectoryRecord {
  CTrajectoryRequestList requests;
  float startTime = 0.0f;    // t0
  float currentTime = 0.0f;  // t
  float timeStep = 0.0f;     // dt
  double period = 0.0;       // emission period; 0 or less: none
};

// One animated particle study: its trajectory tables and its look.
struct SAnimatedStudy {
  std::vector<STrajectoryTable> tables;
  int32_t style = kTrajectoryLines;
  double width = 1.0;
  int32_t lineWidth = 2;
  uint32_t colour = 0;
};

struct SAnimatedStudyItem {
  double startTime = 0.0;
  double currentTime = 0.0;
  double period = 0.0;
  std::wstring timeColumn, xColumn, yColumn, zColumn;
  std::map<std::wstring, SAnimatedStudy> studies;
  // A study is drawn only when this map holds its name with the value 0.
  std::map<std::wstring, int32_t> admitted;
};

struct SAnimationPlayer {
  bool hasAnimation = false;
  uint8_t trajectoriesPlaying = 0;
  uint8_t studiesPlaying = 0;
  CModelView* view = nullptr;
  // While a run plays in `view`, the scene draws these lists of the
  // player's copies in place of the document's cut plots and 3D profiles.
  bool plotsPlaying = false;
  const CMap<std::wstring, TFeatureDisplayRec>* cutCopies = nullptr;
  const CMap<std::wstring, TFeatureDisplayRec>* profileCopies = nullptr;
  // The isosurface batch and the surface of the frame (-1: none), drawn
  // in place of the view's isosurfaces while `plotsPlaying`.
  const ISO_SURFACE* isoBatch = nullptr;
  int32_t isoIndex = -1;
  std::map<std::wstring, CQVPostFlowTrajPlot*> trajectoryPlots;
  std::map<std::wstring, SAnimatedTrajectoryRecord> records;
  std::unique_ptr<SAnimatedStudyItem> studyItem;
};

// Reverses a traced trajectory in place (points as triples, times,
// lengths), so that its arrays run against the computed order.
void ReverseTrajectory(FP_TRAJECTORY* trajectory);

// The head time of pass k of a trajectory with moving segments: the
// segment of length `segment` that starts at arc length `*start` (moved on
// to its end; `*last` set when it runs to the trajectory's end), and the
// trajectory's `phase`. Exposed for the tests.
double SegmentHeadTime(const float* times, const float* lengths, int32_t n, float segment, float timeStep,
                       double phase, double elapsed, double* start, bool* last);
