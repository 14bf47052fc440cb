// Rotating-frame weights, the rotation source with its convection, the
// frame-momentum divergence check and the forces of the rotating frame on
// box meshes.
#include "solver/core/loop/c_rotation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class RotationTest : public testsupport::LogTest {};

TEST_F(RotationTest, WeightFallsSmoothlyFromAbsoluteRestToFrameMotion) {
  SUBDOMAIN record{};
  record.axis_dir[2] = 1.0;
  CV cell{};
  cell.subdomain = &record;
  const double U_W[3] = {0.0, 3.0, 0.0};
  struct Case {
    const char* id;
    double dx;  // M - U_W across the axis, along x
    double weight;
  } cases[] = {
      {"at rest in the absolute frame", 0.0, 1.0},
      {"d = u/3", 1.0, 1.0},
      {"d = u/2", 1.5, 0.5},
      {"d = 2u/3", 2.0, 0.0},
      {"moving with the frame", 3.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const double M[3] = {c.dx, 3.0, 7.0};  // the axial part does not count
    EXPECT_NEAR(calc_weight_WR(&cell, U_W, M), c.weight, 1e-15);
  }
  const double frame_motion[3] = {0.0, 0.0, 2.0};
  EXPECT_EQ(calc_weight_WR(&cell, U_W, frame_motion), 0.0);
}

// Two cells along x about an axis along z through the origin; omega 2.
class RotatingBox : public RotationTest {
 protected:
  void SetUp() override {
    RotationTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 2;
    mesh_ = std::make_unique<BoxCells>(s);
    SUBDOMAIN& r = mesh_->record();
    r.rotating = 1;
    r.omega = 2.0;
    r.axis_dir[2] = 1.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[4] = 1.5;
      calc_Urot(nullptr, pFCV[i], U[4], U + 1);  // at rest in the absolute frame
    }
    pFCV[1]->U[1] = pFCV[1]->U[2] = pFCV[1]->U[3] = 0.0;  // moving with the frame
  }
  void TearDown() override {
    mesh_.reset();
    RotationTest::TearDown();
  }
  std::unique_ptr<BoxCells> mesh_;
};

TEST_F(RotatingBox, WeightsOfARotatingSubdomainAndTheirRange) {
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(log_text(), "ROTATION[nsd=0]: min,max weight_WR[]= 0,  1\n");
}

TEST_F(RotatingBox, NonNewtonianSubdomainTakesTheVolumeMean) {
  mesh_->record().NONNEWTON = 1;
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{0.5, 0.5}));
}

TEST_F(RotatingBox, StationarySubdomainsGetZeroAndNoLine) {
  mesh_->record().rotating = 0;
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(log_text(), "");
}

TEST_F(RotationTest, FaceFluxDivergenceBalancesFacesAndWalls) {
  SBoxCellsSetup s;
  s.n[0] = 3;
  s.size[1] = 2.0;  // a-face areas 2
  BoxCells mesh(s);
  const std::vector<double> f = {1.0, -0.5};  // cell 0 -> 1, cell 2 -> 1
  std::vector<double> out = {0.0, 0.0, 99.0};  // whatever was there before
  pFCV[0]->U[1] = 4.0;  // the x- wall (area 2, normal +x) lets 8 in
  calc_face_flux_divergence(f.data(), out.data());
  EXPECT_DOUBLE_EQ(out[0], 2.0 - 8.0);
  EXPECT_DOUBLE_EQ(out[1], -2.0 - 1.0);
  EXPECT_DOUBLE_EQ(out[2], 1.0);
}

// An n x n x 1 box of unit cells, all walls, one subdomain rotating with
// omega 2 about the z axis through (ax, ay); density 1.5 and momenta that
// are neither at rest nor with the frame; a-face arrays with fluxes.
class FrameBox : public RotationTest {
 protected:
  void Build(int n, double ax, double ay) {
    SBoxCellsSetup s;
    s.n[0] = s.n[1] = n;
    mesh_ = std::make_unique<BoxCells>(s);
    SUBDOMAIN& r = mesh_->record();
    r.rotating = 1;
    r.omega = 2.0;
    r.axis_dir[2] = 1.0;
    r.axis_origin[0] = ax, r.axis_origin[1] = ay;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[4] = 1.5;
      U[1] = 0.3 + 0.1 * i, U[2] = -0.2 * i, U[3] = 0.05 * (i % 3);
    }
    const auto faces = static_cast<size_t>(Fa_fluid.count);
    case_.assign(faces, FACE_FROM_LOW);
    ns_.assign(faces, 255);
    mf_.assign(faces, 0.0);
    for (size_t f = 0; f < faces; ++f) mf_[f] = f % 2 == 0 ? 0.7 : -0.4;
    nCase = case_.data(), face_ns = ns_.data(), Mf = mf_.data();
  }
  void TearDown() override {
    nCase = nullptr, face_ns = nullptr, Mf = nullptr;
    SpreadingWeights.clear();
    m_free(&div_Mf_WR);
    m_free(&div_Mf_WR_BGR);
    free_rotation_reference_conv();
    mesh_.reset();
    RotationTest::TearDown();
  }
  std::vector<double> Momenta() const {
    std::vector<double> m;
    for (int32_t i = 0; i < nFCV; ++i) m.insert(m.end(), pFCV[i]->U + 1, pFCV[i]->U + 4);
    return m;
  }
  // The cell momenta, the a-faces' cases and the spreading faces' weights.
  struct SKeptState {
    std::vector<double> momenta;
    std::vector<int8_t> cases;
    CSpreadingWeights weights;
  };
  SKeptState Kept() const { return {Momenta(), std::vector<int8_t>(nCase, nCase + Fa_fluid.count), SpreadingWeights}; }
  // They come back bit for bit.
  void ExpectStateKept(const SKeptState& kept) {
    EXPECT_EQ(Momenta(), kept.momenta);
    EXPECT_EQ(std::vector<int8_t>(nCase, nCase + Fa_fluid.count), kept.cases);
    ASSERT_EQ(SpreadingWeights.size(), kept.weights.size());
    for (size_t k = 0; k < kept.weights.size(); ++k) {
      EXPECT_EQ(SpreadingWeights[k].face, kept.weights[k].face);
      EXPECT_EQ(SpreadingWeights[k].weight, kept.weights[k].weight);
    }
  }
  std::unique_ptr<BoxCells> mesh_;
  std::vector<double> mf_;
  std::vector<int8_t> case_;
  std::vector<uint8_t> ns_;
};

struct SCellArrays {
  CPagedArray a[3] = {};
  explicit SCellArrays(double fill) {
    for (CPagedArray& c : a) {
      EXPECT_EQ(c.Alloc(static_cast<uint32_t>(nFCV), 0), 1);
      for (int32_t i = 0; i < nFCV; ++i) c[static_cast<uint32_t>(i)] = fill;
    }
  }
  ~SCellArrays() {
    for (CPagedArray& c : a) free_array2d(&c);
  }
};

// The a-face terms only move momentum between cells: summed over the box
// what is left is the w-faces' -A (n.M) M_k / rho.
TEST_F(FrameBox, ConvectionIsConservativeUpToTheWalls) {
  Build(3, 1.5, 1.5);
  SCellArrays conv(0.0);
  ASSERT_EQ(calc_rotation_conv(conv.a), 1);
  for (int k = 0; k < 3; ++k) {
    double sum = 0.0, walls = 0.0, size = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const CV* cv = pFCV[i];
      sum += conv.a[k][static_cast<uint32_t>(i)];
      size += std::fabs(conv.a[k][static_cast<uint32_t>(i)]);
      for (int w = 0; w < cv->n_fw; ++w) {
        const FACE_W* f = cv->fw[w];
        const double* M = cv->U + 1;
        walls -= f->area * (f->normal[0] * M[0] + f->normal[1] * M[1] + f->normal[2] * M[2]) / cv->U[4] * M[k];
      }
    }
    EXPECT_GT(size, 0.1) << k;
    EXPECT_NEAR(sum, walls, 1e-12) << k;
  }
  mesh_->record().rotating = 0;  // only rotating cells are convected
  SCellArrays none(0.0);
  calc_rotation_conv(none.a);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(none.a[0][static_cast<uint32_t>(i)], 0.0);
}

// One closed cell: the walls' convection cancels, so the source is
// (-reference + V (omega z x U_W)) w, and omega z x U_W = rho omega^2 r
// points away from the axis: r = (1.5, 0, 0), rho 1.5, omega 2, V 1.
TEST_F(FrameBox, SourceOfAClosedCellByHand) {
  Build(1, -1.0, 0.5);
  const SKeptState kept = Kept();
  const double weight[1] = {0.5};
  SCellArrays reference(0.0), source(-7.0);
  for (int k = 0; k < 3; ++k) reference.a[k][0] = k + 1.0;
  ASSERT_EQ(calc_rotation_source(weight, reference.a, source.a), 1);
  EXPECT_NEAR(source.a[0][0], (-1.0 + 9.0) * 0.5, 1e-12);
  EXPECT_NEAR(source.a[1][0], -2.0 * 0.5, 1e-12);
  EXPECT_NEAR(source.a[2][0], -3.0 * 0.5, 1e-12);
  ExpectStateKept(kept);

  mesh_->record().rotating = 0;
  ASSERT_EQ(calc_rotation_source(weight, reference.a, source.a), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(source.a[k][0], 0.0);
}

// The frame momentum crosses a ring piece only with the water that crosses
// it. One closed cell (U_W = (0, -4.5, 0) at its centre, own momentum
// (0.3, 0, 0), so (0.3, 4.5, 0) in the tank's frame): as a wall, one of
// its y faces closes the frame momentum's balance with the other walls (as
// in the case by hand above); as a ring piece it carries the frame momentum
// with the water's absolute normal momentum, 4.5 across it (13.5 in y),
// beside the other y wall's 13.5.
TEST_F(FrameBox, FrameMomentumCrossesARingPieceOnlyWithTheWater) {
  struct Case {
    const char* id;
    bool ring_piece;
    double source_y;  // (conv_y - reference_y) w
  } cases[] = {
      {"wall", false, -2.0 * 0.5},
      {"ring piece", true, (27.0 - 2.0) * 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    mesh_.reset();
    Build(1, -1.0, 0.5);
    for (int w = 0; c.ring_piece && w < pFCV[0]->n_fw; ++w)
      if (pFCV[0]->fw[w]->normal[1] > 0.5) const_cast<FACE_W*>(pFCV[0]->fw[w])->type = 3;
    const double weight[1] = {0.5};
    SCellArrays reference(0.0), source(0.0);
    for (int k = 0; k < 3; ++k) reference.a[k][0] = k + 1.0;
    ASSERT_EQ(calc_rotation_source(weight, reference.a, source.a), 1);
    EXPECT_NEAR(source.a[0][0], (-1.0 + 9.0) * 0.5, 1e-12);
    EXPECT_NEAR(source.a[1][0], c.source_y, 1e-12);
    EXPECT_NEAR(source.a[2][0], -3.0 * 0.5, 1e-12);
  }
}

// The momentum rows' Coriolis term needs the weights and the reference
// convection; without them it stops with the system's message.
TEST_F(FrameBox, CoriolisTermNeedsItsInputs) {
  Build(1, -1.0, 0.5);
  std::vector<double> weight(1, 0.5);
  weight_WR = weight.data();
  EXPECT_EQ(calc_Cr_dV(), 0);
  EXPECT_NE(log_text().find("The reference convective term of rotating subdomains is not available"),
            std::string::npos);
  weight_WR = nullptr;
}

// The reference term is the convection of the cells' own momenta with the
// step's a-face cases plus the Coriolis term V (omega a x M) that the
// momentum rows keep of them (half their blocks'), which they already hold: where the fluid rests in the absolute frame
// (momentum = U_W) the source vanishes, so that still water is not pushed
// outwards by 2 rho omega^2 r; cells outside rotating subdomains get 0 and
// the cells keep their state.
TEST_F(FrameBox, ReferenceConvectionAndCoriolisOfTheCellsOwnMomenta) {
  Build(3, 0.2, 0.4);
  ASSERT_EQ(detect_spreading_faces(Mf), 1);  // the cases the step's own stage leaves
  ASSERT_FALSE(SpreadingWeights.empty());
  SCellArrays direct(0.0);
  ASSERT_EQ(calc_rotation_conv(direct.a), 1);
  const SKeptState kept = Kept();
  ASSERT_EQ(calc_rotation_reference_conv(), 1);
  ExpectStateKept(kept);
  for (int32_t i = 0; i < nFCV; ++i) {
    double Omega[9];
    make_coriolis_matrix(pFCV[i], Omega);
    const double* M = pFCV[i]->U + 1;
    const double V = pFCV[i]->get_volume();
    for (int k = 0; k < 3; ++k) {
      const double coriolis = Omega[3 * k] * M[0] + Omega[3 * k + 1] * M[1] + Omega[3 * k + 2] * M[2];
      EXPECT_NEAR(RotationReferenceConv[k][static_cast<uint32_t>(i)],
                  direct.a[k][static_cast<uint32_t>(i)] + 0.5 * V * coriolis, 1e-12)
          << i << ' ' << k;
    }
  }

  for (int32_t i = 0; i < nFCV; ++i) calc_Urot(nullptr, pFCV[i], pFCV[i]->U[4], pFCV[i]->U + 1);
  ASSERT_EQ(calc_rotation_reference_conv(), 1);
  std::vector<double> weight(static_cast<size_t>(nFCV), 1.0);
  SCellArrays source(0.0);
  ASSERT_EQ(calc_rotation_source(weight.data(), RotationReferenceConv, source.a), 1);
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(source.a[k][static_cast<uint32_t>(i)], 0.0, 1e-12) << i << ' ' << k;

  mesh_->record().rotating = 0;
  ASSERT_EQ(calc_rotation_reference_conv(), 1);
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(RotationReferenceConv[1][static_cast<uint32_t>(i)], 0.0);
  m_alloc_fail_after(1);
  EXPECT_EQ(calc_rotation_reference_conv(), 0);
  m_alloc_fail_after(-1);
  for (const CPagedArray& r : RotationReferenceConv) EXPECT_TRUE(r.flat == nullptr && r.pages == nullptr);
}

// Water at rest in the tank's frame is a steady state of the momentum rows.
// On a 3 x 3 box about an axis off its centre, with a-face fluxes that are
// not those of the rigid frame field (its convection is then not exact)
// and the box's x+ side made of ring pieces turned to the radial direction
// at their centres, every cell holds the frame momentum U_W (weight 1).
// The rows take of it their convection, their blocks' Coriolis term,
// their viscous terms (mu (u_c - u_nb) across each a-face of these unit
// cells, the pieces' shear mu A / d (u_c - u_piece) along the piece with
// u_piece the frame's velocity of water at rest at the piece) and the
// centrifugal force V rho omega^2 r. With Cr_dV on the other side they
// balance in the cells that no side wall closes (the rows' walls take no
// convection, calc_rotation_conv does): the middle one and the middle of the
// pieces' side. Without the frame field's terms they are off by more than
// a tenth of that force. A run without rotating subdomains gets nothing.
TEST_F(FrameBox, WaterAtRestIsASteadyStateOfTheRows) {
  Build(3, 0.2, 0.4);
  const double rho = 1.5, omega = 2.0, mu = 0.25;
  std::vector<double> viscosity(static_cast<size_t>(nFCV) + 1, mu), none(static_cast<size_t>(nFCV) + 1, 0.0);
  store_mju_lv = viscosity.data(), store_mju_lt = store_mju_tv = store_mju_tt = none.data();
  const auto u_frame = [&](const double x[3], double u[3]) {  // the frame's velocity of water at rest
    u[0] = omega * (x[1] - 0.4), u[1] = -omega * (x[0] - 0.2), u[2] = 0.0;
  };
  std::vector<std::array<double, 3>> u(static_cast<size_t>(nFCV));
  for (int32_t i = 0; i < nFCV; ++i) {
    calc_Urot(nullptr, pFCV[i], rho, pFCV[i]->U + 1);
    double c[3];
    pFCV[i]->get_center(c);
    u_frame(c, u[static_cast<size_t>(i)].data());
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(pFCV[i]->U[1 + k], rho * u[static_cast<size_t>(i)][k], 1e-12);
  }
  for (int32_t i = 0; i < nFCV; ++i)
    for (int w = 0; w < pFCV[i]->n_fw; ++w) {
      auto* face = const_cast<FACE_W*>(pFCV[i]->fw[w]);
      if (face->normal[0] > -0.5) continue;  // the x+ side's faces, facing into their cells
      const double d[2] = {face->crd[0] - 0.2, face->crd[1] - 0.4}, r = std::hypot(d[0], d[1]);
      face->type = FW_D;
      face->normal[0] = -d[0] / r, face->normal[1] = -d[1] / r;
    }
  ASSERT_EQ(detect_spreading_faces(Mf), 1);  // the cases the step's own stage leaves
  SCellArrays conv(0.0);
  ASSERT_EQ(calc_rotation_conv(conv.a), 1);
  ASSERT_EQ(calc_rotation_reference_conv(), 1);
  const std::vector<double> weight(static_cast<size_t>(nFCV), 1.0);
  SCellArrays Cr(0.0), source_only(0.0);
  ASSERT_EQ(calc_rotation_source(weight.data(), RotationReferenceConv, source_only.a), 1);
  ASSERT_EQ(calc_rotation_source(weight.data(), RotationReferenceConv, Cr.a), 1);
  ASSERT_EQ(add_frame_field_terms(Cr.a), 1);
  const auto viscous = [&](int32_t i, int k) {
    const CV* cv = pFCV[i];
    const int32_t x = i % 3, y = i / 3;
    double D = 0.0;
    for (int32_t nb : {x > 0 ? i - 1 : -1, x < 2 ? i + 1 : -1, y > 0 ? i - 3 : -1, y < 2 ? i + 3 : -1})
      if (nb >= 0) D += mu * (u[static_cast<size_t>(i)][k] - u[static_cast<size_t>(nb)][k]);
    for (int w = 0; w < cv->n_fw; ++w) {
      const FACE_W* f = cv->fw[w];
      if (!f->is_type_d()) continue;
      double up[3], t[3];
      u_frame(f->crd, up);
      for (int j = 0; j < 3; ++j) t[j] = u[static_cast<size_t>(i)][j] - up[j];
      const double tn = t[0] * f->normal[0] + t[1] * f->normal[1] + t[2] * f->normal[2];
      const double d = f->l_cv == cv ? f->get_dist_cv0() : f->get_dist_cv1();
      D += mu * f->area / d * (t[k] - tn * f->normal[k]);
    }
    return D;
  };
  double unbalanced = 0.0;
  for (int32_t i : {4, 5}) {  // the middle cell, the middle of the pieces' side
    SCOPED_TRACE(i);
    double c[3];
    pFCV[i]->get_center(c);
    const double F[3] = {rho * omega * omega * (c[0] - 0.2), rho * omega * omega * (c[1] - 0.4), 0.0};
    for (int k = 0; k < 3; ++k) {
      const auto u32 = static_cast<uint32_t>(i);
      // The blocks' Coriolis term V 2 omega z x U_W is 2 F.
      const double rows = conv.a[k][u32] + 2.0 * F[k] + viscous(i, k) - F[k];
      EXPECT_NEAR(rows, Cr.a[k][u32], 1e-12) << k;
      unbalanced += std::fabs(rows - source_only.a[k][u32]);
    }
  }
  EXPECT_GT(unbalanced, 0.1 * rho * omega * omega);

  mesh_->record().rotating = 0;
  SCellArrays still(0.0);
  ASSERT_EQ(add_frame_field_terms(still.a), 1);
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(still.a[k][static_cast<uint32_t>(i)], 0.0);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// Water crossing a ring piece carries its absolute momentum, as across the
// a-faces. One rotating cell (U_W = (0, -4.5, 0) at its centre, density
// 1.5) whose x+ face is an opening: the rows take the piece's flux
// q = Uwn_fo A / rho of the cell's momentum (outflow) or of the exchanged
// one (inflow), which holds U_W only along the piece; the frame field's
// terms give back -q U_W, or -q U_W along the piece for an inflow: with the
// face turned to n = (-0.6, -0.8, 0), n.U_W = 3.6 and U_W along it is
// (2.16, -1.62, 0). An ordinary opening gives nothing back.
TEST_F(RotationTest, WaterCrossingARingPieceCarriesItsAbsoluteMomentum) {
  struct Case {
    const char* id;
    bool ring_piece, turned;
    double uwn;  // into the cell
    std::array<double, 3> back;
  } cases[] = {
      {"inflowing piece", true, false, 0.6, {0.0, 1.8, 0.0}},
      {"outflowing piece", true, false, -0.6, {0.0, -1.8, 0.0}},
      {"inflowing turned piece", true, true, 0.6, {-0.4 * 2.16, 0.4 * 1.62, 0.0}},
      {"outflowing turned piece", true, true, -0.6, {0.0, -1.8, 0.0}},
      {"ordinary opening", false, false, -0.6, {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SBoxCellsSetup s;
    s.side_type[1] = 3;
    coretest::OpeningBox box(s);
    SUBDOMAIN& r = box.record();
    r.rotating = 1, r.omega = 2.0, r.axis_dir[2] = 1.0, r.axis_origin[0] = -1.0, r.axis_origin[1] = 0.5;
    CV* cv = pFCV[0];
    cv->U[4] = 1.5, cv->U[1] = 0.3, cv->U[2] = -0.6, cv->U[3] = 0.15;
    const int32_t o = coretest::OpeningBox::slot(1);
    ASSERT_GE(o, 0);
    FACE_W* face = coretest::OpeningBox::face(o);
    if (c.ring_piece) face->type = FW_D;
    if (c.turned) face->normal[0] = -0.6, face->normal[1] = -0.8;
    box.inlet(o) = c.uwn > 0.0 ? 1 : 0;
    const auto terms = [&](double uwn) {
      box.uwn(o) = uwn;
      SCellArrays out(0.0);
      EXPECT_EQ(add_frame_field_terms(out.a), 1);
      return std::array<double, 3>{out.a[0][0], out.a[1][0], out.a[2][0]};
    };
    const std::array<double, 3> still = terms(0.0), crossing = terms(c.uwn);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(crossing[k] - still[k], c.back[k], 1e-12) << k;
    EXPECT_EQ(cv->U[2], -0.6);  // the cell keeps its momentum
  }
}

// On a 3 x 3 box the source uses the frame momentum: the old momenta and
// the a-face arrays are the same afterwards, and the frame momentum's own
// cases are used while it stands in (the stored ones would differ).
TEST_F(FrameBox, SourceKeepsTheStateOfTheStep) {
  Build(3, 0.2, 0.4);
  const SKeptState kept = Kept();
  std::vector<double> weight(static_cast<size_t>(nFCV), 1.0);
  SCellArrays reference(0.0), source(0.0);
  ASSERT_EQ(calc_rotation_source(weight.data(), reference.a, source.a), 1);
  ExpectStateKept(kept);
  double size = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) size += std::fabs(source.a[0][static_cast<uint32_t>(i)]);
  EXPECT_GT(size, 1.0);
}

// The divergences are those of the frame momentum U_W put into every
// rotating cell (background fluxes with their own cases, then the full
// fluxes with the cases prepared from them), not of the cells' own
// momenta; the step's state is kept and the largest values are logged.
TEST_F(FrameBox, DivergenceOfTheFrameMomentum) {
  Build(3, 0.2, 0.4);
  const SKeptState kept = Kept();
  std::vector<double> flux(static_cast<size_t>(Fa_fluid.count), 0.0);
  ASSERT_EQ(check_div_Mf_WR(flux.data()), 1);
  ASSERT_NE(div_Mf_WR, nullptr);
  ASSERT_NE(div_Mf_WR_BGR, nullptr);
  ExpectStateKept(kept);
  const std::vector<double> full(div_Mf_WR, div_Mf_WR + nFCV), background(div_Mf_WR_BGR, div_Mf_WR_BGR + nFCV);

  std::vector<double> expect_bg(static_cast<size_t>(nFCV)), expect_full(static_cast<size_t>(nFCV)),
      own(static_cast<size_t>(nFCV));
  interpolate_face_momentum(flux.data(), 0);
  calc_face_flux_divergence(flux.data(), own.data());
  for (int32_t i = 0; i < nFCV; ++i) calc_Urot(nullptr, pFCV[i], pFCV[i]->U[4], pFCV[i]->U + 1);
  interpolate_face_momentum(flux.data(), 0);
  calc_face_flux_divergence(flux.data(), expect_bg.data());
  ASSERT_EQ(detect_spreading_faces(flux.data()), 1);
  interpolate_face_momentum(flux.data(), 1);
  calc_face_flux_divergence(flux.data(), expect_full.data());
  EXPECT_EQ(background, expect_bg);
  EXPECT_EQ(full, expect_full);
  EXPECT_NE(own, expect_bg);

  size_t at = 0;
  for (size_t i = 1; i < full.size(); ++i)
    if (std::fabs(full[i]) > std::fabs(full[at])) at = i;
  char line[128];
  std::snprintf(line, sizeof line, "ROTATION: max div_Mf(rho*[W x r])=%-g  at nCV=%ld.\n", full[at],
                static_cast<long>(at));
  EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("\n          max div_Mf_BGR(rho*[W x r])="), std::string::npos);
}

TEST_F(FrameBox, ShortMemoryKeepsTheState) {
  Build(3, 0.2, 0.4);
  const SKeptState kept = Kept();
  std::vector<double> flux(static_cast<size_t>(Fa_fluid.count), 0.0), weight(static_cast<size_t>(nFCV), 1.0);
  SCellArrays reference(0.0), source(3.0);
  const auto run = [&](int which) {
    return which == 0 ? check_div_Mf_WR(flux.data()) : calc_rotation_source(weight.data(), reference.a, source.a);
  };
  for (int which = 0; which < 2; ++which)
    for (int32_t k = 0;; ++k) {
      SCOPED_TRACE(k);
      m_alloc_fail_after(k);
      const int ok = run(which);
      m_alloc_fail_after(-1);
      ExpectStateKept(kept);
      if (ok == 1) break;
      if (which == 1) {
        EXPECT_EQ(source.a[0][0], 3.0);
      }
    }
}

// A fluid co-rotating with the frame (no relative velocity) in the forced
// vortex p = rho omega^2 r^2 / 2: the centrifugal source equals the
// pressure gradient (central differences are exact for the parabola) and
// the Coriolis force vanishes. With a relative velocity v the forces are
// rho omega^2 r - 2 rho omega x v.
TEST_F(FrameBox, ForcedVortexBalancesTheFrameForces) {
  Build(5, 2.5, 2.5);
  bind_condition_services();
  const double rho = 1.5, omega = 2.0;
  const auto pressure = [&](int32_t i) {
    double c[3];
    pFCV[i]->get_center(c);
    const double x = c[0] - 2.5, y = c[1] - 2.5;
    return 0.5 * rho * omega * omega * (x * x + y * y);
  };
  const auto S_of = [](const CV* cv) {
    std::vector<double> S(32, 0.0);
    EXPECT_TRUE(rotation_source_terms(cv, S.data()));
    double m[9];
    make_coriolis_matrix(cv, m);
    for (int k = 0; k < 3; ++k) S[1 + k] -= m[3 * k] * cv->U[1] + m[3 * k + 1] * cv->U[2] + m[3 * k + 2] * cv->U[3];
    return S;
  };
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = pFCV[i]->U[2] = pFCV[i]->U[3] = 0.0;
  for (int32_t j = 1; j < 4; ++j)
    for (int32_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(i + 5 * j);
      const std::vector<double> S = S_of(pFCV[i + 5 * j]);
      EXPECT_NEAR(S[1], (pressure(i + 1 + 5 * j) - pressure(i - 1 + 5 * j)) / 2.0, 1e-12);
      EXPECT_NEAR(S[2], (pressure(i + 5 * (j + 1)) - pressure(i + 5 * (j - 1))) / 2.0, 1e-12);
      EXPECT_EQ(S[3], 0.0);
    }
  CV* cell = pFCV[3 + 5 * 2];  // centre (3.5, 2.5): r = (1, 0, 0)
  cell->U[1] = rho * 0.3, cell->U[2] = rho * -0.2, cell->U[3] = rho * 0.1;
  const std::vector<double> S = S_of(cell);
  EXPECT_NEAR(S[1], 6.0 - 1.2, 1e-12);  // centrifugal 1.5 * 4 * 1; -2 rho (omega x v) = -3 (0.4, 0.6, 0)
  EXPECT_NEAR(S[2], -1.8, 1e-12);
  EXPECT_NEAR(S[3], 0.0, 1e-12);
  FlowServices = {};
}

}  // namespace
