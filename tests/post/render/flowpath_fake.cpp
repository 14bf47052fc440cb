/*
 * Answers trace requests from a script instead of computing a flow. A test installs its
 * SFakeTracer first, since the request functions use that shared pointer without checking it. Each
 * request is logged, then either refused or given a new vector of trajectories, made by the
 * tracer's function or as straight runs. The caller hands the request back to FakeFreeFlowPath,
 * which deletes that vector.
 */
#include "post/render/flowpath_fake.h"

#include <algorithm>

// The trajectory records as the results library builds them; the fake
// makes no evaluator pools.
FP_TRAJECTORY::FP_TRAJECTORY() = default;
// A copy starts out empty: none of the source's arrays or counts are taken over.
FP_TRAJECTORY::FP_TRAJECTORY(const FP_TRAJECTORY&) : FP_TRAJECTORY() {}
FP_TRAJECTORY::~FP_TRAJECTORY() { Clear(); }
void FP_TRAJECTORY::Clear() {
  positions.Free();
  times.Free();
  lengths.Free();
  values.Free();
  flags.Free();
  particle_values.Free();
  wall_impacts.Free();
  point_count = 0;
  pool = nullptr;
}

namespace qvtest {

namespace {

SFakeTracer* g_tracer = nullptr;

template <class T, int32_t N>
void Fill(c_array<T, N>* array, const std::vector<T>& values) {
  // The array is sized before the copy so that data has room for every value.
  array->SetSize(static_cast<int32_t>(values.size()));
  std::copy(values.begin(), values.end(), array->data);
}

}  // namespace

SFakeTrajectory StraightTrajectory(const float start[3], int32_t n, float step, int32_t values) {
  SFakeTrajectory t;
  for (int32_t i = 0; i < n; ++i) {
    t.points.insert(t.points.end(), {start[0] + step * static_cast<float>(i), start[1], start[2]});
    t.times.push_back(step * static_cast<float>(i));
    t.lengths.push_back(step * static_cast<float>(i));
    t.flags.push_back(1);
    for (int32_t v = 0; v < values; ++v) t.values.push_back(start[0] + step * static_cast<float>(i));
  }
  return t;
}

void InstallFakeTracer(SFakeTracer* tracer) { g_tracer = tracer; }

int32_t FakeFlowPath(FLOW_PATH* request) {
  SFakeTracer& f = *g_tracer;
  SRecordedRequest r;
  r.count = request->start_count;
  r.append = request->append;
  r.writeFile = request->write_file;
  if (request->file_path != nullptr) r.file = request->file_path;
  r.options = request->options;
  for (int32_t i = 0; i < request->options.param_guid_count; ++i) r.ids.emplace_back(request->options.param_guids[i]);
  // The request is logged before the failure check, so the log's size is this call's number. With
  // failAtCall = 2 the second call is logged and then answers 0, with no trajectories made and
  // traced unchanged.
  f.requests.push_back(r);
  if (f.failAtCall == static_cast<int32_t>(f.requests.size())) return 0;
  request->options.recorded_count = request->options.param_guid_count;
  // The request owns this vector until FakeFreeFlowPath. A negative start count gives an empty
  // vector, and the loop below does not run.
  request->trajectories = new std::vector<FP_TRAJECTORY>(static_cast<size_t>(std::max(request->start_count, 0)));
  for (int32_t k = 0; k < request->start_count; ++k) {
    FP_TRAJECTORY& t = (*request->trajectories)[static_cast<size_t>(k)];
    t.start = &request->starts[k];
    // Numbering continues over batches: after a first batch of 3 starts, the second batch's start
    // 0 is passed as 3. That is why traced is advanced only after the loop.
    const SFakeTrajectory made = f.make ? f.make(t.start->position, f.traced + k)
                                        : StraightTrajectory(t.start->position, 4, 0.1f);
    Fill(&t.positions, made.points);
    Fill(&t.times, made.times);
    Fill(&t.lengths, made.lengths);
    Fill(&t.flags, made.flags);
    Fill(&t.values, made.values);
    // The point count comes from the flags, so a scripted trajectory needs one flag for each
    // point.
    t.point_count = static_cast<int32_t>(made.flags.size());
    t.stop_code = made.stop;
    t.wall_hits = made.wallHits;
    t.steps = made.steps;
    if (!made.lengths.empty()) t.length = made.lengths.back();
    if (!made.times.empty()) t.time = made.times.back();
  }
  f.traced += request->start_count;
  return 1;
}

void FakeFreeFlowPath(FLOW_PATH* request) {
  // Only a request that still holds trajectories counts as a release; freeing it a second time
  // changes nothing.
  if (request->trajectories != nullptr) ++g_tracer->released;
  delete request->trajectories;
  request->trajectories = nullptr;
}

}  // namespace qvtest
