// The solver library's entry. On load it records the loading thread as the
// host's thread, creates the module's memory watcher and routes the tracked
// allocator's messages into the solver log; on unload it destroys the
// watcher. The platform loader calls it as the
// library's DllMain.
#include "common/services/c_solver_log.h"
#include "common/runtime/m_alloc.h"
#include "common/services/host_thread.h"
#include "platform/export.h"
#include "platform/win/wintypes.h"

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

void to_solver_log(const char* text) { slv_printf("%s", text); }

}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  try {
    if (reason == kProcessAttach) {
      record_host_thread();
      m_alloc_create_watcher();
      m_alloc_set_error_sink(to_solver_log);
      m_alloc_set_warning_sink(to_solver_log);
    } else if (reason == kProcessDetach) {
      m_alloc_set_error_sink(nullptr);
      m_alloc_set_warning_sink(nullptr);
      m_alloc_destroy_watcher();
      forget_host_thread();
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
