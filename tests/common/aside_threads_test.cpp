#include "common/runtime/aside_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holds tasks until `count` of them wait at once (false after 10 s: the
// tasks did not run side by side).
class CGate {
 public:
  explicit CGate(int count) : count_(count) {}
  bool Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == count_) all_.notify_all();
    return all_.wait_for(lock, 10s, [this] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int count_, arrived_ = 0;
};

// Starts `count` tasks that wait for each other at a gate, and lets their
// handles go (each waits for its task as it goes); how many met the others,
// or -1 when a task did not start.
int TasksMeetingAtOnce(int count) {
  CGate gate(count);
  std::atomic<int> met{0};
  std::vector<std::unique_ptr<CAsideTask>> tasks;
  for (int k = 0; k < count; ++k) {
    tasks.push_back(std::make_unique<CAsideTask>());
    if (!tasks.back()->Start([&gate, &met] {
          if (gate.Arrive()) ++met;
        }))
      return -1;
  }
  tasks.clear();
  return met.load();
}

TEST(AsideThreads, TasksOneAfterAnotherRunOnOneKeptThread) {
  const int started = aside_threads_started();
  std::vector<std::thread::id> ran;
  for (int k = 0; k < 5; ++k) {
    CAsideTask task;
    std::thread::id id;
    ASSERT_TRUE(task.Start([&id] { id = std::this_thread::get_id(); }));
    EXPECT_TRUE(task.Wait());
    ran.push_back(id);
  }
  EXPECT_EQ(aside_threads_started(), started + (started == 0 ? 1 : 0));
  for (const std::thread::id& id : ran) {
    EXPECT_EQ(id, ran.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_GE(aside_threads_parked(), 1);
}

TEST(AsideThreads, TasksAtTheSameTimeEachHaveAThread) {
  constexpr int kTasks = 4;
  EXPECT_EQ(TasksMeetingAtOnce(kTasks), kTasks);
  EXPECT_GE(aside_threads_parked(), kTasks);
}

TEST(AsideThreads, AThrowingTaskFailsItsWaitAndTheThreadServesTheNext) {
  CAsideTask failing;
  ASSERT_TRUE(failing.Start([] { throw std::runtime_error("refused"); }));
  EXPECT_FALSE(failing.Wait());
  EXPECT_FALSE(failing.Started());
  const int started = aside_threads_started();
  bool ran = false;
  CAsideTask next;
  ASSERT_TRUE(next.Start([&ran] { ran = true; }));
  EXPECT_TRUE(next.Wait());
  EXPECT_TRUE(ran);
  EXPECT_EQ(aside_threads_started(), started);
}

TEST(AsideThreads, AHandleRunsOneTaskAtATime) {
  CAsideTask task;
  EXPECT_TRUE(task.Wait());  // none started: nothing to wait for
  EXPECT_FALSE(task.Start(nullptr));
  std::atomic<bool> release{false};
  ASSERT_TRUE(task.Start([&release] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  }));
  bool second = false;
  EXPECT_FALSE(task.Start([&second] { second = true; }));
  release = true;
  EXPECT_TRUE(task.Wait());
  EXPECT_FALSE(second);
  ASSERT_TRUE(task.Start([&second] { second = true; }));  // free again once waited for
  EXPECT_TRUE(task.Wait());
  EXPECT_TRUE(second);
}

TEST(AsideThreads, TheHandleWaitsForItsTaskWhenItGoes) {
  std::atomic<bool> finished{false};
  {
    CAsideTask task;
    ASSERT_TRUE(task.Start([&finished] {
      std::this_thread::sleep_for(20ms);
      finished = true;
    }));
  }
  EXPECT_TRUE(finished.load());
}

TEST(AsideThreads, NoMoreThanTheMostStayParkedAfterABurst) {
  constexpr int kTasks = kAsideParkedMost + 6;
  EXPECT_EQ(TasksMeetingAtOnce(kTasks), kTasks);
  EXPECT_EQ(aside_threads_parked(), kAsideParkedMost);
  // The threads that ended are joined as the next task starts; it runs.
  CAsideTask after;
  bool ran = false;
  ASSERT_TRUE(after.Start([&ran] { ran = true; }));
  EXPECT_TRUE(after.Wait());
  EXPECT_TRUE(ran);
}

}  // namespace
