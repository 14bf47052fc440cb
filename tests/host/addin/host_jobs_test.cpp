// The stand-in host's dispatcher of host-thread jobs.
#include "host/addin/host_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "hostapi/IQVProject.h"

namespace {

using qvhost::CHostJobs;

// A job asked for with Run is carried out on the host's thread, here the test's own thread, which
// called Attach. Called from that thread, a job runs straight away; called from a worker, it
// blocks until the host's thread enters Serve or Detach gives the job up. The two functions below
// play the library's exports, returning 1 or 0, which Run turns into S_OK or E_FAIL. Their counter
// outlives a test, so a test that checks it sets it to 0 first.
std::atomic<int> calls{0};
std::thread::id ranOn;
int32_t Succeeds() {
  ++calls;
  ranOn = std::this_thread::get_id();
  return 1;
}
int32_t Fails() {
  ++calls;
  return 0;
}

TEST(HostJobs, OnTheHostsThreadTheJobRunsAtOnce) {
  calls = 0;
  CHostJobs jobs;
  jobs.Attach(&Succeeds, &Fails);
  EXPECT_EQ(jobs.Run(QV_JOB_CONSTRUCT_BODY), S_OK);
  EXPECT_EQ(jobs.Run(QV_JOB_COLLECT_FACE_TRIANGLES), E_FAIL);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(CHostJobs::IsJob(12) && CHostJobs::IsJob(15));
  EXPECT_FALSE(CHostJobs::IsJob(3) || CHostJobs::IsJob(2));
}

TEST(HostJobs, AWorkersJobWaitsForTheHostsThread) {
  calls = 0;
  CHostJobs jobs;
  jobs.Attach(&Succeeds, nullptr);
  auto worker = std::async(std::launch::async, [&] { return jobs.Run(QV_JOB_CONSTRUCT_BODY); });
  EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // This thread has to keep serving instead of blocking on the future, since the worker's job can
  // finish only here.
  while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    jobs.Serve(std::chrono::milliseconds(10));
  EXPECT_EQ(worker.get(), S_OK);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // An export the library lacks fails its job.
  auto missing = std::async(std::launch::async, [&] { return jobs.Run(QV_JOB_COLLECT_FACE_TRIANGLES); });
  while (missing.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    jobs.Serve(std::chrono::milliseconds(10));
  EXPECT_EQ(missing.get(), E_NOTIMPL);
}

TEST(HostJobs, DetachingReleasesWaitingWorkersWithFailure) {
  calls = 0;
  CHostJobs jobs;
  EXPECT_EQ(jobs.Run(QV_JOB_CONSTRUCT_BODY), E_FAIL);  // never attached
  jobs.Attach(&Succeeds, &Succeeds);
  auto worker = std::async(std::launch::async, [&] { return jobs.Run(QV_JOB_CONSTRUCT_BODY); });
  // The pause lets the worker reach its wait; should it come late, Run after Detach gives the same
  // E_FAIL.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  jobs.Detach();
  EXPECT_EQ(worker.get(), E_FAIL);
  EXPECT_EQ(jobs.Run(QV_JOB_CONSTRUCT_BODY), E_FAIL);
  // The waiting job was dropped, not run late.
  EXPECT_EQ(calls.load(), 0);
}

// The run's outcome ends the host thread's wait at once, whether it comes
// while the host waits or just before; a Wake is used up by one Serve.
TEST(HostJobs, AWakeEndsTheWaitOfServe) {
  CHostJobs jobs;
  jobs.Attach(&Succeeds, &Succeeds);
  // Half of this is the bound below, so a slow machine passes while a lost wake, which would last
  // the full 600 s, fails.
  constexpr auto kLong = std::chrono::seconds(600);
  auto waker = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jobs.Wake();
  });
  auto start = std::chrono::steady_clock::now();
  jobs.Serve(kLong);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLong / 2);
  waker.get();

  jobs.Wake();
  start = std::chrono::steady_clock::now();
  jobs.Serve(kLong);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLong / 2);
  start = std::chrono::steady_clock::now();
  jobs.Serve(std::chrono::milliseconds(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
