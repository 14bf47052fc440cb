// What the rays show at the corners and along the edges of every brick of
// one size on its regular grid (the base bricks), read off each ray once.
//
// The checks for bricks that no surface crosses (the capture's uncut kind,
// the brick topology's whole bricks) look up the twelve rays of a brick's
// edges and count their crossings up to each corner. Done brick by brick,
// every ray is found and read again by each of the four bricks around each
// of its stretches, and the rays' records are far apart in memory: at a
// million bricks those look-ups were a fifth of the mesher's time. Here one
// walk along each ray gives, per corner and axis, the parity of the
// crossings up to the corner and whether the stretch to the next corner
// holds a crossing; a brick's check then reads its eight corners.
//
// The marks answer what the look-ups would: crossings at or before a point
// are counted as a binary search over the ray's ascending crossings counts
// them. A ray whose crossings are not ascending (or not numbers) has no
// marks: its corners are marked to be asked of the rays themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct xs;

// Per corner and geometry one byte of these bits.
inline constexpr uint8_t CORNER_PARITY = 1;    // << axis: odd crossings up to the corner
inline constexpr uint8_t CORNER_CROSSED = 8;   // << axis: a crossing on the stretch to the next corner
inline constexpr uint8_t CORNER_ASK_RAYS = 64;  // a ray through the corner cannot be marked
inline constexpr uint8_t CORNER_PARITIES = 7;   // the three parity bits

// Whether a brick's corners (CCornerMarks::CornerBits) show a crossing on
// one of its twelve edges: the edges along an axis run from the corners
// low along it.
inline bool corner_edges_crossed(const uint8_t bits[8]) {
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a)
      if (((c >> a) & 1) == 0 && (bits[c] & (CORNER_CROSSED << a)) != 0) return true;
  return false;
}

class CCornerMarks {
 public:
  // The ray of geometry g along `axis` through the grid point `at`
  // (finest-level units; at[axis] is 0), or null when there is none.
  using FindLine = const xs* (*)(int32_t g, const int32_t at[3], int axis);

  // How crossings are counted, per axis: up to a corner means at or before
  // the corner's coordinate plus snap[axis]; a stretch from lo to hi holds
  // a crossing at or after lo (`low_end_in`) or after it, and at or before hi.
  struct SRule {
    double snap[3];
    bool low_end_in;
  };

  // Marks the rays of geometries 0 .. geometries-1 at the corners of the
  // bricks `stride` finest-level units wide on the coordinate stack's grid
  // lines. False (and no marks) when the stack has no such grid or memory
  // runs out; the callers then look the rays up brick by brick.
  bool Build(int32_t geometries, int32_t stride, const SRule& rule, FindLine find);
  void Clear();
  bool Empty() const { return m_stride == 0; }

  // Bytes the marks of `geometries` would take at `stride` (0 when the
  // stack has no such grid).
  static uint64_t BytesFor(int32_t geometries, int32_t stride);

  // Whether a brick of `extent` units at `position` is one of the marked
  // bricks; then corner_bits gives its corners' bits (corner c: bit 0 of c
  // along x, bit 1 along y, bit 2 along z), or false when one of them is
  // marked CORNER_ASK_RAYS.
  bool Covers(const int32_t position[3], int32_t extent) const;
  bool CornerBits(const int32_t position[3], int32_t g, uint8_t bits[8]) const;

  int32_t geometries() const { return m_geometries; }

 private:
  void mark_axis(int axis, const SRule& rule, FindLine find);
  void mark_line(int axis, int32_t g, int32_t j, int32_t k, const SRule& rule, const xs* line);
  size_t corner_index(int32_t i, int32_t j, int32_t k) const {
    return (static_cast<size_t>(k) * static_cast<size_t>(m_count[1]) + static_cast<size_t>(j)) *
               static_cast<size_t>(m_count[0]) +
           static_cast<size_t>(i);
  }

  int32_t m_stride = 0;
  int32_t m_geometries = 0;
  int32_t m_count[3] = {0, 0, 0};  // corners per axis
  std::vector<uint8_t> m_bits;     // [corner * geometries + g]
};
