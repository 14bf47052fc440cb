// The worker pool of the trajectory runs: the worker count from setting
// 109, one job per worker per round, done reported when a job throws,
// workers kept between requests (rounds after any pause or none, workers
// that sleep once no round comes), thread-start failures and teardown that
// leave no thread behind.
#include "viewer/paths/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Threads of this process now.
int ThreadsNow() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A joined thread can still be listed for a moment: the join returns when
// the thread clears its id, a little before the kernel drops its entry.
// The count once it reads `expected`, or after two seconds whatever it is.
int ThreadsSettledAt(int expected) {
  int n = ThreadsNow();
  for (int k = 0; k < 200 && n != expected; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadsNow();
  }
  return n;
}

// Threads of this process once a pool has run: a sanitizer's own
// background thread, started with the first thread, is counted in. Read
// when three counts 10 ms apart agree, so no joined worker is counted.
int BaselineThreads() {
  CWorkerPool warm;
  if (warm.Start(2)) warm.Run([](int32_t) {});
  warm.Stop();
  int n = ThreadsNow();
  for (int same = 0, k = 0; same < 2 && k < 200; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int m = ThreadsNow();
    same = m == n ? same + 1 : 0;
    n = m;
  }
  return n;
}

TEST(WorkerPool, CountForSettingIsClampedToOneThroughSixtyFour) {
  const struct {
    int32_t setting, workers;
  } cases[] = {{INT_MIN, 1}, {-5, 1}, {-1, 1}, {0, 1}, {1, 2}, {7, 8}, {63, 64}, {64, 64}, {1000000, 64}, {INT_MAX, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(CWorkerPool::CountForSetting(c.setting), c.workers);
  }
}

TEST(WorkerPool, EveryWorkerRunsTheJobOnceARoundOnTheSameThreads) {
  CWorkerPool pool;
  ASSERT_TRUE(pool.Start(6));
  ASSERT_EQ(pool.Count(), 6);
  std::mutex lock;
  std::vector<std::vector<std::thread::id>> seen(6);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(pool.Run([&](int32_t i) {
      std::lock_guard<std::mutex> hold(lock);
      seen[size_t(i)].push_back(std::this_thread::get_id());
    }));
  }
  std::set<std::thread::id> distinct;
  for (const auto& ids : seen) {
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_NE(ids[0], std::this_thread::get_id());
    distinct.insert(ids[0]);
  }
  EXPECT_EQ(distinct.size(), 6u);
}

TEST(WorkerPool, DrainsASharedQueueOnceEachWhateverTheWorkerCount) {
  for (int32_t workers : {1, 3, 8, 64}) {
    SCOPED_TRACE(workers);
    CWorkerPool pool;
    ASSERT_TRUE(pool.Start(workers));
    constexpr int kItems = 1000;
    std::vector<std::atomic<int>> taken(kItems);
    std::mutex queue;
    int next = 0;
    ASSERT_TRUE(pool.Run([&](int32_t) {
      for (;;) {
        int k;
        {
          std::lock_guard<std::mutex> hold(queue);
          if (next == kItems) return;
          k = next++;
        }
        taken[size_t(k)].fetch_add(1);
      }
    }));
    for (int k = 0; k < kItems; ++k) ASSERT_EQ(taken[size_t(k)].load(), 1) << k;
  }
}

// A job that throws still reports done: the round ends, says it failed,
// and the pool serves the next round.
TEST(WorkerPool, AThrowingJobReportsDoneAndTheRoundEnds) {
  CWorkerPool pool;
  ASSERT_TRUE(pool.Start(4));
  std::atomic<int> ran{0};
  EXPECT_FALSE(pool.Run([&](int32_t i) {
    ran.fetch_add(1);
    if (i == 2) throw std::runtime_error("trace failed");
  }));
  EXPECT_EQ(ran.load(), 4);
  EXPECT_TRUE(pool.Run([&](int32_t) { ran.fetch_add(1); }));
  EXPECT_EQ(ran.load(), 8);
}

TEST(WorkerPool, FailedThreadStartJoinsTheStartedWorkers) {
  const int before = BaselineThreads();
  for (int32_t k : {1, 3, 5}) {
    SCOPED_TRACE(k);
    CWorkerPool pool;
    worker_pool_fail_start_at(k);
    EXPECT_FALSE(pool.Start(5));
    worker_pool_fail_start_at(0);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(ThreadsSettledAt(before), before);
    EXPECT_FALSE(pool.Run([](int32_t) {}));
  }
}

// A pool kept from one request to the next: the same count keeps its
// threads, another count starts that many anew, and a start that fails
// leaves the pool empty for the next request to start.
TEST(WorkerPool, EnsureKeepsTheWorkersOfTheCountAskedFor) {
  const int before = BaselineThreads();
  CWorkerPool pool;
  const auto threads = [&pool] {
    std::mutex lock;
    std::set<std::thread::id> ids;
    EXPECT_TRUE(pool.Run([&](int32_t) {
      std::lock_guard<std::mutex> hold(lock);
      ids.insert(std::this_thread::get_id());
    }));
    return ids;
  };
  ASSERT_TRUE(pool.Ensure(3));
  const std::set<std::thread::id> first = threads();
  EXPECT_EQ(first.size(), 3u);
  ASSERT_TRUE(pool.Ensure(3));
  EXPECT_EQ(threads(), first);
  EXPECT_EQ(ThreadsSettledAt(before + 3), before + 3);

  ASSERT_TRUE(pool.Ensure(5));
  const std::set<std::thread::id> five = threads();
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(ThreadsSettledAt(before + 5), before + 5);

  worker_pool_fail_start_at(2);
  EXPECT_FALSE(pool.Ensure(2));
  worker_pool_fail_start_at(0);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(ThreadsSettledAt(before), before);
  ASSERT_TRUE(pool.Ensure(0));
  EXPECT_EQ(threads().size(), 1u);
  pool.Stop();
  EXPECT_EQ(ThreadsSettledAt(before), before);
}

// A round the caller takes part in: jobs 0 .. k-1 on the k workers' own
// threads, job k on the calling thread, each once; an empty pool leaves the
// caller job 0 alone.
TEST(WorkerPool, RunWithCallerGivesTheCallerTheLastJob) {
  for (int32_t workers : {0, 1, 5}) {
    SCOPED_TRACE(workers);
    CWorkerPool pool;
    if (workers > 0) {
      ASSERT_TRUE(pool.Start(workers));
    }
    std::mutex lock;
    std::vector<std::vector<std::thread::id>> seen(size_t(workers) + 1);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(pool.RunWithCaller([&](int32_t i) {
        std::lock_guard<std::mutex> hold(lock);
        seen.at(size_t(i)).push_back(std::this_thread::get_id());
      }));
    }
    std::set<std::thread::id> distinct;
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(seen[i].size(), 2u);
      EXPECT_EQ(seen[i][0], seen[i][1]);
      EXPECT_EQ(seen[i][0] == std::this_thread::get_id(), i == size_t(workers));
      distinct.insert(seen[i][0]);
    }
    EXPECT_EQ(distinct.size(), size_t(workers) + 1);
  }
}

// The workers' jobs use the caller's frame: the round returns only once
// they are done, whether the caller's own job or a worker's threw.
TEST(WorkerPool, RunWithCallerWaitsForTheWorkersWhenAJobThrows) {
  CWorkerPool pool;
  ASSERT_TRUE(pool.Start(3));
  for (int32_t thrower : {0, 3}) {
    SCOPED_TRACE(thrower);
    std::atomic<int> finished{0};
    EXPECT_FALSE(pool.RunWithCaller([&](int32_t i) {
      if (i == thrower) throw std::runtime_error("trace failed");
      if (i < 3) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      finished.fetch_add(1);
    }));
    EXPECT_EQ(finished.load(), 3);
    EXPECT_TRUE(pool.RunWithCaller([](int32_t) {}));
  }
}

// Helpers of a round on n workers: n - 1 threads, none for one worker.
TEST(WorkerPool, EnsureHelpersKeepsOneThreadFewerThanTheWorkers) {
  const struct {
    int32_t workers, threads;
  } cases[] = {{1, 0}, {2, 1}, {8, 7}, {0, 0}, {1000000, CWorkerPool::kMaxWorkers - 1}};
  CWorkerPool pool;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workers);
    ASSERT_TRUE(pool.EnsureHelpers(c.workers));
    EXPECT_EQ(pool.Count(), c.threads);
    std::atomic<int> jobs{0};
    EXPECT_TRUE(pool.RunWithCaller([&](int32_t) { jobs.fetch_add(1); }));
    EXPECT_EQ(jobs.load(), c.threads + 1);
  }
}

// Rounds after any pause: right after the last (workers still watching),
// after a pause they may or may not have watched through, and long after
// (workers asleep); on a pool that fits the cores and on one of more
// threads than cores (which never watches). Every round runs every job
// once, on its own thread; a lost start or done signal hangs the test.
TEST(WorkerPool, RoundsAfterAnyPauseRunEveryJobOnce) {
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const int32_t sizes[] = {int32_t(cores) - 1, CWorkerPool::kMaxWorkers};
  const std::chrono::microseconds pauses[] = {std::chrono::microseconds(0), std::chrono::microseconds(150),
                                              std::chrono::microseconds(2500), std::chrono::microseconds(20000)};
  for (int32_t size : sizes) {
    CWorkerPool pool;
    ASSERT_TRUE(pool.Start(size));
    std::vector<std::atomic<int>> runs(size_t(size) + 1);
    std::vector<std::thread::id> threads(size_t(size) + 1);
    int rounds = 0;
    for (auto pause : pauses)
      for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(testing::Message() << size << " workers, pause " << pause.count() << " us, round " << k);
        std::this_thread::sleep_for(pause);
        ASSERT_TRUE(pool.RunWithCaller([&](int32_t i) {
          runs[size_t(i)].fetch_add(1);
          if (rounds == 0) threads[size_t(i)] = std::this_thread::get_id();
          EXPECT_EQ(threads[size_t(i)], std::this_thread::get_id());
        }));
        ++rounds;
        for (int32_t i = 0; i <= size; ++i) ASSERT_EQ(runs[size_t(i)].load(), rounds) << i;
      }
  }
}

// Thousands of rounds back to back, with a job that ends at once: rounds
// that overtake each other or a worker that runs one twice show in the count.
TEST(WorkerPool, BackToBackRoundsCountEveryJob) {
  CWorkerPool pool;
  ASSERT_TRUE(pool.EnsureHelpers(int32_t(std::max(2u, std::thread::hardware_concurrency()))));
  std::atomic<int64_t> jobs{0};
  std::vector<int64_t> perWorker(size_t(pool.Count()) + 1, 0);
  constexpr int kRounds = 5000;
  for (int k = 0; k < kRounds; ++k)
    ASSERT_TRUE(pool.RunWithCaller([&](int32_t i) {
      jobs.fetch_add(1);
      ++perWorker[size_t(i)];
    }));
  EXPECT_EQ(jobs.load(), int64_t(kRounds) * (pool.Count() + 1));
  for (int64_t n : perWorker) EXPECT_EQ(n, kRounds);
}

// CPU seconds of the whole process.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Workers watch for the next round only for a while: a pool kept between
// requests then sleeps and takes no processor time.
TEST(WorkerPool, KeptWorkersSleepBetweenRequests) {
  CWorkerPool pool;
  ASSERT_TRUE(pool.EnsureHelpers(int32_t(std::max(2u, std::thread::hardware_concurrency()))));
  ASSERT_TRUE(pool.RunWithCaller([](int32_t) {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = ProcessSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(ProcessSeconds() - before, 0.05);
}

TEST(WorkerPool, TeardownJoinsEveryWorker) {
  const int before = BaselineThreads();
  {
    CWorkerPool pool;
    ASSERT_TRUE(pool.Start(1000000));
    EXPECT_EQ(pool.Count(), CWorkerPool::kMaxWorkers);
    EXPECT_EQ(ThreadsSettledAt(before + CWorkerPool::kMaxWorkers), before + CWorkerPool::kMaxWorkers);
    ASSERT_TRUE(pool.Run([](int32_t) {}));
  }
  EXPECT_EQ(ThreadsSettledAt(before), before);
  CWorkerPool stopped;
  ASSERT_TRUE(stopped.Start(3));
  stopped.Stop();
  stopped.Stop();
  EXPECT_EQ(stopped.Count(), 0);
  EXPECT_EQ(ThreadsSettledAt(before), before);
}

}  // namespace
