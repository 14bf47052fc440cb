// Initial conditions on bodies: with several fluid subdomains a condition
// on a whole body covers the one subdomain holding most of it; the cells a
// condition covers take their initial state.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace {

// Four cells in a row, two subdomains of two cells each; every cell holds
// 1 m^3.
class VolumeInitialData : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 4;
    setup.ff_plane = 2;
    box_ = std::make_unique<coretest::BoxCells>(setup);
    nCV_fluid = nFCV;
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
  }
  void TearDown() override {
    InitialConditionBodies.Create(0);
    delete g_pProjectData;
    g_pProjectData = nullptr;
    nCV_fluid = 0;
    box_.reset();
  }
  // Body b covers cell c with volume v, for every (b, c, v) given.
  void Map(const std::vector<std::vector<double>>& covers, int16_t whole_body) {
    InitialConditionBodies.Create(2);
    for (int32_t b = 0; b < 2; ++b) InitialConditionBodies[b].value = whole_body;
    std::vector<VOLUME_ID> records(static_cast<size_t>(nFCV), VOLUME_ID{});
    std::vector<std::vector<int32_t>> ids(records.size());
    std::vector<std::vector<double>> volumes(records.size());
    for (const auto& cover : covers) {
      const auto c = static_cast<size_t>(cover[1]);
      ids[c].push_back(static_cast<int32_t>(cover[0]));
      volumes[c].push_back(cover[2]);
    }
    std::vector<VOLUME_ID*> lists(records.size(), nullptr);
    for (size_t c = 0; c < records.size(); ++c) {
      if (ids[c].empty()) continue;
      records[c].body_id = ids[c].data();
      records[c].v = volumes[c].data();
      records[c].count = static_cast<int32_t>(ids[c].size());
      lists[c] = &records[c];
    }
    ASSERT_TRUE(map().Build(lists.data(), nFCV, false));
  }
  CVolumeIdMap& map() { return g_pProjectData->initialConditionMap; }
  // The volume of body b in cell c, -1 without an entry.
  double Volume(int32_t b, int32_t c) {
    const int32_t* ids = nullptr;
    const double* values = nullptr;
    const int32_t n = map().GetCellRange(c, &ids, &values, nullptr, false);
    for (int32_t e = 0; e < n; ++e)
      if (ids[e] == b) return values[e];
    return -1.0;
  }

  std::unique_ptr<coretest::BoxCells> box_;
};

TEST_F(VolumeInitialData, AWholeBodyFillsTheSubdomainHoldingMostOfIt) {
  const struct {
    const char* name;
    std::vector<std::vector<double>> covers;
    std::vector<double> expected;  // body 0 in cells 0..3
  } cases[] = {
      {"60 % in the second", {{0, 1, 0.4}, {0, 2, 0.6}}, {-1.0, 0.0, 0.6, 1.0}},
      {"60 % in the first", {{0, 0, 0.6}, {0, 3, 0.4}}, {0.6, 1.0, -1.0, 0.0}},
      {"a tie goes to the later", {{0, 1, 0.5}, {0, 2, 0.5}}, {-1.0, 0.0, 0.5, 1.0}},
      {"in no cell", {{1, 0, 0.2}}, {-1.0, -1.0, -1.0, -1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map(c.covers, 1);
    ASSERT_TRUE(restrict_to_one_subdomain(&map()));
    for (int32_t cell = 0; cell < 4; ++cell) EXPECT_EQ(Volume(0, cell), c.expected[static_cast<size_t>(cell)]) << cell;
  }
}

// A condition on faces of a body (value 0) keeps its geometric extent.
TEST_F(VolumeInitialData, APartialBodyKeepsItsExtent) {
  Map({{0, 1, 0.4}, {0, 2, 0.6}, {1, 3, 0.3}}, 0);
  ASSERT_TRUE(restrict_to_one_subdomain(&map()));
  const double expected[4] = {-1.0, 0.4, 0.6, -1.0};
  for (int32_t cell = 0; cell < 4; ++cell) EXPECT_EQ(Volume(0, cell), expected[cell]) << cell;
  EXPECT_EQ(Volume(1, 3), 0.3);
}

// Only the cells a condition covers take a new state.
TEST_F(VolumeInitialData, OnlyCoveredCellsTakeTheirState) {
  Map({{0, 1, 0.5}}, 0);
  for (int g = 0; g < 2; ++g) box_->record(g).n_total = box_->record(g).n_copied = 8;
  for (int32_t c = 0; c < 4; ++c)
    for (int k = 0; k < 8; ++k) pFCV[c]->U[k] = pFCV[c]->Us[k] = -7.0;
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(ApplyVolumeInitialData(pFCV[c]), 1);
  EXPECT_NE(pFCV[1]->U[0], -7.0);
  EXPECT_NE(pFCV[1]->Us[0], -7.0);
  for (int32_t c : {0, 2, 3}) EXPECT_EQ(pFCV[c]->U[0], -7.0) << c;
}

}  // namespace
