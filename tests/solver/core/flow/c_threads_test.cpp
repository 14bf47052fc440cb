// The solver's thread count from TEVLOR_THREADS, and the two loop forms:
// every item is made once and read in order, whatever the count.
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <cmath>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SolverThreads, TheCountComesFromTheEnvironmentOrTheCores) {
  struct SCase {
    const char* value;
    int cores, expected;
  };
  const SCase cases[] = {
      {nullptr, 8, 8}, {"", 8, 8},      {"1", 8, 1},     {"4", 8, 4},    {"16", 8, 16},
      {"0", 8, 8},     {"-2", 8, 8},    {"abc", 8, 8},   {"3x", 8, 8},   {" 2", 8, 2},
      {"1025", 8, 8},  {"1024", 8, 1024}, {nullptr, 0, 1}, {"x", -1, 1},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(solver_threads_from(c.value, c.cores), c.expected)
        << (c.value != nullptr ? c.value : "unset") << " on " << c.cores << " cores";
}

TEST(SolverThreads, WithoutAUsersCountTheLoadLeavesFewerThreads) {
  struct SCase {
    int cores;
    double load;
    int expected;
  };
  const SCase cases[] = {
      {8, 0.0, 8}, {8, 0.85, 8}, {8, 0.95, 7}, {8, 2.5, 6},  {8, 7.0, 1},  {8, 40.0, 1},
      {8, -1.0, 8}, {1, 0.0, 1}, {0, 0.0, 1}, {4, 1e308, 1}, {8, std::nan(""), 8},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(solver_threads_for_load(c.cores, c.load), c.expected) << c.cores << " cores, load " << c.load;
}

// Idle threads wait awake for the next loop only while the machine has no
// more work than cores (the solver's own waiting threads included).
TEST(SolverThreads, IdleThreadsSleepAtOnceOnABusyMachine) {
  struct SCase {
    int cores;
    double load;
    bool awake;
  };
  const SCase cases[] = {
      {8, 0.0, true}, {8, 8.5, true}, {8, 9.0, false}, {8, 33.0, false}, {1, 1.5, true}, {8, std::nan(""), false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(solver_spin_ns(c.cores, c.load) > 0, c.awake) << c.cores << " cores, load " << c.load;
}

// The pool pins its workers to cores only while every thread of it has a
// core of its own and the machine has no more work than cores.
TEST(SolverThreads, WorkersArePinnedOnlyWhenEachThreadHasACore) {
  struct SCase {
    int threads, pool, allowed, cores;
    double load;
    bool pinned;
  };
  const SCase cases[] = {
      {8, 8, 8, 8, 0.5, true},   {8, 8, 8, 8, 7.9, true},   {8, 8, 8, 8, 8.0, false}, {1, 8, 8, 8, 0.0, false},
      {4, 8, 8, 8, 0.0, true},   {4, 9, 8, 8, 0.0, false},  {4, 4, 2, 8, 0.0, false}, {2, 2, 2, 2, 1.5, true},
      {8, 8, 8, 8, std::nan(""), false}, {8, 8, 0, 8, 0.0, false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(pool_pinning_allowed(c.threads, c.pool, c.allowed, c.cores, c.load), c.pinned)
        << c.threads << " of " << c.pool << " threads, " << c.allowed << " of " << c.cores << " cores, load "
        << c.load;
}

TEST(SolverThreads, TheRunDelayIsTheSchedstatsSecondFigure) {
  struct SCase {
    const char* text;
    int64_t delay;
  };
  const SCase cases[] = {
      {"1234 5678 9\n", 5678}, {"0 0 0", 0}, {"99999999999 123456789012 7", 123456789012}, {"1234", -1},
      {"", -1},                {"x 5 6", -1}, {"12 -5 3", -1},   {nullptr, -1},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(schedstat_run_delay_ns(c.text), c.delay) << (c.text != nullptr ? c.text : "null");
}

#if defined(__linux__)
// The caller is never pinned: after threaded loops it, and a thread it
// starts then, may still run on every core it could before.
TEST(SolverThreads, LoopsLeaveTheCallersCoresAsTheyWere) {
  cpu_set_t before, after, started;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> seen(4096);
    parallel_loop(4096, 4, 32, [&seen](int64_t i) { seen[static_cast<size_t>(i)].fetch_add(1); });
  }
  ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
  std::thread child([&started] { sched_getaffinity(0, sizeof(started), &started); });
  child.join();
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
  EXPECT_TRUE(CPU_EQUAL(&before, &started));
}
#endif

using testsupport::ThreadCount;

// Items of several blocks, read in order with repeats, as the assemblies
// read them: each is made exactly once, holds its own value, and the
// serial sum over them is the same for every count.
TEST(SolverThreads, OrderedItemsAreEachMadeOnceAndReadInOrder) {
  struct SItem {
    int64_t k;
    double value[40];  // items of the assemblies' size: several blocks
  };
  constexpr int64_t n = 30011;
  double sums[3] = {};
  const char* counts[3] = {"1", "3", "8"};
  for (int c = 0; c < 3; ++c) {
    ThreadCount count(counts[c]);
    std::vector<int> made(n, 0);
    auto items = ordered_items<SItem>(n, [&made](int64_t k, SItem* out) {
      ++made[static_cast<size_t>(k)];
      out->k = k;
      out->value[0] = 1.0 / (1.0 + static_cast<double>(k));
    });
    double sum = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      const SItem& a = items[k];
      const SItem& b = items[k];  // read again: not made again
      ASSERT_EQ(a.k, k);
      ASSERT_EQ(&a, &b);
      sum += a.value[0];
    }
    for (int64_t k = 0; k < n; ++k) ASSERT_EQ(made[static_cast<size_t>(k)], 1) << "item " << k << " with " << counts[c];
    sums[c] = sum;
  }
  EXPECT_EQ(sums[1], sums[0]);
  EXPECT_EQ(sums[2], sums[0]);
}

TEST(SolverThreads, ParallelItemsVisitEveryItemOnce) {
  ThreadCount count("4");
  for (const int64_t n : {int64_t{0}, int64_t{1}, kThreadedItemsMin - 1, int64_t{10007}}) {
    std::vector<int> seen(static_cast<size_t>(n), 0);
    parallel_items(n, [&seen](int64_t i) { ++seen[static_cast<size_t>(i)]; });
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << "item " << i << " of " << n;
  }
}

// Short loops one after the other, as a step runs them, with the count
// changing between them (the pool grows, and fewer threads than it holds
// take part): every loop visits each of its items once and is over when
// the call returns.
TEST(SolverThreads, LoopsInQuickSuccessionAreEachCompleteOnReturn) {
  const int counts[] = {2, 8, 3, 1, 5};
  for (int round = 0; round < 2000; ++round) {
    const int threads = counts[round % 5];
    const int64_t n = 1 + (round * 37) % 700;
    std::vector<std::atomic<int>> seen(static_cast<size_t>(n));
    parallel_loop(n, threads, 1 + round % 40, [&seen](int64_t i) { seen[static_cast<size_t>(i)].fetch_add(1); });
    for (int64_t i = 0; i < n; ++i)
      ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << "item " << i << " of loop " << round << " on " << threads;
  }
}

// A loop started by an item of another, or from a second thread while a
// loop runs, runs on its caller's thread alone and does not wait for the
// pool: both end with every item visited once.
TEST(SolverThreads, LoopsInsideLoopsAndFromOtherThreadsRunOnTheirCaller) {
  constexpr int64_t outer = 64, inner = 300;
  std::vector<std::atomic<int>> seen(static_cast<size_t>(outer * inner));
  parallel_loop(outer, 4, 1, [&seen](int64_t i) {
    parallel_loop(inner, 4, 8, [&seen, i](int64_t j) { seen[static_cast<size_t>(i * inner + j)].fetch_add(1); });
  });
  for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << "item " << k;

  std::vector<std::atomic<int>> a(5000), b(5000);
  const auto count_into = [](std::vector<std::atomic<int>>* seen) {
    for (int r = 0; r < 50; ++r)
      parallel_loop(static_cast<int64_t>(seen->size()), 4, 16,
                    [seen](int64_t i) { (*seen)[static_cast<size_t>(i)].fetch_add(1); });
  };
  std::thread other(count_into, &b);
  count_into(&a);
  other.join();
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].load(), 50) << "item " << k;
    ASSERT_EQ(b[k].load(), 50) << "item " << k;
  }
}

// Threads asleep between loops all take part in the next one: the caller
// wakes one and the wake-up passes from thread to thread. Every item waits
// until all eight threads have started one (or a generous time is up), so a
// thread the wake-up misses leaves the loop short of eight.
TEST(SolverThreads, EveryThreadAsleepBetweenLoopsJoinsTheNext) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pool's threads go to sleep
    std::mutex lock;
    std::set<std::thread::id> threads;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    parallel_loop(4 * kThreads, kThreads, 1, [&](int64_t) {
      {
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
      }
      for (;;) {
        {
          std::lock_guard<std::mutex> hold(lock);
          if (threads.size() >= kThreads) return;
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    EXPECT_EQ(threads.size(), static_cast<size_t>(kThreads)) << "round " << round;
  }
}

// An item that throws ends its loop: the caller gets the exception after
// every thread has stopped, and the next loop runs whole.
TEST(SolverThreads, AnItemThatThrowsReachesTheCallerAndThePoolGoesOn) {
  std::atomic<int> after{0};
  EXPECT_THROW(parallel_loop(5000, 4, 8,
                             [&after](int64_t i) {
                               if (i == 2500) throw std::runtime_error("item 2500");
                               after.fetch_add(1);
                             }),
               std::runtime_error);
  EXPECT_LT(after.load(), 5000);
  std::vector<std::atomic<int>> seen(5000);
  parallel_loop(5000, 4, 8, [&seen](int64_t i) { seen[static_cast<size_t>(i)].fetch_add(1); });
  for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << "item " << k;
}

}  // namespace
