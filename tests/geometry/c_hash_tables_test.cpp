#include "common/geometry/c_hash_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "common/geometry/c_ray_intersector.h"
#include "common/geometry/v_triang_func.h"
#include "geometry/geom_bench_bodies.h"
#include "geometry/geom_fixtures.h"
#include "geometry/geom_mesh_state.h"

namespace {

// Fills a shared array with the given triangles.
void fill(CRefArray<double>& array, const std::vector<double>& values) {
  ASSERT_TRUE(array.Alloc(int32_t(values.size()), mem__c_geometry_triangles__m_Triangles));
  std::copy(values.begin(), values.end(), array.data);
}

// Builds the table with every triangle's rows computed by the table itself.
bool build(CHashTable& hash, const CRefArray<double>& triangles, int32_t size) {
  hash.cellCount[0] = hash.cellCount[1] = hash.cellCount[2] = size;
  return hash.Build(triangles, nullptr, nullptr);
}

std::vector<int32_t> cell(const CHashTable& hash, const double* p, int plane) {
  const int32_t* first = nullptr;
  const int32_t n = hash.FindCell(p, plane, &first);
  return n > 0 ? std::vector<int32_t>(first, first + n) : std::vector<int32_t>();
}

TEST(CHashTables, SharedArrayCounterFreesWithTheLastHandle) {
  CRefArray<int32_t> a, b;
  ASSERT_TRUE(a.Alloc(4, mem__c_hash_tables__m_lists));
  EXPECT_EQ(a.Counter(), 1);
  b.Share(a);
  EXPECT_EQ(a.Counter(), 2);
  b.Release();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.owner, 0);
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(a.Counter(), 1);
  a.Release();
  EXPECT_EQ(a.data, nullptr);
  // A borrowed handle never frees.
  CRefArray<int32_t> c;
  int32_t local[3] = {1, 2, 3};
  c.data = local;
  c.count = 3;
  c.Release();
  EXPECT_EQ(c.data, local);
  ASSERT_TRUE(a.Alloc(0, mem__c_hash_tables__m_lists));
  EXPECT_EQ(a.data, nullptr);
}

// Byte and short arrays put the counter at an odd or 2-aligned offset; the
// counter still counts (the sanitizer build checks the access itself).
template <class T>
void check_unaligned_counter(int32_t count) {
  SCOPED_TRACE(count);
  CRefArray<T> a, b;
  ASSERT_TRUE(a.Alloc(count, mem__c_hash_tables__m_lists));
  for (int32_t i = 0; i < count; ++i) a[i] = static_cast<T>(i + 1);
  b.Share(a);
  EXPECT_EQ(a.Counter(), 2);
  a.Release();
  EXPECT_EQ(b.Counter(), 1);
  EXPECT_EQ(b[count - 1], static_cast<T>(count));
  b.Release();
  EXPECT_EQ(b.data, nullptr);
}

TEST(CHashTables, SharedArrayCounterOfShortElements) {
  for (int32_t count : {1, 2, 3, 5}) {
    check_unaligned_counter<uint8_t>(count);
    check_unaligned_counter<uint16_t>(count);
  }
}

TEST(CHashTables, GrowableArrayGrowsByItsStep) {
  c_array<int32_t, 10> items;
  ASSERT_TRUE(items.SetSize(1));
  EXPECT_EQ(items.capacity, 11);
  ASSERT_TRUE(items.SetSize(1280));
  EXPECT_EQ(items.capacity, 1300);
  EXPECT_EQ(items.count, 1280);
  items.Free();
  EXPECT_EQ(items.capacity, 0);
}

TEST(CHashTables, EveryTriangleIsFoundWhereItsPointsProject) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  const std::vector<double> box = geomtest::tessellated_box(lo, hi, 5);
  CRefArray<double> tris;
  fill(tris, box);
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 7));
  const int32_t n = tris.count / 9;
  for (int32_t t = 0; t < n; ++t) {
    const double* v = tris.data + 9 * t;
    // Centroid and vertices of every triangle lie in cells that list it.
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = (v[k] + v[3 + k] + v[6 + k]) / 3.0;
    for (int p = 0; p < 3; ++p) {
      std::vector<int32_t> listed = cell(hash, c, p);
      EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << t << " plane " << p;
    }
  }
  // Cells never repeat a triangle and ascend.
  for (const CRefArrayPair& plane : hash.planes) {
    int32_t start = 0;
    for (int32_t c = 0; c < plane.rows * plane.cols; ++c) {
      for (int32_t i = start + 1; i < plane.m_Pos[c]; ++i) EXPECT_LT(plane.m_lists[i - 1], plane.m_lists[i]);
      start = plane.m_Pos[c];
    }
  }
}

// The crossings of the line through p along the axis, found by testing
// every triangle near it; `clear` is false when the line passes so close to an edge
// that whether it crosses depends on rounding.
struct LineHits {
  bool clear = true;
  std::vector<int32_t> triangles;
  std::vector<double> t;
};

// The triangles in strips along the first axis of each plane, a triangle in
// every strip its extent reaches and in both neighbours of those, so that a
// line need only test its own strip.
struct TriangleStrips {
  static constexpr int kStrips = 64;
  const double* tris;
  int32_t n;
  double lo[3], width[3];
  std::vector<int32_t> strips[3][kStrips];

  TriangleStrips(const double* triangles, int32_t count) : tris(triangles), n(count) {
    for (int axis = 0; axis < 3; ++axis) {
      const int a = CHashTable::kPlaneAxes[axis][0];
      double top = tris[a];
      lo[axis] = tris[a];
      for (int32_t i = 0; i < 3 * n; ++i) {
        lo[axis] = std::min(lo[axis], tris[3 * size_t(i) + a]);
        top = std::max(top, tris[3 * size_t(i) + a]);
      }
      width[axis] = (top - lo[axis]) / kStrips + 1e-300;
      for (int32_t t = 0; t < n; ++t) {
        const double* v = tris + 9 * size_t(t);
        const int first = strip(axis, std::min({v[a], v[3 + a], v[6 + a]})) - 1;
        const int last = strip(axis, std::max({v[a], v[3 + a], v[6 + a]})) + 1;
        for (int s = std::max(first, 0); s <= std::min(last, kStrips - 1); ++s) strips[axis][s].push_back(t);
      }
    }
  }
  int strip(int axis, double x) const {
    const double s = std::floor((x - lo[axis]) / width[axis]);
    return int(std::clamp(s, 0.0, double(kStrips - 1)));
  }
  const std::vector<int32_t>& near(const double* p, int axis) const {
    return strips[axis][strip(axis, p[CHashTable::kPlaneAxes[axis][0]])];
  }
};

LineHits brute_force_hits(const TriangleStrips& all, const double* p, int axis) {
  const int a = CHashTable::kPlaneAxes[axis][0], b = CHashTable::kPlaneAxes[axis][1];
  LineHits hits;
  for (int32_t i : all.near(p, axis)) {
    const double* v = all.tris + 9 * size_t(i);
    // Twice the signed area of p with each edge, in the plane (a, b).
    double d[3], area = 0.0;
    for (int e = 0; e < 3; ++e) {
      const double* from = v + 3 * e;
      const double* to = v + 3 * ((e + 1) % 3);
      d[e] = (to[a] - from[a]) * (p[b] - from[b]) - (to[b] - from[b]) * (p[a] - from[a]);
      area += d[e];
    }
    if (area == 0.0) continue;  // edge-on to the line
    const double nearest = std::min({d[0] / area, d[1] / area, d[2] / area});
    if (std::fabs(nearest) < 1e-9) hits.clear = false;
    if (nearest <= 0.0) continue;
    hits.triangles.push_back(i);
    // Barycentric weight of a vertex: the area over the opposite edge.
    hits.t.push_back((d[1] * v[axis] + d[2] * v[3 + axis] + d[0] * v[6 + axis]) / area);
  }
  std::sort(hits.t.begin(), hits.t.end());
  return hits;
}

// Every triangle that the line through p crosses is a candidate of the
// line's cell.
void expect_hits_listed(const CHashTable& hash, const double* p, int axis, const LineHits& hits) {
  const std::vector<int32_t> listed = cell(hash, p, axis);
  for (int32_t t : hits.triangles)
    EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end())
        << "triangle " << t << " missing at (" << p[0] << ", " << p[1] << ", " << p[2] << ") axis " << axis;
}

// Coordinates whose cell by division differs from their side of the line
// lo + k * size: the values a vertex "on a grid plane" takes in practice.
std::vector<double> values_split_by_rounding(double lo, double size, int32_t k) {
  std::vector<double> found;
  const double line = lo + k * size;
  double below = line, above = line;
  for (int step = 0; step < 4; ++step) {
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
    if (int32_t((below - lo) / size) >= k) found.push_back(below);
    if (int32_t((above - lo) / size) < k) found.push_back(above);
  }
  if (int32_t((line - lo) / size) < k) found.push_back(line);
  return found;
}

TEST(CHashTables, VerticesOnGridPlanesAreListedInEveryCellTheyTouch) {
  // A closed box whose vertices sit on the hash's lines as rounding places
  // them, with split lines a quarter into each cell between, so that thin
  // triangles end on a line from within one column of cells.
  struct Case {
    const char* id;
    double lo[3], hi[3];
    int32_t cells;
  } cases[] = {
      {"unit", {0, 0, 0}, {1, 1, 1}, 7},
      {"offset", {0.1, -0.3, 0.7}, {1.4, 0.9, 2.2}, 11},
      {"large", {-123.4, 5.6, 1000.1}, {-17.3, 89.01, 1077.7}, 13},
      {"tiny", {1e-3, 2e-3, -3e-3}, {1.7e-3, 2.9e-3, -1.1e-3}, 9},
  };
  int split = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<double> lines[3];
    double sides[3][2];
    for (int k = 0; k < 3; ++k) {
      // The region that Build derives from the box: 1% margin each side.
      const double e = 0.01 * (c.hi[k] - c.lo[k]);
      const double lo = c.lo[k] - e, size = (c.hi[k] + e - lo) / c.cells;
      sides[k][0] = c.lo[k];
      sides[k][1] = c.hi[k];
      std::set<double> at = {c.lo[k], c.hi[k]};
      for (int32_t i = 0; i < c.cells; ++i) {
        for (double v : values_split_by_rounding(lo, size, i)) at.insert(v), ++split;
        at.insert(lo + (i + 0.25) * size);
        at.insert(lo + (i + 0.75) * size);
      }
      for (double v : at)
        if (v >= c.lo[k] && v <= c.hi[k]) lines[k].push_back(v);
    }
    CRefArray<double> tris;
    fill(tris, geomtest::split_box(lines, sides));
    CHashTable hash;
    ASSERT_TRUE(build(hash, tris, c.cells));
    const int32_t n = tris.count / 9;
    for (int32_t t = 0; t < n; ++t) {
      const double* v = tris.data + 9 * t;
      double centroid[3];
      for (int k = 0; k < 3; ++k) centroid[k] = (v[k] + v[3 + k] + v[6 + k]) / 3.0;
      for (int p = 0; p < 3; ++p) {
        const std::vector<int32_t> listed = cell(hash, centroid, p);
        EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << t << " plane " << p;
      }
    }
    const TriangleStrips all(tris.data, n);
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = std::uniform_real_distribution<double>(c.lo[k], c.hi[k])(random);
      const LineHits hits = brute_force_hits(all, p, i % 3);
      if (hits.clear) expect_hits_listed(hash, p, i % 3, hits);
    }
  }
  // The fixture must hold vertices that the two arithmetics disagree on.
  EXPECT_GT(split, 20);
}

// Every ray of the axis-ray benchmark crosses its bodies where a test of all
// triangles says it does.
TEST(CHashTables, BenchRaysMatchATestOfEveryTriangle) {
  geomtest::MeshState mesh;
  for (int body : {0, 1}) {
    SCOPED_TRACE(body == 0 ? "icosphere" : "box");
    geomtest::load_bench_body(body);
    const CGeometryTriangles& g = GeometrySet.items[0];
    const std::vector<std::array<double, 3>> points = geomtest::bench_ray_points(g.m_TriangleHash, 4096);
    const TriangleStrips all(g.m_Triangles.data, g.TriangleCount());
    CRayIntersector ray;
    int unclear = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const double* p = points[i].data();
      const int axis = int(i % 3);
      const LineHits hits = brute_force_hits(all, p, axis);
      if (!hits.clear) {
        ++unclear;
        continue;
      }
      expect_hits_listed(g.m_TriangleHash, p, axis, hits);
      int32_t count = -1;
      ASSERT_EQ(ray.Intersect(p, axis, &count), 1);
      ASSERT_EQ(size_t(count), hits.t.size()) << "ray " << i;
      for (int32_t k = 0; k < count; ++k) EXPECT_NEAR(ray.Accepted(k).t, hits.t[size_t(k)], 1e-9) << "ray " << i;
    }
    EXPECT_LT(unclear, 10);
    GeometrySet.Free();
  }
}

// The lists of plane p by the plain rules, with a division per line and
// edge and per cell: a triangle is listed in its box's cell when the box
// spans one cell, else on both sides of every grid line that an edge meets
// (and of the crossing's own line when the crossing lies on one), and in
// every cell of its box with a corner inside its projection. Each cell
// lists its triangles in order.
std::vector<std::vector<int32_t>> plain_lists(const CHashTable& hash, const double* tris, int32_t n, int p) {
  const int a = CHashTable::kPlaneAxes[p][0], b = CHashTable::kPlaneAxes[p][1];
  const int32_t rows = hash.cellCount[a], cols = hash.cellCount[b];
  std::vector<std::vector<int32_t>> lists(size_t(rows) * size_t(cols));
  auto line = [&](int k, int32_t i) { return hash.box[k][0] + i * hash.cellSize[k]; };
  auto cell_of = [&](int k, double c) {
    int32_t i = int32_t((c - hash.box[k][0]) / hash.cellSize[k]);
    if (c < line(k, i)) --i;
    else if (c >= line(k, i + 1)) ++i;
    return i;
  };
  for (int32_t t = 0; t < n; ++t) {
    const double* v = tris + 9 * size_t(t);
    auto add = [&](int32_t i, int32_t j) {
      if (i < 0 || i >= rows || j < 0 || j >= cols) return;
      std::vector<int32_t>& list = lists[size_t(i) * size_t(cols) + size_t(j)];
      if (list.empty() || list.back() != t) list.push_back(t);
    };
    int32_t first[3], last[3];
    for (int k = 0; k < 3; ++k) {
      first[k] = cell_of(k, std::fmin(v[k], std::fmin(v[3 + k], v[6 + k])));
      last[k] = cell_of(k, std::fmax(v[k], std::fmax(v[3 + k], v[6 + k])));
    }
    if (first[a] == last[a] && first[b] == last[b]) {
      add(first[a], first[b]);
      continue;
    }
    for (int q : {a, b}) {
      const int r = q == a ? b : a;
      for (int32_t k = first[q]; k <= std::min(last[q] + 1, hash.cellCount[q]); ++k)
        for (int e = 0; e < 3; ++e) {
          const double* from = v + 3 * e;
          const double* to = v + 3 * ((e + 1) % 3);
          if (from[q] == to[q]) continue;
          const double ratio = (line(q, k) - from[q]) / (to[q] - from[q]);
          if (!(ratio >= 0.0 && ratio <= 1.0)) continue;
          const double y = from[r] + ratio * (to[r] - from[r]);
          const int32_t c = cell_of(r, y);
          for (int32_t kr : {c, line(r, c) == y ? c - 1 : c})
            for (int32_t kq : {k, k - 1}) q == a ? add(kq, kr) : add(kr, kq);
        }
    }
    double rows3[9];
    if (!calc_triangle_bary_coefs(v, p, rows3)) continue;
    for (int32_t i = first[a]; i < last[a]; ++i)
      for (int32_t j = first[b]; j < last[b]; ++j)
        for (int corner = 0; corner < 4; ++corner) {
          double point[3] = {0, 0, 0};
          point[a] = line(a, i + (corner & 1));
          point[b] = line(b, j + (corner >> 1));
          if (is_point_in_triangle(point, rows3, p)) add(i, j);
        }
  }
  return lists;
}

// A soup of triangles over [0, 1]^3 at a scale and offset, with vertices
// on the grid lines as rounding places them, beside them, on each other's
// coordinates or anywhere; two triangles fix the region.
std::vector<double> grid_soup(double scale, double offset, const int32_t cells[3], uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<double> soup = {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0};
  const int count = 400;
  for (int t = 0; t < count; ++t) {
    const double span = std::pow(10.0, -double(random() % 30) / 10.0);
    double base[3];
    for (double& c : base) c = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    for (int vertex = 0; vertex < 3; ++vertex)
      for (int k = 0; k < 3; ++k) {
        double c = base[k] + span * std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        if (random() % 3 == 0 && vertex > 0) c = soup[soup.size() - 3];
        soup.push_back(std::clamp(c, 0.0, 1.0));
      }
  }
  for (double& c : soup) c = offset + scale * c;
  // Then some vertices onto the lines of the region Build derives.
  for (size_t i = 18; i < soup.size(); i += 2) {
    const int k = int(i % 3);
    const double e = 0.01 * scale, lo = offset - e, size = (offset + scale + e - lo) / cells[k];
    const double at = lo + std::floor((soup[i] - lo) / size) * size;
    if (at >= offset && random() % 2 == 0) {
      double c = at;
      for (int step = int(random() % 5) - 2; step != 0; step += step > 0 ? -1 : 1)
        c = std::nextafter(c, step > 0 ? INFINITY : -INFINITY);
      soup[i] = std::clamp(c, offset, offset + scale);
    }
  }
  return soup;
}

TEST(CHashTables, ListsFollowThePlainRulesEntryForEntry) {
  const double centre[3] = {0.1, -0.2, 0.3};
  const double boxLo[3] = {-1, -0.8, -1.2}, boxHi[3] = {1.1, 0.9, 1.0};
  const int32_t cubic60[3] = {60, 60, 60}, cubic80[3] = {80, 80, 80}, uneven[3] = {7, 23, 41};
  const int32_t few[3] = {3, 5, 2};
  struct Case {
    const char* id;
    std::vector<double> triangles;
    const int32_t* cells;
  } cases[] = {
      {"icosphere", geomtest::icosphere(centre, 1.0, 5), cubic60},
      {"split box", geomtest::tessellated_box(boxLo, boxHi, 40), cubic80},
      {"soup on grid lines", grid_soup(1.0, 0.0, uneven, 3), uneven},
      {"soup at large coordinates", grid_soup(3e-3, -2.5e4, uneven, 4), uneven},
      // Cells narrower than the coordinates' rounding allows for exact
      // shortcuts: the build takes its general path.
      {"soup far from the origin", grid_soup(1e-3, 1e9, uneven, 5), uneven},
      {"few cells, large triangles", grid_soup(10.0, 1.0, few, 6), few},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CRefArray<double> tris;
    fill(tris, c.triangles);
    const int32_t n = tris.count / 9;
    CHashTable hash;
    for (int k = 0; k < 3; ++k) hash.cellCount[k] = c.cells[k];
    ASSERT_TRUE(hash.Build(tris, nullptr, nullptr));
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      const std::vector<std::vector<int32_t>> lists = plain_lists(hash, tris.data, n, p);
      const CRefArrayPair& plane = hash.planes[p];
      ASSERT_EQ(size_t(plane.rows) * size_t(plane.cols), lists.size());
      int32_t start = 0, differ = 0;
      for (size_t cell = 0; cell < lists.size(); ++cell) {
        const int32_t end = plane.m_Pos[int32_t(cell)];
        differ += std::vector<int32_t>(plane.m_lists.data + start, plane.m_lists.data + end) != lists[cell];
        start = end;
      }
      EXPECT_EQ(differ, 0);
    }
    // The boxes made with the entries are those made from the lists.
    std::vector<std::vector<uint32_t>> boxes;
    for (const CRefArrayPair& plane : hash.planes)
      boxes.emplace_back(plane.m_boxes.data, plane.m_boxes.data + plane.m_boxes.count);
    ASSERT_TRUE(hash.PrepareWalkBoxes(tris.data, n));
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(boxes[size_t(p)],
                std::vector<uint32_t>(hash.planes[p].m_boxes.data,
                                      hash.planes[p].m_boxes.data + hash.planes[p].m_boxes.count));
  }
}

// Four bytes of a walk box: (low, high) step along the row axis, then the
// column axis.
uint32_t walk_box(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh) {
  return aLow | (127u - aHigh) << 8 | bLow << 16 | (127u - bHigh) << 24;
}

TEST(CHashTables, ColumnBoxTestTakesItsEndsAndRejectsOneStepBeyond) {
  const uint32_t place = walk_box(10, 10, 20, 20);
  struct Case {
    uint32_t box;
    bool holds;
  };
  const Case cases[] = {
      {walk_box(10, 10, 20, 20), true},  {walk_box(0, 127, 0, 127), true},  {walk_box(11, 30, 0, 127), false},
      {walk_box(0, 9, 0, 127), false},   {walk_box(0, 127, 21, 40), false}, {walk_box(0, 127, 5, 19), false},
      {walk_box(9, 11, 19, 21), true},   {walk_box(127, 127, 127, 127), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnBoxMayHold(place, c.box), c.holds) << std::hex << c.box;
  EXPECT_TRUE(ColumnBoxMayHold(walk_box(0, 0, 127, 127), walk_box(0, 0, 127, 127)));
  EXPECT_TRUE(ColumnBoxMayHold(walk_box(127, 127, 0, 0), walk_box(0, 127, 0, 127)));
}

// A column's walk boxes never turn away a triangle whose box holds the line
// (vertices on the line included), turn away most of the others, and are the
// same whether made by the build or for a table read from a file.
TEST(CHashTables, WalkBoxesKeepEveryTriangleWhoseBoxHoldsTheLine) {
  geomtest::MeshState mesh;
  const double centre[3] = {0.1, -0.2, 0.3}, lo[3] = {-1, -0.8, -1.2}, hi[3] = {1.1, 0.9, 1.0};
  for (const std::vector<double>& body : {geomtest::icosphere(centre, 1.0, 3), geomtest::tessellated_box(lo, hi, 9)}) {
    CRefArray<double> tris;
    fill(tris, body);
    const int32_t n = tris.count / 9;
    CHashTable hash;
    ASSERT_TRUE(build(hash, tris, 7));
    geomtest::MemFile file;
    ASSERT_EQ(hash.Write(file), 1);
    CHashTable back;
    ASSERT_EQ(back.Read(file, n), 1);
    const double middle[3] = {0.1, 0.0, 0.0};
    SHashColumn column;
    ASSERT_GT(back.FindColumn(middle, 0, &column), 0);
    EXPECT_EQ(column.boxes, nullptr);  // read: no boxes until they are made
    ASSERT_TRUE(back.PrepareWalkBoxes(tris.data, n));
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(back.planes[p].m_boxes.count, hash.planes[p].m_lists.count);
      ASSERT_EQ(hash.planes[p].m_boxes.count, hash.planes[p].m_lists.count);
      for (int32_t e = 0; e < hash.planes[p].m_boxes.count; ++e)
        ASSERT_EQ(back.planes[p].m_boxes[e], hash.planes[p].m_boxes[e]) << "plane " << p << " entry " << e;
    }
    std::vector<std::array<double, 3>> points;
    for (int32_t v = 0; v < 3 * n; ++v) points.push_back({tris[3 * v], tris[3 * v + 1], tris[3 * v + 2]});
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
      std::array<double, 3> p;
      for (int k = 0; k < 3; ++k) p[k] = std::uniform_real_distribution<double>(lo[k], hi[k])(random);
      points.push_back(p);
    }
    int64_t held = 0, others = 0, turnedAway = 0;
    for (const auto& point : points)
      for (int p = 0; p < 3; ++p) {
        const int32_t count = hash.FindColumn(point.data(), p, &column);
        ASSERT_EQ(count, column.count);
        if (count == 0) continue;
        ASSERT_NE(column.boxes, nullptr);
        const int a = CHashTable::kPlaneAxes[p][0], b = CHashTable::kPlaneAxes[p][1];
        for (int32_t k = 0; k < count; ++k) {
          const double* v = tris.data + 9 * column.triangles[k];
          const bool inBox = std::min({v[a], v[3 + a], v[6 + a]}) <= point[a] &&
                             point[a] <= std::max({v[a], v[3 + a], v[6 + a]}) &&
                             std::min({v[b], v[3 + b], v[6 + b]}) <= point[b] &&
                             point[b] <= std::max({v[b], v[3 + b], v[6 + b]});
          const bool kept = ColumnBoxMayHold(column.place, column.boxes[k]);
          if (inBox) {
            ++held;
            EXPECT_TRUE(kept) << "triangle " << column.triangles[k] << " plane " << p;
          } else {
            ++others;
            turnedAway += kept ? 0 : 1;
          }
        }
      }
    EXPECT_GT(held, 3 * n);
    EXPECT_GT(turnedAway, others * 3 / 4);

    // A coordinate that is not a number opens that axis of the box.
    std::vector<double> broken(tris.data, tris.data + tris.count);
    broken[0] = std::nan("");
    ASSERT_TRUE(hash.PrepareWalkBoxes(broken.data(), n));
    const CRefArrayPair& plane = hash.planes[2];  // rows along x
    for (int32_t e = 0; e < plane.m_lists.count; ++e)
      if (plane.m_lists[e] == 0) {
        EXPECT_EQ(plane.m_boxes[e] & 0xFFFFu, 0u);
      }
  }
}

TEST(CHashTables, LookupsOnTheBorderOrInEmptyCells) {
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  CRefArray<double> tris;
  fill(tris, std::vector<double>(t, t + 9));
  geomtest::MeshState mesh;
  mesh.base(2, 3, -5, 5);
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 4));
  // Flat along z: opened by the domain's z extent over 2 x 4, then 1%.
  EXPECT_DOUBLE_EQ(hash.box[2][0], -1.25 - 0.025);
  EXPECT_DOUBLE_EQ(hash.box[2][1], 1.25 + 0.025);
  const int32_t sentinel = 42;
  const int32_t* first = &sentinel;
  const double border[3] = {hash.box[0][0], 0.5, 0};
  EXPECT_EQ(hash.FindCell(border, 2, &first), 0);
  EXPECT_EQ(first, &sentinel);
  const double outside[3] = {5, 5, 0};
  EXPECT_EQ(hash.FindCell(outside, 2, &first), 0);
  EXPECT_EQ(first, &sentinel);
  const double corner[3] = {0.99, 0.99, 0};  // beyond the hypotenuse
  EXPECT_EQ(hash.FindCell(corner, 2, &first), 0);
  EXPECT_EQ(first, nullptr);
}

TEST(CHashTables, SmallTriangleLandsInOneCellOnly) {
  // A big triangle to span the region and a tiny one well inside a cell.
  const std::vector<double> t = {0, 0, 0, 10, 0, 0, 0, 10, 10,  //
                                 2.0, 2.0, 2.0, 2.1, 2.0, 2.0, 2.0, 2.1, 2.05};
  CRefArray<double> tris;
  fill(tris, t);
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 8));
  for (const CRefArrayPair& plane : hash.planes) {
    int hits = 0, start = 0;
    for (int32_t c = 0; c < plane.rows * plane.cols; ++c) {
      for (int32_t i = start; i < plane.m_Pos[c]; ++i) hits += plane.m_lists[i] == 1;
      start = plane.m_Pos[c];
    }
    EXPECT_EQ(hits, 1);
  }
}

TEST(CHashTables, EdgeOnTriangleIsListedAlongItsEdges) {
  // Vertical triangle in the plane x = 0.5: edge-on for plane 2 (x, y).
  const std::vector<double> t = {0.5, 0, 0, 0.5, 4, 0, 0.5, 0, 4,  //
                                 0, 0, 0, 4, 0, 0, 0, 4, 4};
  CRefArray<double> tris;
  fill(tris, t);
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 4));
  const double on[3] = {0.5, 2.0, 0};
  std::vector<int32_t> listed = cell(hash, on, 2);
  EXPECT_NE(std::find(listed.begin(), listed.end(), 0), listed.end());
}

TEST(CHashTables, BuildRefusesAnEmptyArrayOrZeroSize) {
  CRefArray<double> none;
  CHashTable hash;
  EXPECT_FALSE(build(hash, none, 4));
  const std::vector<double> t = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  CRefArray<double> tris;
  fill(tris, t);
  hash.cellCount[0] = 4;
  hash.cellCount[1] = 0;
  hash.cellCount[2] = 4;
  EXPECT_FALSE(hash.Build(tris, nullptr, nullptr));
  EXPECT_EQ(hash.planes[0].rows, 0);
}

TEST(CHashTables, RecordRoundTripsAndAnEmptyPlaneIsThreeZeros) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  CRefArray<double> tris;
  fill(tris, geomtest::tessellated_box(lo, hi, 3));
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 5));
  geomtest::MemFile file;
  ASSERT_EQ(hash.Write(file), 1);
  CHashTable back;
  ASSERT_EQ(back.Read(file, tris.count / 9), 1);
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(back.planes[p].rows, hash.planes[p].rows);
    ASSERT_EQ(back.planes[p].m_lists.count, hash.planes[p].m_lists.count);
    for (int32_t i = 0; i < hash.planes[p].m_lists.count; ++i)
      EXPECT_EQ(back.planes[p].m_lists[i], hash.planes[p].m_lists[i]);
  }
  const double c[3] = {0.5, 0.5, 0.5};
  EXPECT_EQ(cell(back, c, 2), cell(hash, c, 2));

  CHashTable empty;
  empty.box[0][0] = empty.box[0][1] = empty.box[1][0] = empty.box[1][1] = empty.box[2][0] = empty.box[2][1] = 0;
  empty.cellSize[0] = empty.cellSize[1] = empty.cellSize[2] = 0;
  geomtest::MemFile out;
  ASSERT_EQ(empty.Write(out), 1);
  // 9 doubles, 3 ints, then per plane rows, cols and a zero length.
  ASSERT_EQ(out.bytes.size(), 9u * 8 + 3 * 4 + 3 * 3 * 4);
  CHashTable read;
  EXPECT_EQ(read.Read(out), 1);
  EXPECT_EQ(read.planes[1].rows, 0);
}

TEST(CHashTables, ReadRejectsShortOrHostileRecords) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  CRefArray<double> tris;
  fill(tris, geomtest::tessellated_box(lo, hi, 2));
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 3));
  geomtest::MemFile good;
  ASSERT_EQ(hash.Write(good), 1);
  const size_t planeStart = 9 * 8 + 3 * 4;  // rows of plane 0
  auto patched = [&](size_t offset, int32_t value) {
    geomtest::MemFile f = good;
    std::memcpy(f.bytes.data() + offset, &value, 4);
    return f;
  };
  struct Case {
    const char* id;
    geomtest::MemFile file;
  } cases[] = {
      {"truncated", [&] { geomtest::MemFile f = good; f.bytes.resize(f.bytes.size() - 3); return f; }()},
      {"negative rows", patched(planeStart, -3)},
      {"rows not the hash size", patched(planeStart, 2)},
      {"offset beyond the list", patched(planeStart + 8, 1 << 20)},
      {"falling offsets", patched(planeStart + 8 + 4, 0)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.id);
    CHashTable read;
    EXPECT_EQ(read.Read(c.file, tris.count / 9), 0);
    const double p[3] = {0.5, 0.5, 0.5};
    const int32_t* first = nullptr;
    EXPECT_EQ(read.FindCell(p, 0, &first), 0);
  }
  // An index beyond the triangles the table belongs to.
  CHashTable read;
  geomtest::MemFile f = good;
  EXPECT_EQ(read.Read(f, 3), 0);
}

TEST(CHashTables, WriteReportsAFailedTransfer) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  CRefArray<double> tris;
  fill(tris, geomtest::tessellated_box(lo, hi, 2));
  CHashTable hash;
  ASSERT_TRUE(build(hash, tris, 3));
  geomtest::MemFile file;
  file.writeBudget = 100;
  EXPECT_EQ(hash.Write(file), 0);
}

TEST(CHashTables, SwapBytes16) {
  uint16_t v = 0x6400;
  SwapBytes16(&v);
  EXPECT_EQ(v, 0x0064);
}

}  // namespace
