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
#include "mesh/bcf_checks.h"
#include "mesh/plane_cut_fixture.h"
#include "common/runtime/m_alloc.h"

namespace {

using meshtest::MeshTest;
using meshtest::Plane;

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
    meshtest::SClosure result;
    scan_mesh(meshtest::check_closure, &result, SCAN_LEAVES);
    EXPECT_GT(result.cvs, 64);
    EXPECT_LT(result.worst, 1e-12) << log();
    EXPECT_NE(log().find("\t\tSide normalizations      0\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("Assertion failed"), std::string::npos) << log();
    EXPECT_EQ(log().find("face_bb_test"), std::string::npos);
    EXPECT_EQ(log().find("without fw-neigbours"), std::string::npos) << log();
    EXPECT_EQ(log().find("W-face without nb."), std::string::npos) << log();
    free_bcf();
  }
}

}  // namespace

namespace {

// Bricks that share at least an edge: touching on every axis, overlapping on one.
bool share_edge(const BRICK* p, const BRICK* q) {
  int overlapping = 0;
  for (int a = 0; a < 3; ++a) {
    const int32_t p0 = p->position(a), p1 = p0 + p->extent();
    const int32_t q0 = q->position(a), q1 = q0 + q->extent();
    if (p1 < q0 || q1 < p0) return false;
    overlapping += (p1 > q0 && q1 > p0) ? 1 : 0;
  }
  return overlapping >= 1;
}

TEST_F(MshRfdBcfClosure, RealWallFacesGetTheirDiagonalNeighbours) {
  build_grid(4, 4, 4);
  Geometries.pGeom[0].type = 1;
  Geometries.default_type = 0;
  meshtest::cut_mesh_by_plane({{0.3, 0.5, 0.81}, 2.1});
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  // every fluid/solid face is a real wall
  fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__Unknown));
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FS); ++f) fw_WType[f] = -1;
  make_Face_fs_fw();
  make_Face_fo_frw();
  ASSERT_EQ(Face_frw.count, fw_kind_count(FW_KIND_FS));
  collect_diagonal_nb_faces();
  EXPECT_NE(log().find("Diagonal nb-faces collector...\n"), std::string::npos);
  int diagonal = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& p = Fw_total[f];
    BRICK* neighbours[6];
    for (int s = 0; s < 6; ++s) neighbours[s] = p.get_brick()->get_neighbour_periodic(s);
    for (int k = 0; k < p.n_nb; ++k) {
      const FACE_W* q = p.nb_fw[k];
      bool back = false;
      for (int j = 0; j < q->n_nb; ++j) back = back || q->nb_fw[j] == &p;
      EXPECT_TRUE(back) << p.fid << " -> " << q->fid;
      const BRICK* qb = q->get_brick();
      const bool near = qb == p.get_brick() || is_side_neighbour_brick(neighbours, qb);
      EXPECT_TRUE(near || share_edge(p.get_brick(), qb)) << p.fid << " -> " << q->fid;
      if (!near) ++diagonal;
    }
  }
  EXPECT_GT(diagonal, 0);
}

}  // namespace
