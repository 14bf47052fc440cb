// Flow trajectories on the worker pool (see w_flowpath_mt.h).
//
// A call: refuse a second caller; check the particle-mode inputs; choose
// the walls; build the recorded-parameter list; replace the trajectory
// vector (the old one is destroyed); make the shared field data present;
// start the pool (or keep the last call's workers) and let every worker,
// the calling thread one of them, drain the queue of trajectories; write
// the file. The queue is an atomic index; each trajectory is traced by the
// one worker that took it.
#include "viewer/paths/w_flowpath_mt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/results/c_depository.h"
#include "platform/win/wtext.h"
#include "common/results/flowpath_records.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/w_flowpath_file.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/fp_trace.h"
#include "viewer/paths/w_flowpath2.h"
#include "viewer/paths/worker_pool.h"

void (*FlowPathTraceHook)(int32_t index) = nullptr;

namespace {

constexpr const char* kSource = "source/viewer/paths/w_flowpath_mt";
// Integer setting: trajectory worker threads less one.
constexpr int32_t kThreadSetting = 109;
// Depository kind of the model's wall triangles.
constexpr int32_t kWallTrianglesKind = 3;

// 1 while a call is being served: one request at a time per instance.
std::atomic<int32_t> Serving{0};
// The next trajectory a worker takes, on a cache line of its own: the
// workers' other shared data is only read.
struct alignas(64) SQueue {
  std::atomic<int32_t> next{0};
};
// Workers of the last call that started its pool.
std::atomic<int32_t> LastWorkerCount{1};
// The workers, kept from one call to the next (restarted when the count
// asked for changes): starting and joining a request's threads, with their
// stacks mapped, unmapped and flushed from every core, cost the calling
// thread more than a short request's tracing, and kept workers keep their
// spare evaluators. Only the holder of WorkersInUse uses it; the workers are
// joined when the library is unloaded.
CWorkerPool Workers;
// Held by whoever runs a round on Workers: the call being served, or a
// release of results (which only tries it, and otherwise releases alone).
std::mutex WorkersInUse;

// Which worker traced each trajectory of the last request served (under
// WorkersInUse): the release of those results gives each worker the blocks
// it allocated, so every free goes to the freeing thread's own heap. Freed
// from another worker's heap, a block takes that heap's lock, and eight
// workers releasing side by side waited on each other's.
struct STracedBy {
  const std::vector<FP_TRAJECTORY>* list = nullptr;  // the results it describes
  int32_t workers = 0;                               // the round's workers, the caller included
  std::vector<uint8_t> worker;                       // per trajectory, the job index that traced it
};
STracedBy LastTraced;
static_assert(CWorkerPool::kMaxWorkers <= 256, "a job index fits a byte");

// Trajectories a worker releases at a time when it is not known who traced
// them.
constexpr int32_t kReleaseChunk = 8;
// Results of fewer points are released on the calling thread alone: waking
// the workers would cost more than it saves.
constexpr int64_t kParallelReleasePoints = 8192;

int32_t Fail(int line) {
  slv_printf("Error in FlowPath_mt() %s(%d)\n", kSource, line);
  return 0;
}

bool PropertyUsable(const FP_PROPERTY& p) {
  if (!p.use_table) return std::isfinite(p.constant) && p.constant > 0;
  if (p.length <= 0 || p.values == nullptr || p.temperatures == nullptr) return false;
  for (int32_t i = 0; i < p.length; ++i) {
    if (!std::isfinite(p.values[i]) || !(p.values[i] > 0) || !std::isfinite(p.temperatures[i])) return false;
    if (i > 0 && !(p.temperatures[i] > p.temperatures[i - 1])) return false;
  }
  return true;
}

// The particle-mode inputs the integration divides by or interpolates in:
// the material's density and specific heat (constants, or tables of
// positive values over ascending temperatures), a finite gravity, and a
// positive diameter for every start.
bool ParticleInputsUsable(const FLOW_PATH& r, int32_t count) {
  const FP_PARTICLE_MATERIAL& m = r.options.material;
  if (!PropertyUsable(m.density) || !PropertyUsable(m.specific_heat)) return false;
  for (double g : m.gravity)
    if (!std::isfinite(g)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(r.starts[i].diameter) || !(r.starts[i].diameter > 0)) return false;
  if (r.options.particle_param_count > 0 && r.options.particle_params == nullptr) return false;
  return true;
}

template <class T, int32_t Step>
void SwapArrays(c_array<T, Step>* a, c_array<T, Step>* b) {
  std::swap(a->count, b->count);
  std::swap(a->data, b->data);
  std::swap(a->capacity, b->capacity);
}

// Exchanges everything two trajectory records hold, arrays and pool
// included.
void SwapTrajectories(FP_TRAJECTORY* a, FP_TRAJECTORY* b) {
  std::swap(a->start, b->start);
  SwapArrays(&a->positions, &b->positions);
  SwapArrays(&a->times, &b->times);
  SwapArrays(&a->lengths, &b->lengths);
  SwapArrays(&a->values, &b->values);
  SwapArrays(&a->flags, &b->flags);
  std::swap(a->point_count, b->point_count);
  std::swap(a->stop_code, b->stop_code);
  SwapArrays(&a->particle_values, &b->particle_values);
  std::swap(a->wall_hits, b->wall_hits);
  std::swap(a->steps, b->steps);
  SwapArrays(&a->wall_impacts, &b->wall_impacts);
  std::swap(a->time, b->time);
  std::swap(a->length, b->length);
  std::swap(a->pool, b->pool);
}
static_assert(sizeof(FP_TRAJECTORY) == 216, "SwapTrajectories exchanges every field of the record");

// The cell variables of the loaded field: the longest stored vector of a
// fluid region.
int32_t CellVariableCount() {
  int32_t n = 0;
  for (int32_t s = 0; Subdomains.fluid_size != nullptr && s < Subdomains.n_fluid; ++s)
    n = std::max(n, Subdomains.fluid_size[s]);
  return n;
}

// The parameters to record at each point, from the request's GUIDs.
void BuildParameterList(FLOW_PATH* r, std::vector<SPointParameter>* list) {
  list->clear();
  if ((r->options.flags & FP_FLAG_RAW_VALUES) != 0) {
    r->options.recorded_count = CellVariableCount();
    return;
  }
  std::vector<std::wstring> ids;
  for (int32_t i = 0; r->options.param_guids != nullptr && i < r->options.param_guid_count; ++i)
    if (r->options.param_guids[i] != nullptr) ids.push_back(qv::from_utf16(r->options.param_guids[i]));
  std::vector<CVisualizationParameter*> found;
  if (VisParams != nullptr) VisParams->LookupAll(ids, &found, true);
  for (CVisualizationParameter* p : found) {
    SPointParameter sp;
    sp.object = p;
    sp.vector = p->m_vector;
    sp.location = p->m_location;
    list->push_back(sp);
  }
  r->options.recorded_count = static_cast<int32_t>(list->size());
}

// Builds, on the caller's thread, what the traces would otherwise build on
// first use from several workers at once: the model's wall triangles (done
// with the choice of walls), the field data every trace reads (`field`),
// and whatever a recorded parameter's evaluation fetches on its first call
// (one evaluation of each at the first start point in a cell). The
// workers then only read shared data.
bool PrepareSharedData(const FLOW_PATH& r, const std::vector<SPointParameter>& list, SFlowPathField* field) {
  if (!FlowPathPrepareField(field)) return false;
  for (int32_t i = 0; !list.empty() && i < r.start_count; ++i) {
    const double p[3] = {r.starts[i].position[0], r.starts[i].position[1], r.starts[i].position[2]};
    CV* cv = std::isfinite(p[0] + p[1] + p[2]) ? find_cv_by_point(p, nullptr, nullptr) : nullptr;
    if (cv == nullptr || cv->brick == nullptr) continue;
    for (const SPointParameter& given : list) {
      const SPointParameter param = RecordedParameterIn(given, cv);
      CPointEvaluator evaluator;
      double values[kPointValues] = {};
      if (evaluator.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, RecorderOptions(param)))
        evaluator.Evaluate(p, values, false);
    }
    break;
  }
  return true;
}

// Clears the request's parameter list on every way out: it points into
// this call's storage.
struct SParameterListScope {
  FLOW_PATH* request;
  ~SParameterListScope() { request->options.param_list = nullptr; }
};

int32_t Serve(FLOW_PATH* r) {
  m_mem_status(kSource, __LINE__);
  const int32_t count = std::max(r->start_count, 0);
  if (count > 0 && r->starts == nullptr) return Fail(__LINE__);
  if (r->options.particle_mode != 0 && !ParticleInputsUsable(*r, count)) return Fail(__LINE__);

  // Walls from the model geometry need its triangles: fetched here, on this
  // thread, or the walls come from the mesh.
  if (r->options.mesh_walls == 0 && CGeometryCache::IsEmpty() &&
      (FieldDepository == nullptr || FieldDepository->GetResult(kWallTrianglesKind, nullptr) == 0 ||
       CGeometryCache::IsEmpty()))
    r->options.mesh_walls = 1;

  r->next_index = 0;
  std::vector<SPointParameter> parameters;
  SParameterListScope listScope{r};
  BuildParameterList(r, &parameters);
  r->options.param_list = parameters.empty() ? nullptr : parameters.data();

  // A second call on the same record replaces its trajectories: the old
  // ones (and their evaluator pools) are destroyed first.
  delete r->trajectories;
  r->trajectories = nullptr;
  r->trajectories = new std::vector<FP_TRAJECTORY>(size_t(count));
  for (int32_t i = 0; i < count; ++i) (*r->trajectories)[size_t(i)].start = &r->starts[i];

  SFlowPathField field;
  const bool loaded = PrepareSharedData(*r, parameters, &field);

  const int32_t workers = CWorkerPool::CountForSetting(v_int_arr[kThreadSetting]);
  std::lock_guard<std::mutex> inUse(WorkersInUse);
  if (!Workers.EnsureHelpers(workers)) return Fail(__LINE__);
  LastWorkerCount.store(workers);
  std::vector<FP_TRAJECTORY>& trajectories = *r->trajectories;
  LastTraced.list = nullptr;
  LastTraced.worker.assign(size_t(count), 0);
  std::vector<uint8_t>& tracedBy = LastTraced.worker;
  SQueue queue;
  const bool traced = Workers.RunWithCaller([r, &trajectories, &field, loaded, &queue, count, &tracedBy](int32_t job) {
    for (;;) {
      const int32_t k = queue.next.fetch_add(1, std::memory_order_relaxed);
      if (k >= count) return;
      tracedBy[size_t(k)] = static_cast<uint8_t>(job);
      if (FlowPathTraceHook != nullptr) FlowPathTraceHook(k);
      // Traced in a record of this worker's own and handed over when done:
      // the records of the request lie side by side, and the neighbours
      // that other workers trace at the same time would share cache lines
      // with the counts every point updates.
      FP_TRAJECTORY traced;
      traced.start = trajectories[size_t(k)].start;
      // Without a loaded field every start lies in no cell (stop code 0).
      if (loaded) TraceTrajectory(&r->options, &traced, &field);
      // The trace is done: its evaluators go back to this worker's heap
      // for the next trajectory instead of living until the request is freed.
      if (traced.pool != nullptr) traced.pool->ReleaseEvaluators();
      SwapTrajectories(&traced, &trajectories[size_t(k)]);
    }
  });
  r->next_index = count;
  if (!traced) return Fail(__LINE__);
  LastTraced.list = r->trajectories;
  LastTraced.workers = workers;

  if (r->write_file) WriteFlowPathFile(r);
  m_mem_status(kSource, __LINE__);
  return 1;
}

// True when the kept workers are there and the results hold enough points
// to be worth waking them for.
bool WorthReleasingTogether(const std::vector<FP_TRAJECTORY>& list) {
  if (list.size() < 2 * size_t(kReleaseChunk) || Workers.Count() == 0) return false;
  int64_t points = 0;
  for (const FP_TRAJECTORY& t : list) points += std::max(t.point_count, 0);
  return points >= kParallelReleasePoints;
}

// Destroys a request's trajectories. Their blocks come from the heaps of
// the workers that traced them, and one thread releasing them all, every
// free reaching into another worker's heap, made most of a request's
// serial time after the tracing; so when no call is using them the kept
// workers release them together with the calling thread: each the
// trajectories it traced when the results are the last request's, else
// a few at a time from a shared queue.
void ReleaseTrajectories(std::vector<FP_TRAJECTORY>* list) {
  if (list == nullptr) return;
  std::unique_lock<std::mutex> inUse(WorkersInUse, std::try_to_lock);
  const bool known = inUse.owns_lock() && LastTraced.list == list && LastTraced.workers == Workers.Count() + 1 &&
                     LastTraced.worker.size() == list->size();
  if (inUse.owns_lock() && LastTraced.list == list) LastTraced.list = nullptr;
  if (inUse.owns_lock() && WorthReleasingTogether(*list)) {
    SQueue queue;
    const int32_t count = static_cast<int32_t>(list->size());
    const std::vector<uint8_t>& tracedBy = LastTraced.worker;
    Workers.RunWithCaller([list, &queue, count, known, &tracedBy](int32_t job) {
      if (known) {
        for (int32_t k = 0; k < count; ++k)
          if (tracedBy[size_t(k)] == job) (*list)[size_t(k)].Clear();
        return;
      }
      for (;;) {
        const int32_t first = queue.next.fetch_add(kReleaseChunk, std::memory_order_relaxed);
        if (first >= count) return;
        for (int32_t k = first; k < std::min(count, first + kReleaseChunk); ++k) (*list)[size_t(k)].Clear();
      }
    });
  }
  delete list;
}

}  // namespace

int32_t flowpath_mt_last_worker_count() { return LastWorkerCount.load(); }

QV_EXPORT int32_t FlowPath_mt(FLOW_PATH* request) {
  if (request == nullptr) return Fail(__LINE__);
  int32_t idle = 0;
  if (!Serving.compare_exchange_strong(idle, 1)) return Fail(__LINE__);
  int32_t result = 0;
  try {
    result = Serve(request);
  } catch (...) {
    result = Fail(__LINE__);
  }
  Serving.store(0);
  return result;
}

QV_EXPORT void FREE_FlowPath_mt(FLOW_PATH* request) {
  if (request == nullptr) return;
  try {
    std::vector<FP_TRAJECTORY>* trajectories = request->trajectories;
    request->trajectories = nullptr;
    ReleaseTrajectories(trajectories);
    for (void*& owned : request->options.owned) m_free(&owned);
    for (CDependency*& d : request->options.dependencies) {
      if (d == nullptr) continue;
      d->Free();
      delete d;
      d = nullptr;
    }
  } catch (...) {
    slv_printf("Error in FREE_FlowPath_mt() %s(%d)\n", kSource, __LINE__);
  }
}
