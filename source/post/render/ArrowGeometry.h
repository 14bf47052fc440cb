// Arrow sets: the groups of arrows (symbol sets) that boundary-condition
// and face-arrow displays draw, and a unit perpendicular of a vector that
// their point searches use. The arrow scale of a face is ComputeGlyphSize
// (GlyphSize.h).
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

// Every set of the list deleted (with its two arrays) and the list
// emptied.
void ClearGeomList(CArrowSetList* list);

// A unit vector perpendicular to n (zero across n's largest component).
void MakePerpendicular(const double n[3], double p[3]);
