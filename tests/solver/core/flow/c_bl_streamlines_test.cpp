// The streamline structure of the wall boundary layer: upstream neighbours
// from the connection tables, twin faces, levels, cycles, the level order
// and the streamline trees.
#include "solver/core/flow/c_bl_streamlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/wall_rows.h"

namespace {

// A streamline graph given by its upstream links: face j's upstream is
// up[j] (an RWF), or -1 for a start (flag 1), or -2 for a start behind a
// non-wall face (flag 2). Every face lies in one plane with the flow
// along x, so nothing breaks.
class StreamlineGraph : public testsupport::LogTest {
 protected:
  void Make(const std::vector<int32_t>& up) {
    const auto n = static_cast<int32_t>(up.size());
    cell_.id = 0;
    pfaces_.clear();
    prows_.clear();
    faces_.assign(static_cast<size_t>(n), FACE_W{});
    rows_.assign(static_cast<size_t>(n), std::vector<double>(19, 0.0));
    for (int32_t j = 0; j < n; ++j) {
      faces_[j].r_cv = &cell_;
      faces_[j].normal[2] = 1.0;
      rows_[j][6] = 1.0;
      rows_[j][12] = 1.2;
      pfaces_.push_back(&faces_[j]);
      prows_.push_back(rows_[j].data());
    }
    ints_.assign(9, std::vector<int32_t>(static_cast<size_t>(n) + 2, 0));
    bytes_.assign(3, std::vector<uint8_t>(static_cast<size_t>(n), 0));
    dx_.assign(static_cast<size_t>(n), 1.0);
    s_.n = n;
    s_.pRWF = pfaces_.data();
    s_.row = prows_.data();
    s_.nUpRWF = ints_[0].data();
    s_.level = ints_[1].data();
    s_.numb_of_faces_in_groups = ints_[2].data();
    s_.group_index = ints_[3].data();
    s_.nRWF_on_j = ints_[4].data();
    s_.j_on_nRWF = ints_[5].data();
    s_.cycle_index = ints_[6].data();
    s_.nRWFCyclic = ints_[7].data();
    s_.n_tree_of_RWF = ints_[8].data();
    s_.Type_nUpRWF = bytes_[0].data();
    s_.FlagRWF = bytes_[1].data();
    s_.symm_RWF = bytes_[2].data();
    s_.dxStrmLine = dx_.data();
    for (int32_t j = 0; j < n; ++j) {
      s_.nUpRWF[j] = up[j] >= 0 ? up[j] : 0;
      s_.Type_nUpRWF[j] = up[j] == -2 ? 1 : 0;
      s_.FlagRWF[j] = up[j] == -1 ? RWF_START : (up[j] == -2 ? RWF_START_OTHER : RWF_INTERIOR);
    }
  }
  void TearDown() override {
    for (int32_t p = 0; p < s_.TR_PAR_page_count; ++p) m_free(&s_.TR_PAR_pages[p]);
    m_free(&s_.TR_PAR_pages);
    LogTest::TearDown();
  }
  std::vector<int32_t> Order() const { return {s_.nRWF_on_j, s_.nRWF_on_j + s_.faces_in_groups}; }

  CV cell_{};
  std::vector<FACE_W> faces_;
  std::vector<FACE_W*> pfaces_;
  std::vector<std::vector<double>> rows_;
  std::vector<double*> prows_;
  std::vector<std::vector<int32_t>> ints_;
  std::vector<std::vector<uint8_t>> bytes_;
  std::vector<double> dx_;
  SWallStreamlines s_;
};

// Two streamlines: levels count the faces from each start, the level
// order lists each level's faces in face order, one tree per start.
TEST_F(StreamlineGraph, LevelsOrderAndTrees) {
  Make({-1, 0, 1, 2, -2, 4});
  ASSERT_EQ(build_streamline_graph(&s_), 1);
  EXPECT_EQ(std::vector<int32_t>(s_.level, s_.level + 6), (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(s_.groups, 4);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 4, 1, 5, 2, 3}));
  EXPECT_EQ(s_.j_on_nRWF[5], 3);
  ASSERT_EQ(number_streamline_trees(&s_), 1);
  EXPECT_EQ(s_.trees, 2);
  EXPECT_EQ(std::vector<int32_t>(s_.n_tree_of_RWF, s_.n_tree_of_RWF + 6), (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
  init_streamline_trees(&s_);
  const double* behind_wall = TR_PAR_at(s_, 1);
  EXPECT_EQ(std::vector<double>(behind_wall, behind_wall + TR_PAR_SIZE),
            (std::vector<double>{0, 0, -1, 1, -1, 1, 1}));
  EXPECT_EQ(TR_PAR_at(s_, 0)[2], 0.0);  // a start behind a real wall keeps zeros
  EXPECT_EQ(log_text().find("Error"), std::string::npos);
}

// Two faces that are each other's upstream both start a streamline.
TEST_F(StreamlineGraph, TwinFacesBecomeStarts) {
  Make({1, 0, 1});
  build_streamline_graph(&s_);
  EXPECT_EQ(s_.FlagRWF[0], RWF_START);
  EXPECT_EQ(s_.FlagRWF[1], RWF_START);
  EXPECT_EQ(s_.level[2], 1);
  EXPECT_NE(log_text().find("Integration of surface parameters:\n added twin spreading faces: 2\n"), std::string::npos);
}

// A ring whose upstream chain closes on itself is one cycle; the face
// behind it starts a streamline (a tree with the record of a start behind
// a cycle), and the face behind that follows it.
TEST_F(StreamlineGraph, ClosedStreamlineIsSeparated) {
  Make({2, 0, 1, 0, 3});
  build_streamline_graph(&s_);
  EXPECT_EQ(s_.cycles, 1);
  EXPECT_EQ(s_.cycle_index[1] - s_.cycle_index[0], 3);
  for (int j : {0, 1, 2}) EXPECT_EQ(s_.FlagRWF[j], RWF_CYCLIC) << j;
  EXPECT_EQ(s_.FlagRWF[3], RWF_START);
  EXPECT_EQ(s_.level[4], 1);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(s_.j_on_nRWF[0], -1);
  const std::string log = log_text();
  EXPECT_NE(log.find(" detected cyclic w-faces: 3 \n detected cycles: 1\n added spreading w-faces: 1\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Error"), std::string::npos);
  number_streamline_trees(&s_);
  init_streamline_trees(&s_);
  ASSERT_EQ(s_.trees, 1);
  EXPECT_EQ(TR_PAR_at(s_, 0)[0], 1.0);
  EXPECT_EQ(s_.n_tree_of_RWF[4], 0);
}

// A streamline breaks where the flow turns away (cosine below 0.8) across
// faces whose fluid sides turn away too; a face without flow always breaks,
// one behind a face without flow never does. The fluid side of a face whose
// right cell is missing is its left, against its normal.
TEST_F(StreamlineGraph, BreakNeedsTurnedFlowAndTurnedWall) {
  struct Case {
    const char* name;
    double w_f[3], w_g[3], normal_g[3];
    bool fluid_on_left;
    bool breaks;
  };
  const Case cases[] = {
      {"same plane, flow turned", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false, false},
      {"wall turned, same flow", {1, 0, 0}, {1, 0.1, 0}, {0, 1, 0}, false, false},
      {"wall and flow turned", {1, 0, 0}, {1, 2, 0}, {0, 1, 0}, false, true},
      {"turned, upstream without flow", {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, false, false},
      {"no flow", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false, true},
      {"flow turned, fluid on the left of a flipped normal", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, true, false},
      {"flow turned, fluid on the left of the same normal", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make({-1, 0});
    std::copy(c.w_f, c.w_f + 3, rows_[0].begin() + 6);
    std::copy(c.w_g, c.w_g + 3, rows_[1].begin() + 6);
    std::copy(c.normal_g, c.normal_g + 3, faces_[1].normal);
    if (c.fluid_on_left) std::swap(faces_[1].l_cv, faces_[1].r_cv);
    EXPECT_EQ(is_streamline_break(s_, 0, 1), c.breaks);
  }
}

// An interior face whose flow and wall turn away from its upstream face
// starts a streamline of its own: the faces behind it count from it.
TEST_F(StreamlineGraph, BreakStartsAStreamline) {
  Make({-1, 0, 1, 2});
  faces_[2].normal[2] = 0.0;
  faces_[2].normal[1] = 1.0;
  rows_[2][7] = 2.0;
  ASSERT_EQ(build_streamline_graph(&s_), 1);
  EXPECT_EQ(s_.FlagRWF[2], RWF_START);
  EXPECT_EQ(std::vector<int32_t>(s_.level, s_.level + 4), (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_NE(log_text().find(" added breaks of stereamlines: 1\n"), std::string::npos);
}

// A start whose upstream wall face has the same centre gives no length
// over which the flow turns: no stagnation gradient, not a division by 0.
TEST_F(StreamlineGraph, StagnationGradientWithCoincidingCentres) {
  Make({-1, -1});
  s_.nUpRWF[0] = 1;
  faces_[1].normal[2] = 0.0;
  faces_[1].normal[1] = 1.0;
  double U[8] = {0.0, 2.4, 0.0, 0.0, 1.2};
  cell_.U = U;
  EXPECT_EQ(estimate_stagnation_gradient(s_, 0), 0.0);
}

// One long streamline: each face's level is found once, so a chain as
// long as a large wall is ordered at once.
TEST_F(StreamlineGraph, LongChainIsOrderedInOnePass) {
  constexpr int32_t n = 200000;
  std::vector<int32_t> up(n);
  for (int32_t j = 0; j < n; ++j) up[j] = j + 1 < n ? j + 1 : -1;  // the start is last
  Make(up);
  build_streamline_graph(&s_);
  EXPECT_EQ(s_.groups, n);
  EXPECT_EQ(s_.level[0], n - 1);
  EXPECT_EQ(s_.nRWF_on_j[0], n - 1);
}

// Three cells along x with the flow along +x on the y walls: a face's
// upstream is the neighbour it comes from, the first face takes its mirror
// image in the plain x- end wall and starts.
class WallStreamlines : public coretest::WallRows {
 protected:
  void SetUp() override {
    WallRows::SetUp();
    Build(3, false);
  }
  void TearDown() override {
    free_wall_streamlines(&s_);
    WallRows::TearDown();
  }
  SWallStreamlines s_;
};

TEST_F(WallStreamlines, UpstreamsFromTheConnectionTables) {
  LinkAlong(2);
  LinkAlong(3);
  ASSERT_EQ(alloc_wall_streamlines(&s_), 1);
  ASSERT_EQ(s_.n, 6);
  ASSERT_EQ(define_wall_streamlines(&s_), 1);
  auto rwf = [&](int32_t i) { return s_.nRWF[Face_fw.fid_map[side_face(i, 2)->fid]]; };
  EXPECT_EQ(s_.FlagRWF[rwf(0)], RWF_START);
  EXPECT_EQ(s_.symm_RWF[rwf(0)], 1);
  EXPECT_EQ(s_.Type_nUpRWF[rwf(0)], 1);
  EXPECT_EQ(s_.FlagRWF[rwf(1)], RWF_INTERIOR);
  EXPECT_EQ(s_.nUpRWF[rwf(1)], rwf(0));
  EXPECT_DOUBLE_EQ(s_.dxStrmLine[rwf(1)], 1.0);  // |v . w| / |w|
  EXPECT_EQ(s_.nUpRWF[rwf(2)], rwf(1));
  EXPECT_EQ(s_.symm_RWF[rwf(2)], 0);
}

// The real wall faces are numbered from the wall list alone: the same
// faces, numbers, faces and rows as a walk of every face of Face_fw that
// tests each face's code, wall row and fluid cell. A face whose code turned
// to a plain wall, and one whose fluid cell is no longer valid, are left
// out, and no face of another kind gets a number.
TEST_F(WallStreamlines, NumberingMatchesAWalkOfEveryWallFace) {
  FACE_W* plain = side_face(1, 2);
  FACE_W* cut_off = side_face(2, 3);
  const int8_t code = fw_WType[plain->fid];
  fw_WType[plain->fid] = 0;
  CV* cell = cut_off->r_cv;
  const int32_t id = cell->id;
  cell->id = -1;
  ASSERT_EQ(alloc_wall_streamlines(&s_), 1);
  std::vector<int32_t> expected;
  std::vector<const FACE_W*> faces;
  for (int32_t k = 0; k < Face_fw.count; ++k) {
    const FACE_W* f = Face_fw.faces[k];
    double n[3];
    const bool real = fw_WType[f->fid] < 0 && Face_frw.fid_map[f->fid] >= 0 && cv_valid(wall_fluid_cell(f, n));
    expected.push_back(real ? static_cast<int32_t>(faces.size()) : -1);
    if (real) faces.push_back(f);
  }
  cell->id = id;
  fw_WType[plain->fid] = code;
  EXPECT_EQ(std::vector<int32_t>(s_.nRWF, s_.nRWF + Face_fw.count), expected);
  ASSERT_EQ(s_.n, static_cast<int32_t>(faces.size()));
  EXPECT_EQ(s_.n, 3);  // the cut-off cell carries a face of each wall
  for (int32_t i = 0; i < s_.n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s_.pRWF[i], faces[static_cast<size_t>(i)]);
    EXPECT_EQ(s_.row[i], row(faces[static_cast<size_t>(i)]));
  }
}

// A face without any fluid-to-solid neighbour ends the definition: no
// later face would get a streamline step.
TEST_F(WallStreamlines, FaceWithoutNeighboursStopsTheStep) {
  ASSERT_EQ(alloc_wall_streamlines(&s_), 1);
  EXPECT_EQ(define_wall_streamlines(&s_), 0);
  EXPECT_NE(log_text().find("Error 1009\n"), std::string::npos);
}

}  // namespace
