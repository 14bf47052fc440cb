// CBoxLimitsDlg: the modal dialog (template 20840) in which the user edits
// an axis-aligned box inside the computational domain: six value edits in
// the project's length unit, a minimum and a maximum per axis (14422 to
// 14427), each pair kept at least the project's length step apart, and a
// reset button (14377) that restores the domain's box. Every accepted
// value is written into the caller's box at once and the document
// redraws, so the view follows the edits; the caller decides after the
// dialog whether the new box stays (Cancel leaves the edited values in
// the box). While the dialog closes, invalid text is dropped silently.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"
#include "post/tasks/CValueEdit.h"

class CDoc;

class CBoxLimitsDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplateId = 20840;
  static constexpr int32_t kFirstEdit = 14422;  // x min, x max, y min, y max, z min, z max
  static constexpr int32_t kResetButton = 14377;
  static constexpr int32_t kLengthCategory = 10;

  // `box` (six doubles: x min, x max, y min, y max, z min, z max) is the
  // caller's and outlives the dialog.
  CBoxLimitsDlg(double* box, CDoc* document);
  ~CBoxLimitsDlg() override;

  // Set by a caller that entered the post resource scope to make the
  // dialog: the dialog's initialisation leaves it (and clears the flag).
  bool m_callerEnteredScope = false;

  double Gap() const { return m_gap; }
  bool IsClosing() const { return m_closing != 0; }
  // The edit of box value `index` (0 to 5), while the dialog is open.
  CValueEdit* Edit(int32_t index) const;

  // The edits' notifications (WM_NOTIFY from control `id`).
  void OnValueChanged(int32_t id, double value);
  int32_t OnInvalidValue(int32_t id);
  void OnReset();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  void OnOK() override;
  void OnCancel() override;
  // The close box: closing as Cancel does.
  void OnDestroy() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void DomainBox(double domain[6]) const;
  void Redraw();

  double* m_box;
  CDoc* m_document;
  double m_gap = 0.0;
  int32_t m_closing = 0;
};
