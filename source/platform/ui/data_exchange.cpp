/*
 * Moves values between dialog controls and the variables behind them, in the direction
 * m_bSaveAndValidate gives: true reads the control, false writes it. The functions look their
 * control up through PrepareCtrl and return without touching the variable when it is missing.
 * Failures are gathered in the CDataExchange, so later calls still run.
 */
#include "platform/ui/data_exchange.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "platform/ui/combo_box.h"

namespace qv::ui {

CControl* CDataExchange::PrepareCtrl(int32_t id) { return m_pDlgWnd != nullptr ? m_pDlgWnd->Control(id) : nullptr; }

void CDataExchange::Fail(int32_t id) {
  // Keeps the first failure only. Zero stands for "none failed", so the id passed in must not be
  // 0.
  if (m_failedId == 0) m_failedId = id;
}

namespace {

// Null both for a missing control and for one that is no list; a combo box passes because it
// derives from CListBox.
CListBox* ListOf(CDataExchange* dx, int32_t id) { return dynamic_cast<CListBox*>(dx->PrepareCtrl(id)); }

}  // namespace

void DDX_Check(CDataExchange* dx, int32_t id, int& value) {
  CControl* box = dx->PrepareCtrl(id);
  if (box == nullptr) return;
  if (dx->m_bSaveAndValidate) value = box->Value() != 0.0 ? 1 : 0;
  else box->SetValue(value != 0 ? 1.0 : 0.0);
}

void DDX_Radio(CDataExchange* dx, int32_t firstId, int& value) {
  if (dx->PrepareCtrl(firstId) == nullptr) return;
  if (dx->m_bSaveAndValidate) value = dx->m_pDlgWnd->CheckedRadio(firstId);
  else dx->m_pDlgWnd->CheckRadio(firstId, value);
}

void DDX_CBIndex(CDataExchange* dx, int32_t id, int& index) {
  CListBox* list = ListOf(dx, id);
  if (list == nullptr) return;
  if (dx->m_bSaveAndValidate) index = list->Selection();
  else list->SetSelection(index);
}

void DDX_LBIndex(CDataExchange* dx, int32_t id, int& index) { DDX_CBIndex(dx, id, index); }

void DDX_CBString(CDataExchange* dx, int32_t id, std::wstring& text) {
  CListBox* list = ListOf(dx, id);
  if (list == nullptr) return;
  if (dx->m_bSaveAndValidate) text = list->GetWindowText();
  else list->SetSelection(list->FindText(text));
}

void DDX_LBString(CDataExchange* dx, int32_t id, std::wstring& text) { DDX_CBString(dx, id, text); }

void DDX_Slider(CDataExchange* dx, int32_t id, int& position) {
  auto* slider = dynamic_cast<CTrackbar*>(dx->PrepareCtrl(id));
  if (slider == nullptr) return;
  if (dx->m_bSaveAndValidate) position = slider->GetPos();
  else slider->SetPos(position);
}

void DDX_Text(CDataExchange* dx, int32_t id, std::wstring& text) {
  CControl* control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) text = control->GetWindowText();
  else control->SetCaption(text);
}

void DDX_Text(CDataExchange* dx, int32_t id, int& value) {
  CControl* control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    control->SetCaption(std::to_wstring(value));
    return;
  }
  const std::wstring text = control->GetWindowText();
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it, so an old error would make a good number
  // fail.
  errno = 0;
  const long parsed = std::wcstol(text.c_str(), &end, 10);
  while (end != nullptr && (*end == L' ' || *end == L'\t')) ++end;
  // Trailing blanks were skipped above, so "42 " gives 42 while "42a" fails. The int limits matter
  // where long is wider: 3000000000 parses but is refused. On failure value keeps its old content.
  if (text.empty() || end == text.c_str() || *end != L'\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) {
    dx->Fail(id);
    return;
  }
  value = static_cast<int>(parsed);
}

}  // namespace qv::ui
