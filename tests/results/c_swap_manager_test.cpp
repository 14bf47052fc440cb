// The geometry swap manager and the solver's swap files: what is written,
// freed and read back when the geometry changes, and which files are ever
// touched. The manager swaps only when memory is short: the fixture makes
// it short by a reserve capped below its size.
#include "common/results/c_swap_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/slv_swap_files.h"
#include "common/services/mem_reserve.h"
#include "platform/win/tempdir.h"
#include "support/box_mesh.h"

namespace {

namespace fs = std::filesystem;

std::string g_log;
void capture(const char* text) { g_log += text; }

// A kind of the test: one int per geometry, counted calls.
struct SCounted {
  int32_t values[3] = {10, 11, 12};
  int writes = 0, reads = 0, clears = 0;
} g_kind;

bool counted_write(CFldFile* file, int32_t g) {
  ++g_kind.writes;
  return file->int_write(&g_kind.values[g], 1) == 1;
}
bool counted_read(CFldFile* file, int32_t g) {
  ++g_kind.reads;
  return file->int_read(&g_kind.values[g], 1) == 1;
}
void counted_clear(int32_t g) {
  ++g_kind.clears;
  g_kind.values[g] = -1;
}

class CSwapManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_kind = SCounted{};
    mesh_set_log_sink(capture);
    zstream_reset();
    ShortMemory();
  }
  void TearDown() override {
    m_free_reserve_heap();
    unsetenv("TEVLOR_MEMORY_RESERVE");
    SwapManager.End();
    testsupport::free_box_mesh();
    zstream_reset();
    mesh_set_log_sink(nullptr);
  }
  // A reserve of 1000 cells capped at one byte.
  static void ShortMemory() {
    m_free_reserve_heap();
    setenv("TEVLOR_MEMORY_RESERVE", "1", 1);
    m_reserve_heap_for(1000);
    ASSERT_TRUE(m_memory_short());
  }
  // A whole reserve, or none.
  static void MemoryToSpare() {
    m_free_reserve_heap();
    unsetenv("TEVLOR_MEMORY_RESERVE");
    ASSERT_FALSE(m_memory_short());
  }
  // A manager of one unchangeable test kind over three geometries.
  int32_t counted_manager(CSwapManagerBase& m, bool enabled = true) {
    const int32_t kind = m.Register(counted_read, counted_write, counted_clear, false);
    m.Create(qv::private_temp_folder(), enabled, 3);
    m.SetPermits(7, -1, -1);
    m.SetRequests(7, -1, -1);
    return kind;
  }
};

TEST_F(CSwapManagerTest, SwitchToTheCurrentGeometryDoesNothing) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  EXPECT_TRUE(m.SwitchFrom(1, 1));
  Geometries.current = 2;
  EXPECT_TRUE(m.Switch(2));
  EXPECT_TRUE(m.Save(2));
  Geometries.current = 0;
  EXPECT_EQ(g_kind.writes + g_kind.reads + g_kind.clears, 0);
}

TEST_F(CSwapManagerTest, DisabledManagerRegistersNothingAndAlwaysSwitches) {
  CSwapManagerBase m;
  EXPECT_EQ(m.Register(counted_read, counted_write, counted_clear, true), -1);
  m.Create(qv::private_temp_folder(), false, 3);
  EXPECT_TRUE(m.SwitchFrom(0, 2));
}

TEST_F(CSwapManagerTest, RequestsForAllGeometriesKeepThePermits) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  const int32_t kind = counted_manager(m);
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  EXPECT_EQ(g_kind.writes, 1);
  m.SetRequests(SWAP_READ, kind, -1);  // reading only, everywhere
  ASSERT_TRUE(m.SwitchFrom(1, 0));
  EXPECT_EQ(g_kind.writes, 1);  // geometry 1 neither written
  EXPECT_EQ(g_kind.clears, 1);  // nor freed
  EXPECT_EQ(g_kind.reads, 1);   // and geometry 0 read back: still permitted
  EXPECT_EQ(g_kind.values[0], 10);
}

TEST_F(CSwapManagerTest, DataLeaveAndComeBack) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  EXPECT_EQ(g_kind.values[0], -1);  // written, then freed
  EXPECT_FALSE(m.IsLoaded(0, 0));
  ASSERT_TRUE(m.SwitchFrom(1, 0));
  EXPECT_EQ(g_kind.values[0], 10);
  EXPECT_TRUE(m.IsLoaded(0, 0));
}

// With memory to spare a switch writes, frees and reads nothing, whether a
// whole reserve is held or none is asked for; data swapped out while
// memory was short still come back, and the geometry left stays.
TEST_F(CSwapManagerTest, WithMemoryToSpareOnlySwappedDataMove) {
  for (const bool reserve : {false, true}) {
    SCOPED_TRACE(reserve ? "whole reserve" : "no reserve");
    g_kind = SCounted{};
    CSwapManagerBase m;
    m.m_enabled = 1;
    counted_manager(m);
    MemoryToSpare();
    if (reserve) {
      m_reserve_heap_for(1000);
      ASSERT_FALSE(m_memory_short());
    }
    ASSERT_TRUE(m.SaveUnchangeableOnce());
    ASSERT_TRUE(m.SwitchFrom(0, 1));
    ASSERT_TRUE(m.SwitchFrom(1, 2));
    EXPECT_EQ(g_kind.writes + g_kind.reads + g_kind.clears, 0);
    EXPECT_FALSE(fs::exists(m.UnchangeableFileName(0)));
    EXPECT_TRUE(m.IsLoaded(0, 0) && m.IsLoaded(1, 0));

    ShortMemory();
    ASSERT_TRUE(m.SwitchFrom(2, 0));  // geometry 2 goes to disk
    EXPECT_EQ(g_kind.values[2], -1);
    MemoryToSpare();
    ASSERT_TRUE(m.SwitchFrom(0, 2));  // and comes back; geometry 0 stays
    EXPECT_EQ(g_kind.values[2], 12);
    EXPECT_EQ(g_kind.values[0], 10);
    EXPECT_EQ(g_kind.writes, 1);
    EXPECT_EQ(g_kind.clears, 1);
    EXPECT_EQ(g_kind.reads, 1);
    m.Clear();
  }
}

TEST_F(CSwapManagerTest, WriteOnceWritesTheUnchangeableFileOnce) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  m.m_write_once = 1;
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  ASSERT_TRUE(m.SwitchFrom(1, 0));
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  EXPECT_EQ(g_kind.writes, 2);  // geometry 0 once, geometry 1 once
}

TEST_F(CSwapManagerTest, SavedOnceTheUnchangeableDataAreWrittenAgainOnlyWhenTheirFileIsGone) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  ASSERT_TRUE(m.SaveUnchangeableOnce());
  EXPECT_EQ(g_kind.writes, 1);
  EXPECT_TRUE(fs::exists(m.UnchangeableFileName(0)));
  ASSERT_TRUE(m.SwitchFrom(0, 1));  // geometry 0's file is there: not written again
  EXPECT_EQ(g_kind.writes, 1);
  ASSERT_TRUE(m.SwitchFrom(1, 0));  // geometry 1 had none yet
  EXPECT_EQ(g_kind.writes, 2);
  unlink(m.UnchangeableFileName(0).c_str());
  ASSERT_TRUE(m.SwitchFrom(0, 2));
  EXPECT_EQ(g_kind.writes, 3);
  EXPECT_TRUE(fs::exists(m.UnchangeableFileName(0)));
}

TEST_F(CSwapManagerTest, MissingFileFailsTheSwitchAndKeepsTheTables) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  unlink(m.UnchangeableFileName(0).c_str());
  EXPECT_FALSE(m.SwitchFrom(1, 0));
  EXPECT_NE(g_log.find("Swap manager error: can not save data for geometry 0\n"), std::string::npos) << g_log;
}

TEST_F(CSwapManagerTest, DataOfAFailedSwitchAreNotOverwritten) {
  CSwapManagerBase m;
  m.m_enabled = 1;
  counted_manager(m);
  ASSERT_TRUE(m.SwitchFrom(0, 1));
  ASSERT_TRUE(m.SwitchFrom(1, 2));
  unlink(m.UnchangeableFileName(1).c_str());
  EXPECT_FALSE(m.SwitchFrom(2, 1));  // geometry 2 went to disk, geometry 1 cannot come back
  EXPECT_EQ(g_kind.values[2], -1);
  ASSERT_TRUE(m.SwitchFrom(2, 0));   // the mesh still shows geometry 2: its file is kept
  ASSERT_TRUE(m.SwitchFrom(0, 2));
  EXPECT_EQ(g_kind.values[2], 12);
}

// Every ray of geometry g, its crossings as raw bytes, in line order.
std::string rays_of(int32_t g) {
  std::string text;
  xsl_activate_geometry(g);
  for (int a = 0; a < 3; ++a)
    for (int32_t u = 0; u < xsl.n[(a + 1) % 3]; ++u)
      for (int32_t v = 0; v < xsl.n[(a + 2) % 3]; ++v) {
        int32_t idx[3] = {0, 0, 0};
        idx[(a + 1) % 3] = u;
        idx[(a + 2) % 3] = v;
        const xs* ray = xsl_find_line(idx, a);
        if (ray == nullptr) continue;
        text += std::to_string(a) + ":" + std::to_string(u) + "," + std::to_string(v) + ":";
        text.append(reinterpret_cast<const char*>(ray->x), sizeof(double) * ray->n);  // the bytes themselves
      }
  return text;
}

void two_solids() {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = 6;
  setup.geometries = 2;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double centre[3] = {0.5, 0.45, 0.55};
  testsupport::add_solid_sphere(0, centre, 0.3);
  const double box[6] = {0.1, 0.6, 0.2, 0.9, 0.3, 0.7};
  testsupport::add_solid_box(1, box);
}

TEST_F(CSwapManagerTest, GeometrySwitchRestoresTheRowsExactly) {
  two_solids();
  const std::string rows0 = rays_of(0), rows1 = rays_of(1);
  xsl_activate_geometry(0);
  ASSERT_TRUE(SwapManager.Init(true));
  SwapManager.SetPermits(7, -1, -1);
  SwapManager.SetRequests(7, -1, -1);
  ASSERT_NE(select_geometry(1), nullptr);
  EXPECT_EQ(Geometries.pGeom[0].sparse[0], nullptr);  // geometry 0's rows went to disk
  EXPECT_EQ(rays_of(1), rows1);
  ASSERT_NE(select_geometry(0), nullptr);
  EXPECT_EQ(rays_of(0), rows0);
  SwapManager.End();
  EXPECT_FALSE(fs::exists(SwapManager.ChangeableFileName(0)));
}

TEST_F(CSwapManagerTest, SwapFilesRoundTripAndLeaveTheUsersFilesAlone) {
  two_solids();
  const std::string rows = rays_of(0) + rays_of(1);
  char pattern[] = "/tmp/swap_projectXXXXXX";
  const fs::path project = mkdtemp(pattern);
  std::ofstream(project / "notes.swp") << "mine";
  std::ofstream(project / "keep.tmp") << "mine too";

  EXPECT_EQ(SwapArrays4(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
  EXPECT_EQ(Geometries.pGeom[1].sparse[2], nullptr);
  std::ifstream in(swap_file_path(4), std::ios::binary);
  char code[2] = {};
  in.read(code, 2);
  EXPECT_EQ(code[0], 0x64);
  EXPECT_EQ(code[1], 0x00);
  EXPECT_EQ(SwapArrays4(SWAP_ARRAYS_LOAD | SWAP_ARRAYS_FREE), 1);  // load with free: nothing
  EXPECT_EQ(SwapArrays4(SWAP_ARRAYS_LOAD | SWAP_ARRAYS_DELETE), 1);
  EXPECT_EQ(rays_of(0) + rays_of(1), rows);
  EXPECT_FALSE(fs::exists(swap_file_path(4)));
  EXPECT_EQ(SwapArrays3(SWAP_ARRAYS_SAVE), 1);  // no per-face radiation values: no file
  EXPECT_FALSE(fs::exists(swap_file_path(3)));

  ASSERT_TRUE(SwapManager.Init(true));
  SwapManager.SetPermits(7, -1, -1);
  SwapManager.SetRequests(7, -1, -1);
  ASSERT_NE(select_geometry(1), nullptr);
  SwapManager.End();
  delete_swap_files();
  EXPECT_TRUE(fs::exists(project / "notes.swp"));
  EXPECT_TRUE(fs::exists(project / "keep.tmp"));
  fs::remove_all(project);
}

TEST_F(CSwapManagerTest, DamagedSwapFileIsRefused) {
  two_solids();
  ASSERT_EQ(SwapArrays4(SWAP_ARRAYS_SAVE), 1);  // saved, still in memory
  {
    std::fstream f(swap_file_path(4), std::ios::in | std::ios::out | std::ios::binary);
    f.write("\x01\x00", 2);  // not the swap format code
  }
  EXPECT_EQ(SwapArrays4(SWAP_ARRAYS_LOAD), 0);
  delete_swap_files();
}

}  // namespace
