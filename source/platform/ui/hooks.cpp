// Thread hooks; see hooks.h.
#include "platform/ui/hooks.h"

#include "platform/system/qvsystem.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

LRESULT call(void* procedure, int code, WPARAM wparam, LPARAM lparam) {
  return reinterpret_cast<HOOKPROC>(procedure)(code, wparam, lparam);
}

}  // namespace

HHOOK SetWindowsHookExW(int type, HOOKPROC procedure, HINSTANCE module, DWORD threadId) {
  if (type != WH_GETMESSAGE || procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD thread = threadId != 0 ? threadId : GetCurrentThreadId();
  // The handle returned to the caller is the registry's own number cast to a pointer type. It must
  // not be dereferenced; the other functions here cast it back.
  const uintptr_t hook = qvsys_hook_set(thread, type, reinterpret_cast<void*>(procedure), module);
  return reinterpret_cast<HHOOK>(hook);
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
  // Handle 0 asks qvsys_hook_next for the head of the chain, as run_getmessage_hooks does. Without
  // this check a null handle would start the chain again instead of ending it.
  if (hook == nullptr) return 0;
  void* procedure = nullptr;
  const uintptr_t next =
      qvsys_hook_next(GetCurrentThreadId(), WH_GETMESSAGE, reinterpret_cast<uintptr_t>(hook), &procedure);
  return next != 0 ? call(procedure, code, wparam, lparam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  return qvsys_hook_remove(reinterpret_cast<uintptr_t>(hook)) ? TRUE : FALSE;
}

namespace qv::ui {

void run_getmessage_hooks(MSG* msg, UINT remove) {
  void* procedure = nullptr;
  // Only the newest hook is called from here. Older ones run only if it calls CallNextHookEx, so a
  // hook that does not pass on ends the chain.
  if (qvsys_hook_next(GetCurrentThreadId(), WH_GETMESSAGE, 0, &procedure) == 0) return;
  call(procedure, HC_ACTION, remove, reinterpret_cast<LPARAM>(msg));
}

}  // namespace qv::ui
