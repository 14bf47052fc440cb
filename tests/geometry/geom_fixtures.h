// Triangulated bodies and a memory block file for the geometry tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace geomtest {

// A closed box with its sides at sides[axis][0] and [1], each side split
// along the given lines of its two other axes into rectangles of two
// triangles, outward-oriented. Triangles come grouped by
// side (6 faces), in side order -x, +x, -y, +y, -z, +z; faceOfTriangle gets
// the side index.
inline std::vector<double> split_box(const std::vector<double> (&lines)[3], const double (&sides)[3][2],
                                     std::vector<int32_t>* faceOfTriangle = nullptr) {
  std::vector<double> out;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      auto corner = [&](size_t i, size_t j, double* p) {
        p[axis] = sides[axis][side];
        p[u] = lines[u][i];
        p[v] = lines[v][j];
      };
      for (size_t i = 0; i + 1 < lines[u].size(); ++i)
        for (size_t j = 0; j + 1 < lines[v].size(); ++j) {
          double p00[3], p10[3], p01[3], p11[3];
          corner(i, j, p00);
          corner(i + 1, j, p10);
          corner(i, j + 1, p01);
          corner(i + 1, j + 1, p11);
          // (u, v, axis) is right-handed: counter-clockwise in (u, v) points
          // along +axis; flip on the low side.
          const double* tris[2][3] = {{p00, p10, p11}, {p00, p11, p01}};
          for (auto& t : tris) {
            const double* order[3] = {t[0], side ? t[1] : t[2], side ? t[2] : t[1]};
            for (const double* q : order) out.insert(out.end(), q, q + 3);
            if (faceOfTriangle) faceOfTriangle->push_back(axis * 2 + side);
          }
        }
    }
  }
  return out;
}

// A closed box [lo, hi] with each side split into n x n squares of two
// triangles (see split_box).
inline std::vector<double> tessellated_box(const double lo[3], const double hi[3], int n,
                                           std::vector<int32_t>* faceOfTriangle = nullptr) {
  std::vector<double> lines[3];
  double sides[3][2];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i <= n; ++i) lines[k].push_back(lo[k] + (hi[k] - lo[k]) * i / n);
    sides[k][0] = lo[k];
    sides[k][1] = hi[k];
  }
  return split_box(lines, sides, faceOfTriangle);
}

// The mantle and the two caps of the cylinder of `radius` round the z line
// through (cx, cy), from z0 to z1: `around` segments, `along` rows of two
// triangles each; the caps are fans from their centres. Outward-oriented,
// shared vertices bit-identical; the three lists are the mantle's, the low
// cap's and the high cap's triangles.
struct SCylinderMesh {
  std::vector<double> mantle, low, high;
};
inline SCylinderMesh tessellated_cylinder_z(double cx, double cy, double radius, double z0, double z1, int around,
                                           int along) {
  auto at = [&](int i, int j, double* p) {
    const double angle = -M_PI + 2.0 * M_PI * (i % around) / around;
    p[0] = cx + radius * std::cos(angle);
    p[1] = cy + radius * std::sin(angle);
    p[2] = z0 + (z1 - z0) * j / along;
  };
  auto put = [](std::vector<double>* out, const double* a, const double* b, const double* c) {
    out->insert(out->end(), a, a + 3);
    out->insert(out->end(), b, b + 3);
    out->insert(out->end(), c, c + 3);
  };
  SCylinderMesh m;
  const double bottom[3] = {cx, cy, z0}, top[3] = {cx, cy, z1};
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < along; ++j) {
      double a[3], b[3], c[3], d[3];
      at(i, j, a);
      at(i + 1, j, b);
      at(i + 1, j + 1, c);
      at(i, j + 1, d);
      put(&m.mantle, a, b, c);
      put(&m.mantle, a, c, d);
    }
    double a[3], b[3];
    at(i, 0, a);
    at(i + 1, 0, b);
    put(&m.low, bottom, b, a);
    at(i, along, a);
    at(i + 1, along, b);
    put(&m.high, top, a, b);
  }
  return m;
}

// An icosphere of the given radius and centre, `levels` subdivisions,
// outward-oriented, with shared vertices bit-identical.
inline std::vector<double> icosphere(const double centre[3], double radius, int levels) {
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> v = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0},
                                          {0, -1, g}, {0, 1, g}, {0, -1, -g}, {0, 1, -g},
                                          {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  auto normalise = [](std::array<double, 3> p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{p[0] / l, p[1] / l, p[2] / l};
  };
  for (auto& p : v) p = normalise(p);
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      auto key = std::minmax(a, b);
      auto it = middle.find(key);
      if (it != middle.end()) return it->second;
      std::array<double, 3> m = {(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2};
      v.push_back(normalise(m));
      middle[key] = int(v.size()) - 1;
      return int(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (auto& t : f) {
      const int a = mid(t[0], t[1]), b = mid(t[1], t[2]), c = mid(t[2], t[0]);
      next.push_back({t[0], a, c});
      next.push_back({t[1], b, a});
      next.push_back({t[2], c, b});
      next.push_back({a, b, c});
    }
    f = next;
  }
  std::vector<double> out;
  for (auto& t : f)
    for (int k : t)
      for (int a = 0; a < 3; ++a) out.push_back(centre[a] + radius * v[k][a]);
  return out;
}

// An in-memory stand-in for the typed block file: the reads and writes the
// geometry records use, with the same return conventions, and a write or
// read budget to simulate short transfers.
class MemFile {
 public:
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  long writeBudget = -1;  // bytes that may still be written; -1 unlimited

  int dbl_write(const double* p, int n) { return put(p, n, 8, 1); }
  int int_write(const int32_t* p, int n) { return put(p, n, 4, 1); }
  int shrt_write(const int16_t* p, int n) { return put(p, n, 2, 1); }
  int chr_write(const void* p, int n) { return put(p, n, 1, 0); }
  int dbl_read(double* p, int n) { return get(p, n, 8); }
  int int_read(int32_t* p, int n) { return get(p, n, 4); }
  int shrt_read(int16_t* p, int n) { return get(p, n, 2); }
  int chr_read(void* p, int n) { return get(p, n, 1); }

 private:
  int put(const void* p, int n, int width, int emptyResult) {
    if (n == 0) return emptyResult;
    const size_t size = size_t(n) * width;
    if (writeBudget >= 0) {
      if (long(size) > writeBudget) return 0;
      writeBudget -= long(size);
    }
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + size);
    return n;
  }
  int get(void* p, int n, int width) {
    if (n <= 0) return 0;
    const size_t size = size_t(n) * width;
    if (pos + size > bytes.size()) return 0;
    std::memcpy(p, bytes.data() + pos, size);
    pos += size;
    return n;
  }
};

}  // namespace geomtest
