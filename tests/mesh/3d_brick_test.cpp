// Kind lists of w-faces, cv numbering and face classes.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

class Brick3d : public MeshTest {
 protected:
  // One brick holding fluid cvs F0, F1 and solid cvs S0, S1; six w-faces,
  // one or two of each kind: fs, ff, ss (two), fe, se.
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(1, 1, 1);
    BRICK* b = base_brick(0, 0, 0);
    b->cv = static_cast<CV*>(m_calloc(4, sizeof(CV), mem__3d_brick__brick_cv));
    b->n_cv = 4;
    b->n_fluid = 2;
    for (int i = 0; i < 4; ++i) {
      b->cv[i].number = i;
      b->cv[i].id = i;
      b->cv[i].partial = i < 2 ? i : i - 2;
      b->cv[i].brick = b;
      if (i >= 2) b->cv[i].flags = CV_SOLID;
    }
    nCV_fluid = 2;
    nCV_solid = 2;
    F0 = &b->cv[0];
    F1 = &b->cv[1];
    S0 = &b->cv[2];
    S1 = &b->cv[3];
    nFw_total = 6;
    Fw_total = static_cast<FACE_W*>(m_calloc(6, sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    const int32_t table[12] = {0, 1, 2, 4, 5, 1, 1, 2, 1, 1, 0, 0};
    for (int i = 0; i < 12; ++i) Fw_table[i] = table[i];
    struct {
      CV* l;
      CV* r;
      int8_t type;
    } faces[6] = {{S0, F0, FW_FS}, {F0, F1, FW_FF}, {S0, S1, FW_SS},
                  {nullptr, S1, FW_SS}, {nullptr, F1, FW_FE + 1}, {S1, nullptr, FW_SE + 4}};
    for (int f = 0; f < 6; ++f) {
      Fw_total[f].fid = f;
      Fw_total[f].l_cv = faces[f].l;
      Fw_total[f].r_cv = faces[f].r;
      Fw_total[f].type = faces[f].type;
      Fw_total[f].normal[0] = 1.0;
    }
  }

  static std::vector<int32_t> fids(const SFaceList& list) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(list.faces[i]->fid);
    return out;
  }

  CV *F0, *F1, *S0, *S1;
};

TEST_F(Brick3d, KindListsAndMaps) {
  make_Face_fs_fw();
  make_Face_sw_ss();
  EXPECT_EQ(fids(Face_fs), (std::vector<int32_t>{0}));
  EXPECT_EQ(fids(Face_fw), (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(Face_fw.fid_map[4], 2);
  EXPECT_EQ(Face_fw.fid_map[2], -1);
  EXPECT_EQ(fids(Face_sw), (std::vector<int32_t>{0, 5, 3}));
  EXPECT_EQ(fids(Face_ss), (std::vector<int32_t>{2}));
  // The ss face seen only from r_cv is turned around.
  EXPECT_EQ(Fw_total[3].l_cv, S1);
  EXPECT_EQ(Fw_total[3].r_cv, nullptr);
  EXPECT_EQ(Fw_total[3].normal[0], -1.0);
  EXPECT_TRUE(log().empty());
}

TEST_F(Brick3d, WallMarkerLists) {
  make_Face_fs_fw();
  make_Face_sw_ss();
  make_Face_fo_frw();  // no markers yet: nothing built
  EXPECT_EQ(Face_fo.count, 0);
  fw_WType = static_cast<int8_t*>(m_calloc(6, 1, mem__b_io_2005__fw_WType));
  const int8_t markers[6] = {-1, 127, 0, -20, 5, -10};
  for (int f = 0; f < 6; ++f) fw_WType[f] = markers[f];
  make_Face_fo_frw();
  EXPECT_EQ(fids(Face_fo), (std::vector<int32_t>{4}));
  EXPECT_EQ(fids(Face_frw), (std::vector<int32_t>{0}));
  EXPECT_EQ(fids(Face_srw), (std::vector<int32_t>{0}));
  EXPECT_TRUE(Fw_total[0].is_marked());
  EXPECT_TRUE(F0->has_marked_fw() == false);  // no fw pointers on the cvs here
}

TEST_F(Brick3d, SolidOnlyCalculation) {
  solids_only_flag = 1;
  solid_conduction_flag = 1;
  make_Face_fs_fw();
  EXPECT_EQ(Face_fs.faces, nullptr);
  EXPECT_EQ(Face_fw.count, 0);
  ASSERT_EQ(make_CV_arr(), 1);
  EXPECT_EQ(CV_arr[1], F1);
  EXPECT_EQ(CV_arr[3], S1);
  EXPECT_EQ(nCV, 0);
  EXPECT_EQ(nCV_s, 2);
  EXPECT_EQ(F0->id, -1);
  EXPECT_EQ(F1->id, -1);
  EXPECT_EQ(S0->id, 2);
}

TEST_F(Brick3d, NoConductionInSolids) {
  ASSERT_EQ(make_CV_arr(), 1);
  EXPECT_EQ(nCV, 2);
  EXPECT_EQ(nCV_s, 0);
  EXPECT_EQ(S1->id, -1);
  EXPECT_EQ(F1->id, 1);
}

TEST_F(Brick3d, FaceClasses) {
  const struct {
    int8_t type;
    bool a, b, ff, d;
    int side;
  } cases[] = {
      {0, true, false, false, false, -1}, {4, true, false, false, false, -1},
      {31, true, false, false, false, -1}, {42, false, true, false, false, -1},
      {6, false, false, true, false, -1}, {61, false, false, false, true, -1},
      {13, false, false, false, false, 3}, {25, false, false, false, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    FACE_W f{};
    f.type = c.type;
    EXPECT_EQ(f.is_type_a(), c.a);
    EXPECT_EQ(f.is_type_b(), c.b);
    EXPECT_EQ(f.is_ff(), c.ff);
    EXPECT_EQ(f.is_type_d(), c.d);
    EXPECT_EQ(f.get_brick_side(), c.side);
  }
  FACE_W f{};
  f.n_nb = 3;
  EXPECT_EQ(f.get_mem_size(), 86u);
  EXPECT_EQ(base_brick(0, 0, 0)->get_mem_size(), 49u + 4u * 45u);
}

TEST_F(Brick3d, PartialVolumesAndCentres) {
  PartCvFluid = static_cast<double*>(m_calloc(8, 8, mem__b_io_bcf_mesh__VF_cv));
  NF_pid = 2;
  PartCvFluid[4] = 0.25;  // cv F1: volume, centre
  PartCvFluid[5] = 0.1;
  PartCvFluid[6] = 0.2;
  PartCvFluid[7] = 0.3;
  EXPECT_DOUBLE_EQ(F1->get_volume(), 0.25);
  EXPECT_DOUBLE_EQ(F1->get_center_crd(2), 0.3);
  F0->partial = -1;
  EXPECT_DOUBLE_EQ(F0->get_volume(), 1.0);
  EXPECT_DOUBLE_EQ(F0->get_center_crd(0), 0.5);
}

// A cell's solid material is its geometry's; cells outside the table take
// the last geometry's, fluid cells have none.
TEST_F(Brick3d, SolidMaterialOfACellComesFromItsGeometry) {
  ASSERT_EQ(alloc_geometries(2, 0), 1);
  EXPECT_EQ(Geometries.pGeom[1].solid_material, -1);  // none until resolved
  Geometries.pGeom[1].solid_material = 4;
  Geometries.last_solid_material = 7;
  int32_t geometry[4] = {1, 1, 1, 5};  // S1 lies outside the table
  CV_geom = geometry;
  EXPECT_EQ(F0->get_solid_material(), -1);
  EXPECT_EQ(S0->get_solid_material(), 4);
  EXPECT_EQ(S1->get_solid_material(), 7);
  CV_geom = nullptr;
  EXPECT_EQ(S0->get_solid_material(), 7);
}

TEST_F(Brick3d, ConversionAreasAreTakenAndScaledByFaceIndex) {
  // Fluid a-faces: two x-faces (0, 1) and one y-face (2), all with F0 as cv0.
  Fa_fluid.faces = static_cast<FACE_A*>(m_calloc(3, sizeof(FACE_A), mem__3d_msh_rfd_bcf__Fa_total));
  Fa_fluid.count = 3;
  Fa_fluid.start[1] = 2;
  Fa_fluid.start[2] = 3;
  for (int i = 0; i < 3; ++i) Fa_fluid.faces[i] = FACE_A{F0, F1};
  F0->fa = static_cast<FACE_A**>(m_calloc(3, sizeof(FACE_A*), mem__3d_msh_rfd_bcf__cv_fa));
  for (int i = 0; i < 3; ++i) F0->fa[i] = &Fa_fluid.faces[i];
  const uint8_t starts[7] = {0, 0, 2, 2, 3, 3, 3};  // x+: faces 0, 1; y+: face 2
  for (int s = 0; s < 7; ++s) F0->side_start[s] = starts[s];
  Fa_S_tmp = static_cast<double*>(m_calloc(3, sizeof(double), mem__3d_msh_rfd_bcf__Fa_S_tmp));
  const double areas[3] = {0.25, 0.5, 0.125};
  for (int i = 0; i < 3; ++i) Fa_S_tmp[i] = areas[i];

  const struct {
    int side;
    double sum;
  } cases[] = {{0, 0.0}, {1, 0.75}, {3, 0.125}};
  for (const auto& c : cases) {
    double sum = 0;
    cv_side_area_work(F0, c.side, &sum);
    EXPECT_DOUBLE_EQ(sum, c.sum) << "side " << c.side;
  }
  scale_cv_side_areas(F0, 3, 2.0);
  EXPECT_DOUBLE_EQ(Fa_S_tmp[2], 0.25);
  EXPECT_DOUBLE_EQ(Fa_S_tmp[0], 0.25);
  EXPECT_DOUBLE_EQ(Fa_S_tmp[1], 0.5);
}

TEST_F(Brick3d, ConnectedSideSumsEndOnARing) {
  // Three cvs joined in a ring by cut faces: the walk visits each once.
  FACE_W ring[3] = {};
  CV* cvs[3] = {F0, F1, S0};
  FACE_W* lists[3][2];
  for (int i = 0; i < 3; ++i) {
    ring[i].type = FW_FF;
    ring[i].l_cv = cvs[i];
    ring[i].r_cv = cvs[(i + 1) % 3];
    ring[i].area = 1.0;
  }
  for (int i = 0; i < 3; ++i) {
    lists[i][0] = &ring[i];
    lists[i][1] = &ring[(i + 2) % 3];
    cvs[i]->fw = lists[i];
    cvs[i]->n_fw = 2;
  }
  double sums[6] = {};
  cv_side_areas_connected(F0, nullptr, sums);
  for (double s : sums) EXPECT_EQ(s, 0.0);
  for (CV* cv : cvs) {
    cv->fw = nullptr;
    cv->n_fw = 0;
  }
}

}  // namespace

namespace {

// Three base bricks along x (2 m each) and two along y; cvs made in the
// test, partial ones with their volume and centre in PartCvFluid.
class FaceHelpers : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(3, 2, 1, 0, 2.0, 1.0, 1.0);
    PartCvFluid = static_cast<double*>(m_calloc(8, 8, mem__b_io_bcf_mesh__VF_cv));
    NF_pid = 2;
  }
  // A cv of the base brick (i, j, 0): whole when centreX is absent, else a
  // partial cv (index `partial`) with that x centre.
  CV make_cv(int i, int j, int32_t partial = -1, double centreX = 0.0) {
    CV cv{};
    cv.brick = base_brick(i, j, 0);
    cv.partial = partial;
    if (partial >= 0) {
      PartCvFluid[4 * partial] = 0.5;
      PartCvFluid[4 * partial + 1] = centreX;
      PartCvFluid[4 * partial + 2] = j + 0.5;
      PartCvFluid[4 * partial + 3] = 0.5;
    }
    return cv;
  }
  // Fluid a-faces along x only, cv0 and cv1 as given.
  void make_x_faces(std::initializer_list<std::pair<CV*, CV*>> pairs) {
    Fa_fluid.count = int32_t(pairs.size());
    Fa_fluid.faces = static_cast<FACE_A*>(m_calloc(uint32_t(pairs.size()), sizeof(FACE_A), mem__3d_msh_rfd_bcf__Fa_total));
    Fa_fluid.start[1] = Fa_fluid.start[2] = Fa_fluid.count;
    int i = 0;
    for (const auto& [cv0, cv1] : pairs) Fa_fluid.faces[i++] = FACE_A{cv0, cv1};
  }
};

TEST_F(FaceHelpers, ADistancesAlongTheAxisAndAcrossAPeriodicBound) {
  CV whole0 = make_cv(0, 0);              // x 0..2, centre 1
  CV whole1 = make_cv(1, 0);              // x 2..4, centre 3
  CV part2 = make_cv(2, 0, 0, 4.5);       // x 4..6, centre 4.5
  CV part1 = make_cv(1, 0, 1, 3.75);      // x 2..4, centre 3.75
  make_x_faces({{&whole0, &part1}, {&part2, &whole0}, {&whole0, &whole1}});
  const FACE_A& inner = Fa_fluid.faces[0];
  const FACE_A& wrap = Fa_fluid.faces[1];  // from the last brick to the first
  const FACE_A& plain = Fa_fluid.faces[2];
  EXPECT_DOUBLE_EQ(inner.get_dist_cv0(), 1.0);   // half the brick
  EXPECT_DOUBLE_EQ(inner.get_dist_cv1(), 1.75);  // centre - low bound of its brick
  EXPECT_DOUBLE_EQ(wrap.get_dist_cv0(), 1.5);    // high bound of its brick - centre
  EXPECT_DOUBLE_EQ(wrap.get_dist_cv1(), 1.0);
  EXPECT_DOUBLE_EQ(inner.get_cv_distance(), 2.75);
  EXPECT_DOUBLE_EQ(plain.get_brick_distance(), 2.0);
  EXPECT_FALSE(wrap.is_on_periodic_bound());
  Periodic[0] = 1;
  // Across the bound the centres are 3.5 apart the short way round, not -3.5.
  EXPECT_DOUBLE_EQ(wrap.get_cv_distance(), 1.5 + 1.0);
  EXPECT_DOUBLE_EQ(inner.get_cv_distance(), 1.0 + 1.75);
  EXPECT_TRUE(wrap.is_on_periodic_bound());
  EXPECT_FALSE(inner.is_on_periodic_bound());
  Periodic[0] = 0;
}

TEST_F(FaceHelpers, AAreaStoredFullOrTheRestBesideTheFluid) {
  CV f0 = make_cv(0, 0), f1 = make_cv(1, 0), f2 = make_cv(2, 0);
  make_x_faces({{&f0, &f1}, {&f1, &f2}});
  double open[1] = {0.3};
  Fa_fluid.area[0] = open;
  Fa_fluid.n_area[0] = 1;
  EXPECT_DOUBLE_EQ(Fa_fluid.faces[0].get_area(), 0.3);  // partially open: stored
  EXPECT_DOUBLE_EQ(Fa_fluid.faces[1].get_area(), 1.0);  // full side, 1 x 1
  Fa_fluid.area[0] = nullptr;

  // Solid faces: one stored, one defined by the fluid beside it, one full.
  CV s0 = make_cv(0, 1), s1 = make_cv(1, 1);
  s0.flags = s1.flags = CV_SOLID;
  // The fluid cv across s1's first w-face has its first a-face on the low
  // x side (side 0): fluid face 0, partially open with 0.3.
  Fa_fluid.area[0] = open;
  f1.fa = static_cast<FACE_A**>(m_calloc(1, sizeof(FACE_A*), mem__3d_msh_rfd_bcf__cv_fa));
  f1.fa[0] = &Fa_fluid.faces[0];
  const uint8_t starts[7] = {0, 1, 1, 1, 1, 1, 1};
  for (int s = 0; s < 7; ++s) f1.side_start[s] = starts[s];
  FACE_W across{};
  across.l_cv = &s1;
  across.r_cv = &f1;
  FACE_W* fws[1] = {&across};
  s1.fw = fws;
  s1.n_fw = 1;
  Fa_solid.count = 3;
  Fa_solid.faces = static_cast<FACE_A*>(m_calloc(3, sizeof(FACE_A), mem__3d_msh_rfd_bcf__Fa_total));
  Fa_solid.start[1] = Fa_solid.start[2] = 3;
  for (int i = 0; i < 3; ++i) Fa_solid.faces[i] = FACE_A{&s0, &s1};
  double solidOpen[1] = {0.6};
  Fa_solid.area[0] = solidOpen;
  Fa_solid.n_area[0] = 1;
  Fa_solid.n_by_fluid[0] = 1;
  EXPECT_DOUBLE_EQ(Fa_solid.faces[0].get_area(), 0.6);
  EXPECT_DOUBLE_EQ(Fa_solid.faces[1].get_area(), 1.0 - 0.3);
  EXPECT_DOUBLE_EQ(Fa_solid.faces[2].get_area(), 1.0);
  Fa_fluid.area[0] = Fa_solid.area[0] = nullptr;
  m_free(&f1.fa);
}

TEST_F(FaceHelpers, WFaceDistancesAndSideOfACv) {
  CV upper = make_cv(0, 1), lower = make_cv(0, 0), part = make_cv(1, 0, 0, 3.0);
  FACE_W bb{};
  bb.type = 41;  // bb-face on axis y
  bb.l_cv = &upper;
  bb.r_cv = &lower;
  EXPECT_EQ(bb.get_side_of_cv(&upper), 2);  // its brick lies above: the low side
  EXPECT_EQ(bb.get_side_of_cv(&lower), 3);
  FACE_W plain = bb;
  plain.type = FW_SS;
  EXPECT_EQ(plain.get_side_of_cv(&upper), -1);
  FACE_W lonely = bb;
  lonely.r_cv = nullptr;
  EXPECT_EQ(lonely.get_side_of_cv(&upper), -1);

  FACE_W side{};
  side.type = 11;  // fluid side face, high x
  side.l_cv = &lower;
  EXPECT_DOUBLE_EQ(side.get_dist_cv0(), 1.0);  // half the 2 m brick along x
  EXPECT_EQ(side.get_dist_cv1(), 0.0);          // no cv
  FACE_W cut{};
  cut.type = FW_FS;
  cut.r_cv = &part;  // centre (3, 0.5, 0.5)
  cut.crd[0] = 2.5;
  cut.crd[1] = 0.1;
  cut.normal[0] = -0.6;
  cut.normal[1] = 0.8;
  EXPECT_NEAR(cut.get_dist_cv1(), std::fabs(-0.6 * 0.5 + 0.8 * 0.4), 1e-15);
  part.brick->state = 2;  // cut data not current: half the smallest size
  EXPECT_DOUBLE_EQ(cut.get_dist_cv1(), 0.5);
  part.brick->state = 0;
}

TEST_F(FaceHelpers, SharedWFacesCountIsolatedAndLinkedPairs) {
  // Faces 0..3 counted kinds; 4 a side face, 5 a bb-face, 6 code 3, 7 code 7.
  FACE_W faces[8]{};
  const int8_t types[8] = {FW_FS, FW_FS, FW_FF, FW_SS, 12, 31, FW_D, FW_U_D};
  for (int i = 0; i < 8; ++i) faces[i].type = types[i];
  FACE_W foreign{};
  foreign.type = FW_FS;
  auto link = [](FACE_W& a, std::vector<FACE_W*>& nb) {
    a.nb_fw = nb.data();
    a.n_nb = int8_t(nb.size());
  };
  struct Case {
    const char* id;
    std::vector<int> owned;
    std::vector<std::pair<int, int>> links;  // face, neighbour (-1: a face of another cv)
    bool expected;
  } cases[] = {
      {"one isolated", {0}, {}, false},
      {"two isolated", {0, 1}, {}, true},
      {"one linked pair", {0, 1}, {{0, 1}, {1, 0}}, false},
      {"pair and one isolated", {0, 1, 2}, {{0, 1}, {1, 0}}, true},
      {"two linked pairs", {0, 1, 2, 3}, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}, true},
      {"link to another cv's face", {0, 1}, {{0, -1}, {1, -1}}, true},
      {"link to a face not counted", {0, 4}, {{0, 4}}, false},
      {"other kinds never count", {0, 4, 5, 6, 7}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::vector<FACE_W*>> nbs(8);
    for (auto& f : faces) f.n_nb = 0, f.nb_fw = nullptr;
    for (const auto& [face, nb] : c.links) nbs[size_t(face)].push_back(nb < 0 ? &foreign : &faces[nb]);
    for (int i = 0; i < 8; ++i)
      if (!nbs[size_t(i)].empty()) link(faces[i], nbs[size_t(i)]);
    std::vector<FACE_W*> own;
    for (int i : c.owned) own.push_back(&faces[i]);
    CV cv{};
    cv.fw = own.data();
    cv.n_fw = uint8_t(own.size());
    EXPECT_EQ(cv.count_shared_fw(), c.expected);
  }
}

// Partial-brick records come from blocks: more records than one block holds
// stay apart, a record taken again after a free is zeroed, and the heap gets
// every block back when the last record is freed.
TEST(BrickPartialData, RecordsAreZeroedApartAndAllReturnWithTheLast) {
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  std::vector<BRICK> bricks(10000);
  for (size_t i = 0; i < bricks.size(); ++i) {
    MD* md = bricks[i].new_md();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->mr, nullptr);
    EXPECT_EQ(md->cp, nullptr);
    EXPECT_EQ(md->gi, 0);
    md->gi = static_cast<int32_t>(i);
  }
  EXPECT_GT(Count_mem, before);
  for (size_t i = 0; i < bricks.size(); i += 2) bricks[i].free_md();
  for (size_t i = 0; i < bricks.size(); i += 2) {
    ASSERT_NE(bricks[i].new_md(), nullptr);
    EXPECT_EQ(bricks[i].md->gi, 0) << i;
  }
  for (size_t i = 1; i < bricks.size(); i += 2) EXPECT_EQ(bricks[i].md->gi, static_cast<int32_t>(i));
  for (BRICK& b : bricks) {
    b.free_md();
    EXPECT_EQ(b.md, nullptr);
  }
  EXPECT_EQ(Count_mem, before);
  MemTrackingSwitch = tracking;
}

// The per-geometry copy arrays come from blocks too: an array taken again
// after its brick's record was freed is zeroed, the others keep their
// entries, the heap gets every block back with the last array, and a count
// that is no byte gets none.
TEST(BrickPartialData, CopyArraysAreZeroedApartAndAllReturnWithTheLast) {
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  constexpr int32_t kCopies = 3;
  auto give_copies = [](BRICK& b) {
    ASSERT_NE(b.new_md(), nullptr);
    b.md->cp = md_copies_take(kCopies);
    ASSERT_NE(b.md->cp, nullptr);
    b.md->cp_count = kCopies;
    for (int32_t c = 0; c < kCopies; ++c) EXPECT_EQ(b.md->cp[c].state, 0);
  };
  std::vector<BRICK> bricks(10000);
  for (size_t i = 0; i < bricks.size(); ++i) {
    give_copies(bricks[i]);
    for (int32_t c = 0; c < kCopies; ++c) bricks[i].md->cp[c].state = static_cast<int8_t>(1 + (i + c) % 100);
  }
  for (size_t i = 0; i < bricks.size(); i += 2) bricks[i].free_md();
  for (size_t i = 0; i < bricks.size(); i += 2) give_copies(bricks[i]);
  for (size_t i = 1; i < bricks.size(); i += 2)
    for (int32_t c = 0; c < kCopies; ++c) EXPECT_EQ(bricks[i].md->cp[c].state, 1 + (i + c) % 100);
  for (BRICK& b : bricks) b.free_md();
  EXPECT_EQ(Count_mem, before);
  for (int32_t count : {0, -1, 256}) EXPECT_EQ(md_copies_take(count), nullptr) << count;
  MemTrackingSwitch = tracking;
}

}  // namespace
