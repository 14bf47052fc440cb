#include "post/dialogs/DialogKeys.h"

BOOL RouteReturnAndEscape(const MSG* msg, const std::function<void()>& onReturn,
                          const std::function<void()>& onEscape) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->wParam == qv::ui::VK_RETURN) {
    onReturn();
    return TRUE;
  }
  if (msg->wParam == qv::ui::VK_ESCAPE) {
    onEscape();
    return TRUE;
  }
  return FALSE;
}
