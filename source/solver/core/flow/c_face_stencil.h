// Upwind-biased face values of the momentum stages: the face-normal
// velocity of an a-face with its flow direction code and mixing weight.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_face_limiter.h"

struct CV;
struct FACE_A;
struct SFaceStencil;

// Direction codes of a face: 1 from L to R, -1 from R to L, 11 mixed.
inline constexpr int8_t FACE_FROM_LOW = 1;
inline constexpr int8_t FACE_FROM_HIGH = -1;
inline constexpr int8_t FACE_MIXED = 11;

// The direction, mixing weight t and normal velocity un of a face from
// its one-sided values S (from L) and Q (from R).
void face_direction(double S, double Q, int8_t* dir, double* t, double* un);

// The face-normal velocity of the a-face of `axis` between L and R (area
// A) with the limiter in its fixed mode (mode 1): its direction code,
// mixing weight and value.
void face_Un_interp(const CV* L, const CV* R, int axis, double A, int8_t* dir, double* t, double* un);

// The velocity of the face (mode 1: *face = the normal velocity, with
// *dir and *t found here) or, in mode 0 with the given *dir and *t, the
// face state u_x, u_y, u_z, rho in face[0..3] with the limiter applied;
// the normal slot face[axis] is left as given.
void get_face_U(const CV* L, const CV* R, int axis, double A, int mode, int8_t* dir, double* t, double* face);
void face_U_interp(const CV* L, const CV* R, int axis, double A, int8_t dir, double t, double* face);

// The stencil rows of variable b (0 or axis + 1: the face-normal momentum)
// at the a-face between L and R: the value row in (count1, c1, cells1),
// laid out [upstream of L, L, R, upstream of R] for the sides that take
// part; for the normal momentum also the downwind row limited on the
// pressure profile in (count2, c2, cells2) and the wall-mirror terms of
// L and R in mirror[0..1]. limited = 0 runs the limiter in its fixed mode.
// A row whose coefficients are null is not made (its count is still set),
// for callers that read one row only.
inline constexpr int FACE_STENCIL_MAX = 2 + 2 * FACE_MAX_UPSTREAM;
void get_face_stencil(const CV* L, const CV* R, int axis, double A, int b, int8_t dir, double t, int limited,
                      int* count1, double* c1, int32_t* cells1, int* count2, double* c2, int32_t* cells2,
                      double* mirror);

// The three momentum-component rows of the face, each scaled by the face
// mass flux Mf and divided by the density of its cell: blocks of
// FACE_STENCIL_MAX coefficients, one per component, on the common cells
// [L, R, upstream of L, upstream of R]; *n entries per block.
void get_face_stencil_comp(const CV* L, const CV* R, double Mf, double A, int8_t dir, double t, int limited, int axis,
                           int mirror, int* n, double* blocks, int32_t* cells);

// The face averaging's stencil of the a-face between ci (low) and cj
// (high) along `axis`: the value row of the face-normal momentum, with the
// direction found as for the face velocity and the limiter in its fixed
// mode; the wall-mirror terms become the two own-cell weights. The row
// lives in per-thread storage until the next call.
bool face_momentum_stencil(const FACE_A* face, int axis, const CV* ci, const CV* cj, double area, SFaceStencil* out);
