// Exports of the module for the host's `OnFlowPathNew` line: the host acts
// as the trajectories editor's page (it fills the plot the document
// prepared: name, start points, style, direction), places starts on a face
// with the results' cell lookup, and runs the plot's output task.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IUnknown;

struct SPostFlowPathRequest {
  const wchar_t* name;    // the feature's display name; null or empty keeps the document's
  int32_t count;          // start points
  const double* points;   // three per start point, metres
  int32_t style;          // 0 to 5
  int32_t direction;      // 0 both ways, 1 forward, 2 backward
  int32_t paramCount;     // parameters recorded along the trajectories
  const wchar_t* const* params;  // their identifiers (GUID texts)
};

// Fills the trajectories plot handed to the editor. 0 when filled; 1 with
// the reason in `message` (cut to `size`, terminated).
QV_EXPORT int32_t PostFlowPathFill(IPostDoc* doc, IUnknown* plot, const SPostFlowPathRequest* request,
                                   wchar_t* message, int32_t size);

// What lies at a point of the document's loaded results: -1 no cell, 1 a
// cell with a fluid part, 0 another cell; `box` gets the cell's box. -1
// without results.
QV_EXPORT int32_t PostFlowPathLocate(IPostDoc* doc, const double point[3], double box[6]);
// The loaded results' domain box; 1 when there is one.
QV_EXPORT int32_t PostFlowPathDomain(IPostDoc* doc, double box[6]);

// The output task of the trajectories plot `key`: mode 2 into a new
// workbook, 3 into the text file `file`. 1 when it completed and wrote.
QV_EXPORT int32_t PostFlowPathOutput(IPostDoc* doc, const wchar_t* key, int32_t mode, const wchar_t* file);
