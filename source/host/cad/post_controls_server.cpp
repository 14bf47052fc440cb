// The stand-in post-controls server (see post_controls_server.h).
#include "host/cad/post_controls_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/cad/scripted_server.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"

namespace qv::host {

namespace {

// Stands in for the controls a post document reports its progress to: calls go into a shared log,
// and the progress calls redraw one text line through Draw and progress_bar_line. Objects made
// here share the one State(), so script, stop count and log belong to the process, while percent,
// text and line width belong to the object. Stop answers come from StopDue, which compares the
// shared count with the script. SelectResults takes its file from two settings kept outside the
// script and may load it into the document at once.
constexpr int32_t kBarCells = 20;

ScriptedServerState<SPostControlsScript>& State() {
  static ScriptedServerState<SPostControlsScript> state;
  return state;
}

void Record(const std::string& call) { State().record(call); }

std::mutex g_choiceLock;
std::string g_resultsChoice;

// Returns a copy made under the lock, so the caller can go on using the text while another thread
// sets a new choice.
std::string ResultsChoice() {
  std::lock_guard<std::mutex> hold(g_choiceLock);
  return g_resultsChoice;
}

// --- the user who accepts the results dialog ---
std::atomic<bool> g_acceptsOffer{false};

// The selected file loaded into the post document, as the dialog's load does.
void LoadSelection(IDispatch* postDoc, BSTR selection) {
  IPostDoc* doc = nullptr;
  if (postDoc == nullptr || FAILED(postDoc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&doc))) ||
      doc == nullptr)
    return;
  // LoadResults takes the address of a BSTR, so it is given a copy and the caller's selection
  // stays as it is whatever the method does with the pointer.
  BSTR path = SysAllocString(selection);
  const HRESULT hr = doc->LoadResults(&path);
  // The result is only logged: a failed load does not change what SelectResults returns.
  Record("LoadResults " + std::to_string(static_cast<long>(hr)));
  SysFreeString(path);
  doc->Release();
}

// Where the bar goes: the script's stream, or standard error when that is
// a terminal; null draws nothing.
std::FILE* Terminal() {
  std::lock_guard<std::mutex> hold(State().lock);
  if (State().script.terminal != nullptr) return State().script.terminal;
  return isatty(STDERR_FILENO) ? stderr : nullptr;
}

bool StopDue() {
  std::lock_guard<std::mutex> hold(State().lock);
  const int32_t at = State().script.stopAtQuery;
  // Zero has to be ruled out first, since any count would satisfy the comparison. With stopAtQuery
  // 3, counts 1 and 2 answer no, 3 and later answer yes.
  return at > 0 && State().stopQueries >= at;
}

class CPostControls final : public EarlyBoundObject<IQVPostControls> {
 public:
  // Noted only: the document owns these controls, so they hold no
  // reference back to it.
  HRESULT SetPostDoc(IDispatch* postDoc) override {
    Record(postDoc != nullptr ? "SetPostDoc doc" : "SetPostDoc null");
    return S_OK;
  }
  HRESULT ProgressStart(HWND window) override {
    Record(window != nullptr ? "ProgressStart window" : "ProgressStart");
    // Position and text start over but lastWidth_ is kept, so the first draw still pads over a
    // longer line from an earlier run.
    percent_ = 0;
    text_.clear();
    Draw();
    return S_OK;
  }
  // A percent outside 0 to 100 is not taken.
  HRESULT ProgressPosition(LONG percent) override {
    Record("ProgressPosition " + std::to_string(percent));
    // The call is logged before this check, so a refused value appears in the log while the bar
    // keeps its last position.
    if (percent < 0 || percent > 100) return S_FALSE;
    percent_ = percent;
    Draw();
    return S_OK;
  }
  HRESULT ProgressText(BSTR text, LONG endsStep) override {
    text_ = qv::to_utf8(bstr_to_wstring(text));
    Record("ProgressText " + std::to_string(endsStep) + " " + text_);
    Draw();
    return S_OK;
  }
  HRESULT StopPending(VARIANT_BOOL* askAgain) override {
    if (askAgain == nullptr) return E_POINTER;
    *askAgain = VARIANT_FALSE;
    {
      // Only this query advances the count; StopRequested just reads it. The inner block releases
      // the mutex before StopDue locks it again, because one thread must not lock a std::mutex
      // twice.
      std::lock_guard<std::mutex> hold(State().lock);
      ++State().stopQueries;
    }
    if (StopDue()) *askAgain = VARIANT_TRUE;
    Record(std::string("StopPending ") + (*askAgain ? "1" : "0"));
    return S_OK;
  }
  HRESULT StopRequested(VARIANT_BOOL* stop) override {
    if (stop == nullptr) return E_POINTER;
    *stop = StopDue() ? VARIANT_TRUE : VARIANT_FALSE;
    Record(std::string("StopRequested ") + (*stop ? "1" : "0"));
    return S_OK;
  }
  HRESULT SetProgressState(LONG state) override {
    Record("SetProgressState " + std::to_string(state));
    return S_OK;
  }
  // The scripted choice replaces the offered file; no choice cancels.
  HRESULT SelectResults(IDispatch* postDoc, LONG mode, BSTR* selection) override {
    if (selection == nullptr) return E_POINTER;
    const std::string offered = qv::to_utf8(bstr_to_wstring(*selection));
    Record("SelectResults " + std::to_string(mode) + " " + (offered.empty() ? "-" : offered));
    const std::string chosen = ResultsChoice();
    const bool accepts = g_acceptsOffer.load();
    // Going on needs a scripted choice or an accepted, non-empty offer. Otherwise the caller's
    // string is left untouched.
    if (chosen.empty() && !(accepts && !offered.empty())) return S_FALSE;
    if (!chosen.empty()) {
      // The string is both input and output, so the offered one is freed before its pointer is
      // overwritten.
      SysFreeString(*selection);
      *selection = qv::bstr_from_wstring(qv::from_utf8(chosen));
    }
    // With accepting on, a scripted choice is loaded too, not just an accepted offer.
    if (accepts && mode != 1) LoadSelection(postDoc, *selection);
    return S_OK;
  }
  HRESULT ProgressEnd() override {
    Record("ProgressEnd");
    // The line break is owed only after a drawn bar; clearing the flag keeps a second ProgressEnd
    // from adding an empty line.
    if (drawn_) {
      if (std::FILE* out = Terminal()) {
        std::fputc('\n', out);
        std::fflush(out);
      }
      drawn_ = false;
    }
    return S_OK;
  }

 private:
  // The bar rewrites its own line; the line is padded so that a shorter
  // text wipes the longer one before it.
  void Draw() {
    std::FILE* out = Terminal();
    if (out == nullptr) return;
    std::string line = progress_bar_line(percent_, text_);
    // The width is taken before padding. After a 40-character line, one of 30 gets 10 spaces, and
    // the next is measured against 30, not 40.
    const size_t width = line.size();
    if (line.size() < lastWidth_) line.append(lastWidth_ - line.size(), ' ');
    lastWidth_ = width;
    std::fprintf(out, "\r%s", line.c_str());
    std::fflush(out);
    drawn_ = true;
  }

  int32_t percent_ = 0;
  std::string text_;
  size_t lastWidth_ = 0;
  bool drawn_ = false;
};

HRESULT CreateControls(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IQVPostControls* controls = create_post_controls();
  const HRESULT hr = controls->QueryInterface(iid, object);
  // Drops the creator's reference: after success the caller's new reference keeps the object
  // alive, after a failed query nothing does.
  controls->Release();
  return hr;
}

}  // namespace

std::string progress_bar_line(int32_t percent, const std::string& text) {
  // Keeps both cell counts below from going negative, which would turn into huge string lengths.
  const int32_t p = std::clamp(percent, 0, 100);
  // Integer division rounds down: 50 gives 10 cells, 99 gives 19, and only 100 fills all 20.
  const int32_t full = p * kBarCells / 100;
  std::string line = "[" + std::string(size_t(full), '#') + std::string(size_t(kBarCells - full), ' ') + "]";
  char figure[16];
  std::snprintf(figure, sizeof figure, " %3d %%", p);
  line += figure;
  if (!text.empty()) line += "  " + text;
  return line;
}

void set_post_controls_script(const SPostControlsScript& script) { State().set_script(script); }

void set_post_controls_accepts_offer(bool accepts) { g_acceptsOffer = accepts; }

void set_post_controls_results_choice(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_choiceLock);
  g_resultsChoice = path;
}

std::vector<std::string> post_controls_calls() { return State().recorded(); }

void clear_post_controls_calls() { State().clear_calls(); }

IQVPostControls* create_post_controls() { return new CPostControls; }

bool register_post_controls_server(DWORD* cookie) { return register_inproc_server(CLSID_QVPostControls, CreateControls, cookie); }

void revoke_post_controls_server(DWORD cookie) { CoRevokeClassObject(cookie); }

}  // namespace qv::host
