// The host's own thread; see host_thread.h.
#include "common/services/host_thread.h"

#include <atomic>
#include <thread>

#include "common/services/c_terminal.h"

namespace {

// The default id belongs to no thread.
std::atomic<std::thread::id> HostThreadId{};

}  // namespace

void record_host_thread() { HostThreadId.store(std::this_thread::get_id()); }

void forget_host_thread() { HostThreadId.store(std::thread::id{}); }

bool on_host_thread() { return HostThreadId.load() == std::this_thread::get_id(); }

bool send_host_job(int32_t code) {
  IQVProject* project = Terminal.GetProject();
  if (project == nullptr) return false;
  const HRESULT hr = project->SetState(code);
  Terminal.RemarshalMonitor();
  return hr == S_OK;
}
