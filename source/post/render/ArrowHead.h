// The head of a line arrow, shared by the screen's and the exports'
// vector plots: two wings from the tip back to 60 % of the arrow, each
// half-width off the shaft.
#pragma once

inline constexpr float kArrowHeadBack = 0.6f;

// The wings' half-width vector h of an arrow along v: across v and the
// normal (8 % of `magnitude`), or, when v runs along the normal, across v
// and the triangle's first edge (6 %; `edge` may be null). False, with h
// untouched, when neither gives a direction (the arrow has no head).
bool ArrowHeadHalfWidth(const float v[3], float magnitude, const float normal[3], const float* edge, float h[3]);
