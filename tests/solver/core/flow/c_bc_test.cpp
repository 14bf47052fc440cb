// Boundary numerics of the w-faces: data row sizes and allocation, the
// set-up code, and the flow balance of subdomains at their openings.
#include "solver/core/flow/c_bc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// A 4 x 1 x 1 channel (faces of area 1) with openings of the given codes on
// its x- and x+ ends and real walls elsewhere.
class BcTest : public testsupport::LogTest {
 protected:
  void Build(int8_t low, int8_t high) {
    box_.reset();
    SBoxCellsSetup s;
    s.n[0] = 4;
    s.side_type[0] = low;
    s.side_type[1] = high;
    box_ = std::make_unique<OpeningBox>(s);
    lo_ = OpeningBox::slot(0);
    hi_ = OpeningBox::slot(1);
  }
  void TearDown() override {
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<OpeningBox> box_;
  int32_t lo_ = -1, hi_ = -1;
};

TEST(BalanceFactors, CasesOfTheAdjustableAndFixedFlows) {
  struct Case {
    int flag;
    double in, out, x, y;
    int rc;
    double k_in, k_out;
  };
  const std::vector<Case> cases = {
      {0, 0.0, 0.0, 0.0, 0.0, 1, 1.0, 1.0},     // no flow at all
      {0, 0.0, 0.0, 2.0, 0.0, 0, 0.0, 0.0},     // fixed flow, nothing adjustable flows
      {1, 5.0, 0.0, 0.0, 0.0, -1, 0.0, 0.0},    // inflow only, zero faces take it
      {0, 10.0, -6.0, 0.0, 0.0, 1, 0.75, 1.25},
      {0, 0.0, -2.0, 2.0, 0.0, 1, 1.0, 1.0},
      {0, 3.0, -1.0, -4.0, 1.0, 1, 1.25, 0.75},
  };
  for (const Case& c : cases) {
    double k_in = 0.0, k_out = 0.0;
    ASSERT_EQ(calc_balance_factors(c.flag, c.in, c.out, c.x, c.y, &k_in, &k_out), c.rc) << c.in << " " << c.out;
    if (c.rc != 1) continue;
    EXPECT_DOUBLE_EQ(k_in, c.k_in);
    EXPECT_DOUBLE_EQ(k_out, c.k_out);
    EXPECT_NEAR(k_in * c.in + k_out * c.out + c.x + c.y, 0.0, 1e-12);
  }
}

// Flux openings only, 10 in and -6 out: reported as a conflict and scaled
// to 7.5 in and -7.5 out, with the boundary vectors.
TEST_F(BcTest, FluxOnlySubdomainIsScaledToZeroNetFlow) {
  Build(3, 3);
  box_->uwn(lo_) = 10.0;
  box_->inlet(lo_) = 1;
  box_->fw_row(lo_)[1] = 10.0;
  box_->uwn(hi_) = -6.0;
  box_->fw_row(hi_)[1] = -6.0;
  ASSERT_EQ(balance_subdom_flow(0), 1);
  EXPECT_NE(log_text().find("SubDomain[0]: Conflict boundary conditions\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(box_->uwn(lo_), 7.5);
  EXPECT_DOUBLE_EQ(box_->uwn(hi_), -7.5);
  EXPECT_DOUBLE_EQ(box_->fw_row(lo_)[1], 7.5);
  EXPECT_DOUBLE_EQ(box_->fw_row(hi_)[1], -7.5);
  // No adjustable opening: the balance reports no adjustable flow.
  EXPECT_NE(log_text().find(" Subdom[0]: 0.00000000        \n"), std::string::npos);
}

// A pressure opening without flux takes the net inflow of the flux
// opening as outflow; one whose direction points out of the fluid gets the
// flux magnitude with the opposite sign.
TEST_F(BcTest, PressureOpeningTakesTheNetInflow) {
  for (double direction : {-1.0, 1.0}) {
    Build(3, 4);
    box_->uwn(lo_) = 2.0;
    box_->inlet(lo_) = 1;
    box_->fw_row(hi_)[1] = direction;  // the x+ face's normal is -x, into the fluid
    ASSERT_EQ(balance_subdom_flow(0), 1);
    EXPECT_DOUBLE_EQ(box_->uwn(hi_), -2.0);
    EXPECT_DOUBLE_EQ(box_->uwn(lo_), 2.0);
    EXPECT_DOUBLE_EQ(box_->p_fo0(hi_), direction < 0.0 ? -2.0 : 2.0) << direction;
    EXPECT_EQ(box_->inlet(hi_), 0);
    // The balance reports its adjustable openings, the report all of them.
    EXPECT_NE(log_text().find(" Subdom[0]: -2.00000000        (-100 percents)\n"), std::string::npos);
    report_subdom_flow(0);
    EXPECT_NE(log_text().find(" Subdom[0]: 0.00000000         (0 percents)\n"), std::string::npos);
  }
}

// Adjustable openings that already carry flux are scaled; a subdomain
// without any flow keeps its fluxes and reports the short line.
TEST_F(BcTest, AdjustableFluxesAreScaledAndNoFlowIsKept) {
  Build(4, 4);
  box_->uwn(lo_) = 3.0;
  box_->p_fo0(lo_) = 3.0;
  box_->uwn(hi_) = -1.0;
  ASSERT_EQ(balance_subdom_flow(0), 1);
  EXPECT_DOUBLE_EQ(box_->uwn(lo_) + box_->uwn(hi_), 0.0);
  EXPECT_DOUBLE_EQ(box_->uwn(lo_), 1.5);
  EXPECT_DOUBLE_EQ(box_->p_fo0(lo_), 1.5);
  EXPECT_EQ(box_->inlet(lo_), 1);

  Build(4, 4);
  ASSERT_EQ(balance_subdom_flow(0), 1);
  EXPECT_EQ(box_->uwn(lo_), 0.0);
  EXPECT_NE(log_text().find(" Subdom[0]: 0.00000000        \n"), std::string::npos);
}

// An adjustable opening without area cannot take the imbalance: the
// balance stops with a message instead of spreading it over zero area.
TEST_F(BcTest, ZeroAreaAdjustableOpeningFailsTheBalance) {
  Build(3, 4);
  box_->uwn(lo_) = 2.0;
  OpeningBox::face(hi_)->area = 0.0;
  EXPECT_EQ(balance_subdom_flow(0), 0);
  EXPECT_EQ(box_->uwn(hi_), 0.0);
  EXPECT_NE(log_text().find("SubDomain[0]: the openings cannot take the flow balance\n"), std::string::npos);
}

TEST_F(BcTest, RowSizesNeverFallBelowTheSlotsWritten) {
  struct Case {
    int32_t wall, fan, opening;
    std::vector<int32_t> sizes;  // codes -1, 0, 3, 5, 50
  };
  const std::vector<Case> cases = {
      {19, 6, 1, {19, 0, 1, 6, 6}},
      {2, 2, 0, {19, 0, 1, 6, 6}},
      {25, 8, 3, {25, 0, 3, 8, 8}},
  };
  for (const Case& c : cases) {
    WallRowSetting = c.wall;
    FanRowSetting = c.fan;
    OpeningRowSetting = c.opening;
    std::vector<int32_t> sizes;
    for (int32_t code : {-1, 0, 3, 5, 50}) sizes.push_back(get_bnd_row_size(code));
    EXPECT_EQ(sizes, c.sizes) << c.wall;
  }
  WallRowSetting = 19;
  FanRowSetting = 6;
  OpeningRowSetting = 1;
}

// A fid or code from outside that names no listed face is refused; a good
// one gets its row.
TEST_F(BcTest, FaceRowsOnlyForListedFaces) {
  Build(4, 5);
  const int32_t wall_fid = Face_frw.faces[0]->fid;
  const int32_t open_fid = OpeningBox::face(hi_)->fid;
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &p_frw, mem__c_init_cond__p_frw), 1);
  struct Case {
    int32_t fid, code;
    int result;
  };
  const std::vector<Case> cases = {
      {-1, 4, 0}, {nFw_total, 4, 0}, {wall_fid, 4, 0}, {open_fid, -1, 0}, {open_fid, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(alloc_face_bc_row(c.fid, c.code), c.result) << c.fid << " " << c.code;
  EXPECT_NE(log_text().find("ERROR: face data of fid=-1 (WType=4) names no listed face"), std::string::npos);
  ASSERT_EQ(alloc_face_bc_row(wall_fid, -3), 1);
  const int32_t w = Face_frw.fid_map[wall_fid];
  ASSERT_NE(p_frw[w], nullptr);
  p_frw[w][18] = 1.0;  // the last wall-layer slot exists
  free_p_frw();
  EXPECT_EQ(p_frw, nullptr);
}

// The opening and wall rows of a run, as p_fo and p_frw tables of their
// own (the fixture's opening rows are not the allocator's).
class StoredRows {
 public:
  StoredRows() : fixture_fo_(p_fo) {
    p_fo = nullptr;
    EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_fo.count), &p_fo, mem__c_init_cond__p_fo), 1);
    EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &p_frw, mem__c_init_cond__p_frw), 1);
  }
  ~StoredRows() {
    free_p_fo();
    free_p_frw();
    free_face_params();
    p_fo = fixture_fo_;
  }
  StoredRows(const StoredRows&) = delete;
  StoredRows& operator=(const StoredRows&) = delete;

 private:
  double** fixture_fo_;
};

// Row of face fid by its code; value k of the row of the face numbered r
// (fid) is 100 r + k + 1.
void fill_row(int32_t fid, int32_t code, double** table, int32_t slot) {
  ASSERT_EQ(alloc_face_bc_row(fid, code), 1);
  for (int32_t k = 0; k < get_bnd_row_size(code); ++k) table[slot][k] = 100.0 * fid + k + 1;
}

std::string temp_path() {
  char pattern[] = "/tmp/facerowsXXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  return pattern;
}

// The rows handed to the writer and stored come back, each with its own
// length, in the rows a continued run takes.
TEST_F(BcTest, ContinuedRunTakesTheStoredRows) {
  Build(4, 5);
  StoredRows rows;
  for (int32_t o = 0; o < Face_fo.count; ++o) fill_row(OpeningBox::face(o)->fid, fw_WType[OpeningBox::face(o)->fid], p_fo, o);
  for (int32_t i = 0; i < Face_frw.count; ++i) fill_row(Face_frw.faces[i]->fid, -1, p_frw, i);
  ASSERT_EQ(hand_face_rows_to_writer(), 1);
  const std::string path = temp_path();
  CFldFile out;
  ASSERT_TRUE(out.Open(path.c_str(), "wb"));
  const int16_t format = 4;
  ASSERT_TRUE(out.shrt_write(&format, 1));
  ASSERT_EQ(WriteFaceParams(&out), 1);
  out.Close();
  free_face_params();
  free_p_fo();
  free_p_frw();
  CFldFile in;
  ASSERT_TRUE(in.Open(path.c_str(), "rb"));
  in.ReadFormatCode();
  ASSERT_EQ(ReadFaceParams(&in), 1);
  in.Close();
  unlink(path.c_str());
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_fo.count), &p_fo, mem__c_init_cond__p_fo), 1);
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &p_frw, mem__c_init_cond__p_frw), 1);
  ASSERT_EQ(take_stored_face_rows(), 1);
  EXPECT_EQ(FaceParams.n_fo + FaceParams.n_frw, 0) << "the kept copy is released";
  struct Case {
    const char* what;
    double** table;
    int32_t slot, fid, length;
  };
  const int32_t last_wall = Face_frw.count - 1;
  const std::vector<Case> cases = {
      {"pressure opening", p_fo, lo_, OpeningBox::face(lo_)->fid, 1},
      {"fan, the longer row", p_fo, hi_, OpeningBox::face(hi_)->fid, 6},
      {"first wall", p_frw, 0, Face_frw.faces[0]->fid, 19},
      {"last wall", p_frw, last_wall, Face_frw.faces[last_wall]->fid, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.table[c.slot], nullptr);
    for (int32_t k = 0; k < c.length; ++k) EXPECT_EQ(c.table[c.slot][k], 100.0 * c.fid + k + 1) << k;
  }
}

// Kept rows of another face count are refused with a message, not spread
// over the wrong faces; a file without rows leaves zero rows.
TEST_F(BcTest, StoredRowsMustMatchTheFaces) {
  Build(4, 5);
  StoredRows rows;
  ASSERT_EQ(take_stored_face_rows(), 1);
  ASSERT_NE(p_frw[0], nullptr);
  EXPECT_EQ(p_frw[0][2], 0.0);
  free_p_fo();
  free_p_frw();
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_fo.count), &p_fo, mem__c_init_cond__p_fo), 1);
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &p_frw, mem__c_init_cond__p_frw), 1);
  FaceParams.n_frw = Face_frw.count - 1;
  FaceParams.frw_held = 19;
  ASSERT_EQ(m_alloc_array_8(static_cast<uint32_t>(19 * FaceParams.n_frw), &FaceParams.p_frw, mem__b_io_2005__p_frw), 1);
  EXPECT_EQ(take_stored_face_rows(), 0);
  EXPECT_NE(log_text().find("the results file keeps rows of 0 openings"), std::string::npos);
  EXPECT_EQ(FaceParams.p_frw, nullptr);
}

// Inside a run the wall evaluators read the wall's own row by its wall
// number (the goal pass numbers the walls as Face_frw lists them); with
// the rows released they read nothing.
TEST_F(BcTest, WallEvaluatorsReadTheRunsWallRows) {
  Build(4, 5);
  StoredRows rows;
  const int32_t last = Face_frw.count - 1;
  for (int32_t i : {0, last}) fill_row(Face_frw.faces[i]->fid, -1, p_frw, i);
  bind_wall_layer_rows();
  FaceFlow.wall_map = Face_frw.fid_map;
  FaceFlow.n_walls = Face_frw.count;
  struct Case {
    const char* what;
    double (*evaluate)(SFpInfo*);
    int32_t wall, slot;
  };
  const Case cases[] = {
      {"delta of the first wall", fpar_delta, 0, BL_DELTA},
      {"ue of the first wall", fpar_ue, 0, BL_UE},
      {"delta of the last wall", fpar_delta, last, BL_DELTA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SFpInfo p;
    p.face = Face_frw.faces[c.wall];
    EXPECT_EQ(c.evaluate(&p), p_frw[c.wall][c.slot]);
    EXPECT_NE(c.evaluate(&p), 0.0);
  }
  free_p_frw();
  SFpInfo p;
  p.face = Face_frw.faces[0];
  EXPECT_EQ(fpar_delta(&p), 0.0);
  EXPECT_EQ(FaceFlow.bl_rows, nullptr);
  FaceFlow.wall_map = nullptr;
  FaceFlow.n_walls = 0;
}

TEST_F(BcTest, SetupCodeAndFirstWallFace) {
  Build(3, 4);
  box_->setup_code(lo_) = 10;
  EXPECT_EQ(get_fw_setup_code(OpeningBox::face(lo_)->fid), 10);
  EXPECT_EQ(get_fw_setup_code(OpeningBox::face(hi_)->fid), 4);
  EXPECT_EQ(get_fw_setup_code(Face_frw.faces[0]->fid), -1);
  int32_t k = -5;
  const CV* end = OpeningBox::face(lo_)->r_cv != nullptr ? OpeningBox::face(lo_)->r_cv : OpeningBox::face(lo_)->l_cv;
  ASSERT_EQ(find_cv_wall_fw(end, &k), 1);
  EXPECT_LE(fw_WType[end->fw[k]->fid], 0);
  for (int j = 0; j < k; ++j) EXPECT_GT(fw_WType[end->fw[j]->fid], 0);
}

}  // namespace

namespace {

// The x+ opening of the channel (normal -x, into the fluid) by its code,
// set-up code and its cell's momentum: its flag and normal flux, and the
// conflicts reported.
TEST_F(BcTest, InletFlagsAndNormalFluxes) {
  struct Case {
    int8_t code, setup;
    double momentum_x, p0, direction_x;
    int inlet;
    double flux;
    const char* message;
  };
  const std::vector<Case> cases = {
      {3, 3, 0.0, 0.0, -2.0, 1, 2.0, nullptr},
      {3, 3, 0.0, 0.0, 2.0, 0, -2.0, nullptr},
      {4, 4, -1.0, 3.0, -1.0, 1, 3.0, nullptr},       // the cell flows in: an inlet at P along d
      {4, 4, 2.0, 3.0, -1.0, 0, -2.0, nullptr},       // flowing out: the cell's normal momentum
      {4, 4, -1.0, 3.0, 1.0, 1, -3.0, "WType=AP,inlet is incorrect!"},
      {4, 5, -1.0, 3.0, -1.0, 0, 3.0, "WType=FAN <-- AP is incorrect!"},
      {5, 5, 0.0, 3.0, 1.0, 1, -3.0, "WType=FAN-inlet is incorrect!"},
      {41, 41, 2.0, 0.0, 0.0, 7, -2.0, "WType=40,41 is replaced, it must not occure!"},
  };
  for (const Case& c : cases) {
    Build(3, 4);
    fw_WType[OpeningBox::face(hi_)->fid] = c.code;
    box_->setup_code(hi_) = c.setup;
    box_->inlet(hi_) = 7;
    const FACE_W* w = OpeningBox::face(hi_);
    CV* cv = w->r_cv != nullptr ? w->r_cv : w->l_cv;
    cv->U[1] = c.momentum_x;
    box_->p_fo0(hi_) = c.p0;
    box_->fw_row(hi_)[1] = c.direction_x;
    Define_InletBC_and_Un();
    EXPECT_EQ(box_->inlet(hi_), c.inlet) << int(c.code) << " " << c.momentum_x;
    EXPECT_DOUBLE_EQ(box_->uwn(hi_), c.flux) << int(c.code) << " " << c.momentum_x;
    if (c.message != nullptr) {
      EXPECT_NE(log_text().find(c.message), std::string::npos) << c.message;
    }
  }
}

}  // namespace
