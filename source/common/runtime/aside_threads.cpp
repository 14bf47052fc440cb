#include "common/runtime/aside_threads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

struct SAsideTaskState {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  bool failed = false;  // an exception left the task
};

namespace {

// A kept thread and the task handed to it (under the keeper's lock).
struct SAsideThread {
  std::thread thread;
  std::condition_variable wake;
  std::function<void()> task;
  std::shared_ptr<SAsideTaskState> state;
  bool ended = false;  // its loop returned: only the join is left
};

class CAsideKeeper {
 public:
  CAsideKeeper() { parked_.reserve(kAsideParkedMost); }
  CAsideKeeper(const CAsideKeeper&) = delete;
  CAsideKeeper& operator=(const CAsideKeeper&) = delete;

  ~CAsideKeeper() {
    std::vector<std::unique_ptr<SAsideThread>> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      for (SAsideThread* t : parked_) t->wake.notify_one();
      threads = std::move(threads_);
    }
    for (const std::unique_ptr<SAsideThread>& t : threads)
      if (t->thread.joinable()) t->thread.join();
  }

  bool Start(std::function<void()> task, std::shared_ptr<SAsideTaskState> state) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return false;
    JoinEnded(&lock);
    SAsideThread* t = nullptr;
    if (!parked_.empty()) {
      t = parked_.back();
      parked_.pop_back();
    } else {
      t = StartThread();
      if (t == nullptr) return false;
    }
    t->task = std::move(task);
    t->state = std::move(state);
    t->wake.notify_one();
    return true;
  }

  int Parked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(parked_.size());
  }
  int Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  // A new thread, waiting for the task about to be handed to it; null when
  // the system gives none. Called under the lock.
  SAsideThread* StartThread() {
    try {
      threads_.push_back(std::make_unique<SAsideThread>());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    SAsideThread* t = threads_.back().get();
    try {
      t->thread = std::thread([this, t] { Main(t); });
    } catch (const std::system_error&) {
      threads_.pop_back();
      return nullptr;
    }
    ++started_;
    return t;
  }

  // Joins the threads that ended; their join is short, as their loop
  // returned. Called under the lock, which is let go meanwhile.
  void JoinEnded(std::unique_lock<std::mutex>* lock) {
    for (size_t k = 0; k < threads_.size();) {
      if (!threads_[k]->ended) {
        ++k;
        continue;
      }
      std::unique_ptr<SAsideThread> t = std::move(threads_[k]);
      threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(k));
      lock->unlock();
      t->thread.join();
      lock->lock();
      k = 0;
    }
  }

  // False when an exception left the task.
  static bool RunTask(std::function<void()>* task) {
    bool failed = false;
    try {
      (*task)();
    } catch (...) {
      failed = true;
    }
    *task = nullptr;  // what the task holds goes before its owner hears it is done
    return !failed;
  }

  static void Report(SAsideTaskState* state, bool returned) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->failed = !returned;
      state->done = true;
    }
    state->done_changed.notify_all();
  }

  void Main(SAsideThread* t) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      t->wake.wait(lock, [this, t] { return t->state != nullptr || stop_; });
      if (t->state == nullptr) break;
      std::function<void()> task = std::move(t->task);
      std::shared_ptr<SAsideTaskState> state = std::move(t->state);
      t->state = nullptr;
      lock.unlock();
      const bool returned = RunTask(&task);
      // Parked before the owner hears that its task is done, so that a task
      // the owner starts next finds this thread free.
      lock.lock();
      const bool kept = !stop_ && parked_.size() < static_cast<size_t>(kAsideParkedMost);
      if (kept) parked_.push_back(t);
      lock.unlock();
      Report(state.get(), returned);
      state.reset();
      lock.lock();
      if (!kept) break;
    }
    t->ended = true;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<SAsideThread>> threads_;  // every thread not yet joined
  std::vector<SAsideThread*> parked_;                   // of them those waiting for a task
  int started_ = 0;
  bool stop_ = false;
};

CAsideKeeper& keeper() {
  static CAsideKeeper kept;
  return kept;
}

}  // namespace

CAsideTask::~CAsideTask() { Wait(); }

bool CAsideTask::Start(std::function<void()> task) {
  if (state_ != nullptr || !task) return false;
  std::shared_ptr<SAsideTaskState> state;
  try {
    state = std::make_shared<SAsideTaskState>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!keeper().Start(std::move(task), state)) return false;
  state_ = std::move(state);
  return true;
}

bool CAsideTask::Wait() {
  if (state_ == nullptr) return true;
  bool failed = false;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->done_changed.wait(lock, [this] { return state_->done; });
    failed = state_->failed;
  }
  state_.reset();
  return !failed;
}

void aside_threads_ready() { keeper(); }

int aside_threads_parked() { return keeper().Parked(); }

int aside_threads_started() { return keeper().Started(); }
