// The help viewer stand-in. Headless, showing a help file at a topic
// records "help topic N" in the prompt log (caption "Help"), followed by
// ": PAGE" when the help index beside the file maps the topic to a page.
// The index is the help file's name with the extension ".topics": text
// lines "ID PAGE" ("#" starts a comment). Nothing is started.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

namespace qv::ui {

inline constexpr UINT HH_DISPLAY_TOPIC = 0;
inline constexpr UINT HH_HELP_CONTEXT = 15;

// The viewer's window: always none headless.
HWND HtmlHelpW(HWND owner, const std::wstring& helpFile, UINT command, uintptr_t data);
// The page the help index beside `helpFile` gives the topic; empty when
// there is no index or no entry.
std::wstring HelpTopicPage(const std::wstring& helpFile, int32_t topic);

}  // namespace qv::ui
