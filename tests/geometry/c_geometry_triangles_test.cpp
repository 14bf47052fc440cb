/*
 * Checks the triangulation records held in the global GeometrySet, from their build out of fake
 * model faces to their storage and recovery. A model is filled with boxes or spheres, its build
 * fills item 0, and the tests then inspect that item, write it to memory or to a block file and
 * read it back. Later tests repeat builds and reads with failing allocations or damaged bytes, and
 * match a stored triangulation to the faces of the current model. The geometry set, the log sink
 * and the allocation failure counter are process-wide, so a test that changes the sink or the
 * counter has to put it back before the next one runs.
 */
#include "common/geometry/c_geometry_triangles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/geometry/c_ray_intersector.h"
#include "common/geometry/geom_kernels.h"
#include "common/blockfile/b_IO_utils.h"
#include "geometry/geom_model.h"

namespace {

using geomtest::Model;
using geomtest::model_log;

TEST(CGeometryTriangles, BuildsTrianglesFacesHashAndAdjacency) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  const CGeometryTriangles& g = GeometrySet.items[0];
  EXPECT_EQ(g.m_bReady, 1);
  EXPECT_EQ(g.m_nFaces, 6);
  // Two divisions per edge give 2 x 2 squares of two triangles, so 8 per face and 48 for the six
  // faces.
  EXPECT_EQ(g.TriangleCount(), 48);
  // Triangles of face j form one run, in face order.
  for (int32_t t = 1; t < g.TriangleCount(); ++t) EXPECT_GE(g.m_FaceIndex[t], g.m_FaceIndex[t - 1]);
  EXPECT_TRUE(g.m_Adjacency.IsMade());
  EXPECT_EQ(g.m_FaceInfo[0].surfaceType, QV_SURFACE_PLANE);
  EXPECT_NE(model_log().find("\t6 Faces.\n\t48 Triangles.\n\tWARNING! 0 Reference Faces.\n"), std::string::npos)
      << model_log();
  EXPECT_NE(model_log().find("\t\tWARNING! 0 triangles.\n"), std::string::npos);
  // Face references are held while the record lives and dropped by Free.
  EXPECT_EQ(model.faces[0]->refs, 2u);
  GeometrySet.items[0].Free();
  // The reference that remains is the fixture's own; the record held exactly one and must give it
  // back.
  EXPECT_EQ(model.faces[0]->refs, 1u);
  EXPECT_EQ(model.surfaces[0]->refs, 1u);
}

// Values of 5e-13 are flushed to zero with either sign, while 2e-12 is kept, so the limit lies
// between them.
TEST(CGeometryTriangles, TinyCoordinatesBecomeZero) {
  Model model;
  model.add_face(std::make_unique<geomtest::FakeSurface>(),
                 {5e-13, 0, 0, 1, 2e-12, 0, 0, 1, -5e-13});
  ASSERT_EQ(model.build(), 1);
  const CGeometryTriangles& g = GeometrySet.items[0];
  EXPECT_EQ(g.m_Triangles[0], 0.0);
  EXPECT_EQ(g.m_Triangles[8], 0.0);
  // The expected value goes through float because the coordinates arrive in single precision and
  // are widened afterwards.
  EXPECT_EQ(g.m_Triangles[4], double(2e-12f));
}

TEST(CGeometryTriangles, MissingFacesOrTrianglesBuildNothing) {
  Model model;
  GeometrySet.Alloc(1);
  model_log().clear();
  geom_set_log_sink(geomtest::model_log_sink);
  // This call has a triangle total but no face list; the next has an empty list and a total of 0.
  // Both must answer 0, and between them both error messages must be logged.
  EXPECT_EQ(GeometrySet.items[0].Init(&model.db, nullptr, nullptr, 10, 0), 0);
  std::vector<IModelFace*> none;
  EXPECT_EQ(GeometrySet.items[0].Init(&model.db, &none, nullptr, 0, 0), 0);
  geom_set_log_sink(nullptr);
  EXPECT_NE(model_log().find("\tERROR! 0 Faces.\n"), std::string::npos);
  EXPECT_NE(model_log().find("\tERROR! 0 Triangles.\n"), std::string::npos);
}

TEST(CGeometryTriangles, CountsThatDoNotMatchTheTotalsAreRefused) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  struct Case {
    const char* id;
    int32_t bias;       // added to every per-face count
    int32_t totalBias;  // added to the geometry's total
  } cases[] = {
      {"face claims more triangles than it sent", 1, 0},
      {"faces overrun the total", 0, -1},
      {"faces fall short of the total", 0, 5},
  };
  // The box has two triangles on a side, 12 in all. With the bias a face claims 3 and sends 2; the
  // altered totals are 11, which the faces overrun, and 17, which they never fill.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Model model;
    model.add_box(lo, hi, 1);
    model.db.countBias = c.bias;
    model.total += c.totalBias;
    bool thrown = false;
    try {
      model.build();
    } catch (const CStrCaseException& e) {
      thrown = true;
      EXPECT_EQ(e.code, 2);
    }
    // The build may have left by an exception, so the global sink is cleared here on both paths
    // before the next case.
    geom_set_log_sink(nullptr);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(GeometrySet.items[0].m_bReady, 0);
  }
}

TEST(CGeometryTriangles, FailedHostCallsRaiseWithTheirStep) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 1);
  // Only face 2 loses its triangles in the fake database, so the host call fails in the middle of
  // the build, after faces 0 and 1 have been served.
  model.db.triangles.erase(model.faces[2].get());
  try {
    model.build();
    FAIL() << "no exception";
  } catch (const CStrCaseException& e) {
    // The exception's line number is what tells one failed host call from another, so the test
    // depends on its exact value.
    EXPECT_EQ(e.line, 1650);
  }
  geom_set_log_sink(nullptr);
}

TEST(CGeometryTriangles, HashSizeFollowsTheTriangleCountsPerAxis) {
  // n small triangles facing each axis, on a 10 x 10 x 10 base mesh.
  for (auto [perAxis, expected] : {std::pair{10000, 40}, std::pair{100, 10}}) {
    SCOPED_TRACE(perAxis);
    std::vector<double> tris;
    for (int axis = 0; axis < 3; ++axis)
      for (int i = 0; i < perAxis; ++i) {
        // The integer division makes rows of 100: 10000 triangles fill a 100 x 100 grid with a
        // spacing of 0.01, while 100 triangles fill only its first row.
        const double x = (i % 100) * 0.01, y = (i / 100) * 0.01;
        double p[3][3] = {{x, y, 0}, {x + 0.005, y, 0}, {x, y + 0.005, 0}};
        for (auto& q : p) {
          // Rotating the coordinates turns the flat sheet towards a different axis each time: axis
          // 0 gives (y, 0, x), axis 1 gives (x, y, 1) and axis 2 gives (0, x, y + 2). Every
          // direction thus has the same number of triangles and the three cell counts must agree.
          const double shifted[3] = {q[(3 - axis + 1) % 3], q[(3 - axis + 2) % 3], q[(3 - axis) % 3] + axis};
          tris.insert(tris.end(), shifted, shifted + 3);
        }
      }
    geomtest::MeshState mesh;
    mesh.cells(10);
    CGeometryTriangles g;
    g.m_Triangles.Alloc(int32_t(tris.size()), mem__c_geometry_triangles__m_Triangles);
    std::copy(tris.begin(), tris.end(), g.m_Triangles.data);
    model_log().clear();
    geom_set_log_sink(geomtest::model_log_sink);
    ASSERT_EQ(g.PrepareTriangles(g.m_Triangles, g.m_TriangleHash, g.m_Adjacency, 0), 1);
    geom_set_log_sink(nullptr);
    // The dense sheets raise the count from the mesh's 10 to 40, while 100 triangles per axis
    // leave it at 10.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.m_TriangleHash.cellCount[k], expected);
    const std::string line = "Hash size: {" + std::to_string(expected) + ", " + std::to_string(expected) + ", " +
                             std::to_string(expected) + "}.\n\t\tMesh size: {10, 10, 10}.";
    EXPECT_NE(model_log().find(line), std::string::npos) << model_log();
    // The reference hash takes the base mesh size.
    ASSERT_EQ(g.PrepareTriangles(g.m_Triangles, g.m_RefTriangleHash, g.m_Adjacency, 1), 1);
    EXPECT_EQ(g.m_RefTriangleHash.cellCount[0], 10);
  }
}

TEST(CGeometryTriangles, RunFlagHashesNothing) {
  CGeometryTriangles g;
  geomtest::MeshState mesh;
  GeometryRunFlag = 1;
  g.m_Triangles.Alloc(9, mem__c_geometry_triangles__m_Triangles);
  // The answer is 1 although no table is made, so a caller cannot take success as proof that a
  // hash exists.
  EXPECT_EQ(g.PrepareTriangles(g.m_Triangles, g.m_TriangleHash, g.m_Adjacency, 0), 1);
  EXPECT_EQ(g.m_TriangleHash.cellCount[0], 0);
}

TEST(CGeometryTriangles, SwapRecordRoundTripsAndRejectsBadIndexes) {
  Model model;
  const double centre[3] = {0, 0, 0};
  model.add_sphere(centre, 1.0, 1);
  ASSERT_EQ(model.build(), 1);
  CGeometryTriangles& g = GeometrySet.items[0];
  double uv[3][2];
  // Fetches parameter pairs before writing, so that the record also carries its optional uv part;
  // triangle 5 is checked again after the read.
  ASSERT_EQ(g.GetTriangleUV(5, uv), 0);
  geomtest::MemFile file;
  ASSERT_EQ(GeometrySet.Write(0, file), 1);
  const size_t size = file.bytes.size();
  // Empties the record first, so that nothing checked after the read can be left over from the
  // build.
  GeometrySet.Clear(0);
  EXPECT_EQ(g.TriangleCount(), 0);
  ASSERT_EQ(GeometrySet.Read(0, file), 1);
  EXPECT_EQ(g.m_bReady, 1);
  EXPECT_EQ(g.TriangleCount(), 80);
  ASSERT_NE(g.m_puvTri[5], nullptr);
  ASSERT_NE(g.m_puvTri[5][0], nullptr);
  const double centroid[3] = {0, 0, 1};
  const int32_t* first = nullptr;
  // A lookup along axis 2 through the middle of the sphere must find triangles, which shows that
  // the hash came back along with the coordinates.
  EXPECT_GT(g.m_TriangleHash.FindCell(centroid, 2, &first), 0);
  EXPECT_EQ(GeometrySet.Read(7, file), 0);

  // A face index beyond the faces of the geometry.
  geomtest::MemFile bad = file;
  bad.pos = 0;
  const int32_t hostile = 7;
  // The first face index follows the ready byte, the 4-byte count and 80 triangles of nine
  // doubles: 1 + 4 + 5760 = 5765. The sphere has a single face, so 7 is out of range.
  std::memcpy(bad.bytes.data() + 1 + 4 + 80 * 9 * 8, &hostile, 4);
  EXPECT_EQ(g.Read(bad), 0);
  EXPECT_EQ(g.m_bReady, 0);
  // A truncated record.
  geomtest::MemFile cut = file;
  cut.pos = 0;
  // Losing only the last byte must already fail the read, although every array before it is
  // complete.
  cut.bytes.resize(size - 1);
  EXPECT_EQ(g.Read(cut), 0);
  // A ready byte of 0 gives an empty record.
  geomtest::MemFile empty;
  const uint8_t zero = 0;
  empty.chr_write(&zero, 1);
  EXPECT_EQ(g.Read(empty), 1);
  EXPECT_EQ(g.m_bReady, 0);
  EXPECT_EQ(g.TriangleCount(), 0);
  // Writing reports a failed transfer.
  ASSERT_EQ(model.build(), 1);
  geomtest::MemFile full;
  full.writeBudget = 200;
  EXPECT_EQ(GeometrySet.Write(0, full), 0);
}

// Reads the fields of a written record one by one, in their stored widths.
struct RecordReader {
  // Held by reference, so the file whose bytes are read must outlive the reader.
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
  // Copies with memcpy because one-byte flags leave the wider fields unaligned. Past the end it
  // records a failure, returns zero and still advances, so a short record fails the test without a
  // read outside the bytes.
  template <class T>
  T take() {
    T value{};
    EXPECT_LE(pos + sizeof(T), bytes.size());
    if (pos + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + pos, sizeof(T));
    pos += sizeof(T);
    return value;
  }
  // The hash-table record: box, cell sizes, cell counts, then the planes.
  void hash(const CHashTable& table) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(take<double>(), table.box[k][0]);
      EXPECT_EQ(take<double>(), table.box[k][1]);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(take<double>(), table.cellSize[k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(take<int32_t>(), table.cellCount[k]);
    // The loop bounds come from the live table and not from the bytes, so a wrong stored size is
    // reported here and does not steer the reader. The two sizes are followed by rows * cols
    // positions, then the list length and the list.
    for (const CRefArrayPair& plane : table.planes) {
      EXPECT_EQ(take<int32_t>(), plane.rows);
      EXPECT_EQ(take<int32_t>(), plane.cols);
      for (int32_t c = 0; c < plane.rows * plane.cols; ++c) EXPECT_EQ(take<int32_t>(), plane.m_Pos[c]);
      const int32_t length = take<int32_t>();
      EXPECT_EQ(length, plane.m_lists.count);
      for (int32_t i = 0; i < length; ++i) EXPECT_EQ(take<int32_t>(), plane.m_lists[i]);
    }
  }
};

// The swap record field by field: the order and widths other readers of
// the swap files and results files rely on.
TEST(CGeometryTriangles, SwapRecordIsWrittenFieldByField) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  model.add_box(lo, hi, 1);
  ASSERT_EQ(model.build(), 1);
  CGeometryTriangles& g = GeometrySet.items[0];
  double uv[3][2];
  ASSERT_EQ(g.GetTriangleUV(4, uv), 0);
  // The tolerance and the points get values that are easy to tell apart, so a field written in the
  // wrong place shows up.
  g.m_Tolerance = 0.25;
  ASSERT_TRUE(g.m_RefPoints.Alloc(2, mem__c_geometry_triangles__m_RefPoints));
  g.m_RefPoints[0] = 1.5;
  g.m_RefPoints[1] = -2.5;
  geomtest::MemFile file;
  ASSERT_EQ(g.Write(file), 1);

  RecordReader r{file.bytes};
  const int32_t n = g.TriangleCount();
  EXPECT_EQ(r.take<uint8_t>(), 1);
  EXPECT_EQ(r.take<int32_t>(), n);
  for (int32_t i = 0; i < 9 * n; ++i) EXPECT_EQ(r.take<double>(), g.m_Triangles[i]);
  for (int32_t t = 0; t < n; ++t) EXPECT_EQ(r.take<int32_t>(), g.m_FaceIndex[t]);
  int pairs = 0;
  for (int32_t t = 0; t < n; ++t) {
    // The uv part varies in length. A triangle without pairs takes one byte; one with all three
    // takes 1 + 3 * (1 + 16) = 52 bytes, since each vertex has its own flag before its two
    // doubles.
    const uint8_t has = r.take<uint8_t>();
    ASSERT_EQ(has, g.m_puvTri[t] != nullptr ? 1 : 0) << t;
    if (!has) continue;
    for (int k = 0; k < 3; ++k) {
      const uint8_t hasPair = r.take<uint8_t>();
      ASSERT_EQ(hasPair, g.m_puvTri[t][k] != nullptr ? 1 : 0);
      if (!hasPair) continue;
      ++pairs;
      EXPECT_EQ(r.take<double>(), g.m_puvTri[t][k][0]);
      EXPECT_EQ(r.take<double>(), g.m_puvTri[t][k][1]);
    }
  }
  // Triangle 4 was given all three of its pairs; more may be present because vertices are shared
  // with neighbours.
  EXPECT_GE(pairs, 3);
  EXPECT_EQ(r.take<int32_t>(), 0);  // reference triangles
  EXPECT_EQ(r.take<int32_t>(), 0);  // reference faces
  r.hash(g.m_TriangleHash);
  // The connectivity record: count, three 16-bit running counts, then the
  // neighbours of every triangle.
  EXPECT_EQ(r.take<int32_t>(), n);
  // The running counts are grouped by side: all n values of side 0 come first, then those of side
  // 1 and side 2.
  for (int side = 0; side < 3; ++side)
    for (int32_t t = 0; t < n; ++t) EXPECT_EQ(r.take<uint16_t>(), g.m_Adjacency.SideEnd(t, side));
  for (int32_t t = 0; t < n; ++t)
    for (int32_t i = 0; i < g.m_Adjacency.NeighbourCount(t); ++i)
      EXPECT_EQ(r.take<int32_t>(), g.m_Adjacency.Neighbour(t, i));
  r.hash(g.m_RefTriangleHash);
  EXPECT_EQ(r.take<int32_t>(), 6);  // faces
  EXPECT_EQ(r.take<double>(), 0.25);
  EXPECT_EQ(r.take<int32_t>(), 2);
  EXPECT_EQ(r.take<double>(), 1.5);
  EXPECT_EQ(r.take<double>(), -2.5);
  EXPECT_EQ(r.take<uint8_t>(), 1);  // mark
  // Every byte must have been consumed, so a field added at the end of the record is noticed too.
  EXPECT_EQ(r.pos, file.bytes.size());
}

TEST(CGeometryTriangles, ReferenceFacesAndTheirDistance) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 1);
  // The -x face has two reference faces: one with triangles, one without.
  geomtest::FakeFace refA, refB;
  refA.surface = refB.surface = model.surfaces[0].get();
  model.db.triangles[&refA] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
  model.db.triangles[&refB] = {};
  model.db.ids[&refA] = 501;
  model.db.ids[&refB] = 502;
  // Face 0 names refA twice, so it has three entries although only two distinct reference faces
  // exist; the entries are translated to positions in refs.
  model.db.references[model.faces[0].get()] = {&refA, &refB, &refA};
  model.db.ids[model.faces[1].get()] = 999;  // never asked
  std::vector<IModelFace*> refs = {&refA, &refB};
  GeometrySet.Alloc(1);
  geom_set_log_sink(geomtest::model_log_sink);
  ASSERT_EQ(GeometrySet.items[0].Init(&model.db, &model.faceList, &refs, model.total, 1), 1);
  geom_set_log_sink(nullptr);
  const CGeometryTriangles& g = GeometrySet.items[0];
  EXPECT_EQ(g.m_nRefFaces, 2);
  ASSERT_EQ(g.m_FaceInfo[0].refFaceCount, 3);
  EXPECT_EQ(g.m_FaceInfo[0].RefFaceIndex[0], 0);
  EXPECT_EQ(g.m_FaceInfo[0].RefFaceIndex[1], 1);
  const double p[3] = {-2, 0.1, 0.1};
  // The point projects to (0, 0.1, 0.1), inside the triangle of refA, so the distance is the plain
  // offset of 2 along x.
  EXPECT_DOUBLE_EQ(g.RefFaceDistance(0, p), 2.0);
  // A reference face without triangles answers 1e6, which callers must treat as no distance at
  // all.
  EXPECT_EQ(g.RefFaceDistance(1, p), 1e6);
  // The record takes no reference on a reference face, unlike on the faces of the geometry, so its
  // count stays at the initial 1.
  EXPECT_EQ(refA.refs, 1u);
}

TEST(CGeometryTriangles, NearestTriangleOfAFace) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  const CGeometryTriangles& g = GeometrySet.items[0];
  // Face 0 (x = 0) holds triangles 0..7; a point near its far corner.
  const double p[3] = {0, 0.95, 0.95};
  // The first argument is a triangle and not a face: triangle 2 lies on face 0, and the search
  // covers that face.
  const int32_t nearest = g.NearestTriangleOfFace(2, p);
  EXPECT_EQ(g.m_FaceIndex[nearest], 0);
  double best = 1e9;
  for (int32_t t = 0; t < 8; ++t)
    best = std::fmin(best, get_point_triangle_distance(g.m_Triangles.data + 9 * t, p));
  // Compares distances and not indexes, since two triangles that share an edge can be equally
  // near.
  EXPECT_EQ(get_point_triangle_distance(g.m_Triangles.data + 9 * nearest, p), best);
}

TEST(CGeometryTriangles, PointUVOrderAndFallbacks) {
  struct Case {
    const char* id;
    double a, b;
    bool failDirect;
    int storedVertex;  // the vertex whose pair the host gave
  } cases[] = {
      {"(0, 0): weights (1, 0, 0), vertex 1 first", 0.0, 0.0, false, 1},
      {"(0.25, 0.5): tie of vertices 0 and 1, the lower first", 0.25, 0.5, false, 0},
      {"(0.5, 0.1): vertex 2 first", 0.5, 0.1, false, 2},
      {"direct evaluation fails: closest point at the first vertex", 0.0, 0.0, true, 1},
  };
  // The expected vertices fit weights (1 - a - b, a, b) with the smallest asked first. (0.25, 0.5)
  // gives (0.25, 0.25, 0.5), a tie that vertex 0 wins; (0.5, 0.1) gives (0.4, 0.5, 0.1), so vertex
  // 2 comes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Model model;
    const double centre[3] = {0, 0, 0};
    model.add_sphere(centre, 1.0, 1);
    ASSERT_EQ(model.build(), 1);
    CGeometryTriangles& g = GeometrySet.items[0];
    model.surfaces[0]->failUV = c.failDirect;
    double uv[2] = {9, 9};
    ASSERT_EQ(g.GetPointUV(3, c.a, c.b, uv), 1);
    ASSERT_NE(g.m_puvTri[3], nullptr);
    // Exactly one pair may be stored: the first vertex that the host answers for ends the search.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.m_puvTri[3][k] != nullptr, k == c.storedVertex) << k;
    EXPECT_EQ(uv[0], g.m_puvTri[3][c.storedVertex][0]);
  }
  // Nothing works: uv unchanged, warnings logged, no triangle pair read.
  Model model;
  const double centre[3] = {0, 0, 0};
  geomtest::FakeFace* face = model.add_sphere(centre, 1.0, 1);
  ASSERT_EQ(model.build(), 1);
  CGeometryTriangles& g = GeometrySet.items[0];
  // All three ways to a pair are blocked: direct evaluation, the closest point on the surface and
  // the closest point on the face.
  model.surfaces[0]->failUV = true;
  model.surfaces[0]->failClosest = true;
  face->failClosest = true;
  double uv[2] = {42, 42};
  model_log().clear();
  geom_set_log_sink(geomtest::model_log_sink);
  // The answer is 1 even though no pair was found and uv was left alone, so the return value does
  // not tell whether uv was set. GetTriangleUV below does report the failure, with -1, and uses 0
  // for success.
  ASSERT_EQ(g.GetPointUV(9, 0.2, 0.2, uv), 1);
  double corners[3][2];
  EXPECT_EQ(g.GetTriangleUV(11, corners), -1);
  geom_set_log_sink(nullptr);
  EXPECT_EQ(uv[0], 42);
  EXPECT_NE(model_log().find("WARNING! Can't get uv-approximation."), std::string::npos);
  EXPECT_NE(model_log().find("WARNING! IQVSurface*->IGetClosestPointOn failed."), std::string::npos);
}

TEST(CGeometryTriangles, VertexPairsAreSharedOnTheSameFaceOnly) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  CGeometryTriangles& g = GeometrySet.items[0];
  double uv[3][2];
  ASSERT_EQ(g.GetTriangleUV(0, uv), 0);
  // Every neighbour on face 0 that has a vertex of triangle 0 got its pair
  // without a host call; neighbours on other faces got nothing.
  for (int32_t i = 0; i < g.m_Adjacency.NeighbourCount(0); ++i) {
    const int32_t n = g.m_Adjacency.Neighbour(0, i);
    if (g.m_FaceIndex[n] == 0) {
      ASSERT_NE(g.m_puvTri[n], nullptr);
    } else {
      EXPECT_EQ(g.m_puvTri[n], nullptr);
    }
  }
  // A pair that is set is never overwritten by sharing.
  const int32_t n = g.m_Adjacency.Neighbour(0, 0);
  if (g.m_FaceIndex[n] == 0) {
    // Marks the pairs that the neighbour received with 77 and shares the vertices of triangle 0
    // again; an overwrite would wipe out the marks.
    for (int k = 0; k < 3; ++k)
      if (g.m_puvTri[n][k]) g.m_puvTri[n][k][0] = 77;
    g.ShareVertexUV(0, 0);
    g.ShareVertexUV(0, 1);
    g.ShareVertexUV(0, 2);
    bool kept = false;
    for (int k = 0; k < 3; ++k) kept |= g.m_puvTri[n][k] && g.m_puvTri[n][k][0] == 77;
    EXPECT_TRUE(kept);
  }
}

TEST(CGeometryTriangles, GeometrySetAllocation) {
  CGeometries set;
  EXPECT_EQ(set.Alloc(0), 0);
  EXPECT_EQ(set.items, nullptr);
  ASSERT_EQ(set.Alloc(3), 1);
  // A successful allocation clears this global flag even for a local set, which is why the test
  // sets it back to 1 at its end.
  EXPECT_EQ(noGeometryItems, 0);
  EXPECT_EQ(set.count, 3);
  EXPECT_EQ(set.items[2].m_bMark, 1);
  geomtest::MemFile file;
  // An index outside an allocated set is an error, whereas a set without items counts as a
  // successful write of nothing.
  EXPECT_EQ(set.Write(5, file), 0);
  set.Free();
  EXPECT_EQ(set.Write(0, file), 1);  // no items: nothing to do
  noGeometryItems = 1;
}

}  // namespace

namespace {

TEST(CGeometryTriangles, SwapRecordThroughTheBlockFile) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  model.add_box(lo, hi, 3);
  ASSERT_EQ(model.build(), 1);
  char pattern[] = "/tmp/geomswapXXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  // mkstemp is used only to create a unique name; the file is then reopened through CFldFile.
  close(fd);
  CFldFile out;
  ASSERT_EQ(out.Open(pattern, "wb"), 1);
  const int16_t code = FLD_SWAP_FILE_CODE;
  // The format code has to precede the first block, because the reading side takes it before it
  // looks for block 1.
  ASSERT_EQ(out.shrt_write(&code, 1), 1);
  ASSERT_TRUE(out.BeginBlock(1));
  ASSERT_EQ(GeometrySet.Write(0, out), 1);
  ASSERT_TRUE(out.EndBlock());
  out.Close();
  const int32_t triangles = GeometrySet.items[0].TriangleCount();
  GeometrySet.Clear(0);

  CFldFile in;
  ASSERT_EQ(in.Open(pattern, "rb"), 1);
  EXPECT_EQ(in.ReadFormatCode(), FLD_SWAP_FILE_CODE);
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_EQ(in.OpenBlockAt(1, &size, &pos), 1);
  ASSERT_EQ(GeometrySet.Read(0, in), 1);
  in.Close();
  std::remove(pattern);
  const CGeometryTriangles& g = GeometrySet.items[0];
  EXPECT_EQ(g.TriangleCount(), triangles);
  EXPECT_TRUE(g.m_Adjacency.IsMade());
  const double p[3] = {0.5, 1.0, -1};
  CRayIntersector ray;
  int32_t count = 0;
  ASSERT_EQ(ray.Intersect(p, 2, &count), 1);
  // The ray runs along z at x = 0.5, y = 1 and crosses the box at z = 0 and z = 3, so the hash and
  // the triangles that were read must work together to give two hits.
  EXPECT_EQ(count, 2);
}

}  // namespace

namespace {

void silent(const char*) {}

// Fails the k-th heap request of a whole geometry build for every k: each
// build either fails cleanly (0 or the module's exception) or succeeds and
// answers rays; nothing crashes or leaks (the sanitizer build checks).
TEST(CGeometryTriangles, EveryAllocationFailureOfABuildIsHandled) {
  int failures = 0, successes = 0;
  // Small k breaks an early request; once k exceeds the number of requests a build makes, the
  // build runs undisturbed.
  for (int32_t k = 0; k < 400; ++k) {
    SCOPED_TRACE(k);
    Model model;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    model.add_box(lo, hi, 2);
    m_alloc_set_error_sink(silent);
    m_alloc_set_warning_sink(silent);
    // Armed only after the model is filled, so that the count begins with the build's own
    // requests.
    m_alloc_fail_after(k);
    int built = 0;
    try {
      built = model.build();
    } catch (const CStrCaseException&) {
      built = 0;
    }
    // Disarmed before anything else runs, as the ray below must not meet the injected failure.
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
    m_alloc_set_warning_sink(nullptr);
    geom_set_log_sink(nullptr);
    // The items pointer is tested as well, since the allocation of the set itself may be the one
    // that failed.
    if (built != 1 || GeometrySet.items == nullptr) {
      ++failures;
      continue;
    }
    ++successes;
    const double p[3] = {0.3, 0.4, -1};
    CRayIntersector ray;
    int32_t count = 0;
    ASSERT_EQ(ray.Intersect(p, 2, &count), 1);
    EXPECT_EQ(count, 2);
  }
  // Guards the test itself: without failures the injection would have had no effect, and without
  // successes the ray checks would never run.
  EXPECT_GT(failures, 10);
  EXPECT_GT(successes, 0);
}

}  // namespace

namespace {

TEST(CGeometryTriangles, EveryAllocationFailureOfASwapReadIsHandled) {
  Model model;
  const double centre[3] = {0, 0, 0};
  model.add_sphere(centre, 1.0, 1);
  ASSERT_EQ(model.build(), 1);
  double uv[3][2];
  // Gives the record some uv pairs, so that reading it back also has to allocate storage for them.
  ASSERT_EQ(GeometrySet.items[0].GetTriangleUV(0, uv), 0);
  geomtest::MemFile file;
  ASSERT_EQ(GeometrySet.Write(0, file), 1);
  int failures = 0;
  for (int32_t k = 0; k < 300; ++k) {
    SCOPED_TRACE(k);
    file.pos = 0;
    m_alloc_set_error_sink(silent);
    m_alloc_fail_after(k);
    // Nothing is caught here, unlike in the build test: a read has to report a failed allocation
    // by answering 0, not by throwing.
    const int32_t read = GeometrySet.Read(0, file);
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
    if (!read) {
      ++failures;
      EXPECT_EQ(GeometrySet.items[0].m_bReady, 0);
      continue;
    }
    EXPECT_EQ(GeometrySet.items[0].TriangleCount(), 80);
    EXPECT_TRUE(GeometrySet.items[0].m_Adjacency.IsMade());
  }
  EXPECT_GT(failures, 5);
}

}  // namespace

namespace {

// Damaged swap records: random bytes changed in a valid record. Reading
// either fails or gives a record whose lookups, walks and rays stay inside
// its arrays (the sanitizer build checks).
TEST(CGeometryTriangles, DamagedSwapRecordsAreReadSafely) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  geomtest::MemFile good;
  ASSERT_EQ(GeometrySet.Write(0, good), 1);
  // A fixed seed makes every round repeatable, and the trace names the seed and round of a
  // failure.
  const uint32_t seed = 20261214;
  std::mt19937 random(seed);
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    // Starts again from the valid record each round, so the damage stays at one to four bytes and
    // does not add up.
    geomtest::MemFile damaged = good;
    const int changes = 1 + round % 4;
    for (int c = 0; c < changes; ++c)
      damaged.bytes[random() % damaged.bytes.size()] = static_cast<uint8_t>(random());
    geom_set_log_sink(silent);
    const int32_t read = GeometrySet.Read(0, damaged);
    // Both conditions are needed: damage that turns the ready byte into 0 gives a successful read
    // of an empty record.
    if (read && GeometrySet.items[0].m_bReady) {
      ++accepted;
      CGeometryTriangles& g = GeometrySet.items[0];
      for (int axis = 0; axis < 3; ++axis) {
        const double p[3] = {0.3, 0.6, 0.45};
        CRayIntersector ray;
        int32_t count = 0;
        // The hit count is not checked, because changed coordinates may rightly alter it; only
        // staying inside the arrays matters.
        ray.Intersect(p, axis, &count);
      }
      if (g.m_Adjacency.BeginWalk(0)) {
        int32_t t;
        int steps = 0;
        // The cap of 1000 steps keeps the round finite even if damaged neighbour lists made the
        // walk run on.
        while (g.m_Adjacency.PeekWalk(&t) && steps++ < 1000) {
          g.m_Adjacency.PushNeighbours();
          g.m_Adjacency.PopWalk();
        }
      }
    }
    geom_set_log_sink(nullptr);
  }
  // At least one damaged record must be accepted, or the rays and walks above would never have
  // been exercised.
  EXPECT_GT(accepted, 0);
}

// ---- the stored triangulation of a results file ----

// Block 134 after its leading value: the current triangles regrouped so
// that stored face o holds the triangles of current face faces[o] (shifted
// by `offset`), no uv, the hash, an adjacency without neighbours, F_old.
geomtest::MemFile stored_block(const CGeometryTriangles& g, const std::vector<int32_t>& faces, int32_t f_old,
                               double offset = 0.0) {
  std::vector<double> tris;
  std::vector<int32_t> numbers;
  // Going through the stored faces in the outer loop keeps the face numbers from decreasing, which
  // the reader demands.
  for (size_t o = 0; o < faces.size(); ++o) {
    for (int32_t t = 0; t < g.TriangleCount(); ++t) {
      if (g.m_FaceIndex[t] != faces[o]) continue;
      for (int i = 0; i < 9; ++i) tris.push_back(g.m_Triangles[9 * t + i] + offset);
      // The stored number is the position o and not today's face, so the reader has to find
      // faces[o] again from the shape alone.
      numbers.push_back(int32_t(o));
    }
  }
  geomtest::MemFile file;
  const uint8_t one = 1, zero = 0;
  const int32_t n = int32_t(numbers.size()), none = -1, p = 0;
  const double tolerance = 1e-6;
  file.chr_write(&one, 1);
  file.int_write(&n, 1);
  file.dbl_write(tris.data(), 9 * n);
  file.int_write(numbers.data(), n);
  for (int32_t t = 0; t < n; ++t) file.chr_write(&zero, 1);
  g.m_TriangleHash.Write(file);
  file.int_write(&n, 1);
  // Three entries of -1 per triangle stand for no neighbours. This layout differs from the swap
  // record, which stores running counts and also has reference triangles and a second hash.
  for (int32_t i = 0; i < 3 * n; ++i) file.int_write(&none, 1);
  file.int_write(&f_old, 1);
  file.dbl_write(&tolerance, 1);
  file.int_write(&p, 1);
  file.chr_write(&one, 1);
  return file;
}

// Provides a 1 x 2 x 3 box of 48 triangles as today's model and feeds it stored blocks. The block
// under test is read into the same record that supplied its triangles.
class StoredTriangulation : public ::testing::Test {
 protected:
  void SetUp() override {
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    model_.add_box(lo, hi, 2);
    ASSERT_EQ(model_.build(), 1);
    // The build logs warnings of its own, for instance about 0 reference faces, and these would
    // spoil the later check that matching logged none.
    model_log().clear();
    geom_set_log_sink(geomtest::model_log_sink);
  }
  void TearDown() override { geom_set_log_sink(nullptr); }

  // The face of each current triangle after the stored block was read.
  std::vector<int32_t> read(geomtest::MemFile file, int expected = 1) {
    // The file comes in by value, so the caller's copy can be read again. The block's length is
    // passed along with it, and after a refused read the returned faces are those from before.
    CGeometryTriangles& g = GeometrySet.items[0];
    file.pos = 0;
    EXPECT_EQ(g.ReadStored(file, int64_t(file.bytes.size())), expected) << model_log();
    return std::vector<int32_t>(g.m_FaceIndex.data, g.m_FaceIndex.data + g.TriangleCount());
  }

  Model model_;
};

// Stored faces in another order find today's faces again, one to one.
TEST_F(StoredTriangulation, RenumberedFacesMatchTodaysFaces) {
  CGeometryTriangles& g = GeometrySet.items[0];
  const std::vector<int32_t> order = {3, 0, 5, 1, 4, 2};
  const std::vector<int32_t> faces = read(stored_block(g, order, 6));
  ASSERT_EQ(faces.size(), 48u);  // eight triangles per side
  // Stored triangles 0 to 7 carry number 0 but came from face 3, so they must end up on order[0] =
  // 3.
  for (size_t t = 0; t < faces.size(); ++t) EXPECT_EQ(faces[t], order[t / 8]) << t;
  EXPECT_EQ(g.m_nFaces, 6);
  EXPECT_EQ(model_log().find("WARNING"), std::string::npos) << model_log();
  EXPECT_NE(model_log().find("Matching old triangulation and new faces:\n"), std::string::npos);
}

// Face 5 stored twice: the second copy finds every face taken and is
// matched in the second pass to face 5 all the same.
TEST_F(StoredTriangulation, OneFaceMoreTakesAVisitedFaceInTheSecondPass) {
  CGeometryTriangles& g = GeometrySet.items[0];
  // Seven stored faces of 8 triangles make 56, and the recorded face count of 7 differs from
  // today's 6, which causes the warning.
  const std::vector<int32_t> faces = read(stored_block(g, {0, 1, 2, 3, 4, 5, 5}, 7));
  ASSERT_EQ(faces.size(), 56u);
  for (size_t t = 48; t < 56; ++t) EXPECT_EQ(faces[t], 5);
  EXPECT_NE(model_log().find("\tWARNING! Number of faces recorded in old fld-file differs from today-model faces.\n"),
            std::string::npos);
  EXPECT_EQ(g.m_nFaces, 6);
}

TEST_F(StoredTriangulation, FaceFarFromAllFacesFallsBackToItsNumber) {
  CGeometryTriangles& g = GeometrySet.items[0];
  const std::vector<int32_t> faces = read(stored_block(g, {0, 1, 2, 3, 4, 5}, 6, 2e6));
  // Shifted by 2e6 no triangle finds a face, so the stored number is used as it stands: triangles
  // 24 to 31 get 24 / 8 = 3, the index named in the warning.
  for (size_t t = 0; t < faces.size(); ++t) EXPECT_EQ(faces[t], int32_t(t / 8));
  EXPECT_NE(model_log().find("\tWARNING! Can't find face for some triangles (old face index = 3).\n"),
            std::string::npos);
}

// A block that does not hold together leaves today's triangulation whole.
TEST_F(StoredTriangulation, HostileBlockLeavesTheCurrentTriangulation) {
  CGeometryTriangles& g = GeometrySet.items[0];
  const std::vector<int32_t> before(g.m_FaceIndex.data, g.m_FaceIndex.data + g.TriangleCount());
  // Remembers the address of the coordinates, since equal values alone would not show that the
  // array was left in place.
  const double* triangles = g.m_Triangles.data;
  const geomtest::MemFile good = stored_block(g, {0, 1, 2, 3, 4, 5}, 6);
  // The face numbers start after the ready byte, the count and 48 triangles of 72 bytes, at 3461.
  // The last number is 4 * 47 bytes further and holds 5, so 6 exceeds the range and 0 breaks the
  // order.
  const size_t faces_at = 1 + 4 + 48 * 72;
  struct SCase {
    const char* id;
    size_t at;
    int32_t value;
  } cases[] = {
      {"face number beyond F_old", faces_at + 4 * 47, 6},
      {"face numbers decreasing", faces_at + 4 * 47, 0},
      {"negative face number", faces_at, -1},
      {"more triangles than the block holds", 1, 1000000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    geomtest::MemFile bad = good;
    std::memcpy(bad.bytes.data() + c.at, &c.value, 4);
    EXPECT_EQ(read(bad, 0), before);
    EXPECT_EQ(g.m_bReady, 1);
    EXPECT_EQ(g.m_Triangles.data, triangles);  // not replaced
  }
  geomtest::MemFile cut = good;
  cut.bytes.resize(cut.bytes.size() - 1);
  EXPECT_EQ(read(cut, 0), before);
  // A model without faces has nothing to match to.
  g.m_nFaces = 0;
  EXPECT_EQ(read(good, 0), before);
  g.m_nFaces = 6;
  EXPECT_EQ(g.m_Triangles.data, triangles);
  // The undamaged block is accepted at the end, which shows that the refusals above were caused by
  // the changes and not by the block's layout.
  read(good);
  EXPECT_NE(g.m_Triangles.data, triangles);  // a good block replaces them
}

}  // namespace
