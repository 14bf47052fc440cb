// The worker pool of the trajectory and particle runs (see worker_pool.h).
//
// A round is numbered: the caller sets the job, the run flags and the count
// of workers still busy, then advances m_round under m_lock and wakes the
// sleepers; a worker runs the job once for every change of m_round it sees
// and counts itself done, the last one waking the caller. Advancing the
// number under the lock that sleepers check it under means no wake-up is
// lost, while a watching worker sees the change without the lock. Done is
// reported by a scope object, so a job that throws, or a wake with the run
// flag cleared, reports it too.
#include "viewer/paths/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Thread starts left before the injected failure; 0: no injection.
std::atomic<int32_t> FailStartCountdown{0};

bool InjectedStartFailure() {
  int32_t left = FailStartCountdown.load();
  while (left > 0 && !FailStartCountdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

// Tells the core this thread is waiting on a value another core writes.
inline void WatchPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Looks at `ready` until it holds or `expired(now)` does; its last answer.
// Every 64th look it also gives the core to whatever else is ready to run
// there, and stops watching when something was: the core is wanted (by
// another process, or by one of the round's own workers on a loaded
// machine), and a sleeping thread takes no time from it.
template <class Ready, class Expired>
bool Watch(Ready ready, Expired expired) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kYieldedCore = std::chrono::microseconds(20);
  for (uint32_t k = 1;; ++k) {
    if (ready()) return true;
    if (k % 64 != 0) {
      WatchPause();
      continue;
    }
    const auto before = Clock::now();
    std::this_thread::yield();
    const auto now = Clock::now();
    if (now - before > kYieldedCore || expired(now)) return ready();
  }
}

}  // namespace

void worker_pool_fail_start_at(int32_t k) { FailStartCountdown.store(k > 0 ? k : 0); }

int32_t CWorkerPool::CountForSetting(int32_t threadSetting) {
  const int64_t count = int64_t(threadSetting) + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(count, 1, kMaxWorkers));
}

CWorkerPool::~CWorkerPool() { Stop(); }

bool CWorkerPool::Start(int32_t count) {
  Stop();
  count = std::clamp<int32_t>(count, 1, kMaxWorkers);
  const unsigned cores = std::thread::hardware_concurrency();
  m_watch = cores > 0 && unsigned(count) + 1 <= cores;
  const uint32_t round = m_round.load();
  try {
    m_workers.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      auto worker = std::make_unique<SWorker>();
      if (InjectedStartFailure()) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
      SWorker* w = worker.get();
      w->thread = std::thread([this, w, i, round] { WorkerMain(w, i, round); });
      m_workers.push_back(std::move(worker));
    }
  } catch (...) {
    Stop();
    return false;
  }
  return true;
}

bool CWorkerPool::Ensure(int32_t count) {
  count = std::clamp<int32_t>(count, 1, kMaxWorkers);
  return Count() == count || Start(count);
}

void CWorkerPool::StartRound(const SJob& job) {
  m_jobFailed.store(0);
  m_job.store(&job);
  m_pending.store(Count());
  for (auto& w : m_workers) w->run.store(1);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_round.fetch_add(1);
  }
  m_wake.notify_all();
}

void CWorkerPool::WaitForRound() {
  const auto done = [this] { return m_pending.load() == 0; };
  const auto until = std::chrono::steady_clock::now() + kWatchWhileRunning;
  const auto expired = [until](std::chrono::steady_clock::time_point now) { return now >= until; };
  if (!m_watch || !Watch(done, expired)) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, done);
  }
  m_job.store(nullptr);
}

bool CWorkerPool::EnsureHelpers(int32_t workers) {
  workers = std::clamp<int32_t>(workers, 1, kMaxWorkers);
  if (workers > 1) return Ensure(workers - 1);
  Stop();
  return true;
}

bool CWorkerPool::Run(const SJob& job) {
  if (m_workers.empty()) return false;
  StartRound(job);
  WaitForRound();
  return m_jobFailed.load() == 0;
}

bool CWorkerPool::RunWithCaller(const SJob& job) {
  const bool helped = !m_workers.empty();
  if (helped) StartRound(job);
  else m_jobFailed.store(0);
  try {
    job(Count());
  } catch (...) {
    m_jobFailed.store(1);
  }
  // The workers' jobs may use what the caller's frame holds: wait for them
  // whatever became of the caller's own.
  if (helped) WaitForRound();
  return m_jobFailed.load() == 0;
}

void CWorkerPool::Stop() {
  if (m_workers.empty()) return;
  m_pending.store(Count());
  for (auto& w : m_workers) w->run.store(0);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_round.fetch_add(1);
  }
  m_wake.notify_all();
  for (auto& w : m_workers)
    if (w->thread.joinable()) w->thread.join();
  m_workers.clear();
  m_pending.store(0);
}

void CWorkerPool::SignalDone() {
  int32_t left = m_pending.load();
  while (left > 0 && !m_pending.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return;
  // The caller may be about to sleep: it checks the count under the lock.
  std::lock_guard<std::mutex> lock(m_lock);
  m_done.notify_all();
}

bool CWorkerPool::WatchForNextRound(uint32_t seen) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto until = start + kWatchAfterRound;
  const auto expired = [this, start, &until](Clock::time_point now) {
    // The round this worker took part in still runs: the next cannot start before it ends.
    if (m_pending.load() > 0 && now < start + kWatchWhileRunning) until = now + kWatchAfterRound;
    return now >= until;
  };
  return Watch([this, seen] { return m_round.load() != seen; }, expired);
}

uint32_t CWorkerPool::AwaitRound(uint32_t seen) {
  const auto started = [this, seen] { return m_round.load() != seen; };
  if (!m_watch || !WatchForNextRound(seen)) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, started);
  }
  return m_round.load();
}

void CWorkerPool::WorkerMain(SWorker* worker, int32_t index, uint32_t round) {
  for (;;) {
    round = AwaitRound(round);
    const SJob* job = m_job.load();
    struct SDone {
      CWorkerPool* pool;
      ~SDone() { pool->SignalDone(); }
    } done{this};
    if (worker->run.load() == 0) return;
    try {
      if (job != nullptr) (*job)(index);
    } catch (...) {
      m_jobFailed.store(1);
    }
  }
}
