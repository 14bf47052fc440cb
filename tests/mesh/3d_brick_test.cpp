// Kind lists of w-faces, cv numbering and face classes.
#include <gtest/gtest.h>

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
