// Picture action 0: the section of the loaded field by an axis-parallel
// plane as a raster picture: its cells coloured by the current parameter,
// its isolines or velocity arrows, optionally the mesh, in a frame with
// scales, a title block and a legend. The cells are drawn by the section
// traversal through the cell drawing of section_cells.
#pragma once

#include <cstdint>

#include "viewer/pictures/picture_settings.h"
#include "viewer/pictures/section_cells.h"

// The smallest picture whose plot area the layout can offer.
inline constexpr int32_t kSectionMinWidth = 200, kSectionMinHeight = 130;

// Fills the frame of a section picture (axes, zoom, mapping, colour range)
// from the settings; false with a message on standard output for a
// request that cannot be drawn (bad zoom or section axis, too small).
bool SetSectionMapping(const PictureSettings& settings, SSectionMapping* m);

// The picture: 0 drawn (also when it shows only the out-of-domain
// message), 1 not drawn; prints "Failed draw image." for 1 and then always
// "Image drawing complete.".
int32_t DrawSectionAction(PictureSettings& settings);
