// The blocks of a results file whose content the solver keeps: each one is
// written by a store at its place in the block order, and what a store
// wrote reads back to the same values, with the solver's readers and with
// the shared readers that the results library uses. Also the swap of the
// coordinate stack's lines to disk.
#include "solver/core/loop/b_io2.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_substances.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "support/field_fixture.h"

namespace {

namespace fs = std::filesystem;

int collect(BRICK* brick, void* arg) {
  static_cast<std::vector<BRICK*>*>(arg)->push_back(brick);
  return 1;
}

std::vector<BRICK*> all_bricks(int mode) {
  std::vector<BRICK*> v;
  scan_mesh(collect, &v, mode);
  return v;
}

int64_t block_at(const fs::path& path, int32_t id) {
  CFldFile f;
  if (!f.Open(path.string().c_str(), "rb")) return -1;
  f.ReadFormatCode();
  const int64_t at = f.OpenBlock(id) ? f.tell() : -1;
  f.Close();
  return at;
}

// A project folder with the fixture's results file loaded as the run's.
class BIo2 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bio2XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
    b_io_2005_reset();
    b_io1_reset();
    b_io2_reset();
    const std::wstring stored = qv::to_stored_path(folder_.string());
    ProjectResultsFile = stored + L"\\proj.fld";
    BackupResultsFile = stored + L"\\r_backup.fld";
    TmpResultsFile = stored + L"\\tmptmp.fld";
    ResultsFolderPrefix = stored + L"\\";
    g_pProject = nullptr;
    ASSERT_FALSE(testsupport::write_field_file((folder_ / "proj.fld").string()).empty());
    ASSERT_EQ(Load_Res(), 1);
  }
  void TearDown() override {
    m_free(&fw_WType);
    free_flow_u();
    free_section_history();
    free_fluid_substances();
    free_solid_substances();
    UbData.Free();
    UbData.stale = 1;
    AccumulationCount = 0;
    CurrentIteration = 0;
    b_io2_reset();
    b_io_2005_reset();
    b_io1_reset();
    slv_log_set_run_path(L"");
    fs::remove_all(folder_);
  }
  fs::path stored(int32_t iteration) const {
    char name[32];
    std::snprintf(name, sizeof name, "r_%06d.fld", iteration);
    return folder_ / name;
  }
  fs::path folder_;
};

// Values a store must carry, one distinct value per item.
void fill_solver_state() {
  ASSERT_GT(nFw_total, 0);
  fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__Unknown));
  for (int32_t i = 0; i < nFw_total; ++i) fw_WType[i] = static_cast<int8_t>(i % 7 - 3);
  double** arrays[4] = {&FlowU_fo, &FlowU_frw, &FlowU_srw, &FlowU_ss};
  for (int k = 0; k < 4; ++k) {
    FlowU_count[k] = 2 + k;
    *arrays[k] = static_cast<double*>(m_calloc(static_cast<uint32_t>(FlowU_count[k]), 8, mem__Unknown));
    for (int32_t i = 0; i < FlowU_count[k]; ++i) (*arrays[k])[i] = 10.0 * k + i + 0.5;
  }
  FlowU_ss_layout = 2;
  int32_t n = 0;
  for (BRICK* b : all_bricks(SCAN_ALL)) b->criterion = 0.25 * n++;
  AccumulationCount = 9;
  for (BRICK* leaf : all_bricks(SCAN_LEAVES)) leaf->refinements = static_cast<int8_t>(leaf->cell % 3);
  FSubst = alloc_fluid_substances(1);
  nFSubst = 1;
  *FSubst[0].name = L"Water";
  FSubst[0].kind = 100;
  FSubst[0].M = 0.018;
  FSubst[0].n_mju = 2;
  FSubst[0].t_arr_mju = static_cast<double*>(m_calloc(2, 8, mem__Unknown));
  FSubst[0].mju_arr = static_cast<double*>(m_calloc(2, 8, mem__Unknown));
  FSubst[0].t_arr_mju[0] = 280.0, FSubst[0].t_arr_mju[1] = 350.0;
  FSubst[0].mju_arr[0] = 1.4e-3, FSubst[0].mju_arr[1] = 3.7e-4;
  FSubst[0].cond_model[11] = 7.5;
  SSubst = alloc_solid_substances(1);
  nSSubst = 1;
  *SSubst[0].name = L"Steel";
  SSubst[0].rho = 7800.0;
  SSubst[0].id[0] = 0xab;
  SSubst[0].ltf0_3 = 12.0;
  m_free(&SectionHistory.table);  // the loaded file's table gives way to this one
  m_free(&SectionHistory.column_iterations);
  SectionHistory.rows = 9;
  SectionHistory.columns = 400;
  SectionHistory.used = 3;
  SectionHistory.table = static_cast<double*>(m_calloc(9 * 400, 8, mem__Unknown));
  SectionHistory.column_iterations = static_cast<int32_t*>(m_calloc(400, 4, mem__Unknown));
  for (int c = 0; c < 3; ++c) {
    SectionHistory.table[c] = 1.0;
    SectionHistory.table[400 + c] = 0.01 * (c + 1);
    SectionHistory.column_iterations[c] = 10 * (c + 1);
  }
  UbData.nf = 2, UbData.ns = 1, UbData.stale = 0;
  UbData.arr_f = static_cast<double*>(m_calloc(3, 8, mem__Unknown));
  UbData.arr_s = static_cast<double*>(m_calloc(3, 8, mem__Unknown));
  UbData.arr_f[2] = 310.0, UbData.arr_s[0] = 305.0;
}

// Every block of the solver's list is in a store, in the order of the
// block sequence, between the blocks that frame it.
TEST_F(BIo2, AStoreWritesEveryBlockInItsPlace) {
  fill_solver_state();
  CurrentIteration = 3;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1);
  const fs::path file = stored(3);
  const int32_t order[] = {316, 121, 105, 311, 108, 131, 104, 315, 14, 12, 124, 11, 140, 301, 123};
  int64_t previous = -1;
  for (int32_t id : order) {
    SCOPED_TRACE(id);
    const int64_t at = block_at(file, id);
    ASSERT_GE(at, 0);
    EXPECT_GT(at, previous);
    previous = at;
  }
}

// What a store wrote reads back to the same values: wall types, face
// flow values, substances and section history through the shared readers
// of the results library; indicators and adaptation depth through the
// solver's own load of the file.
TEST_F(BIo2, AStoreReadsBackToTheSameValues) {
  fill_solver_state();
  CurrentIteration = 4;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1);
  const std::vector<int8_t> types(fw_WType, fw_WType + nFw_total);
  std::vector<double> indicators;
  for (BRICK* b : all_bricks(SCAN_ALL)) indicators.push_back(b->criterion);
  std::vector<int8_t> depth;
  for (BRICK* leaf : all_bricks(SCAN_LEAVES)) depth.push_back(leaf->refinements);

  CFldFile f;
  ASSERT_TRUE(f.Open(stored(4).string().c_str(), "rb"));
  f.ReadFormatCode();
  m_free(&fw_WType);
  ASSERT_EQ(ReadWallTypes(&f), 1);
  EXPECT_EQ(std::vector<int8_t>(fw_WType, fw_WType + nFw_total), types);
  ASSERT_EQ(ReadFlowU(&f), 1);
  EXPECT_EQ(FlowU_count[FLOWU_SS], 5);
  EXPECT_EQ(FlowU_ss_layout, 2);
  EXPECT_EQ(FlowU_frw[1], 11.5);
  EXPECT_EQ(FlowU_ss[4], 34.5);
  ASSERT_EQ(ReadSubstances(&f), 1);
  ASSERT_EQ(nFSubst, 1);
  EXPECT_EQ(*FSubst[0].name, L"Water");
  EXPECT_EQ(FSubst[0].kind, 100);
  ASSERT_EQ(FSubst[0].n_mju, 2);
  EXPECT_EQ(FSubst[0].mju_arr[1], 3.7e-4);
  EXPECT_EQ(FSubst[0].cond_model[11], 7.5);
  ASSERT_EQ(nSSubst, 1);
  EXPECT_EQ(*SSubst[0].name, L"Steel");
  EXPECT_EQ(SSubst[0].rho, 7800.0);
  EXPECT_EQ(SSubst[0].id[0], 0xab);
  EXPECT_EQ(SSubst[0].ltf0_3, 12.0);
  ASSERT_EQ(ReadSectionHistory(&f), 1);
  EXPECT_EQ(SectionHistory.used, 3);
  EXPECT_EQ(SectionHistory.table[401], 0.02);
  EXPECT_EQ(SectionHistory.column_iterations[2], 30);
  // Without section integrals every plane has the whole cross-section.
  EXPECT_EQ(SectionHistory.flow_areas[0], (a_arr[5] - a_arr[4]) * (a_arr[3] - a_arr[2]));
  f.Close();

  for (BRICK* b : all_bricks(SCAN_ALL)) b->criterion = -1.0;
  for (BRICK* leaf : all_bricks(SCAN_LEAVES)) leaf->refinements = 0;
  AccumulationCount = 0;
  ProjectResultsFile = qv::to_stored_path(stored(4).string());
  ASSERT_EQ(Load_Res(), 1);
  std::vector<double> indicators_read;
  for (BRICK* b : all_bricks(SCAN_ALL)) indicators_read.push_back(b->criterion);
  EXPECT_EQ(indicators_read, indicators);
  EXPECT_EQ(AccumulationCount, 9);
  std::vector<int8_t> depth_read;
  for (BRICK* leaf : all_bricks(SCAN_LEAVES)) depth_read.push_back(leaf->refinements);
  EXPECT_EQ(depth_read, depth);
}

// Blocks that do not fit the mesh held are refused without touching the
// bricks: an indicator block of another mesh, a depth block cut short.
TEST_F(BIo2, BlocksOfAnotherMeshAreRefused) {
  const fs::path path = folder_ / "other.fld";
  {
    CFldFile w;
    ASSERT_TRUE(w.Open(path.string().c_str(), "wb"));
    const int16_t code = 6;
    const int32_t v = 0, n = 1000000;
    const double one = 1.0;
    ASSERT_TRUE(w.shrt_write(&code, 1) && w.BeginBlock(131) && w.int_write(&v, 1) && w.dbl_write(&one, 1) &&
                w.EndBlock() && w.BeginBlock(12) && w.int_write(&n, 1) && w.EndBlock());
    w.Close();
  }
  for (BRICK* b : all_bricks(SCAN_ALL)) b->criterion = 2.0;
  CFldFile f;
  ASSERT_TRUE(f.Open(path.string().c_str(), "rb"));
  f.ReadFormatCode();
  EXPECT_EQ(ReadIndicators(&f), 0);
  EXPECT_EQ(ReadAdaptationDepth(&f), 0);
  f.Close();
  for (BRICK* b : all_bricks(SCAN_ALL)) EXPECT_EQ(b->criterion, 2.0);
}

// Gap sizes: one per real-wall face, read back by the shared reader.
TEST_F(BIo2, GapSizesOfTheRealWallsReadBack) {
  const fs::path path = folder_ / "gaps.fld";
  const int32_t saved_count = Face_frw.count;
  Face_frw.count = 3;
  double gaps[3] = {0.01, 0.02, 0.04};
  gap_size = gaps;
  CFldFile w;
  ASSERT_TRUE(w.Open(path.string().c_str(), "wb"));
  const int16_t code = 6;
  ASSERT_TRUE(w.shrt_write(&code, 1));
  EXPECT_EQ(WriteGapSizes(&w), 1);
  w.Close();
  CFldFile f;
  ASSERT_TRUE(f.Open(path.string().c_str(), "rb"));
  f.ReadFormatCode();
  ASSERT_EQ(ReadGapSizes(&f), 1);
  EXPECT_EQ(std::vector<double>(gap_sizes, gap_sizes + 3), std::vector<double>(gaps, gaps + 3));
  f.Close();
  free_support_values();
  gap_size = nullptr;
  Face_frw.count = saved_count;
}

// The kept state of flow conditions: the fourth value of the first flow
// condition of a fluid-solid face whose fluid region keeps an extra value,
// by face id, in ascending order; a continued run hands it back.
TEST_F(BIo2, FlowConditionStateTravelsByFaceId) {
  ProjectData data;
  g_pProjectData = &data;
  SUBDOMAIN keeps{}, plain{};
  keeps.slot_extra = 5;
  plain.slot_extra = -1;
  CV cells[3] = {};
  FACE_W faces[3] = {};
  const int32_t fids[3] = {17, 4, 9};
  SUBDOMAIN* regions[3] = {&keeps, &keeps, &plain};
  FACE_W* list[3];
  CBoundaryCondition inlet;
  inlet.bcKind = 2;
  for (int i = 0; i < 3; ++i) {
    cells[i].subdomain = regions[i];
    faces[i].fid = fids[i];
    faces[i].r_cv = &cells[i];
    list[i] = &faces[i];
    double* values = nullptr;
    ASSERT_TRUE(data.faceConditions.Append(fids[i], &inlet, 0, 4, &values));
    const int32_t pair[2] = {100 + i, -i};
    std::memcpy(&values[3], pair, sizeof pair);
  }
  SFaceList saved = Face_fs;
  Face_fs.faces = list;
  Face_fs.count = 3;
  const fs::path path = folder_ / "state.fld";
  CFldFile w;
  ASSERT_TRUE(w.Open(path.string().c_str(), "wb"));
  const int16_t code = 6;
  ASSERT_TRUE(w.shrt_write(&code, 1));
  EXPECT_EQ(WriteFaceConditionState(&w), 1);
  w.Close();
  Face_fs = saved;
  g_pProjectData = nullptr;

  FaceConditionState.clear();
  CFldFile f;
  ASSERT_TRUE(f.Open(path.string().c_str(), "rb"));
  f.ReadFormatCode();
  ASSERT_EQ(ReadFaceConditionState(&f), 1);
  f.Close();
  ASSERT_EQ(FaceConditionState.size(), 2u);
  EXPECT_EQ(FaceConditionState.begin()->first, 4);
  EXPECT_EQ(FaceConditionState[17], std::make_pair(100, 0));
  EXPECT_EQ(FaceConditionState[4], std::make_pair(101, -1));
  double value = 0.0;
  ASSERT_TRUE(take_face_condition_state(4, &value));
  int32_t pair[2];
  std::memcpy(pair, &value, sizeof pair);
  EXPECT_EQ(pair[0], 101);
  EXPECT_FALSE(take_face_condition_state(9, &value));
}

// The lines go to the swap file and come back as they were; a store with
// both switches brings them in for the file and sends them out again.
TEST_F(BIo2, CoordinateStackLinesSwapToDiskAndBack) {
  auto saved_stack = [](const fs::path& path) {
    CFldFile w;
    w.Open(path.string().c_str(), "wb");
    w.first_block = 0;
    xsl.Save(&w);
    w.Close();
    return fs::file_size(path);
  };
  const auto before = saved_stack(folder_ / "a.bin");
  store_xsl_to_disk();
  ASSERT_TRUE(XslOnDisk);
  ASSERT_FALSE(XslTempFileName.empty());
  EXPECT_TRUE(fs::exists(qv::to_posix_path(XslTempFileName)));
  XslRestoreBeforeStore = XslStoreAfterStore = true;
  CurrentIteration = 5;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1);
  EXPECT_TRUE(XslOnDisk);
  EXPECT_GE(block_at(stored(5), 121), 0);
  restore_xsl_from_disk();
  EXPECT_FALSE(XslOnDisk);
  EXPECT_FALSE(fs::exists(qv::to_posix_path(XslTempFileName)));
  EXPECT_EQ(saved_stack(folder_ / "b.bin"), before);
  std::string a, b;
  {
    std::ifstream ia(folder_ / "a.bin", std::ios::binary), ib(folder_ / "b.bin", std::ios::binary);
    a.assign(std::istreambuf_iterator<char>(ia), {});
    b.assign(std::istreambuf_iterator<char>(ib), {});
  }
  EXPECT_EQ(a, b);
}

}  // namespace
