/*
 * Shows the progress of an operation that runs on the same thread, without a message loop of its
 * own. Polling IsCancelled or changing the status text dispatches one waiting message, and that is
 * how a click on Cancel reaches OnCancel. The operation has to keep polling, since the flag is
 * merely a request.
 */
#include "post/dialogs/CProgressDlg.h"

#include "post/core/PostResScope.h"

namespace {


// The bound as the bar's message carries it: its low 16 bits.
int32_t LowWord(int value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

}  // namespace

CProgressDlg::CProgressDlg(HWND parent) : CDialog(MakeTemplate()) {
  {
    CPostResScope scope;
    m_cancelText = LoadPostString(kCancelText);
    m_resetText = LoadPostString(kResetText);
  }
  Create(parent);
}

CProgressDlg::~CProgressDlg() = default;

qv::ui::SDialogTemplate CProgressDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Progress";
  t.items = {{kProgressBar, ControlKind::kCustom, RECT{10, 10, 290, 30}, L"", 0.0},
             {kStatusLine, ControlKind::kStatic, RECT{10, 36, 290, 54}, L"", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{110, 62, 190, 84}, L"Cancel", 0.0}};
  // No default button: Enter has nothing to press.
  t.defaultButton = 0;
  return t;
}

void CProgressDlg::DispatchOnePending() {
  MSG message{};
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CProgressDlg::SetRange(int low, int high) {
  // Packed before the members change. With the initial 0 and 100 the first call returns 100 *
  // 65536 = 6553600.
  const LRESULT previous = static_cast<LRESULT>((static_cast<uint32_t>(m_high) << 16) | static_cast<uint32_t>(m_low));
  m_low = LowWord(low);
  m_high = LowWord(high);
  return previous;
}

void CProgressDlg::SetPos(int position) {
  m_position = position;
  if (qv::ui::CControl* bar = Control(kProgressBar)) {
    bar->SetValue(position);
    bar->Invalidate();
  }
}

void CProgressDlg::SetStatusText(const std::wstring& text) {
  DispatchOnePending();
  if (qv::ui::CControl* line = Control(kStatusLine)) line->SetCaption(text);
}

std::wstring CProgressDlg::StatusText() const {
  const qv::ui::CControl* line = Control(kStatusLine);
  return line != nullptr ? line->Caption() : std::wstring();
}

BOOL CProgressDlg::IsCancelled() {
  // Dispatching first lets a cancel delivered by that message count in this very answer.
  DispatchOnePending();
  return m_cancelled;
}

void CProgressDlg::Cancel() {
  DispatchOnePending();
  OnCancel();
}

void CProgressDlg::Reset() {
  m_cancelled = 0;
  SetStatusText(m_resetText);
}

void CProgressDlg::OnCancel() {
  // The flag goes up before the text, because SetStatusText dispatches a message and code run by
  // it must already see the cancel.
  m_cancelled = 1;
  SetStatusText(m_cancelText);
}

BOOL CProgressDlg::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr) return FALSE;
  const MSG& message = *msg;
  if (message.message == WM_KEYDOWN && message.wParam == qv::ui::VK_ESCAPE) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}
