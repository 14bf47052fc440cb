// Exports of the module for the host's export lines (`tevlor post ...
// Export`, `View standard`): the export options of a feature and the
// view automation object. Each takes the IPostDoc of a post document of
// this module.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IDispatch;
struct IQVExportOptions;

// The export options of the feature `key` of kind 0, 1 or 9, made as the
// export dialog makes them when the feature has none (kinds 0 and 9 then
// look along the normal of the plot's first plane); for kind 7 (no key)
// those of the current view's isosurfaces. One reference for the caller;
// 1 when had, 0 (and null) when not.
QV_EXPORT int32_t PostFeatureExportOptions(IPostDoc* doc, int32_t kind, const wchar_t* key,
                                           IQVExportOptions** options);
// A new view automation object of the document (one reference for the
// caller); 1 when made, 0 (and null) when not.
QV_EXPORT int32_t PostViewAutomationObject(IPostDoc* doc, IDispatch** automation);
// The print options of the document's next picture print (1 the page
// width, 2 the whole page, 3 the scales x and y); 1 when set.
QV_EXPORT int32_t PostSetPrintOptions(IPostDoc* doc, int32_t option, double x, double y);
