// CPalIsoline: tab 1 of the display palette sheet (template 20801, help
// 6011): the isolines either follow the contours (radio 9395) or have
// their own settings (radio 9396): their parameter (list 9059, without
// parameters whose flag 23 is set), their level number (slider 9064, 2 to
// 254, label 9065 showing it plus one) and their range with per-parameter
// user values (edits 9262 and 9233, reset buttons 14427 and 14428).
// While they follow the contours every control but the radio pair is
// disabled and Apply does not check the range.
#pragma once

#include <cstdint>

#include "post/dialogs/CPalPage.h"
#include "post/dialogs/PalParameterList.h"

class CPalIsoline : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20801;
  static constexpr int32_t kHelpContext = 6011;
  static constexpr int32_t kPageIndex = 1;
  static constexpr int32_t kFollowRadio = 9395;
  static constexpr int32_t kOwnRadio = 9396;
  static constexpr int32_t kCountSlider = 9064;
  static constexpr int32_t kCountLabel = 9065;
  static constexpr int32_t kParamCombo = 9059;
  static constexpr int32_t kRangeMinLabel = 9062;
  static constexpr int32_t kRangeMaxLabel = 9063;
  static constexpr int32_t kMinEdit = 9262;
  static constexpr int32_t kMaxEdit = 9233;
  static constexpr int32_t kResetMin = 14427;
  static constexpr int32_t kResetMax = 14428;
  // Parameters with this flag are not offered for isolines.
  static constexpr int32_t kNoIsolineFlag = 23;

  explicit CPalIsoline(CPalSheet* sheet = nullptr);

  BOOL FillParameterList();
  void OnParameterChanged();
  BOOL CheckValues();
  void EnableOwnControls();
  void RefreshFromCopy();

  void OnFollowContours();
  void OnOwnSettings();
  const CPalParameterList& Parameters() const { return m_parameters; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) override;
  void OnValueChanged(int32_t id, double value) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();

  CPalParameterList m_parameters;
  CPalRangePair m_range{EPalRange::kIsolines, {kRangeMinLabel, kRangeMaxLabel, kMinEdit, kMaxEdit}};
};
