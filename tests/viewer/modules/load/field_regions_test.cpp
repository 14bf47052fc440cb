// The per-region substance table of a field loaded into this process: made
// from the file's fluids at each load, released with the results, and
// neither left stale nor leaked by loads, reloads and releases in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "results/substances_block.h"
#include "support/field_fixture.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

namespace fs = std::filesystem;

class FieldRegionSubstances : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_regions_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    plain_ = testsupport::write_field_file((dir_ / "plain.fld").string());
    ASSERT_FALSE(plain_.empty());
    // The same results with two fluids, the region naming the second.
    fluids_ = (dir_ / "fluids.fld").string();
    fs::copy_file(plain_, fluids_);
    const std::vector<unsigned char> block = resultstest::substances_block(false, 2, 0, {{1}});
    std::ofstream(fluids_, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
    m_alloc_destroy_watcher();
    m_alloc_create_watcher();
    MemTrackingSwitch = 1;
  }
  void TearDown() override {
    FreeMemory();
    MemTrackingSwitch = 0;
    m_alloc_destroy_watcher();
    SetProjectData(nullptr);
    project_->Release();
    fs::remove_all(dir_);
  }
  static bool Load(const std::string& field) {
    const std::u16string wide(field.begin(), field.end());
    return LoadFlowField(wide.c_str()) == 1;
  }
  // The bytes the tables asked for: the heap's own block sizes vary with
  // which free chunk it hands out, so a reload may hold more or less.
  static uint32_t TableBytes() {
    uint32_t requested = 0;
    for (const auto& [block, size] : MemWatcher->Stat(mem_owner_index(mem__substance__FSubdomainSubst)).blocks)
      requested += size;
    return requested;
  }

  fs::path dir_;
  std::string plain_, fluids_;
  viewertest::FolderProject* project_ = nullptr;
};

// Each load of the file with fluids gives the region a table into the
// fluids just read; a file without fluids, and a release, leave none.
TEST_F(FieldRegionSubstances, EachLoadMakesTheTableAndEachReleaseDropsIt) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Load(fluids_));
    ASSERT_EQ(nFSubst, 2);
    ASSERT_NE(FSubdomainSubst, nullptr);
    ASSERT_NE(FSubdomainSubst[0], nullptr);
    EXPECT_EQ(FSubdomainSubst[0][0], &FSubst[0]);
    EXPECT_EQ(FSubdomainSubst[0][1], &FSubst[1]);
    EXPECT_GT(TableBytes(), 0u);
    if (round == 1) {
      // Loaded again over itself: the old table goes before the new one.
      const uint32_t once = TableBytes();
      ASSERT_TRUE(Load(fluids_));
      EXPECT_EQ(TableBytes(), once);
    }
    ASSERT_TRUE(Load(plain_));
    EXPECT_EQ(FSubdomainSubst, nullptr);
    EXPECT_EQ(TableBytes(), 0u);
    ASSERT_TRUE(Load(fluids_));
    ASSERT_NE(FSubdomainSubst, nullptr);
    FreeMemory();
    EXPECT_EQ(FSubdomainSubst, nullptr);
    EXPECT_EQ(FSubst, nullptr);
    EXPECT_EQ(TableBytes(), 0u);
  }
}

}  // namespace
