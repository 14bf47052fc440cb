/*
 * Keeps a bounded number and its text in step for an edit field with arrows. Typing changes the
 * text alone; SyncText(TRUE) parses and clamps it into m_dValue, and SyncText(FALSE) prints
 * m_dValue back. Changes made by setters, arrows or parsed text meet in OnValueChanged, which
 * reprints, resets the arrows and notifies the parent. Call PreSubclassWindow or Create first,
 * then SetUnits, which picks the unit source and enables the field; until then SyncText answers
 * FALSE.
 */
#include "post/tasks/CValueEdit.h"

#include <cfloat>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "platform/com/bstr.h"
#include "post/document/IPostDoc.h"

namespace {

constexpr double kTolerance = DBL_EPSILON;

// The tolerance is absolute: unequal values from 1 upwards lie at least DBL_EPSILON apart, so
// there this is exact equality, while near zero a difference such as 1e-17 is ignored.
bool Same(double a, double b) { return std::fabs(a - b) < kTolerance; }

}  // namespace

CValueEdit::CValueEdit(int32_t id, const RECT& position)
    : qv::ui::CControl(id, qv::ui::ControlKind::kEdit, position), m_dMin(-DBL_MAX), m_dMax(DBL_MAX) {}

CValueEdit::~CValueEdit() {
  if (m_pDoc != nullptr) m_pDoc->Release();
}

void CValueEdit::Setup(HWND parent) {
  m_hParent = parent;
  m_scrollMin = -1;
  m_scrollMax = 1;
  m_scrollPos = 0;
  m_style |= WS_VSCROLL;
  SyncText(FALSE);
  Enable(FALSE);
}

void CValueEdit::PreSubclassWindow(HWND parent) {
  Setup(parent);
  m_style |= ES_WANTRETURN;
}

void CValueEdit::Create(HWND parent) { Setup(parent); }

void CValueEdit::SetMin(double minimum) {
  if (Same(minimum, m_dMin)) return;
  m_dMin = minimum;
  // A minimum above the maximum swaps the two, so m_dMin <= m_dMax holds: with bounds 0 to 10,
  // SetMin(15) leaves 10 to 15, and a value of 5 then rises to 10.
  if (minimum > m_dMax) {
    m_dMin = m_dMax;
    m_dMax = minimum;
  }
  if (m_dMin > m_dValue) {
    m_dValue = m_dMin;
    OnValueChanged();
  }
  OnMinChanged();
}

void CValueEdit::SetMax(double maximum) {
  if (Same(maximum, m_dMax)) return;
  m_dMax = maximum;
  if (maximum < m_dMin) {
    m_dMax = m_dMin;
    m_dMin = maximum;
  }
  if (m_dMax < m_dValue) {
    m_dValue = m_dMax;
    OnValueChanged();
  }
  OnMaxChanged();
}

void CValueEdit::SetValue(double value) {
  // NaN compares false with both bounds, so it is tested by itself and becomes the minimum.
  if (value < m_dMin || std::isnan(value))
    value = m_dMin;
  else if (value > m_dMax)
    value = m_dMax;
  if (Same(value, m_dValue)) return;
  m_dValue = value;
  OnValueChanged();
}

void CValueEdit::SetStep(double step) { m_dStep = std::fmin(step, m_dMax - m_dMin); }

BOOL CValueEdit::SetUnits(IUnknown* doc, int32_t category) {
  m_nCategory = category;
  if (m_pDoc != nullptr) {
    m_pDoc->Release();
    m_pDoc = nullptr;
  }
  // Set before the query, so a document that fails it leaves units on with no m_pDoc, the state in
  // which SyncText refuses to parse or print.
  m_bUseUnits = doc != nullptr;
  if (doc != nullptr) {
    if (FAILED(doc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&m_pDoc))) || m_pDoc == nullptr) {
      m_pDoc = nullptr;
      return FALSE;
    }
    double step = 0.0;
    if (FAILED(m_pDoc->GetUnitStep(category, &step))) return FALSE;
    m_dStep = step;
  }
  Enable(TRUE);
  m_modified = false;
  return TRUE;
}

void CValueEdit::SetDigitsOnly(BOOL digitsOnly) {
  if (digitsOnly != FALSE)
    m_style |= ES_NUMBER;
  else
    m_style &= ~ES_NUMBER;
}

void CValueEdit::Enable(BOOL enable) {
  CControl::Enable(enable != FALSE);
  if (enable != FALSE)
    m_style &= ~WS_DISABLED;
  else
    m_style |= WS_DISABLED;
  // Enabled and read-only move together here: Enable(TRUE) also lifts an earlier
  // SetReadOnly(TRUE).
  SetReadOnly(enable == FALSE ? TRUE : FALSE);
}

void CValueEdit::SetReadOnly(BOOL readOnly) {
  if (readOnly != FALSE) {
    m_style |= ES_READONLY;
  } else {
    m_style &= ~ES_READONLY;
    // Reprinting drops typed text that was not committed.
    SyncText(FALSE);
  }
  UpdateArrows();
}

BOOL CValueEdit::IsReadOnly() const { return Window() == nullptr || (m_style & ES_READONLY) != 0 ? TRUE : FALSE; }

BOOL CValueEdit::IsEnabled() const { return Window() != nullptr && (m_style & WS_DISABLED) == 0 ? TRUE : FALSE; }

BOOL CValueEdit::Validate() {
  if (IsEnabled() == FALSE || IsReadOnly() != FALSE) return TRUE;
  return SyncText(TRUE);
}

BOOL CValueEdit::CommitIfModified() {
  if (!m_modified) return TRUE;
  if (Validate() == FALSE) return FALSE;
  m_modified = false;
  return TRUE;
}

void CValueEdit::OnValueChanged() {
  m_modified = true;
  // FALSE comes back while an outer SyncText is busy, and then no notification is sent.
  if (SyncText(FALSE) == FALSE) return;
  UpdateArrows();
  Notify(VEN_VALUECHANGED);
}

bool CValueEdit::ParsePlain(const std::wstring& text, double* value) const {
  wchar_t* end = nullptr;
  const double parsed = std::wcstod(text.c_str(), &end);
  // Text after the number may hold no digit: "12 mm" gives 12, "1 2" is refused, and a text
  // without a number, such as "abc", gives 0.
  for (const wchar_t* rest = end; rest != nullptr && *rest != L'\0'; ++rest)
    if (*rest >= L'0' && *rest <= L'9') return false;
  *value = parsed;
  return true;
}

bool CValueEdit::ParseWithUnits(const std::wstring& text, double* value) const {
  BSTR given = qv::bstr_from_wstring(text);
  const HRESULT hr = m_pDoc->ParseValue(&given, m_nCategory, value);
  SysFreeString(given);
  return hr == S_OK;
}

bool CValueEdit::Print(std::wstring* text) const {
  if (!m_bUseUnits) {
    wchar_t buffer[64];
    // %g keeps six significant digits: 1234567 shows as 1.23457e+06.
    std::swprintf(buffer, 64, L"%g", m_dValue);
    *text = buffer;
    return true;
  }
  qv::Bstr printed;
  if (FAILED(m_pDoc->FormatValue(m_dValue, m_nCategory, 1, 1, printed.out()))) return false;
  *text = printed.str();
  return true;
}

void CValueEdit::SetFocusToSelf() {
  if (!HasFocus()) Send(WM_SETFOCUS);
}

BOOL CValueEdit::SyncText(BOOL parse) {
  if ((m_bUseUnits && m_pDoc == nullptr) || m_bBusy) return FALSE;
  m_bBusy = true;
  if (parse != FALSE) {
    double parsed = 0.0;
    const bool ok = m_bUseUnits ? ParseWithUnits(m_text, &parsed) : ParsePlain(m_text, &parsed);
    if (!ok) {
      int32_t accept = 0;
      if (m_modified) {
        // Clearing the flag first means the parent is asked once per edit; a further parse of the
        // same text is refused without a notification.
        m_modified = false;
        accept = Notify(VEN_INVALIDVALUE);
      }
      // Without acceptance the text stays, selected to its end, and the focus comes back for a
      // correction. An accepted refusal goes on to print m_dValue over it.
      if (accept == 0) {
        m_selStart = 0;
        m_selEnd = -1;
        SetFocusToSelf();
        m_bBusy = false;
        return FALSE;
      }
    } else {
      // With a maximum of 100, a typed 120 becomes 100; if the value was 100 already, nothing is
      // notified and the text is just reprinted.
      if (parsed > m_dMax)
        parsed = m_dMax;
      else if (parsed < m_dMin)
        parsed = m_dMin;
      if (!Same(parsed, m_dValue)) {
        m_dValue = parsed;
        // The flag must drop before OnValueChanged, whose own SyncText(FALSE) would otherwise
        // refuse and skip the notification.
        m_bBusy = false;
        OnValueChanged();
        return TRUE;
      }
    }
  }
  std::wstring text;
  if (!Print(&text)) {
    m_bBusy = false;
    return FALSE;
  }
  const bool modified = m_modified;
  m_text = text;
  SetCaption(text);
  m_modified = modified;
  m_bBusy = false;
  return TRUE;
}

void CValueEdit::TypeText(const std::wstring& text) {
  std::wstring typed;
  for (wchar_t c : text)
    if ((m_style & ES_NUMBER) == 0 || (c >= L'0' && c <= L'9')) typed += c;
  m_text = typed;
  SetCaption(typed);
  m_modified = true;
}

void CValueEdit::UpdateArrows() {
  if (IsReadOnly() != FALSE) {
    m_arrows = ESpinArrows::kNone;
    return;
  }
  const bool atMin = m_dValue <= m_dMin, atMax = m_dValue >= m_dMax;
  m_arrows = atMin && atMax ? ESpinArrows::kNone
             : atMin        ? ESpinArrows::kUpOnly
             : atMax        ? ESpinArrows::kDownOnly
                            : ESpinArrows::kBoth;
}

int32_t CValueEdit::Notify(UINT code) {
  // SendMessageW returns after the parent has handled the record, so a record on the stack serves
  // and accept can be read back; without a parent it stays 0, a refusal.
  NMVALUEEDIT record{};
  record.hdr.hwndFrom = Window();
  record.hdr.idFrom = static_cast<uintptr_t>(Id());
  record.hdr.code = code;
  record.value = m_dValue;
  record.accept = 0;
  if (m_hParent != nullptr)
    SendMessageW(m_hParent, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&record));
  return record.accept;
}

BOOL CValueEdit::PreTranslateMessage(UINT message, WPARAM key, qv::ui::CControl* next) {
  if (message != WM_KEYDOWN || key != VK_RETURN) return FALSE;
  if (SyncText(TRUE) == FALSE) return TRUE;
  if (next != nullptr) {
    Send(WM_KILLFOCUS, static_cast<WPARAM>(next->Id()));
    next->Send(WM_SETFOCUS);
  }
  return FALSE;
}

void CValueEdit::OnKillFocus(int32_t nextId) {
  // Leaving for Cancel skips the parse, so bad text cannot pull the focus back.
  if (nextId != kCancelControlId) SyncText(TRUE);
}

void CValueEdit::OnVScroll(int code) {
  if (code != SB_LINEUP && code != SB_LINEDOWN) return;
  // Typed text is committed first, so the step starts from it: 5 typed with a step of 0.5 goes up
  // to 5.5.
  if (SyncText(TRUE) == FALSE) return;
  double value = code == SB_LINEUP ? m_dValue + m_dStep : m_dValue - m_dStep;
  if (value < m_dMin)
    value = m_dMin;
  else if (value > m_dMax)
    value = m_dMax;
  // Removes rounding residue: 0.3 less 0.1 three times gives about -2.8e-17, which becomes 0.
  if (std::fabs(value) < kTolerance) value = 0.0;
  if (!Same(value, m_dValue)) {
    m_dValue = value;
    OnValueChanged();
  }
}

// The control's window messages: the scroll bar's codes (low word of
// wParam), the focus leaving (wParam: the id of the control that takes
// it), Enter (no next control known here: the dialog's key filter,
// PreTranslateMessage, moves the focus).
BOOL CValueEdit::PreTranslateMessage(MSG* msg) {
  return msg != nullptr ? PreTranslateMessage(msg->message, msg->wParam, nullptr) : FALSE;
}

LRESULT CValueEdit::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_VSCROLL: OnVScroll(static_cast<int>(wparam & 0xFFFF)); return 0;
    case WM_KILLFOCUS: OnKillFocus(static_cast<int32_t>(wparam)); return 0;
    case WM_KEYDOWN: PreTranslateMessage(message, wparam, nullptr); return 0;
    default: return CControl::OnMessage(message, wparam, lparam);
  }
}
