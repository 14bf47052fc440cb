// The wall loads table on two real-wall faces of a uniform mesh: area
// vectors, pressure forces (no wall record: no friction) and their sums,
// and the distribution box that leaves a face out.
#include "viewer/pictures/wall_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "results/interp_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"

namespace {

using interptest::UniformMesh;

class WallLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("wall_loads_" + std::to_string(getpid()) + ".txt")).string();
    kept_ = OutputNames[1];
    OutputNames[1] = std::u16string(path_.begin(), path_.end());
    ASSERT_TRUE(create_visualization_parameters());
  }
  void TearDown() override {
    release_distribution_parameter();
    release_visualization_parameters();
    ViewerState = SViewerState{};
    OutputNames[1] = kept_;
    std::filesystem::remove(path_);
  }
  // The numeric rows of the table (the SUM line included, without its label).
  std::vector<std::vector<double>> Rows() const {
    std::ifstream file(path_);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(file, line);) {
      const size_t sum = line.find("SUM =");
      std::istringstream in(sum == std::string::npos ? line : line.substr(sum + 5));
      std::vector<double> row;
      for (double v; in >> v;) row.push_back(v);
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  std::string path_;
  std::u16string kept_;
};

TEST_F(WallLoads, PressureForcesOfTwoWallsAndTheirSums) {
  UniformMesh mesh(2, 0.5);
  mesh.Fill([](const double p[3]) { return 2.0 + 2.0 * p[0]; });  // pressure 2.5 and 3.5; moving fluid
  CV* low = mesh.At(std::array<double, 3>{0.25, 0.25, 0.25}.data());
  CV* high = mesh.At(std::array<double, 3>{0.75, 0.25, 0.25}.data());
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  FACE_W faces[2] = {};
  faces[0] = {0, FW_FE, 0, low, nullptr, 0.25, {-1, 0, 0}, {0.0, 0.25, 0.25}, nullptr, nullptr};
  faces[1] = {1, FW_FE, 0, high, nullptr, 0.25, {1, 0, 0}, {1.0, 0.25, 0.25}, nullptr, nullptr};
  FACE_W* list[2] = {&faces[0], &faces[1]};
  // The mesh's release frees the list it holds: hand it back first.
  struct SBorrowedList {
    explicit SBorrowedList(FACE_W** faces) {
      Face_frw.faces = faces;
      Face_frw.count = 2;
    }
    ~SBorrowedList() { Face_frw = SFaceList{}; }
  } borrowed(list);
  ASSERT_EQ(SurfaceForceDistribution(), 1);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  const double expected[2][10] = {{0, 0.0, 0.25, 0.25, -0.25, 0, 0, 2.5 * 0.25, 0, 0},
                                  {1, 1.0, 0.25, 0.25, 0.25, 0, 0, -3.5 * 0.25, 0, 0}};
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(rows[size_t(r)].size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(rows[size_t(r)][size_t(k)], expected[r][k], 1e-12) << r << " " << k;
  }
  const std::vector<double> sums = {0, 0, 0, -0.25, 0, 0};
  ASSERT_EQ(rows[2].size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(rows[2][size_t(k)], sums[size_t(k)], 1e-12) << k;

  // A zoom region around the low face only.
  const double window[6] = {0.0, 0.5, 0.0, 1.0, 0.0, 1.0};
  std::copy(window, window + 6, ViewerState.window_planes);
  ASSERT_EQ(SurfaceForceDistribution(), 1);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_NEAR(rows[1][3], 2.5 * 0.25, 1e-12);
}

}  // namespace
