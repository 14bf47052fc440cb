// What the cut-plot benchmarks share: a cut plot of a plane z = const
// with contours and isolines in the fluid and the solid and vectors in the
// fluid, and the plane geometry the host's bodies would give. Without the
// host's bodies the plane loader gives one triangle far larger than the
// model, on which the results library samples no vectors; the domain's
// rectangle on the plane stands in for the host geometry.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "common/runtime/m_alloc.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"

namespace benchsupport {

// The plot's loaded plane items replaced by the domain's rectangle at the
// plane's offset; false when memory runs out.
inline bool PutDomainRectangle(CQVPostCutPlot* plot) {
  if (plot->references.GetSize() == 0) return false;
  auto* plane = dynamic_cast<CRefItemEx*>(plot->references[0]);
  const float z = static_cast<float>(plane != nullptr ? plane->offset : 0.0);
  for (const auto& [key, media] : plot->medias.entries()) {
    CTessData* item = media != nullptr ? media->GetItem(0) : nullptr;
    if (item == nullptr) continue;
    const double* b = plot->box;
    const float x0 = static_cast<float>(b[0]), x1 = static_cast<float>(b[1]);
    const float y0 = static_cast<float>(b[2]), y1 = static_cast<float>(b[3]);
    const float rectangle[18] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
    m_free(&item->X);
    m_free(&item->N);
    item->X = static_cast<float*>(m_malloc(sizeof rectangle, mem__Unknown));
    if (item->X == nullptr) return false;
    std::copy(std::begin(rectangle), std::end(rectangle), item->X);
    item->nX = 6;
  }
  return true;
}

// A new cut plot `name` of the document on the plane z = `planeZ` for
// `view` (one reference, the caller's); its geometry is not loaded yet.
inline CQVPostCutPlot* MakeCutPlot(CDoc* doc, CModelView* view, CFieldLink* link, const std::wstring& name,
                                   double planeZ) {
  auto* plot = CreatePostFeature<CQVPostCutPlot>();
  plot->identifier = plot->name = name;
  plot->SetDoc(doc);
  plot->modelView = view;
  plot->useSWGeometry = 0;
  link->GetDomainBox(plot->box);
  // The vectors' sample spacing a new plot gets from its editor.
  plot->spacing = RoundToLeadingDigit(doc->m_defaultVectorLength);
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->refType = qvRefScreenPlane;
  plane->normal[2] = plane->axis[0] = 1.0;
  plane->offset = planeZ;
  plane->offsetMin = plot->box[4];
  plane->offsetMax = plot->box[5];
  plot->references.Add(plane);
  for (int32_t key : {kMediumFluid, kMediumSolid}) {
    auto* media = new CMediaData();
    media->PlotMode[CMediaData::kContours] = media->PlotMode[CMediaData::kIsolines] = 1;
    media->PlotMode[CMediaData::kVectors] = key == kMediumFluid ? 1 : 0;
    plot->SetMedia(key, media);
  }
  return plot;
}

}  // namespace benchsupport
