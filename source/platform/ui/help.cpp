/*
 * Looks up a help topic's page in a text index beside the help file and reports the topic number
 * and page in a note, returning no window handle.
 */
#include "platform/ui/help.h"

#include <fstream>
#include <sstream>

#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

namespace qv::ui {

namespace {

// "Tevlor.chm" -> "Tevlor.topics", beside it.
std::wstring IndexPath(const std::wstring& helpFile) {
  const size_t slash = helpFile.find_last_of(L"\\/");
  // A dot counts only after the last slash; in "a.b/help" it belongs to the folder.
  const size_t dot = helpFile.rfind(L'.');
  const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  return (hasExtension ? helpFile.substr(0, dot) : helpFile) + L".topics";
}

}  // namespace

std::wstring HelpTopicPage(const std::wstring& helpFile, int32_t topic) {
  std::ifstream index(to_posix_path(IndexPath(helpFile)));
  std::string line;
  while (std::getline(index, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long id = 0;
    std::string page;
    // A line not starting with a number and a page is skipped; the first matching id wins.
    if (fields >> id >> page && id == topic) return from_utf8(page);
  }
  return {};
}

HWND HtmlHelpW(HWND, const std::wstring& helpFile, UINT command, uintptr_t data) {
  if (command != HH_HELP_CONTEXT) return nullptr;
  const auto topic = static_cast<int32_t>(data);
  std::wstring text = L"help topic " + std::to_wstring(topic);
  const std::wstring page = HelpTopicPage(helpFile, topic);
  // A missing index or topic leaves the page empty, and the note gives the number alone.
  if (!page.empty()) text += L": " + page;
  prompt_note(L"Help", text);
  return nullptr;
}

}  // namespace qv::ui
