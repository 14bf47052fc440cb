// The progress dialog of the mesh sheet's long operations (template
// 14019): a progress bar (14238), one status line (14245) and a Cancel
// button. It lives on the thread of the operation: every poll dispatches
// one pending message of that thread (never waiting), so the dialog sees
// a click on Cancel while the operation keeps the thread busy.
//
// Cancel (the button, or Cancel()) only raises the cancelled flag and
// shows text 266; the dialog stays open and visible, and the caller that
// polls IsCancelled decides what stops. Reset clears the flag and shows
// text 267. Escape is swallowed by the key filter: it neither cancels nor
// closes. The bar keeps only the low 16 bits of each bound, as the
// control's message carries them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

class CProgressDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 14019;
  static constexpr int32_t kProgressBar = 14238;
  static constexpr int32_t kStatusLine = 14245;
  static constexpr unsigned kCancelText = 266;
  static constexpr unsigned kResetText = 267;

  // Loads the two texts and creates the modeless window at once as a
  // child of `parent` (hidden until its owner shows it).
  explicit CProgressDlg(HWND parent);
  ~CProgressDlg() override;

  // PBM_SETRANGE with the low 16 bits of each bound; the previous range
  // (low word the minimum, high word the maximum).
  LRESULT SetRange(int low, int high);
  // The bar's position; the window repaints at once.
  void SetPos(int position);
  // Dispatches one pending message, then shows the text.
  void SetStatusText(const std::wstring& text);
  // Dispatches one pending message, then answers the flag (1 cancelled).
  BOOL IsCancelled();
  // Dispatches one pending message, then acts as the Cancel button.
  void Cancel();
  // Flag 0, text 267 shown.
  void Reset();

  // The key filter: WM_KEYDOWN of Escape is consumed (TRUE); everything
  // else is left to the dialog (FALSE).
  BOOL PreTranslateMessage(MSG* msg) override;

  // What the controls show.
  int32_t RangeLow() const { return m_low; }
  int32_t RangeHigh() const { return m_high; }
  int32_t Position() const { return m_position; }
  std::wstring StatusText() const;

 protected:
  bool OnInitDialog() override { return true; }
  // The Cancel button: flag 1 and text 266; the dialog stays.
  void OnCancel() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  static void DispatchOnePending();

  int32_t m_cancelled = 0;
  std::wstring m_cancelText;
  std::wstring m_resetText;
  int32_t m_low = 0;
  int32_t m_high = 100;
  int32_t m_position = 0;
};
