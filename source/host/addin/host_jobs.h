// Host-thread jobs of the project's state method (codes 12 and 15).
//
// The host's geometry may be used on the host's own thread only, so a
// worker of the run library that needs it sends a job code through the
// state method. Called on the host's thread, the job runs at once: the
// host calls the run library's export for the code (ConstructBody,
// CollectFaceTriangles). Called on any other thread, the job is queued and
// the caller blocks until the host's thread, serving the queue while the
// run goes on, has called the export. Either way the state method answers
// with the export's outcome.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win/dynlib.h"
#include "platform/win/wintypes.h"

namespace qvhost {

class CHostJobs {
 public:
  using JobFn = int32_t (*)();

  // True for the codes this dispatcher runs.
  static bool IsJob(int32_t code);

  // Records the calling thread as the host's thread and resolves the
  // exports of the run library; a missing export fails its job.
  void Attach(HMODULE library);
  // The same with the job functions given directly.
  void Attach(JobFn constructBody, JobFn collectFaceTriangles);
  // Fails every queued and later job and wakes their callers.
  void Detach();

  // S_OK when the export ran and returned 1; E_FAIL when it returned
  // anything else or the dispatcher is detached; E_NOTIMPL when the library
  // lacks the export.
  HRESULT Run(int32_t code);
  // On the host's thread: runs every queued job, waiting up to `wait` for
  // the first one or for a Wake.
  void Serve(std::chrono::milliseconds wait);
  // Ends the wait of the current Serve, or of the next one when none is
  // waiting: the run has news for the host's thread (its outcome), which
  // then need not wait out the rest of its wait.
  void Wake();

 private:
  struct SJob {
    int32_t code;
    HRESULT result;
    bool done;
  };
  HRESULT RunHere(int32_t code) const;

  std::mutex m_lock;
  std::condition_variable m_queued;
  std::condition_variable m_finished;
  std::deque<SJob*> m_queue;
  std::thread::id m_hostThread;
  bool m_attached = false;
  bool m_woken = false;
  JobFn m_constructBody = nullptr;
  JobFn m_collectFaceTriangles = nullptr;
};

}  // namespace qvhost
