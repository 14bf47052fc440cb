#include "post/render/CColorBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/runtime/qvutil_link.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"

CColorBar::CColorBar() : identifier(CreateUuidString()) {}

CColorBar::~CColorBar() { EndDrag(false); }

void CColorBar::InitDefaults() { *this = CColorBar(); }

int CColorBar::ResetCounts() {
  std::fill(std::begin(counts), std::end(counts), 0);
  kind = 0;
  return 0;
}

int CColorBar::IsShown() const {
  return counts[0] > 0 || counts[2] > 0 || counts[3] > 0 || counts[5] > 0 ? 1 : 0;
}

int CColorBar::HitTest(int x, int y) const {
  if (IsShown() == 0) return 0;
  if (paletteShown != 0)
    return left + 10 < x && x < left + paletteWidth + 10 && top + 15 < y && y < top + paletteHeight + 15 ? 1 : 0;
  return left < x && x < left + width && top < y && y < top + height ? 1 : 0;
}

int CColorBar::BeginDrag(int x, int y) {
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
  fontSize = std::clamp(static_cast<int32_t>(words.words[5]), kMinFontSize, kMaxFontSize);
}

void CColorBar::ShiftRight(int on) {
  if (on != 0) {
    if (left < 200) {
      rememberedLeft = left;
      left = 220;
    }
    return;
  }
  if (rememberedLeft >= 0) left = rememberedLeft;
  rememberedLeft = -1;
}

void CColorBar::PutFontSize(int32_t size) { fontSize = std::clamp(size, kMinFontSize, kMaxFontSize); }

int CColorBar::SetRangeValue(double value) {
  if (topArrowSelected != 0) {
    if (!(value > editedMinimum)) return 1;
    editedMaximum = value;
  } else {
    if (!(value < editedMaximum)) return 1;
    editedMinimum = value;
  }
  dragOffset = 0;
  dragDelta = 0.0;
  return 0;
}

bool CColorBar::IsDegenerateRange(double min, double max) {
  const double small = 2.220446049250313e-16;
  if (std::fabs(min) < small && std::fabs(max) < small) return true;
  return max - min < std::max(std::fabs(min), std::fabs(max)) * 5.684341886080801e-13;
}

bool CColorBar::Describe(CModelView* view, SLegend* out) {
  if (view == nullptr || out == nullptr) return false;
  const CQVPostViewSettings& s = view->Settings();
  out->levels = std::max<int32_t>(s.contoursLevels, 0);
  out->min = view->GetContoursMin();
  out->max = view->GetContoursMax();
  out->colours.clear();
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
