// Surface curvatures of the cut faces: for every fluid/solid w-face, the two
// principal curvatures and a principal direction of the model surface inside
// the face's brick (5 floats: k1, k2, d_x, d_y, d_z), copied afterwards to
// the real-wall faces for the wall models.
#pragma once

#include <cstdint>

struct FACE_W;

inline constexpr int32_t RR_RECORD_SIZE = 5;

extern float* RR_cpt;          // RR_per_face floats per fluid/solid face, or null
extern int32_t RR_per_face;    // floats per record
extern float* RR;              // one record per real-wall face with a fluid side, or null

int calc_curvatures();
// The curvature record of one fluid/solid face from the host surfaces at the
// points where the model surface crosses its brick's edges.
int calc_face_curvature_3d(FACE_W* face);
int make_wall_curvatures();
void free_curvatures();

// ---- rings of the rotating regions ----
// The rings' points are computed by the solver's ring code; the file keeps
// the opening fields, the two point arrays and the flag (block 409), memory
// also the regions on the two sides of the ring's first fluid/fluid face.
struct SRing {
  double c[3];
  int32_t n;
  uint8_t flag;
  double* a;  // n values
  double* b;  // n values
  int32_t region0;  // region of the cv0 of the ring's first ff face, -1 unset
  int32_t region1;  // region of the cv across that face, -1 unset
};
extern SRing* Ring;
extern int32_t nRing;
extern int32_t* nRing_ff;  // ring of each ff face, or null

void alloc_Ring();
void free_Ring();
// Fills each ring's two regions; returns the ring count.
int32_t set_ring_regions();
