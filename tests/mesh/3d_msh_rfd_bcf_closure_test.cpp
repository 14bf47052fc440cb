// The conversion on meshes cut by a plane, with refinement and periodic
// sides: every control volume must be closed by its faces (the outward area
// vectors of its a-faces and w-faces sum to zero), no side may need the
// corrector's normalisation and the two passes must agree.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

struct Plane {
  double n[3];
  double c;  // solid where n . x < c
  double side_of(const double p[3]) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - c; }
};

// Area of the part of a polygon (2-D points in the side's plane, 3-D
// positions alongside) on the solid side of the plane.
double clipped_area(const std::vector<std::array<double, 3>>& square, const Plane& pl, int axis) {
  std::vector<std::array<double, 3>> out;
  for (size_t i = 0; i < square.size(); ++i) {
    const auto& a = square[i];
    const auto& b = square[(i + 1) % square.size()];
    const double da = pl.side_of(a.data()), db = pl.side_of(b.data());
    if (da < 0) out.push_back(a);
    if ((da < 0) != (db < 0)) {
      const double t = da / (da - db);
      out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
    }
  }
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double area = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& a = out[i];
    const auto& b = out[(i + 1) % out.size()];
    area += a[u] * b[v] - b[u] * a[v];
  }
  return std::fabs(area) / 2.0;
}

// Cuts one leaf by the plane: fluid, solid or one cut item of the solid.
void cut_leaf(BRICK* b, const Plane& pl) {
  double box[6];
  b->get_bounds(box);
  int below = 0;
  for (int c = 0; c < 8; ++c) {
    const double p[3] = {box[c & 1], box[2 + ((c >> 1) & 1)], box[4 + ((c >> 2) & 1)]};
    below += pl.side_of(p) < 0 ? 1 : 0;
  }
  b->free_md();
  if (below == 0 || below == 8) {
    b->state = below == 8 ? BRICK_SOLID : BRICK_FLUID;
    b->mb.set_index(below == 8 ? 0 : 1);
    return;
  }
  MFW item{};
  for (int s = 0; s < 6; ++s) {
    const int a = s / 2, u = (a + 1) % 3, v = (a + 2) % 3;
    std::vector<std::array<double, 3>> sq(4);
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      sq[k][a] = box[s];
      sq[k][u] = box[2 * u + order[k][0]];
      sq[k][v] = box[2 * v + order[k][1]];
    }
    const double full = (box[2 * u + 1] - box[2 * u]) * (box[2 * v + 1] - box[2 * v]);
    item.side[s] = clipped_area(sq, pl, a) / full;
  }
  for (int a = 0; a < 3; ++a) item.normal[a] = pl.n[a];
  ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 0), 1);
  b->md->gi = 1;
  b->state = BRICK_PARTIAL;
}

int cut_all(BRICK* b, void* arg) {
  cut_leaf(b, *static_cast<const Plane*>(arg));
  return 1;
}

// The outward area vector sum of a cv's faces.
void closure(const CV& cv, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  for (int s = 0; s < 6; ++s) {
    for (int k = cv.side_start[s]; k < cv.side_start[s + 1]; ++k) {
      out[s / 2] += (s % 2 ? 1.0 : -1.0) * cv.fa[k]->get_area();
    }
  }
  for (int k = 0; k < cv.n_fw; ++k) {
    const FACE_W* f = cv.fw[k];
    const double sign = f->l_cv == &cv ? 1.0 : -1.0;
    for (int a = 0; a < 3; ++a) out[a] += sign * f->area * f->normal[a];
  }
}

struct SClosure {
  double worst = 0.0;
  int cvs = 0;
};

int check_closure(BRICK* b, void* arg) {
  auto* c = static_cast<SClosure*>(arg);
  for (int i = 0; i < b->n_cv; ++i) {
    double v[3];
    closure(b->cv[i], v);
    c->worst = std::fmax(c->worst, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    ++c->cvs;
  }
  return 1;
}

class MshRfdBcfClosure : public MeshTest {
 protected:
  void TearDown() override {
    free_bcf();
    MeshTest::TearDown();
  }
};

TEST_F(MshRfdBcfClosure, EveryCvOfAPlaneCutMeshIsClosed) {
  struct Case {
    const char* id;
    Plane plane;
    std::vector<std::array<int, 3>> refined;  // base bricks split once
    int periodic_x;
  } cases[] = {
      {"oblique plane", {{0.3, 0.5, 0.81}, 2.1}, {}, 0},
      {"oblique plane, refined bricks", {{0.3, 0.5, 0.81}, 2.1}, {{1, 1, 1}, {2, 1, 1}, {0, 0, 2}}, 0},
      {"plane along x, periodic in x", {{0.0, 0.6, 0.8}, 1.9}, {{0, 1, 1}, {3, 2, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    mesh_reset();
    build_grid(4, 4, 4, 1);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    Periodic[0] = c.periodic_x;
    for (const auto& r : c.refined) ASSERT_EQ(split_brick(base_brick(r[0], r[1], r[2])), 1);
    Plane plane = c.plane;
    const double len = std::sqrt(plane.n[0] * plane.n[0] + plane.n[1] * plane.n[1] + plane.n[2] * plane.n[2]);
    for (double& x : plane.n) x /= len;
    plane.c /= len;
    scan_mesh(cut_all, &plane, SCAN_LEAVES);
    meshtest::captured_log().clear();
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    SClosure result;
    scan_mesh(check_closure, &result, SCAN_LEAVES);
    EXPECT_GT(result.cvs, 64);
    EXPECT_LT(result.worst, 1e-12) << log();
    EXPECT_NE(log().find("\t\tSide normalizations      0\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("Assertion failed"), std::string::npos) << log();
    EXPECT_EQ(log().find("face_bb_test"), std::string::npos);
    free_bcf();
  }
}

}  // namespace
