// The threshold editor of the model simplification dialog (template
// 14031): one value edit (1010) for a length between 1e-6 and 1e6 m in
// the project's length unit (plain numbers without a document); a typed
// value outside the bounds is clamped by the edit. OK closes only when the
// edit's text is accepted; refused text shows the document's invalid-value
// message, except while the dialog is cancelling. Enter acts as OK, or as
// Cancel while the focus is on Cancel; Escape cancels. F1: help 8017.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

class CDoc;
class CValueEdit;

class CLengthValueDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 14031;
  static constexpr int32_t kValueEdit = 1010;
  static constexpr int32_t kHelpTopic = 8017;
  static constexpr double kMinimum = 1e-6;
  static constexpr double kMaximum = 1e6;
  static constexpr int32_t kLengthUnit = 10;

  // `doc` may be null.
  explicit CLengthValueDialog(CDoc* doc);

  void SetValue(double value) { m_dValue = value; }
  double GetValue() const { return m_dValue; }
  // The value edit while the dialog is open.
  CValueEdit* Edit() const;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  // The edit's notifications: a new value, refused text.
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  CDoc* m_pDoc;
  double m_dValue = 0.001;
  bool m_bClosing = false;
};
