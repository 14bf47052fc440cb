// The module's export for the host's XY-plot script lines (`tevlor post
// ... OnXYPlotNew name=NAME sketch=NAME params=...`): the host acts as the
// XY-plot editor and has the module fill in the plot the document
// prepared: its name, one reference of the sketch feature found by name,
// and the parameters.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IUnknown;

struct SPostXYRequest {
  const wchar_t* name;        // the plot's display name (null keeps it)
  const wchar_t* sketch;      // the sketch feature's name
  const wchar_t* const* params;  // parameter identifiers (GUID texts)
  int32_t paramCount;
  double resolution;          // the sampling setting 0..1; below 0 keeps the plot's
};

// 0 when the plot was filled; 1 with the reason in `message` (256
// characters) when it could not be: no sketch of that name, no
// parameters, a feature that is no XY plot.
QV_EXPORT int32_t PostXYPlotFill(IPostDoc* doc, IUnknown* plot, const SPostXYRequest* request, wchar_t* message);
