// The rays' marks at the corners of the base bricks (see the header).
#include "common/mesh/corner_marks.h"

#include <cmath>
#include <new>

#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/c_threads.h"

namespace {

inline int axis_b(int a) { return (a + 1) % 3; }
inline int axis_c(int a) { return (a + 2) % 3; }

// Corners per axis of bricks `stride` units wide on the stack's grid lines;
// false when the stack has no lines along some axis.
bool corner_counts(int32_t stride, int32_t count[3]) {
  if (stride <= 0) return false;
  for (int a = 0; a < 3; ++a) {
    if (xsl.H[a] == nullptr || xsl.n[a] < 1) return false;
    count[a] = (xsl.n[a] - 1) / stride + 1;
  }
  return true;
}

// Whether the crossings ascend and are numbers, as the counts read off
// them in one walk take them to.
bool ascending(const xs* line) {
  for (int32_t i = 0; i < line->n; ++i) {
    if (std::isnan(line->x[i]) || (i > 0 && !(line->x[i - 1] <= line->x[i]))) return false;
  }
  return true;
}

}  // namespace

uint64_t CCornerMarks::BytesFor(int32_t geometries, int32_t stride) {
  int32_t count[3];
  if (geometries <= 0 || !corner_counts(stride, count)) return 0;
  return static_cast<uint64_t>(count[0]) * static_cast<uint64_t>(count[1]) * static_cast<uint64_t>(count[2]) *
         static_cast<uint64_t>(geometries);
}

bool CCornerMarks::Build(int32_t geometries, int32_t stride, const SRule& rule, FindLine find) {
  Clear();
  // A count up to a corner is a count up to a point at or after it only
  // with a snap of zero or more.
  for (double s : rule.snap)
    if (!(s >= 0.0) || std::isinf(s)) return false;
  if (geometries <= 0 || find == nullptr || !corner_counts(stride, m_count)) return false;
  try {
    m_bits.assign(static_cast<size_t>(BytesFor(geometries, stride)), 0);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  m_stride = stride;
  m_geometries = geometries;
  for (int a = 0; a < 3; ++a) mark_axis(a, rule, find);
  return true;
}

void CCornerMarks::Clear() {
  std::vector<uint8_t>().swap(m_bits);
  m_stride = 0;
  m_geometries = 0;
  for (int32_t& c : m_count) c = 0;
}

// Every ray along `axis` through corners, one line of one geometry per
// item: a corner's byte takes one line's bits per axis, so the items of an
// axis write apart.
void CCornerMarks::mark_axis(int axis, const SRule& rule, FindLine find) {
  const int b = axis_b(axis), c = axis_c(axis);
  const int64_t per_geometry = static_cast<int64_t>(m_count[b]) * m_count[c];
  parallel_items(per_geometry * m_geometries, [&](int64_t item) {
    const int32_t g = static_cast<int32_t>(item / per_geometry);
    const int64_t at_line = item % per_geometry;
    const int32_t j = static_cast<int32_t>(at_line % m_count[b]);
    const int32_t k = static_cast<int32_t>(at_line / m_count[b]);
    int32_t at[3];
    at[axis] = 0;
    at[b] = j * m_stride;
    at[c] = k * m_stride;
    mark_line(axis, g, j, k, rule, find(g, at, axis));
  });
}

void CCornerMarks::mark_line(int axis, int32_t g, int32_t j, int32_t k, const SRule& rule, const xs* line) {
  if (line == nullptr || line->n <= 0) return;
  const int b = axis_b(axis), c = axis_c(axis);
  const int32_t corners = m_count[axis];
  const auto byte = [&](int32_t s) -> uint8_t& {
    int32_t at[3];
    at[axis] = s;
    at[b] = j;
    at[c] = k;
    return m_bits[corner_index(at[0], at[1], at[2]) * static_cast<size_t>(m_geometries) + static_cast<size_t>(g)];
  };
  if (!ascending(line)) {
    for (int32_t s = 0; s < corners; ++s) byte(s) |= CORNER_ASK_RAYS;
    return;
  }
  const double* x = line->x;
  const double* h = xsl.H[axis];
  const int32_t n = line->n;
  int32_t up_to = 0, from = 0;  // crossings up to the corner; first crossing not before the stretch
  for (int32_t s = 0; s < corners; ++s) {
    const double lo = h[static_cast<size_t>(s) * static_cast<size_t>(m_stride)];
    while (up_to < n && x[up_to] <= lo + rule.snap[axis]) ++up_to;
    uint8_t bits = static_cast<uint8_t>((up_to & 1) * (CORNER_PARITY << axis));
    if (s + 1 < corners) {
      const double hi = h[static_cast<size_t>(s + 1) * static_cast<size_t>(m_stride)];
      while (from < n && (rule.low_end_in ? x[from] < lo : x[from] <= lo)) ++from;
      if (from < n && x[from] <= hi) bits |= static_cast<uint8_t>(CORNER_CROSSED << axis);
    }
    byte(s) |= bits;
  }
}

bool CCornerMarks::Covers(const int32_t position[3], int32_t extent) const {
  if (m_stride == 0 || extent != m_stride) return false;
  for (int a = 0; a < 3; ++a) {
    if (position[a] < 0 || position[a] % m_stride != 0 || position[a] / m_stride + 1 >= m_count[a]) return false;
  }
  return true;
}

bool CCornerMarks::CornerBits(const int32_t position[3], int32_t g, uint8_t bits[8]) const {
  const int32_t i = position[0] / m_stride, j = position[1] / m_stride, k = position[2] / m_stride;
  uint8_t any = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const size_t at = corner_index(i + (corner & 1), j + ((corner >> 1) & 1), k + ((corner >> 2) & 1));
    bits[corner] = m_bits[at * static_cast<size_t>(m_geometries) + static_cast<size_t>(g)];
    any |= bits[corner];
  }
  return (any & CORNER_ASK_RAYS) == 0;
}
