// The worker pool of the trajectory and particle runs: a fixed number of
// joinable threads that each run one job per request and wait for the next.
//
// A run hands every worker the same job (a function of the worker's index);
// the jobs usually drain a shared queue of trajectories. The caller waits
// until every worker has reported done, or takes a job of its own
// meanwhile (RunWithCaller). A worker reports done on every way
// out of its job, an exception included, so the caller's wait always ends;
// teardown wakes the workers with their run flags cleared and joins them,
// so no worker outlives the pool's state.
//
// One pool serves one caller at a time; the owner (a module of the results
// library) keeps callers apart. The worker count comes from integer
// setting 109 (threads less one) and is clamped to 1 .. 64.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
 public:
  // Most workers a pool starts: a client's setting of a million threads
  // must not start them.
  static constexpr int32_t kMaxWorkers = 64;

  // Setting 109 + 1, clamped to 1 .. kMaxWorkers (computed without overflow).
  static int32_t CountForSetting(int32_t threadSetting);

  CWorkerPool() = default;
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  ~CWorkerPool();

  // Starts `count` workers (clamped to 1 .. kMaxWorkers), each waiting for
  // its start signal. False when a thread cannot be started: the workers
  // already started are stopped and joined, and the pool is empty.
  bool Start(int32_t count);
  // Keeps the running workers when they are `count` (clamped as Start
  // clamps), else starts `count` anew as Start does. A pool kept between
  // requests spares each request the start and the join of its threads.
  bool Ensure(int32_t count);
  // Keeps the helpers of a round on `workers` workers (clamped as Start
  // clamps) that the calling thread takes part in (RunWithCaller): workers
  // - 1 threads as Ensure keeps them, and none for one worker.
  bool EnsureHelpers(int32_t workers);
  // Runs job(i) on every worker i once and returns when all have reported
  // done. False when the pool has no workers or a job ended by an exception
  // (the other workers still finish theirs).
  bool Run(const std::function<void(int32_t)>& job);
  // As Run, and the calling thread runs job(Count()) meanwhile: a round on
  // k workers has k + 1 jobs. The caller works instead of sleeping through
  // the round, so a round of n jobs wakes only n - 1 threads; on an empty
  // pool the caller runs job(0) alone. Returns only when every job has
  // ended; false when one ended by an exception.
  bool RunWithCaller(const std::function<void(int32_t)>& job);
  // Clears every run flag, wakes the workers and joins them; the pool is
  // then empty. Harmless on an empty pool.
  void Stop();

  int32_t Count() const { return static_cast<int32_t>(m_workers.size()); }

 private:
  struct SWorker {
    std::thread thread;
    std::atomic<int32_t> run{0};  // 1: take the job on the next start; 0: end
    bool start = false;           // the start signal, cleared by the worker (under m_lock)
  };

  void WorkerMain(SWorker* worker, int32_t index);
  void StartRound(const std::function<void(int32_t)>& job);
  void WaitForRound();
  void SignalDone();

  std::mutex m_lock;
  std::condition_variable m_wake;  // start signals
  std::condition_variable m_done;  // the last done signal of a round
  std::vector<std::unique_ptr<SWorker>> m_workers;
  int32_t m_pending = 0;  // workers that have not reported done this round (under m_lock)
  const std::function<void(int32_t)>* m_job = nullptr;  // the job of the current run
  std::atomic<int32_t> m_jobFailed{0};
};

// Tests: the start of thread number k (1-based, counted over all pools
// from this call on) fails as a thread start of the system would; 0 ends
// the injection.
void worker_pool_fail_start_at(int32_t k);
