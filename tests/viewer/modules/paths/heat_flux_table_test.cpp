// The heat-flux distribution table on a Couette field loaded into this
// process: the wall stress of a wall-normal shear, the table of a box
// without wall faces, "IN BODY" rows that take counter values, the refusal
// without a reference viscosity, and action 10 of VIEWER_main.
#include "viewer/paths/heat_flux_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "support/field_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/w_main.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

constexpr double kShear = 100.0;  // du/dz, 1/s
constexpr double kMuRef = 1.8e-5;

// The unit cube in 4 x 4 x 4 cells with u = 100 z, w = 30 z (rho 1.2)
// over a real wall at z = 0.
class HeatFluxTable : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_hft_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    kept_output_ = OutputNames[1];
    table_ = (dir_ / "table.txt").string();
    OutputNames[1] = std::u16string(table_.begin(), table_.end());
    testsupport::SFieldSetup setup = testsupport::default_field();
    ASSERT_NO_FATAL_FAILURE(Load(setup));
  }
  // Loads the Couette field over the grid and box of `setup`.
  void Load(testsupport::SFieldSetup setup) {
    setup.slots = {
        {testsupport::FIELD_SLOT_P, [](const double*) { return 101325.0; }},
        {testsupport::FIELD_SLOT_MOMENTUM, [](const double* c) { return 1.2 * kShear * c[2]; }},
        {testsupport::FIELD_SLOT_MOMENTUM + 2, [](const double* c) { return 1.2 * 30.0 * c[2]; }},
        {testsupport::FIELD_SLOT_RHO, [](const double*) { return 1.2; }},
        {testsupport::FIELD_SLOT_T, [](const double*) { return 300.0; }},
    };
    setup.side_wall_marker[4] = -1;  // the z = 0 side is a real wall
    const std::string field = testsupport::write_field_file((dir_ / "couette.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    ASSERT_EQ(Face_frw.count, setup.cells[0] * setup.cells[1]);
    a_arr[205] = kMuRef;
  }
  void TearDown() override {
    OutputNames[1] = kept_output_;
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }
  std::string Text() const {
    std::ifstream file(table_);
    return std::string{std::istreambuf_iterator<char>(file), {}};
  }
  // The numbers of the data rows (lines that start with a row number).
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      std::istringstream words(line);
      std::vector<std::string> row;
      for (std::string w; words >> w;) row.push_back(w);
      rows.push_back(row);
    }
    return rows;
  }

  std::filesystem::path dir_;
  viewertest::FolderProject* project_ = nullptr;
  std::u16string kept_output_;
  std::string table_;
};

// The stress is mu_ref times the velocity difference over the step to
// P2 = C + 0.01 x 0.25 n, as the library's own point evaluation gives the
// velocities, with its wall-normal part removed: the field's w = 30 z
// leaves no T_z.
TEST_F(HeatFluxTable, WallStressIsTheTangentialPartOfTheShear) {
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, 0, 1};  // the faces on the bounds are inside
  std::copy(box, box + 6, s.box);
  ASSERT_EQ(WriteHeatFluxTable(&s), 1);
  EXPECT_EQ(s.rows, 16);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 16u);
  const double delta = 0.01 * 0.25;
  double sum_x = 0.0;
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(rows[r].size(), 10u);
    EXPECT_EQ(std::stoi(rows[r][0]), static_cast<int>(r));
    const double C[3] = {std::stod(rows[r][1]), std::stod(rows[r][2]), std::stod(rows[r][3])};
    EXPECT_EQ(C[2], 0.0);  // on the wall z = 0
    EXPECT_NEAR(std::stod(rows[r][4]), 0.0625, 1e-12);
    const double P2[3] = {C[0], C[1], delta};
    double U1[kPointValues] = {}, U2[kPointValues] = {};
    ASSERT_EQ(interpolate_at_point(C, U1, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    ASSERT_EQ(interpolate_at_point(P2, U2, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    const double T_x = kMuRef * (U2[1] / U2[4] - U1[1] / U1[4]) / delta;
    EXPECT_GT(T_x, 0.0);
    EXPECT_NEAR(std::stod(rows[r][7]), T_x, 1e-6 * T_x);
    EXPECT_EQ(std::stod(rows[r][8]), 0.0);
    EXPECT_EQ(std::stod(rows[r][9]), 0.0);  // the normal part is not a wall stress
    const double u2 = std::hypot(U2[1], U2[3]) / U2[4];
    EXPECT_NEAR(std::stod(rows[r][5]), 2.0 * T_x / (1.2 * u2 * u2), 1e-6 * std::stod(rows[r][5]));
    EXPECT_EQ(std::stod(rows[r][6]), 0.0);  // the file holds no wall heat flux
    sum_x += T_x * 0.0625;
  }
  const std::string text = Text();
  EXPECT_EQ(text.rfind("Twall = 293.2\n\nN    Xsurf          Ysurf", 0), 0u);
  const size_t at = text.find("  SUMMARY :     Tsum_x=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(text.substr(at + 23)), sum_x, 1e-5 * sum_x);
}

// q is the wall's stored heat flux (the first of its two wall values).
TEST_F(HeatFluxTable, HeatFluxColumnAndSum) {
  std::vector<double> wall_values(2 * 16, 0.0);
  for (int32_t w = 0; w < 16; ++w) wall_values[2 * w] = 10.0 * (w + 1);
  double* kept = ScanFlow.wall_values;
  ScanFlow.wall_values = wall_values.data();
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, 0, 1};
  std::copy(box, box + 6, s.box);
  const int32_t written = WriteHeatFluxTable(&s);
  ScanFlow.wall_values = kept;
  ASSERT_EQ(written, 1);
  double sum = 0.0;
  for (const auto& row : Rows()) {
    const double q = std::stod(row[6]);
    EXPECT_GT(q, 0.0);
    sum += q * 0.0625;
  }
  EXPECT_DOUBLE_EQ(sum, 0.0625 * 10.0 * 136.0);
  EXPECT_NE(Text().find("q_sum=85"), std::string::npos);
}

// Twall is the wall temperature the loaded field holds for its walls (the
// boundary values' wall temperatures), not the default.
TEST_F(HeatFluxTable, TwallIsTheLoadedWallTemperature) {
  const int32_t walls = Face_frw.count;
  double* temperatures = static_cast<double*>(m_malloc(uint32_t(walls * sizeof(double)), 0));
  ASSERT_NE(temperatures, nullptr);
  for (int32_t w = 0; w < walls; ++w) temperatures[w] = 350.0;
  UbData.Free();
  UbData.arr_f = temperatures;
  UbData.nf = walls;
  UbData.stale = 0;
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, 0, 1};
  std::copy(box, box + 6, s.box);
  const int32_t written = WriteHeatFluxTable(&s);
  UbData.Free();
  ASSERT_EQ(written, 1);
  EXPECT_EQ(Text().rfind("Twall = 350\n\nN    Xsurf", 0), 0u) << Text().substr(0, 40);
}

TEST_F(HeatFluxTable, ABoxWithoutWallFacesGivesTheFrameAndZeroSums) {
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, 0.5, 1};
  std::copy(box, box + 6, s.box);
  ASSERT_EQ(WriteHeatFluxTable(&s), 1);
  EXPECT_EQ(s.rows, 0);
  char summary[200];
  std::snprintf(summary, sizeof summary, "\n\n%sTsum_x=%-15gTsum_y=%-15gTsum_z=%-15gq_sum=%-15g\n\n",
                "  SUMMARY :     ", 0.0, 0.0, 0.0, 0.0);
  char header[200];
  std::snprintf(header, sizeof header, "%-5s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s\n\n", "N", "Xsurf", "Ysurf",
                "Zsurf", "dS", "Cf", "q", "T_x", "T_y", "T_z");
  EXPECT_EQ(Text(), std::string("Twall = 293.2\n\n") + header + summary);
}

TEST_F(HeatFluxTable, InBodyRowsTakeCounterValues) {
  // A wall face whose centre lies outside the field cannot be evaluated.
  FACE_W* moved = Face_frw.faces[5];
  moved->crd[2] = -0.5;
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, -1, 1};
  std::copy(box, box + 6, s.box);
  ASSERT_EQ(WriteHeatFluxTable(&s), 1);
  EXPECT_EQ(s.rows, 16);
  int in_body = 0;
  const auto rows = Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(std::stoi(rows[r][0]), static_cast<int>(r));
    if (rows[r].back() == "BODY") {
      ++in_body;
      EXPECT_EQ(std::stod(rows[r][3]), -0.5);
    }
  }
  EXPECT_EQ(in_body, 1);
}

TEST_F(HeatFluxTable, ZeroReferenceViscosityFailsWithTheErrorLine) {
  a_arr[205] = 0.0;
  SHeatFluxTableSettings s;
  EXPECT_EQ(WriteHeatFluxTable(&s), 0);
  EXPECT_EQ(Text(), "ERROR: Can't calculate Heat Flux Distribution: Mju_ref=a[205]=0");
}

// In an axisymmetric field the z extent is scaled by the cell's mid y,
// which is 0 for the cells on the axis: the step to P2 comes from the
// other extents rather than being 0 (a 0/0 gradient).
TEST_F(HeatFluxTable, CellsOnTheAxisStillHaveAStep) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.cells[1] = 3;
  setup.box[2] = -0.375, setup.box[3] = 0.375;
  setup.mesh_identity[0] ^= 1;  // another mesh than the one loaded
  ASSERT_NO_FATAL_FAILURE(Load(setup));
  a_arr[204] = 1.0;
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, -1, 1, 0, 1};
  std::copy(box, box + 6, s.box);
  ASSERT_EQ(WriteHeatFluxTable(&s), 1);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 12u);
  int on_axis = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    on_axis += std::stod(row[2]) == 0.0;
    for (int k = 5; k < 10; ++k) EXPECT_TRUE(std::isfinite(std::stod(row[k])));
    EXPECT_GT(std::stod(row[7]), 0.0);
  }
  EXPECT_EQ(on_axis, 4);
  EXPECT_EQ(Text().find("nan"), std::string::npos);
}

// A full disk is a failure, not a cut table reported as written.
TEST_F(HeatFluxTable, AFailedWriteIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OutputNames[1] = u"/dev/full";
  SHeatFluxTableSettings s;
  const double box[6] = {0, 1, 0, 1, 0, 1};
  std::copy(box, box + 6, s.box);
  EXPECT_EQ(WriteHeatFluxTable(&s), 0);
}

TEST_F(HeatFluxTable, ActionTenOfTheMainRoutine) {
  v_int_arr[0] = 10;
  EXPECT_EQ(VIEWER_main(2), 1);
  EXPECT_EQ(Rows().size(), 16u);
}

}  // namespace
