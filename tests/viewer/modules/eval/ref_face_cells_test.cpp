// Cells beside a model face, on a box mesh with a plane of wall faces
// (normal +x, each cell's cv on the face's second side): the sides a
// distance chooses, the nearest w-face of the wanted model face in the
// adjacent bricks, a cell found there kept without an interpolator, and
// the wall loads of a face without a fluid side.
#include "viewer/eval/ref_face_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_mesh_iterators.h"
#include "results/interp_fixture.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/point_val.h"
#include "viewer/modules/wall_plane.h"

namespace {

using interptest::UniformMesh;

// Model face `id` for the listed wall faces of the plane; the others have
// no model face.
class RefFaces {
 public:
  RefFaces(walltest::WallPlane* plane, const std::vector<FACE_W*>& faces, int32_t id) : m_ids(faces.size(), id) {
    m_records.resize(size_t(plane->count()));
    m_area.assign(faces.size(), 1.0);
    for (size_t i = 0; i < faces.size(); ++i)
      m_records[size_t(faces[i]->fid)] = SRefFacesData{&m_ids[i], &m_area[i], 1, 1, 0, 0};
    m_kept = RefFacesData;
    RefFacesData.items = m_records.data();
    RefFacesData.count = plane->count();
  }
  ~RefFaces() { RefFacesData = m_kept; }

 private:
  std::vector<int32_t> m_ids;
  std::vector<double> m_area;
  std::vector<SRefFacesData> m_records;
  SRefFacesSet m_kept;
};

struct SideCase {
  const char* id;
  double x;         // the point's x; the face lies at x = 0.625
  double distance;  // from the point to the model face
  bool fluid;
};

TEST(CellsBesideAModelFace, TheDistanceChoosesTheSides) {
  UniformMesh mesh(4, 0.25);
  walltest::WallPlane plane(2, 4);
  RefFaces refs(&plane, {plane.face(1, 2)}, 5);
  const int32_t wanted = 5;
  const SideCase cases[] = {
      {"on the face: both sides", 0.625, 0.0, true},
      {"in front of the face: its second side", 0.6251, 1e-4, true},
      {"behind the face: its first side, none here", 0.6249, 1e-4, false},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.id);
    const double point[3] = {c.x, 0.3, 0.6}, on[3] = {0.625, 0.3, 0.6};
    FACE_W* face = nullptr;
    CV* fluid = nullptr;
    CV* solid = nullptr;
    find_cvs_by_ref_face(point, on, nullptr, c.distance, &wanted, 1, &face, &fluid, &solid);
    EXPECT_EQ(face, plane.face(1, 2));
    EXPECT_EQ(fluid, c.fluid ? plane.face(1, 2)->r_cv : nullptr);
    EXPECT_EQ(solid, nullptr);
  }
  CBrickNeighbours::Free();  // the lists belong to this mesh
}

TEST(CellsBesideAModelFace, AFaceOfAnAdjacentBrickKeepsItsCellWithoutAnInterpolator) {
  UniformMesh mesh(4, 0.25);
  walltest::WallPlane plane(2, 4);
  RefFaces refs(&plane, {plane.face(2, 2)}, 9);  // only the brick above the point's
  const int32_t wanted = 9;
  const double point[3] = {0.625, 0.45, 0.6}, on[3] = {0.625, 0.5, 0.6};
  FACE_W* face = nullptr;
  CV* fluid = nullptr;
  CV* solid = nullptr;
  find_cvs_by_ref_face(point, on, nullptr, 0.0, &wanted, 1, &face, &fluid, &solid);
  EXPECT_EQ(face, plane.face(2, 2));
  EXPECT_EQ(fluid, plane.face(2, 2)->r_cv);  // no connectivity to reconnect it by
  // A model face that no w-face stands for, and a point outside the mesh.
  const int32_t other = 4;
  find_cvs_by_ref_face(point, on, nullptr, 0.0, &other, 1, &face, &fluid, &solid);
  EXPECT_EQ(face, nullptr);
  const double outside[3] = {2, 2, 2};
  find_cvs_by_ref_face(outside, on, nullptr, 0.0, &wanted, 1, &face, &fluid, &solid);
  EXPECT_EQ(fluid, nullptr);
  CBrickNeighbours::Free();
}

TEST(NearestOnFace, SignedByTheSideAndTheCentreWithoutTriangles) {
  UniformMesh mesh(4, 0.25);
  walltest::WallPlane plane(2, 4);
  FACE_W* face = plane.face(1, 2);  // x = 0.625 in the brick [0.5, 0.75] x [0.25, 0.5] x [0.5, 0.75]
  double box[6];
  face->get_brick()->get_bounds(box);
  // The cache holding the face's square as two triangles (normal +x).
  SFaceTriangleCache cache;
  const double t0[9] = {0.625, 0.25, 0.5, 0.625, 0.5, 0.5, 0.625, 0.5, 0.75};
  const double t1[9] = {0.625, 0.25, 0.5, 0.625, 0.5, 0.75, 0.625, 0.25, 0.75};
  AddFaceTriangle(t0, &cache);
  AddFaceTriangle(t1, &cache);
  cache.face = face;
  const double front[3] = {0.725, 0.3, 0.6}, behind[3] = {0.525, 0.3, 0.6};
  double d = 0.0, N[3];
  NearestOnFace(front, face, &d, N, box, &cache);
  EXPECT_NEAR(d, 0.1, 1e-6);
  EXPECT_NEAR(N[0], 0.625, 1e-6);
  NearestOnFace(behind, face, &d, N, box, &cache);
  EXPECT_NEAR(d, -0.1, 1e-6);
  EXPECT_EQ(cache.count, 2);  // the cache held the face
  // Beyond the box the nearest point is clamped into it.
  const double aside[3] = {0.625, 0.1, 0.6};
  NearestOnFace(aside, face, &d, N, box, &cache);
  EXPECT_NEAR(N[1], 0.25, 1e-6);
  // A face without triangles in the box: its centre.
  SFaceTriangleCache other;
  const double far[6] = {5, 6, 5, 6, 5, 6};
  NearestOnFace(front, face, &d, N, far, &other);
  EXPECT_EQ(other.count, 0);
  EXPECT_NEAR(d, std::sqrt(0.1 * 0.1 + 0.075 * 0.075 + 0.025 * 0.025), 1e-12);
  EXPECT_EQ(N[1], face->crd[1]);
  NearestOnFace(front, nullptr, &d, N, box, &other);
  EXPECT_EQ(d, kNoDistance);
}

TEST(CellsBesideAModelFace, CvCountsByKind) {
  UniformMesh mesh(2, 0.5);
  const BRICK* b = Cells[0];
  EXPECT_EQ(get_cv_count(b, 0), 0);
  EXPECT_EQ(get_cv_count(b, 1), 1);
  EXPECT_EQ(get_cv_count(b, 2), 1);
  EXPECT_EQ(get_cv_count(b, 3), -1);
}

TEST(StructuralLoads, AWallFaceWithoutAFluidSideGivesNothing) {
  UniformMesh mesh(4, 0.25);
  walltest::WallPlane plane(2, 4);
  // Every face of the plane has its cell on the first side only.
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) std::swap(plane.face(j, k)->l_cv, plane.face(j, k)->r_cv);
  const double point[3] = {0.6, 0.3, 0.6};
  double out[7] = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(EvaluateZenstrux(point, out), 0);
  for (double v : out) EXPECT_EQ(v, 0.0);
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) std::swap(plane.face(j, k)->l_cv, plane.face(j, k)->r_cv);
  CBrickNeighbours::Free();
}

}  // namespace
