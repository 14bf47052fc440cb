// Arrow sets: the groups of arrows that boundary-condition and face-arrow
// displays draw, with the two helpers their point searches use: the
// automatic arrow spacing of a face and a unit perpendicular of a vector.
#pragma once

#include <cstdint>
#include <list>

// One group of arrows. The set owns its two arrays (tracked allocator) and
// frees them when deleted; the list that holds the set owns the set.
struct ArrowSet {
  ArrowSet() = default;
  // Keeps the two array pointers (three floats per arrow each).
  ArrowSet(int32_t n, float* p, float* d) : count(n), positions(p), directions(d) {}
  ArrowSet(const ArrowSet&) = delete;
  ArrowSet& operator=(const ArrowSet&) = delete;
  ~ArrowSet();

  int32_t count = 0;
  float* positions = nullptr;
  float* directions = nullptr;
  float scale = 1.0f;
  int32_t flag = 0;
};

using CArrowSetList = std::list<ArrowSet*>;

// Deletes every set of the list and empties it.
void DeleteArrowSets(CArrowSetList* list);

// The arrow scale and point spacing (5 x scale) of a face from its box
// (minimum x, y, z, then maximum x, y, z) and the domain diagonal; 0 for a
// box with fewer than two extents above 1e-10.
int32_t ComputeArrowSpacing(bool planar, const double box[6], double domainDiagonal, float* scale, float* spacing);

// A unit vector perpendicular to n (zero across n's largest component).
void MakePerpendicular(const double n[3], double p[3]);
