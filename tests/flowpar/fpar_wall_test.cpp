// Wall, boundary-layer and mesh-information evaluators, with the wall
// reference values they divide by.
#include <cmath>

#include "flowpar/flow_fixture.h"
#include "flowpar/ref_project.h"

namespace {

using flowtest::FlowTest;

class FparWall : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    make_faces(2, -1);
    list_faces();
    record(0)[BL_UE] = 10.0;
    record(0)[BL_TREF] = 300.0;
    record(0)[BL_TW] = 330.0;
    U()[sd().slot_Cp] = 1000.0;
    refparams_set_project(&project_);
  }
  flowtest::RefProject project_;
};

TEST_F(FparWall, FrictionCoefficientByReferenceValues) {
  SFpInfo p = at_face(0, 0.0, 1.0);  // tau = 1 Pa, rho = 1.2, ue = 10 m/s
  EXPECT_NEAR(fpar_Cf(&p), 0.0166667, 1e-7);
  EXPECT_EQ(p.cv, cell(0));  // the wall evaluator moved to the fluid cell
}

// A project that sets only the reference density keeps the local wall
// value: Cf = 2 tau / (rho_ref ue^2), not 0.
TEST_F(FparWall, OnlyTheReferenceDensitySet) {
  project_.values.density = 2.0;
  SFpInfo p = at_face(0, 0.0, 1.0);
  EXPECT_NEAR(fpar_Cf(&p), 2.0 / 2.0 / 100.0, 1e-15);
  EXPECT_EQ(RefParams.hasDensityConstant, 1);
  EXPECT_EQ(RefParams.hasWallConstant, 0);
}

TEST_F(FparWall, OnlyTheWallValueSet) {
  project_.values.wallValue = 5.0;
  SFpInfo p = at_face(0, 0.0, 1.0);
  EXPECT_NEAR(fpar_Cf(&p), 2.0 / 1.2 / 25.0, 1e-15);
  EXPECT_EQ(RefParams.hasDensityConstant, 0);
}

TEST_F(FparWall, HeatTransferCoefficients) {
  SFpInfo p = at_face(0, -600.0, 0.0);
  // No wall data yet: the boundary values give 293.2 K against Tref 300 K.
  EXPECT_NEAR(fpar_Hf(&p), 600.0 / 6.8, 1e-9);
  EXPECT_NEAR(fpar_St(&p), -600.0 / (293.2 - 300.0) / 1.2 / 1000.0 / 10.0, 1e-12);
  record(0)[BL_TREF] = 293.2;  // equal temperatures: no coefficient, not inf
  SFpInfo q = at_face(0, -600.0, 0.0);
  EXPECT_EQ(fpar_Hf(&q), 0.0);
  EXPECT_EQ(fpar_St(&q), 0.0);
}

TEST_F(FparWall, WallWithoutRecordGivesZero) {
  FaceFlow.wall_map[1] = -1;
  SFpInfo p = at_face(1, 100.0, 1.0);
  EXPECT_EQ(fpar_Cf(&p), 0.0);
  EXPECT_EQ(fpar_St(&p), 0.0);
  EXPECT_EQ(fpar_Hf(&p), 0.0);
  EXPECT_EQ(fpar_ue(&p), 0.0);
  EXPECT_EQ(fpar_Tau(&p), 1.0);  // the face values need no record
}

TEST_F(FparWall, RecordValues) {
  record(0)[BL_DELTA] = -0.002;
  record(0)[BL_DELTA_T] = 0.003;
  SFpInfo p = at_face(0, 0.0, 0.0);
  EXPECT_EQ(fpar_ue(&p), 10.0);
  EXPECT_EQ(fpar_delta(&p), 0.002);
  EXPECT_EQ(fpar_delta_T(&p), 0.003);
  EXPECT_EQ(fpar_Tw(&p), 330.0);
  EXPECT_NEAR(fpar_teta(&p), 0.1, 1e-15);
  EXPECT_EQ(fpar_Tref_int(&p), 300.0);
  record(0)[BL_TREF] = 0.0;  // no reference temperature: 0, not inf
  EXPECT_EQ(fpar_teta(&p), 0.0);
  EXPECT_EQ(fpar_rdelta(&p), 0.0);  // the face has no brick to measure against
}

TEST_F(FparWall, ShearVectorAlongTheTangentialVelocity) {
  set_velocity(3.0, 0.0, 4.0);  // normal +z: tangential part along +x
  SFpInfo p = at_face(0, 0.0, 2.0);
  EXPECT_DOUBLE_EQ(fpar_TauX(&p), 2.0);
  EXPECT_EQ(fpar_TauY(&p), 0.0);
  EXPECT_EQ(fpar_TauZ(&p), 0.0);
  set_velocity(0.0, 0.0, 4.0);  // no tangential part: 0
  SFpInfo q = at_face(0, 0.0, 2.0);
  EXPECT_EQ(fpar_TauX(&q), 0.0);
}

TEST_F(FparWall, OpeningsAndWalls) {
  SFpInfo wall = at_face(0, 5.0, 7.0);
  EXPECT_EQ(fpar_MassFlux(&wall), 0.0);
  EXPECT_EQ(fpar_q(&wall), 5.0);
  fw_WType[1] = 3;
  SFpInfo opening = at_face(1, 5.0, 7.0);
  EXPECT_EQ(fpar_MassFlux(&opening), 7.0);
  EXPECT_EQ(fpar_Tau(&opening), 0.0);
  EXPECT_EQ(fpar_BC(&opening), 3.0);
}

TEST_F(FparWall, MeshInformationWithoutABrick) {
  SFpInfo p;
  for (fpar_eval_fn f : {fpar_RI, fpar_L1abs, fpar_L1sign, fpar_lev, fpar_SlvRefCrit, fpar_VBid}) {
    EXPECT_EQ(f(&p), -1.0);
  }
  SFpInfo q = at_cell();
  EXPECT_EQ(fpar_VBid(&q), 0.0);
  EXPECT_EQ(fpar_wd(&q), 0.0);
  double distance = 0.25;
  CellFlow.wall_distance = &distance;
  CellFlow.n_cells = 1;
  EXPECT_EQ(fpar_wd(&q), 0.25);
}

// Sigma and Sigma_T come from the boundary-layer function of the flux code;
// unbound, they report that once and give 0.
TEST_F(FparWall, BoundaryLayerWeightsNeedTheirService) {
  SFpInfo p = at_face(0, 0.0, 0.0);
  EXPECT_EQ(fpar_Sigma(&p), 0.0);
  EXPECT_EQ(fpar_Sigma_T(&p), 0.0);
  EXPECT_EQ(log(), "ERROR! Flow service calc_bl_sigma is not available\n");
  FlowServices.bl_sigma = [](const FACE_W*, double, double, double, double, double* s, double* t) {
    *s = 0.25;
    *t = 0.75;
  };
  EXPECT_EQ(fpar_Sigma_T(&p), 0.75);
}

}  // namespace
