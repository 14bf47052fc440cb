// Corrections of the boundary-cell-face structure after its faces exist:
// the BCF corrector, which closes the face areas of every brick side and
// recomputes the cut faces from their neighbours, and the marking of the
// small-volume control volumes.
#pragma once

#include <cstdint>

// One bit per cv number, set for a small-volume cv; null until built.
extern uint8_t* SmallVolumeCV_arr;

void BCF_corrector();
int make_SmallVolumeCV_arr();
void free_SmallVolumeCV_arr();
bool is_small_volume_cv(int32_t number);
