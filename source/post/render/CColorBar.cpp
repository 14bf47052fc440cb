/*
 * Lays out, draws and hit-tests the colour legend of a model view, and lets the mouse move it or
 * edit the contour range. Draw builds the captions, measures the box and paints the strip, ticks
 * and text; the size and paletteShown it leaves behind are what the hit tests read later. A range
 * edit runs from HitMarker through BeginDrag, Drag and ApplyDrag on a working copy of the limits,
 * and EndDrag stores the chosen limit in the view's settings. Drawing has its origin at the bar's
 * top left with y upward, so drawn positions are negative, while mouse positions grow downward.
 */
#include "post/render/CColorBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_link.h"
#include "platform/com/bstr.h"
#include "platform/gfx/gdi_drawing.h"
#include "platform/gfx/gfx.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"

CColorBar::CColorBar() : identifier(CreateUuidString()) {}

// An edit still open here is dropped: with false, EndDrag clears the edit state and returns before
// it touches the settings, the view or the document.
CColorBar::~CColorBar() { EndDrag(false); }

void CColorBar::InitDefaults() { *this = CColorBar(); }

int CColorBar::ResetCounts() {
  std::fill(std::begin(counts), std::end(counts), 0);
  kind = 0;
  return 0;
}

int CColorBar::IsShown() const {
  // Only these four counts decide; kind is not looked at, and neither are the remaining entries.
  return counts[0] > 0 || counts[2] > 0 || counts[3] > 0 || counts[5] > 0 ? 1 : 0;
}

int CColorBar::HitTest(int x, int y) const {
  if (IsShown() == 0) return 0;
  // With a palette only the strip itself can be grabbed, at the same 10 and 15 pixel offsets that
  // DrawOutline uses; labels and captions do not count. Without one the whole box measured by the
  // last Draw counts. Edge pixels are outside in both cases.
  if (paletteShown != 0)
    return left + 10 < x && x < left + paletteWidth + 10 && top + 15 < y && y < top + paletteHeight + 15 ? 1 : 0;
  return left < x && x < left + width && top < y && y < top + height ? 1 : 0;
}

int CColorBar::BeginDrag(int x, int y) {
  // Keeps the distance from the bar's corner to the mouse, so the bar does not jump when DragTo
  // subtracts it: left 100 grabbed at x 130 stores 30, and moving to x 150 puts left at 120.
  grabX = x - left;
  grabY = y - top;
  return 1;
}

int CColorBar::DragTo(int x, int y) {
  left = x - grabX;
  top = y - grabY;
  return 1;
}

// The six mirrored words, in the settings' order: back colour, text
// colour, back transparency, left, top, tick count.
void CColorBar::SetPlacement(const CQVPostViewSettings& settings) {
  const auto& words = settings.viewOptionValues;
  backColor = words.words[0];
  textColor = words.words[1];
  backTransparency = words.GetFloat(2);
  left = static_cast<int32_t>(words.words[3]);
  top = static_cast<int32_t>(words.words[4]);
  // Despite its name this member sets the number of ticks in DrawScale. A stored word outside the
  // limits is pulled into them.
  fontSize = std::clamp(static_cast<int32_t>(words.words[5]), kMinFontSize, kMaxFontSize);
}

void CColorBar::ShiftRight(int on) {
  if (on != 0) {
    // A second call with the bar already at 220 fails this test, so the remembered position is not
    // overwritten. A bar at 50 goes to 220 and comes back to 50 when switched off; one at 300
    // stays where it is.
    if (left < 200) {
      rememberedLeft = left;
      left = 220;
    }
    return;
  }
  if (rememberedLeft >= 0) left = rememberedLeft;
  // -1 marks that nothing is remembered, so a repeated switch-off does not move the bar again.
  rememberedLeft = -1;
}

void CColorBar::PutFontSize(int32_t size) { fontSize = std::clamp(size, kMinFontSize, kMaxFontSize); }

int CColorBar::SetRangeValue(double value) {
  if (topArrowSelected != 0) {
    // Returns 1 and changes nothing when the limits would meet or cross. Writing the test as a
    // negated comparison refuses NaN as well.
    if (!(value > editedMinimum)) return 1;
    editedMaximum = value;
  } else {
    if (!(value < editedMaximum)) return 1;
    editedMinimum = value;
  }
  // The new value replaces any pending drag, so a later ApplyDrag must not add the old offset to
  // it.
  dragOffset = 0;
  dragDelta = 0.0;
  return 0;
}

bool CColorBar::IsDegenerateRange(double min, double max) {
  const double small = 2.220446049250313e-16;
  // Needed for a range of 0 to 0, which the relative test below would let through because 0 < 0 is
  // false.
  if (std::fabs(min) < small && std::fabs(max) < small) return true;
  // The limit scales with the larger magnitude: around 101325 it is about 5.8e-8, so a spread of
  // 1e-8 counts as constant. A reversed range gives a negative difference and is degenerate too.
  return max - min < std::max(std::fabs(min), std::fabs(max)) * 5.684341886080801e-13;
}

// Tick i sits at i / (ticks - 1) of the range: with 5 ticks over 0 to 100, tick 1 is 25. A single
// tick returns max before the division by zero could happen.
double CColorBar::TickValue(int32_t i, int32_t ticks, double min, double max) {
  // The last tick takes max itself: min + 1 * (max - min) may round off it.
  if (i >= ticks - 1) return max;
  return min + static_cast<double>(i) / (ticks - 1) * (max - min);
}

bool CColorBar::Describe(CModelView* view, SLegend* out) {
  if (view == nullptr || out == nullptr) return false;
  const CQVPostViewSettings& s = view->Settings();
  out->levels = std::max<int32_t>(s.contoursLevels, 0);
  out->min = view->GetContoursMin();
  out->max = view->GetContoursMax();
  out->colours.clear();
  // The table belongs to this function and must reach FreeLevelTable below. The result holds
  // levels + 1 colours, so even zero levels give one.
  float* table = MakeLevelTable(out->levels);
  // Band `levels` is past the last level: LevelColor gives it the
  // out-of-range colour, as the plots' band n.
  for (int32_t band = 0; band <= out->levels; ++band) {
    std::array<float, 3> rgb{};
    LevelColor(band, out->levels, table, s.contoursOption, rgb.data());
    out->colours.push_back(rgb);
  }
  FreeLevelTable(&table);
  return true;
}

// --- the legend drawn ---

namespace {

// The text of the legend at raster position (x, y) through the bitmap
// glyph lists relative to the list base set by Draw.
void GlyphLine(CModelView* view, float x, float y, const std::wstring& text, uint32_t listBase, uint8_t immediate) {
  // OpenGL latches the current colour when the raster position is set, so callers must set the
  // text colour before calling this.
  glRasterPos2f(x, y);
  (void)view;
  // Each character becomes a 16-bit offset that glCallLists adds to the list base to pick its
  // glyph.
  const std::vector<GLushort> units(text.begin(), text.end());
  glCallLists(static_cast<GLsizei>(units.size()), GL_UNSIGNED_SHORT, units.data());
  // Lists made for one text leave the list base at them.
  if (immediate != 0) glListBase(listBase);
}

void TextLine(int x, int y, const std::wstring& text) {
  TextOutW(wglGetCurrentDC(), x, y, text.c_str(), static_cast<int>(text.size()));
}

// The name and unit category of a parameter of the loaded results (by its
// identifier); false when the results do not know it.
bool ParameterNameAndUnit(CDoc* document, const std::wstring& identifier, std::wstring* name, LONG* unit) {
  IVisualizationParameters* set = document != nullptr ? document->GetResultsParameters() : nullptr;
  // This return leaves both outputs untouched, which is why callers start the unit at 0 and supply
  // a name of their own.
  if (set == nullptr) return false;
  const qv::Bstr id(identifier);
  qv::Bstr text;
  *unit = 0;
  if (FAILED(set->GetNameByGUID(id.get(), text.out()))) return false;
  set->GetUnitKindByGUID(id.get(), unit);
  *name = text.str();
  return true;
}

std::wstring NameWithUnit(CDoc* document, const wchar_t* prefix, const std::wstring& identifier) {
  std::wstring name;
  LONG unit = 0;
  // A parameter the results do not know is shown by its identifier. The document is used without a
  // test on the next line, so callers must pass one.
  if (!ParameterNameAndUnit(document, identifier, &name, &unit)) name = identifier;
  return prefix + name + L" [" + document->GetUnitNameText(unit) + L"]";
}

// While this holds, the isolines get no caption of their own and do not by themselves make Draw
// show the bar.
bool IsolinesFollowContours(const CQVPostViewSettings& s) { return s.isolinesFlag != 0; }

}  // namespace

bool CColorBar::Attach(CDoc* doc, CModelView* modelView) {
  document = doc;
  view = modelView;
  LOGFONTW font{};
  if (theApp.fontsCreated != 0 && std::abs(theApp.resultsFont.lfHeight) > 0) font = theApp.resultsFont;
  // GDI font heights may be negative, so the sign is dropped. A height of -16 gives textHeight 16
  // and halfTextHeight 9, which later serves as the estimated width of one character. Without a
  // usable font the earlier sizes stay.
  const int32_t height = std::abs(font.lfHeight);
  if (height > 0) {
    textHeight = height;
    halfTextHeight = static_cast<int32_t>(height * 0.5 + 1.0);
  }
  return true;
}

void CColorBar::BuildCaptions(CModelView* modelView, CDoc* doc) {
  if (modelView == nullptr || doc == nullptr) return;
  const CQVPostViewSettings& s = modelView->Settings();
  std::wstring& contours = captions[kContoursCaption];
  // Only empty captions are filled in, so text set beforehand wins for one draw; Draw clears them
  // all afterwards.
  if (contours.empty() && kind != 0) {
    std::wstring name;
    LONG unit = 0;
    if (!ParameterNameAndUnit(doc, s.contoursParam, &name, &unit)) name = s.contoursParam;
    const double min = modelView->GetContoursMin();
    const double max = modelView->GetContoursMax();
    // A constant field gets no strip, so its caption carries the value itself, as name, value and
    // unit, instead of the name with the unit in brackets.
    if (!IsDegenerateRange(min, max))
      contours = name + L" [" + doc->GetUnitNameText(unit) + L"]";
    else
      contours = name + L" " + doc->FormatValueText(min, unit, true) + L" " + doc->GetUnitNameText(unit);
  }
  if (captions[kIsolinesCaption].empty() && counts[kIsolines] > 0 && !IsolinesFollowContours(s))
    captions[kIsolinesCaption] = NameWithUnit(doc, L"Isolines: ", s.isolinesParam);
  if (captions[kVectorsCaption].empty() && counts[kVectors] > 0)
    captions[kVectorsCaption] = NameWithUnit(doc, L"Vector Plot: ", s.vectorsParam);
  if (captions[kIsosurfacesCaption].empty() && counts[kIsosurfaces] > 0)
    captions[kIsosurfacesCaption] = NameWithUnit(doc, L"Isosurfaces: ", s.isosurfaceParam);
}

namespace {

// The colour strip, `length` pixels down from y = -15 at x 10 to
// 10 + width: one band per palette level when the levels are fewer than
// the pixels (the highest level at the top), else one row per pixel.
void DrawStrip(const CQVPostViewSettings& s, int32_t barWidth, int32_t length) {
  const int32_t levels = std::max<int32_t>(s.contoursLevels, 1);
  const float x0 = 10.0f, x1 = static_cast<float>(barWidth + 10);
  float rgb[3];
  // With 20 levels on 200 pixels each band is 10 pixels high. Once there are as many levels as
  // pixels, bands would be a pixel or less, so single rows are drawn instead.
  if (levels < length) {
    float* table = MakeLevelTable(levels);
    const double band = static_cast<double>(length) / levels;
    glShadeModel(GL_FLAT);
    glBegin(GL_QUAD_STRIP);
    // levels + 1 edges enclose levels quads: edge 1 closes the top band with the highest level and
    // the last edge closes the bottom band with level 0. No quad takes edge 0's colour; its index
    // is only kept in range.
    for (int32_t edge = 0; edge <= levels; ++edge) {
      // The quad that ends at this edge takes the colour of its last vertex.
      LevelColor(edge == 0 ? levels - 1 : levels - edge, levels, table, s.contoursOption, rgb);
      glColor3fv(rgb);
      const float y = static_cast<float>(-16.0 - edge * band);
      glVertex2f(x0, y);
      glVertex2f(x1, y);
    }
    glEnd();
    FreeLevelTable(&table);
    return;
  }
  glDisable(GL_BLEND);
  glBegin(GL_LINES);
  // The rows stay inside the outline: for length 200 the index runs from 198 to 1 and y from -17
  // to -214, between the lines at -15 and -215.
  for (int32_t index = length - 2, row = 0; index >= 1; --index, ++row) {
    PaletteColorAt(static_cast<float>(index) / static_cast<float>(length - 1), s.contoursOption, levels, rgb);
    glColor3fv(rgb);
    const float y = static_cast<float>(-17 - row);
    glVertex2f(x0, y);
    glVertex2f(x1, y);
  }
  glEnd();
}

void DrawOutline(int32_t barWidth, int32_t length) {
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINE_LOOP);
  glVertex2f(10.0f, -15.0f);
  glVertex2f(10.0f, static_cast<float>(-15 - length));
  glVertex2f(static_cast<float>(barWidth + 10), static_cast<float>(-15 - length));
  glVertex2f(static_cast<float>(barWidth + 10), -15.0f);
  glEnd();
}

}  // namespace

bool CColorBar::Draw(CModelView* modelView, CDoc* doc, const int32_t* /*viewport*/, uint32_t listBase) {
  if (modelView == nullptr || doc == nullptr) return false;
  const CQVPostViewSettings& s = modelView->Settings();
  const bool isolines = counts[kIsolines] > 0 && !IsolinesFollowContours(s);
  // Only a first guess: DrawScale takes it back when the range turns out to be degenerate.
  paletteShown = kind != 0 ? 1 : 0;
  if (kind == 0 && !isolines && counts[kVectors] == 0 && counts[kIsosurfaces] == 0) return false;
  // The box starts at its minimum and the passes only enlarge it, so measuring the same content
  // twice gives the same size.
  width = paletteWidth + 10;
  height = 15;
  HDC dc = gdiMode != 0 ? wglGetCurrentDC() : nullptr;
  HGDIOBJ previousFont = nullptr;
  HFONT font = nullptr;
  if (dc != nullptr) {
    font = CreateFontIndirectW(&theApp.resultsFont);
    previousFont = SelectObject(dc, font);
  }
  BuildCaptions(modelView, doc);
  // Saves the blend, shading and colour state that the passes change. The list base is not in
  // these groups and is therefore reset by hand at the end.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glListBase(listBase);
  // A visible background needs the final box size before anything is painted over it, so a first
  // pass only measures and a second one draws. At a transparency of 0.99 or more there is no
  // background, and one pass does both.
  const int passes = backTransparency >= 0.99f ? 1 : 2;
  for (int pass = 0; pass < passes; ++pass) DrawPass(modelView, doc, dc, listBase, pass == passes - 1, passes == 2);
  height += 5;
  glListBase(0);
  glPopAttrib();
  if (dc != nullptr) {
    // The font must be out of the device context before it is deleted.
    SelectObject(dc, previousFont);
    DeleteObject(font);
  }
  // Cleared so that the next draw builds them again from the parameters, units and range then in
  // force.
  for (std::wstring& caption : captions) caption.clear();
  return true;
}

void CColorBar::DrawPass(CModelView* modelView, CDoc* doc, HDC dc, uint32_t listBase, bool drawing,
                         bool background) {
  if (drawing && background) {
    float rgb[3];
    ColorRefToRGB(backColor, rgb);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Transparency is the reverse of alpha: 0.25 gives an alpha of 0.75.
    glColor4f(rgb[0], rgb[1], rgb[2], 1.0f - backTransparency);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(0.0f, static_cast<float>(-height));
    glVertex2f(static_cast<float>(width), static_cast<float>(-height));
    glVertex2f(static_cast<float>(width), 0.0f);
    glEnd();
  }
  // The scale must come before the captions, because it may clear paletteShown, and that decides
  // where the captions start.
  if (paletteShown != 0) DrawScale(modelView, doc, dc, listBase, drawing);
  DrawCaptions(modelView, dc, listBase, drawing);
}

void CColorBar::DrawScale(CModelView* modelView, CDoc* doc, HDC dc, uint32_t listBase, bool drawing) {
  const CQVPostViewSettings& s = modelView->Settings();
  // During an edit the scale shows the working limits, so the labels follow ApplyDrag before
  // anything is stored in the settings.
  const double min = rangeEditActive != 0 ? editedMinimum : modelView->GetContoursMin();
  const double max = rangeEditActive != 0 ? editedMaximum : modelView->GetContoursMax();
  if (IsDegenerateRange(min, max)) {
    // From here on the bar acts as one without a strip: captions start at the top, HitTest takes
    // the whole box and CanDragMarkers refuses.
    paletteShown = 0;
    return;
  }
  std::wstring name;
  LONG unit = 0;
  ParameterNameAndUnit(doc, s.contoursParam, &name, &unit);
  const int32_t length = paletteHeight;
  if (drawing) {
    DrawOutline(paletteWidth, length);
    DrawStrip(s, paletteWidth, length);
  }
  // At least two ticks, since ticks - 1 is a divisor below.
  const int32_t ticks = std::max<int32_t>(fontSize, 2);
  for (int32_t i = 0; i < ticks; ++i) {
    const double value = TickValue(i, ticks, min, max);
    const std::wstring text = doc->FormatValueText(value, unit, true);
    width = std::max<int32_t>(width, halfTextHeight * static_cast<int32_t>(text.size()) + paletteWidth + 20);
    // Tick 0 is the minimum at the bottom: with length 200 and 5 ticks, i = 0 gives -215 and i = 4
    // gives -15.
    const double y = -15.0 - static_cast<double>(length) / (ticks - 1) * (ticks - 1 - i);
    height = std::max<int32_t>(height, static_cast<int32_t>(-y) + halfTextHeight);
    if (!drawing) continue;
    float rgb[3];
    ColorRefToRGB(textColor, rgb);
    glColor3fv(rgb);
    glBegin(GL_LINES);
    glVertex2f(static_cast<float>(paletteWidth + 10), static_cast<float>(y));
    glVertex2f(static_cast<float>(paletteWidth + 15), static_cast<float>(y));
    glEnd();
    // GDI text is placed in window pixels counted downward, so y is negated and the text raised by
    // its height; the glyph lists take y directly.
    if (dc != nullptr)
      TextLine(left + paletteWidth + 20, top - static_cast<int>(y) - textHeight, text);
    else
      GlyphLine(modelView, static_cast<float>(paletteWidth + 20), static_cast<float>(y), text, listBase, immediateText);
  }
}

void CColorBar::DrawCaptions(CModelView* modelView, HDC dc, uint32_t listBase, bool drawing) {
  const CQVPostViewSettings& s = modelView->Settings();
  const int32_t lineHeight = static_cast<int32_t>(1.25 * textHeight);
  int32_t offset = paletteShown != 0 ? paletteHeight + 15 : 0;
  const auto line = [&](const std::wstring& text) {
    // The offset moves first, so it marks the lower end of the line being written. Width and
    // height grow in the measuring pass too, which is that pass's whole purpose.
    offset += lineHeight;
    width = std::max<int32_t>(width, halfTextHeight * static_cast<int32_t>(text.size()));
    height = std::max(height, offset);
    if (!drawing) return;
    float rgb[3];
    ColorRefToRGB(textColor, rgb);
    glColor3fv(rgb);
    if (dc != nullptr)
      TextLine(left + 10, top - textHeight + offset, text);
    else
      GlyphLine(modelView, 10.0f, static_cast<float>(-offset), text, listBase, immediateText);
  };
  if (!captions[kContoursCaption].empty()) line(captions[kContoursCaption]);
  // The gap is added even without a contour caption, but it reaches the box height only if another
  // line follows.
  offset += paletteShown != 0 ? 16 : 5;
  if (counts[kIsolines] > 0 && !IsolinesFollowContours(s) && !captions[kIsolinesCaption].empty())
    line(captions[kIsolinesCaption]);
  if (counts[kVectors] > 0 && !captions[kVectorsCaption].empty()) line(captions[kVectorsCaption]);
  if (counts[kIsosurfaces] > 0 && !captions[kIsosurfacesCaption].empty()) line(captions[kIsosurfacesCaption]);
}

// --- the range markers ---

bool CColorBar::CanDragMarkers(CModelView* modelView) const {
  // paletteShown comes from the last Draw, so a legend without a drawn strip has no markers to
  // drag.
  if (paletteShown == 0 || document == nullptr || modelView == nullptr) return false;
  return modelView->m_colorBarShown != 0 && !modelView->IsPalSheetOpen();
}

bool CColorBar::HitMarker(int x, int y) {
  // Set in advance and cleared again only at the end, so each successful return leaves it on.
  arrowHovered = 1;
  const int32_t length = paletteHeight;
  // With top 100 and textHeight 16 this accepts y from 100 to 119. The bottom zone is the same one
  // moved down by the strip's length.
  const auto onTop = [&] { return top - textHeight + 15 < y && y < top + 20; };
  const auto onBottom = [&] { return top + length - textHeight + 15 < y && y < top + length + 20; };
  // Before an edit, the label area right of the strip chooses which limit is meant. During an edit
  // that choice is fixed, and only its own zone answers, though across the full width of the bar.
  if (rangeEditActive == 0) {
    if (left + paletteWidth + 10 < x && x < left + width) {
      if (onTop()) {
        topArrowSelected = 1;
        return true;
      }
      if (onBottom()) {
        topArrowSelected = 0;
        return true;
      }
    }
  } else if (left < x && x < left + width && (topArrowSelected != 0 ? onTop() : onBottom())) {
    return true;
  }
  arrowHovered = 0;
  return false;
}

bool CColorBar::BeginDrag(int y) {
  // A second start is refused, because it would overwrite the working limits of the running edit
  // with the view's.
  if (rangeEditActive != 0) return false;
  dragDelta = 0.0;
  dragOffset = 0;
  rangeEditActive = 1;
  dragStart = y;
  editedMinimum = view != nullptr ? view->GetContoursMin() : 0.0;
  editedMaximum = view != nullptr ? view->GetContoursMax() : 0.0;
  return true;
}

bool CColorBar::Drag(int y) {
  const int32_t oldOffset = dragOffset;
  const double oldDelta = dragDelta;
  dragOffset = y - dragStart;
  // Moving down lowers a value, so the delta is subtracted: on a strip of 200 pixels for 0 to 100,
  // dragging the top marker down by 50 gives a delta of 25 and a maximum of 75.
  dragDelta = static_cast<double>(dragOffset) / paletteHeight * (editedMaximum - editedMinimum);
  const bool crosses = topArrowSelected != 0 ? editedMaximum - dragDelta <= editedMinimum
                                             : editedMinimum - dragDelta >= editedMaximum;
  if (!crosses) return true;
  // A move that would make the limits meet or cross is undone, leaving the marker at its last
  // valid place.
  dragOffset = oldOffset;
  dragDelta = oldDelta;
  return false;
}

bool CColorBar::ApplyDrag() {
  if (topArrowSelected != 0) {
    // Turns the pending delta into a new working limit. On refusal the delta stays pending; on
    // success it is cleared so that it cannot be applied twice.
    const double value = editedMaximum - dragDelta;
    if (value <= editedMinimum) return false;
    editedMaximum = value;
  } else {
    const double value = editedMinimum - dragDelta;
    if (value >= editedMaximum) return false;
    editedMinimum = value;
  }
  dragDelta = 0.0;
  dragOffset = 0;
  return true;
}

void CColorBar::EndDrag(bool apply) {
  if (rangeEditActive == 0) return;
  // The edit state is cleared before the early return, so a cancelled edit ends too. A drag not
  // yet taken over by ApplyDrag is lost here, since only the working limits are stored below.
  rangeEditActive = 0;
  arrowHovered = 0;
  dragOffset = 0;
  dragDelta = 0.0;
  if (!apply || view == nullptr || document == nullptr) return;
  CQVPostViewSettings& s = view->Settings();
  CMapStringToValue& limits = topArrowSelected != 0 ? s.contoursMax : s.contoursMin;
  const double value = topArrowSelected != 0 ? editedMaximum : editedMinimum;
  // The old value has to be compared before the assignment below overwrites it. A parameter
  // without a stored limit counts as changed.
  const double* stored = limits.Lookup(s.contoursParam);
  const bool changed = stored == nullptr || *stored != value;
  limits[s.contoursParam] = value;
  view->UpdatePlotAvailability();
  // Only a real change is worth regenerating the scene and marking the document for saving. The
  // redraw after this block happens either way, so the view no longer shows the edit.
  if (changed) {
    view->UpdateLegend();
    document->m_scene.GLRegenerate6(view);
    theApp.SetSaveFlag();
  }
  document->Redraw();
}

void CColorBar::DrawMarker() const {
  // The mouse offset grows downward and y upward, hence the minus: with a strip of 200, the top
  // marker dragged down by 50 sits at -65, and the bottom one dragged up by 50 at -165. The tip at
  // x 7 points to the strip's edge at 10.
  const float m = static_cast<float>(topArrowSelected != 0 ? -15 - dragOffset : -15 - dragOffset - paletteHeight);
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINE_LOOP);
  glVertex2f(7.0f, m);
  glVertex2f(1.0f, m + 5.0f);
  glVertex2f(1.0f, m - 5.0f);
  glEnd();
}
