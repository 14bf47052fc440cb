// The integrands of surface and volume goals.
#include "common/flowpar/fpar_slots.h"

#include <cmath>

#include "flowpar/flow_fixture.h"
#include "flowpar/ref_project.h"

namespace {

using flowtest::FlowTest;

class FparIntegrands : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    make_faces(2, -1);
    fw_WType[1] = 3;  // face 1 is an opening
    refparams_set_project(&project_);
  }
  SFpInfo at_surface(int i, double q, double tau, double area) {
    SFpInfo p = at_face(i, q, tau);
    p.area = area;
    for (int a = 0; a < 3; ++a) p.S[a] = area * face(i)->normal[a];
    return p;
  }
  flowtest::RefProject project_;
};

TEST_F(FparIntegrands, InflowOnlyThroughOpeningsWhereFluidEnters) {
  SFpInfo wall = at_surface(0, 0.0, 2.0, 3.0);
  EXPECT_EQ(fint_mass_flow_in(&wall), 0.0);
  SFpInfo in = at_surface(1, 0.0, 2.0, 3.0);
  EXPECT_EQ(fint_mass_flow_in(&in), 6.0);
  EXPECT_EQ(fint_volume_flow_in(&in), 5.0);
  SFpInfo out = at_surface(1, 0.0, -2.0, 3.0);
  EXPECT_EQ(fint_mass_flow_in(&out), 0.0);
  SFpInfo bare = at_surface(1, 0.0, 2.0, 0.0);
  bare.flowRate = 1.0;
  EXPECT_EQ(fint_mass_flux(&bare), 0.0);  // no area: 0, not inf
}

TEST_F(FparIntegrands, SpeciesSlotsCarryTheirComponent) {
  SFpInfo p = at_surface(1, 0.0, 2.0, 3.0);
  p.flowRate = 6.0;
  const SFparSlot* s = fpar_find_slot(27);  // mass fraction of substance 0
  p.component = s->component;
  EXPECT_EQ(s->eval(&p), 1.0);
  p.component = 0;
  EXPECT_EQ(fint_species_mass_flow(&p), 6.0);
  EXPECT_EQ(fint_species_volume_flow(&p), 5.0);
}

TEST_F(FparIntegrands, PressureForceAgainstTheReferencePressure) {
  U()[0] = 1000.0;
  SFpInfo p = at_surface(0, 0.0, 0.0, 2.0);
  ASSERT_EQ(fint_pressure_force(&p), 1.0);
  EXPECT_EQ(p.vector[2], -2000.0);
  project_.values.pressure = 400.0;
  RefParams.Free();
  SFpInfo q = at_surface(0, 0.0, 0.0, 2.0);
  ASSERT_EQ(fint_pressure_force(&q), 1.0);
  EXPECT_EQ(q.vector[2], -1200.0);
  EXPECT_EQ(q.value, 1200.0);
  SFpInfo opening = at_surface(1, 0.0, 0.0, 2.0);
  EXPECT_EQ(fint_pressure_force(&opening), 0.0);
}

TEST_F(FparIntegrands, FrictionAgainstTheMovingWall) {
  FlowServices.wall_velocity = [](const FACE_W*, double out[3]) {
    out[0] = 2.0;
    out[1] = 0.0;
    out[2] = 7.0;  // the normal part does not count
  };
  set_velocity(2.0, 0.0, 0.0);  // moving with the wall: no friction, no total force
  SFpInfo p = at_surface(0, 0.0, 0.5, 4.0);
  EXPECT_EQ(fint_friction_force(&p), 0.0);
  SFpInfo t = at_surface(0, 0.0, 0.5, 4.0);
  EXPECT_EQ(fint_total_force(&t), 0.0);
  set_velocity(5.0, 4.0, 0.0);  // slip (3, 4, 0): friction tau A along it
  SFpInfo q = at_surface(0, 0.0, 0.5, 4.0);
  ASSERT_EQ(fint_friction_force(&q), 1.0);
  EXPECT_NEAR(q.vector[0], 1.2, 1e-15);
  EXPECT_NEAR(q.vector[1], 1.6, 1e-15);
  EXPECT_NEAR(q.value, 2.0, 1e-15);
  // Without the wall's motion (the results keep only its velocity at the
  // face) the slip of a moving wall is taken along the wall: the cell's
  // velocity across it does not tilt the friction out of the wall.
  set_velocity(5.0, 0.0, 4.0);
  SFpInfo r = at_surface(0, 0.0, 0.5, 4.0);
  ASSERT_EQ(fint_friction_force(&r), 1.0);
  EXPECT_NEAR(r.vector[0], 2.0, 1e-15);
  EXPECT_EQ(r.vector[1], 0.0);
  EXPECT_EQ(r.vector[2], 0.0);
}

TEST_F(FparIntegrands, HeatFluxVectorOfASurface) {
  SFpInfo p = at_surface(0, 50.0, 0.0, 2.0);
  ASSERT_EQ(fint_heat_flux_vector(&p), 1.0);
  EXPECT_EQ(p.value, 50.0);
  EXPECT_EQ(p.vector[2], 50.0);
  SFpInfo q = at_surface(0, 50.0, 0.0, 2.0);
  ASSERT_EQ(fint_heat_flow_vector(&q), 1.0);
  EXPECT_EQ(q.value, 100.0);
  EXPECT_EQ(fint_wall_heat_pos(&q), 100.0);
  EXPECT_EQ(fint_wall_heat_neg(&q), 0.0);
}

}  // namespace
