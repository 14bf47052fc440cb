/*
 * Checks the conductivity a solid cell reports and the one a face gets from the two cells it
 * separates. The fixture points the solver's globals at its own small arrays, so a test only has
 * to change a material's fields, the cell distances or the source of anisotropic data before it
 * calls the function under test. Results come back through lambda_, count_ and dirs_, while the
 * return value is 1 for the anisotropic results and 0 for the isotropic and failed ones. A 0
 * therefore has to be read together with count_.
 */
#include "common/properties/v_lambda_s.h"

#include <gtest/gtest.h>

#include <cmath>

#include "properties/prop_fixture.h"
#include "support/solid_materials.h"

namespace {

// Two solid cells on either side of a face at x = 0, normal +x.
class SolidLambdaTest : public proptest::PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    SSubst = static_cast<SOLID_SUBST*>(m_calloc(3, sizeof(SOLID_SUBST), mem__substance__sol_sub));
    nSSubst = 3;
    brick_.state = BRICK_PARTIAL;
    for (int i = 0; i < 2; ++i) {
      cells_[i].number = i;
      cells_[i].id = i;
      cells_[i].partial = i;
      cells_[i].flags = CV_SOLID;
      cells_[i].brick = &brick_;
      cells_[i].U = &T_[i];
    }
    CV_geom = geometry_;
    PartCvSolid = part_;
    NS_pid = 2;
    nCV_solid = 2;
    face_.l_cv = &cells_[0];
    face_.r_cv = &cells_[1];
    face_.normal[0] = 1.0;
    set_distances(1.0, 1.0);
  }
  // The anisotropic source and PartCvSolid refer to objects owned by the test or the fixture, so
  // both are detached before the base class tears down the shared state.
  void TearDown() override {
    set_anisotropic_solid_source(nullptr);
    PartCvSolid = nullptr;
    NS_pid = 0;
    PropTest::TearDown();
  }

  // Each cell has four doubles in part_, with x in the second, hence indices 1 and 5. With the
  // face at x = 0, distances 1 and 3 put the cells at x = -1 and x = 3.
  void set_distances(double d0, double d1) {
    part_[1] = -d0;
    part_[5] = d1;
  }
  SOLID_SUBST& solid(int m) { return SSubst[m]; }

  static const SAnisotropicSolidProp* body(const CV*) { return prop_; }

  // Static because body() has no fixture instance to read from. It points at a local of the
  // running test, so it may be used only while that test's source is installed.
  static inline const SAnisotropicSolidProp* prop_ = nullptr;
  BRICK brick_{};
  CV cells_[2]{};
  double T_[2] = {300.0, 300.0};
  testsupport::CMaterialGeometries geometries_{3};
  int32_t geometry_[2] = {0, 1};  // the cells' materials
  double part_[8] = {1.0, 0, 0, 0, 1.0, 0, 0, 0};
  FACE_W face_{};
  // The -1 values here and in count_ are sentinels: a call that gives up early must leave them as
  // they are.
  double lambda_[3] = {-1, -1, -1};
  int32_t count_ = -1;
  double dirs_[3][3] = {};
};

// The cell is at 300, halfway between the table's 200 and 400, so the result is 10 + 0.5 * (30 -
// 10) = 20.
TEST_F(SolidLambdaTest, IsotropicMaterialFollowsItsTable) {
  double t[2] = {200.0, 400.0}, k[2] = {10.0, 30.0};
  solid(0).n_ltf = 2;
  solid(0).t_arr_ltf = t;
  solid(0).ltf_arr = k;
  dirs_[0][0] = 9.0;
  EXPECT_EQ(calc_cv_lambda_s(&cells_[0], lambda_, &count_, dirs_), 0);
  EXPECT_EQ(count_, 1);
  EXPECT_DOUBLE_EQ(lambda_[0], 20.0);
  EXPECT_DOUBLE_EQ(dirs_[0][0], 0.0);  // isotropic: direction slot cleared, not from the caller
  solid(0).t_arr_ltf = solid(0).ltf_arr = nullptr;  // the tables belong to the test
}

TEST_F(SolidLambdaTest, AxisymmetricMaterialKeepsItsNonZeroComponents) {
  solid(0).anisotropy = 2;
  solid(0).ltf0 = 0.0;
  solid(0).ltf0_2 = 5.0;
  SAnisotropicSolidProp p;
  p.perCellDirections = 1;
  p.m_mapCVsDirspos[0] = {{0, 0, 0, 0, 0}};
  p.directions = {0.0, 0.0, 2.0};
  prop_ = &p;
  set_anisotropic_solid_source(body);
  EXPECT_EQ(calc_cv_lambda_s(&cells_[0], lambda_, &count_, dirs_), 1);
  EXPECT_EQ(count_, 2);
  // The components are (0, 5, 5). The zero is dropped together with its direction a, so b and the
  // third direction move up into slots 0 and 1.
  EXPECT_DOUBLE_EQ(lambda_[0], 5.0);
  EXPECT_DOUBLE_EQ(lambda_[1], 5.0);
  // a = z, b completed from the x axis, the third a x b = y
  EXPECT_DOUBLE_EQ(dirs_[0][0], 1.0);
  EXPECT_DOUBLE_EQ(dirs_[1][1], 1.0);
}

TEST_F(SolidLambdaTest, MissingProjectDataWritesNothing) {
  solid(0).anisotropy = 1;
  solid(0).ltf0 = 4.0;
  EXPECT_EQ(calc_cv_lambda_s(&cells_[0], lambda_, &count_, nullptr), 0);
  EXPECT_EQ(count_, -1);
  EXPECT_DOUBLE_EQ(lambda_[0], -1.0);
  EXPECT_NE(log().find("Error source/common.src/v_lambda_s(110): pProjectData->GetAnisotropicSolidMaterialsProp "
                       "failed cv->cvid = 0\n"),
            std::string::npos);
  SAnisotropicSolidProp p;
  p.perCellDirections = 1;
  // Position 3 is the first index past the three stored numbers, so the lookup must fail although
  // the cell itself is in the map.
  p.m_mapCVsDirspos[0] = {{0, 0, 0, 0, 3}};  // beyond the direction array
  p.directions = {1.0, 0.0, 0.0};
  prop_ = &p;
  set_anisotropic_solid_source(body);
  EXPECT_EQ(calc_cv_lambda_s(&cells_[0], lambda_, &count_, dirs_), 0);
  EXPECT_EQ(count_, -1);
  EXPECT_NE(log().find("(121): pProp->m_mapCVsDirspos.find failed cv->cvid = 0\n"), std::string::npos);
}

TEST_F(SolidLambdaTest, FaceConductivityIsTheDistanceWeightedHarmonicMean) {
  solid(0).ltf0 = 1.0;
  solid(1).ltf0 = 3.0;
  struct Case { double d0, d1, expected; };
  // The mean is (d0 + d1) / (d0/k0 + d1/k1): 2 / (1 + 1/3) = 1.5 for equal distances, and 4 / (1 +
  // 3/3) = 2 when the better conductor is three times as thick.
  for (const Case c : {Case{1.0, 1.0, 1.5}, Case{1.0, 3.0, 2.0}}) {
    set_distances(c.d0, c.d1);
    EXPECT_EQ(calc_face_lambda_s(&face_, lambda_, &count_, nullptr), 0);
    EXPECT_EQ(count_, 1);
    EXPECT_DOUBLE_EQ(lambda_[0], c.expected);
  }
  geometry_[1] = testsupport::geometry_of_material(-1);  // no solid material on the second side
  calc_face_lambda_s(&face_, lambda_, &count_, nullptr);
  EXPECT_DOUBLE_EQ(lambda_[0], 0.0);
}

TEST_F(SolidLambdaTest, FaceCombinesMatchingComponentsBeforeCompacting) {
  // Cell 0: components (0, 2, 2); cell 1: (4, 2, 2). Per cell the zero
  // would move cell 0's 2 into the first slot, against cell 1's 4.
  for (int m = 0; m < 2; ++m) {
    solid(m).anisotropy = 2;
    solid(m).ltf0_2 = 2.0;
  }
  solid(1).ltf0 = 4.0;
  SAnisotropicSolidProp p;
  prop_ = &p;
  set_anisotropic_solid_source(body);
  // Pairing by component gives 0 with 4, 2 with 2 and 2 with 2. The first pair yields zero and is
  // dropped, which leaves two values of 2.
  EXPECT_EQ(calc_face_lambda_s(&face_, lambda_, &count_, nullptr), 1);
  EXPECT_EQ(count_, 2);
  EXPECT_DOUBLE_EQ(lambda_[0], 2.0);
  EXPECT_DOUBLE_EQ(lambda_[1], 2.0);
  double side[3];
  int32_t n = 0;
  // Sides count from 0, so side 1 is r_cv and keeps its own 4 uncombined; side 2 does not exist
  // and gives 0.
  EXPECT_EQ(calc_side_lambda_s(&face_, 1, side, &n, nullptr), 1);
  EXPECT_DOUBLE_EQ(side[0], 4.0);
  EXPECT_EQ(calc_side_lambda_s(&face_, 2, side, &n, nullptr), 0);
}

}  // namespace
