/*
 * Turns key-down messages into calls on the handlers passed in, and answers TRUE once a handler
 * has run so that the caller can stop there.
 */
#include "post/dialogs/DialogKeys.h"

#include "post/core/HelpTopics.h"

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

BOOL RouteReturnToHelpOrOk(qv::ui::CDialog& dialog, const MSG* msg, int32_t helpButton, int32_t helpTopic,
                           const std::function<void()>& onOk, const std::function<void()>& onEscape) {
  return RouteReturnAndEscape(
      msg,
      [&] {
        // The focus is read when Return arrives. Capturing by reference works because the handler
        // runs before this call returns.
        if (dialog.FocusId() == helpButton)
          ShowPostHelp(helpTopic);
        else
          onOk();
      },
      onEscape);
}
