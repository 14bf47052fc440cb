// Thread hooks. A WH_GETMESSAGE hook of a thread sees every message that
// PeekMessageW or GetMessageW takes on that thread (message_queue.h):
// code HC_ACTION, wParam PM_REMOVE or PM_NOREMOVE, lParam the MSG, which
// the hook may change (a hook that swallows a message empties it). The
// newest hook runs first and passes on with CallNextHookEx. Hooks are held
// once per process, so a module may install a hook that another module's
// pump runs.
#pragma once

#include "platform/ui/message_queue.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wparam, LPARAM lparam);

inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;

// Only WH_GETMESSAGE hooks of one thread (threadId 0: the calling thread)
// are supported: other types, or a null procedure, give null with
// ERROR_INVALID_PARAMETER. `module` is kept for the record.
HHOOK SetWindowsHookExW(int type, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
// Calls the hook after `hook` (the caller's own handle, which may have been
// removed meanwhile) in the calling thread's WH_GETMESSAGE chain and
// answers its answer; 0 at the end of the chain or for a null handle.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
// FALSE when the hook is not installed.
BOOL UnhookWindowsHookEx(HHOOK hook);

namespace qv::ui {

// Runs the calling thread's WH_GETMESSAGE chain on a message, as the
// message functions do.
void run_getmessage_hooks(MSG* msg, UINT remove);

}  // namespace qv::ui
