// The framework's dialog data exchange over the control model: a
// dialog's DoDataExchange calls the DDX_ functions for its controls, which
// copy control state into members (save and validate) or members into
// controls. A value that fails validation marks the exchange failed and
// names its control; the rest of the exchange still runs, and UpdateData
// answers false.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

namespace qv::ui {

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;

  // The control of the exchange; null when the dialog lacks it.
  CControl* PrepareCtrl(int32_t id);
  // A value of `id` was refused.
  void Fail(int32_t id);
  bool Failed() const { return m_failedId != 0; }
  int32_t FailedId() const { return m_failedId; }

 private:
  int32_t m_failedId = 0;
};

// A check box's state (0 or 1).
void DDX_Check(CDataExchange* dx, int32_t id, int& value);
// A radio group's checked button, counted from the group's first button
// `firstId` (-1: none).
void DDX_Radio(CDataExchange* dx, int32_t firstId, int& value);
// A list or combo box's selected index (-1: none).
void DDX_CBIndex(CDataExchange* dx, int32_t id, int& index);
void DDX_LBIndex(CDataExchange* dx, int32_t id, int& index);
// A list or combo box's selected text; writing selects the first item
// that begins with it.
void DDX_CBString(CDataExchange* dx, int32_t id, std::wstring& text);
void DDX_LBString(CDataExchange* dx, int32_t id, std::wstring& text);
// A slider's position (clamped to its range when written).
void DDX_Slider(CDataExchange* dx, int32_t id, int& position);
// A control's text; as a whole number, text that is none fails.
void DDX_Text(CDataExchange* dx, int32_t id, std::wstring& text);
void DDX_Text(CDataExchange* dx, int32_t id, int& value);

}  // namespace qv::ui
