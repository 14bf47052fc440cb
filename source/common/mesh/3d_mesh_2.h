// Corrections of the boundary-cell-face structure after its faces exist:
// the BCF corrector, which closes the face areas of every brick side and
// recomputes the cut faces from their neighbours, and the marking of the
// small-volume control volumes.
#pragma once

#include <cstdint>

// The bits live in SmallVolumeCV_arr (3d_brick.h): one per cv number, set
// for a small-volume cv.
void BCF_corrector();
int make_SmallVolumeCV_arr();
void free_SmallVolumeCV_arr();
