#include "platform/win/shell_open.h"

#include <cstdio>

#include "platform/system/qvsystem.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

namespace qv {

namespace {
// The prompt log keeps this many entries, as for the boxes.
constexpr size_t kLogLimit = 1000;
}  // namespace

void ShellOpenDocument(const std::wstring& path) {
  const std::wstring text = L"open " + path;
  try {
    std::fprintf(stderr, "%s\n", to_utf8(text).c_str());
    qvsys_prompt_log_append(L"Shell", text.c_str(), MB_OK, IDOK, 0, kLogLimit);
  } catch (...) {
  }
}

}  // namespace qv
