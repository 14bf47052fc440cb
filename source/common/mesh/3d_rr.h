// Surface curvatures of the cut faces: for every fluid/solid w-face, the two
// principal curvatures and a principal direction of the model surface inside
// the face's brick (5 floats: k1, k2, d_x, d_y, d_z), copied afterwards to
// the real-wall faces for the wall models.
#pragma once

#include <cstdint>

inline constexpr int32_t RR_RECORD_SIZE = 5;

extern float* RR_cpt;          // RR_per_face floats per fluid/solid face, or null
extern int32_t RR_per_face;    // floats per record
extern float* RR;              // one record per real-wall face with a fluid side, or null

int calc_curvatures();
int make_wall_curvatures();
void free_curvatures();
