#include "post/dialogs/CBoxLimitsDlg.h"

#include <algorithm>
#include <memory>

#include "common/runtime/qvutil_msg.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"

namespace {

int32_t IndexOf(int32_t id) {
  const int32_t index = id - CBoxLimitsDlg::kFirstEdit;
  return index >= 0 && index < 6 ? index : -1;
}

}  // namespace

CBoxLimitsDlg::CBoxLimitsDlg(double* box, CDoc* document)
    : CDialog(MakeTemplate()), m_box(box), m_document(document) {}

CBoxLimitsDlg::~CBoxLimitsDlg() = default;

qv::ui::SDialogTemplate CBoxLimitsDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplateId;
  for (int32_t i = 0; i < 6; ++i) {
    const LONG x = 10 + (i % 2) * 120, y = 10 + (i / 2) * 30;
    t.items.push_back({kFirstEdit + i, ControlKind::kEdit, RECT{x, y, x + 110, y + 22}, L"", 0.0});
  }
  t.items.push_back({kResetButton, ControlKind::kButton, RECT{10, 110, 110, 132}, L"Reset", 0.0});
  t.items.push_back({IDOK, ControlKind::kButton, RECT{130, 110, 200, 132}, L"OK", 0.0});
  t.items.push_back({IDCANCEL, ControlKind::kButton, RECT{210, 110, 280, 132}, L"Cancel", 0.0});
  t.makeControl = [](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
    if (IndexOf(item.id) < 0) return nullptr;
    return std::make_unique<CValueEdit>(item.id, item.position);
  };
  return t;
}

CValueEdit* CBoxLimitsDlg::Edit(int32_t index) const {
  return index >= 0 && index < 6 ? ControlAs<CValueEdit>(kFirstEdit + index) : nullptr;
}

void CBoxLimitsDlg::DomainBox(double domain[6]) const {
  for (int32_t i = 0; i < 6; ++i) domain[i] = 0.0;
  if (m_document != nullptr) m_document->GetDomainBox(domain);
}

void CBoxLimitsDlg::Redraw() {
  if (m_document != nullptr) m_document->Redraw();
}

bool CBoxLimitsDlg::OnInitDialog() {
  if (m_callerEnteredScope) {
    m_callerEnteredScope = false;
    LeavePostResScope();
  }
  if (m_box == nullptr || m_document == nullptr) return false;
  m_closing = 0;
  m_document->GetLengthStep(&m_gap);
  double domain[6];
  DomainBox(domain);
  for (int32_t i = 0; i < 6; ++i) {
    CValueEdit* edit = Edit(i);
    if (edit == nullptr) return false;
    edit->PreSubclassWindow(GetSafeHwnd());
    const int32_t axis = i / 2;
    const double low = domain[2 * axis], high = domain[2 * axis + 1];
    // A minimum stays a gap below the domain's end, a maximum a gap above
    // its start.
    edit->SetMax(i % 2 == 0 ? high - m_gap : high);
    edit->SetMin(i % 2 == 0 ? low : low + m_gap);
  }
  // Values first, then the units: the units print them.
  for (int32_t i = 0; i < 6; ++i) Edit(i)->SetValue(m_box[i]);
  // The pairs start apart as an edit keeps them: a maximum is never
  // below its minimum plus the gap.
  for (int32_t axis = 0; axis < 3; ++axis) {
    CValueEdit& low = *Edit(2 * axis);
    CValueEdit& high = *Edit(2 * axis + 1);
    low.SetMax(std::min(low.GetMax(), high.GetValue() - m_gap));
    high.SetMin(std::max(high.GetMin(), low.GetValue() + m_gap));
  }
  for (int32_t i = 0; i < 6; ++i) Edit(i)->SetUnits(static_cast<IPostDoc*>(m_document), kLengthCategory);
  return true;
}

BOOL CBoxLimitsDlg::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
  if (record == nullptr) return FALSE;
  const auto id = static_cast<int32_t>(record->hdr.idFrom);
  if (IndexOf(id) < 0) return FALSE;
  if (record->hdr.code == VEN_VALUECHANGED) OnValueChanged(id, record->value);
  else if (record->hdr.code == VEN_INVALIDVALUE) record->accept = OnInvalidValue(id);
  else return FALSE;
  if (result != nullptr) *result = 0;
  return TRUE;
}

void CBoxLimitsDlg::OnValueChanged(int32_t id, double value) {
  const int32_t index = IndexOf(id);
  if (index < 0 || m_box == nullptr) return;
  // The partner's bound follows: a maximum limits its minimum from above,
  // a minimum its maximum from below.
  if (CValueEdit* partner = Edit(index ^ 1)) {
    if (index % 2 == 1) partner->SetMax(value - m_gap);
    else partner->SetMin(value + m_gap);
  }
  m_box[index] = value;
  Redraw();
}

int32_t CBoxLimitsDlg::OnInvalidValue(int32_t) {
  if (m_closing == 0 && m_document != nullptr) MessageBoxFW(L"%ls", m_document->GetInvalidValueText().c_str());
  return m_closing;
}

void CBoxLimitsDlg::OnReset() {
  double domain[6];
  DomainBox(domain);
  for (int32_t i = 0; i < 6; ++i) {
    m_box[i] = domain[i];
    if (CValueEdit* edit = Edit(i)) edit->SetValue(domain[i]);
  }
  Redraw();
}

void CBoxLimitsDlg::OnCommand(int32_t id) {
  if (id == kResetButton) OnReset();
}

void CBoxLimitsDlg::OnOK() {
  for (int32_t i = 0; i < 6; ++i)
    if (CValueEdit* edit = Edit(i); edit != nullptr && edit->Validate() == FALSE) return;
  EndDialog(IDOK);
}

void CBoxLimitsDlg::OnCancel() {
  m_closing = 1;
  EndDialog(IDCANCEL);
}

void CBoxLimitsDlg::OnDestroy() {
  // The field that still has the focus loses it as the window goes (the
  // close box; a click on Cancel took the focus already): its text is taken
  // when valid and dropped without a message when not.
  m_closing = 1;
  for (int32_t i = 0; i < 6; ++i)
    if (CValueEdit* edit = Edit(i); edit != nullptr && edit->HasFocus()) edit->OnKillFocus(0);
}
