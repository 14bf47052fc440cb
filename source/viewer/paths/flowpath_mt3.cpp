// Particle paths on the worker pool; see flowpath_mt3.h.
#include "viewer/paths/flowpath_mt3.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/paths/flowpath3.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/ps_spare_rows.h"
#include "viewer/paths/w_flowpath2.h"
#include "viewer/paths/worker_pool.h"

namespace {

constexpr const char* kSource = "source/viewer/paths/flowpath_mt3";
// Integer setting: worker threads less one.
constexpr int32_t kThreadSetting = 109;

// 1 while a run is being served.
std::atomic<int32_t> Serving{0};
// Guards the run's next index while the workers drain the queue; made with
// the library.
std::mutex QueueLock;
std::atomic<int32_t> LastWorkerCount{1};
// The workers, kept from one run to the next (restarted when the count
// asked for changes): a study runs its particles in batches, and starting
// and joining threads for each batch costs more than tracing a short one.
// Only the run being served uses it; the workers are joined when the
// library is unloaded.
CWorkerPool Workers;
// The last key a run took for its workers' parameter stores.
std::atomic<uint64_t> LastStoreKey{0};
// The most points a path's rows are reserved for ahead of its trace.
constexpr int32_t kMostReservedPoints = 4096;
// The most points a path's rows keep their storage for from one batch to
// the next (a growth reserves up to twice the points it needs).
constexpr int32_t kMostKeptPoints = 2 * kMostReservedPoints;

// Reserves a fresh path's rows for the points its worker's previous path
// took (at most kMostReservedPoints). Appending a row would otherwise grow
// the arrays several times a path, each growth a fresh block and a copy
// into memory the process has not touched yet; a reservation costs nothing
// for the rows the path does not fill. Rows without a block start from one
// that an earlier run's freed paths left (ps_spare_rows.h). A reservation
// that fails is left to the trace's own growth.
void ReserveRows(PS_PATH* path, int32_t width, int32_t points) {
  points = std::min(points, kMostReservedPoints);
  if (width > 0) TakeSpareRows(&path->values, uint64_t(width) * uint64_t(std::max(points, 0)) * sizeof(double));
  if (points <= 0) return;
  if (width > 0) GrowTrajectoryArray(&path->values, int64_t(width) * points);
  GrowTrajectoryArray(&path->flags, points);
}

// One path a start in the run's results. The paths of the run's previous
// batch are emptied and kept with their rows' storage: a study traces its
// particles in batches, and rows freed after a batch are given back to the
// system and faulted in afresh by the next. Rows of more than
// kMostKeptPoints points are freed, so that a study does not hold its
// longest paths' rows to its end.
void PrepareResults(PS_RUN* run, int32_t count, int32_t width) {
  if (run->results == nullptr) run->results = new std::vector<PS_PATH>(size_t(count));
  else run->results->resize(size_t(count));
  std::vector<PS_PATH>& paths = *run->results;
  for (int32_t i = 0; i < count; ++i) {
    PS_PATH& path = paths[size_t(i)];
    ClearParticlePath(&path);
    if (path.flags.capacity > kMostKeptPoints || path.values.capacity > int64_t(width) * kMostKeptPoints) {
      GiveSpareRows(&path.values);
      path.flags.Free();
    }
    path.start = run->starts[i];
  }
}

int32_t Serve(PS_RUN* run) {
  m_mem_status(kSource, __LINE__);
  const int32_t count = std::max(run->start_count, 0);
  if (count > 0 && run->starts == nullptr) {
    slv_printf("Error in RunParticlePool() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
  if (run->options.max_steps > kMaxParticleSteps) {
    slv_printf("Particle paths: the maximum number of steps %d is limited to %d\n", run->options.max_steps,
               kMaxParticleSteps);
    run->options.max_steps = kMaxParticleSteps;
  }
  const int32_t width = static_cast<int32_t>(run->options.values.size());
  PrepareResults(run, count, width);
  std::vector<PS_PATH>& paths = *run->results;
  run->next_index = 0;

  SFlowPathField field;
  const bool loaded = FlowPathPrepareField(&field);
  CaptureProjectUnits();

  const int32_t workers = CWorkerPool::CountForSetting(v_int_arr[kThreadSetting]);
  if (!Workers.EnsureHelpers(workers)) {
    slv_printf("Error in RunParticlePool() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
  LastWorkerCount.store(workers);
  const PS_OPTIONS* options = &run->options;
  if (run->store_key == 0) run->store_key = ++LastStoreKey;
  const uint64_t key = run->store_key;
  const bool traced = Workers.RunWithCaller([run, &paths, &field, loaded, options, width, key](int32_t) {
    int32_t previous = 0;  // points of this worker's previous path
    for (;;) {
      int32_t k;
      {
        std::lock_guard<std::mutex> hold(QueueLock);
        if (run->next_index < 0 || run->next_index >= static_cast<int32_t>(paths.size())) return;
        k = run->next_index++;
      }
      PS_PATH& path = paths[size_t(k)];
      // Without a loaded field every start lies in no cell (stop code 10).
      if (loaded) {
        // The path's evaluator pool is made here, on the thread that traces
        // it, so that its storage is this thread's.
        if (path.pool == nullptr) path.pool = new (std::nothrow) FP_EVALUATOR_POOL();
        if (path.pool != nullptr) path.pool->store_key = key;
        ReserveRows(&path, width, previous);
        TraceParticle(options, &path, &field);
        previous = path.point_count;
      } else {
        path.stop_code = FP_STOP_LEFT_DOMAIN;
      }
      // The pool goes on this thread too: its evaluators and store are
      // kept for the thread's next path, and its own arrays are freed where
      // they were made, so that the next path's pool takes the same memory.
      if (path.pool != nullptr) path.pool->ReleaseEvaluators();
      delete path.pool;
      path.pool = nullptr;
    }
  });
  m_mem_status(kSource, __LINE__);
  if (!traced) {
    slv_printf("Error in RunParticlePool() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
  return 1;
}

}  // namespace

int32_t particle_pool_last_worker_count() { return LastWorkerCount.load(); }

int32_t RunParticlePool(PS_RUN* run) {
  if (run == nullptr) return 0;
  int32_t idle = 0;
  if (!Serving.compare_exchange_strong(idle, 1)) {
    slv_printf("Error in RunParticlePool() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
  int32_t result = 0;
  try {
    result = Serve(run);
  } catch (...) {
    slv_printf("Error in RunParticlePool() %s(%d)\n", kSource, __LINE__);
  }
  Serving.store(0);
  return result;
}
