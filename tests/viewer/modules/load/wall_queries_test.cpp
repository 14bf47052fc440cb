// Point queries next to walls on a box mesh with hand-made wall faces: the
// nearest wall face (own cell, neighbours, neighbours' neighbours, skipped
// openings and faces of other types), the ray test, the boundary-layer
// record at a point and the octant tops.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "results/interp_fixture.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/load/point_queries.h"

extern "C" int32_t Evaluate_BL(const double* point, BL_PARAMS* out);

namespace {

using interptest::UniformMesh;

// Wall faces through the centres of chosen cells, normal +x into the fluid
// part, with their wall-type markers and real-wall records.
class Walls {
 public:
  struct SWall {
    int i, j, k;
    int8_t type;
    int8_t marker;
  };
  explicit Walls(const std::vector<SWall>& walls) : m_faces(walls.size()), m_lists(walls.size()) {
    nFw_total = static_cast<int32_t>(walls.size());
    m_markers.resize(walls.size());
    m_map.resize(walls.size());
    for (size_t f = 0; f < walls.size(); ++f) {
      CV* cv = &base_brick(walls[f].i, walls[f].j, walls[f].k)->cv[0];
      FACE_W& face = m_faces[f];
      face.fid = static_cast<int32_t>(f);
      face.r_cv = cv;
      face.normal[0] = 1.0;
      cv->get_center(face.crd);
      face.type = walls[f].type;
      m_lists[f] = &m_faces[f];
      cv->fw = &m_lists[f];
      cv->n_fw = 1;
      m_markers[f] = walls[f].marker;
      m_map[f] = static_cast<int32_t>(f);
    }
    fw_WType = m_markers.data();
    Face_frw.fid_map = m_map.data();
    m_records.assign(walls.size() * 13, 0.0);
    FaceParams.p_frw = m_records.data();
    FaceParams.frw_held = 13;  // as the results library holds a file's records
    FaceParams.n_frw = static_cast<int32_t>(walls.size());
    CBrickNeighbours::Free();
  }
  ~Walls() {
    for (FACE_W& f : m_faces) f.r_cv->fw = nullptr, f.r_cv->n_fw = 0;
    fw_WType = nullptr;
    Face_frw.fid_map = nullptr;
    FaceParams.p_frw = nullptr;
    FaceParams.n_frw = FaceParams.frw_held = 0;
    nFw_total = 0;
    CBrickNeighbours::Free();
  }
  FACE_W* face(size_t f) { return &m_faces[f]; }
  double* record(size_t f) { return &m_records[f * 13]; }

 private:
  std::vector<FACE_W> m_faces;
  std::vector<FACE_W*> m_lists;
  std::vector<int8_t> m_markers;
  std::vector<int32_t> m_map;
  std::vector<double> m_records;
};

TEST(WallQueries, NearestWallFaceLooksOutwardOnlyAsFarAsNeeded) {
  UniformMesh mesh(6, 1.0);
  // Face 0 two cells from (0,0,0); face 1 an opening in (1,0,0); face 2 of
  // another type in (0,1,0).
  Walls walls({{2, 0, 0, FW_FS, -1}, {1, 0, 0, FW_FS, 3}, {0, 1, 0, FW_SS, -1}});
  BRICK* own = base_brick(0, 0, 0);
  const double p[3] = {0.9, 0.5, 0.5};  // 0.6 from face 1, farther from face 2
  EXPECT_EQ(find_nearest_wall_face(own, p, false, true), walls.face(1));
  EXPECT_EQ(find_nearest_wall_face(own, p, false, false), walls.face(1));
  // Without the opening, the neighbours hold only a face of another type:
  // the neighbours' neighbours are searched.
  EXPECT_EQ(find_nearest_wall_face(own, p, true, true), walls.face(0));
  EXPECT_EQ(find_nearest_wall_face(own, p, true, false), walls.face(2));
  // Three cells away nothing is found.
  EXPECT_EQ(find_nearest_wall_face(base_brick(5, 5, 5), nullptr, false, true), nullptr);
}

TEST(WallQueries, PolygonDistanceOfAPoint) {
  const double square[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
  const double reversed[12] = {0, 2, 0, 2, 2, 0, 2, 0, 0, 0, 0, 0};
  const double line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  const struct {
    const char* id;
    const double* polygon;
    int n;
    double p[3];
    double distance;
  } cases[] = {
      {"above the inside", square, 4, {0.5, 1.5, -3}, 3},
      {"points the other way round", reversed, 4, {0.5, 1.5, 3}, 3},
      {"beside an edge", square, 4, {3, 1, 4}, std::sqrt(17.0)},
      {"beyond a corner", square, 4, {-1, -2, 0}, std::sqrt(5.0)},
      {"in the plane on the boundary", square, 4, {2, 1, 0}, 0},
      {"no area", line, 3, {1, 1, 0}, -1},
      {"two points", square, 2, {1, 1, 1}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(polygon_point_distance(c.polygon, c.n, c.p), c.distance, 1e-12);
  }
}

TEST(WallQueries, NearestWallFaceToPointsMeasuresToTheFacePolygons) {
  UniformMesh mesh(4, 1.0);
  // Face 0 spans y, z in [1, 2] at x = 1.5; face 1 spans y in [2, 3], z in
  // [1, 2] at x = 2.5.
  Walls walls({{1, 1, 1, FW_FS, -1}, {2, 2, 1, FW_FS, -1}});
  BRICK* own = base_brick(2, 1, 1);
  const double p[3] = {2.2, 1.6, 1.5};
  // 0.7 from face 0's plane; 0.5 from face 1's nearest edge, whose plane
  // foot lies outside its brick (so that the plain search measures 0.95
  // to its centre).
  EXPECT_EQ(find_nearest_wall_face(own, p, false, true), walls.face(0));
  EXPECT_EQ(find_nearest_wall_face_to_points(own, p, nullptr, false, true, false), walls.face(1));
  // A second point 0.1 from face 0 makes that one the nearer.
  const double q[3] = {1.6, 1.5, 1.5};
  EXPECT_EQ(find_nearest_wall_face_to_points(own, p, q, false, true, false), walls.face(0));
  // The own brick holds no wall face.
  EXPECT_EQ(find_nearest_wall_face_to_points(own, p, q, false, true, true), nullptr);
  EXPECT_EQ(find_nearest_wall_face_to_points(base_brick(1, 1, 1), p, q, false, true, true), walls.face(0));
}

TEST(WallQueries, RayLeavesTheFluidThroughTheWallOfItsCell) {
  UniformMesh mesh(3, 1.0);
  Walls walls({{1, 1, 1, FW_FS, -1}});  // plane x = 1.5, fluid on the +x side
  const float inSolid[3] = {1.2f, 1.5f, 1.5f}, inFluid[3] = {1.8f, 1.5f, 1.5f};
  const struct {
    const char* id;
    const float* from;
    float dir[3];
    int hits;
  } cases[] = {
      {"towards the wall", inSolid, {2, 0, 0}, 1},
      {"slanted", inSolid, {1, 0.5f, 0}, 1},
      {"along the wall", inSolid, {0, 1, 0}, 0},
      {"from the fluid", inFluid, {-1, 0, 0}, 0},
      {"no direction", inSolid, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double hit[3] = {};
    ASSERT_EQ(ray_hits_wall_face(c.from, hit, c.dir), c.hits);
    if (c.hits) {
      EXPECT_NEAR(hit[0], 1.2 + 1.01 * 0.3, 1e-6);
    }
  }
}

TEST(WallQueries, BoundaryLayerRecordGuardsItsDivisions) {
  UniformMesh mesh(3, 1.0);
  SUBDOMAIN region{};
  region.n_total = UniformMesh::kValues;
  region.slot_visc = 3;  // the fixture's fourth value stands for the viscosity
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &region;
  mesh.Fill([](const double*) { return 0.0; });
  Walls walls({{1, 1, 1, FW_FS, -1}});
  double* r = walls.record(0);
  for (int i = 0; i < 13; ++i) r[i] = i + 1.0;
  r[2] = 0.0;  // no r[3] / r[2]
  const double p[3] = {1.6, 1.5, 1.5};
  BL_PARAMS bl{};
  ASSERT_EQ(Evaluate_BL(p, &bl), 1);
  EXPECT_EQ(bl.b[0], 10.0);
  EXPECT_EQ(bl.b[1], 0.0);
  EXPECT_EQ(bl.b[2], 0.0);
  EXPECT_EQ(bl.b[3], 1.0);
  EXPECT_EQ(bl.b[4], 5.0);
  // Zero viscosity and density in the wall cv: no ratios instead of
  // divisions by zero.
  EXPECT_EQ(bl.b[5], 0.0);
  EXPECT_EQ(bl.b[6], 0.0);
  // A face without a real-wall record answers nothing.
  Face_frw.fid_map[0] = -1;
  BL_PARAMS untouched{{7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(Evaluate_BL(p, &untouched), 0);
  EXPECT_EQ(untouched.b[0], 7.0);
}

// A region with species whose table the loaded field does not hold (a
// zooming run reading another calculation's field): the record cannot be
// completed, so nothing is told instead of reading a missing table.
TEST(WallQueries, BoundaryLayerOfARegionWithoutItsSpeciesTableTellsNothing) {
  UniformMesh mesh(3, 1.0);
  SUBDOMAIN region{};
  region.n_total = UniformMesh::kValues;
  region.slot_visc = 3;
  region.NC = 1;
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &region;
  mesh.Fill([](const double*) { return 1.0; });
  Walls walls({{1, 1, 1, FW_FS, -1}});
  double* r = walls.record(0);
  for (int i = 0; i < 13; ++i) r[i] = i + 1.0;
  const double p[3] = {1.6, 1.5, 1.5};
  BL_PARAMS untouched{{7, 7, 7, 7, 7, 7, 7}};
  ASSERT_EQ(FSubdomainSubst, nullptr);
  EXPECT_EQ(Evaluate_BL(p, &untouched), 0);
  EXPECT_EQ(untouched.b[0], 7.0);
}

TEST(WallQueries, OctantValuesFollowTheBoxOrder) {
  double corners[8], edges[12], sides[6];
  for (int i = 0; i < 8; ++i) corners[i] = 100 + i;
  for (int i = 0; i < 12; ++i) edges[i] = 200 + i;
  for (int i = 0; i < 6; ++i) sides[i] = 300 + i;
  double out[8];
  get_octant_values(0, corners, edges, sides, 1.0, out);
  const std::vector<double> octant0 = {100, 204, 208, 304, 200, 302, 300, 1.0};
  EXPECT_EQ(std::vector<double>(out, out + 8), octant0);
  get_octant_values(7, corners, edges, sides, 1.0, out);
  const std::vector<double> octant7 = {1.0, 301, 303, 203, 305, 211, 207, 107};
  EXPECT_EQ(std::vector<double>(out, out + 8), octant7);
}

}  // namespace
