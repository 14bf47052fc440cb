// Upwind-biased face values of the momentum stages: the face-normal
// velocity of an a-face with its flow direction code and mixing weight.
#pragma once

#include <cstdint>

struct CV;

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
