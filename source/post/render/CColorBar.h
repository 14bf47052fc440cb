// CColorBar: the colour legend over a model view: its counts of the plots
// that use it, its placement and look, the small operations the view
// events use (hit test, move, the shift aside while an editor is open, the
// range value of a marker being dragged), the drawing of the strip with
// its tick values and the caption lines, and the two range markers that
// change the view's contours range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CDoc;
class CModelView;
struct HDC__;
class CQVPostViewSettings;

// What the legend of a view shows, for reports: the band count of the
// contours palette, the contours range, and one colour per band (levels
// entries, then the out-of-range band last), each channel from 0 to 1.
struct SLegend {
  int32_t levels = 0;
  double min = 0.0;
  double max = 0.0;
  std::vector<std::array<float, 3>> colours;
};

class CColorBar {
 public:
  static constexpr int32_t kMinFontSize = 2;
  static constexpr int32_t kMaxFontSize = 15;
  // The caption lines, in drawing order.
  enum Caption { kContoursCaption = 0, kIsolinesCaption, kVectorsCaption, kIsosurfacesCaption, kCaptionCount };

  // The identifier is a new UUID text (empty when none can be made).
  CColorBar();
  ~CColorBar();
  CColorBar(const CColorBar&) = default;
  CColorBar& operator=(const CColorBar&) = default;

  void InitDefaults();
  int ResetCounts();
  // 1 when the contour, vector, trajectory or isosurface count is above 0.
  int IsShown() const;
  // All bounds exclusive; 0 while the bar is not shown.
  int HitTest(int x, int y) const;
  int BeginDrag(int x, int y);
  int DragTo(int x, int y);
  // Takes left, top, text colour, back colour, back transparency and the
  // tick count (fontSize) from the settings' six mirrored words.
  void SetPlacement(const CQVPostViewSettings& settings);
  void ShiftRight(int on);
  void PutFontSize(int32_t size);
  // 0 when the value was taken as the selected arrow's limit, 1 when it
  // was refused (it must stay above the minimum, or below the maximum).
  int SetRangeValue(double value);

  // --- the legend drawn ---
  // Keeps the document and the view; the text metrics come from the
  // application's results font. Always true.
  bool Attach(CDoc* document, CModelView* view);
  // Draws the legend with its top-left corner at the origin, y growing
  // upwards (the caller translates); text through the bitmap glyph lists
  // at `listBase`, or TextOutW on the current DC in GDI mode. False when
  // there is nothing to show.
  bool Draw(CModelView* view, CDoc* document, const int32_t viewport[4], uint32_t listBase);
  // Fills the empty caption lines from the view's parameters.
  void BuildCaptions(CModelView* view, CDoc* document);
  // The view's legend as a report: false without a view.
  static bool Describe(CModelView* view, SLegend* out);
  // True when the contours range [min, max] is too small to show a scale.
  static bool IsDegenerateRange(double min, double max);
  // The value of tick i of `ticks` (at least 2) over [min, max]: the two
  // ends exactly, the others evenly between.
  static double TickValue(int32_t i, int32_t ticks, double min, double max);

  // --- the range markers ---
  bool CanDragMarkers(CModelView* view) const;
  // Window pixels; sets arrowHovered and topArrowSelected.
  bool HitMarker(int x, int y);
  bool BeginDrag(int y);
  bool Drag(int y);
  bool ApplyDrag();
  // Ends a marker drag; `apply` stores the dragged end in the view's
  // settings and regenerates the view when it changed.
  void EndDrag(bool apply);
  void DrawMarker() const;

  enum Count { kContours = 0, kIsolines, kVectors, kTrajectories, kIsosurfaces, kParticleStudies, kSixth };
  int32_t counts[7] = {};
  int32_t kind = 0;  // the scale mode: 0 none, else the kind of plot the scale serves
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 20;   // measured by every draw
  int32_t height = 200;
  int32_t paletteWidth = 20;    // the strip's width
  int32_t paletteHeight = 200;  // the strip's length
  int32_t fontSize = 11;        // the tick count (the settings' sixth word)
  uint32_t textColor = 0;
  uint32_t backColor = 65280;
  float backTransparency = 1.0f;
  uint8_t hovered = 0;
  int32_t grabX = 0;
  int32_t grabY = 0;
  int32_t paletteShown = 0;      // the contours range is valid (set while drawing)
  uint8_t topArrowSelected = 0;  // 1: the maximum's arrow, 0: the minimum's
  uint8_t arrowHovered = 0;
  uint8_t rangeEditActive = 0;   // a marker drag is in progress
  double editedMinimum = 0.0;    // the range captured when the drag began
  double editedMaximum = 0.0;
  int32_t dragOffset = 0;
  double dragDelta = 0.0;
  int32_t rememberedLeft = -1;

  // --- the legend drawn: its state ---
 private:
  // One measuring or drawing pass; `dc` is the GDI mode's context.
  void DrawPass(CModelView* modelView, CDoc* doc, HDC__* dc, uint32_t listBase, bool drawing, bool background);
  void DrawScale(CModelView* modelView, CDoc* doc, HDC__* dc, uint32_t listBase, bool drawing);
  void DrawCaptions(CModelView* modelView, HDC__* dc, uint32_t listBase, bool drawing);

 public:
  uint8_t gdiMode = 0;  // 1: text through TextOutW on the current DC
  // 1: text through glyph lists made for each text (a context without the
  // view's lasting lists, such as a picture's)
  uint8_t immediateText = 0;
  std::array<std::wstring, kCaptionCount> captions;
  int32_t dragStart = 0;
  CDoc* document = nullptr;
  CModelView* view = nullptr;
  int32_t halfTextHeight = 0;
  int32_t textHeight = 0;
  std::wstring identifier;
};
