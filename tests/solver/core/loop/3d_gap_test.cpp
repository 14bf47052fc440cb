// Gap sizes at real walls and the wall distance of fluid cells, on box
// meshes: channels, mirrors, open sides, periodic axes, and the bucket
// search against a brute-force minimum over every wall point.
#include "solver/core/loop/3d_gap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_support_blocks.h"
#include "solver/core/box_cells.h"
#include "solver/dll/s_global.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

constexpr int8_t kWall = -1, kMirror = 0, kOpening = 1;

class GapTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    free_gap_arrays();
    m_free(&wall_dist);
    LogTest::TearDown();
  }
};

// A plane channel along x, 10 mm wide in y with 10 cells across; x and z
// periodic.
SBoxCellsSetup channel(int8_t upper_wall) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  s.n[1] = 10;
  s.n[2] = 3;
  for (double& v : s.size) v = 0.001;
  s.periodic[0] = s.periodic[2] = 1;
  s.side_type[2] = kWall;
  s.side_type[3] = upper_wall;
  return s;
}

TEST_F(GapTest, ChannelGapIsItsWidthAcrossTenCells) {
  BoxCells mesh(channel(kWall));
  ASSERT_EQ(Face_frw.count, 2 * 4 * 3);
  ASSERT_EQ(calc_gap_size(), 1);
  for (int32_t g = 0; g < Face_frw.count; ++g) {
    EXPECT_NEAR(gap_size[g], 0.01, 1e-15) << g;
    EXPECT_NEAR(gap_size_n[g], 10.0, 1e-12) << g;
  }
  EXPECT_NE(log_text().find("Calculate gap size:  OK(CPU="), std::string::npos);
}

TEST_F(GapTest, MirrorSideDoublesTheGap) {
  BoxCells mesh(channel(kMirror));
  ASSERT_EQ(Face_frw.count, 4 * 3);
  ASSERT_EQ(calc_gap_size(), 1);
  for (int32_t g = 0; g < Face_frw.count; ++g) {
    EXPECT_NEAR(gap_size[g], 0.02, 1e-15);
    EXPECT_NEAR(gap_size_n[g], 20.0, 1e-12);
  }
}

// The ray leaves the domain at its second step: no gap.
TEST_F(GapTest, RayLeavingTheDomainAtItsSecondStepGivesNoGap) {
  SBoxCellsSetup s;
  s.n[1] = 2;
  s.side_type[2] = kWall;
  s.side_type[0] = s.side_type[1] = s.side_type[4] = s.side_type[5] = kMirror;
  s.side_type[3] = kOpening;
  BoxCells mesh(s);
  ASSERT_EQ(Face_frw.count, 1);
  ASSERT_EQ(calc_gap_size(), 1);
  EXPECT_EQ(gap_size[0], 0.0);
  EXPECT_EQ(gap_size_n[0], 0.0);
}

TEST_F(GapTest, NoWallFacesNeedNoArrays) {
  SBoxCellsSetup s;
  for (int8_t& t : s.side_type) t = kOpening;
  BoxCells mesh(s);
  ASSERT_EQ(calc_gap_size(), 1);
  EXPECT_EQ(gap_size, nullptr);
  EXPECT_EQ(gap_size_n, nullptr);
}

// A wall facing along a periodic axis sees no wall opposite: its ray is
// stopped instead of running around the domain for ever.
TEST_F(GapTest, RayAlongAPeriodicAxisIsCapped) {
  SBoxCellsSetup s;
  s.n[0] = 5;
  s.periodic[0] = 1;
  for (int8_t& t : s.side_type) t = kMirror;
  s.inner.push_back({2, 0, 1, kWall});
  BoxCells mesh(s);
  ASSERT_EQ(Face_frw.count, 1);
  ASSERT_EQ(calc_gap_size(), 1);
  EXPECT_TRUE(std::isfinite(gap_size[0]));
  EXPECT_GT(gap_size[0], 5.0);
}

// Two walls inside cells, facing +y, one above the other: 3.5 and 2.5 from
// the top. Marked small, the lower cell takes the gap of the larger cell
// above it; otherwise smoothing only pulls its gap towards 2.5.
TEST_F(GapTest, SmallCellTakesTheGapOfItsLargestNeighbour) {
  for (bool small : {false, true}) {
    SCOPED_TRACE(small);
    SBoxCellsSetup s;
    s.n[0] = 2;
    s.n[1] = 4;
    for (int8_t& t : s.side_type) t = kMirror;
    s.side_type[2] = s.side_type[3] = kWall;
    s.inner = {{0, 1, 1, kWall}, {2, 1, 1, kWall}};
    BoxCells mesh(s);
    if (small) {
      PartCvFluid = static_cast<double*>(m_calloc(4, sizeof(double), mem__3d_brick__brick_cv));
      PartCvFluid[0] = 0.2;
      pFCV[0]->get_center(PartCvFluid + 1);
      pFCV[0]->partial = 0;
      NF_pid = 1;
      SmallVolumeCV_arr = static_cast<uint8_t*>(m_calloc(1, 1, mem__3d_brick__brick_cv));
      SmallVolumeCV_arr[0] = 1;
    }
    ASSERT_EQ(calc_gap_size(), 1);
    m_free(&SmallVolumeCV_arr);
    const int32_t low = Face_frw.fid_map[pFCV[0]->fw[0]->fid];
    const int32_t high = Face_frw.fid_map[pFCV[2]->fw[0]->fid];
    EXPECT_EQ(gap_size[high], 2.5);
    if (small) {
      EXPECT_EQ(gap_size[low], 2.5);
    } else {
      EXPECT_GT(gap_size[low], 2.5);
      EXPECT_LT(gap_size[low], 3.5);
    }
  }
}

/* ============================ wall distance ============================ */

// The distance from every cell centre to the nearest wall point (with the
// periodic copies), computed the plain way.
std::vector<double> brute_force_wall_distance() {
  std::vector<double> out;
  for (int32_t j = 0; j < nFCV; ++j) {
    const CV* cv = pFCV[j];
    double s[3], c[3];
    cv->brick->get_sizes(s);
    cv->get_center(c);
    const FACE_W* wall = nullptr;
    for (int k = 0; k < cv->n_fw && wall == nullptr; ++k)
      if (fw_WType[cv->fw[k]->fid] < 0) wall = cv->fw[k];
    if (wall != nullptr) {
      const double* n = wall->normal;
      out.push_back(0.5 * (std::fabs(n[2]) * s[2] + std::fabs(n[1]) * s[1] + std::fabs(n[0]) * s[0]));
      continue;
    }
    double best = std::numeric_limits<double>::max();
    for (int32_t g = 0; g < Face_frw.count; ++g)
      for (int sx = -1; sx <= 1; ++sx)
        for (int sy = -1; sy <= 1; ++sy)
          for (int sz = -1; sz <= 1; ++sz) {
            const int shift[3] = {sx, sy, sz};
            double p[3];
            bool allowed = true;
            for (int a = 0; a < 3; ++a) {
              allowed = allowed && (Periodic[a] != 0 || shift[a] == 0);
              p[a] = Face_frw.faces[g]->crd[a] + shift[a] * (a_arr[2 * a + 1] - a_arr[2 * a]);
            }
            if (!allowed) continue;
            const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
            best = std::min(best, dx * dx + dy * dy + dz * dz);
          }
    out.push_back(std::sqrt(best));
  }
  return out;
}

TEST_F(GapTest, WallDistanceEqualsBruteForce) {
  struct Case {
    const char* id;
    SBoxCellsSetup setup;
  };
  std::vector<Case> cases;
  cases.push_back({"channel", channel(kWall)});
  SBoxCellsSetup corner;
  corner.n[0] = 13;
  corner.n[1] = 9;
  corner.n[2] = 7;
  corner.size[0] = 0.5;
  for (int8_t& t : corner.side_type) t = kMirror;
  corner.side_type[1] = corner.side_type[2] = kWall;
  cases.push_back({"two walls", corner});
  SBoxCellsSetup cloud = corner;
  cloud.periodic[2] = 1;
  cloud.inner = {{40, 0, 1, kWall}, {300, 2, -1, kWall}, {500, 1, 1, kWall}};
  cases.push_back({"inner walls, periodic z", cloud});
  // Walls all round: many points, and middle cells at equal distance from
  // several of them, so the search prunes on ties.
  SBoxCellsSetup closed;
  closed.n[0] = 14;
  closed.n[1] = 11;
  closed.n[2] = 9;
  closed.size[1] = 0.7;
  cases.push_back({"closed box", closed});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BoxCells mesh(c.setup);
    ASSERT_EQ(calc_wall_distance(), 1);
    const std::vector<double> expected = brute_force_wall_distance();
    for (int32_t j = 0; j < nFCV; ++j) EXPECT_EQ(wall_dist[j], expected[j]) << j;
  }
}

TEST_F(GapTest, WallDistanceWithoutWallsKeepsTheCharacteristicLength) {
  SBoxCellsSetup s;
  s.n[0] = 2;
  for (int8_t& t : s.side_type) t = kOpening;
  BoxCells mesh(s);
  mesh.record().volume = 8.0;
  ASSERT_EQ(calc_wall_distance(), 1);
  EXPECT_NEAR(wall_dist[0], 2.0, 1e-12);
  EXPECT_NEAR(wall_dist[1], 2.0, 1e-12);
  EXPECT_NE(log_text().find("Calculate wall distance: N of points: Fluid Cv=2, "
                            "Fluid Real Wall Faces(WType<0)=0 OK(CPU="),
            std::string::npos);
}

// A conversion run keeps the gap sizes (with the cells across each gap)
// and the wall distances the older file held, and measures what it lacked;
// any other run measures both.
TEST_F(GapTest, AConversionRunKeepsWhatTheOlderFileHeld) {
  struct Case {
    const char* id;
    bool detached, held;
  } cases[] = {{"conversion, values held", true, true},
               {"conversion, values lacking", true, false},
               {"calculation, values held", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    BoxCells mesh(channel(kWall));
    const int32_t n = Face_frw.count;
    const size_t from = log_text().size();
    ASSERT_TRUE(m_alloc_array_8(static_cast<uint32_t>(n), &gap_sizes, mem__3d_gap__gap_size));
    OldConversion.gap_cells.assign(static_cast<size_t>(n), 0.0);
    for (int32_t g = 0; g < n; ++g) {
      gap_sizes[g] = 0.5 + g;
      OldConversion.gap_cells[static_cast<size_t>(g)] = 7.0 + g;
    }
    ASSERT_TRUE(m_alloc_array_8(static_cast<uint32_t>(nFCV), &wall_dist, mem__3d_gap__wall_dist));
    for (int32_t j = 0; j < nFCV; ++j) wall_dist[j] = 0.25;
    OldConversion.gap_sizes = OldConversion.wall_distances = c.held;
    DetachedRun = c.detached;
    const bool kept = c.detached && c.held;
    ASSERT_EQ(take_older_gap_sizes(), 1);
    ASSERT_EQ(calc_gap_size(), 1);
    ASSERT_EQ(calc_wall_distance(), 1);
    DetachedRun = false;
    const std::string text = log_text().substr(from);
    EXPECT_EQ(text.find("Calculate gap size") == std::string::npos, kept) << text;
    EXPECT_EQ(text.find("Calculate wall distance") == std::string::npos, kept) << text;
    ASSERT_NE(gap_size, nullptr);
    for (int32_t g = 0; g < n; ++g) {
      EXPECT_NEAR(gap_size[g], kept ? 0.5 + g : 0.01, 1e-15) << g;
      EXPECT_NEAR(gap_size_n[g], kept ? 7.0 + g : 10.0, 1e-12) << g;
    }
    for (int32_t j = 0; j < nFCV; ++j) {
      if (kept) EXPECT_EQ(wall_dist[j], 0.25) << j;
      else EXPECT_LT(wall_dist[j], 0.006) << j;
    }
    m_free(&gap_sizes);
    OldConversion = SOldConversion{};
    free_gap_arrays();
    m_free(&wall_dist);
  }
}

}  // namespace
