// The level value dialog (template 20852), run modally by the isosurface
// page's marker slider when the user clicks a marker: one edit (1007)
// showing the marker's text. OK (the button or Enter) parses the typed
// text through the owner and accepts it only inside [m_dMin, m_dMax]
// (both ends included). Text the owner cannot parse shows the document's
// invalid-value message; a value out of range shows text 53 with both
// bounds printed by the owner, minimum first. Either way the text is
// selected, the edit gets the focus and the dialog stays open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

class CDoc;

// What the dialog asks of the slider's owner: parse a typed value and
// print one, in the owner's units, and the document whose texts it shows.
class IValueEntryOwner {
 public:
  virtual ~IValueEntryOwner() = default;
  virtual bool ParseValueText(const std::wstring& text, double* value) = 0;
  virtual std::wstring PrintValueText(double value) = 0;
  virtual CDoc* GetValueDoc() = 0;
};

class CValueEntryDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 20852;
  static constexpr int32_t kEdit = 1007;
  static constexpr unsigned kRangeText = 53;

  CValueEntryDialog();

  // Set by the caller before DoModal; m_strText and m_dValue hold the
  // accepted text and value after IDOK.
  double m_dMin = 0.0;
  double m_dMax = 0.0;
  IValueEntryOwner* m_pOwner = nullptr;
  double m_dValue = 0.0;
  std::wstring m_strText;

  // The edit's selection after a refusal: 0, -1 (all of it).
  int32_t SelectionStart() const { return m_selStart; }
  int32_t SelectionEnd() const { return m_selEnd; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void Refuse(const std::wstring& message);

  int32_t m_selStart = 0;
  int32_t m_selEnd = 0;
};
