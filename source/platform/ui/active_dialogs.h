// The process-wide registry of open dialogs: every dialog and sheet is in
// it from opening until it ends, the latest opened on top. The `Ui` lines
// drive the topmost one (the active dialog). Held in libqvsystem.so, so a
// dialog that a private library copy opens is the host's active dialog.
// Entries are the dialogs' message windows, which work in every module.
#pragma once

#include <cstddef>

#include "platform/win/window.h"

namespace qv::ui {

void RegisterOpenDialog(HWND window);
void UnregisterOpenDialog(HWND window);
// The topmost open dialog's window; null when none is open.
HWND ActiveDialogWindow();
size_t OpenDialogCount();

}  // namespace qv::ui
