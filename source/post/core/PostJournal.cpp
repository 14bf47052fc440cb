// The module's journal (see PostJournal.h).
#include "post/core/PostJournal.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/runtime/qvutil_text.h"
#include "platform/win/environment.h"

// A message of 1023 characters passes unchanged. One of 1024 keeps its first 1023 and the newline
// takes the last place, so the result never exceeds 1024.
std::string PostJournalText(const std::string& message) {
  if (message.size() < kPostJournalBuffer) return message;
  return message.substr(0, kPostJournalBuffer - 1) + "\n";
}

namespace {

std::string format_message(const char* fmt, va_list args) {
  // The measuring pass uses up its argument list, so it works on a copy and leaves `args` intact
  // for the real formatting.
  va_list probe;
  va_copy(probe, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  // Covers both an empty message and a formatting error, which is negative.
  if (needed <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
  return std::string(buffer.data(), static_cast<size_t>(needed));
}

void append_to_journal(const std::wstring& folder, const std::string& text) {
  const std::wstring path = folder + L"/global_qvpost.txt";
  FILE* file = m_wfopen(path.c_str(), "at");
  if (!file) return;
  // The text is passed as an argument, not as the format, so a percent sign in it is written as it
  // stands.
  std::fprintf(file, "%s", text.c_str());
  std::fclose(file);
}

}  // namespace

void PostJournal(const char* fmt, ...) {
  if (!fmt) return;
  const std::optional<std::wstring> folder = qv::get_env(L"QVPOSTJOURNAL");
  if (!folder) return;
  try {
    va_list args;
    va_start(args, fmt);
    const std::string message = format_message(fmt, args);
    va_end(args);
    append_to_journal(*folder, PostJournalText(message));
  } catch (...) {
    // A journal line is diagnostic only: losing one never stops the caller.
  }
}
