// The gas-mixture equation of state, the cell state functions and the
// rotating-frame kernels.
#include <cmath>

#include "properties/prop_fixture.h"

namespace {

using namespace proptest;

// Three gases are defined, but the region holds only gas 0 and nSpecies is 1, so a test starts
// with pure air. The mixture-fraction tests raise nSpecies to 3 and then read the same slots as
// fuel, oxidiser and product, which makes the air of slot 0 their fuel.
class VGasparComp : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(3);
    make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);   // air
    make_gas(&FSubst[1], 1.4, 0.032, 2.0e-5, 0.026);      // oxidiser
    make_gas(&FSubst[2], 1.3, 0.030, 1.7e-5, 0.025);      // product
    add_region({0});
    publish();
    nSpecies = 1;
  }
};

TEST_F(VGasparComp, IdealAirStateFromPressureAndDensity) {
  const double species[8] = {1.2};
  const double rhoE = calc_E_comp(101325.0, 1.2, species, nullptr);
  EXPECT_DOUBLE_EQ(rhoE, 101325.0 / 0.4);
  EXPECT_NEAR(calc_T_comp(rhoE, 1.2, species, nullptr), 101325.0 / (1.2 * R_GAS / 0.028966), 1e-9);
  EXPECT_NEAR(calc_T_comp(rhoE, 1.2, species, nullptr), 294.2, 0.05);
  EXPECT_NEAR(calc_P_comp(rhoE, 1.2, species, nullptr), 101325.0, 1e-8);
  EXPECT_NEAR(calc_Csound_comp(101325.0, 1.2, species, nullptr), std::sqrt(1.4 * 101325.0 / 1.2), 1e-9);
  // The first argument of calc_Csound_comp changes meaning here: a pressure before, rho E with
  // EnergyForm 1. Both calls describe one state, since 253312.5 * 0.4 = 101325, and give about 344
  // m/s.
  EnergyForm = 1;
  EXPECT_NEAR(calc_Csound_comp(rhoE, 1.2, species, nullptr), std::sqrt(1.4 * 101325.0 / 1.2), 1e-9);
}

TEST_F(VGasparComp, SingleSpeciesIgnoresItsPartialDensity) {
  // Taken literally, 0.3 of 1.2 would be a mass fraction of 0.25; a lone species counts as the
  // whole gas, so T must not change.
  const double a[1] = {1.2}, b[1] = {0.3};
  EXPECT_DOUBLE_EQ(calc_T_comp(2.5e5, 1.2, a, nullptr), calc_T_comp(2.5e5, 1.2, b, nullptr));
}

TEST_F(VGasparComp, MixtureFractionModelAtTheStoichiometricPoint) {
  EosMode = 1;
  StoichRatio = 3.0;
  HeatValue = 0.0;
  nSpecies = 3;
  // Z = 1/(s+1): pure product.
  const double rho = 1.0;
  // In this mode slot 0 carries rho Z, not a species density. With s = 3 the stoichiometric point
  // is Z = 1/4, where neither fuel nor oxidiser is left, so gamma and M are those of gas 2 alone.
  const double species[3] = {0.25, 0.0, 0.0};
  const double g = 1.3, M = 0.030;
  const double rhoE = 1e5 / (g - 1.0);
  EXPECT_NEAR(calc_E_comp(1e5, rho, species, nullptr), rhoE, 1e-6);
  EXPECT_NEAR(calc_T_comp(rhoE, rho, species, nullptr), 1e5 * M / (rho * R_GAS), 1e-9);
  double fuel, ox, prod;
  burnt_mixture_split(0.25, &fuel, &ox, &prod);
  EXPECT_EQ(fuel, 0.0);
  EXPECT_EQ(ox, 0.0);
  EXPECT_EQ(prod, 1.0);
}

// Rich and lean mixtures with heat release: the fractions of each branch,
// the mixture's gamma and molar mass from them, and the chemical energy
// rho q y_prod in every state function.
TEST_F(VGasparComp, MixtureFractionModelRichAndLeanWithHeatRelease) {
  EosMode = 1;
  StoichRatio = 3.0;
  HeatValue = 5.0e5;
  nSpecies = 3;
  const double gammas[3] = {1.4, 1.4, 1.3}, molar[3] = {0.028966, 0.032, 0.030};
  const struct {
    const char* id;
    double Z;
    // The branches meet at Z = 0.25. Below it the product is Z (s + 1), at Z = 0.1 0.4, and the
    // rest is oxidiser; above it the fuel left is (Z (s + 1) - 1) / s, at Z = 0.5 1/3, and the
    // rest is product.
    double y[3];  // fuel, oxidiser, product
  } cases[] = {
      {"lean", 0.1, {0.0, 0.6, 0.4}},
      {"rich", 0.5, {1.0 / 3.0, 0.0, 2.0 / 3.0}},
      {"pure oxidiser", 0.0, {0.0, 1.0, 0.0}},
      {"pure fuel", 1.0, {1.0, 0.0, 0.0}},
  };
  const double rho = 1.1, P = 2.0e5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double f = 0.0, S = 0.0;
    for (int i = 0; i < 3; ++i) {
      f += c.y[i] / molar[i];
      S += c.y[i] * gammas[i] / ((gammas[i] - 1.0) * molar[i]);
    }
    // f is 1/M of the mixture and S its Cp/R per unit mass, so S - f is Cv/R and gamma their
    // ratio. Gamma is not the mass average: the lean case has f = 32.08 and S = 123.40, hence
    // 1.351, where averaging would give 1.36.
    const double g = S / (S - f);
    const double chem = rho * HeatValue * c.y[2];
    const double species[3] = {c.Z * rho, 0.0, 0.0};
    const double rhoE = calc_E_comp(P, rho, species, nullptr);
    // The heat release is subtracted from the stored energy, so calc_P_comp must add it back
    // before using gamma - 1. In the lean case it is 1.1 * 5e5 * 0.4 = 2.2e5.
    EXPECT_NEAR(rhoE, P / (g - 1.0) - chem, 1e-9 * P);
    EXPECT_NEAR(calc_P_comp(rhoE, rho, species, nullptr), P, 1e-9 * P);
    EXPECT_NEAR(calc_T_comp(rhoE, rho, species, nullptr), P / (rho * f * R_GAS), 1e-9);
    // This mode takes rho E as the first argument although the test does not set EnergyForm.
    EXPECT_NEAR(calc_Csound_comp(rhoE, rho, species, nullptr), std::sqrt(g * P / rho), 1e-9);
    double fuel, ox, prod;
    burnt_mixture_split(c.Z, &fuel, &ox, &prod);
    EXPECT_NEAR(fuel, c.y[0], 1e-15);
    EXPECT_NEAR(ox, c.y[1], 1e-15);
    EXPECT_NEAR(prod, c.y[2], 1e-15);
  }
}

TEST_F(VGasparComp, UnknownModeGivesZero) {
  EosMode = 2;
  const double species[1] = {1.2};
  EXPECT_EQ(calc_T_comp(1e5, 1.2, species, nullptr), 0.0);
  EXPECT_EQ(calc_E_comp(1e5, 1.2, species, nullptr), 0.0);
  EXPECT_EQ(calc_P_comp(1e5, 1.2, species, nullptr), 0.0);
  EXPECT_EQ(calc_Csound_comp(1e5, 1.2, species, nullptr), 0.0);
}

// In the real-air mode T and gamma come from the state's real-air values
// (mu, T, Cp, Pr, gamma, M); a state without them is the ideal mixture's.
TEST_F(VGasparComp, RealAirModeReadsTheGivenBlock) {
  const double species[1] = {1.2};
  // The ideal values must be taken before RealAirMode is set, as they are the reference for the
  // null-block calls at the end.
  const double ideal_T = calc_T_comp(2.5e5, 1.2, species, nullptr);
  const double ideal_c = calc_Csound_comp(1e5, 1.2, species, nullptr);
  RealAirMode = 1;
  const double air[6] = {1.8e-5, 1234.0, 1005.0, 0.71, 1.38, 0.029};
  // Zero energy and density show that T is read straight from the block, not computed.
  EXPECT_EQ(calc_T_comp(0.0, 0.0, species, air), 1234.0);
  EXPECT_NEAR(calc_E_comp(1e5, 1.2, species, air), 1e5 / 0.38, 1e-6);
  EXPECT_NEAR(calc_P_comp(1e5 / 0.38, 1.2, species, air), 1e5, 1e-6);
  EXPECT_NEAR(calc_Csound_comp(1e5, 1.2, species, air), std::sqrt(1.38 * 1e5 / 1.2), 1e-9);
  EXPECT_EQ(calc_T_comp(2.5e5, 1.2, species, nullptr), ideal_T);
  EXPECT_EQ(calc_Csound_comp(1e5, 1.2, species, nullptr), ideal_c);
}

TEST_F(VGasparComp, CpMixFromBeyondTheSpeciesIsZero) {
  const double y[1] = {1.0};
  // Starting at index 1 in a region of one species leaves an empty sum.
  EXPECT_EQ(calc_Cp_mix_from(cell(0), 1, 300.0, y), 0.0);
  EXPECT_NEAR(calc_Cp_mix_from(cell(0), 0, 300.0, y), FSubst[0].c0, 1e-9);
}

TEST_F(VGasparComp, RotationRampReachesTheFullRate) {
  region(0).omega = 10.0;
  region(0).rotation_ramp = 1;
  RotationRampLength = 9;
  IterationNumber = 0;
  // The values fit omega (n + 1) / (length + 1), capped at omega: iteration 0 gives 10 * 1/10 and
  // iteration 9 gives 10 * 10/10, so the first step already rotates.
  EXPECT_DOUBLE_EQ(get_rotation_omega(cell(0)), 1.0);
  IterationNumber = 9;
  EXPECT_DOUBLE_EQ(get_rotation_omega(cell(0)), 10.0);
  IterationNumber = 100;
  EXPECT_DOUBLE_EQ(get_rotation_omega(cell(0)), 10.0);
}

TEST_F(VGasparComp, FrameVelocityAndBodyForces) {
  region(0).omega = 1.0;
  region(0).rotating = 1;
  double out[3];
  const double on_axis[3] = {0.0, 0.0, 5.0};
  calc_Urot(on_axis, cell(0), 1.0, out);
  EXPECT_EQ(std::fabs(out[0]) + std::fabs(out[1]) + std::fabs(out[2]), 0.0);
  const double r[3] = {1.0, 0.0, 0.0};
  calc_Urot(r, cell(0), 1.0, out);
  EXPECT_DOUBLE_EQ(out[0], 0.0);
  // The result is -sign * (omega x r) about the z axis: omega x r is (0, 1, 0) here, and the third
  // argument turns its direction.
  EXPECT_DOUBLE_EQ(out[1], -1.0);
  calc_Urot(r, cell(0), -1.0, out);
  EXPECT_DOUBLE_EQ(out[1], 1.0);
  set_center(0, 1.0, 0.0, 0.0);
  // A null position stands for the cell centre, set to the same point just above.
  calc_Urot(nullptr, cell(0), 1.0, out);
  EXPECT_DOUBLE_EQ(out[1], -1.0);

  GravityMode = 1;
  Gravity[1] = -9.81;
  // The direction is normalised, so length 2 still gives -9.81 and not -19.62; a zero vector gives
  // 0 instead of a division by zero.
  const double up[3] = {0.0, 2.0, 0.0}, zero[3] = {0.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(gravity_along_dir(up), -9.81);
  EXPECT_EQ(gravity_along_dir(zero), 0.0);

  FACE_W face{};
  face.r_cv = cell(0);
  face.crd[0] = 2.0;
  region(0).omega = 3.0;
  const double radial[3] = {1.0, 0.0, 0.0};
  // omega^2 times the radius along the direction, 9 * 2 = 18; the region is reached through
  // face.r_cv, so that must be set.
  EXPECT_DOUBLE_EQ(centrifugal_along_dir(&face, radial), 9.0 * 2.0);
  region(0).rotating = 0;
  EXPECT_EQ(centrifugal_along_dir(&face, radial), 0.0);
}

TEST_F(VGasparComp, AbsolutePressureAddsReferenceAndHydrostaticTerm) {
  region(0).P_ref = 1e5;
  region(0).rho_ref = 1.2;
  GravityMode = 1;
  Gravity[2] = -9.81;
  set_center(0, 0.0, 0.0, 10.0);
  double* U = state(0);
  U[0] = 250.0;
  // The hydrostatic term is rho_ref (g . r) = 1.2 * -9.81 * 10 = -117.72. calc_P_abs below leaves
  // it out and adds P_ref only while RelativePressure is set.
  EXPECT_NEAR(calc_abs_pressure(cell(0), U), 250.0 + 1e5 - 1.2 * 98.1, 1e-9);
  EXPECT_EQ(calc_P_abs(cell(0), 250.0), 250.0);
  RelativePressure = 1;
  EXPECT_EQ(calc_P_abs(cell(0), 250.0), 100250.0);
  EXPECT_EQ(calc_P_rel(cell(0), 100250.0), 250.0);
}

TEST_F(VGasparComp, TurbulenceInletValues) {
  // The intensity is in percent: 2 % of 10 m/s is 0.2, and 1.5 * 0.2^2 = 0.06.
  EXPECT_DOUBLE_EQ(turb_k_by_intensity(2.0, 10.0), 1.5e-4 * 4.0 * 100.0);
  EXPECT_NEAR(turb_eps_by_length(1.0, 0.1), std::pow(0.09, 0.75) / 0.1, 1e-12);
}

}  // namespace
