// A stand-in of the results library's trajectory tracer for the drawing,
// animation and output tests: each start point gives a scripted trajectory
// (by default a straight run of points along +x from the start), the
// requests are recorded, and a batch can be made to fail. The trajectory
// records' own construction is defined with it (the tests do not link the
// results library).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/results/flowpath_records.h"

namespace qvtest {

struct SFakeTrajectory {
  std::vector<float> points;  // three per point
  std::vector<float> times, lengths;
  std::vector<uint8_t> flags;
  std::vector<double> values;  // recorded_count per point
  int32_t stop = 1, wallHits = 0, steps = 0;
};

// A straight trajectory of n points from `start` along +x with spacing
// `step`; time = length; every flag 1; `values` values per point equal to
// the point's x.
SFakeTrajectory StraightTrajectory(const float start[3], int32_t n, float step, int32_t values = 0);

struct SRecordedRequest {
  int32_t count = 0;
  int32_t append = 0;
  int32_t writeFile = 0;
  std::u16string file;
  FP_OPTIONS options{};
  std::vector<std::u16string> ids;
};

struct SFakeTracer {
  // The trajectory of start k of the whole run (counted over batches).
  std::function<SFakeTrajectory(const float start[3], int32_t k)> make;
  int32_t failAtCall = 0;  // the call (from 1) that answers 0; 0: none
  std::vector<SRecordedRequest> requests;
  int32_t released = 0;    // FREE calls that released trajectories
  int32_t traced = 0;      // starts traced so far
};

// Installs `tracer` as the target of FakeFlowPath / FakeFreeFlowPath.
void InstallFakeTracer(SFakeTracer* tracer);
int32_t FakeFlowPath(FLOW_PATH* request);
void FakeFreeFlowPath(FLOW_PATH* request);

}  // namespace qvtest
