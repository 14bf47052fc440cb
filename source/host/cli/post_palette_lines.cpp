/*
 * Turns the words of an OnPalette line into a page number and activates that page in the active
 * dialog. ParsePaletteLine looks only at the line, so a bad word is refused before any dialog is
 * driven. ShowPalettePage opens nothing itself, so the sheet must already be up when it runs.
 */
#include "host/cli/post_palette_lines.h"

#include <cerrno>
#include <cstdlib>

#include "host/cli/tevlor_args.h"
#include "platform/ui/ui_driver.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

constexpr int32_t kPageCount = 8;

}  // namespace

bool ParsePaletteLine(const SLine& line, int32_t* page, std::string* reason) {
  *page = 0;
  for (const SWord& word : line.args) {
    if (!word.keyed || word.key != "page") {
      *reason = "line \"" + line.text + "\": OnPalette asks for nothing of the name \"" +
                (word.keyed ? word.key : word.text) + "\"";
      return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word.text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so 3x leaves end at the x and is refused.
    // Empty text would read as 0, hence its own test.
    if (word.text.empty() || *end != '\0' || errno != 0 || value < 0 || value >= kPageCount) {
      *reason = "line \"" + line.text + "\": page=" + word.text + " is no page of the display sheet (0 to 7)";
      return false;
    }
    *page = static_cast<int32_t>(value);
  }
  return true;
}

int ShowPalettePage(int32_t page, std::string* reason) {
  qv::ui::SUiRequest request;
  request.verb = static_cast<int32_t>(qv::ui::EUiVerb::kPage);
  request.id = page;
  const qv::ui::SUiResult result = qv::ui::DriveActiveDialog(request);
  if (result.outcome == qv::ui::EUiOutcome::kDone) return kExitDone;
  *reason = result.outcome == qv::ui::EUiOutcome::kNoDialog ? std::string("OnPalette: no display sheet is open")
                                                            : "OnPalette: " + qv::to_utf8(result.text);
  return kExitFailed;
}

}  // namespace tevlor::post
