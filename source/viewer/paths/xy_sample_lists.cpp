// The XY plot's sample lists (see xy_sample_lists.h).
#include "viewer/paths/xy_sample_lists.h"

#include <cstring>
#include <limits>

#include "common/runtime/m_alloc.h"

std::vector<CVisualizationParameter*> g_xyPlotParams;

namespace {

constexpr int64_t kFirstCapacity = 16;  // room made by the first append

// The capacity for n elements of `width` bytes: half as much again as the
// current one, or exactly n where the larger block would not fit the
// allocator's 32-bit size; 0 when not even n fits.
int32_t grown_capacity(int32_t capacity, int32_t n, uint64_t width) {
  const uint64_t limit = std::numeric_limits<uint32_t>::max() / width;
  int64_t want = int64_t{capacity} + capacity / 2;
  if (want < kFirstCapacity) want = kFirstCapacity;
  if (want < n) want = n;
  if (want > std::numeric_limits<int32_t>::max()) want = std::numeric_limits<int32_t>::max();
  if (static_cast<uint64_t>(want) > limit) want = n;
  return static_cast<uint64_t>(want) <= limit ? static_cast<int32_t>(want) : 0;
}

// Reallocates *block to `count` elements of T. On failure *block is left
// as it was (still valid) and false is returned.
template <class T>
bool regrow(T** block, int32_t count, int32_t tag) {
  void* grown = m_realloc(*block, static_cast<uint32_t>(uint64_t(count) * sizeof(T)), tag);
  if (grown == nullptr) return false;
  *block = static_cast<T*>(grown);
  return true;
}

}  // namespace

int32_t XyAddSample(SXySampleList* list, const double point[3], int32_t medium, double distance, uint8_t flag) {
  if (list == nullptr || point == nullptr || list->count == std::numeric_limits<int32_t>::max()) return 0;
  const int32_t n = list->count + 1;
  if (n > list->capacity) {
    const int32_t capacity = grown_capacity(list->capacity, n, 3 * sizeof(double));
    // Each array that did grow keeps its larger block: its first `count`
    // entries are intact, so a failure further on changes nothing visible.
    if (capacity == 0 || !regrow(&list->points, 3 * capacity, mem__v_xy_plot__res) ||
        !regrow(&list->media, capacity, mem__v_xy_plot__media) ||
        !regrow(&list->distances, capacity, mem__v_xy_plot__d) ||
        !regrow(&list->flags, capacity, mem__v_xy_plot__par))
      return 0;
    list->capacity = capacity;
  }
  const int32_t i = list->count;
  std::memcpy(list->points + 3 * int64_t{i}, point, 3 * sizeof(double));
  list->media[i] = medium;
  list->distances[i] = distance;
  list->flags[i] = flag;
  list->count = n;
  return 1;
}

int32_t XyAddSegment(SXySegmentList* list, const double point[3], int32_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                     int32_t a5, int32_t a6, uint8_t flag1, uint8_t flag2) {
  if (list == nullptr || point == nullptr) return 0;
  if (list->count == std::numeric_limits<int32_t>::max()) {
    XyFreeSegments(list);
    return 0;
  }
  const int32_t n = list->count + 1;
  if (n > list->capacity) {
    const int32_t capacity = grown_capacity(list->capacity, n, sizeof(SXySegment));
    if (capacity == 0 || !regrow(&list->items, capacity, mem__c_arrays__arr)) {
      XyFreeSegments(list);
      return 0;
    }
    list->capacity = capacity;
  }
  SXySegment& s = list->items[list->count];
  std::memset(&s, 0, sizeof s);
  std::memcpy(s.point, point, sizeof s.point);
  s.a1 = a1;
  s.a5 = a5;
  s.a6 = a6;
  s.flag1 = flag1;
  s.flag2 = a4 != 0 ? flag2 : 0;
  s.a2 = a2;
  s.a3 = a3;
  s.a4 = a4;
  list->count = n;
  return 1;
}

void XyFreeSamples(SXySampleList* list) {
  if (list == nullptr) return;
  m_free(&list->points);
  m_free(&list->media);
  m_free(&list->distances);
  m_free(&list->flags);
  list->count = list->capacity = 0;
}

void XyFreeSegments(SXySegmentList* list) {
  if (list == nullptr) return;
  m_free(&list->items);
  list->count = list->capacity = 0;
}
