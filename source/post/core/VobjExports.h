// Exports the host's report of a view's visualization objects.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IHostModelView;

// Object `index` of the active post document's model view of `hostView`,
// counting the scene map's objects first, then the overlay map's: values
// = {map (0 scene, 1 overlay), kind, hidden (1 or 0), display list}, its
// name into `name` as UTF-16 (at most capacity - 1 units, then 0). 1 when
// the object exists, 0 past the last one or without such a view.
QV_EXPORT int ViewVisualizationObject(IHostModelView* hostView, int32_t index, int32_t* values, char16_t* name,
                                      int32_t capacity);
