// Face segments: the straight pieces that the triangles of a surface give
// when a brick side's plane cuts them, chained along the traced curve and
// grouped by the face that holds them.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"

struct STracePiece {
  double start[3];
  double end[3];
  int32_t triangle;
  int32_t face;

  void reverse();
};

// True when a ends where b starts (within 1e-11 per coordinate); when a ends
// where b ends, b is reversed first.
bool chain_after(const STracePiece& a, STracePiece& b);

struct CFaceSegment {
  ca_vec<STracePiece> pieces;
  int32_t face = -1;
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};

  void reset() { pieces.clear(); }
  void summarise();
  // The same ends, in either direction (within 1e-12 per coordinate).
  bool same_as(const CFaceSegment& other) const;
};

// Exchanges two pieces in place.
void swap_pieces(ca_vec<STracePiece>& pieces, size_t i, size_t j);
