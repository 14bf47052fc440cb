// Exports the host's frame calls on the module's views: the model points
// under a pixel, the render threads' counts, and the mesh display of the
// active post document handed to its views.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IHostModelView;

// The near and far model points under window pixel (x, y) of the active
// post document's model view of `hostView`; 0 when it has none.
QV_EXPORT int ViewScreenToModel(IHostModelView* hostView, int x, int y, double* nearPoint, double* farPoint);
// The render thread of that model view: out = threads started, whether it
// shares lists with the view (1) or not (0), lists compiled, requests
// carried out on the calling thread (all 0 before the first compile); 0
// when there is no such model view.
QV_EXPORT int ViewRenderThreadCounts(IHostModelView* hostView, int32_t* out);
// The active post document's mesh display settings go to each of its
// views (the mesh shown when a switch is on, hidden when none is), then
// the views regenerate: 1, or 0 without a document or when a
// regeneration failed.
QV_EXPORT int ApplyMeshDisplayToViews();
