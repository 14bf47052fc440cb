// Bricks that no surface crosses. When no geometry's ray crosses any of a
// brick's twelve edges inside the edge, the anatomizer's answer is always
// the same: one cv of the lowest geometry whose region holds the brick's
// corners (the outside, index N, when none does), no faces of its own.
// Here that answer is read off the corners' region marks without the
// anatomizer's per-geometry records, traces and merges; every other brick
// is left to the anatomizer.
//
// The check only reads the coordinate stack (it activates no geometry), so
// bricks may be checked on several threads at once.
#pragma once

#include <cstdint>

class CBrickAnatomizer;
class CCornerMarks;
struct BRICK;
struct xs;

// What the check takes from the anatomizer instance of the build.
struct SWholeBrickRules {
  double snap[3];        // the instance's vertex snap per axis
  int two_d_axis;        // -1, or the axis of a two-dimensional run
  int32_t n_geometries;
};

SWholeBrickRules whole_brick_rules(const CBrickAnatomizer& an);

// The region bits of a brick corner (bit a: an odd number of crossings up
// to the corner, snap included, along the edge line of axis a through it),
// from the lines of the brick's twelve edges; the anatomizer's own rule.
int32_t corner_region_bits(const xs* const edge_lines[12], int corner, const double at[3], const double snap[3],
                           int two_d_axis);

// The geometry index (0..N) that the brick at `position` (finest-level
// units) of `level` is wholly in, or -1 when a ray crosses one of its edges
// at or between the edge's ends.
int32_t whole_brick_geometry(const SWholeBrickRules& rules, const int32_t position[3], int32_t level);
// The same answer, read off `marks` (every geometry's rays marked by
// whole_brick_marks) where they cover the brick, else off the rays.
int32_t whole_brick_geometry(const SWholeBrickRules& rules, const CCornerMarks& marks, const int32_t position[3],
                             int32_t level);
// Marks every geometry's rays at the base bricks' corners by the check's
// rule; false (no marks) when they cannot be made.
bool whole_brick_marks(const SWholeBrickRules& rules, CCornerMarks* marks);

// Stores the answer for a whole brick of geometry g as the anatomizer
// does (the slot holds the index) and returns the brick's status: -1 for a
// solid geometry, 0 otherwise.
int32_t whole_brick_store(BRICK* brick, int32_t g);
