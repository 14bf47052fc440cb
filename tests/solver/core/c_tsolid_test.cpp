// Conductivities and face conductances of solid cells on small solid boxes:
// walls, contact faces between two materials, resistances that stop the
// heat, and faces of the wrong kind.
#include "solver/core/c_tsolid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "blockfile/test_support.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

double g_resistance = 0.0;

class TSolidTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    g_resistance = 0.0;
    FlowServices.face_thermal_resistance = [](const FACE_W*) { return g_resistance; };
  }
  void TearDown() override {
    FlowServices.face_thermal_resistance = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // Two x layers of 0.05 m: aluminium (237) then steel (16), joined by
  // contact faces; walls of a given temperature at both x ends.
  SolidBox& TwoMaterials() {
    SSolidBoxSetup s;
    s.n[0] = 2;
    s.size[0] = 0.05, s.size[1] = s.size[2] = 0.1;
    s.side_kind[0] = s.side_kind[1] = TS_WALL_TEMPERATURE;
    s.materials = {{237.0, 2700.0, 900.0}, {16.0, 7900.0, 500.0}};
    s.material_of_x = {0, 1};
    s.contact_plane = 1;
    box_ = std::make_unique<SolidBox>(s);
    return *box_;
  }

  std::unique_ptr<SolidBox> box_;
};

TEST_F(TSolidTest, ConductivitiesOfAnIsotropicCellAreThePlainValue) {
  SSolidBoxSetup s;
  s.n[0] = 3;
  box_ = std::make_unique<SolidBox>(s);
  const CV* cell = box_->cell(1, 0, 0);
  const FACE_A* face = cell->fa[cell->side_start[1]];
  EXPECT_DOUBLE_EQ(lambda_aface(face), 237.0);
  const double d[3] = {0.6, 0.8, 0.0};
  double pair[2];
  lambda_dir(face, d, pair);
  EXPECT_DOUBLE_EQ(pair[0], 237.0);
  EXPECT_DOUBLE_EQ(pair[1], 237.0);
  lambda_cell_axes(cell, d, pair);
  EXPECT_DOUBLE_EQ(pair[0], 237.0);
  EXPECT_DOUBLE_EQ(pair[1], 237.0);
  const FACE_W* wall = box_->side_face(cell, 2);
  ASSERT_NE(wall, nullptr);
  EXPECT_DOUBLE_EQ(lambda_wface(wall, 0), 237.0);
  EXPECT_DOUBLE_EQ(lambda_wface(wall, 1), 0.0);  // no cell on that side
  EXPECT_DOUBLE_EQ(lambda_cell_face(cell, wall), 237.0);
  EXPECT_DOUBLE_EQ(lambda_cell_face(cell, nullptr), 0.0);
}

struct SConductanceCase {
  const char* id;
  double R;
  double wall_conductance;  // of the x- wall of the aluminium cell
  double h_dc_wall;
  double contact;           // ss_contact_coeff of the contact face
  double h_dc_contact;
};

TEST_F(TSolidTest, ConductancesCombineTheSidesAndTheResistance) {
  // delta = 0.025 on both sides, A = 0.01.
  const double ra = 0.025 / 237.0, rs = 0.025 / 16.0;
  const SConductanceCase cases[] = {
      {"no resistance", 0.0, 1.0 / ra, 0.025 / ra, 0.01 / (rs + ra), 0.05 / (rs + ra)},
      {"contact resistance", 1e-3, 1.0 / (1e-3 + ra), 0.025 / (1e-3 + ra), 0.01 / (1e-3 + rs + ra),
       0.05 / (1e-3 + rs + ra)},
      {"insulating", 2e20, 0.0, 0.025 / (2e20 + ra), 0.0, 0.05 / (2e20 + rs + ra)},
  };
  SolidBox& box = TwoMaterials();
  const CV* alu = box.cell(0, 0, 0);
  const FACE_W* wall = box.side_face(alu, 0);
  const FACE_W* contact = box.contact_face(alu);
  ASSERT_NE(wall, nullptr);
  ASSERT_NE(contact, nullptr);
  for (const SConductanceCase& c : cases) {
    SCOPED_TRACE(c.id);
    g_resistance = c.R;
    EXPECT_NEAR(wall_conductance(wall), c.wall_conductance, 1e-9 * (1.0 + c.wall_conductance));
    EXPECT_NEAR(get_h_dc(wall), c.h_dc_wall, 1e-12 * (1.0 + c.h_dc_wall));
    EXPECT_NEAR(ss_contact_coeff(contact), c.contact, 1e-12 * (1.0 + c.contact));
    EXPECT_NEAR(get_h_dc(contact), c.h_dc_contact, 1e-12 * (1.0 + c.h_dc_contact));
  }
  g_resistance = 0.0;
  EXPECT_NEAR(wall_coeff(wall), 237.0 * 0.01 / 0.025, 1e-9);
}

TEST_F(TSolidTest, FacesOfTheWrongKindContributeNothingAndSaySo) {
  SolidBox& box = TwoMaterials();
  const CV* alu = box.cell(0, 0, 0);
  EXPECT_EQ(wall_coeff(box.contact_face(alu)), 0.0);
  EXPECT_EQ(ss_contact_coeff(box.side_face(alu, 0)), 0.0);
  EXPECT_EQ(ts_face_kind(box.side_face(alu, 2)), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("Error source/SOLVER/solver/c_tsolid("), std::string::npos);
}

}  // namespace
