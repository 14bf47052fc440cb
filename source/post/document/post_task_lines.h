// Exports of the module for the host's task lines of `tevlor post`: the
// answers that the scripted editors of the point-parameters (kind 6),
// surface-parameters (kind 2) and volume-parameters (kind 3) features take,
// and the evaluated values of such a feature (`Values KIND FEAT`).
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IUnknown;

// What an editor is told, as the page would be: the feature's display
// name, and its places.
struct SPostTaskRequest {
  int32_t kind;                 // 2, 3 or 6
  const wchar_t* name;          // the new feature's display name; null keeps it
  // kind 6: points typed in (x, y, z in metres each), or the clipboard's.
  const double* points;
  int32_t pointCount;
  int32_t fromClipboard;
  // kind 2: the model faces through these points (x, y, z each).
  const double* facePoints;
  int32_t faceCount;
  // kind 3: bodies by name.
  const wchar_t* const* bodies;
  int32_t bodyCount;
};

struct SPostTaskAnswer {
  int32_t added;            // kind 6: points added to the feature
  int32_t references;       // kinds 2 and 3: references the feature holds
  wchar_t message[256];     // why the feature was not filled
};

// Fills a feature the document prepared and handed to its editor: the
// name, the loaded results as its one results set, and its places (kind
// 6: the typed points through the location rule of the points the
// references give, or the clipboard's through the clipboard step; kinds 2
// and 3: the faces and bodies as references). 0 when filled; 1 with the
// reason (no results loaded, a point or body the model does not have, no
// point in the results domain).
QV_EXPORT int32_t PostTaskFill(IPostDoc* doc, IUnknown* feature, const SPostTaskRequest* request,
                               SPostTaskAnswer* answer);

// Where the values of a feature go, in this order: each parameter's name
// and unit category; per results set its file, iteration and time, then
// its rows; kind 6 then its points with their location types.
struct SPostValuesSink {
  void* context;
  void (*param)(void* context, const wchar_t* name, int32_t category);
  void (*set)(void* context, const wchar_t* file, int32_t iteration, double time);
  void (*row)(void* context, const double* values, int32_t count);
  void (*point)(void* context, const double xyz[3], int32_t type);
};

// The values of the feature of kind 2, 3 or 6 with that key or display
// name, in SI. Kind 6: one row per point, one value per evaluated
// parameter. Kinds 2 and 3: one row per parameter item of the set (local
// items first, then integral ones): minimum, maximum, value, area or
// volume, bulk value. 1 when given, 0 for no such feature.
QV_EXPORT int32_t PostFeatureValues(IPostDoc* doc, int32_t kind, const wchar_t* feature, const SPostValuesSink* sink);

// Writes the table of the feature (kind 2 to 6, key or display name) as
// its table task does: kind 6 the point table, 2 and 3 the parameters
// table, 5 the XY plot's workbook, 4 the trajectories into the sheet. 0
// when the task wrote it; 1 when it did not; 2 for no such feature.
QV_EXPORT int32_t PostFeatureTable(IPostDoc* doc, int32_t kind, const wchar_t* feature);
