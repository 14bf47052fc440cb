// The solver's cell numbering in octree order on box meshes, and the
// variable numbering of the subdomains.
#include "solver/core/flow/cv_geom_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/numbered_box.h"
#include "solver/core/refined_cells.h"

namespace {

using coretest::BoxCells;
using coretest::NumberedBox;
using coretest::SBoxCellsSetup;

// The Z-order key of a base position: bits of x, y, z interleaved.
uint64_t z_order(int32_t i, int32_t j, int32_t k) {
  uint64_t key = 0;
  for (int bit = 0; bit < 11; ++bit)
    key |= (uint64_t(i >> bit & 1) << (3 * bit)) | (uint64_t(j >> bit & 1) << (3 * bit + 1)) |
           (uint64_t(k >> bit & 1) << (3 * bit + 2));
  return key;
}

class CvGeomInitTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    SolidOnlyRun = 0;
    LogTest::TearDown();
  }
};

TEST_F(CvGeomInitTest, UniformCubeNumbersInOctreeOrder) {
  NumberedBox box(4, 4, 4);
  ASSERT_EQ(box.result(), 1);
  struct {
    int32_t i, j, k, id;
  } const cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 2}, {1, 1, 1, 7}, {2, 0, 0, 8}, {0, 2, 0, 16},
                     {1, 1, 2, 35}, {3, 3, 3, 63}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << "," << c.j << "," << c.k);
    EXPECT_EQ(box.id(c.i, c.j, c.k), c.id);
    EXPECT_EQ(pFCV[c.id], box.cell(c.i, c.j, c.k));
  }
  EXPECT_NE(log_text().find("\nNumerate fluid cv's: 64 control volumes\n"), std::string::npos);
  // The property stores of a step find each fluid cell by its number.
  EXPECT_EQ(CellTable, pFCV);
  EXPECT_EQ(nCellTable, 64);
}

// Grids that are not power-of-two cubes keep the Z order of the enclosing
// cube, with the cells outside it left out.
TEST_F(CvGeomInitTest, UnevenGridsFollowTheEnclosingCube) {
  const int32_t grids[][3] = {{3, 2, 5}, {1, 1, 1}, {7, 1, 1}, {1, 6, 3}, {5, 5, 2}};
  for (const auto& g : grids) {
    SCOPED_TRACE(testing::Message() << g[0] << "x" << g[1] << "x" << g[2]);
    NumberedBox box(g[0], g[1], g[2]);
    ASSERT_EQ(box.result(), 1);
    std::vector<std::pair<uint64_t, CV*>> expected;
    for (int32_t k = 0; k < g[2]; ++k)
      for (int32_t j = 0; j < g[1]; ++j)
        for (int32_t i = 0; i < g[0]; ++i) expected.push_back({z_order(i, j, k), box.cell(i, j, k)});
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(static_cast<size_t>(nFCV), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
      EXPECT_EQ(pFCV[n], expected[n].second);
      EXPECT_EQ(pFCV[n]->id, static_cast<int32_t>(n));
    }
  }
}

// A refined base brick numbers its children depth first, in child order,
// at the place of the brick itself.
TEST_F(CvGeomInitTest, RefinedBricksNumberTheirChildrenInPlace) {
  const int32_t n[3] = {4, 4, 4};
  coretest::RefinedCells cells(n, {{1, 1, 1}});
  EXPECT_EQ(nFCV, 71);
  EXPECT_EQ(cells.id(0, 1, 1), 6);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(cells.id(1, 1, 1, c), 7 + c) << c;
  EXPECT_EQ(cells.id(2, 0, 0), 15);
  EXPECT_EQ(cells.id(3, 3, 3), 70);
}

TEST_F(CvGeomInitTest, SolidOnlyRunKeepsTheFluidTable) {
  SolidOnlyRun = 1;
  NumberedBox box(2, 2, 2);
  EXPECT_EQ(box.result(), 1);
  EXPECT_EQ(pFCV, nullptr);
  EXPECT_NE(log_text().find("Numerate fluid cv's:"), std::string::npos);
}

// More cells in the bricks than the caller counted stops the walk instead
// of writing past the table.
TEST_F(CvGeomInitTest, MoreCellsThanCountedFails) {
  SBoxCellsSetup s;
  s.n[0] = s.n[1] = 2;
  BoxCells cells(s);
  pFCV = nullptr;
  nFCV = 3;
  EXPECT_EQ(numerate_fluid_cvs(), 0);
  EXPECT_NE(log_text().find("Error in set_nCell_mg()"), std::string::npos);
  m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
}

TEST_F(CvGeomInitTest, InvalidModeIsRefused) {
  SBoxCellsSetup s;
  BoxCells cells(s);
  SNumberingWalk walk;
  int depth = 0;
  EXPECT_EQ(set_nCell_mg(cells.cell(0, 0, 0)->brick, &walk, 3, &depth), 0);
  EXPECT_NE(log_text().find("Error in set_nCell_mg(): invalid value of T\n"), std::string::npos);
}

// ---- variable numbering ----

struct SubdomCounts {
  int32_t vars, turb, species;
};

class SubdomainNumberingTest : public testsupport::LogTest {
 protected:
  void Define(const std::vector<SubdomCounts>& counts) {
    records_.assign(counts.size(), SUBDOMAIN{});
    for (size_t k = 0; k < counts.size(); ++k) {
      records_[k].index = static_cast<int32_t>(k);
      records_[k].n_active = counts[k].vars;
      records_[k].n_turb = counts[k].turb;
      records_[k].NC = counts[k].species;
    }
    Subdom = records_.data();
    nSubdom = static_cast<int32_t>(records_.size());
    result_ = define_subdomain_numbering();
  }
  void TearDown() override {
    free_subdomain_numbering();
    // The counts a layout of many variables left would size the next
    // mesh's cell states past what they hold.
    nTurbPar = nSpecPar = nFlowPar = 0;
    iSpecPar0 = nBasePar = 6;
    Subdom = nullptr;
    nSubdom = 0;
    LogTest::TearDown();
  }
  std::vector<SUBDOMAIN> records_;
  int result_ = -1;
};

// Subdomain 0: turbulence and three components; 1: laminar, one component;
// 2: laminar, two components.
TEST_F(SubdomainNumberingTest, SkipsAndShiftsPerSubdomain) {
  Define({{13, 2, 3}, {8, 0, 1}, {9, 0, 2}});
  ASSERT_EQ(result_, 1);
  EXPECT_EQ(nTurbPar, 2);
  EXPECT_EQ(nSpecPar, 3);
  EXPECT_EQ(iSpecPar0, 8);
  struct {
    int32_t par;
    int32_t skip[3];
    int32_t shift[3];
  } const cases[] = {
      {0, {0, 0, 0}, {0, 0, 0}},    {5, {0, 0, 0}, {0, 0, 0}},    {6, {0, 1, 1}, {0, 0, 0}},
      {7, {0, 1, 1}, {0, 0, 0}},    {8, {0, 1, 0}, {0, 2, 2}},    {9, {0, 1, 0}, {0, 2, 2}},
      {10, {0, 1, 1}, {0, 2, 2}},   {11, {0, 0, 0}, {0, 4, 3}},   {24, {0, 0, 0}, {0, 4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.par);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(skip_domain[c.par][k], c.skip[k]) << "subdomain " << k;
      EXPECT_EQ(glob_to_loc[c.par][k], c.shift[k]) << "subdomain " << k;
    }
  }
  EXPECT_EQ(nFlowPar, 13);
}

TEST_F(SubdomainNumberingTest, TooManyVariablesAreRefused) {
  Define({{30, 2, 18}});
  EXPECT_EQ(result_, 0);
  EXPECT_NE(log_text().find("Error in define_subdomain_numbering()"), std::string::npos);
  EXPECT_EQ(skip_domain[0], nullptr);
  Define({{25, 2, 17}});
  EXPECT_EQ(result_, 1);
}

}  // namespace
