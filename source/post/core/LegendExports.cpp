/*
 * Goes from the module's document map through its active document to the view, then copies the
 * legend out. A missing map or document becomes a null view for CColorBar::Describe to judge.
 */
#include "post/core/LegendExports.h"

#include <algorithm>

#include "post/core/DocMap.h"
#include "post/document/cdoc.h"
#include "post/render/CColorBar.h"
#include "post/render/ModelView.h"

int ViewLegend(IHostModelView* hostView, int32_t* levels, double* range, float* colours, int32_t capacity) {
  CDocMap* map = CDocMap::Module();
  CDoc* doc = map != nullptr ? map->GetActiveDoc() : nullptr;
  CModelView* view = doc != nullptr ? doc->FindView(hostView) : nullptr;
  SLegend legend;
  if (levels == nullptr || range == nullptr || !CColorBar::Describe(view, &legend)) return 0;
  *levels = legend.levels;
  range[0] = legend.min;
  range[1] = legend.max;
  const int32_t bands = static_cast<int32_t>(legend.colours.size());
  // Capacity limits only the copy: with 12 bands and capacity 10, 30 floats are written and 12
  // returned.
  for (int32_t band = 0; colours != nullptr && band < std::min(bands, capacity); ++band)
    std::copy(legend.colours[band].begin(), legend.colours[band].end(), colours + 3 * band);
  return bands;
}
