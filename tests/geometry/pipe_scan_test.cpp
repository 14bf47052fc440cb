// The triangle-brick scanner over the stand-in host's pipe on a refined box
// mesh: every triangle's pieces cover it exactly and no brick comes twice.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/w_sec6.h"
#include "host/addin/qv_project.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Half the length of the cross product of two edges, worked out here without the geometry kernels
// so that it checks the sum of the pieces independently.
double triangle_area(const double t[9]) {
  const double u[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double v[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

int dominant_axis(const double t[9]) {
  double n[3] = {0, 0, 0};
  // The largest normal component gives the axis along which the triangle's projection is widest,
  // so the angle sort never sees it edge-on; a tie keeps the lower axis.
  calc_triangle_normal(t, n);
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
  return axis;
}

double piece_area(const CTriangleBrickScanner::Item& item, int axis) {
  std::vector<double> pts(3 * (item.n_points + 1));
  for (int i = 0; i < item.n_points; ++i)
    for (int a = 0; a < 3; ++a) pts[3 * i + a] = item.points[i][a];
  int n = item.n_points;
  // The area needs the points in order round the polygon. The count goes in by pointer and may
  // change, so it is tested only afterwards; fewer than three points, as from a mere touch, add no
  // area.
  sort_polygon_by_angle(pts.data(), &n, axis);
  double centre[3];
  return n < 3 ? 0.0 : calc_polygon_area_center(pts.data(), n, centre);
}

class PipeScan : public MeshTest {
 protected:
  // The pipe's triangles, moved so that the mesh box starts at 0 with a
  // margin of 5 mm.
  static std::vector<float> PipeTriangles(double extent[3]) {
    std::string error;
    auto project = qv::ComPtr<qvhost::CQVProject>::attach(
        qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/pipe", nullptr, &error));
    EXPECT_TRUE(project) << error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open returns an
    // empty list, which the caller asserts against before it uses extent.
    if (!project) return {};
    const auto& model = project->Model();
    const auto& box = model->Box();
    std::vector<float> all;
    for (int32_t f = 0; f < int32_t(model->Faces().size()); ++f) {
      const auto mesh = model->FaceMesh(f);
      all.insert(all.end(), mesh.triangles.begin(), mesh.triangles.end());
    }
    // Coordinates cycle x, y, z, so i % 3 picks the matching lower bound of the box. A range of
    // -0.02 to 0.08 becomes 0.005 to 0.105, in an extent of 0.11.
    for (size_t i = 0; i < all.size(); ++i) all[i] = float(all[i] - box[i % 3] + 0.005);
    for (int a = 0; a < 3; ++a) extent[a] = box[3 + a] - box[a] + 0.01;
    return all;
  }
};

TEST_F(PipeScan, PiecesAddUpToEveryTriangleAndNoBrickRepeats) {
  double extent[3];
  const std::vector<float> triangles = PipeTriangles(extent);
  ASSERT_FALSE(triangles.empty());
  const int n[3] = {5, 5, 16};
  build_grid(n[0], n[1], n[2], 2, extent[0] / n[0], extent[1] / n[1], extent[2] / n[2]);
  // Refinement of two levels around one wall and one lid.
  for (int k : {0, 7}) {
    for (int i = 0; i < n[0]; ++i) {
      ASSERT_EQ(split_brick(base_brick(i, 2, k)), 1);
      // The child next[3] exists only once its parent is split, so the order matters.
      ASSERT_EQ(split_brick(&base_brick(i, 2, k)->next[3]), 1);
    }
  }
  CTriangleBrickScanner scanner;
  size_t visits = 0;
  const size_t count = triangles.size() / 9;
  for (size_t t = 0; t < count; ++t) {
    SCOPED_TRACE(t);
    double tri[9];
    for (int i = 0; i < 9; ++i) tri[i] = triangles[9 * t + i];
    ASSERT_TRUE(scanner.StartFloat(&triangles[9 * t]));
    const int axis = dominant_axis(tri);
    std::set<const BRICK*> seen;
    double sum = 0.0;
    while (scanner.Next()) {
      // The set is new for each triangle: different triangles may share a brick, but one triangle
      // may not get the same brick twice.
      ASSERT_TRUE(seen.insert(scanner.current->brick).second);
      sum += piece_area(*scanner.current, axis);
    }
    visits += seen.size();
    const double area = triangle_area(tri);
    // A lost piece makes the sum too small and an overlap too large; the tolerance scales with the
    // triangle's area.
    ASSERT_NEAR(sum, area, 1e-9 * area);
  }
  // Were each triangle inside a single brick, the two numbers would be equal and the sums would
  // prove little about cutting.
  EXPECT_GT(visits, count);  // triangles do cross bricks
}

}  // namespace
