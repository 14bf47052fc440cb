// Exports of the module for the host's `Plot` script lines (`tevlor post
// ... Plot cut|surface|profile ...`) and the plots of `--json`. The host
// acts as the post dialogs: it selects the plot's plane or face in the
// model first; the module then fills in a plot of the kind's class as the
// editor would (its references from that selection, the plane's offset,
// the plot modes, the view's contours parameter) and hands it to the
// document's creation method.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IUnknown;

// What a `Plot` line, or the answers of an export line to a plot editor,
// ask for.
struct SPostPlotRequest {
  int32_t kind;            // 0 cut plot, 1 surface plot, 9 3D profile
  const wchar_t* key;      // the feature's key; an existing plot of it is edited
  const wchar_t* param;    // the view's contours parameter: its identifier (GUID text)
  double offset;           // cut plot and profile: the plane's position along its normal
  int32_t isolines;        // the plot modes beside the contours (0 or 1)
  int32_t vectors;
  int32_t mesh;
  int32_t levels;          // the contours' level count; 0 keeps the view's
  // The view's vectors parameter (GUID text) when it names none; null
  // keeps the view's. Isolines, when asked, are of the contours parameter
  // unless the view names another.
  const wchar_t* vectorsParam;
  int32_t contours;        // the contours' plot mode (0 or 1)
};

// What became of it.
struct SPostPlotAnswer {
  int32_t result;          // the creation method's answer (0 built, 1 not)
  int32_t moved;           // 1 when the plane lay outside the domain and was moved into it
  double offset;           // the plane's position as built
  wchar_t message[256];    // why nothing was handed to the document
};

// 0 when the plot was handed to the creation method (its answer in
// `answer->result`); 1 with the reason in `answer->message` when no plot
// could be made: no document or view, a kind without a creation method, a
// selection that gives the plot no plane or face.
QV_EXPORT int32_t PostPlotCreate(IPostDoc* doc, const SPostPlotRequest* request, SPostPlotAnswer* answer);

// The same page steps on a plot the document prepared and handed to a
// feature editor (`plot`, of the request's kind), without the creation
// method: the editor commits it. 0 when filled; 1 with the reason in
// `answer->message` (the request's key is not used).
QV_EXPORT int32_t PostPlotFill(IPostDoc* doc, IUnknown* plot, const SPostPlotRequest* request,
                               SPostPlotAnswer* answer);

// One plot of the document as `--json` reports it.
struct SPostPlotEntry {
  int32_t kind;
  int32_t stale;       // 1 while the views have not built it
  int32_t portions;    // what the current view's last drawing of it drew
  int32_t triangles;
  wchar_t key[128];
  int32_t vectors;          // arrows drawn
  int32_t isolineSegments;  // isoline segments drawn (offset copies not counted)
  double longestArrow;      // the longest arrow drawn, model units
  double arrowLength;       // the view's arrow length, model units
};

// The cut plots, surface plots and 3D profiles, kind by kind in map order:
// the count, and entry `index` (1 when written, 0 outside).
QV_EXPORT int32_t PostPlotCount(IPostDoc* doc);
QV_EXPORT int32_t PostPlotEntry(IPostDoc* doc, int32_t index, SPostPlotEntry* entry);
