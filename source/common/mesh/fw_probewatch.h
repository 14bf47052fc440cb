// W-faces drawn in the debug viewer: the outline of a face goes into the
// viewer link's polygon list (common/services/c_probewatch.h). The rings of
// rotating regions draw the faces that each ring cuts.
#pragma once

#include <cstdint>

#include "common/services/c_probewatch.h"

struct FACE_W;

// Adds the outline of a w-face: the part of the brick side inside the cell
// for a face of type 10-15, 20-25, 30-32, 40-42, 50-52, 60-62 (red unless a
// colour is given), else its plane cut with the brick's box (green). Sets
// the flag byte to 1; 0 when the outline cannot be built.
int ProbeWatchAddWFace(const FACE_W* face, const SProbeWatchColour* colour);
// The same with a colour of the viewer's table.
int ProbeWatchAddWFaceColoured(const FACE_W* face, int32_t colourIndex);
