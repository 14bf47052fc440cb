#include "post/core/HelpTopics.h"

#include "common/runtime/qvutil_msg.h"
#include "platform/ui/help.h"

void ShowHelpContext(int32_t contextId) {
  // Headless the thread has no main window: the viewer opens without an
  // owner.
  qv::ui::HtmlHelpW(nullptr, GetHelpFilePath(), qv::ui::HH_HELP_CONTEXT, static_cast<uint32_t>(contextId));
}

void ShowPostHelp(int32_t contextId) { ShowHelpContext(contextId); }
