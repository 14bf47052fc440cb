// The control-volume matcher: when the solver refines or coarsens the mesh,
// the values of each old cv pass to the cvs of the new bricks. A cut brick's
// cvs are known only through its brick structure, so the matcher anatomizes
// the new brick, compares it with the old one along the brick edges the two
// share, and returns pairs of cv numbers on the same side of the surfaces.
//
// Pairs are (new brick's cv, old brick's cv), also when both bricks have the
// same level: the mesh refinement reads the first array as the new brick's.
#pragma once

#include <cstdint>

struct BRICK;

class CCvMatcher {
 public:
  CCvMatcher();
  CCvMatcher(const CCvMatcher&) = delete;
  CCvMatcher& operator=(const CCvMatcher&) = delete;
  ~CCvMatcher();

  // The number of pairs (0 on failure) and the two arrays, which the
  // matcher owns and keeps until the next match.
  int32_t Match(const BRICK* old_brick, const int32_t new_position[3], int32_t new_level, const int32_t** first,
                const int32_t** second);

 private:
  bool Add(int32_t a, int32_t b);
  bool Holds(const int32_t* array, int32_t value) const;

  int32_t* m_first = nullptr;
  int32_t* m_second = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};
