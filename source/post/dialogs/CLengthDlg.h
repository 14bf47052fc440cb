// The length dialog (template 14007): a slider and a value field that set
// one display length together (the arrows' length, for one), the view
// following every change. The slider's 0 to 100 stand for 0.2 to 1.8
// times the document's reference length (its model size); the field shows
// the length in the project's length unit. Cancel and close restore
// nothing themselves: the caller keeps the old value and restores it when
// the dialog does not end with OK.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

class CDoc;

class CLengthDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kLengthTemplate = 14007;
  static constexpr int32_t kValueEdit = 14114;
  static constexpr int32_t kSlider = 14115;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6014;
  // The length category of the document's units.
  static constexpr int32_t kLengthCategory = 10;
  static constexpr double kMinValue = 1e-6;
  static constexpr double kMaxValue = 1e6;

  explicit CLengthDlg(HWND parent = nullptr);

  // Set by the caller before DoModal.
  double* value = nullptr;
  CDoc* document = nullptr;

  // The slider's mapping (L the reference length).
  static double LengthAt(int32_t position, double reference);
  static int32_t PositionOf(double length, double reference);

  // A slider move (WM_HSCROLL from the slider): the length follows it.
  void OnSliderMoved();
  // The value field's notifications: 1234 a valid value was typed, 1235 an
  // invalid one (the reply is the closing flag).
  void OnValueChanged();
  int OnInvalidValue();
  // Keys the dialog sees before its controls: Enter ends with OK unless
  // the Cancel button has the focus; Escape cancels. True when taken.
  bool PreTranslateKey(WPARAM key, int32_t focusId);
  bool IsClosing() const { return m_closing; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  double ReferenceLength() const;
  bool FieldValue(double* si) const;
  void ShowValue(double si);
  void MoveSlider(double si);
  void RedrawDocument();

  double m_shown = 0.0;  // the field's value, SI
  bool m_updating = false;
  bool m_closing = false;
};
