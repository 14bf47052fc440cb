// The worker pool of the trajectory and particle runs (see worker_pool.h).
//
// Each worker has a start signal and a run flag; a round is: the caller sets
// the job and the run flags, raises every start signal and waits until the
// count of workers still busy reaches 0. The start signal is auto-reset: the
// worker clears it when it wakes. Done is reported by a scope object, so a
// job that throws, or a wake with the run flag cleared, reports it too.
#include "viewer/paths/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Thread starts left before the injected failure; 0: no injection.
std::atomic<int32_t> FailStartCountdown{0};

bool InjectedStartFailure() {
  int32_t left = FailStartCountdown.load();
  while (left > 0 && !FailStartCountdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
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
  try {
    m_workers.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      auto worker = std::make_unique<SWorker>();
      if (InjectedStartFailure()) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
      SWorker* w = worker.get();
      w->thread = std::thread([this, w, i] { WorkerMain(w, i); });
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

void CWorkerPool::StartRound(const std::function<void(int32_t)>& job) {
  m_jobFailed.store(0);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_job = &job;
    m_pending = Count();
    for (auto& w : m_workers) {
      w->run.store(1);
      w->start = true;
    }
  }
  m_wake.notify_all();
}

void CWorkerPool::WaitForRound() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_done.wait(lock, [this] { return m_pending == 0; });
  m_job = nullptr;
}

bool CWorkerPool::EnsureHelpers(int32_t workers) {
  workers = std::clamp<int32_t>(workers, 1, kMaxWorkers);
  if (workers > 1) return Ensure(workers - 1);
  Stop();
  return true;
}

bool CWorkerPool::Run(const std::function<void(int32_t)>& job) {
  if (m_workers.empty()) return false;
  StartRound(job);
  WaitForRound();
  return m_jobFailed.load() == 0;
}

bool CWorkerPool::RunWithCaller(const std::function<void(int32_t)>& job) {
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
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending = Count();
    for (auto& w : m_workers) {
      w->run.store(0);
      w->start = true;
    }
  }
  m_wake.notify_all();
  for (auto& w : m_workers)
    if (w->thread.joinable()) w->thread.join();
  m_workers.clear();
  std::lock_guard<std::mutex> lock(m_lock);
  m_pending = 0;
}

void CWorkerPool::SignalDone() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pending > 0 && --m_pending == 0) m_done.notify_all();
}

void CWorkerPool::WorkerMain(SWorker* worker, int32_t index) {
  for (;;) {
    const std::function<void(int32_t)>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [worker] { return worker->start; });
      worker->start = false;
      job = m_job;
    }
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
