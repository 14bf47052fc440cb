// CPalVector: tab 2 of the display palette sheet (template 20802, help
// 6012): the vector parameter (list 9075, from the vector parameters),
// the style (list 9110, two entries), the mode (radio 9393 or 9394), the
// vector length (edit 14054, 1e-6 to 1e6 m, and slider 9081 whose 0 to
// 100 stand for 0.2 to 1.8 times the document's reference length), and
// the range with per-parameter user values (edits 9273 and 9274, reset
// buttons 14427 and 14428).
#pragma once

#include <cstdint>

#include "post/dialogs/CPalPage.h"
#include "post/dialogs/PalParameterList.h"

class CPalVector : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20802;
  static constexpr int32_t kHelpContext = 6012;
  static constexpr int32_t kPageIndex = 2;
  static constexpr int32_t kParamCombo = 9075;
  static constexpr int32_t kLengthSlider = 9081;
  static constexpr int32_t kRangeMinLabel = 9073;
  static constexpr int32_t kRangeMaxLabel = 9074;
  static constexpr int32_t kStyleCombo = 9110;
  static constexpr int32_t kMinEdit = 9273;
  static constexpr int32_t kMaxEdit = 9274;
  static constexpr int32_t kFirstModeRadio = 9393;
  static constexpr int32_t kSecondModeRadio = 9394;
  static constexpr int32_t kLengthEdit = 14054;
  static constexpr int32_t kResetMin = 14427;
  static constexpr int32_t kResetMax = 14428;
  static constexpr double kMinLength = 1e-6;
  static constexpr double kMaxLength = 1e6;

  explicit CPalVector(CPalSheet* sheet = nullptr);

  BOOL FillParameterList();
  void OnParameterChanged();
  BOOL CheckValues();
  void RefreshFromCopy();
  // The reference length R that the slider scales.
  double ReferenceLength() const;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) override;
  void OnValueChanged(int32_t id, double value) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void OnLengthChanged(double value);

  int32_t m_scrolling = 0;
  CPalParameterList m_parameters;
  CPalRangePair m_range{EPalRange::kVectors, {kRangeMinLabel, kRangeMaxLabel, kMinEdit, kMaxEdit}};
};
