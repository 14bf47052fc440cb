// Triangle connector of the results library; see c_triangles_connector.h.
#include "viewer/load/c_triangles_connector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_hash_tables.h"
#include "common/geometry/geom_log.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

constexpr const char* kSource = "source/common.src/c_triangles_connector";

// The unit normal of a triangle; false when it has no area.
bool unit_normal(const double* t, double n[3]) {
  const double a[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double b[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  n[0] = a[1] * b[2] - a[2] * b[1];
  n[1] = a[2] * b[0] - a[0] * b[2];
  n[2] = a[0] * b[1] - a[1] * b[0];
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0)) return false;
  for (int k = 0; k < 3; ++k) n[k] /= length;
  return true;
}

// The plane's axis and mode from the first triangle with an area: a
// degenerate first triangle would give a normal of NaNs. Without any
// triangle of area the set is welded in three coordinates.
int plane_axis(const double* triangles, int32_t count, int32_t* mode) {
  double n[3];
  int32_t t = 0;
  while (t < count && !unit_normal(triangles + 9 * t, n)) ++t;
  *mode = 1;
  if (t == count) return 0;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(n[k]) == 1.0) {
      *mode = 0;
      return k;
    }
  int k = 0;
  for (int j = 1; j < 3; ++j)
    if (std::fabs(n[j]) > std::fabs(n[k])) k = j;
  return k;
}

bool same_point(const double* a, const double* b, int32_t mode, int axis) {
  for (int k = 0; k < 3; ++k)
    if ((mode == 1 || k != axis) && a[k] != b[k]) return false;
  return true;
}

// Most hash cells along an axis (a plane of the hash holds the square).
constexpr int32_t kMaxHashCells = 1024;

// The hash over the base mesh's cells, one cell across the plane's axis in
// mode 0. A large surface on a coarse mesh gets a finer grid (about the
// square root of the triangle count along each axis): each corner looks
// at one hash cell, whose candidates would otherwise grow with the count.
// The grid decides only which triangles are compared, never the welding.
bool build_hash(CHashTable* hash, const double* triangles, int32_t count, int32_t mode, int axis) {
  const int32_t bySize = std::min(kMaxHashCells, static_cast<int32_t>(std::sqrt(double(count))));
  for (int k = 0; k < 3; ++k) hash->cellCount[k] = std::max({1, nBase[k], bySize});
  if (mode == 0) hash->cellCount[axis] = 1;
  CRefArray<double> copy;
  if (!copy.Alloc(9 * count, mem__c_arrays__arr)) return false;
  std::memcpy(copy.data, triangles, sizeof(double) * 9 * size_t(count));
  std::vector<double> matrices(9 * size_t(count), 0.0);
  std::vector<int8_t> planes(size_t(count), static_cast<int8_t>(axis));
  for (int32_t t = 0; t < count; ++t) calc_triangle_bary_coefs(triangles + 9 * t, axis, &matrices[9 * size_t(t)]);
  return hash->Build(copy, matrices.data(), planes.data());
}

}  // namespace

void CTrianglesConnector::Free() {
  m_free(&m_vertex);
  m_free(&m_triangles_vert_ind);
  vertexCount = 0;
  triangleCount = 0;
}

int32_t CTrianglesConnector::Build(const double* triangles, int32_t count) {
  Free();
  if (triangles == nullptr || count < 1) return 0;
  const int axis = plane_axis(triangles, count, &mode);
  CHashTable hash;
  if (!build_hash(&hash, triangles, count, mode, axis)) return 0;
  m_vertex = static_cast<double*>(m_malloc(uint32_t(count) * 12u * sizeof(double), mem__c_triangles_connector__m_vertex));
  m_triangles_vert_ind = static_cast<int32_t*>(
      m_malloc(uint32_t(count) * 3u * sizeof(int32_t), mem__c_triangles_connector__m_triangles_vert_ind));
  if (m_vertex == nullptr || m_triangles_vert_ind == nullptr) {
    Free();
    return 0;
  }
  std::memset(m_vertex, 0, size_t(count) * 12u * sizeof(double));
  std::fill_n(m_triangles_vert_ind, 3 * size_t(count), -1);
  triangleCount = count;
  for (int32_t t = 0; t < count; ++t)
    for (int c = 0; c < 3; ++c) {
      if (m_triangles_vert_ind[3 * t + c] != -1) continue;
      const double* corner = triangles + 9 * t + 3 * c;
      const int32_t v = vertexCount++;
      std::memcpy(m_vertex + 4 * v, corner, 3 * sizeof(double));
      m_triangles_vert_ind[3 * t + c] = v;
      const int32_t* candidates = nullptr;
      const int32_t n = hash.FindCell(corner, axis, &candidates);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t u = candidates[i];
        if (u == t) continue;
        for (int cu = 0; cu < 3; ++cu)
          if (same_point(triangles + 9 * u + 3 * cu, corner, mode, axis)) {
            m_triangles_vert_ind[3 * u + cu] = v;
            break;
          }
      }
    }
  return 1;
}

int32_t CTrianglesConnector::GetTriangle(int32_t i, double* vertices[3]) {
  if (m_triangles_vert_ind == nullptr) {
    geom_report_assertion(0, kSource, 1168, nullptr);
    return 0;
  }
  if (i < 0 || i >= triangleCount) {
    geom_report_assertion(0, kSource, 1174, nullptr);
    return 0;
  }
  for (int c = 0; c < 3; ++c) vertices[c] = m_vertex + 4 * m_triangles_vert_ind[3 * i + c];
  return 1;
}
