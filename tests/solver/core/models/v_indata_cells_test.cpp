// Porous media on the mesh's cells: the resistance tensor of a cell from
// the porous features whose bodies cover it, and the three places the step
// uses it (the momentum block, the projection on a unidirectional medium's
// direction and the implicit terms of the explicit step), on the fixture's
// column of four water cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/results/b_io_block.h"
#include "common/runtime/mem_owners.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/face_conditions_fixture.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_indata.h"

namespace {

constexpr double kLinear = 998.2 * 4.0;  // B of the linear medium: k = B / rho = 4 1/s
constexpr double kK = 4.0;

class PorousCells : public coretest::FaceConditions {
 protected:
  void SetUp() override {
    FaceConditions::SetUp();
    PorousRun = 1;
    ASSERT_TRUE(alloc_items(&Vol_porous, nFCV, mem__b_io_utils__Vol_porous));
  }
  void TearDown() override {
    m_free(&Vol_porous);
    PorousRun = 0;
    FaceConditions::TearDown();
  }

  // Material m: direction kind `kind`, linear model with B = b along every
  // direction.
  static void SetMaterial(int32_t m, int32_t kind, double b) {
    CPorousMaterial& material = g_pProjectData->porousMaterials[m];
    material.slot91Value = kind;
    material.slot89Value = 1;
    material.slot87Value = 0.5;
    for (int32_t d = 0; d < 3; ++d) material.constants[3 * d + 2] = b;
  }
  // Feature f of material m, main axis 0 along `axes` (rows).
  static void SetFeature(int32_t f, int32_t m, const double axes[9]) {
    CPorousFeature& feature = g_pProjectData->porousFeatures[f];
    feature.materialIndex = m;
    for (int32_t i = 0; i < 9; ++i) feature.coordinates[i] = axes[i];
  }
  // Body b covers cell c with `share` of its volume (one body per entry).
  void Cover(const std::vector<std::vector<std::pair<int32_t, double>>>& cells) {
    auto** lists = static_cast<VOLUME_ID**>(m_calloc(4, sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vd_vid));
    for (int32_t c = 0; c < 4; ++c) {
      double covered = 0.0;
      for (const auto& [body, share] : cells[c]) {
        ASSERT_TRUE(append_volume_entry(&lists[c], body, share * pFCV[c]->get_volume()));
        covered += share;
      }
      Vol_porous[pFCV[c]->id] = covered * pFCV[c]->get_volume();
    }
    ASSERT_TRUE(g_pProjectData->porousMap.Build(lists, 4, false));
    free_VOLUME_ID_array(lists, 4);
  }
  // Two features (material 0 with B, material 1 with 3 B), each on its own
  // body; `kind` the direction kind of both.
  void TwoMedia(int32_t kind, const double axes[9]) {
    g_pProjectData->porousMaterials.Create(2);
    g_pProjectData->porousFeatures.Create(2);
    SetMaterial(0, kind, kLinear);
    SetMaterial(1, kind, 3.0 * kLinear);
    SetFeature(0, 0, axes);
    SetFeature(1, 1, axes);
    PorousBodies.Create(2);
    PorousBodies[0].id = {0};
    PorousBodies[1].id = {1};
  }

  static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Cell 0 wholly in medium 0, cell 1 half in it, cell 2 a quarter in medium
// 0 and three quarters in medium 1, cell 3 outside: the tensor is the
// covered-share mean of the media's (k = B / rho) tensors.
TEST_F(PorousCells, CellTensorIsTheCoveredShareMeanOfItsMedia) {
  TwoMedia(0, kIdentity);
  Cover({{{0, 1.0}}, {{0, 0.5}}, {{0, 0.25}, {1, 0.75}}, {}});
  const struct {
    int32_t cell;
    int32_t porous;
    double k;
  } cases[] = {{0, 1, kK}, {1, 1, kK}, {2, 1, 0.25 * kK + 0.75 * 3.0 * kK}, {3, 0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    double K[9];
    EXPECT_EQ(cell_porous_tensor(pFCV[c.cell], pFCV[c.cell]->U, K), c.porous);
    for (int32_t i = 0; i < 9; ++i) EXPECT_NEAR(K[i], i % 4 == 0 ? c.k : 0.0, 1e-12 * kK) << i;
    EXPECT_NEAR(cell_resistance(pFCV[c.cell], pFCV[c.cell]->U, 1, 1), c.k, 1e-12 * kK);
  }
  EXPECT_EQ(cell_resistance(pFCV[0], pFCV[0]->U, 3, 0), 0.0);
}

// A feature naming no medium, a body naming no feature and a body number
// the intake does not know add nothing and break nothing.
TEST_F(PorousCells, UnknownMediaFeaturesAndBodiesAreSkipped) {
  TwoMedia(0, kIdentity);
  g_pProjectData->porousFeatures[1].materialIndex = -1;
  PorousBodies[0].id = {0, 7};
  Cover({{{0, 0.5}, {1, 0.5}}, {{5, 1.0}}, {}, {}});
  double K[9];
  EXPECT_EQ(cell_porous_tensor(pFCV[0], pFCV[0]->U, K), 1);
  EXPECT_NEAR(K[0], kK, 1e-12);
  EXPECT_EQ(cell_porous_tensor(pFCV[1], pFCV[1]->U, K), 0);
}

// The block of a porous cell gains its porous volume times the tensor in
// its lower triangle; a medium unidirectional along (1, 1, 0)/sqrt 2 gives
// off-diagonal terms. Cells outside porous media keep their block.
TEST_F(PorousCells, MomentumBlockGainsPorousVolumeTimesTensor) {
  const double s = std::sqrt(0.5);
  const double axes[9] = {s, s, 0, -s, s, 0, 0, 0, 1};
  TwoMedia(1, axes);
  Cover({{{0, 1.0}}, {}, {}, {}});
  std::vector<double> storage(9 * 4, 0.0);
  std::vector<double*> rows(9);
  for (int32_t e = 0; e < 9; ++e) rows[e] = storage.data() + 4 * e;
  double** table[3] = {&rows[0], &rows[3], &rows[6]};
  for (int32_t i = 0; i < nFCV; ++i) add_porous_resistance(pFCV[i], i, table);
  double K[9];
  ASSERT_EQ(cell_porous_tensor(pFCV[0], pFCV[0]->U, K), 1);
  EXPECT_NEAR(K[0], 0.5 * (kK + 1e9 * kK), 1e-3);
  EXPECT_NEAR(K[1], 0.5 * (kK - 1e9 * kK), 1e-3);
  const double V = pFCV[0]->get_volume();
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(3 * j + k);
      EXPECT_NEAR(table[j][k][0], k <= j ? V * K[3 * j + k] : 0.0, 1e-9 * std::fabs(V * K[0]));
      for (int32_t c = 1; c < 4; ++c) EXPECT_EQ(table[j][k][c], 0.0);
    }
}

// The part of the step by which a cell's momentum answers a pressure
// gradient beyond the weakest resistance, which the step already takes in:
// the diagonal of (1 + c k_min) (I + c K)^-1, c = tau P/V. An isotropic
// medium keeps the whole step; a medium unidirectional along (1, 1, 0)/
// sqrt 2 leaves x and y half of it (the weak direction's) and z only the
// ratio of the weak to the strong answer, in a whole cell as in a half
// covered one; 1 outside porous media and for a step of zero.
TEST_F(PorousCells, StepSharesAnswerThePressureThroughTheResistance) {
  constexpr double tau = 0.5;
  const double s = std::sqrt(0.5);
  const double rotated[9] = {s, s, 0, -s, s, 0, 0, 0, 1};
  const double ratio = (1.0 + tau * kK) / (1.0 + tau * 1e9 * kK);
  const double halfRatio = (1.0 + 0.5 * tau * kK) / (1.0 + 0.5 * tau * 1e9 * kK);
  struct Case {
    const char* what;
    int32_t kind;
    const double* axes;
    int32_t cell;
    double step;
    double share[3];
  };
  const Case cases[] = {
      {"isotropic", 0, kIdentity, 0, tau, {1.0, 1.0, 1.0}},
      {"unidirectional, turned", 1, rotated, 0, tau, {0.5 * (1.0 + ratio), 0.5 * (1.0 + ratio), ratio}},
      {"unidirectional, half covered", 1, rotated, 1, tau,
       {0.5 * (1.0 + halfRatio), 0.5 * (1.0 + halfRatio), halfRatio}},
      {"outside porous media", 1, rotated, 3, tau, {1.0, 1.0, 1.0}},
      {"a step of zero", 1, rotated, 0, 0.0, {1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoMedia(c.kind, c.axes);
    Cover({{{0, 1.0}}, {{0, 0.5}}, {}, {}});
    double share[3];
    porous_step_shares(pFCV[c.cell], c.step, share);
    for (int32_t a = 0; a < 3; ++a) EXPECT_NEAR(share[a], c.share[a], 1e-6 * c.share[a]) << a;
  }
}

// The step's porous stage: in a medium unidirectional along x only the x
// part of Us survives; an isotropic medium and cells outside keep theirs.
TEST_F(PorousCells, StepKeepsOnlyTheWeakDirectionOfUnidirectionalMedia) {
  TwoMedia(1, kIdentity);
  g_pProjectData->porousMaterials[1].slot91Value = 0;
  Cover({{{0, 1.0}}, {{1, 1.0}}, {}, {}});
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = 1.0, pFCV[i]->Us[2] = 2.0, pFCV[i]->Us[3] = 3.0;
  ASSERT_EQ(project_porous_momentum(), 1);
  const double expected[4][3] = {{1, 0, 0}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(pFCV[c]->Us[1 + k], expected[c][k], 1e-9) << c << " " << k;
}

// The flow service of the explicit step: with K isotropic the implicit
// rate solves (a + K P dt) x = a U + dt rate, rate' = a (x - U) / dt; a
// cell outside porous media keeps its rate.
TEST_F(PorousCells, ExplicitStepTakesTheResistanceImplicitly) {
  bind_condition_services();
  TwoMedia(0, kIdentity);
  Cover({{{0, 0.5}}, {}, {}, {}});
  const double a = 2.0 * pFCV[0]->get_volume(), dt = 0.05, P = Vol_porous[pFCV[0]->id];
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    CV* cv = pFCV[c];
    cv->U[1] = 998.2 * 0.3, cv->U[2] = 0.0, cv->U[3] = -998.2 * 0.1;
    double rate[3] = {0.7, -0.2, 0.1}, centre[3] = {};
    const double before[3] = {rate[0], rate[1], rate[2]};
    porous_momentum_implicit(cv, centre, a, dt, rate);
    for (int32_t k = 0; k < 3; ++k) {
      const double U = cv->U[1 + k];
      const double x = (a * U + dt * before[k]) / (a + kK * P * dt);
      EXPECT_NEAR(rate[k], c == 0 ? a * (x - U) / dt : before[k], 1e-9 * (1.0 + std::fabs(rate[k])));
    }
  }
  EXPECT_EQ(RunLog().find("porous_momentum_implicit"), std::string::npos);
}

}  // namespace

namespace {

// The first iteration's report over the porous cells: K dT with K the
// smallest eigenvalue of each cell's tensor; later iterations, a run
// without the porous setting and a mesh without porous cells say nothing.
TEST_F(PorousCells, FirstIterationReportsTheLargestAndSmallestKdT) {
  TwoMedia(0, kIdentity);
  Cover({{{0, 1.0}}, {{1, 1.0}}, {}, {}});
  const double dt[4] = {0.5, 0.1, 9.0, 9.0};
  report_cells_porous_k_dt(1.0, 2, dt);
  report_cells_porous_k_dt(0.0, 1, dt);
  EXPECT_EQ(RunLog().find("K*dT"), std::string::npos);
  report_cells_porous_k_dt(1.0, 1, dt);
  char expected[128];
  std::snprintf(expected, sizeof expected, "Maximum K*dT=%g\nMinimum K*dT=%g\n", kK * 0.5, 3.0 * kK * 0.1);
  EXPECT_NE(RunLog().find(expected), std::string::npos) << RunLog();
}

TEST_F(PorousCells, NoPorousCellNoReport) {
  TwoMedia(0, kIdentity);
  const double dt[4] = {1.0, 1.0, 1.0, 1.0};
  report_cells_porous_k_dt(1.0, 1, dt);
  EXPECT_EQ(RunLog().find("K*dT"), std::string::npos);
}

}  // namespace

namespace {

// Porosity of a cell: the covered-share mean over its media (0.4 and 0.6
// half and half give 0.5), 1 outside; handed out per cell id to the
// results writer, and refused for a count that is not the cells'.
TEST_F(PorousCells, CellPorosityIsTheCoveredShareMeanOfItsMedia) {
  TwoMedia(0, kIdentity);
  g_pProjectData->porousMaterials[0].slot87Value = 0.4;
  g_pProjectData->porousMaterials[1].slot87Value = 0.6;
  Cover({{{0, 1.0}}, {{0, 0.5}, {1, 0.5}}, {{1, 0.2}}, {}});
  const double expected[4] = {0.4, 0.5, 0.6, 1.0};
  double out[4] = {};
  ASSERT_EQ(fill_cell_porosities(out, nFCV), 1);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(cell_porosity_of(pFCV[c]), expected[c], 1e-15) << c;
    EXPECT_NEAR(out[pFCV[c]->id], expected[c], 1e-15) << c;
  }
  EXPECT_EQ(fill_cell_porosities(out, nFCV - 1), 0);
  EXPECT_EQ(fill_cell_porosities(nullptr, nFCV), 0);
}

}  // namespace
