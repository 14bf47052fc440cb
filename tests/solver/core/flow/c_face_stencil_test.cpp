// The face-normal velocity of an a-face and its direction code.
#include "solver/core/flow/c_face_stencil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/opening_box.h"
#include "solver/core/refined_cells.h"

namespace {

using coretest::OpeningBox;
using coretest::RefinedCells;
using coretest::SBoxCellsSetup;

TEST(FaceDirection, FromTheTwoOneSidedValues) {
  struct Case {
    double S, Q;
    int8_t dir;
    double t, un;
  };
  const std::vector<Case> cases = {
      {2.0, -2.0, FACE_MIXED, 0.5, 0.0},  {3.0, -1.0, FACE_MIXED, 0.75, 2.0},
      {0.0, 0.0, FACE_MIXED, 0.5, 0.0},   {-1.0, 3.0, FACE_MIXED, 0.75, 2.0},
      {2.0, 1.0, FACE_FROM_LOW, 1.0, 2.0}, {-2.0, -1.0, FACE_FROM_HIGH, 0.0, -1.0},
      {0.0, -1.0, FACE_FROM_HIGH, 0.0, -1.0},
  };
  for (const Case& c : cases) {
    int8_t dir = 0;
    double t = -1.0, un = -1.0;
    face_direction(c.S, c.Q, &dir, &t, &un);
    EXPECT_EQ(dir, c.dir) << c.S << " " << c.Q;
    EXPECT_DOUBLE_EQ(t, c.t) << c.S << " " << c.Q;
    EXPECT_DOUBLE_EQ(un, c.un) << c.S << " " << c.Q;
  }
}

// A row of unit cells between walls: at the first face the low side has
// nothing upstream and a full wall, so its value is (3/2) u_C + (1/6) u_D;
// a linear profile that is 0 at the wall gives exactly 2 u_C there.
TEST(FaceUnInterp, WallSideOfAUniformRow) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  OpeningBox box(s);
  const double u[] = {1.0, 3.0, 5.0, 7.0};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = u[i], pFCV[i]->U[4] = 1.0;
  int8_t dir = 0;
  double t = 0.0, un = 0.0;
  face_Un_interp(pFCV[0], pFCV[1], 0, 1.0, &dir, &t, &un);
  EXPECT_EQ(dir, FACE_FROM_LOW);
  EXPECT_NEAR(un, 1.5 * 1.0 + 3.0 / 6.0, 1e-7);
  EXPECT_NEAR(un, 2.0, 1e-7);
  face_Un_interp(pFCV[1], pFCV[2], 0, 1.0, &dir, &t, &un);
  EXPECT_NEAR(un, 4.0, 1e-7);  // the linear profile at the face
}

// A row of unit cells along x between walls; x-momentum and density per cell.
class FaceRow : public ::testing::Test {
 protected:
  void SetUp() override {
    SBoxCellsSetup s;
    s.n[0] = 5;
    box_ = std::make_unique<OpeningBox>(s);
  }
  void Set(int slot, const std::vector<double>& v) {
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[slot] = v[static_cast<size_t>(i)];
  }
  // The compressible option with every cell at Mach number M, the speed
  // carried by the y-momentum on top of the x-momentum profile.
  void Compressible(double M, int high_mach) {
    SUBDOMAIN& sd = box_->record();
    sd.LC = 1, sd.slot_sound = 5, sd.high_mach = high_mach;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[4] = 1.0, U[5] = 1000.0;
      U[2] = std::sqrt(std::pow(M * 1000.0, 2) - U[1] * U[1]);
    }
  }
  struct SRows {
    int n1 = 0, n2 = 0;
    double c1[FACE_STENCIL_MAX], c2[FACE_STENCIL_MAX], mirror[2];
    int32_t cells1[FACE_STENCIL_MAX], cells2[FACE_STENCIL_MAX];
  };
  SRows Stencil(int low, int8_t dir, double t, int limited, double A = 1.0) {
    SRows r;
    get_face_stencil(pFCV[low], pFCV[low + 1], 0, A, 0, dir, t, limited, &r.n1, r.c1, r.cells1, &r.n2, r.c2,
                     r.cells2, r.mirror);
    return r;
  }
  std::unique_ptr<OpeningBox> box_;
};

void ExpectRow(int n, const double* c, const int32_t* cells, const std::vector<int32_t>& want_cells,
               const std::vector<double>& want) {
  ASSERT_EQ(n, static_cast<int>(want.size()));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(cells[i], want_cells[static_cast<size_t>(i)]) << i;
    EXPECT_NEAR(c[i], want[static_cast<size_t>(i)], 1e-7) << i;
  }
}

// Fixed mode on a uniform row: the value row is 7/6 C + 1/6 D - 1/3 U, the
// downwind row the same weights from the other side (no compressibility).
TEST_F(FaceRow, UpwindAndDownwindRowsInFixedMode) {
  Set(1, {1, 2, 3, 4, 5}), Set(4, {1, 1, 1, 1, 1});
  SRows r = Stencil(1, FACE_FROM_LOW, 1.0, 0);
  ExpectRow(r.n1, r.c1, r.cells1, {0, 1, 2}, {-1.0 / 3, 7.0 / 6, 1.0 / 6});
  ExpectRow(r.n2, r.c2, r.cells2, {1, 2, 3}, {1.0 / 6, 7.0 / 6, -1.0 / 3});
  EXPECT_EQ(r.mirror[0], 0.0);
  EXPECT_EQ(r.mirror[1], 0.0);

  r = Stencil(1, FACE_MIXED, 0.25, 0);
  ExpectRow(r.n1, r.c1, r.cells1, {0, 1, 2, 3},
            {-0.25 / 3, 0.25 * 7 / 6 + 0.75 / 6, 0.25 / 6 + 0.75 * 7 / 6, -0.75 / 3});
  ExpectRow(r.n2, r.c2, r.cells2, {0, 1, 2, 3},
            {-0.75 / 3, 0.75 * 7 / 6 + 0.25 / 6, 0.75 / 6 + 0.25 * 7 / 6, -0.25 / 3});
}

// At the wall the low side has only its pseudo-entry (5/6, 1/6) and the
// mirror term: the wall's area (the wall fraction is taken over the face
// area A) times 2/3; a variable other than the normal
// momentum gets neither the second row nor a mirror.
TEST_F(FaceRow, WallSideMirrorOnlyForTheNormalMomentum) {
  Set(1, {1, 2, 3, 4, 5}), Set(2, {1, 2, 3, 4, 5}), Set(4, {1, 1, 1, 1, 1});
  SRows r = Stencil(0, FACE_FROM_LOW, 1.0, 0, 3.0);
  ExpectRow(r.n1, r.c1, r.cells1, {0, 1}, {2.5, 0.5});
  EXPECT_NEAR(r.mirror[0], 2.0 / 3, 1e-7);
  EXPECT_EQ(r.mirror[1], 0.0);

  get_face_stencil(pFCV[0], pFCV[1], 0, 3.0, 2, FACE_FROM_LOW, 1.0, 0, &r.n1, r.c1, r.cells1, &r.n2, r.c2, r.cells2,
                   r.mirror);
  ExpectRow(r.n1, r.c1, r.cells1, {0, 1}, {2.5, 0.5});
  EXPECT_EQ(r.n2, 0);
  EXPECT_EQ(r.mirror[0], 0.0);
}

// A caller that reads one row passes null for the other: the row it asks
// for, both counts and the mirror terms are those of the full call to the
// last bit, for every direction, the limited and the fixed mode, at the
// wall face and inside (also with the wall on the downwind side), and for
// a variable other than the normal momentum.
TEST_F(FaceRow, EachRowAloneIsTheSameAsInTheFullCall) {
  Set(1, {1, 4, 2, 5, 3}), Set(2, {2, 1, 3, 1, 2}), Set(0, {5, 3, 4, 2, 1}), Set(4, {1, 1.1, 0.9, 1, 1.2});
  struct Case {
    int low, b;
    int8_t dir;
    double t;
    int limited;
  };
  const std::vector<Case> cases = {
      {1, 0, FACE_FROM_LOW, 1.0, 1}, {1, 0, FACE_FROM_HIGH, 0.0, 1}, {2, 0, FACE_MIXED, 0.3, 1},
      {2, 0, FACE_MIXED, 0.3, 0},    {0, 0, FACE_FROM_LOW, 1.0, 1},  {3, 0, FACE_FROM_HIGH, 0.0, 0},
      {1, 2, FACE_MIXED, 0.6, 1},    {3, 0, FACE_FROM_LOW, 1.0, 1},  {0, 0, FACE_FROM_HIGH, 0.0, 0},
      {1, 0, FACE_FROM_LOW, 1.0, 0}, {0, 0, FACE_FROM_LOW, 1.0, 0},  {2, 0, FACE_FROM_HIGH, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "low " << c.low << " b " << c.b << " dir " << int{c.dir});
    const auto call = [&](SRows* r, bool first, bool second) {
      get_face_stencil(pFCV[c.low], pFCV[c.low + 1], 0, 2.0, c.b, c.dir, c.t, c.limited, &r->n1,
                       first ? r->c1 : nullptr, first ? r->cells1 : nullptr, &r->n2, second ? r->c2 : nullptr,
                       second ? r->cells2 : nullptr, r->mirror);
    };
    SRows full, value, downwind;
    call(&full, true, true);
    call(&value, true, false);
    call(&downwind, false, true);
    for (const SRows* r : {&value, &downwind}) {
      EXPECT_EQ(r->n1, full.n1);
      EXPECT_EQ(r->n2, full.n2);
      EXPECT_EQ(std::memcmp(r->mirror, full.mirror, sizeof full.mirror), 0);
    }
    for (int i = 0; i < full.n1; ++i) {
      EXPECT_EQ(value.cells1[i], full.cells1[i]) << i;
      EXPECT_EQ(std::memcmp(&value.c1[i], &full.c1[i], sizeof(double)), 0) << i;
    }
    for (int i = 0; i < full.n2; ++i) {
      EXPECT_EQ(downwind.cells2[i], full.cells2[i]) << i;
      EXPECT_EQ(std::memcmp(&downwind.c2[i], &full.c2[i], sizeof(double)), 0) << i;
    }
  }
}

// The row mirrored along x (the velocity changing sign, the pressure
// mirrored with it): a face taken from its high side gives the rows that
// its mirror image gives from the low side, in the reverse order.
TEST_F(FaceRow, AFaceFromTheHighSideMirrorsOneFromTheLowSide) {
  const std::vector<double> u = {1, 4, 2, 5, 3}, p = {5, 3, 4, 2, 1};
  const auto rows = [&](bool mirrored, int low, int8_t dir) {
    std::vector<double> um(5), pm(5);
    for (size_t i = 0; i < 5; ++i) um[i] = mirrored ? -u[4 - i] : u[i], pm[i] = mirrored ? p[4 - i] : p[i];
    Set(1, um), Set(0, pm), Set(4, {1, 1, 1, 1, 1});
    return Stencil(low, dir, dir == FACE_FROM_LOW ? 1.0 : 0.0, 1, 2.0);
  };
  for (int low = 0; low < 4; ++low) {
    SCOPED_TRACE(low);
    const SRows a = rows(false, low, FACE_FROM_LOW), b = rows(true, 3 - low, FACE_FROM_HIGH);
    ASSERT_EQ(a.n1, b.n1);
    ASSERT_EQ(a.n2, b.n2);
    for (int i = 0; i < a.n1; ++i) {
      EXPECT_EQ(b.cells1[a.n1 - 1 - i], 4 - a.cells1[i]) << i;
      EXPECT_NEAR(b.c1[a.n1 - 1 - i], a.c1[i], 1e-12) << i;
    }
    for (int i = 0; i < a.n2; ++i) {
      EXPECT_EQ(b.cells2[a.n2 - 1 - i], 4 - a.cells2[i]) << i;
      EXPECT_NEAR(b.c2[a.n2 - 1 - i], a.c2[i], 1e-12) << i;
    }
    EXPECT_NEAR(a.mirror[0], b.mirror[1], 1e-12);
  }
}

// At Mach 0.7 the downwind row is half the pressure-limited set (a pressure
// peak in R: first order) and half the upwind side's mean factors.
TEST_F(FaceRow, DownwindRowBlendsPressureAndUpwindFactors) {
  Set(0, {0, 0, 9, 0, 0}), Set(1, {1, 2, 3, 4, 5});
  Compressible(0.7, 0);
  const SRows r = Stencil(1, FACE_FROM_LOW, 1.0, 1);
  ExpectRow(r.n2, r.c2, r.cells2, {1, 2, 3}, {1.0 / 12, 13.0 / 12, -1.0 / 6});
}

// Above Mach 0.999 under the high-Mach option every limiter call is first
// order and the downwind row is the pressure set alone: its weights sum to
// the area, not to (2 - beta) times it.
TEST_F(FaceRow, SupersonicFaceIsFirstOrderAndItsRowsSumToTheArea) {
  Set(0, {5, 4, 3, 2, 1}), Set(1, {1, 2, 3, 4, 5});
  Compressible(1.0, 1);
  const SRows r = Stencil(1, FACE_FROM_LOW, 1.0, 1, 2.0);
  ExpectRow(r.n1, r.c1, r.cells1, {0, 1, 2}, {0.0, 2.0, 0.0});
  ExpectRow(r.n2, r.c2, r.cells2, {1, 2, 3}, {0.0, 2.0, 0.0});
}

// The tangential velocity and the density at a face from the limited
// one-sided values; the normal slot is kept.
TEST_F(FaceRow, FaceStateFromLimitedSides) {
  Set(1, {1, 1, 1, 1, 1}), Set(2, {0, 2, 8, 18, 32}), Set(4, {2, 2, 2, 2, 2});
  const double low = 5.0 / 3, high = 11.0 / 6;  // u_y from L, from R
  struct Case {
    int8_t dir;
    double t, uy;
  };
  for (const Case& c : {Case{FACE_FROM_LOW, 1.0, low}, Case{FACE_FROM_HIGH, 0.0, high},
                        Case{FACE_MIXED, 0.25, 0.75 * high + 0.25 * low}}) {
    double face[4] = {99.0, 0.0, 0.0, 0.0};
    int8_t dir = c.dir;
    double t = c.t;
    get_face_U(pFCV[1], pFCV[2], 0, 1.0, 0, &dir, &t, face);
    EXPECT_EQ(face[0], 99.0);
    EXPECT_NEAR(face[1], c.uy, 1e-7) << int(c.dir);
    EXPECT_NEAR(face[2], 0.0, 1e-12);
    EXPECT_NEAR(face[3], 2.0, 1e-12);
  }
}

// The component rows carry the mass flux and the column cell's density;
// a mixed face weighs the sides 2 Mf and -Mf whatever t is.
TEST_F(FaceRow, ComponentRowsScaledByMassFluxAndDensity) {
  Set(1, {1, 2, 3, 4, 5}), Set(4, {1, 2, 4, 8, 16});
  int n = 0;
  double b[3 * FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  get_face_stencil_comp(pFCV[1], pFCV[2], 3.0, 1.0, FACE_FROM_LOW, 1.0, 0, 0, 0, &n, b, cells);
  for (int c = 0; c < 3; ++c)
    ExpectRow(n, b + c * FACE_STENCIL_MAX, cells, {1, 2, 0}, {3.0 * 7 / 6 / 2, 3.0 / 6 / 4, -1.0 / 1});

  double b2[3 * FACE_STENCIL_MAX];
  get_face_stencil_comp(pFCV[1], pFCV[2], 3.0, 1.0, FACE_MIXED, 0.1, 0, 0, 0, &n, b, cells);
  get_face_stencil_comp(pFCV[1], pFCV[2], 3.0, 1.0, FACE_MIXED, 0.9, 0, 0, 0, &n, b2, cells);
  ExpectRow(n, b, cells, {1, 2, 0, 3},
            {(6.0 * 7 / 6 - 3.0 / 6) / 2, (6.0 / 6 - 3.0 * 7 / 6) / 4, -6.0 / 3 / 1, 3.0 / 3 / 8});
  for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], b2[i]);
}

// At a wall at rest the far side of the wall cell mirrors every velocity
// component: the normal one (with the mirror flag) for no flow through it,
// the others for no slip along it. Mirrored, a profile linear from 0 at
// the wall is carried across the cell's inner face exactly (3/2 u_C +
// 1/6 u_D in the fixed mode); without the mirror the far side would act
// as a free one (5/6 u_C + 1/6 u_D), as if the fluid slid along the wall.
// Walls moving along the side, ideal (frictionless) walls, openings,
// turbulent and rotating flow keep that free side for the components
// along the wall; a velocity across the side (a corner cell's one wall
// face under another wall's condition) is no motion along it.
TEST_F(FaceRow, WallCellMirrorsTheComponentsAtAWallAtRest) {
  enum class Wall {
    kAtRest, kCutShortOfTheSide, kMoving, kMovingAcross, kMovingAcrossAndAlong, kIdeal, kOpening, kTurbulent, kRotating
  };
  struct Case {
    const char* name;
    Wall wall;
    int flag;
    bool normal, tangential;
  };
  const Case cases[] = {
      {"at rest", Wall::kAtRest, 1, true, true},
      {"at rest, no mirror flag", Wall::kAtRest, 0, false, true},
      // The normal component's mirror reads the walls on the brick side alone.
      {"cut a sliver short of the brick side", Wall::kCutShortOfTheSide, 1, false, true},
      {"moving along the side", Wall::kMoving, 1, true, false},
      // A corner cell's one wall face with the condition of the wall across
      // the side (a lid seen from the side wall below it).
      {"a corner's face moving across the side", Wall::kMovingAcross, 1, true, true},
      {"a corner's face moving across and along it", Wall::kMovingAcrossAndAlong, 1, true, false},
      {"ideal", Wall::kIdeal, 1, true, false},
      {"an opening", Wall::kOpening, 1, false, false},
      {"turbulent flow", Wall::kTurbulent, 1, true, false},
      {"rotating frame", Wall::kRotating, 1, true, false},
  };
  // The low wall's face of cell 0 and the flow's records as the fixture made them.
  FACE_W* wall = nullptr;
  for (int k = 0; k < pFCV[0]->n_fw; ++k)
    if (pFCV[0]->fw[k]->get_brick_side() == 0) wall = pFCV[0]->fw[k];
  ASSERT_NE(wall, nullptr);
  const FACE_W kept = *wall;
  const int8_t kept_code = fw_WType[wall->fid];
  SUBDOMAIN& sd = box_->record();
  const SUBDOMAIN kept_sd = sd;
  const auto kept_service = FlowServices.wall_velocity;
  static const FACE_W* moving = nullptr;
  static double velocity[3];
  FlowServices.wall_velocity = [](const FACE_W* f, double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = f == moving ? velocity[c] : 0.0;
  };
  // u_C = 0.5 and u_D = 1.5 in each component: the profile x of unit cells.
  Set(1, {0.5, 1.5, 2.5, 3.5, 4.5}), Set(2, {0.5, 1.5, 2.5, 3.5, 4.5}), Set(3, {0.5, 1.5, 2.5, 3.5, 4.5});
  Set(4, {1, 1, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *wall = kept, fw_WType[wall->fid] = kept_code, sd = kept_sd, moving = nullptr;
    if (c.wall == Wall::kCutShortOfTheSide) wall->type = 0, wall->crd[0] += 2e-7;
    if (c.wall == Wall::kMoving) moving = wall, velocity[0] = 0.0, velocity[1] = 0.3, velocity[2] = 0.0;
    if (c.wall == Wall::kMovingAcross) moving = wall, velocity[0] = 0.3, velocity[1] = velocity[2] = 0.0;
    if (c.wall == Wall::kMovingAcrossAndAlong) moving = wall, velocity[0] = 0.3, velocity[1] = 0.0, velocity[2] = 0.2;
    if (c.wall == Wall::kIdeal) fw_WType[wall->fid] = 0;
    if (c.wall == Wall::kOpening) fw_WType[wall->fid] = 3;
    if (c.wall == Wall::kTurbulent) sd.turb_model = 0, sd.n_turb = 2;
    if (c.wall == Wall::kRotating) sd.rotating = 1;
    int n = 0;
    double b[3 * FACE_STENCIL_MAX];
    int32_t cells[FACE_STENCIL_MAX];
    get_face_stencil_comp(pFCV[0], pFCV[1], 1.0, 1.0, FACE_FROM_LOW, 1.0, 0, 0, c.flag, &n, b, cells);
    for (int comp = 0; comp < 3; ++comp) {
      SCOPED_TRACE(comp);
      const bool mirrored = comp == 0 ? c.normal : c.tangential;
      ExpectRow(n, b + comp * FACE_STENCIL_MAX, cells, {0, 1}, {5.0 / 6 + (mirrored ? 2.0 / 3 : 0.0), 1.0 / 6});
      const double face = b[comp * FACE_STENCIL_MAX] * 0.5 + b[comp * FACE_STENCIL_MAX + 1] * 1.5;
      if (mirrored) {
        EXPECT_NEAR(face, 1.0, 1e-12);  // the profile's value at the face
      }
    }
  }
  *wall = kept, fw_WType[wall->fid] = kept_code, sd = kept_sd;
  FlowServices.wall_velocity = kept_service;
}

// The same with the flow leaving the wall cell towards the low side.
TEST_F(FaceRow, WallCellOnTheHighSideMirrorsTheTangentialComponents) {
  Set(2, {4.5, 3.5, 2.5, 1.5, 0.5}), Set(4, {1, 1, 1, 1, 1});
  const auto kept_service = FlowServices.wall_velocity;
  FlowServices.wall_velocity = [](const FACE_W*, double out[3]) { out[0] = out[1] = out[2] = 0.0; };
  int n = 0;
  double b[3 * FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  get_face_stencil_comp(pFCV[3], pFCV[4], -1.0, 1.0, FACE_FROM_HIGH, 0.0, 0, 0, 0, &n, b, cells);
  ExpectRow(n, b + FACE_STENCIL_MAX, cells, {3, 4}, {-1.0 / 6, -(5.0 / 6 + 2.0 / 3)});
  ExpectRow(n, b, cells, {3, 4}, {-1.0 / 6, -5.0 / 6});  // the normal one without the mirror flag
  FlowServices.wall_velocity = kept_service;
}

// On a uniform flow every limiter call gives J = 1 and the base weight, so
// the limited rows must be those of the fixed mode to the last bit: the
// fixed mode's shared factors make the same terms as per-entry factors.
// (The wall mirror sees a jump to -phi_C and is limited: it is compared
// only on faces whose sides both have upstream cells.)
TEST(FaceRowUniformFlow, LimitedRowsAreTheFixedModeRowsToTheBit) {
  SBoxCellsSetup setup;
  setup.n[0] = 5, setup.size[0] = 0.37;
  OpeningBox box(setup);
  for (int32_t i = 0; i < nFCV; ++i) {
    double* U = pFCV[i]->U;
    U[0] = 3.0, U[1] = 0.7, U[2] = -0.2, U[3] = 0.1, U[4] = 1.3;
  }
  struct Case {
    int low;
    int8_t dir;
    double t;
  };
  for (const Case& c : {Case{1, FACE_FROM_LOW, 1.0}, Case{2, FACE_FROM_HIGH, 0.0}, Case{1, FACE_MIXED, 0.3},
                        Case{0, FACE_FROM_LOW, 1.0}, Case{3, FACE_MIXED, 0.8}}) {
    SCOPED_TRACE(testing::Message() << "low " << c.low << " dir " << int{c.dir});
    const CV* L = pFCV[c.low];
    const CV* R = pFCV[c.low + 1];
    struct SRows {
      int n1 = 0, n2 = 0, n = 0;
      double c1[FACE_STENCIL_MAX] = {}, c2[FACE_STENCIL_MAX] = {}, mirror[2] = {};
      double blocks[3 * FACE_STENCIL_MAX] = {};
      int32_t cells1[FACE_STENCIL_MAX] = {}, cells2[FACE_STENCIL_MAX] = {}, cells[FACE_STENCIL_MAX] = {};
    };
    const auto rows = [&](int limited) {
      SRows r;
      get_face_stencil(L, R, 0, 1.7, 0, c.dir, c.t, limited, &r.n1, r.c1, r.cells1, &r.n2, r.c2, r.cells2, r.mirror);
      get_face_stencil_comp(L, R, 1.9, 1.7, c.dir, c.t, limited, 0, 0, &r.n, r.blocks, r.cells);
      return r;
    };
    const SRows fixed = rows(0), limited = rows(1);
    ASSERT_EQ(fixed.n1, limited.n1);
    ASSERT_EQ(fixed.n2, limited.n2);
    ASSERT_EQ(fixed.n, limited.n);
    EXPECT_EQ(std::memcmp(fixed.c1, limited.c1, sizeof fixed.c1), 0);
    EXPECT_EQ(std::memcmp(fixed.c2, limited.c2, sizeof fixed.c2), 0);
    if (c.low == 1 || c.low == 2) {
      EXPECT_EQ(std::memcmp(fixed.mirror, limited.mirror, sizeof fixed.mirror), 0);
      // The component rows beside the walls carry the no-slip mirror too.
      EXPECT_EQ(std::memcmp(fixed.blocks, limited.blocks, sizeof fixed.blocks), 0);
    }
  }
}

// The rows of a face made step by step from the side's gather, the
// limiter and the one-sided weights, in the order the stencils document:
// each side's weights scaled and added to the row, the low side first.
class FaceRowsByHand {
 public:
  FaceRowsByHand(const CV* L, const CV* R, int axis, double A) : A_(A) {
    gather_face_side(L, R, axis, A, &low_);
    gather_face_side(R, L, axis, A, &high_);
  }
  // Limiter factors of a side on phi (fixed: the limiter's fixed mode).
  template <class Phi>
  void Factors(const SFaceSide& s, Phi phi, int fixed, double* J, double* w) const {
    const double dd = phi(s.D) - phi(s.C);
    for (int i = 0; i < s.entries; ++i) {
      const double du = s.m == 0 ? 0.0 : phi(s.C) - phi(s.up[i]);
      const double f = s.m == 0 ? 2.0 * s.hC : s.hC + s.h_up[i];
      J[i] = limiter_weight(fixed, 0, dd, du, 0.5, s.hC + std::min(s.h_up[i], s.hD), s.hC + s.hD, f, s.g, &w[i]);
    }
  }
  // Adds scale x the side's weights: C at c_at, D at d_at, its upstream
  // entries from up_at on.
  static void Add(const SFaceSide& s, const double* J, const double* w, double scale, int c_at, int d_at, int up_at,
                  double* c) {
    SOneSidedWeights ow;
    one_sided_weights(s, J, w, &ow);
    c[c_at] += scale * ow.C;
    c[d_at] += scale * ow.D;
    for (int i = 0; i < s.m; ++i) c[up_at + i] += scale * ow.up[i];
  }
  // The value and downwind rows of the face-normal momentum (an
  // incompressible face: the downwind side takes the upwind side's
  // area-weighted mean factors), [upstream of L, L, R, upstream of R].
  void NormalRows(int8_t dir, double t, int fixed, std::vector<double>* c1, std::vector<double>* c2) const {
    const bool low = dir != FACE_FROM_HIGH, high = dir != FACE_FROM_LOW, mixed = low && high;
    const auto u = [](const CV* cv) { return cv->U[1]; };
    double Jl[FACE_MAX_UPSTREAM], wl[FACE_MAX_UPSTREAM], Jh[FACE_MAX_UPSTREAM], wh[FACE_MAX_UPSTREAM];
    Factors(low_, u, fixed, Jl, wl);
    Factors(high_, u, fixed, Jh, wh);
    const double tl = mixed ? t : 1.0, th = mixed ? 1.0 - t : 1.0;
    int mL = low ? low_.m : 0, mR = high ? high_.m : 0;
    c1->assign(static_cast<size_t>(mL + mR + 2), 0.0);
    if (low) Add(low_, Jl, wl, A_ * tl, mL, mL + 1, 0, c1->data());
    if (high) Add(high_, Jh, wh, A_ * th, mL + 1, mL, mL + 2, c1->data());
    // The downwind row takes the sides the value row leaves out.
    mL = high ? low_.m : 0, mR = low ? high_.m : 0;
    c2->assign(static_cast<size_t>(mL + mR + 2), 0.0);
    const auto add_mean = [&](const SFaceSide& to, const SFaceSide& from, const double* J, const double* w,
                              double scale, int c_at, int d_at, int up_at) {
      double sJ = 0.0, sw = 0.0;
      for (int i = 0; i < from.entries; ++i) sJ += from.r[i] * J[i], sw += from.r[i] * w[i];
      std::vector<double> Jm(static_cast<size_t>(to.entries), sJ), wm(static_cast<size_t>(to.entries), sw);
      Add(to, Jm.data(), wm.data(), scale, c_at, d_at, up_at, c2->data());
    };
    if (high) add_mean(low_, high_, Jh, wh, A_ * (mixed ? 1.0 - t : 1.0) * 1.0, mL, mL + 1, 0);
    if (low) add_mean(high_, low_, Jl, wl, A_ * (mixed ? t : 1.0) * 1.0, mL + 1, mL, mL + 2);
  }
  // The three component rows without the wall mirror, [L, R, upstream of
  // L, upstream of R], each divided by its column cell's density.
  void ComponentRows(int8_t dir, double Mf, int fixed, std::vector<double> blocks[3]) const {
    const bool low = dir != FACE_FROM_HIGH, high = dir != FACE_FROM_LOW, mixed = low && high;
    const int mL = low ? low_.m : 0, mR = high ? high_.m : 0;
    std::vector<const CV*> cvs = {low_.C, high_.C};
    for (int i = 0; i < mL; ++i) cvs.push_back(low_.up[i]);
    for (int i = 0; i < mR; ++i) cvs.push_back(high_.up[i]);
    double X = Mf, Y = Mf;
    if (mixed) X = Mf > 0.0 ? 2.0 * Mf : -Mf, Y = Mf > 0.0 ? -Mf : 2.0 * Mf;
    for (int comp = 0; comp < 3; ++comp) {
      const auto u = [comp](const CV* cv) { return cv->U[comp + 1] / cv->U[4]; };
      std::vector<double>& c = blocks[comp];
      c.assign(cvs.size(), 0.0);
      double J[FACE_MAX_UPSTREAM], w[FACE_MAX_UPSTREAM];
      if (low) Factors(low_, u, fixed, J, w), Add(low_, J, w, A_ * X, 0, 1, 2, c.data());
      if (high) Factors(high_, u, fixed, J, w), Add(high_, J, w, A_ * Y, 1, 0, 2 + mL, c.data());
      for (size_t i = 0; i < c.size(); ++i) c[i] /= cvs[i]->U[4];
    }
  }

 private:
  double A_;
  SFaceSide low_, high_;
};

bool SameBits(const std::vector<double>& want, const double* got) {
  return std::memcmp(want.data(), got, want.size() * sizeof(double)) == 0;
}

// On a box with two bricks refined (a coarse cell facing four fine ones,
// fine cells facing a coarse one, sides at the domain's bounds with the
// mirrored pseudo-entry) and a velocity field of every sign, the rows are
// those made step by step, to the bit: every face and axis, each
// direction, the limiter fixed and live, each row alone and both at once.
TEST(FaceStencilOnRefinedCells, RowsAreThoseMadeStepByStepToTheBit) {
  const int32_t n[3] = {4, 3, 2};
  RefinedCells cells(n, {{1, 1, 0}, {2, 1, 1}});
  for (int32_t i = 0; i < nFCV; ++i) {
    double* U = pFCV[i]->U;
    const double x = static_cast<double>(pFCV[i]->id);
    U[0] = 3.0 + std::sin(1.3 * x), U[1] = std::cos(0.7 * x) - 0.2, U[2] = std::sin(2.1 * x) * 0.6;
    U[3] = 0.1 * std::cos(3.3 * x), U[4] = 1.0 + 0.05 * std::sin(5.0 * x);
  }
  int checked_upstream = 0;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A& fa = Fa_fluid.faces[f];
    const int axis = fa.get_axis();
    const double A = fa.get_area();
    // The normal momentum is slot 1 in the step-by-step rows: the rows are
    // made along x, the component rows along every axis.
    const FaceRowsByHand hand(fa.cv0, fa.cv1, axis, A);
    for (const int8_t dir : {FACE_FROM_LOW, FACE_FROM_HIGH, FACE_MIXED})
      for (const int limited : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "face " << f << " dir " << int{dir} << " limited " << limited);
        std::vector<double> blocks[3];
        hand.ComponentRows(dir, -1.7, limited == 0 ? 1 : 0, blocks);
        int count = 0;
        double got[3 * FACE_STENCIL_MAX];
        int32_t ids[FACE_STENCIL_MAX];
        get_face_stencil_comp(fa.cv0, fa.cv1, -1.7, A, dir, 0.3, limited, axis, 0, &count, got, ids);
        ASSERT_EQ(count, static_cast<int>(blocks[0].size()));
        checked_upstream += count - 2;
        for (int comp = 0; comp < 3; ++comp) EXPECT_TRUE(SameBits(blocks[comp], got + comp * FACE_STENCIL_MAX)) << comp;
        if (axis != 0) continue;
        std::vector<double> c1, c2;
        hand.NormalRows(dir, 0.3, limited == 0 ? 1 : 0, &c1, &c2);
        for (const bool first : {true, false})
          for (const bool second : {true, false}) {
            int n1 = 0, n2 = 0;
            double r1[FACE_STENCIL_MAX], r2[FACE_STENCIL_MAX], mirror[2];
            int32_t cells1[FACE_STENCIL_MAX], cells2[FACE_STENCIL_MAX];
            get_face_stencil(fa.cv0, fa.cv1, axis, A, 0, dir, 0.3, limited, &n1, first ? r1 : nullptr,
                             first ? cells1 : nullptr, &n2, second ? r2 : nullptr, second ? cells2 : nullptr, mirror);
            ASSERT_EQ(n1, static_cast<int>(c1.size()));
            ASSERT_EQ(n2, static_cast<int>(c2.size()));
            if (first) {
              EXPECT_TRUE(SameBits(c1, r1)) << "value row";
            }
            if (second) {
              EXPECT_TRUE(SameBits(c2, r2)) << "downwind row";
            }
          }
      }
  }
  EXPECT_GT(checked_upstream, 0);
}

}  // namespace
