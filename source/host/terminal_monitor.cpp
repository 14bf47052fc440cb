// Terminal monitor of the stand-in host.
#include "host/terminal_monitor.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Turns the callbacks of a run into terminal text while keeping a progress bar below it. Callbacks
// that print take the mutex, clear the bar, write their text and draw the bar again, so text never
// lands on the same line as the bar. Progress notices go through SetProgress, which redraws in
// place on an interactive terminal and otherwise prints a new line per ten-percent step. The end
// of a run retires the bar. Callbacks with nothing to show just return S_OK.
constexpr int kBarWidth = 40;

// Notice kinds of slot 12 that the terminal shows.
constexpr LONG kNoticeMessage = 11;
constexpr LONG kNoticeProgress = 13;
constexpr LONG kNoticeSecondaryProgress = 14;
constexpr LONG kNoticeIteration = 6;

class CTerminalMonitor final : public qv::ComObject<IMonitor> {
 public:
  CTerminalMonitor(std::FILE* out, bool interactive) : m_out(out), m_interactive(interactive) {}

  HRESULT LogText(LONG code, BSTR text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::string line = qv::to_utf8(qv::bstr_to_wstring(text));
    std::fputs(line.c_str(), m_out);
    // Text may arrive in pieces; while the last piece has no line end, DrawBar holds back, because
    // its carriage return would overwrite the unfinished line.
    m_lineOpen = !line.empty() && line.back() != '\n';
    DrawBar();
    return S_OK;
  }

  HRESULT NotifyInt(LONG kind, LONG value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (kind) {
      case kNoticeProgress:
      // Both progress kinds drive the same bar, so the latest report wins.
      case kNoticeSecondaryProgress:
        SetProgress(std::clamp<LONG>(value, 0, 100));
        break;
      case kNoticeIteration:
        m_iteration = value;
        break;
      case kNoticeMessage:
        ClearBar();
        std::fprintf(m_out, "[monitor] notice %d\n", static_cast<int>(value));
        DrawBar();
        break;
      default:
        break;
    }
    return S_OK;
  }

  HRESULT NotifyDouble(LONG, double) override { return S_OK; }
  HRESULT NotifyFlag(LONG kind, LONG flag) override {
    if (kind == 3 && flag) {  // the run has ended
      std::lock_guard<std::mutex> lock(m_mutex);
      EndBar();
    }
    return S_OK;
  }
  HRESULT GoalValue(VARIANT) override { return S_OK; }
  HRESULT GoalHistoryAxis(VARIANT) override { return S_OK; }
  HRESULT GoalHistory(LONG, VARIANT, VARIANT, VARIANT, VARIANT) override { return S_OK; }
  HRESULT GoalInfo(LONG goal, LONG, LONG, LONG, BSTR name, BSTR) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fprintf(m_out, "[monitor] goal %d: %s\n", static_cast<int>(goal),
                 qv::to_utf8(qv::bstr_to_wstring(name)).c_str());
    DrawBar();
    return S_OK;
  }
  HRESULT IterationRecord(VARIANT) override { return S_OK; }
  HRESULT EndGoalUpdate() override { return S_OK; }
  HRESULT SetBusy(LONG) override { return S_OK; }
  HRESULT PictureReady(LONG, VARIANT) override { return S_OK; }
  HRESULT BeginTextMessage() override { return S_OK; }
  HRESULT TextMessage(LONG, BSTR caption, BSTR text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fprintf(m_out, "[%s] %s\n", qv::to_utf8(qv::bstr_to_wstring(caption)).c_str(),
                 qv::to_utf8(qv::bstr_to_wstring(text)).c_str());
    DrawBar();
    return S_OK;
  }
  // The host keeps no message table: both texts come back empty.
  HRESULT GetTextMessage(LONG, BSTR* caption, BSTR* text) override {
    if (!caption || !text) return E_POINTER;
    *caption = nullptr;
    *text = nullptr;
    return S_FALSE;
  }
  HRESULT EndTextMessage() override { return S_OK; }
  HRESULT MeshHistoryRecord(VARIANT) override { return S_OK; }
  HRESULT PreviewTable(VARIANT) override { return S_OK; }
  HRESULT ResultsSaved() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fputs("[monitor] results saved\n", m_out);
    DrawBar();
    return S_OK;
  }
  HRESULT RunEnd() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A run may signal its end both here and through NotifyFlag; the second call finds no bar
    // shown and adds no extra newline.
    EndBar();
    return S_OK;
  }
  HRESULT BeforePicture() override { return S_OK; }
  // The host has no convergence-options object.
  HRESULT GetConvergenceOptions(IUnknown** options) override {
    if (!options) return E_POINTER;
    *options = nullptr;
    return E_NOTIMPL;
  }
  HRESULT MemoryAlarm(LONG code, LONG bytes, LONG) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fprintf(m_out, "[monitor] out of memory (code %d, %d bytes)\n", static_cast<int>(code),
                 static_cast<int>(bytes));
    DrawBar();
    return S_OK;
  }

 private:
  // The helpers from here on expect the caller to hold m_mutex and must not lock it themselves,
  // since it is not recursive.
  void SetProgress(int percent) {
    if (m_interactive) {
      m_percent = percent;
      m_barShown = true;
      DrawBar();
    } else if (percent / 10 != m_percent / 10 || !m_barShown) {
      // Without a terminal a line is printed only when the tens digit changes or no bar is shown
      // yet: going from 9 to 10 prints, going from 10 to 19 does not.
      m_percent = percent;
      m_barShown = true;
      std::fprintf(m_out, "%s\n", ProgressBar(percent, kBarWidth).c_str());
    }
    std::fflush(m_out);
  }
  void ClearBar() {
    if (!m_interactive || !m_barShown) return;
    // Overwrites the bar with 48 spaces and returns to the first column. The bar takes 47: two
    // brackets, 40 cells and five characters for the percentage.
    std::fprintf(m_out, "\r%*s\r", kBarWidth + 8, "");
  }
  void DrawBar() {
    if (!m_interactive || !m_barShown || m_lineOpen) return;
    std::fprintf(m_out, "\r%s", ProgressBar(m_percent, kBarWidth).c_str());
    std::fflush(m_out);
  }
  void EndBar() {
    // An interactive bar has no line end of its own, so this moves later output, such as the shell
    // prompt, below it.
    if (m_interactive && m_barShown) std::fputs("\n", m_out);
    // With the flag cleared, the next progress report starts a new bar, whatever percentage the
    // last one reached.
    m_barShown = false;
    std::fflush(m_out);
  }

  std::mutex m_mutex;
  std::FILE* m_out;
  bool m_interactive;
  bool m_barShown = false;
  bool m_lineOpen = false;
  int m_percent = 0;
  LONG m_iteration = 0;
};

}  // namespace

std::string ProgressBar(int percent, int width) {
  percent = std::clamp(percent, 0, 100);
  // Integer division rounds down: 33 percent of 40 cells gives 13 filled and 27 blank, and 99
  // percent gives 39, so the bar is full only at 100. The width must not be negative.
  const int filled = percent * width / 100;
  // The clamp above keeps the tail to six characters, as in "] 100%", which fits with its
  // terminator.
  char tail[8];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + tail;
}

IMonitor* CreateTerminalMonitor(std::FILE* out, bool interactive) { return new CTerminalMonitor(out, interactive); }

}  // namespace qvhost
