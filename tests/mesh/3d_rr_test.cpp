// Curvature records of the fluid/solid faces, their copy to the real walls,
// and the regions of the rotating-region rings.
#include "common/mesh/3d_rr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/mesh/3c_consv.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"
#include "geometry/geom_model.h"
#include "mesh/mesh_fixture.h"
#include "mesh/plane_cut_fixture.h"
#include "services/fake_host.h"
#include "support/box_mesh.h"

namespace {

using meshtest::MeshTest;

class Rr : public MeshTest {
 protected:
  void TearDown() override {
    free_Ring();
    free_bcf();
    MeshTest::TearDown();
  }
  void cut_grid() {
    build_grid(3, 3, 3);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    meshtest::cut_mesh_by_plane({{0.2, 0.3, 1.0}, 1.6});
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
  }
};

TEST_F(Rr, WithoutFluidSolidFacesNothingIsAllocated) {
  build_grid(2, 1, 1);
  for (int i = 0; i < 2; ++i) base_brick(i, 0, 0)->mb.set_index(1);
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1);
  meshtest::captured_log().clear();
  EXPECT_EQ(calc_curvatures(), 1);
  EXPECT_NE(log().find("Calculating curvatures...No fluid/solid faces.\n"), std::string::npos) << log();
  EXPECT_EQ(RR_cpt, nullptr);
}

TEST_F(Rr, WithoutSurfaceRecordsTheCurvaturesAreZeroAndSaySo) {
  cut_grid();
  EXPECT_EQ(calc_curvatures(), 1);
  EXPECT_NE(log().find("WARNING!!! All curvatures and principal directions are zeros. (3d_rr)89.\n"),
            std::string::npos);
  ASSERT_NE(RR_cpt, nullptr);
  const int32_t n = fw_kind_count(FW_KIND_FS) * RR_RECORD_SIZE;
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(RR_cpt[i], 0.0f);
}

TEST_F(Rr, RealWallsCopyTheRecordOfTheirFace) {
  cut_grid();
  calc_curvatures();
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  ASSERT_GT(n_fs, 2);
  for (int32_t i = 0; i < n_fs * RR_RECORD_SIZE; ++i) RR_cpt[i] = static_cast<float>(i);
  fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__Unknown));
  fw_WType[1] = fw_WType[2] = -1;
  make_Face_fs_fw();
  make_Face_fo_frw();
  ASSERT_EQ(Face_frw.count, 2);
  EXPECT_EQ(make_wall_curvatures(), 1);
  ASSERT_NE(RR, nullptr);
  EXPECT_EQ(RR[0], 5.0f);   // face 1's k1
  EXPECT_EQ(RR[9], 14.0f);  // face 2's d_z
}

TEST_F(Rr, ARingTakesTheRegionsOfItsFirstFluidFluidFace) {
  build_grid(1, 1, 1);
  MFW item{};
  for (double& f : item.side) f = 0.5;
  item.normal[0] = 1;
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 1), 1);  // two fluid regions: geometry 1 and 2
  b->md->gi = 2;
  b->state = BRICK_PARTIAL;
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  ASSERT_EQ(fw_kind_count(FW_KIND_FF), 1);
  SUBDOMAIN regions[2] = {};
  regions[0].index = 4;
  regions[1].index = 7;
  b->cv[0].subdomain = &regions[0];
  b->cv[1].subdomain = &regions[1];
  nRing = 2;
  alloc_Ring();
  nRing_ff = static_cast<int32_t*>(m_calloc(1, sizeof(int32_t), mem__Unknown));
  nRing_ff[0] = 1;
  EXPECT_EQ(set_ring_regions(), 2);
  EXPECT_EQ(Ring[0].sd[0], -1);  // no face of ring 0
  const FACE_W& f = Fw_total[fw_kind_start(FW_KIND_FF)];
  EXPECT_EQ(Ring[1].sd[0], f.r_cv->subdomain->index);  // the side of the cell the face is listed with
  EXPECT_EQ(Ring[1].sd[1], f.l_cv->subdomain->index);
  EXPECT_NE(Ring[1].sd[0], Ring[1].sd[1]);
}

// ---- planar problems: the section curve through each face's brick ----

class PlaneProject : public fake::Project {
 public:
  PlaneProject() : fake::Project(nullptr) {}
  int32_t plane = 3;
  HRESULT GetPlaneSetting(int32_t* axis) override {
    *axis = plane;
    return S_OK;
  }
};

int cut_leaf(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

struct SRecord {
  float k1, k2, d[3];
  const FACE_W* face;
};

// A one-layer mesh of 16 x 16 bricks over [0, 1]^2 x [0, 0.25] (the model
// plane normal to z) around bodies of geometry 0 whose rays are cast by the
// system's ray tools, converted into faces; the curvatures are computed for
// a project with plane setting 3.
class RrPlanar : public MeshTest {
 protected:
  void TearDown() override {
    Terminal.Disconnect();
    free_bcf();
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  void build_mesh() {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = 16;
    setup.box[5] = 0.25;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  // Geometry 0 (fluid) around the bodies of the model (made after the mesh).
  // `inward` turns the normals of the model's first face to point into its
  // body once the rays are cast, as the faces of a round hole do.
  void mesh_bodies(geomtest::Model& model, bool inward = false) {
    ASSERT_EQ(model.build(false), 1) << geomtest::model_log();
    Geometries.pGeom[0].type = 0;
    Geometries.default_type = 1;
    xs_format = 2;
    ASSERT_TRUE(cast_geometry_rays(0));
    GeometrySet.items[0].m_FaceInfo[0].faceFlag = inward ? 1 : 0;
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
    conserve_geometry();
    multi_cv_constructor();
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    Terminal.Connect(&project_);
    meshtest::captured_log().clear();
    ASSERT_EQ(calc_curvatures(), 1);
    ASSERT_NE(RR_cpt, nullptr) << log();
  }
  std::vector<SRecord> records() const {
    std::vector<SRecord> out;
    for (int32_t f = 0; f < fw_kind_count(FW_KIND_FS); ++f) {
      const float* r = &RR_cpt[RR_RECORD_SIZE * f];
      out.push_back(SRecord{r[0], r[1], {r[2], r[3], r[4]}, &Fw_total[fw_kind_start(FW_KIND_FS) + f]});
    }
    return out;
  }
  // A record without a negative curvature carries the in-plane tangent
  // n x e_z of its face.
  static void expect_tangent(const SRecord& r) {
    const double* n = r.face->normal;
    EXPECT_NEAR(r.d[0], n[1], 1e-6);
    EXPECT_NEAR(r.d[1], -n[0], 1e-6);
    EXPECT_EQ(r.d[2], 0.0f);
  }
  PlaneProject project_;
};

constexpr double kAxis[2] = {0.503, 0.497};  // off the grid lines
constexpr double kRadius = 0.31;

// The solid cylinder seen from the fluid outside bends away from it; the
// faces of a round hole (the solid's faces turned inwards) bend towards it.
TEST_F(RrPlanar, CircleCutsCarryTheCurvatureOfTheirRadius) {
  for (const bool hole : {false, true}) {
    SCOPED_TRACE(hole ? "hole" : "cylinder");
    build_mesh();
    geomtest::Model model;
    model.add_cylinder_z(kAxis[0], kAxis[1], kRadius, -0.5, 0.75, 96);
    mesh_bodies(model, hole);
    EXPECT_NE(log().find("OK(CPU="), std::string::npos) << log();
    int curved = 0;
    const std::vector<SRecord> all = records();
    for (const SRecord& r : all) {
      if (r.k1 == 0.0f && r.k2 == 0.0f) continue;
      ++curved;
      if (hole) {
        // concave: the curvature first, the direction normal to the plane
        EXPECT_NEAR(r.k1, -1.0 / kRadius, 0.02 / kRadius);
        EXPECT_EQ(r.k2, 0.0f);
        EXPECT_EQ(r.d[0], 0.0f);
        EXPECT_EQ(r.d[1], 0.0f);
        EXPECT_EQ(r.d[2], 1.0f);
      } else {
        EXPECT_EQ(r.k1, 0.0f);
        EXPECT_NEAR(r.k2, 1.0 / kRadius, 0.02 / kRadius);
        expect_tangent(r);
      }
    }
    // arcs that only clip a corner are too short for the fit
    EXPECT_GE(curved, static_cast<int>(all.size() * 2 / 3)) << all.size();
    Terminal.Disconnect();
    free_bcf();
  }
}

TEST_F(RrPlanar, StraightCutsHaveNoCurvature) {
  build_mesh();
  geomtest::Model model;
  const double lo[3] = {0.21, 0.33, -0.5}, hi[3] = {0.77, 0.61, 0.75};
  model.add_box(lo, hi, 3);
  mesh_bodies(model);
  const std::vector<SRecord> all = records();
  ASSERT_GT(all.size(), 20u);
  for (const SRecord& r : all) {
    EXPECT_EQ(r.k1, 0.0f);
    EXPECT_EQ(r.k2, 0.0f);
    expect_tangent(r);
  }
}

// Two round rods, each clipping one corner of the middle brick: four
// crossings on its low side, no fit; the bricks around see one arc each.
TEST_F(RrPlanar, MoreThanTwoCrossingsGiveNoCurvature) {
  build_mesh();
  const double h = 1.0 / 16, radius = 0.4 * h;
  geomtest::Model model;
  model.add_cylinder_z(7 * h, 8 * h, radius, -0.5, 0.75, 64);
  model.add_cylinder_z(8 * h, 9 * h, radius, -0.5, 0.75, 64);
  mesh_bodies(model);
  const BRICK* middle = testsupport::box_brick(7, 8, 0);
  int inside = 0, around = 0;
  for (const SRecord& r : records()) {
    if (r.face->get_brick() == middle) {
      ++inside;
      EXPECT_EQ(r.k1, 0.0f);
      EXPECT_EQ(r.k2, 0.0f);
      expect_tangent(r);
    } else {
      ++around;
      EXPECT_NEAR(r.k2, 1.0 / radius, 0.1 / radius);  // quarter arcs: few fit windows
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(around, 6);
}

// A 3D project keeps the host's surface curvatures: the fake cylinder
// answers none, so every record stays zero.
TEST_F(RrPlanar, ThreeDimensionalProjectsDoNotFitSections) {
  project_.plane = 0;
  build_mesh();
  geomtest::Model model;
  model.add_cylinder_z(kAxis[0], kAxis[1], kRadius, -0.5, 0.75, 96);
  mesh_bodies(model);
  for (const SRecord& r : records())
    for (float v : {r.k1, r.k2, r.d[0], r.d[1], r.d[2]}) ASSERT_EQ(v, 0.0f);
}

}  // namespace
