// Windows that exist only as message receivers: a client registers a
// callback and gets a window handle; SendMessageW calls that callback on
// the sending thread and returns its answer, as a sent (not posted) message
// does. No message loop is involved.
//
// A handle must work in every module of the process: a client hands it to
// a private copy of a library, which links its own copy of this layer. So
// the handle is the registry entry itself, checked by a signature that
// DestroyWindow clears, rather than a key into one module's table.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// A new message window that answers through `procedure`; null for a null
// procedure. `user` is kept for the procedure (GetWindowUserData).
HWND CreateMessageWindow(WNDPROC procedure, void* user);
// Ends the window: later messages to it are not delivered. FALSE for a
// handle that is not a live window.
BOOL DestroyWindow(HWND window);
// TRUE while the window exists.
BOOL IsWindow(HWND window);
void* GetWindowUserData(HWND window);
// The thread that created the window (its messages are posted to that
// thread's queue), and the process id when asked; 0 for a dead window.
DWORD GetWindowThreadProcessId(HWND window, DWORD* process);
// The procedure's answer, or 0 when the window does not exist.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
