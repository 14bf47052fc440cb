// The conversion of cut meshes into the boundary-cell-face structure: the
// split into control volumes, a-faces across equal and refined neighbours,
// boundary faces, bb-faces between levels, the neighbour lists, and the
// refusal of meshes whose passes disagree.
#include "common/mesh/3d_msh_rfd_bcf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/results/b_io_old_solids.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

constexpr int32_t kSolidGeom = 0;  // geometry 0: a solid body
constexpr int32_t kFluidGeom = 1;  // beyond the table: the fluid region

class MshRfdBcf : public MeshTest {
 protected:
  void SetUp() override { MeshTest::SetUp(); }
  void TearDown() override {
    free_bcf();
    MeshTest::TearDown();
  }

  // A grid whose geometry 0 is solid and whose other indices are fluid.
  void grid(int nx, int ny, int nz, int level = 0) {
    build_grid(nx, ny, nz, level);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    for (int64_t b = 0; b < base_brick_count(); ++b) make_fluid(&BaseBricks[b]);
  }

  // A fresh 2 x 1 x 1 grid whose first base brick is solid and whose second
  // is split, its children of the given kind; returns the split brick.
  BRICK* solid_beside_split(bool children_solid) {
    free_bcf();
    mesh_reset();
    grid(2, 1, 1, 1);
    make_solid(base_brick(0, 0, 0));
    BRICK* fine = base_brick(1, 0, 0);
    EXPECT_EQ(split_brick(fine), 1);
    for (int k = 0; k < 8; ++k) children_solid ? make_solid(&fine->next[k]) : make_fluid(&fine->next[k]);
    return fine;
  }

  static void make_fluid(BRICK* b) {
    b->state = BRICK_FLUID;
    b->mb.set_index(kFluidGeom);
  }
  static void make_solid(BRICK* b) {
    b->state = BRICK_SOLID;
    b->mb.set_index(kSolidGeom);
  }
  // Cuts a brick by the solid geometry with the given open side fractions of the solid's part.
  static void cut(BRICK* b, const double sides[6], double nx = 0, double ny = 0, double nz = 0) {
    MFW item{};
    for (int s = 0; s < 6; ++s) item.side[s] = sides[s];
    item.normal[0] = nx;
    item.normal[1] = ny;
    item.normal[2] = nz;
    // edges along an axis the plane is not parallel to are crossed half way
    for (int e = 0; e < 12; ++e) {
      const bool crossed = item.normal[kEdgeAxis[e]] != 0.0;
      item.edge[e] = crossed ? 0.5 : 1.0;
      item.edge_state[e] = crossed ? 2 : 1;
    }
    ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, kSolidGeom), 1);
    b->md->gi = kFluidGeom;
    b->state = BRICK_PARTIAL;
  }

  static const FACE_W* face_of_type(int8_t type) {
    for (int32_t f = 0; f < nFw_total; ++f) {
      if (Fw_total[f].type == type) return &Fw_total[f];
    }
    return nullptr;
  }
  static int count_type(int8_t type) {
    int n = 0;
    for (int32_t f = 0; f < nFw_total; ++f) n += Fw_total[f].type == type ? 1 : 0;
    return n;
  }
};

TEST_F(MshRfdBcf, UncutBricksBecomeOneCvEachWithOneAFaceBetween) {
  grid(2, 1, 1);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  EXPECT_EQ(nCV_fluid, 2);
  EXPECT_EQ(nCV_solid, 0);
  ASSERT_EQ(Fa_fluid.count, 1);
  EXPECT_EQ(Fa_fluid.faces[0].cv0, &base_brick(0, 0, 0)->cv[0]);
  EXPECT_EQ(Fa_fluid.faces[0].cv1, &base_brick(1, 0, 0)->cv[0]);
  EXPECT_DOUBLE_EQ(Fa_fluid.faces[0].get_area(), 1.0);
  EXPECT_EQ(fw_kind_count(FW_KIND_FE), 10);
  EXPECT_EQ(Face_fw.count, 10);  // the kind lists are built with the structure
  // the fluid cv on the domain's low x side: code 10, normal +x, the whole side
  const FACE_W* low_x = face_of_type(FW_FE + 0);
  ASSERT_NE(low_x, nullptr);
  EXPECT_EQ(low_x->normal[0], 1.0);
  EXPECT_EQ(low_x->l_cv, nullptr);
  EXPECT_EQ(low_x->r_cv, &base_brick(0, 0, 0)->cv[0]);
  EXPECT_DOUBLE_EQ(low_x->area, 1.0);
  EXPECT_EQ(face_of_type(FW_FE + 1)->normal[0], -1.0);
  EXPECT_NE(log().find("MESH --> BCF  format:"), std::string::npos);
  EXPECT_NE(log().find("BCF CHECKSUM DATA:"), std::string::npos);
  EXPECT_EQ(log().find("Assertion failed"), std::string::npos) << log();
}

TEST_F(MshRfdBcf, OneCutGivesTwoCvsJoinedByAnOrientedCutFace) {
  grid(1, 1, 1);
  // the solid fills the high-x half: its part of x- is 0, of x+ all, half of the others
  const double solid_part[6] = {0.0, 1.0, 0.5, 0.5, 0.5, 0.5};
  cut(base_brick(0, 0, 0), solid_part, 1, 0, 0);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(b->n_cv, 2);
  EXPECT_EQ(b->n_fluid, 1);
  EXPECT_EQ(nCV_fluid, 1);
  EXPECT_EQ(nCV_solid, 1);
  ASSERT_EQ(fw_kind_count(FW_KIND_FS), 1);
  const FACE_W& cut_face = Fw_total[0];
  EXPECT_EQ(cut_face.type, FW_FS);
  EXPECT_DOUBLE_EQ(cut_face.area, 1.0);
  ASSERT_NE(cut_face.l_cv, nullptr);
  EXPECT_TRUE(cut_face.l_cv->is_solid());
  EXPECT_FALSE(cut_face.r_cv->is_solid());
  EXPECT_EQ(cut_face.normal[0], -1.0);  // from the solid towards the fluid
  EXPECT_EQ(CV_geom[cut_face.l_cv->number], kSolidGeom);
  EXPECT_EQ(CV_geom[cut_face.r_cv->number], kFluidGeom);
  EXPECT_EQ(fw_kind_count(FW_KIND_FE), 5);
  EXPECT_EQ(fw_kind_count(FW_KIND_SE), 5);
  EXPECT_DOUBLE_EQ(face_of_type(FW_FE + 2)->area, 0.5);
  EXPECT_DOUBLE_EQ(face_of_type(FW_SE + 1)->area, 1.0);
  EXPECT_EQ(face_of_type(FW_SE + 1)->normal[0], 1.0);  // a solid cv's boundary face points out
  // the cut cells' volumes and the cut face's centre
  EXPECT_NEAR(cut_face.l_cv->get_volume(), 0.5, 1e-12);
  EXPECT_NEAR(cut_face.r_cv->get_volume(), 0.5, 1e-12);
  EXPECT_NEAR(cut_face.crd[0], 0.5, 1e-12);
  EXPECT_NEAR(cut_face.crd[1], 0.5, 1e-12);
  // the cut face's record exists and its edge data was copied
  EXPECT_EQ(RefFacesData.count, 1);
  EXPECT_DOUBLE_EQ(Sedg_fw[4], 0.5);  // an x edge
}

TEST_F(MshRfdBcf, BricksAreCountedByTheirCvs) {
  grid(3, 1, 1);
  const double solid_part[6] = {0.0, 1.0, 0.5, 0.5, 0.5, 0.5};
  cut(base_brick(1, 0, 0), solid_part, 1, 0, 0);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  meshtest::captured_log().clear();
  count_bricks_by_cv();
  EXPECT_EQ(log(), "BRICKS: 1-CV                  2\nBRICKS: 2-CV                  1\n");
}

TEST_F(MshRfdBcf, ARefinedNeighbourGivesOneAFacePerTouchingChild) {
  grid(2, 1, 1, 1);
  BRICK* fine = base_brick(1, 0, 0);
  ASSERT_EQ(split_brick(fine), 1);
  for (int c = 0; c < 8; ++c) make_fluid(&fine->next[c]);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  const CV& coarse = base_brick(0, 0, 0)->cv[0];
  ASSERT_EQ(coarse.side_start[2] - coarse.side_start[1], 4);
  EXPECT_EQ(Fa_fluid.count, 4 + 4 + 4 + 4);  // 4 to the coarse brick, 12 among the children
  for (int c : {0, 2, 4, 6}) {
    SCOPED_TRACE(c);
    const CV& child = fine->next[c].cv[0];
    ASSERT_EQ(child.side_start[1] - child.side_start[0], 1);
    const FACE_A* f = child.fa[child.side_start[0]];
    EXPECT_EQ(f->cv0, &coarse);
    EXPECT_EQ(f->cv1, &child);
    EXPECT_DOUBLE_EQ(f->get_area(), 0.25);
  }
  EXPECT_EQ(nCV_fluid, 9);
}

TEST_F(MshRfdBcf, AFineFluidCvFacingACoarseSolidGetsABbFace) {
  BRICK* fine = solid_beside_split(false);
  // child 0 touches the solid brick; its solid part covers 0.25 of that side
  const double solid_part[6] = {0.25, 0.0, 0.25, 0.0, 0.25, 0.0};
  cut(&fine->next[0], solid_part, -1, -1, -1);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  ASSERT_EQ(count_type(FW_BB_FS + 0), 1);
  const FACE_W* bb = face_of_type(FW_BB_FS + 0);
  // the fine side (0.5 x 0.5) times the fluid's part of it
  EXPECT_DOUBLE_EQ(bb->area, 0.25 * 0.75);
  const CV* coarse = &base_brick(0, 0, 0)->cv[0];
  EXPECT_TRUE(bb->l_cv == coarse || bb->r_cv == coarse);
  bool listed = false;
  for (int k = 0; k < coarse->n_fw; ++k) listed = listed || coarse->fw[k] == bb;
  EXPECT_TRUE(listed);
  EXPECT_EQ(log().find("face_bb_test"), std::string::npos) << log();
}

// A run on an older file's mesh (the run-mode flag and a stored-mesh
// record) makes no brick-boundary faces, as the older mesh had none; the
// flag alone, or the record alone, leaves them.
TEST_F(MshRfdBcf, AStoredMeshRunMakesNoBbFaces) {
  const struct {
    const char* id;
    int32_t flag, release, bb_faces;
  } cases[] = {{"run on the record", 1, 2005, 0}, {"flag alone", 1, 0, 1}, {"record alone", 0, 2005, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    BRICK* fine = solid_beside_split(false);
    const double solid_part[6] = {0.25, 0.0, 0.25, 0.0, 0.25, 0.0};
    cut(&fine->next[0], solid_part, -1, -1, -1);
    run_mode_flag = c.flag;
    StoredMesh.release = c.release;
    const int made = mesh_to_bcf();
    run_mode_flag = 0;
    clear_stored_mesh();
    ASSERT_EQ(made, 1) << log();
    EXPECT_EQ(count_type(FW_BB_FS + 0), c.bb_faces);
  }
}

// A solid a-face that keeps one side (the other cv is not solved) keeps its
// index and its area: a quarter of the coarse brick's side where it met a
// finer brick, the fine brick's side where the coarse side remains. The
// cleared cv lists it no more.
TEST_F(MshRfdBcf, AOneSidedSolidFaceKeepsItsArea) {
  for (const bool clear_fine : {true, false}) {
    SCOPED_TRACE(clear_fine ? "fine side cleared" : "coarse side cleared");
    BRICK* fine = solid_beside_split(true);
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    CV* coarse = &base_brick(0, 0, 0)->cv[0];
    CV* child = &fine->next[0].cv[0];  // touches the coarse brick
    const FACE_A* between = nullptr;
    for (int k = 0; k < coarse->n_fa(); ++k)
      if (coarse->fa[k]->cv1 == child) between = coarse->fa[k];
    ASSERT_NE(between, nullptr);
    std::vector<double> area;
    for (int32_t i = 0; i < Fa_solid.count; ++i) area.push_back(Fa_solid.faces[i].get_area());
    EXPECT_DOUBLE_EQ(between->get_area(), 0.25);
    const int32_t index = between->get_index();
    for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) CV_arr[i]->id = i;
    CV* cleared = clear_fine ? child : coarse;
    cleared->id = -1;
    fix_solid_face_sides();
    EXPECT_EQ(clear_fine ? between->cv1 : between->cv0, nullptr);
    EXPECT_EQ(between->get_index(), index);
    EXPECT_EQ(between->get_axis(), 0);
    for (int k = 0; k < cleared->n_fa(); ++k) EXPECT_NE(cleared->fa[k], between);
    EXPECT_EQ(cleared->n_fa(), 0) << "every a-face of the cleared cv met a solved one";
    for (int32_t i = 0; i < Fa_solid.count; ++i) EXPECT_DOUBLE_EQ(Fa_solid.faces[i].get_area(), area[i]) << i;
  }
}

TEST_F(MshRfdBcf, NeighbourListsAreSymmetric) {
  grid(2, 1, 1);
  const double solid_part[6] = {0.5, 0.5, 0.0, 1.0, 0.5, 0.5};
  for (int i = 0; i < 2; ++i) cut(base_brick(i, 0, 0), solid_part, 0, 1, 0);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  int links = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& p = Fw_total[f];
    for (int k = 0; k < p.n_nb; ++k) {
      const FACE_W* q = p.nb_fw[k];
      bool back = false;
      for (int j = 0; j < q->n_nb; ++j) back = back || q->nb_fw[j] == &p;
      EXPECT_TRUE(back) << "face " << p.fid << " -> " << q->fid;
      ++links;
    }
  }
  EXPECT_GT(links, 0);
  // the two cut faces continue each other across the shared side
  const FACE_W& a = Fw_total[0];
  bool found = false;
  for (int k = 0; k < a.n_nb; ++k) found = found || a.nb_fw[k] == &Fw_total[1];
  EXPECT_TRUE(found);
}

TEST_F(MshRfdBcf, AMeshWhosePassesCannotAgreeIsRefusedAndReleased) {
  grid(2, 1, 1, 2);
  BRICK* fine = base_brick(1, 0, 0);
  ASSERT_EQ(split_brick(fine), 1);
  for (int c = 0; c < 8; ++c) make_fluid(&fine->next[c]);
  ASSERT_EQ(split_brick(&fine->next[0]), 1);  // two levels finer than its neighbour
  for (int c = 0; c < 8; ++c) make_fluid(&fine->next[0].next[c]);
  EXPECT_EQ(mesh_to_bcf(), 0);
  EXPECT_EQ(bcf_structure_faults(), 1);
  EXPECT_EQ(Fw_total, nullptr);
  EXPECT_EQ(nFw_total, 0);
  EXPECT_NE(log().find("conversion abandoned"), std::string::npos);
}

TEST(MshRfdBcfVolume, VolumeFractionOfAPlaneCut) {
  struct Case {
    const char* id;
    double side[6];
    double normal[3];
    double dist;
    double expected;
  } cases[] = {
      // plane x = 0.25 in a unit brick, the part below it
      {"quarter", {1, 0, 0.25, 0.25, 0.25, 0.25}, {1, 0, 0}, 0.25, 0.25},
      {"half", {1, 0, 0.5, 0.5, 0.5, 0.5}, {1, 0, 0}, 0.0, 0.5},
      {"nothing is at least 1e-10", {0, 0, 0, 0, 0, 0}, {1, 0, 0}, 0.5, 1e-10},
  };
  const double sizes[3] = {1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MFW m{};
    for (int s = 0; s < 6; ++s) m.side[s] = c.side[s];
    for (int a = 0; a < 3; ++a) m.normal[a] = c.normal[a];
    m.dist = c.dist;
    EXPECT_NEAR(calc_volume_fraction(m, sizes), c.expected, 1e-12);
  }
}

}  // namespace
