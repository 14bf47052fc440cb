// The boundary-cell-face collection: kinds and type codes, the orientation
// of boundary and brick-side faces, allocation and the cvs' a-face lists.
#include <gtest/gtest.h>

#include <string>

#include "common/anatomizer/ca_bcf.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

// The log sink is a plain function without a user pointer, so the captured text lives in a static
// that SetUp empties for each test.
std::string& bcf_log() {
  static std::string text;
  return text;
}
void capture(const char* text) { bcf_log() += text; }

class CaBcf : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_reset();
    bcf_log().clear();
    mesh_set_log_sink(capture);
    bcf_clear(&bcf_);
    Geometries.default_type = 0;  // every index a fluid unless the table says so
  }
  // The collection is released while the mesh still exists, and the sink is detached last so that
  // messages from the clean-up still go to the capture.
  void TearDown() override {
    bcf_free(&bcf_);
    mesh_reset();
    mesh_set_log_sink(nullptr);
  }

  // A 2x1x1 base grid over [0,2]x[0,1]x[0,1] with one cv per brick.
  void two_bricks(bool periodic_x = false) {
    nBase[0] = 2;
    nBase[1] = nBase[2] = 1;
    MaxLevel = 0;
    ASSERT_EQ(alloc_base_mesh(), 1);
    // The last 0 in the y and z rows is filler: the loop below copies nBase[a] + 1 values, which
    // is two for those axes.
    const double planes[3][3] = {{0, 1, 2}, {0, 1, 0}, {0, 1, 0}};
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i <= nBase[a]; ++i) BasePlanes[a][i] = planes[a][i];
    calc_brick_positions();
    Periodic[0] = periodic_x ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
      cv_[i].brick = base_brick(i, 0, 0);
      cv_[i].number = i;
    }
  }

  CBcf bcf_{};
  CV cv_[2]{};
};

// One row of the classification table. A sign of 1 stands for fluid and -1 for solid; side_code is
// a brick side from 0 up, or one of the BCF_SIDE_ codes.
struct SClassifyCase {
  const char* id;
  int32_t sign0, sign1;
  int side_code;
  int8_t type;
  int kind;
};

// For brick sides the expected type is 30, 40 or 50 for fluid/solid, solid/solid and fluid/fluid,
// plus the side halved, which is its axis. Solid/solid on side 3 gives 40 + 1 = 41, and
// fluid/fluid on side 5 gives 50 + 2 = 52.
TEST_F(CaBcf, WFacesTakeTheKindAndTypeOfTheirMediaAndSide) {
  const SClassifyCase cases[] = {
      {"fluid/solid cut", 1, -1, BCF_SIDE_CUT, 0, BCF_KIND_FS},
      {"solid/fluid cut", -1, 1, BCF_SIDE_CUT, 0, BCF_KIND_FS},
      {"fluid/fluid cut", 1, 1, BCF_SIDE_CUT, 2, BCF_KIND_FF},
      {"solid/solid cut", -1, -1, BCF_SIDE_CUT, 1, BCF_KIND_SS},
      {"solid/solid U-shaped", -1, -1, BCF_SIDE_U, 5, BCF_KIND_SS},
      {"fluid/solid U-shaped", 1, -1, BCF_SIDE_U, 4, BCF_KIND_FS},
      {"fluid/fluid U-shaped", 1, 1, BCF_SIDE_U, 6, BCF_KIND_FF},
      {"solid/solid side 3", -1, -1, 3, 41, BCF_KIND_SS},
      {"fluid/solid side 0", 1, -1, 0, 30, BCF_KIND_FS},
      {"fluid/fluid side 5", 1, 1, 5, 52, BCF_KIND_FF},
  };
  for (const SClassifyCase& c : cases) {
    SCOPED_TRACE(c.id);
    bcf_clear(&bcf_);
    // With fill 0 the call only counts and returns null. The allocation takes its sizes from these
    // counts, and the counters are then reset so the filling call starts at the first slot.
    EXPECT_EQ(bcf_classify_w_face(&bcf_, 0, c.sign0, c.sign1, c.side_code), nullptr);
    EXPECT_EQ(bcf_.kind_count[c.kind], 1);
    EXPECT_EQ(bcf_.n_fw, 1);
    EXPECT_EQ(bcf_.n_brick_side, c.side_code >= 0 ? 1 : 0);
    EXPECT_EQ(bcf_.n_thin, c.side_code == BCF_SIDE_U ? 1 : 0);
    ASSERT_EQ(bcf_allocate(&bcf_), 1);
    bcf_reset_counters(&bcf_);
    const FACE_W* face = bcf_classify_w_face(&bcf_, 1, c.sign0, c.sign1, c.side_code);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->type, c.type);
    EXPECT_EQ(face->fid, 0);
    bcf_free(&bcf_);
  }
}

// Fw_total holds the kinds in order: each face lands at its kind's offset
// plus its running count.
TEST_F(CaBcf, FillingPassWritesEveryFaceAtItsKindsIndex) {
  two_bricks();
  cv_[1].flags = CV_SOLID;
  const double c[3] = {0, 0.5, 0.5};
  // The faces arrive as solid boundary, solid/solid, fluid boundary, fluid/solid, nearly the
  // reverse of their stored order, so storing them as they come would fail the type check.
  for (int fill = 0; fill < 2; ++fill) {
    bcf_reset_counters(&bcf_);
    bcf_add_boundary_w_face(&bcf_, fill, &cv_[1], 5, 1.0, c);
    bcf_classify_w_face(&bcf_, fill, -1, -1, BCF_SIDE_CUT);
    bcf_add_boundary_w_face(&bcf_, fill, &cv_[0], 0, 1.0, c);
    bcf_classify_w_face(&bcf_, fill, 1, -1, BCF_SIDE_CUT);
    if (fill == 0) {
      ASSERT_EQ(bcf_allocate(&bcf_), 1);
    }
  }
  const int8_t types[] = {0, 1, 10, 25};
  ASSERT_EQ(bcf_.n_fw, 4);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(bcf_.Fw_total[f].fid, f);
    EXPECT_EQ(bcf_.Fw_total[f].type, types[f]) << f;
  }
  EXPECT_EQ(bcf_.kind_offset[BCF_KIND_SE], 3);
  // One fluid/solid and one solid/solid face make 2; the two boundary faces are left out.
  EXPECT_EQ(bcf_.n_ref, 2);  // per-face data only for the first three kinds
}

// The edge data of a face reach its slot whatever order the faces come in:
// a fluid/fluid face met before the fluid/solid ones (an interface between
// two fluid geometries) keeps them, and its neighbours are found from them.
TEST_F(CaBcf, EdgeDataReachEveryFaceOfTheFirstThreeKindsInAnyOrder) {
  double edges[3][BCF_EDGE_VALUES] = {};
  uint8_t states[3][BCF_EDGE_VALUES] = {};
  for (int f = 0; f < 3; ++f) {
    // Each face gets one nonzero value at its own position, 0.25, 0.5 or 0.75, with state 1, 2 or
    // 3, so data landing in another face's block shows up.
    edges[f][f] = 0.25 * (f + 1);
    states[f][f] = static_cast<uint8_t>(f + 1);
  }
  const int32_t signs[3][2] = {{1, 1}, {-1, -1}, {1, -1}};  // fluid/fluid, solid/solid, fluid/solid
  // Kinds are stored fluid/solid, fluid/fluid, solid/solid, so the faces met first, second and
  // third end at 1, 2 and 0.
  const int32_t fids[3] = {1, 2, 0};
  for (int fill = 0; fill < 2; ++fill) {
    bcf_reset_counters(&bcf_);
    for (int f = 0; f < 3; ++f) {
      const FACE_W* face = bcf_classify_w_face(&bcf_, fill, signs[f][0], signs[f][1], BCF_SIDE_CUT);
      if (fill == 1) {
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->fid, fids[f]);
        bcf_attach_w_face_data(&bcf_, face, edges[f], states[f]);
      }
    }
    if (fill == 0) {
      ASSERT_EQ(bcf_allocate(&bcf_), 1);
    }
  }
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    // A face's data fill one block of BCF_EDGE_VALUES entries that starts at its fid times that
    // length.
    const int32_t at = BCF_EDGE_VALUES * fids[f];
    for (int k = 0; k < BCF_EDGE_VALUES; ++k) {
      EXPECT_EQ(bcf_.Sedg_fw[at + k], edges[f][k]) << k;
      EXPECT_EQ(bcf_.Ntyp_fw[at + k], static_cast<int8_t>(states[f][k])) << k;
    }
  }
}

TEST_F(CaBcf, DomainBoundaryFacesPointIntoTheFluidAndOutOfTheSolid) {
  two_bricks();
  cv_[1].flags = CV_SOLID;
  const double centre[3] = {0, 0.5, 0.5};
  // Counts set by hand stand in for a counting pass; their sum has to equal n_fw, which
  // bcf_allocate checks.
  bcf_.kind_count[BCF_KIND_FE] = bcf_.kind_count[BCF_KIND_SE] = 1;
  bcf_.n_fw = 2;
  ASSERT_EQ(bcf_allocate(&bcf_), 1);
  bcf_reset_counters(&bcf_);
  // The cv's flags decide between fluid and solid. Boundary types keep the whole side number, not
  // its axis: 10 + 0 for the fluid and 20 + 5 for the solid.
  const FACE_W* fluid = bcf_add_boundary_w_face(&bcf_, 1, &cv_[0], 0, 1.0, centre);
  const FACE_W* solid = bcf_add_boundary_w_face(&bcf_, 1, &cv_[1], 5, 2.0, centre);
  ASSERT_NE(fluid, nullptr);
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(fluid->type, 10);
  EXPECT_EQ(fluid->l_cv, nullptr);
  EXPECT_EQ(fluid->r_cv, &cv_[0]);
  // Both normals point along the positive axis, from l_cv towards r_cv, with null standing for the
  // outside: side 0 is the low x end and side 5 the high z end.
  EXPECT_EQ(fluid->normal[0], 1.0);
  EXPECT_EQ(solid->type, 25);
  EXPECT_EQ(solid->l_cv, &cv_[1]);
  EXPECT_EQ(solid->r_cv, nullptr);
  EXPECT_EQ(solid->normal[2], 1.0);
  EXPECT_EQ(solid->normal[0], 0.0);
  EXPECT_EQ(solid->area, 2.0);
}

TEST_F(CaBcf, AllocationLeavesAbsentKindsNullAndProjectionsUnset) {
  bcf_.n_fa_fluid = 3;
  bcf_.kind_count[BCF_KIND_SS] = 2;
  bcf_.n_fw = 2;
  bcf_.n_cv_fluid = 4;
  bcf_.n_cv_solid = 1;
  ASSERT_EQ(bcf_allocate(&bcf_), 1);
  EXPECT_NE(bcf_.Fa_total, nullptr);
  // No solid a-faces were counted, so their arrays stay null while the fluid ones exist.
  EXPECT_EQ(bcf_.Fa_s_total, nullptr);
  EXPECT_EQ(bcf_.Fa_s_S_tmp, nullptr);
  EXPECT_EQ(bcf_.Fa_s_axis_tmp, nullptr);
  EXPECT_EQ(bcf_.RR_cpt, nullptr);
  // Solid cvs are numbered after the 4 fluid ones.
  EXPECT_EQ(bcf_.cv_offset_solid, 4);
  ASSERT_NE(bcf_.lambda_v_projections_cpt, nullptr);
  // 255 marks a projection not yet set; a zeroed array would not show the difference.
  EXPECT_EQ(bcf_.lambda_v_projections_cpt[0], 255);
  EXPECT_EQ(bcf_.lambda_v_projections_cpt[1], 255);
}

TEST_F(CaBcf, KindCountsThatMissTheTotalAreReported) {
  // Two faces by kind against a total of three. The result of bcf_allocate is not checked; the
  // test looks only for the start of the message, so its ending may change.
  bcf_.kind_count[BCF_KIND_FF] = 2;
  bcf_.n_fw = 3;
  bcf_allocate(&bcf_);
  EXPECT_NE(bcf_log().find("ERROR! Assertion failed in source/common.src/ca_bcf"), std::string::npos) << bcf_log();
}

// cv0 lies on the low side of the face's axis: the neighbour for an even side.
TEST_F(CaBcf, AFaceOrdersItsCvsBySide) {
  two_bricks();
  bcf_.n_fa_fluid = 2;
  ASSERT_EQ(bcf_allocate(&bcf_), 1);
  bcf_reset_counters(&bcf_);
  // Side 0 looks towards low x, so the neighbour cv_[0] becomes cv0. The next call uses side 3,
  // high y, where the cv itself is cv0 and the axis is 3 / 2 = 1.
  bcf_add_a_face(&bcf_, 1, 0, 0.25, &cv_[1], &cv_[0], 3);
  bcf_add_a_face(&bcf_, 1, 3, 0.5, &cv_[0], &cv_[1], 3);
  EXPECT_EQ(bcf_.Fa_total[0].cv0, &cv_[0]);
  EXPECT_EQ(bcf_.Fa_total[0].cv1, &cv_[1]);
  EXPECT_EQ(bcf_.Fa_S_tmp[0], 0.25);
  EXPECT_EQ(bcf_.Fa_axis_tmp[0], 0);
  EXPECT_EQ(bcf_.Fa_total[1].cv0, &cv_[0]);
  EXPECT_EQ(bcf_.Fa_axis_tmp[1], 1);
}

// The larger geometry index takes cv0; the normal points from cv0 to cv1.
TEST_F(CaBcf, BrickSideWFaceOrientsByGeometryAndKeepsItsOwner) {
  two_bricks();
  bcf_.kind_count[BCF_KIND_FF] = 2;
  bcf_.n_fw = 2;
  ASSERT_EQ(bcf_allocate(&bcf_), 1);
  bcf_reset_counters(&bcf_);
  const double centre[3] = {1, 0.5, 0.5};
  // cv_[1] has the larger index, 5 against 2, and lies on the high x side, so the normal runs back
  // along -x. The second call swaps the indices, which flips both the order and the normal.
  bcf_add_brick_side_w_face(&bcf_, 1, 1, 0.75, &cv_[0], &cv_[1], 2, 5, centre, &cv_[1]);
  bcf_add_brick_side_w_face(&bcf_, 1, 1, 0.25, &cv_[0], &cv_[1], 5, 2, centre, &cv_[0]);
  const FACE_W& a = bcf_.Fw_total[0];
  const FACE_W& b = bcf_.Fw_total[1];
  EXPECT_EQ(a.type, 50);
  EXPECT_EQ(a.l_cv, &cv_[1]);
  EXPECT_EQ(a.normal[0], -1.0);
  EXPECT_EQ(a.owner, &cv_[1]);
  EXPECT_EQ(b.l_cv, &cv_[0]);
  EXPECT_EQ(b.normal[0], 1.0);
  EXPECT_EQ(b.owner, &cv_[0]);
  // No edge data were attached to these faces, so their values must read as zero and not as
  // leftovers.
  for (int k = 0; k < BCF_EDGE_VALUES; ++k) EXPECT_EQ(bcf_.Sedg_fw[k], 0.0);
}

TEST_F(CaBcf, PeriodicSideWithoutNeighbourDropsTheFaceAndTellsTheHostOnce) {
  two_bricks(true);
  const double centre[3] = {0, 0.5, 0.5};
  // Side 0 of the first brick is the low x end of a periodic axis, so this face and the next are
  // dropped; only the third, on the inner side 1, is counted.
  bcf_add_brick_side_w_face(&bcf_, 0, 0, 1.0, &cv_[0], &cv_[1], 2, 5, centre, nullptr);
  bcf_add_brick_side_w_face(&bcf_, 0, 0, 1.0, &cv_[0], &cv_[1], 2, 5, centre, nullptr);
  bcf_add_brick_side_w_face(&bcf_, 0, 1, 1.0, &cv_[0], &cv_[1], 2, 5, centre, nullptr);  // has a neighbour
  EXPECT_EQ(bcf_.n_fw, 1);
  // The notice flag stays at 1 after two drops, while the warning goes to the log each time, as
  // the second search confirms.
  EXPECT_EQ(bcf_.notice_sent, 1);
  const std::string warning = "Attempt to construct brick/bound face on the boundary of periodicity. Model is not periodic.";
  const size_t first = bcf_log().find(warning);
  ASSERT_NE(first, std::string::npos) << bcf_log();
  EXPECT_NE(bcf_log().find(warning, first + 1), std::string::npos);
}

// The axis callback receives only a face pointer, so the faces sit in a file-level array and the
// position in it picks the axis from the table.
FACE_A sort_faces[3];
const int sort_axes[3] = {2, 1, 1};
int axis_by_table(const FACE_A* f) { return sort_axes[f - sort_faces]; }

// The list is grouped by side; a face is on the cv's high side when the cv
// is its cv0.
TEST_F(CaBcf, AFaceListSortsBySideAndShrinks) {
  CV a{}, other{};
  // A side number is twice the axis, plus one when the cv is cv0, so these three faces lie on
  // sides 5, 2 and 3.
  sort_faces[0] = {&a, &other};  // high z
  sort_faces[1] = {&other, &a};  // low y
  sort_faces[2] = {&a, &other};  // high y
  FACE_A* const faces = sort_faces;
  FACE_A* list[3] = {&faces[0], &faces[1], &faces[2]};
  // The list is allocated on the heap because cv_remove_fa shrinks it and leaves fa null after the
  // last removal.
  a.fa = static_cast<FACE_A**>(m_calloc(3, sizeof(FACE_A*), mem__Unknown));
  for (int i = 0; i < 3; ++i) a.fa[i] = list[i];
  // Entry 6 closes the last side and so holds the list's length, which the sort needs beforehand.
  a.side_start[6] = 3;
  cv_sort_fa_by_side(&a, axis_by_table);
  EXPECT_EQ(a.fa[0], &faces[1]);
  EXPECT_EQ(a.fa[1], &faces[2]);
  EXPECT_EQ(a.fa[2], &faces[0]);
  // Side s covers the positions from entry s up to entry s + 1: side 2 holds position 0, side 3
  // position 1, side 4 nothing and side 5 position 2.
  const uint8_t ends[7] = {0, 0, 0, 1, 2, 2, 3};
  for (int s = 0; s < 7; ++s) EXPECT_EQ(a.side_start[s], ends[s]) << s;
  // Taking a face from side 3 moves the start of every later side down by one, so entry 4 goes
  // from 2 to 1.
  cv_remove_fa(&a, &faces[2], axis_by_table);
  EXPECT_EQ(a.n_fa(), 2);
  EXPECT_EQ(a.side_start[4], 1);
  cv_remove_fa(&a, &faces[1], axis_by_table);
  cv_remove_fa(&a, &faces[0], axis_by_table);
  EXPECT_EQ(a.n_fa(), 0);
  EXPECT_EQ(a.fa, nullptr);
}

}  // namespace
