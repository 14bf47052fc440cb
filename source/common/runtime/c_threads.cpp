#include "common/runtime/c_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#endif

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

// Sleeps while *word holds `expected` (or until woken).
void sleep_while(std::atomic<uint32_t>* word, uint32_t expected) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
#else
  word->wait(expected, std::memory_order_acquire);
#endif
}

// Wakes up to `count` threads asleep on *word.
void wake(std::atomic<uint32_t>* word, int count) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
#else
  if (count == 1) {
    word->notify_one();
  } else {
    word->notify_all();
  }
#endif
}

void wake_all(std::atomic<uint32_t>* word) { wake(word, INT_MAX); }

// A worker woken for an open round wakes this many of the threads still
// asleep before it joins: the caller wakes one, and the wake-ups spread from
// thread to thread, so that the caller, who must get on with its own share,
// pays for one wake-up a loop however many threads sleep.
constexpr int kWakesPassedOn = 2;

// How long a thread that has run out of work watches for the next loop
// before it sleeps, and the caller for the workers in its loop: loops that
// follow each other closely start on awake threads. Most of the step's
// gaps between loops are serial stages of 0.2 to 5 ms, which a longer watch
// would fill with spinning (twice the CPU time for no shorter run): a loop
// no longer waits for a sleeping thread to wake, so the wake-up only delays
// that thread's share. On a machine with more runnable threads than cores
// the threads sleep at once: a watching thread would take the core that the
// thread it waits for needs.
constexpr int64_t kWatchNs = 50'000;

// A watcher gives its core away every 64 looks; if that took longer than
// this, something else wanted the core, and the watcher sleeps instead.
constexpr int64_t kYieldedCoreNs = 20'000;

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

// Asked once: the library reads the count from the system's files on every
// call, and every pool loop wants it.
int machine_cores() {
  static const int cores = std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
  return cores;
}

// Looks at ready() until it is true or watch_ns have passed, or until
// giving the core away showed that other work wants it; its last answer.
template <class Ready>
bool watch(int64_t watch_ns, Ready ready) {
  if (watch_ns <= 0) return ready();
  const int64_t start = now_ns();
  for (uint32_t look = 1;; ++look) {
    if (ready()) return true;
    if (look % 64 != 0) {
      cpu_relax();
      continue;
    }
    const int64_t before = now_ns();
    std::this_thread::yield();
    const int64_t now = now_ns();
    if (now - before > kYieldedCoreNs || now - start > watch_ns) return ready();
  }
}

#if defined(__linux__)
// How long a thread has waited for a core since it started (ns): the
// second figure of the kernel's schedstat of the thread; -1 when unread.
int64_t run_delay_of(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%d/schedstat", static_cast<int>(tid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -1;
  char text[128] = {};
  const size_t got = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  text[got] = '\0';
  return schedstat_run_delay_ns(text);
}

// Where the pool's threads run. On a machine with cores to spare the
// scheduler still moves threads from core to core as they sleep and wake,
// and a thread that moves leaves the cells it worked on in the old core's
// cache. Pinned, each worker keeps a core of its own from loop to loop, and
// the caller keeps one more: it is held on its core for the length of each
// loop (where it sleeps and wakes, waiting for the workers) and set free
// between loops, so that the threads it starts there inherit its cores as
// they were. Pinned threads cannot move away from other work, so the
// threads are pinned only while the machine has a core for each of them,
// and set free again, for a while, as soon as one worker has waited for its
// core for more than a tenth of the time since the last look.
class CThreadPlacement {
 public:
  // At the start of every loop, on the calling thread. `workers` are the
  // pool's threads with their ids (0 while a thread has not yet started).
  void Update(int threads, const std::vector<std::thread>& workers, const std::atomic<int32_t>* worker_tids,
              double load) {
    const int64_t now = now_ns();
    if (pinned_ && now - checked_at_ < kCheckNs && workers.size() == pinned_workers_) return;
    checked_at_ = now;
    if (!read_) ReadAllowed();
    if (pinned_ && Contended(now, workers.size(), worker_tids)) held_until_ = now + kHoldFreeNs;
    const bool wanted = now >= held_until_ &&
                        pool_pinning_allowed(threads, static_cast<int>(workers.size()) + 1,
                                             static_cast<int>(cpus_.size()), machine_cores(), load);
    if (!wanted) {
      if (pinned_) Release(workers);
      return;
    }
    if (!pinned_ || workers.size() != pinned_workers_) Pin(CallersCore(), workers, worker_tids, now);
  }

  // Around each loop, on the calling thread: held on its core while the
  // workers are pinned, its own cores again after the loop.
  void HoldCaller() {
    if (!pinned_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(callers_core_, &one);
    caller_held_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }

  void FreeCaller() {
    if (caller_held_) sched_setaffinity(0, sizeof(allowed_), &allowed_);
    caller_held_ = false;
  }

 private:
  static constexpr int64_t kCheckNs = 100'000'000;        // a look at the waits ten times a second
  static constexpr int64_t kHoldFreeNs = 10'000'000'000;  // free for this long after a wait
  static constexpr size_t kMaxThreadsLooked = 1025;

  // The cores the process may run on, as the calling thread's set (read
  // outside a loop, where the caller is never held).
  void ReadAllowed() {
    read_ = true;
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof(allowed_), &allowed_) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed_)) cpus_.push_back(c);
  }

  int CallersCore() const {
    const int own = sched_getcpu();
    return own >= 0 && own < CPU_SETSIZE && CPU_ISSET(own, &allowed_) ? own : cpus_.front();
  }

  static void SetCores(const std::thread& thread, const cpu_set_t& cores) {
    pthread_setaffinity_np(const_cast<std::thread&>(thread).native_handle(), sizeof(cores), &cores);
  }

  // Worker k on the k-th of the allowed cores other than the caller's.
  void Pin(int own, const std::vector<std::thread>& workers, const std::atomic<int32_t>* worker_tids, int64_t now) {
    size_t next = 0;
    for (const std::thread& worker : workers) {
      if (cpus_[next] == own) ++next;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpus_[next++], &one);
      SetCores(worker, one);
    }
    if (!pinned_) {
      delays_.clear();
      Contended(now, workers.size(), worker_tids);  // the waits so far are the baseline
    }
    pinned_ = true;
    callers_core_ = own;
    pinned_workers_ = workers.size();
  }

  void Release(const std::vector<std::thread>& workers) {
    for (const std::thread& worker : workers) SetCores(worker, allowed_);
    pinned_ = false;
  }

  // Whether a pinned worker waited for its core for more than a tenth of
  // the time since the last look; keeps the new readings.
  bool Contended(int64_t now, size_t workers, const std::atomic<int32_t>* worker_tids) {
    const int64_t since = now - delays_at_;
    delays_at_ = now;
    bool waited = false;
    delays_.resize(std::min(workers, kMaxThreadsLooked), -1);
    for (size_t w = 0; w < delays_.size(); ++w) {
      const pid_t tid = worker_tids[w].load(std::memory_order_relaxed);
      const int64_t delay = tid > 0 ? run_delay_of(tid) : -1;
      if (delay >= 0 && delays_[w] >= 0 && delay - delays_[w] > since / 10) waited = true;
      delays_[w] = delay;
    }
    return waited;
  }

  bool read_ = false, pinned_ = false, caller_held_ = false;
  cpu_set_t allowed_;
  std::vector<int> cpus_;
  int callers_core_ = -1;
  size_t pinned_workers_ = 0;
  int64_t checked_at_ = 0, delays_at_ = 0, held_until_ = 0;
  std::vector<int64_t> delays_;
};
#else
class CThreadPlacement {
 public:
  template <class... Any>
  void Update(const Any&...) {}
  void HoldCaller() {}
  void FreeCaller() {}
};
#endif

// The pool. A loop is a numbered round: the caller publishes the loop,
// opens the round for joining and moves the round number on (waking one of
// the workers that sleep on it, who passes the wake-up on). A worker that
// sees a new number joins the open round, takes ranges of items until none
// is left, and leaves. The caller takes ranges too; once none is left it
// closes the round (no one joins any more) and waits only for the workers
// that joined to finish their ranges. A worker that wakes late finds the
// round closed and goes back to waiting: no loop waits for a thread to get
// a core.
//
// The items are split into one part a participant (the caller 0, worker k
// part k), each with its own counter: a participant takes ranges from its
// own part first, then from the others'. Loops over the same cells thus give
// a thread the same cells from loop to loop, whose data its core's cache
// still holds, while the parts of a thread that is late go to the others.
class CLoopPool {
 public:
  CLoopPool() = default;
  CLoopPool(const CLoopPool&) = delete;
  CLoopPool& operator=(const CLoopPool&) = delete;
  ~CLoopPool() { Stop(); }

  void Run(int64_t n, int threads, int64_t chunk, void (*run)(void*, int64_t, int64_t), void* context) {
    // A loop from inside a loop is told by the thread's own mark first: the
    // caller of the outer loop holds the lock, which it must not try again.
    if (in_loop_) {
      run(context, 0, n);
      return;
    }
    std::unique_lock<std::mutex> caller(caller_, std::try_to_lock);
    if (!caller.owns_lock()) {
      run(context, 0, n);
      return;
    }
    Grow(threads - 1);
    const int cores = machine_cores();
    const bool fits = threads <= cores;
    const double load = machine_load().minute;
    placement_.Update(threads, workers_, tids_.get(), load);
    watch_ns_.store(fits ? solver_spin_ns(cores, load) : 0, std::memory_order_relaxed);
    run_ = run;
    context_ = context;
    chunk_ = chunk > 0 ? chunk : 1;
    failure_ = nullptr;
    parts_ = std::min<int>(threads, static_cast<int>(workers_.size()) + 1);
    for (int p = 0; p < parts_; ++p) {
      parts_at_[p].next.store(n * p / parts_, std::memory_order_relaxed);
      parts_at_[p].end = n * (p + 1) / parts_;
    }
    joined_.store(0, std::memory_order_release);
    round_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) wake(&round_, 1);
    placement_.HoldCaller();
    in_loop_ = true;
    Drain(0);
    in_loop_ = false;
    AwaitJoined();
    placement_.FreeCaller();
    if (failure_ != nullptr) std::rethrow_exception(failure_);
  }

 private:
  static constexpr uint32_t kClosed = 0x8000'0000u;

  // Starts workers up to `count`; with fewer (the system refused a thread)
  // the loops run on those there are.
  void Grow(int count) {
    const size_t wanted = static_cast<size_t>(std::max(count, 0));
    if (wanted <= workers_.size()) return;
    if (parts_at_ == nullptr) parts_at_.reset(new SPart[kMaxThreads]);
    if (tids_ == nullptr) tids_.reset(new std::atomic<int32_t>[kMaxThreads]());
    while (workers_.size() < wanted) {
      const uint32_t seen = round_.load(std::memory_order_relaxed);
      const int part = static_cast<int>(workers_.size()) + 1;
      try {
        workers_.emplace_back([this, seen, part] { WorkerMain(seen, part); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  // Takes ranges until none is left. An item that throws ends the loop:
  // the ranges not yet taken are dropped and the caller rethrows the first
  // exception once every thread is done.
  void Drain(int own) {
    const int64_t chunk = chunk_;
    const int parts = parts_;
    try {
      for (int k = 0; k < parts; ++k) {
        SPart& part = parts_at_[(own + k) % parts];
        for (;;) {
          const int64_t begin = part.next.fetch_add(chunk, std::memory_order_relaxed);
          if (begin >= part.end) break;
          run_(context_, begin, std::min(begin + chunk, part.end));
        }
      }
    } catch (...) {
      for (int p = 0; p < parts; ++p) parts_at_[p].next.store(parts_at_[p].end, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(failure_lock_);
      if (failure_ == nullptr) failure_ = std::current_exception();
    }
  }

  // Closes the round and waits for the workers in it to finish.
  void AwaitJoined() {
    uint32_t left = joined_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
    const auto done = [this, &left] { return (left = joined_.load(std::memory_order_acquire)) == kClosed; };
    if (watch(watch_ns_.load(std::memory_order_relaxed), done)) return;
    for (;;) {
      caller_sleeps_.store(1, std::memory_order_seq_cst);
      if (done()) break;
      sleep_while(&joined_, left);
    }
    caller_sleeps_.store(0, std::memory_order_relaxed);
  }

  // Joins the open round, unless it is closed.
  bool Join() {
    uint32_t j = joined_.load(std::memory_order_relaxed);
    do {
      if ((j & kClosed) != 0) return false;
    } while (!joined_.compare_exchange_weak(j, j + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
  }

  void Leave() {
    const uint32_t left = joined_.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (left == kClosed && caller_sleeps_.load(std::memory_order_seq_cst) != 0) wake_all(&joined_);
  }

  // Waits for the round number to move on from `seen`; the new number.
  // *slept tells whether the thread went to sleep for it.
  uint32_t AwaitRound(uint32_t seen, bool* slept) {
    const auto moved = [this, seen] { return round_.load(std::memory_order_acquire) != seen; };
    *slept = false;
    if (!watch(watch_ns_.load(std::memory_order_relaxed), moved)) {
      while (!moved()) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (round_.load(std::memory_order_seq_cst) == seen) {
          sleep_while(&round_, seen);
          *slept = true;
        }
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    return round_.load(std::memory_order_acquire);
  }

  // A worker that slept until the round moved on passes the wake-up on to
  // threads still asleep, while the round is open for them to join.
  void PassWakeOn() {
    if ((joined_.load(std::memory_order_relaxed) & kClosed) != 0) return;
    if (sleepers_.load(std::memory_order_seq_cst) > 0) wake(&round_, kWakesPassedOn);
  }

  // Worker `part` takes part in loops of more than `part` threads.
  void WorkerMain(uint32_t seen, int part) {
#if defined(__linux__)
    tids_[part - 1].store(static_cast<int32_t>(gettid()), std::memory_order_relaxed);
#endif
    in_loop_ = true;  // a loop started by an item runs on its thread alone
    for (;;) {
      bool slept = false;
      seen = AwaitRound(seen, &slept);
      if (stop_.load(std::memory_order_acquire)) return;
      if (slept) PassWakeOn();
      if (!Join()) continue;
      // The count of the loop joined, read once in it.
      if (part < parts_) Drain(part);
      Leave();
    }
  }

  void Stop() {
    if (workers_.empty()) return;
    stop_.store(true, std::memory_order_release);
    round_.fetch_add(1, std::memory_order_seq_cst);
    wake_all(&round_);
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  std::mutex caller_;  // one loop at a time
  std::mutex failure_lock_;
  std::exception_ptr failure_;  // the first exception of the current loop
  std::vector<std::thread> workers_;
  // Each on its own cache line: the workers watch the round number while
  // the join count changes with every join and leave.
  alignas(64) std::atomic<uint32_t> round_{0};
  alignas(64) std::atomic<uint32_t> joined_{kClosed};  // workers in the round, kClosed once closed
  alignas(64) std::atomic<uint32_t> sleepers_{0};      // workers asleep on the round number
  std::atomic<uint32_t> caller_sleeps_{0};
  std::atomic<int64_t> watch_ns_{0};  // how long an idle worker watches
  std::atomic<bool> stop_{false};
  // The current loop, written before the round opens.
  void (*run_)(void*, int64_t, int64_t) = nullptr;
  void* context_ = nullptr;
  int64_t chunk_ = 1;
  int parts_ = 1;
  // The parts of the current loop, each on its own cache line: [next, end)
  // not yet taken.
  struct alignas(64) SPart {
    std::atomic<int64_t> next{0};
    int64_t end = 0;
  };
  std::unique_ptr<SPart[]> parts_at_;
  std::unique_ptr<std::atomic<int32_t>[]> tids_;  // worker k's thread id at [k - 1], once it runs
  CThreadPlacement placement_;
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
  // The solver's own threads count in the load while they watch, so the
  // machine is taken as busy only beyond a load of its cores.
  return std::isfinite(load) && load < cores + 1.0 ? kWatchNs : 0;
}

int64_t schedstat_run_delay_ns(const char* text) {
  if (text == nullptr) return -1;
  char* end = nullptr;
  errno = 0;
  std::strtoll(text, &end, 10);
  if (errno != 0 || end == text) return -1;
  const char* second = end;
  const long long delay = std::strtoll(second, &end, 10);
  if (errno != 0 || end == second || delay < 0) return -1;
  return delay;
}

bool pool_pinning_allowed(int threads, int pool_threads, int allowed_cpus, int cores, double load) {
  if (threads <= 1 || pool_threads > allowed_cpus) return false;
  // The solver's own threads count in the load while they run or watch, so
  // up to a load of the cores the machine has a core for each of them.
  return std::isfinite(load) && load < cores;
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
