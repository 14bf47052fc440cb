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
#include "mesh/plane_cut_fixture.h"

namespace {

using meshtest::MeshTest;
using meshtest::Plane;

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
    meshtest::cut_mesh_by_plane(c.plane);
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
