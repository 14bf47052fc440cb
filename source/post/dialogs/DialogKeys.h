// The Return and Escape keys of a modal or modeless dialog, routed to the
// dialog's own handlers.
#pragma once

#include <functional>

#include "platform/ui/dialogs.h"

// For a key-down of Return runs `onReturn`, for one of Escape `onEscape`,
// and says TRUE; says FALSE and runs nothing for any other message and for
// a null one.
BOOL RouteReturnAndEscape(const MSG* msg, const std::function<void()>& onReturn,
                          const std::function<void()>& onEscape);

// As RouteReturnAndEscape, where Return on the dialog's Help button shows
// its help topic and Return anywhere else is the dialog's OK.
BOOL RouteReturnToHelpOrOk(qv::ui::CDialog& dialog, const MSG* msg, int32_t helpButton, int32_t helpTopic,
                           const std::function<void()>& onOk, const std::function<void()>& onEscape);
