/*
 * Checks a typed value before the modal dialog may close. OnInitDialog loads m_strText into the
 * edit. OnOK parses the edit's text through m_pOwner and compares it with the bounds, then either
 * stores text and value and ends the dialog or calls Refuse, which leaves it open.
 */
#include "post/dialogs/CValueEntryDialog.h"

#include "common/runtime/qvutil_msg.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"

namespace {

// The text with its first two "%s" replaced by the two arguments.
std::wstring FormatTwo(std::wstring text, const std::wstring& first, const std::wstring& second) {
  for (const std::wstring* argument : {&first, &second}) {
    // Each search starts at the front: "%s to %s" with 1 and 5 becomes "1 to 5". A text with fewer
    // markers comes back with only those filled.
    const size_t at = text.find(L"%s");
    if (at == std::wstring::npos) break;
    text.replace(at, 2, *argument);
  }
  return text;
}

}  // namespace

CValueEntryDialog::CValueEntryDialog() : CDialog(MakeTemplate()) {}

qv::ui::SDialogTemplate CValueEntryDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Level Value";
  t.items = {{kEdit, ControlKind::kEdit, RECT{10, 10, 200, 32}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{30, 44, 100, 66}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{110, 44, 180, 66}, L"Cancel", 0.0}};
  return t;
}

bool CValueEntryDialog::OnInitDialog() {
  if (qv::ui::CControl* edit = Control(kEdit)) edit->SetCaption(m_strText);
  return true;
}

void CValueEntryDialog::OnOK() {
  const qv::ui::CControl* edit = Control(kEdit);
  const std::wstring text = edit != nullptr ? edit->Caption() : std::wstring();
  double value = 0.0;
  CDoc* doc = m_pOwner != nullptr ? m_pOwner->GetValueDoc() : nullptr;
  if (m_pOwner == nullptr || !m_pOwner->ParseValueText(text, &value)) {
    Refuse(doc != nullptr ? doc->GetInvalidValueText() : std::wstring());
    return;
  }
  if (value > m_dMax || value < m_dMin) {
    std::wstring format;
    {
      // The scope object lives just for the string load and is gone before the message box opens.
      CPostResScope scope;
      format = LoadPostString(kRangeText);
    }
    Refuse(FormatTwo(format, m_pOwner->PrintValueText(m_dMin), m_pOwner->PrintValueText(m_dMax)));
    return;
  }
  // Written only after both checks, so a refused entry leaves the earlier text and value in place.
  m_strText = text;
  m_dValue = value;
  EndDialog(IDOK);
}

void CValueEntryDialog::Refuse(const std::wstring& message) {
  MessageBoxW(nullptr, message.c_str(), GetMessageCaption().c_str(), MB_OK);
  m_selStart = 0;
  m_selEnd = -1;
  SetFocusTo(kEdit);
}
