#include "common/runtime/c_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// More threads than this are taken for a typing error.
constexpr long kMaxThreads = 1024;

// The count a value of TEVLOR_THREADS gives; 0 when unset or not a whole
// number from 1 to kMaxThreads.
int given_count(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > kMaxThreads) return 0;
  return static_cast<int>(n);
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread that has run out of work keeps looking for more before
// it sleeps: the step's loops follow each other closely (a few to a few
// hundred microseconds of serial work in between), so most of them start
// on awake threads. On a machine with more runnable threads than cores the
// threads sleep at once: a waiting thread would take the core that the
// thread it waits for needs.
constexpr int64_t kSpinNs = 50'000;

// The machine's load average is read at most once a second.
constexpr int64_t kLoadReadNs = 1'000'000'000;

struct SLoad {
  double minute = 0.0, quarter = 0.0;  // the 1- and 15-minute averages
};

SLoad machine_load() {
  static std::atomic<int64_t> read_at{-kLoadReadNs - 1};
  static std::atomic<double> minute{0.0}, quarter{0.0};
  const int64_t now = now_ns();
  if (now - read_at.load(std::memory_order_relaxed) > kLoadReadNs) {
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3) {
      minute.store(load[0], std::memory_order_relaxed);
      quarter.store(load[2], std::memory_order_relaxed);
    }
    read_at.store(now, std::memory_order_relaxed);
  }
  return SLoad{minute.load(std::memory_order_relaxed), quarter.load(std::memory_order_relaxed)};
}

int machine_cores() { return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1); }

// Calls ready() until it is true or spin_ns have passed; its last answer.
template <class Ready>
bool spin_until(int64_t spin_ns, Ready ready) {
  if (spin_ns <= 0) return ready();
  const int64_t start = now_ns();
  for (int round = 1;; ++round) {
    if (ready()) return true;
    cpu_relax();
    if ((round & 63) == 0 && now_ns() - start > spin_ns) return ready();
  }
}

// The pool: workers 1 .. W wait for a new generation, take ranges of the
// loop from a shared counter, and report done; the caller is participant 0.
class CLoopPool {
 public:
  CLoopPool() = default;
  CLoopPool(const CLoopPool&) = delete;
  CLoopPool& operator=(const CLoopPool&) = delete;
  ~CLoopPool() { Stop(); }

  void Run(int64_t n, int threads, int64_t chunk, void (*run)(void*, int64_t, int64_t), void* context) {
    std::unique_lock<std::mutex> caller(caller_, std::try_to_lock);
    if (!caller.owns_lock() || in_loop_) {
      run(context, 0, n);
      return;
    }
    Grow(threads - 1);
    spin_ns_.store(solver_spin_ns(machine_cores(), machine_load().minute), std::memory_order_relaxed);
    run_ = run;
    context_ = context;
    n_ = n;
    chunk_ = chunk > 0 ? chunk : 1;
    participants_ = std::min<int>(threads, static_cast<int>(workers_.size()) + 1);
    next_.store(0, std::memory_order_relaxed);
    failure_ = nullptr;
    busy_.store(static_cast<int32_t>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    in_loop_ = true;
    Drain();
    in_loop_ = false;
    const auto done = [this] { return busy_.load(std::memory_order_acquire) == 0; };
    if (!spin_until(spin_ns_.load(std::memory_order_relaxed), done)) {
      for (int32_t b; (b = busy_.load(std::memory_order_acquire)) != 0;) busy_.wait(b, std::memory_order_acquire);
    }
    if (failure_ != nullptr) std::rethrow_exception(failure_);
  }

 private:
  // Starts workers up to `count`; with fewer (the system refused a thread)
  // the loops run on those there are.
  void Grow(int count) {
    const size_t wanted = static_cast<size_t>(std::max(count, 0));
    while (workers_.size() < wanted) {
      const int index = static_cast<int>(workers_.size()) + 1;
      const uint32_t seen = generation_.load(std::memory_order_relaxed);
      try {
        workers_.emplace_back([this, index, seen] { WorkerMain(index, seen); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  // Takes ranges until none is left. An item that throws ends the loop:
  // the ranges not yet taken are dropped and the caller rethrows the first
  // exception once every thread is done.
  void Drain() {
    const int64_t n = n_, chunk = chunk_;
    try {
      for (;;) {
        const int64_t begin = next_.fetch_add(chunk, std::memory_order_relaxed);
        if (begin >= n) return;
        run_(context_, begin, std::min(begin + chunk, n));
      }
    } catch (...) {
      next_.store(n, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(failure_lock_);
      if (failure_ == nullptr) failure_ = std::current_exception();
    }
  }

  void WorkerMain(int index, uint32_t seen) {
    in_loop_ = true;  // a loop started by an item runs on its thread alone
    for (;;) {
      const int64_t spin_ns = spin_ns_.load(std::memory_order_relaxed);
      if (!spin_until(spin_ns, [this, seen] { return generation_.load(std::memory_order_acquire) != seen; })) {
        generation_.wait(seen, std::memory_order_acquire);
        if (generation_.load(std::memory_order_acquire) == seen) continue;
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_) return;
      if (index < participants_) Drain();
      if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_all();
    }
  }

  void Stop() {
    if (workers_.empty()) return;
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  std::mutex caller_;  // one loop at a time
  std::mutex failure_lock_;
  std::exception_ptr failure_;  // the first exception of the current loop
  std::vector<std::thread> workers_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int32_t> busy_{0};  // workers not yet done with the current loop
  std::atomic<int64_t> next_{0};  // the first item no one has taken
  std::atomic<int64_t> spin_ns_{0};  // how long an idle thread waits awake
  // The current loop, written before the generation moves on.
  void (*run_)(void*, int64_t, int64_t) = nullptr;
  void* context_ = nullptr;
  int64_t n_ = 0, chunk_ = 1;
  int participants_ = 1;
  bool stop_ = false;
  static thread_local bool in_loop_;
};

thread_local bool CLoopPool::in_loop_ = false;

CLoopPool& loop_pool() {
  static CLoopPool pool;
  return pool;
}

}  // namespace

int solver_threads_from(const char* value, int cores) {
  const int n = given_count(value);
  return n > 0 ? n : cores > 0 ? cores : 1;
}

int solver_threads_for_load(int cores, double load) {
  if (cores < 1) return 1;
  // The long-term average, so that the solver's own threads, which raise
  // the short-term one, do not make the count swing; .9 rounds up.
  const double busy = std::isfinite(load) && load > 0.0 ? std::floor(load + 0.1) : 0.0;
  return busy >= cores ? 1 : cores - static_cast<int>(busy);
}

int64_t solver_spin_ns(int cores, double load) {
  // The solver's own threads count in the load while they wait awake, so
  // the machine is taken as busy only beyond a load of its cores.
  return std::isfinite(load) && load < cores + 1.0 ? kSpinNs : 0;
}

int solver_threads() {
  const char* value = std::getenv("TEVLOR_THREADS");
  const int given = given_count(value);
  if (given > 0) return given;
  return solver_threads_for_load(machine_cores(), machine_load().quarter);
}

void run_on_threads(int64_t n, int threads, int64_t chunk, void (*run)(void*, int64_t, int64_t), void* context) {
  if (n <= 0) return;
  if (threads <= 1) {
    run(context, 0, n);
    return;
  }
  loop_pool().Run(n, std::min<int>(threads, static_cast<int>(kMaxThreads)), chunk, run, context);
}
