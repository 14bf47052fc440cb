// The particle values: look-up by parameter id, the evaluators on hand-made
// particle states (mass, porous factor, the user's coordinate system), and
// the relative velocity and Reynolds number where the point has no gas or
// no viscosity.
#include "viewer/paths/ptk_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "viewer/load/AdvancedField.h"
#include "common/results/particle_records.h"

namespace {

class PtkParameters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(build_particle_value_list()); }
  void TearDown() override {
    free_particle_value_list();
    v_int_arr[113] = 1;
  }
  static double value(int32_t id, const double* flow, const double* state, const CV* cv = nullptr) {
    return EvaluateParticleValue(flow, state, cv, FindParticleValueIndex(id));
  }
};

TEST_F(PtkParameters, LookUpByParameterId) {
  struct Case {
    int32_t id;
    int32_t row;
  };
  // 199 is shared by six rows: the first, the relative velocity, is found.
  const Case cases[] = {{150, 12}, {158, 3}, {199, 4}, {155, 0}, {154, 11}, {1, -1}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindParticleValueIndex(c.id), c.row);
    const PTK_PARAMETER* p = FindParticleValue(c.id);
    if (c.row < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->id, c.id);
      EXPECT_EQ(p->number, p->index + 100);
    }
  }
  EXPECT_STREQ(FindParticleValue(199)->name, L"Particle relative velocity");
  EXPECT_EQ(FindParticleValue(150)->flags & PTK_F_LOCAL_FRAME, PTK_F_LOCAL_FRAME);
  EXPECT_EQ(FindParticleValue(158)->flags & PTK_F_LOCAL_FRAME, 0u);
}

TEST_F(PtkParameters, MassTimeAndPorousVelocity) {
  v_int_arr[113] = 1;  // the global system
  double s[PS_STATE_SIZE] = {4.0, -2.0, 1.0, 350.0, 1e-3, 1000.0, 0.5, 0.1, 0.2, 0.3, 7.5, 2.25};
  const int32_t kMassRow = 9;
  EXPECT_DOUBLE_EQ(EvaluateParticleValue(nullptr, s, nullptr, kMassRow), 5.235987755982989e-7);
  EXPECT_EQ(value(155, nullptr, s), 2.0);  // half of the integrated velocity
  EXPECT_EQ(value(157, nullptr, s), 0.5);
  EXPECT_DOUBLE_EQ(value(158, nullptr, s), 0.5 * std::sqrt(21.0));
  EXPECT_EQ(value(153, nullptr, s), 7.5);
  EXPECT_EQ(value(154, nullptr, s), 2.25);
  EXPECT_EQ(value(151, nullptr, s), 0.2);
  EXPECT_EQ(EvaluateParticleValue(nullptr, s, nullptr, 5), 350.0);
  EXPECT_EQ(EvaluateParticleValue(nullptr, s, nullptr, 6), 1e-3);
  EXPECT_EQ(EvaluateParticleValue(nullptr, s, nullptr, 7), 1000.0);
  // The end record and anything beyond it evaluate to 0.
  EXPECT_EQ(EvaluateParticleValue(nullptr, s, nullptr, PTK_ROWS), 0.0);
  EXPECT_EQ(EvaluateParticleValue(nullptr, s, nullptr, -1), 0.0);
}

// A particle state and the flow values at it, in a cell of a region whose
// viscosity is slot 2 of 5.
struct SFlowPoint {
  SFlowPoint() {
    region.slot_visc = 2;
    region.n_total = 5;
    cv.subdomain = &region;
  }
  SFlowPoint(const SFlowPoint&) = delete;
  SFlowPoint& operator=(const SFlowPoint&) = delete;
  double s[PS_STATE_SIZE] = {4.0, -2.0, 1.0, 350.0, 1e-3, 1000.0, 0.5, 0.1, 0.2, 0.3, 7.5, 2.25};
  double F[5] = {1e5, 1.2, 2.4, -1.2, 1.2};
  SUBDOMAIN region{};
  CV cv{};
};

// Each row evaluates through its own catalogue evaluator while the list is
// built, and every row gives 0 once it is freed, and its value again when
// the list is built anew.
TEST_F(PtkParameters, RowsEvaluateByTheirOwnEvaluatorWhileTheListIsBuilt) {
  v_int_arr[113] = 1;
  SFlowPoint point;
  const double* s = point.s;
  const double* F = point.F;
  CV& cv = point.cv;
  auto own = [&](int32_t row) { return ParticleValueRow(row)->eval(F, s, &cv); };
  for (int32_t row = 0; row < PTK_ROWS; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(EvaluateParticleValue(F, s, &cv, row), own(row));
  }
  free_particle_value_list();
  for (int32_t row = 0; row < PTK_ROWS; ++row) EXPECT_EQ(EvaluateParticleValue(F, s, &cv, row), 0.0) << row;
  ASSERT_TRUE(build_particle_value_list());
  for (int32_t row = 0; row < PTK_ROWS; ++row) EXPECT_EQ(EvaluateParticleValue(F, s, &cv, row), own(row)) << row;
}

// A recorded point's row: each entry's own row in the entries' order (rows
// repeated, out of order, unknown), 0 for all of them where the point has
// no flow values, even for rows that read none, and without a list.
TEST_F(PtkParameters, RecordedRowTakesEachEntrysValueInTheirOrder) {
  v_int_arr[113] = 1;
  SFlowPoint point;
  const double* s = point.s;
  const double* F = point.F;
  CV& cv = point.cv;
  const int32_t rows[] = {14, 0, 9, 9, -1, 4, PTK_ROWS, 8};
  constexpr size_t n = std::size(rows);
  PS_PARAM_ENTRY entries[n];
  for (size_t i = 0; i < n; ++i) entries[i].table_index = rows[i];
  double out[n];
  EvaluateParticleValues(F, s, &cv, entries, n, out);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], EvaluateParticleValue(F, s, &cv, rows[i])) << i;
  EXPECT_NE(out[2], 0.0);  // the mass, which reads no flow value
  EvaluateParticleValues(nullptr, s, &cv, entries, n, out);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.0) << i;
  free_particle_value_list();
  std::fill(out, out + n, -1.0);
  EvaluateParticleValues(F, s, &cv, entries, n, out);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.0) << i;
}

TEST_F(PtkParameters, ComponentsInTheUsersCoordinateSystem) {
  // Local axes: x' = global y, y' = -global x, z' = z; origin (1, 0, 0).
  const double M[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) UserFrameMatrix[i] = M[i];
  UserFrameTranslation[0] = 1.0, UserFrameTranslation[1] = UserFrameTranslation[2] = 0.0;
  v_int_arr[113] = 0;
  const double s[PS_STATE_SIZE] = {3.0, 5.0, 0.0, 0, 0, 0, 1.0, 2.0, 4.0, 6.0, 0, 0};
  EXPECT_EQ(value(150, nullptr, s), 4.0);   // y
  EXPECT_EQ(value(151, nullptr, s), -1.0);  // -(x - 1)
  EXPECT_EQ(value(152, nullptr, s), 6.0);
  EXPECT_EQ(value(155, nullptr, s), 5.0);
  EXPECT_EQ(value(156, nullptr, s), -3.0);
  EXPECT_EQ(value(158, nullptr, s), std::sqrt(34.0));  // a magnitude needs no frame
}

TEST_F(PtkParameters, RelativeVelocityAndReynoldsNumber) {
  SUBDOMAIN region{};
  region.slot_visc = 9;
  region.n_total = 14;
  CV cv{};
  cv.subdomain = &region;
  // Gas at 1.2 kg/m^3 moving at (2, 0, 0); a particle at (0, 0, 1).
  double F[14] = {101325.0, 2.4, 0.0, 0.0, 1.2};
  F[9] = 1.8e-5;
  const double s[PS_STATE_SIZE] = {0.0, 0.0, 1.0, 300.0, 1e-3, 1000.0, 1.0};
  const double rel = std::sqrt(5.0);
  EXPECT_DOUBLE_EQ(EvaluateParticleValue(F, s, &cv, 4), rel);
  EXPECT_DOUBLE_EQ(EvaluateParticleValue(F, s, &cv, 8), rel * 1e-3 * 1.2 / 1.8e-5);
  struct Case {
    const char* what;
    double rho, mu;
  };
  // No gas (a solid or empty point) or no viscosity: 0, not a division by 0.
  const Case cases[] = {{"solid point", 0.0, 1.8e-5}, {"no viscosity", 1.2, 0.0}, {"both", 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    F[4] = c.rho;
    F[9] = c.mu;
    EXPECT_EQ(EvaluateParticleValue(F, s, &cv, 8), 0.0);
    if (c.rho == 0.0) {
      EXPECT_EQ(EvaluateParticleValue(F, s, &cv, 4), 0.0);
    }
  }
  // A region whose viscosity position lies outside its values has none.
  F[4] = 1.2, F[9] = 1.8e-5;
  region.slot_visc = 20;
  EXPECT_EQ(EvaluateParticleValue(F, s, &cv, 8), 0.0);
  EXPECT_EQ(EvaluateParticleValue(F, s, nullptr, 8), 0.0);
}

TEST(PtkParameterList, NullUntilBuiltThenSixteenRecords) {
  free_particle_value_list();
  EXPECT_EQ(get_PTK_PARAMETERS(), nullptr);
  ASSERT_TRUE(build_particle_value_list());
  const PTK_PARAMETER* list = get_PTK_PARAMETERS();
  ASSERT_NE(list, nullptr);
  int32_t n = 0;
  while (list[n].eval != nullptr) {
    EXPECT_EQ(list[n].index, 1201 + n);
    ++n;
  }
  EXPECT_EQ(n, PTK_ROWS);
  EXPECT_EQ(list[n].name, nullptr);
  EXPECT_EQ(list[n].id, 0);  // the copy's end record is all zero
  EXPECT_EQ(list[n].guid, nullptr);
  free_particle_value_list();
  EXPECT_EQ(get_PTK_PARAMETERS(), nullptr);
}

}  // namespace
