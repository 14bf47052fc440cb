// Host-thread jobs of the project's state method; see host_jobs.h.
#include "host/addin/host_jobs.h"

#include "hostapi/IQVProject.h"

namespace qvhost {

bool CHostJobs::IsJob(int32_t code) { return code == QV_JOB_CONSTRUCT_BODY || code == QV_JOB_COLLECT_FACE_TRIANGLES; }

void CHostJobs::Attach(HMODULE library) {
  Attach(reinterpret_cast<JobFn>(GetProcAddress(library, "ConstructBody")),
         reinterpret_cast<JobFn>(GetProcAddress(library, "CollectFaceTriangles")));
}

void CHostJobs::Attach(JobFn constructBody, JobFn collectFaceTriangles) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_hostThread = std::this_thread::get_id();
  m_constructBody = constructBody;
  m_collectFaceTriangles = collectFaceTriangles;
  m_attached = true;
}

void CHostJobs::Detach() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_attached = false;
  // Each entry points at a job on the stack of a caller blocked in Run. The outcome is set before
  // the notify, and since the lock is held, no caller can return and end its job during this loop.
  for (SJob* job : m_queue) {
    job->result = E_FAIL;
    job->done = true;
  }
  m_queue.clear();
  m_finished.notify_all();
}

HRESULT CHostJobs::RunHere(int32_t code) const {
  const JobFn job = code == QV_JOB_CONSTRUCT_BODY ? m_constructBody : m_collectFaceTriangles;
  if (job == nullptr) return E_NOTIMPL;
  return job() == 1 ? S_OK : E_FAIL;
}

HRESULT CHostJobs::Run(int32_t code) {
  std::unique_lock<std::mutex> hold(m_lock);
  if (!m_attached) return E_FAIL;
  if (std::this_thread::get_id() == m_hostThread) {
    // The lock is not recursive, so it is let go first: an export that came back into Run on this
    // thread would otherwise deadlock.
    hold.unlock();
    return RunHere(code);
  }
  SJob job{code, E_FAIL, false};
  // The queue holds a bare pointer to this local, which stays valid because the wait below ends
  // only once the job is done.
  m_queue.push_back(&job);
  m_queued.notify_all();
  m_finished.wait(hold, [&job] { return job.done; });
  return job.result;
}

void CHostJobs::Serve(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_queued.wait_for(hold, wait, [this] { return !m_queue.empty() || m_woken; });
  // Taking the flag here lets one Wake end one wait, including a Wake that came before Serve
  // began.
  m_woken = false;
  while (!m_queue.empty() && m_attached) {
    SJob* job = m_queue.front();
    m_queue.pop_front();
    // The job is off the queue by now, so a Detach while it runs leaves it alone and the caller
    // gets the export's own outcome.
    hold.unlock();
    const HRESULT result = RunHere(job->code);
    hold.lock();
    job->result = result;
    job->done = true;
    m_finished.notify_all();
  }
}

void CHostJobs::Wake() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_woken = true;
  m_queued.notify_all();
}

}  // namespace qvhost
