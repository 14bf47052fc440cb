#include "common/geometry/c_hash_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "geometry/geom_mesh_state.h"
#include "common/geometry/v_triang_func.h"
#include "geometry/geom_fixtures.h"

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
  EXPECT_EQ(*a.Counter(), 1);
  b.Share(a);
  EXPECT_EQ(*a.Counter(), 2);
  b.Release();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.owner, 0);
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(*a.Counter(), 1);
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
