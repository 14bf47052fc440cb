/*
 * Answers the colour and folder dialogs from scripts instead of showing windows. Each dialog takes
 * its next scripted answer, falls back to cancelled when there is none, and changes the caller's
 * value only on success. The Script functions queue answers for later prompts, so they must run
 * before the prompt they are meant for.
 */
#include "platform/ui/prompts.h"

#include <cstdio>

#include "platform/system/qvsystem.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

namespace qv::ui {

namespace {
constexpr size_t kLogLimit = 1000;  // as the message boxes' log keeps
}  // namespace

void LogDialogPrompt(const std::wstring& caption, const std::wstring& text, bool answered) {
  // Text conversion can throw, for instance when memory runs out. The exception is dropped so that
  // a failed log entry does not change the outcome of the prompt.
  try {
    const int answer = answered ? IDOK : IDCANCEL;
    std::fprintf(stderr, "[%s] %s -> %s%s\n", to_utf8(caption).c_str(), to_utf8(text).c_str(),
                 answered ? "OK" : "Cancel", answered ? "" : " (default)");
    qvsys_prompt_log_append(caption.c_str(), text.c_str(), MB_OKCANCEL, answer, answered ? 1 : 0, kLogLimit);
  } catch (...) {
  }
}

int CColorDialog::DoModal() {
  COLORREF chosen = m_color;
  if (!PromptColor(&chosen)) return IDCANCEL;
  m_color = chosen;
  return IDOK;
}

bool PromptFolder(const std::wstring& title, const std::wstring& initialFolder, std::wstring* path) {
  std::wstring chosen;
  // The lambda captures nothing, so it can be passed as a plain function pointer; `chosen` reaches
  // it through the context argument.
  const bool scripted = qvsys_prompt_file_pop(
      [](void* context, const wchar_t* text) { *static_cast<std::wstring*>(context) = text; }, &chosen);
  const bool ok = scripted && !chosen.empty();
  LogDialogPrompt(L"Browse for Folder", title + L" in " + initialFolder + (ok ? L" -> " + chosen : std::wstring()),
                  ok);
  if (ok && path != nullptr) *path = chosen;
  return ok && path != nullptr;
}

void ScriptAnswer(EPromptAnswer answer) {
  switch (answer) {
    case EPromptAnswer::kYes: prompt_script_answer(IDYES); break;
    case EPromptAnswer::kNo: prompt_script_answer(IDNO); break;
    case EPromptAnswer::kOk: prompt_script_answer(IDOK); break;
    case EPromptAnswer::kCancel: prompt_script_answer(IDCANCEL); break;
  }
}

void ScriptPath(const std::wstring& path) { prompt_script_file(path); }

void ClearPromptScripts() {
  // Folder prompts draw on the file script, so clearing that covers them too.
  prompt_clear_script();
  prompt_clear_file_script();
  ClearDialogScript();
}

}  // namespace qv::ui
