/*
 * Forwards the dialog registry to the process-wide list in qvsystem, where windows travel as
 * untyped pointers and come back as HWND.
 */
#include "platform/ui/active_dialogs.h"

#include "platform/system/qvsystem.h"

namespace qv::ui {

void RegisterOpenDialog(HWND window) { qvsys_open_dialog_push(window); }

void UnregisterOpenDialog(HWND window) { qvsys_open_dialog_remove(window); }

HWND ActiveDialogWindow() { return static_cast<HWND>(qvsys_open_dialog_top()); }

size_t OpenDialogCount() { return qvsys_open_dialog_count(); }

}  // namespace qv::ui
