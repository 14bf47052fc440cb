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
// The record of one fluid/solid face of a planar problem (plane setting 1,
// 2 or 3: the x, y or z axis normal to the model plane) from the curve fit
// of the section through the low side of the face's brick: a negative
// curvature k gives (k, 0, the plane normal), any other (0, k, n x the
// plane normal).
int calc_face_curvature_2d(FACE_W* face, int32_t setting);
int make_wall_curvatures();
void free_curvatures();

// ---- rings of the rotating regions ----
// The rings' values are computed by the solver's ring code; the file keeps
// the normal, the count, the flag and the two sides' relaxed means (block
// 409), the rest is rebuilt every step.
struct SRing {
  double c[3];        // ring normal: radial, circumferential, axial
  int32_t n;          // variable count
  uint8_t flag;       // special case of the flow through the ring
  double* a;          // n values: the relaxed mean of side 0 (Ring_Usd[0])
  double* b;          // n values: the relaxed mean of side 1 (Ring_Usd[1])
  double* Ring_Par;   // n values exchanged across the ring this step
  int32_t sd[2];      // subdomains of side 0 and side 1 (the r_cv of the ring's first ff face, the cv across it)
  double TMF[2];      // target mass flow of side 0 and side 1
};
extern SRing* Ring;
extern int32_t nRing;
extern int32_t* nRing_ff;  // ring of each ff face, or null

void alloc_Ring();
void free_Ring();
// Fills each ring's two subdomains; returns the ring count.
int32_t set_ring_regions();
