// CPalPalette: tab 0 of the display palette sheet (template 20800, help
// 6038): the contours parameter, the palette kind (twelve palettes), the
// number of colour levels (slider 9307, 2 to 254, shown in label 9306),
// the palette range with its per-parameter user minimum and maximum
// (edits 9319 and 9320, reset buttons 14427 and 14428), and a preview
// strip (9309) of the palette as the plots draw it. Everything goes into
// the sheet's working copy of the view settings.
#pragma once

#include <cstdint>
#include <vector>

#include "post/dialogs/CPalPage.h"
#include "post/dialogs/PalParameterList.h"

class CPalPalette : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20800;
  static constexpr int32_t kHelpContext = 6038;
  static constexpr int32_t kPageIndex = 0;
  static constexpr int32_t kLevelsLabel = 9306;
  static constexpr int32_t kLevelsSlider = 9307;
  static constexpr int32_t kKindCombo = 9308;
  static constexpr int32_t kPreview = 9309;
  static constexpr int32_t kParamCombo = 9314;
  static constexpr int32_t kRangeMinLabel = 9317;
  static constexpr int32_t kRangeMaxLabel = 9318;
  static constexpr int32_t kMinEdit = 9319;
  static constexpr int32_t kMaxEdit = 9320;
  static constexpr int32_t kResetMin = 14427;
  static constexpr int32_t kResetMax = 14428;
  static constexpr int32_t kMinLevels = 2;
  static constexpr int32_t kMaxLevels = 254;
  static constexpr int32_t kPaletteCount = 12;

  explicit CPalPalette(CPalSheet* sheet = nullptr);

  // --- what the sheet calls ---
  BOOL FillParameterList();
  void OnParameterChanged();
  BOOL CheckValues();
  void DrawPreview();
  // The sheet's refresh from its working copy.
  void RefreshFromCopy();

  // --- handlers ---
  void OnPaletteKindChanged();
  void OnResetMin();
  void OnResetMax();
  void OnLevelsMoved();

  // The last preview drawn: width x height pixels, 0x00BBGGRR, row 0 the
  // bottom row; empty before the first.
  const std::vector<uint32_t>& PreviewPixels() const { return m_pixels; }
  const CPalParameterList& Parameters() const { return m_parameters; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) override;
  void OnValueChanged(int32_t id, double value) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void PaintPreview();

  int32_t m_initialised = 0;
  std::vector<uint32_t> m_pixels;
  CPalParameterList m_parameters;
  CPalRangePair m_range{EPalRange::kContours, {kRangeMinLabel, kRangeMaxLabel, kMinEdit, kMaxEdit}};
};
