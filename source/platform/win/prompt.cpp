/*
 * Answers message boxes and file dialogs without showing a window, and records them on stderr and
 * in a log. MessageBoxW asks the installed sink or, without one, this module's headless sink,
 * which takes a scripted answer if it fits and the default button otherwise. File dialogs have a
 * script of their own and do not go through the sink. Script, log and sink are reached through the
 * qvsys_ calls.
 */
#include "platform/win/prompt.h"

#include <cstdio>

#include "platform/system/qvsystem.h"
#include "platform/win/wtext.h"

namespace {

constexpr size_t kLogLimit = 1000;

// The script, the log and the installed sink are process-wide
// (libqvsystem.so): a prompt shown by any module of the process is
// answered from the one script and recorded in the one log. The sink is
// kept there as an opaque pointer; null stands for the headless sink.
class HeadlessSink : public qv::PromptSink {
 public:
  // Drops the scripted flag, which the sink interface cannot return; MessageBoxW calls answer()
  // directly for this module's own sink to get it.
  int ask(const qv::Prompt& prompt) override {
    bool scripted = false;
    return answer(prompt, scripted);
  }
  int answer(const qv::Prompt& prompt, bool& scripted) {
    const std::vector<int> buttons = qv::prompt_buttons(prompt.type);
    scripted = false;
    int32_t answer = 0;
    // A scripted answer counts only if the prompt has that button. IDYES for a plain OK box is
    // passed over, and the default IDOK is returned with `scripted` still false.
    if (qvsys_prompt_script_pop(&answer)) {
      for (int b : buttons) {
        if (b == answer) {
          scripted = true;
          return answer;
        }
      }
    }
    return qv::prompt_default_answer(prompt.type);
  }
};

HeadlessSink headless;

// Callback for prompt_log(), whose vector arrives as `context`. The texts are copied into the
// Prompt, so the returned log does not depend on the visited entries.
void collect(void* context, const wchar_t* caption, const wchar_t* text, uint32_t type, int32_t answer,
             int32_t scripted) {
  qv::Prompt p;
  p.caption = caption;
  p.text = text;
  p.type = type;
  p.answer = answer;
  p.scripted = scripted != 0;
  static_cast<std::vector<qv::Prompt>*>(context)->push_back(std::move(p));
}

const char* answer_name(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

}  // namespace

namespace qv {

// The order is that of the buttons in the box, because prompt_default_answer() indexes into it.
// The list is never empty: an unknown type counts as a plain OK box.
std::vector<int> prompt_buttons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// MB_YESNOCANCEL with MB_DEFBUTTON2 (0x100) gives index 1 and so IDNO. An index beyond the last
// button, such as MB_DEFBUTTON3 on an OK box, falls back to the first.
int prompt_default_answer(UINT type) {
  const std::vector<int> buttons = prompt_buttons(type);
  const size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

// The headless sink of this module stands for "none installed"; another
// module's headless sink, handed in, works the same but counts as a sink
// of its own (its answers are then marked scripted).
PromptSink* set_prompt_sink(PromptSink* sink) {
  // The result is never null, and handing it back later restores the earlier state, since
  // &headless is turned into null again.
  void* previous = qvsys_prompt_sink_exchange(sink == &headless ? nullptr : sink);
  return previous != nullptr ? static_cast<PromptSink*>(previous) : &headless;
}

void prompt_script_answer(int answer) { qvsys_prompt_script_push(answer); }

void prompt_clear_script() { qvsys_prompt_script_clear(); }

std::vector<Prompt> prompt_log() {
  std::vector<Prompt> log;
  qvsys_prompt_log_visit(collect, &log);
  return log;
}

void prompt_clear_log() { qvsys_prompt_log_clear(); }

// A message that needs no answer, logged as an OK box answered with IDOK and not scripted.
// Failures are swallowed so that a note cannot disturb its caller.
void prompt_note(const std::wstring& caption, const std::wstring& text) {
  try {
    std::fprintf(stderr, "[%s] %s\n", to_utf8(caption).c_str(), to_utf8(text).c_str());
    qvsys_prompt_log_append(caption.c_str(), text.c_str(), MB_OK, IDOK, 0, kLogLimit);
  } catch (...) {
  }
}

void prompt_script_file(const std::wstring& path) { qvsys_prompt_file_push(path.c_str()); }

void prompt_clear_file_script() { qvsys_prompt_file_clear(); }

bool prompt_file_dialog(const FileDialog& dialog, std::wstring* path) {
  try {
    std::wstring chosen;
    const bool scripted = qvsys_prompt_file_pop(
        [](void* context, const wchar_t* text) { *static_cast<std::wstring*>(context) = text; }, &chosen);
    // A scripted empty path means Cancel and is logged as scripted; with no script entry the
    // answer is Cancel too, but marked as default. `path` is written only on success.
    const bool ok = scripted && !chosen.empty();
    const std::wstring caption = dialog.open ? L"Open" : L"Save As";
    const std::wstring text = dialog.filter + L" in " + dialog.initialFolder + L": " + dialog.fileName +
                              (ok ? L" -> " + chosen : std::wstring());
    const int answer = ok ? IDOK : IDCANCEL;
    std::fprintf(stderr, "[%s] %s -> %s%s\n", to_utf8(caption).c_str(), to_utf8(text).c_str(), answer_name(answer),
                 scripted ? "" : " (default)");
    qvsys_prompt_log_append(caption.c_str(), text.c_str(), MB_OKCANCEL, answer, scripted ? 1 : 0, kLogLimit);
    if (ok && path != nullptr) *path = chosen;
    return ok;
  } catch (...) {
    return false;
  }
}

}  // namespace qv

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  try {
    qv::Prompt prompt;
    prompt.caption = caption ? caption : L"Error";
    prompt.text = text ? text : L"";
    prompt.type = type;
    auto* sink = static_cast<qv::PromptSink*>(qvsys_prompt_sink());
    if (sink) {
      prompt.answer = sink->ask(prompt);
      // Whatever an installed sink answers is marked scripted; only the headless branch can report
      // a default.
      prompt.scripted = true;
    } else {
      prompt.answer = headless.answer(prompt, prompt.scripted);
    }
    std::fprintf(stderr, "[%s] %s -> %s%s\n", qv::to_utf8(prompt.caption).c_str(),
                 qv::to_utf8(prompt.text).c_str(), answer_name(prompt.answer),
                 prompt.scripted ? "" : " (default)");
    qvsys_prompt_log_append(prompt.caption.c_str(), prompt.text.c_str(), prompt.type, prompt.answer,
                            prompt.scripted ? 1 : 0, kLogLimit);
    return prompt.answer;
  } catch (...) {
    // An exception, even one thrown by the sink, must not reach the caller of a message box, so it
    // still gets a button that the box has.
    return qv::prompt_default_answer(type);
  }
}
