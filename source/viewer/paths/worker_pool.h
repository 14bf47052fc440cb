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
// Rounds often follow each other closely (a request's tracing, then the
// release of its results, then the next request), and waking a sleeping
// thread takes tens of microseconds on a virtual machine's idle core. So,
// when the pool's threads and the caller fit in the cores, a worker that
// has finished its job watches for the next round while the round still
// runs and for a short while after it ended, and the caller watches for
// the round's end, each within a bound, before sleeping; either sleeps at
// once when another thread wanted its core meanwhile.
//
// One pool serves one caller at a time; the owner (a module of the results
// library) keeps callers apart. The worker count comes from integer
// setting 109 (threads less one) and is clamped to 1 .. 64.
#pragma once

#include <atomic>
#include <chrono>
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
  // How long a worker watches for the next round after the last one ended,
  // before sleeping: longer than the gap between the rounds of one request.
  static constexpr std::chrono::microseconds kWatchAfterRound{200};
  // How long the caller watches for the end of its round, and a finished
  // worker for the end of the round it took part in, before sleeping: about
  // the longest trajectory of a short request, short against anything a
  // user waits for.
  static constexpr std::chrono::microseconds kWatchWhileRunning{2000};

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
  using SJob = std::function<void(int32_t)>;
  struct SWorker {
    std::thread thread;
    std::atomic<int32_t> run{0};  // 1: take the job of the next round; 0: end
  };

  void WorkerMain(SWorker* worker, int32_t index, uint32_t round);
  // The next round's number once it differs from `seen`.
  uint32_t AwaitRound(uint32_t seen);
  // True when a round after `seen` started while this worker watched.
  bool WatchForNextRound(uint32_t seen);
  void StartRound(const SJob& job);
  void WaitForRound();
  void SignalDone();

  std::mutex m_lock;               // taken by sleepers and whoever wakes them
  std::condition_variable m_wake;  // a round started (m_round changed)
  std::condition_variable m_done;  // the last done signal of a round
  std::vector<std::unique_ptr<SWorker>> m_workers;
  // Rounds started (Stop's wake included), changed under m_lock; the
  // workers watch it, so it has a cache line of its own.
  alignas(64) std::atomic<uint32_t> m_round{0};
  // Workers that have not reported done this round: written by each worker
  // once a round, away from m_round.
  alignas(64) std::atomic<int32_t> m_pending{0};
  std::atomic<const SJob*> m_job{nullptr};  // the job of the current round
  std::atomic<int32_t> m_jobFailed{0};
  bool m_watch = false;  // the threads and the caller fit in the cores: watch before sleeping
};

// Tests: the start of thread number k (1-based, counted over all pools
// from this call on) fails as a thread start of the system would; 0 ends
// the injection.
void worker_pool_fail_start_at(int32_t k);
