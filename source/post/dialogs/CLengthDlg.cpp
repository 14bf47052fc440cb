/*
 * Sets one length from a trackbar or a typed value, writing each change straight through the
 * caller's pointer and redrawing the document. The caller fills in value and document first, as
 * initialisation fails without either. Both inputs meet in OnValueChanged, which stores the
 * length, remembers it in m_shown and moves the slider unless the slider began the change.
 * m_updating marks a change that comes from the slider, and m_closing silences the invalid-value
 * message once cancelling has begun.
 */
#include "post/dialogs/CLengthDlg.h"

#include <cmath>

#include "common/runtime/qvutil_msg.h"
#include "post/core/HelpTopics.h"
#include "post/document/cdoc.h"

namespace {

constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr int32_t kSliderMax = 100;

}  // namespace

CLengthDlg::CLengthDlg(HWND) : CDialog(MakeTemplate()) {}

qv::ui::SDialogTemplate CLengthDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kLengthTemplate;
  t.items = {{kValueEdit, ControlKind::kEdit, RECT{10, 10, 110, 32}, L"", 0.0},
             {kSlider, ControlKind::kTrackbar, RECT{120, 8, 320, 34}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{30, 50, 100, 72}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{120, 50, 190, 72}, L"Cancel", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{210, 50, 280, 72}, L"Help", 0.0}};
  return t;
}

// Position 0 gives 0.2, 50 gives 1.0 and 100 gives 1.8 times the reference.
double CLengthDlg::LengthAt(int32_t position, double reference) { return (0.016 * position + 0.2) * reference; }

// Inverse of LengthAt, as 62.5 is 1 / 0.016: a ratio of 1.0 gives 0.8 * 62.5 = 50. The cast drops
// the fraction, and a ratio outside 0.2 to 1.8 can give a position outside 0 to 100, which
// MoveSlider clamps.
int32_t CLengthDlg::PositionOf(double length, double reference) {
  if (!(reference > 0.0)) return 0;
  return static_cast<int32_t>((length / reference - 0.2) * 62.5);
}

double CLengthDlg::ReferenceLength() const {
  return document != nullptr ? static_cast<double>(document->m_modelDiagonal) : 0.0;
}

bool CLengthDlg::OnInitDialog() {
  if (value == nullptr || document == nullptr) return false;
  m_updating = false;
  m_closing = false;
  qv::ui::CControl* slider = Control(kSlider);
  slider->Send(qv::ui::TBM_SETRANGEMIN, TRUE, 0);
  slider->Send(qv::ui::TBM_SETRANGEMAX, TRUE, kSliderMax);
  // Showing the value is the field's change, which places the slider.
  ShowValue(*value);
  MoveSlider(*value);
  RedrawDocument();
  return true;
}

void CLengthDlg::OnCommand(int32_t id) {
  switch (id) {
    case kSlider: OnSliderMoved(); break;
    case kValueEdit: {
      double si = 0.0;
      if (FieldValue(&si)) OnValueChanged();
      else OnInvalidValue();
      break;
    }
    case kHelpButton: ShowPostHelp(kHelpTopic); break;
    default: break;
  }
}

// The field's value in SI: the typed text in the project's length unit,
// inside the field's range.
bool CLengthDlg::FieldValue(double* si) const {
  const qv::ui::CControl* edit = Control(kValueEdit);
  if (edit == nullptr || document == nullptr) return false;
  double parsed = 0.0;
  if (!document->ParseValueText(edit->Caption(), kLengthCategory, &parsed)) return false;
  // *si is written only past this test, so refused text leaves the caller's number as it was.
  if (!std::isfinite(parsed) || parsed < kMinValue || parsed > kMaxValue) return false;
  *si = parsed;
  return true;
}

void CLengthDlg::ShowValue(double si) {
  if (qv::ui::CControl* edit = Control(kValueEdit))
    edit->SetCaption(document->FormatValueText(si, kLengthCategory, true));
  m_shown = si;
}

// The trackbar clamps a position outside its range.
void CLengthDlg::MoveSlider(double si) {
  qv::ui::CControl* slider = Control(kSlider);
  if (slider == nullptr) return;
  const int32_t position = PositionOf(si, ReferenceLength());
  slider->SetValue(position < 0 ? 0 : (position > kSliderMax ? kSliderMax : position));
}

void CLengthDlg::RedrawDocument() {
  if (document != nullptr) document->Redraw();
}

void CLengthDlg::OnSliderMoved() {
  const qv::ui::CControl* slider = Control(kSlider);
  if (slider == nullptr || value == nullptr) return;
  m_updating = true;
  *value = LengthAt(static_cast<int32_t>(slider->Value()), ReferenceLength());
  // The field shows the length; its change notification follows.
  ShowValue(*value);
  // Runs while m_updating is set, so it takes the exact length from m_shown instead of reading
  // back the formatted text, and leaves the slider where the user dragged it.
  OnValueChanged();
  m_updating = false;
}

void CLengthDlg::OnValueChanged() {
  if (value == nullptr) return;
  // Text that FieldValue refuses falls back to m_shown, the last length taken.
  double typed = 0.0;
  *value = m_updating || !FieldValue(&typed) ? m_shown : typed;
  m_shown = *value;
  if (!m_updating) MoveSlider(*value);
  RedrawDocument();
}

int CLengthDlg::OnInvalidValue() {
  if (!m_closing && document != nullptr) MessageBoxFW(document->GetInvalidValueText().c_str());
  return m_closing ? 1 : 0;
}

void CLengthDlg::OnOK() {
  double si = 0.0;
  // The parsed number serves only as a check here, since storing it is the job of OnValueChanged.
  if (FieldValue(&si)) EndDialog(IDOK);
}

void CLengthDlg::OnCancel() {
  m_closing = true;
  EndDialog(IDCANCEL);
}

bool CLengthDlg::PreTranslateKey(WPARAM key, int32_t focusId) {
  if (key == VK_RETURN) {
    if (focusId == IDCANCEL) OnCancel();
    else EndDialog(IDOK);
    return true;
  }
  if (key == VK_ESCAPE) {
    // OnCancel rather than EndDialog, so that m_closing is set before the dialog ends.
    OnCancel();
    return true;
  }
  return false;
}
