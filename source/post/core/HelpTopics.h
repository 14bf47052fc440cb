// Help topics: the product help at a topic, through the ui/ layer's help
// viewer (platform/ui/help.h), with the calling thread's main window as
// owner when it has one (headless: none).
#pragma once

#include <cstdint>

// Opens the product help file at the topic; the viewer's answer is not
// used and nothing is reported.
void ShowHelpContext(int32_t contextId);
// The module's help command: the same topic of the same file.
void ShowPostHelp(int32_t contextId);
