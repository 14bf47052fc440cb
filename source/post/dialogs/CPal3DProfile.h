// CPal3DProfile: tab 7 of the display palette sheet (template 20869, help
// 9312): the 3D profile's height (edit 9263 bounded to 0.1 H .. 100 H,
// slider 14444 whose 0 to 100 stand for 0.2 H to 1.8 H, H = 0.05 times
// the domain's diagonal) and its colouring, which follows the contours
// (radio 14453) or has its own parameter (list 14447, without flag-23
// parameters), level number (slider 14455, label 14457 showing it plus
// one) and range with per-parameter user values (edits 14445 and 14446,
// reset buttons 14427 and 14428).
#pragma once

#include <cstdint>

#include "post/dialogs/CPalPage.h"
#include "post/dialogs/PalParameterList.h"

class CPal3DProfile : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20869;
  static constexpr int32_t kHelpContext = 9312;
  static constexpr int32_t kPageIndex = 7;
  static constexpr int32_t kFollowRadio = 14453;
  static constexpr int32_t kOwnRadio = 14454;
  static constexpr int32_t kCountSlider = 14455;
  static constexpr int32_t kCountLabel = 14457;
  static constexpr int32_t kParamCombo = 14447;
  static constexpr int32_t kRangeMinLabel = 14448;
  static constexpr int32_t kRangeMaxLabel = 14449;
  static constexpr int32_t kMinEdit = 14445;
  static constexpr int32_t kMaxEdit = 14446;
  static constexpr int32_t kHeightEdit = 9263;
  static constexpr int32_t kHeightSlider = 14444;
  static constexpr int32_t kResetMin = 14427;
  static constexpr int32_t kResetMax = 14428;
  static constexpr int32_t kNoProfileFlag = 23;

  explicit CPal3DProfile(CPalSheet* sheet = nullptr);

  // The height slider's mapping (h the height unit H).
  static double HeightAt(int32_t position, double unit);
  static int32_t PositionOf(double height, double unit);

  BOOL FillParameterList();
  void OnParameterChanged();
  BOOL CheckValues();
  void EnableOwnControls();
  void RefreshFromCopy();
  double HeightUnit() const { return m_heightUnit; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) override;
  void OnValueChanged(int32_t id, double value) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void OnHeightChanged(double value);

  int32_t m_scrolling = 0;
  double m_heightUnit = 0.0;
  CPalParameterList m_parameters;
  CPalRangePair m_range{EPalRange::kProfile, {kRangeMinLabel, kRangeMaxLabel, kMinEdit, kMaxEdit}};
};
