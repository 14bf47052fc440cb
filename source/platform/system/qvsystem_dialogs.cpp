// The scripts of modal dialogs, once per process (see qvsystem.h), so
// that the host can answer a dialog that another module shows.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/qvsystem.h"

namespace {

// One scripted action inside a dialog. The text is an owned copy, so a script outlives the buffers
// its caller built it from.
struct SStep {
  int32_t action;
  int32_t id;
  int32_t index;
  std::wstring text;
};
using SShowing = std::vector<SStep>;

// Each template id maps to a first-in, first-out queue of showings, and one showing is the whole
// list of steps played for a single appearance of that dialog.
struct SScripts {
  std::mutex lock;
  std::map<int32_t, std::deque<SShowing>> showings;
};

// The local static is built on the first call, which C++ makes thread-safe, so no module has to
// set it up.
SScripts& scripts() {
  static SScripts s;
  return s;
}

}  // namespace

QVSYS_API void qvsys_dialog_script_push(int32_t template_id, const qvsys_dialog_step* steps, size_t count) {
  // The copy is built before the lock is taken, which keeps the allocations for the steps outside
  // it. Null steps or a zero count still queue an empty showing, which a later pop reports as 1
  // with no steps taken.
  SShowing showing;
  for (size_t i = 0; steps != nullptr && i < count; ++i)
    showing.push_back({steps[i].action, steps[i].id, steps[i].index,
                       steps[i].text != nullptr ? std::wstring(steps[i].text) : std::wstring()});
  SScripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  s.showings[template_id].push_back(std::move(showing));
}

QVSYS_API int qvsys_dialog_script_pop(int32_t template_id, qvsys_dialog_step_taker take, void* context) {
  // The showing is moved out under the lock and played after the lock is released, so `take` may
  // itself push or pop scripts without deadlocking on the non-recursive mutex.
  SShowing showing;
  {
    SScripts& s = scripts();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.showings.find(template_id);
    if (found == s.showings.end() || found->second.empty()) return 0;
    showing = std::move(found->second.front());
    found->second.pop_front();
    // Dropping the emptied queue keeps the map to templates that still have showings waiting.
    if (found->second.empty()) s.showings.erase(found);
  }
  for (const SStep& step : showing) {
    // The text pointer refers to the local showing, so it is good only during the call; a taker
    // that needs it later must copy it.
    const qvsys_dialog_step out{step.action, step.id, step.index, step.text.c_str()};
    if (take != nullptr) take(context, &out);
  }
  return 1;
}

// Counts showings, not steps: two pushes of three steps each give 2.
QVSYS_API size_t qvsys_dialog_script_count(int32_t template_id) {
  SScripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.showings.find(template_id);
  return found == s.showings.end() ? 0 : found->second.size();
}

QVSYS_API void qvsys_dialog_script_clear(void) {
  SScripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  s.showings.clear();
}

// --- the open dialogs ---

namespace {

struct SOpenDialogs {
  std::mutex lock;
  std::vector<void*> windows;  // bottom first
};

SOpenDialogs& openDialogs() {
  static SOpenDialogs s;
  return s;
}

void removeWindow(std::vector<void*>& windows, void* window) {
  // Continues from the iterator that erase returns, since erasing invalidates the old one, and so
  // removes every occurrence.
  for (auto it = windows.begin(); it != windows.end();) it = *it == window ? windows.erase(it) : it + 1;
}

// The value and colour prompts' scripts.
struct SPromptValues {
  std::mutex lock;
  std::deque<double> values;
  std::deque<uint32_t> colours;
};

SPromptValues& promptValues() {
  static SPromptValues s;
  return s;
}

}  // namespace

QVSYS_API void qvsys_open_dialog_push(void* window) {
  if (window == nullptr) return;
  SOpenDialogs& s = openDialogs();
  std::lock_guard<std::mutex> hold(s.lock);
  // Taking the window out first keeps it in the list once and moves a repeated push to the top:
  // with A, B open, pushing A gives B, A.
  removeWindow(s.windows, window);
  s.windows.push_back(window);
}

QVSYS_API void qvsys_open_dialog_remove(void* window) {
  SOpenDialogs& s = openDialogs();
  std::lock_guard<std::mutex> hold(s.lock);
  // The window may be anywhere in the list, so dialogs need not end in the reverse of their
  // opening order. An unknown window changes nothing.
  removeWindow(s.windows, window);
}

QVSYS_API void* qvsys_open_dialog_top(void) {
  SOpenDialogs& s = openDialogs();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.windows.empty() ? nullptr : s.windows.back();
}

QVSYS_API size_t qvsys_open_dialog_count(void) {
  SOpenDialogs& s = openDialogs();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.windows.size();
}

QVSYS_API void qvsys_prompt_value_push(double value) {
  SPromptValues& s = promptValues();
  std::lock_guard<std::mutex> hold(s.lock);
  s.values.push_back(value);
}

QVSYS_API int qvsys_prompt_value_pop(double* value) {
  SPromptValues& s = promptValues();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) return 0;
  // A null pointer still consumes the value, and on an empty queue the caller's variable is left
  // as it was.
  if (value != nullptr) *value = s.values.front();
  s.values.pop_front();
  return 1;
}

QVSYS_API void qvsys_prompt_color_push(uint32_t colour) {
  SPromptValues& s = promptValues();
  std::lock_guard<std::mutex> hold(s.lock);
  s.colours.push_back(colour);
}

QVSYS_API int qvsys_prompt_color_pop(uint32_t* colour) {
  SPromptValues& s = promptValues();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.colours.empty()) return 0;
  if (colour != nullptr) *colour = s.colours.front();
  s.colours.pop_front();
  return 1;
}

QVSYS_API void qvsys_prompt_values_clear(void) {
  SPromptValues& s = promptValues();
  std::lock_guard<std::mutex> hold(s.lock);
  s.values.clear();
  s.colours.clear();
}
