#include "platform/win/prompt.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/win/wtext.h"

namespace {

constexpr size_t kLogLimit = 1000;

std::mutex prompt_mutex;
std::deque<int> script;      // guarded by prompt_mutex
std::deque<qv::Prompt> log;  // guarded by prompt_mutex

class HeadlessSink : public qv::PromptSink {
 public:
  int ask(const qv::Prompt& prompt) override {
    bool scripted = false;
    return answer(prompt, scripted);
  }
  int answer(const qv::Prompt& prompt, bool& scripted) {
    const std::vector<int> buttons = qv::prompt_buttons(prompt.type);
    std::lock_guard<std::mutex> lock(prompt_mutex);
    scripted = false;
    if (!script.empty()) {
      const int answer = script.front();
      script.pop_front();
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
qv::PromptSink* current_sink = nullptr;  // guarded by prompt_mutex; null = headless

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

int prompt_default_answer(UINT type) {
  const std::vector<int> buttons = prompt_buttons(type);
  const size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

PromptSink* set_prompt_sink(PromptSink* sink) {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  PromptSink* previous = current_sink ? current_sink : &headless;
  current_sink = sink == &headless ? nullptr : sink;
  return previous;
}

void prompt_script_answer(int answer) {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  script.push_back(answer);
}

void prompt_clear_script() {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  script.clear();
}

std::vector<Prompt> prompt_log() {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  return {log.begin(), log.end()};
}

void prompt_clear_log() {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  log.clear();
}

}  // namespace qv

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  try {
    qv::Prompt prompt;
    prompt.caption = caption ? caption : L"Error";
    prompt.text = text ? text : L"";
    prompt.type = type;
    qv::PromptSink* sink = nullptr;
    {
      std::lock_guard<std::mutex> lock(prompt_mutex);
      sink = current_sink;
    }
    if (sink) {
      prompt.answer = sink->ask(prompt);
      prompt.scripted = true;
    } else {
      prompt.answer = headless.answer(prompt, prompt.scripted);
    }
    std::fprintf(stderr, "[%s] %s -> %s%s\n", qv::to_utf8(prompt.caption).c_str(),
                 qv::to_utf8(prompt.text).c_str(), answer_name(prompt.answer),
                 prompt.scripted ? "" : " (default)");
    std::lock_guard<std::mutex> lock(prompt_mutex);
    log.push_back(prompt);
    if (log.size() > kLogLimit) log.pop_front();
    return prompt.answer;
  } catch (...) {
    return qv::prompt_default_answer(type);
  }
}
