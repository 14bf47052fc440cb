// The value layout of a subdomain and the bound on its vector.
#include "common/mesh/c_subdom_cmn.h"

#include <gtest/gtest.h>

#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

SUBDOMAIN fluid(int32_t base, double turb, double species, double further) {
  SUBDOMAIN s{};
  s.n_base = base;
  s.turb_setting = turb;
  s.species_setting = species;
  s.further_setting = further;
  return s;
}

class SubdomCmn : public MeshTest {};

TEST_F(SubdomCmn, LayoutOfTheValueVector) {
  struct Case {
    const char* id;
    SUBDOMAIN s;
    int32_t model_mode;
    int32_t eq, turb, species_at, optional, props, aux, mode2, total;
  } cases[] = {
      {"turbulent, two species, one further", fluid(3, 0, 2, 1), 0, 8, 2, 5, 8, 9, 0, 0, 13},
      {"laminar: no optional value", fluid(3, -1, 0, 0), 0, 3, 0, 3, 0, 3, 0, 0, 7},
      {"model mode 2 forces two species and two more values", fluid(3, -1, 5, 0), 2, 5, 0, 3, 0, 5, 0, 0, 11},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.id);
    init_subdom_data(&c.s, c.model_mode, 4);
    EXPECT_EQ(c.s.n_active, c.eq);
    EXPECT_EQ(c.s.n_turb, c.turb);
    EXPECT_EQ(c.s.first_species, c.species_at);
    EXPECT_EQ(c.s.slot_optional, c.optional);
    EXPECT_EQ(c.s.slot_props, c.props);
    EXPECT_EQ(c.s.slot_visc, c.props);
    // The derived values sit in the four property places, never on a
    // primary value (slot 0 is the pressure).
    EXPECT_EQ(c.s.slot_T, c.props + 1);
    EXPECT_EQ(c.s.slot_Cp, c.props + 2);
    EXPECT_EQ(c.s.slot_Pr, c.props + 3);
    EXPECT_EQ(c.s.slot_fmu, c.optional);
    EXPECT_EQ(c.s.turb_model, c.turb > 0 ? 0 : -1);
    EXPECT_EQ(c.s.slot_aux, c.aux);
    EXPECT_EQ(c.s.slot_mode2, c.mode2);
    EXPECT_EQ(c.s.n_total, c.total);
    EXPECT_EQ(c.s.first_extra, c.total);
  }
  SUBDOMAIN s = fluid(3, -1, 0, 0);
  s.aux_switch = 1;
  s.mode_field = 2;
  s.extra_count = 3;
  init_subdom_data(&s, 0, 4);
  EXPECT_EQ(s.slot_aux, 7);
  EXPECT_EQ(s.slot_mode2, 8);
  EXPECT_EQ(s.first_extra, 9);
  EXPECT_EQ(s.n_total, 12);
  SUBDOMAIN six = fluid(6, 0, 1, 0);  // pressure, momentum, density, heat; k and eps; one species
  init_subdom_data(&six, 0, 4);
  EXPECT_EQ(six.slot_energy, 5);
  EXPECT_EQ(six.slot_k, 6);
  EXPECT_EQ(six.first_species, 8);
  EXPECT_EQ(six.slot_fmu, 9);
  EXPECT_EQ(six.slot_T, 11);
  EXPECT_EQ(six.n_total, 14);
  SUBDOMAIN solid{};
  solid.medium_kind = 1;
  init_subdom_data(&solid, 0, 4);
  EXPECT_EQ(solid.n_total, 4);
  EXPECT_EQ(solid.n_active, 4);
}

// A region that stores its sound speed (a gas with the compressibility
// term of the pressure equation, or the compressibility option) gets a
// place of its own after the other stored values, before the extra ones;
// others keep the vector as it was and store none.
TEST_F(SubdomCmn, TheSoundSpeedHasItsOwnPlaceWhereStored) {
  struct Case {
    const char* id;
    int32_t LC, compressibility;
    int32_t sound, extra, total;
  } cases[] = {
      {"liquid", 0, 0, 0, 9, 12},
      {"gas (LC)", 1, 0, 9, 10, 13},
      {"compressibility option", 0, 1, 9, 10, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SUBDOMAIN s = fluid(3, -1, 0, 0);
    s.aux_switch = 1;
    s.mode_field = 2;
    s.extra_count = 3;
    s.LC = c.LC;
    s.compressibility = c.compressibility;
    init_subdom_data(&s, 0, 4);
    EXPECT_EQ(s.slot_sound, c.sound);
    EXPECT_EQ(s.stored_sound, c.sound > 0 ? 1 : 0);
    EXPECT_EQ(s.slot_mode2, 8);
    EXPECT_EQ(s.first_extra, c.extra);
    EXPECT_EQ(s.n_total, c.total);
  }
}

TEST_F(SubdomCmn, AVectorBeyondTheBoundFailsTheCheck) {
  SUBDOMAIN s[2] = {fluid(3, -1, 0, 0), fluid(3, 0, 18, 1)};
  init_subdom_data(&s[0], 0, 4);
  init_subdom_data(&s[1], 0, 4);
  ASSERT_EQ(s[1].n_active, 24);
  EXPECT_EQ(check_U_DIM_MAX(s, 2, 4), -1);
  EXPECT_NE(log().find("u_dim_eqn_max+nt_max>U_DIM_MAX"), std::string::npos);
  s[1] = fluid(3, 0, 17, 1);
  init_subdom_data(&s[1], 0, 40);
  EXPECT_EQ(s[1].n_active, 23);
  EXPECT_EQ(check_U_DIM_MAX(s, 2, 40), 40);  // the solid count is the longer
  EXPECT_EQ(check_U_DIM_MAX(s, 2, 4), s[1].n_total);
}

}  // namespace

namespace {

// The turbulence slots of a turbulent region diffuse with the model's
// turbulent Prandtl numbers 1.0 (k) and 1.3 (eps) unless it has its own; a
// laminar region has none to divide by.
TEST_F(SubdomCmn, TurbulentRegionsGetTheirModelConstants) {
  SUBDOMAIN turbulent = fluid(6, 0, 0, 0), own = fluid(6, 0, 0, 0), laminar = fluid(6, -1, 0, 0);
  own.sigma[0] = 0.8, own.sigma[1] = 1.1;
  for (SUBDOMAIN* s : {&turbulent, &own, &laminar}) init_subdom_data(s, 0, 4);
  EXPECT_EQ(turbulent.sigma[0], 1.0);
  EXPECT_EQ(turbulent.sigma[1], 1.3);
  EXPECT_EQ(own.sigma[0], 0.8);
  EXPECT_EQ(own.sigma[1], 1.1);
  EXPECT_EQ(laminar.sigma[0], 0.0);
}

}  // namespace
