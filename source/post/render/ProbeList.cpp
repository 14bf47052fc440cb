/*
 * Walks the library's linked point list, first to count it and then to flatten it into the
 * caller's arrays; a null list counts as empty.
 */
#include "post/render/ProbeList.h"

#include <cstring>

#include "viewer/section_records.h"

int32_t ProbeListCount(const LINE_LIST* list) {
  int32_t n = 0;
  for (const VECT_U* v = list != nullptr ? list->first : nullptr; v != nullptr; v = v->next) ++n;
  return n;
}

// The arrays must hold ProbeListCount nodes: 3 floats, `width` doubles and one owner per node. A
// width under five drops the trailing values.
int32_t ProbeListCopy(const LINE_LIST* list, int32_t width, int32_t triangle, float* points, double* values,
                      int32_t* owners) {
  int32_t n = 0;
  for (const VECT_U* v = list != nullptr ? list->first : nullptr; v != nullptr; v = v->next, ++n) {
    std::memcpy(points + 3 * n, v->point, 3 * sizeof(float));
    const double record[kProbeValues] = {v->vector[0], v->vector[1], v->vector[2], v->length, v->value};
    for (int32_t c = 0; c < width; ++c) values[width * n + c] = c < kProbeValues ? record[c] : 0.0;
    owners[n] = triangle;
  }
  return n;
}
