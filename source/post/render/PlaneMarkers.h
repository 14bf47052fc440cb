// The construction aids the post document shows besides its plots: named
// plane markers (planes normal to a coordinate axis), the preview plane of
// a plane being chosen, and the mesh lines across the domain box. The
// document keeps them (cdoc_markers.cpp); the scene draws them
// (COpenGL::DrawPlaneMarkers, DrawCutPlanePreview, and the mesh lines as
// the plane outlines of SceneDecorations.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/collections.h"

// One named plane marker, held by value in the document's map.
struct CPlaneMarker {
  double origin[3] = {0.0, 0.0, 0.0};
  double normal[3] = {0.0, 0.0, 0.0};
  double direction[3] = {0.0, 0.0, 0.0};  // a direction in the plane
  double offset = 0.0;  // distance of the shown plane from the origin along the unit normal
  int32_t arrowShown = 1;
  float colour[3] = {0.5f, 0.6f, 0.2f};
};

using CMapStringToPlaneMarker = CMap<std::wstring, CPlaneMarker>;

// The axis kinds of a marker: 14 normal x, 15 normal y, 16 normal z.
inline constexpr int32_t kMarkerNormalX = 14;
inline constexpr int32_t kMarkerNormalZ = 16;

// Sets the marker's normal and in-plane direction for an axis kind;
// false (nothing changed) for any other kind.
bool SetMarkerAxis(int32_t kind, CPlaneMarker* marker);

// The colour of the preview plane.
inline constexpr float kPreviewPlaneColour[3] = {0.5f, 0.6f, 0.2f};
