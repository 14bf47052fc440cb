// The geometry records and the ray intersector over the stand-in host's
// geometry database: real tessellations and exact surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_intersector.h"
#include "geometry/geom_mesh_state.h"
#include "host/cad/geometry_db.h"
#include "host/host_fixtures.h"

namespace {

void quiet(const char*) {}

// Geometry 0 of the set built from the model's only body.
struct HostGeometry {
  // Saved before the constructor body changes the grid and restored only after the destructor body
  // has freed the geometry set.
  geomtest::MeshState mesh;
  IGeometryDB* db = nullptr;
  int built = 0;

  explicit HostGeometry(const std::shared_ptr<qvhost::CHostModel>& model) {
    // Eight cells from -10 to 10 along each axis; the models have to fit in that range, and the
    // grid is set before Init builds the record.
    mesh.cells(8);
    qvhost::SGeometryDef def;
    def.kind = GeometryKind::Solid;
    def.name = L"Body";
    def.bodies = {0};
    db = qvhost::CreateGeometryDB(model, {def});
    db->Initialize(nullptr, 0);
    SGeometryRecord record;
    // An early return leaves built at 0, which the tests check before casting; the destructor
    // still releases db.
    if (FAILED(db->GetNextGeometry(&record))) return;
    GeometrySet.Alloc(1);
    geom_set_log_sink(quiet);
    built = GeometrySet.items[0].Init(db, &record.faces, &record.referenceFaces, record.triangleCount,
                                      record.referenceTriangleCount);
    geom_set_log_sink(nullptr);
    ReleaseGeometryRecord(record);
  }
  ~HostGeometry() {
    GeometrySet.Free();
    noGeometryItems = 1;
    if (db) db->Release();
  }
};

std::vector<double> cast(const double* point, int axis, int mode) {
  CRayIntersector ray;
  ray.mode = mode;
  int32_t count = 0;
  std::vector<double> t;
  // A failed cast yields one impossible value instead of an empty list, so it can pass neither for
  // a miss nor for two crossings.
  if (!ray.Intersect(point, axis, &count)) return {-1e300};
  for (int32_t i = 0; i < count; ++i) t.push_back(ray.Accepted(i).t);
  return t;
}

TEST(CRayIntersector, HostSphereCrossingsLieOnTheExactSurface) {
  auto model = qvhost::test::SphereModel();  // radius 2 about (1, 1, 1)
  ASSERT_TRUE(model);
  HostGeometry g(model);
  ASSERT_EQ(g.built, 1);
  EXPECT_TRUE(GeometrySet.items[0].m_Adjacency.IsMade());
  struct Case {
    double y, z;
  } cases[] = {{1.3, 0.6}, {2.5, 1.7}, {1.0, 1.0}, {-0.4, 0.2}};
  for (const Case& c : cases)
    for (int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.y << " " << c.z << " mode " << mode);
      const double point[3] = {-10, c.y, c.z};
      const std::vector<double> t = cast(point, 0, mode);
      // Half the chord at this y and z. For y = 1.3, z = 0.6 it is sqrt(4 - 0.09 - 0.16) = 1.936,
      // so the crossings are x = -0.936 and 2.936. The values of t are coordinates on the axis,
      // not distances from the start at x = -10.
      const double half = std::sqrt(4.0 - (c.y - 1) * (c.y - 1) - (c.z - 1) * (c.z - 1));
      ASSERT_EQ(t.size(), 2u);
      EXPECT_NEAR(t[0], 1 - half, 1e-9);
      EXPECT_NEAR(t[1], 1 + half, 1e-9);
    }
  // Tangent to the sphere, and clear of it.
  for (const double y : {3.0, 3.5}) {
    // At y = 3 the line touches the sphere in one point, (1, 3, 1), and that must count as no
    // crossing; at y = 3.5 it misses.
    const double point[3] = {-10, y, 1.0};
    EXPECT_TRUE(cast(point, 0, 0).empty()) << y;
    EXPECT_TRUE(cast(point, 0, 1).empty()) << y;
  }
}

TEST(CRayIntersector, HostCylinderAndBoxGiveTwoCrossings) {
  {
    auto model = qvhost::test::CylinderModel();  // radius 0.5 along z, 0..2
    ASSERT_TRUE(model);
    // The inner block ends this object before the box is built: both use the one GeometrySet,
    // which the destructor frees.
    HostGeometry g(model);
    ASSERT_EQ(g.built, 1);
    const double across[3] = {-5, 0.3, 1.2};
    std::vector<double> t = cast(across, 0, 0);
    ASSERT_EQ(t.size(), 2u);
    // At y = 0.3 the mantle is met at x = -sqrt(0.25 - 0.09) = -0.4 and at +0.4.
    EXPECT_NEAR(t[0], -0.4, 1e-9);
    EXPECT_NEAR(t[1], 0.4, 1e-9);
    const double along[3] = {0.1, -0.2, -5};
    t = cast(along, 2, 0);
    ASSERT_EQ(t.size(), 2u);
    // This line runs about 0.22 from the axis, inside the radius, so it meets only the two caps.
    EXPECT_NEAR(t[0], 0.0, 1e-12);
    EXPECT_NEAR(t[1], 2.0, 1e-12);
  }
  auto model = qvhost::test::BoxModel();  // (0, 0, 0) to (1, 2, 3)
  ASSERT_TRUE(model);
  HostGeometry g(model);
  ASSERT_EQ(g.built, 1);
  const double point[3] = {0.25, -1, 1.5};
  const std::vector<double> t = cast(point, 1, 0);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NEAR(t[0], 0.0, 1e-12);
  EXPECT_NEAR(t[1], 2.0, 1e-12);
}

}  // namespace
