// The velocity scale and reference pressure of the fluid subdomains over
// box cells: gravity, inlet velocities and pressure openings, groups joined
// by fluid/fluid faces, kept values, relative pressures and compressible
// runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_gaspar_comp.h"
#include "solver/core/core_fixture.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_bcscan.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

// Face conditions by the face's wall type: 1 a velocity of 3 m/s along x,
// 2 a pressure of 100 Pa, 3 a pressure of 150 Pa (density 2 at both).
int32_t scripted_condition(const FACE_W* face, double values[FACE_BC_VALUES]) {
  for (int32_t i = 0; i < FACE_BC_VALUES; ++i) values[i] = 0.0;
  switch (fw_WType[face->fid]) {
    case 1:
      values[1] = 3.0;
      return 3;
    case 2:
    case 3:
      values[0] = fw_WType[face->fid] == 2 ? 100.0 : 150.0;
      values[4] = 2.0;
      return 4;
    default:
      return 127;
  }
}

// A row of n cells along x whose cells from x index `plane` on form a
// second subdomain behind fluid/fluid faces.
SBoxCellsSetup two_subdomains(int32_t n, int32_t plane) {
  SBoxCellsSetup setup;
  setup.n[0] = n;
  setup.ff_plane = plane;
  return setup;
}

class VelocityScale : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(a_arr, a_arr + A_ARR_SIZE, 0.0);
    std::fill(I_arr, I_arr + I_ARR_SIZE, 0);
    FlowServices.face_bc_values = scripted_condition;
    CurrentIteration = 0;
    CompressibleRun = 0;
    RelativePressure = 0;
  }
  void TearDown() override {
    FlowServices.face_bc_values = nullptr;
    RelativePressure = 0;
    CompressibleRun = 0;
    // The settings the cases set (gravity on, the domain's size) end here.
    std::fill(a_arr, a_arr + A_ARR_SIZE, 0.0);
    std::fill(I_arr, I_arr + I_ARR_SIZE, 0);
  }
  // Every cell: density rho, velocity u along x, pressure p.
  static void fill_cells(double rho, double u, double p) {
    for (int32_t c = 0; c < nFCV; ++c) {
      pFCV[c]->U[0] = p;
      pFCV[c]->U[1] = rho * u;
      pFCV[c]->U[4] = rho;
    }
  }
};

TEST_F(VelocityScale, ScaleFromTheStrongestDriver) {
  const struct {
    const char* id;
    int8_t x_low, x_high;  // wall types of the two x sides
    double u;              // initial velocity, m/s
    double rho;            // initial density, kg/m^3
    double gravity_y;      // m/s^2, with gravity on when not 0
    double mws;
  } cases[] = {
      {"closed cavity at rest", 0, 0, 0.0, 1.0, 0.0, 0.25},
      {"gravity in a 1 m cube", 0, 0, 0.0, 1.0, -9.81, 0.25 * std::sqrt(0.2 * 9.81)},
      {"initial velocity", 0, 0, 0.5, 998.2, -9.81, 0.125},
      {"inlet faster than the field", 1, 0, 1.0, 1.0, 0.0, 0.75},
      {"two pressure openings", 2, 3, 0.0, 4.0, 0.0, 0.25 * std::sqrt(2.0 * 50.0 / 2.0)},
      {"cells of density 0", 0, 0, 0.0, 0.0, 0.0, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SBoxCellsSetup setup;
    setup.n[0] = 2;
    setup.side_type[0] = c.x_low;
    setup.side_type[1] = c.x_high;
    BoxCells box(setup);
    a_arr[1] = a_arr[3] = a_arr[5] = 1.0;  // a 1 m cube whatever the cells
    I_arr[98] = c.gravity_y != 0.0;
    a_arr[235] = c.gravity_y;
    fill_cells(c.rho, c.u, 0.0);
    ASSERT_EQ(EstimateVelocityScale(), 1);
    EXPECT_NEAR(box.record().MWS, c.mws, 1e-12);
  }
}

TEST_F(VelocityScale, TheAcceptanceFigureOfTheCube) {
  BoxCells box(SBoxCellsSetup{});
  I_arr[98] = 1;
  a_arr[235] = -9.81;
  fill_cells(1.0, 0.0, 0.0);
  EstimateVelocityScale();
  EXPECT_NEAR(box.record().MWS, 0.35018, 5e-6);
}

// Subdomains joined by fluid/fluid faces share the scale and the mean
// pressure of their cells.
TEST_F(VelocityScale, JoinedSubdomainsShareScaleAndPressure) {
  BoxCells box(two_subdomains(4, 2));
  fill_cells(1.0, 0.0, 10.0);
  pFCV[0]->U[1] = 2.0;  // 2 m/s in the first subdomain only
  pFCV[3]->U[0] = 50.0;
  std::vector<SubdomainGroup> groups;
  GroupFluidSubdomains(&groups);
  ASSERT_EQ(groups, (std::vector<SubdomainGroup>{{0, 1}}));
  EstimateVelocityScale();
  EXPECT_DOUBLE_EQ(box.record(0).MWS, 0.5);
  EXPECT_DOUBLE_EQ(box.record(1).MWS, 0.5);
  EXPECT_DOUBLE_EQ(box.record(0).P_ref, 20.0);
  EXPECT_DOUBLE_EQ(box.record(1).P_ref, 20.0);
}

// Groups merge transitively and keep the order of their first subdomain.
TEST_F(VelocityScale, GroupsMergeInOrder) {
  coretest::CellList cells({0, 1, 2, 3}, 4);
  const int32_t pairs[][2] = {{1, 3}, {2, 0}};  // side-1 cell, far cell
  std::vector<FACE_W> faces(2);
  for (size_t f = 0; f < faces.size(); ++f) {
    faces[f].fid = static_cast<int32_t>(f);
    faces[f].r_cv = &cells.cell(pairs[f][0]);
    faces[f].l_cv = &cells.cell(pairs[f][1]);
  }
  Fw_total = faces.data();
  nFw_total = 2;
  for (int32_t& v : Fw_table) v = 0;
  Fw_table[5 + FW_KIND_FF] = 2;
  std::vector<SubdomainGroup> groups;
  GroupFluidSubdomains(&groups);
  Fw_total = nullptr;
  nFw_total = 0;
  Fw_table[5 + FW_KIND_FF] = 0;
  EXPECT_EQ(groups, (std::vector<SubdomainGroup>{{0, 2}, {1, 3}}));
}

// The reference density of buoyancy and of the hydrostatic pressure: the
// smallest density of the group's cells and pressure openings, given to
// every member; one that a results file restored is kept.
TEST_F(VelocityScale, ReferenceDensityIsTheGroupsSmallestDensity) {
  {
    BoxCells box(two_subdomains(4, 2));
    fill_cells(998.2, 0.0, 0.0);
    pFCV[3]->U[4] = 997.0;
    EstimateVelocityScale();
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(box.record(s).rho_ref, 997.0) << s;
      EXPECT_EQ(box.record(s).RefDensity2, 997.0) << s;
      EXPECT_EQ(box.record(s).RefDensity3, 997.0) << s;
    }
  }
  {
    BoxCells box(two_subdomains(4, 2));
    fill_cells(998.2, 0.0, 0.0);
    box.record(1).rho_ref = box.record(1).RefDensity2 = 990.0;
    EstimateVelocityScale();
    EXPECT_EQ(box.record(0).rho_ref, 998.2);
    EXPECT_EQ(box.record(1).rho_ref, 990.0);
  }
  {
    SBoxCellsSetup open;
    open.n[0] = 2;
    open.side_type[0] = 2;  // a pressure opening whose fluid has density 2
    BoxCells box(open);
    fill_cells(4.0, 0.0, 0.0);
    EstimateVelocityScale();
    EXPECT_EQ(box.record().rho_ref, 2.0);
  }
}

// A scale or pressure already set (a continued run) is kept; relative
// pressures are taken against the reference.
TEST_F(VelocityScale, KeptValuesAndRelativePressures) {
  BoxCells box(SBoxCellsSetup{});
  fill_cells(1.0, 4.0, 101325.0);
  box.record().MWS = 7.0;
  box.record().P_ref = 100000.0;
  RelativePressure = 1;
  EstimateVelocityScale();
  EXPECT_EQ(box.record().MWS, 7.0);
  EXPECT_EQ(box.record().P_ref, 100000.0);
  EXPECT_DOUBLE_EQ(pFCV[0]->U[0], 1325.0);

  box.record().MWS = 0.0;
  box.record().P_ref = 0.0;
  fill_cells(1.0, 4.0, 101325.0);
  EstimateVelocityScale();
  EXPECT_DOUBLE_EQ(box.record().MWS, 1.0);
  EXPECT_DOUBLE_EQ(box.record().P_ref, 101325.0);
  EXPECT_DOUBLE_EQ(pFCV[0]->U[0], 0.0);
}

TEST_F(VelocityScale, NothingAfterTheFirstIteration) {
  BoxCells box(SBoxCellsSetup{});
  fill_cells(1.0, 4.0, 0.0);
  CurrentIteration = 3;
  EstimateVelocityScale();
  EXPECT_EQ(box.record().MWS, 0.0);
}

// A compressible run gives its energy-mode scale to every fluid subdomain.
TEST_F(VelocityScale, CompressibleRunsScaleEverySubdomain) {
  BoxCells box(two_subdomains(2, 1));
  fill_cells(1.0, 0.0, 0.0);
  CompressibleRun = 1;
  a_arr[250] = 3.0;
  EstimateVelocityScale();
  EXPECT_EQ(box.record(0).MWS, 3.0);
  EXPECT_EQ(box.record(1).MWS, 3.0);
}

// After an adaptation a subdomain without reference densities takes the
// scale and pressure of a known member of its group.
TEST_F(VelocityScale, AfterAdaptationNewSubdomainsTakeTheirGroupsScale) {
  BoxCells box(two_subdomains(2, 1));
  fill_cells(1.5, 0.0, 0.0);
  box.record(0).MWS = 2.0;
  box.record(0).P_ref = 300.0;
  box.record(0).RefDensity2 = 1.2;
  EstimateVelocityScaleAfterAdaptation();
  EXPECT_EQ(box.record(1).MWS, 2.0);
  EXPECT_EQ(box.record(1).P_ref, 300.0);
  EXPECT_EQ(box.record(1).rho_ref, 1.5);
  EXPECT_EQ(box.record(1).RefDensity3, 1.5);
}

}  // namespace
