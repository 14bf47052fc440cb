// Heat-flux stencils of solid a-faces on a solid box whose middle brick is
// refined: the table marks which faces carry a multi-point stencil, the
// expanded stencils are exact for linear temperature fields where the
// two-point difference is not, and the assembled rows keep a linear field
// in balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/refined_cells.h"
#include "support/solid_materials.h"

namespace {

using coretest::RefinedCells;

constexpr double kLambda = 237.0;

// The 3 x 3 x 3 box of unit cells with brick (1, 1, 1) refined, turned
// into one solid region of aluminium.
class SolidStencilTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    const int32_t n[3] = {3, 3, 3};
    cells_ = std::make_unique<RefinedCells>(n, std::vector<std::array<int32_t, 3>>{{1, 1, 1}});
    substance_.ltf0 = kLambda, substance_.rho = 2700.0, substance_.c0 = 900.0;
    SSubst = &substance_, nSSubst = 1;
    geometries_ = std::make_unique<testsupport::CMaterialGeometries>(1);
    CV_geom = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(nFCV), sizeof(int32_t), mem__3d_brick__brick_cv));
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->flags |= CV_SOLID;
      pFCV[i]->brick->state = BRICK_SOLID;
    }
    std::swap(Fa_solid, Fa_fluid);
    pSCV = pFCV, nSCV = nFCV, nCV_solid = nFCV;
    n_cells_ = nFCV;
    nFCV = 0;
    SolidOnlyRun = 1;
  }
  void TearDown() override {
    free_MatT_system();
    free_Ts_fa_approx();
    SolidOnlyRun = 0;
    nFCV = n_cells_;
    pSCV = nullptr, nSCV = 0, nCV_solid = 0;
    std::swap(Fa_solid, Fa_fluid);
    m_free(&CV_geom);
    geometries_.reset();
    SSubst = nullptr, nSSubst = 0;
    cells_.reset();
    LogTest::TearDown();
  }
  // Cell temperatures T = 300 + g . x.
  void Linear(const double g[3]) {
    for (int32_t i = 0; i < nSCV; ++i) {
      double c[3];
      pSCV[i]->get_center(c);
      pSCV[i]->U[0] = 300.0 + g[0] * c[0] + g[1] * c[1] + g[2] * c[2];
    }
  }
  double Apply(const STsFluxStencil& st) const {
    double q = st.q0;
    for (int k = 0; k < st.n; ++k) q += st.c[k] * pSCV[st.cells[k]]->U[0];
    return q;
  }

  std::unique_ptr<RefinedCells> cells_;
  std::unique_ptr<testsupport::CMaterialGeometries> geometries_;
  SOLID_SUBST substance_{};
  int32_t n_cells_ = 0;
};

// Each face against a field that varies along its own axis: the expanded
// stencil gives -lambda A g exactly.
TEST_F(SolidStencilTest, CoarseFineFacesGetStencilsExactAlongTheirAxis) {
  ASSERT_EQ(build_Ts_fa_approx(), 1);
  ASSERT_NE(Ts_fa_approx, nullptr);
  EXPECT_GT(nTs_fa_records, 0);
  EXPECT_NE(log_text().find("Solid d()/dl approximation statistics: FACE_A"), std::string::npos);
  int32_t multi = 0;
  for (int32_t f = 0; f < Fa_solid.count; ++f) {
    const FACE_A* face = &Fa_solid.faces[f];
    double g[3] = {0.0, 0.0, 0.0};
    g[face->get_axis()] = 10.0;
    Linear(g);
    const double exact = -kLambda * face->get_area() * 10.0;
    STsFluxStencil st, plain;
    const int two_point = Ts_fa_flux_stencil(face, 1, &st);
    Ts_fa_flux_stencil(face, 0, &plain);
    EXPECT_EQ(plain.n, 2);
    const STsFaRecord* r = nullptr;
    EXPECT_EQ(Ts_fa_entry(face, &r), two_point ? 0 : 1) << f;
    multi += two_point ? 0 : 1;
    EXPECT_NEAR(Apply(st), exact, 1e-9 * std::fabs(exact)) << f;
    double sum = 0.0;
    for (int k = 0; k < st.n; ++k) sum += st.c[k];
    EXPECT_NEAR(sum, 0.0, 1e-9 * std::fabs(exact)) << f;  // no flux in a uniform field
  }
  EXPECT_EQ(multi, nTs_fa_records);
}

TEST_F(SolidStencilTest, TwoPointModeLeavesNoTable) {
  face_deriv_npoint_flags |= 1;
  print_Ts_fa_mode();
  ASSERT_EQ(build_Ts_fa_approx(), 1);
  face_deriv_npoint_flags &= static_cast<uint8_t>(~1u);
  EXPECT_EQ(Ts_fa_approx, nullptr);
  EXPECT_NE(log_text().find("\nFACE_A derivative for Tsolid:   2-point\n"), std::string::npos);
  std::vector<int32_t> cells, fluid;
  EXPECT_TRUE(Ts_fa_stencil_cells(&Fa_solid.faces[0], 1, &cells, &fluid));
  EXPECT_EQ(cells.size(), 2u);
}

// The rows of MatT reach the cells of the stencils and pass no heat in a
// uniform field: each row's coefficients sum to its pseudo-time term.
TEST_F(SolidStencilTest, MatTRowsTakeTheStencilColumns) {
  ASSERT_EQ(build_Ts_fa_approx(), 1);
  const double none[3] = {0.0, 0.0, 0.0};
  Linear(none);
  CurrentIteration = 300;
  ASSERT_EQ(build_MatT(), 1);
  int32_t wider = 0;  // rows reaching beyond their face neighbours
  for (int32_t i = 0; i < nSCV; ++i) {
    std::set<int32_t> neighbours;
    for (int f = 0; f < pSCV[i]->n_fa(); ++f) {
      neighbours.insert(pSCV[i]->fa[f]->cv0->id);
      neighbours.insert(pSCV[i]->fa[f]->cv1->id);
    }
    wider += kT[i] > static_cast<int>(neighbours.size()) ? 1 : 0;
    double sum = 0.0;
    for (int k = 0; k < kT[i]; ++k) sum += MatT[i][k];
    EXPECT_NEAR(sum, MatT[i][0] - diag_unsteady_term[i], 1e-9 * MatT[i][0]) << i;
  }
  EXPECT_GT(wider, 0);
  CurrentIteration = 0;
}

// A thin-wall face whose two wall nodes sit at different distances from
// their (adiabatic) wall faces, 0.2 and 0.3 of a unit cell: its flux across
// the wall carries no heat in a uniform field.
TEST_F(SolidStencilTest, AThinWallFaceCarriesNoHeatInAUniformField) {
  ASSERT_EQ(build_Ts_fa_approx(), 1);
  ASSERT_LT(nTs_fa_records, Fa_solid.count);
  const FACE_A* face = &Fa_solid.faces[0];
  const double d[3] = {face->get_axis() == 0 ? 0.6 : 0.8, 0.0, face->get_axis() == 0 ? 0.8 : 0.6};
  std::vector<FACE_W> walls(2);
  for (int32_t k = 0; k < 2; ++k) {
    walls[k].fid = k, walls[k].area = 1.0, walls[k].type = 1;
    walls[k].l_cv = k == 0 ? face->cv0 : face->cv1;
    for (int a = 0; a < 3; ++a) walls[k].normal[a] = k == 0 ? d[a] : -d[a];
  }
  FACE_W* const kept_faces = Fw_total;
  Fw_total = walls.data();
  STsFaRecord r{};
  r.n_cell = 2, r.n_wall = 2, r.n_pair = 4, r.thin = 1;
  ASSERT_EQ(m_alloc_array_4a(8, &r.points, mem__c_tsolid__Ts_fa_approx), 1);
  ASSERT_EQ(m_alloc_array_8(9, &r.coeffs, mem__c_tsolid__Ts_fa_approx), 1);
  const int32_t points[8] = {face->cv0->id, face->cv1->id, 0, face->cv0->id, -1, 1, face->cv1->id, -1};
  const double h0 = 0.2, h1 = 0.3, scale = face->get_area();
  const double coeffs[9] = {0.0, 0.0, scale / h0, h0, -scale / h1, h1, d[0], d[1], d[2]};
  std::copy(points, points + 8, r.points);
  std::copy(coeffs, coeffs + 9, r.coeffs);
  Ts_fa_records[nTs_fa_records++] = r;
  Ts_fa_approx[face->get_index()] = nTs_fa_records;
  const double none[3] = {0.0, 0.0, 0.0};
  Linear(none);
  STsFluxStencil st;
  EXPECT_EQ(Ts_fa_flux_stencil(face, 1, &st), 0);
  Fw_total = kept_faces;
  EXPECT_NEAR(Apply(st), 0.0, 1e-9 * kLambda * 300.0 * scale / h0);
}

// MatT2 keeps the two-point rows: only face neighbours, the same rows as a
// two-point MatT, and the region flagged as not two-point; MatT is left as
// it was.
TEST_F(SolidStencilTest, TwoPointSystemBesideTheFullOne) {
  CurrentIteration = 300;
  ASSERT_EQ(build_MatT(), 1);  // before the table: every face two-point
  std::vector<std::vector<double>> plain(static_cast<size_t>(nSCV));
  for (int32_t i = 0; i < nSCV; ++i) plain[i].assign(MatT[i], MatT[i] + kT[i]);
  ASSERT_EQ(build_MatT2(), 1);
  EXPECT_EQ(T_S_2point_Mat_mg[0], 1);
  free_MatT_system();
  ASSERT_EQ(build_Ts_fa_approx(), 1);
  ASSERT_EQ(build_MatT(), 1);
  const double full_01 = MatT[0][1];
  ASSERT_EQ(build_MatT2(), 1);
  ASSERT_NE(T_S_2point_Mat_mg, nullptr);
  EXPECT_EQ(T_S_2point_Mat_mg[0], 0);
  EXPECT_EQ(MatT[0][1], full_01);
  for (int32_t i = 0; i < nSCV; ++i) {
    ASSERT_EQ(kT2[i], plain[i].size()) << i;
    for (int k = 0; k < kT2[i]; ++k) EXPECT_NEAR(MatT2[i][k], plain[i][k], 1e-9 * std::fabs(plain[i][0])) << i;
  }
  CurrentIteration = 0;
}

}  // namespace
