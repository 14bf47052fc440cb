// CColorBar: the colour legend over a model view: its counts of the plots
// that use it, its placement and look, and the small operations the view
// events use (hit test, drag, the shift aside while an editor is open,
// the range value of an arrow being dragged). Its drawing and the range
// editing itself belong to the legend drawing.
#pragma once

#include <cstdint>

class CQVPostViewSettings;

class CColorBar {
 public:
  static constexpr int32_t kMinFontSize = 2;
  static constexpr int32_t kMaxFontSize = 15;

  CColorBar() = default;

  void InitDefaults();
  int ResetCounts();
  // 1 when the contour, vector, trajectory or isosurface count is above 0.
  int IsShown() const;
  // All bounds exclusive; 0 while the bar is not shown.
  int HitTest(int x, int y) const;
  int BeginDrag(int x, int y);
  int DragTo(int x, int y);
  // Takes left, top, text colour, back colour, back transparency and font
  // size from the settings' six mirrored words.
  void SetPlacement(const CQVPostViewSettings& settings);
  void ShiftRight(int on);
  void PutFontSize(int32_t size);
  // 0 when the value was taken as the selected arrow's limit, 1 when it
  // was refused (it must stay above the minimum, or below the maximum).
  int SetRangeValue(double value);

  enum Count { kContours = 0, kIsolines, kVectors, kTrajectories, kIsosurfaces, kParticleStudies, kSixth };
  int32_t counts[7] = {};
  int32_t kind = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 20;
  int32_t height = 200;
  int32_t paletteWidth = 20;
  int32_t paletteHeight = 200;
  int32_t fontSize = 11;
  uint32_t textColor = 0;
  uint32_t backColor = 65280;
  float backTransparency = 1.0f;
  uint8_t hovered = 0;
  int32_t grabX = 0;
  int32_t grabY = 0;
  int32_t paletteShown = 0;
  uint8_t topArrowSelected = 0;  // 1: the maximum's arrow, 0: the minimum's
  uint8_t arrowHovered = 0;
  uint8_t rangeEditActive = 0;
  double editedMinimum = 0.0;
  double editedMaximum = 0.0;
  int32_t dragOffset = 0;
  double dragDelta = 0.0;
  int32_t rememberedLeft = -1;
};
