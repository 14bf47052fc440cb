// The capture's swap manager: with several geometries and memory short
// (a reserve capped small) the surface map of a geometry that is not
// current lives in its swap files and comes back whole; a damaged file is
// refused and never read into the map. With memory to spare every map
// stays in memory and no file is written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/c_capture_geometries.h"
#include "capture/s_global.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/services/mem_reserve.h"
#include "support/box_mesh.h"

namespace {

class CaptureSwapOnBox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "cswXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    unsetenv("TEVLOR_MEMORY_RESERVE");
    CaptureSwap.stop_swapping();
    CaptureGeometries.clear();
    testsupport::free_box_mesh();
    std::filesystem::remove_all(folder_);
  }

  // A box of 2 x 1 x 1 unit cells with `geometries` slots; record g holds
  // 2 + g triangles on the plane x = 0.5 (their count tells them apart).
  void Build(int32_t geometries) {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 2.0;
    setup.level = 1;
    setup.geometries = geometries;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    CaptureGeometries.records.assign(static_cast<size_t>(geometries), CCaptureGeometry{});
    for (int32_t g = 0; g < geometries; ++g) {
      std::vector<double> t;
      for (int32_t k = 0; k < 2 + g; ++k) {
        const double z = 0.1 * k;
        const double tri[9] = {0.5, 0.1, z, 0.5, 0.9, z, 0.5, 0.5, z + 0.3};
        t.insert(t.end(), tri, tri + 9);
      }
      TrianglesMap& map = CaptureGeometries.records[static_cast<size_t>(g)].map;
      map.Init(t.data(), 2 + g);
      ASSERT_TRUE(map.Setup(17));
    }
  }

  int32_t Triangles(int32_t g) const { return CaptureGeometries.records[static_cast<size_t>(g)].map.Count(); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  std::string folder_;
};

// One geometry, or swapping off: nothing registered, no file written.
TEST_F(CaptureSwapOnBox, NothingToSwapWithOneGeometryOrSwappingOff) {
  Build(1);
  EXPECT_TRUE(CaptureSwap.start_swapping(folder_, true));
  EXPECT_EQ(CaptureSwap.channel_b, -1);
  EXPECT_NE(select_geometry(0), nullptr);
  EXPECT_TRUE(Files().empty());
  CaptureSwap.stop_swapping();
  testsupport::free_box_mesh();
  Build(2);
  EXPECT_TRUE(CaptureSwap.start_swapping(folder_, false));
  EXPECT_EQ(CaptureSwap.channel_a, -1);
  switch_mesh_geometry(1);
  EXPECT_EQ(Triangles(0), 2) << "kept in memory";
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(CaptureSwap.start_swapping((std::filesystem::path(folder_) / "absent").string(), true));
}

// Making geometry 1 current writes geometry 0 out and frees its map;
// switching back reads it whole; loading all and stopping leaves every map
// in memory and no file behind.
TEST_F(CaptureSwapOnBox, MapsGoToTheirFilesAndComeBackWhole) {
  Build(3);
  switch_mesh_geometry(0);
  setenv("TEVLOR_MEMORY_RESERVE", "1", 1);
  ASSERT_TRUE(CaptureSwap.start_swapping(folder_, true));
  EXPECT_TRUE(m_memory_short());
  EXPECT_EQ(CaptureSwap.channel_b, 1);
  std::vector<int32_t> before = CaptureGeometries.records[0].map.BrickTriangles(testsupport::box_brick(0, 0, 0));
  switch_mesh_geometry(1);
  EXPECT_EQ(Triangles(0), 0) << "swapped out";
  EXPECT_EQ(Triangles(1), 3);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder_) / "Unchangeable_0.tmp"));
  switch_mesh_geometry(2);
  switch_mesh_geometry(0);
  EXPECT_EQ(Triangles(0), 2);
  EXPECT_EQ(Triangles(1), 0);
  EXPECT_EQ(CaptureGeometries.records[0].map.BrickTriangles(testsupport::box_brick(0, 0, 0)), before);
  EXPECT_TRUE(CaptureSwap.load_all_and_stop());
  for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(Triangles(g), 2 + g) << g;
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(m_memory_short()) << "the reserve goes with the swapping";
}

TEST_F(CaptureSwapOnBox, WithMemoryToSpareMapsStayInMemory) {
  Build(3);
  switch_mesh_geometry(0);
  ASSERT_TRUE(CaptureSwap.start_swapping(folder_, true));
  EXPECT_EQ(CaptureSwap.channel_b, 1);
  EXPECT_FALSE(m_memory_short());
  ASSERT_TRUE(CaptureSwap.SaveUnchangeableOnce());
  for (const int32_t g : {1, 2, 0, 2}) {
    switch_mesh_geometry(g);
    for (int32_t h = 0; h < 3; ++h) EXPECT_EQ(Triangles(h), 2 + h) << g << " " << h;
    EXPECT_TRUE(Files().empty());
  }
  EXPECT_TRUE(CaptureSwap.load_all_and_stop());
  for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(Triangles(g), 2 + g) << g;
}

// A swap file cut short is refused: the switch fails and stops the run,
// the map stays empty rather than half read, and loading all reports the
// loss.
TEST_F(CaptureSwapOnBox, TruncatedSwapFileIsRefused) {
  Build(2);
  switch_mesh_geometry(0);
  setenv("TEVLOR_MEMORY_RESERVE", "1", 1);
  ASSERT_TRUE(CaptureSwap.start_swapping(folder_, true));
  switch_mesh_geometry(1);
  const std::filesystem::path file = std::filesystem::path(folder_) / "Unchangeable_0.tmp";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  cpt_abort_flag = 0;
  EXPECT_EQ(select_geometry(0), nullptr);
  EXPECT_EQ(Triangles(0), 0);
  EXPECT_EQ(cpt_abort_flag, 1) << "the run stops";
  cpt_abort_flag = 0;
  EXPECT_FALSE(CaptureSwap.load_all_and_stop());
  EXPECT_TRUE(Files().empty());
}

}  // namespace
