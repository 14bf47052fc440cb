// Porous resistance, tensors and the per-cell averages.
#include "solver/core/models/v_indata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "blockfile/test_support.h"

namespace {

// The warning about unusable medium data is written once until it is reset, so the set-up arms it
// again before each test. Without that, the count of warnings in one test would depend on which
// tests ran earlier in the same process.
class PorousTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    reset_porous_warning();
  }
};

// Value initialisation leaves each field not set here at zero or null, so a test fills in just the
// data its model needs, and a field it leaves out acts as the missing datum. Unit lengths keep a
// length factor out of the expected numbers.
SPorousMaterial material_of(int32_t kind, int32_t model) {
  SPorousMaterial m{};
  m.direction_kind = kind;
  m.model = model;
  m.porosity = 0.5;
  for (SPorousDirection& d : m.direction) d.length = 1.0;
  return m;
}

// The flux is momentum per volume, so the speed is its size over the density: cell_at(2.0, 6.0) is
// a cell at speed 3. The other two flux components stay zero.
SPorousCellValues cell_at(double rho, double mx) {
  SPorousCellValues c{};
  c.rho = rho;
  c.mass_flux[0] = mx;
  c.mu = 1e-3;
  return c;
}

TEST_F(PorousTest, ModelsGiveTheirResistance) {
  const double tx[] = {1.0, 2.0};
  const double tdp[] = {10.0, 30.0};
  SPorousMaterial linear = material_of(0, 1);
  linear.direction[0].A = 4.0;
  linear.direction[0].B = 6.0;
  SPorousMaterial pores = material_of(0, 2);
  pores.direction[0].pore_size = 1e-3;
  SPorousMaterial dependent = material_of(0, 3);
  dependent.direction[0].pore_size = 1e-3;
  SPorousMaterial table = material_of(0, 0);
  table.direction[0].reference = 1.0;
  table.direction[0].n_table = 2;
  table.direction[0].table_x = tx;
  table.direction[0].table_dp = tdp;
  SPorousCellValues dep_cell = cell_at(2.0, 6.0);
  dep_cell.dependency[0] = 7.0;
  struct Case {
    const char* id;
    const SPorousMaterial* m;
    SPorousCellValues cell;
    double k;
  } cases[] = {
      // V = 3: 3 * 4/2 + 6/2
      {"linear plus quadratic", &linear, cell_at(2.0, 6.0), 9.0},
      // 1e-3 / (1e-6 * 2) * 32 / 0.5
      {"pore size", &pores, cell_at(2.0, 6.0), 32000.0},
      {"pore size with a dependency", &dependent, dep_cell, 3500.0},
      // V = 0.5: through the origin, dp = 5, k = 5 / (0.5 * 2)
      {"table below its first point", &table, cell_at(2.0, 1.0), 5.0},
      // V = 1.5: dp = 20, k = 20 / 3
      {"table inside", &table, cell_at(2.0, 3.0), 20.0 / 3.0},
      // V = 3: last slope 20, dp = 50, k = 50 / 6
      {"table above its last point", &table, cell_at(2.0, 6.0), 50.0 / 6.0},
      {"table at zero speed", &table, cell_at(2.0, 0.0), 0.0},
  };
  // The tolerance scales with the expected value, so the row at zero speed, where k is 0, has to
  // match exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(porous_resistance(*c.m, 1, c.cell), c.k, 1e-9 * c.k);
  }
  // None of these materials is degenerate. Zero speed in particular is an ordinary state that
  // gives 0 without a warning.
  EXPECT_EQ(log_text().find("Warning"), std::string::npos);
}

// Each material lacks one thing its model needs. The result must be exactly 0, not an infinity or
// a NaN, and the six cases together may write a single warning.
TEST_F(PorousTest, DegenerateDataGiveNoResistanceAndOneWarning) {
  const double tx0[] = {0.0, 2.0};
  const double tdp[] = {0.0, 30.0};
  SPorousMaterial no_porosity = material_of(0, 2);
  no_porosity.direction[0].pore_size = 1e-3;
  no_porosity.porosity = 0.0;
  SPorousMaterial no_pores = material_of(0, 2);
  SPorousMaterial no_reference = material_of(0, 0);
  // Starting one entry in gives a table of the single point (2, 30), which is sound in itself, so
  // the reference value left at 0 is the only defect.
  no_reference.direction[0].table_x = tx0 + 1;
  no_reference.direction[0].table_dp = tdp + 1;
  no_reference.direction[0].n_table = 1;
  SPorousMaterial zero_argument = material_of(0, 0);
  zero_argument.direction[0].reference = 1.0;
  zero_argument.direction[0].n_table = 2;
  // This table starts at argument 0, where a line from the origin to the first point has no slope.
  // The cell's speed of 3 lies past the last point, yet 0 is still expected, so the bad first
  // point rules out the whole table.
  zero_argument.direction[0].table_x = tx0;
  zero_argument.direction[0].table_dp = tdp;
  SPorousMaterial no_viscosity = material_of(0, 0);
  no_viscosity.reference_viscosity = 1e-3;
  no_viscosity.direction[0].reference = 1.0;
  no_viscosity.direction[0].n_table = 1;
  no_viscosity.direction[0].table_x = tx0 + 1;
  no_viscosity.direction[0].table_dp = tdp + 1;
  SPorousCellValues still = cell_at(2.0, 6.0);
  still.mu = 0.0;
  const struct {
    const char* id;
    const SPorousMaterial* m;
    SPorousCellValues cell;
  } cases[] = {
      {"porosity 0", &no_porosity, cell_at(2.0, 6.0)},
      {"pore size 0", &no_pores, cell_at(2.0, 6.0)},
      {"reference value 0", &no_reference, cell_at(2.0, 6.0)},
      {"first table argument 0", &zero_argument, cell_at(2.0, 6.0)},
      {"viscosity 0 with a reference viscosity", &no_viscosity, still},
      {"density 0", &no_pores, cell_at(0.0, 6.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(porous_resistance(*c.m, 1, c.cell), 0.0);
  }
  const std::string log = log_text();
  const size_t first = log.find("Warning: porous medium data give no resistance");
  ASSERT_NE(first, std::string::npos);
  // The message itself begins with the word searched for, so looking from one character further on
  // finds only a second warning.
  EXPECT_EQ(log.find("Warning", first + 1), std::string::npos);
}

// A tensor is built from the principal resistances along the rows of the axes matrix. For the
// unidirectional medium the main direction gets k1 = 20 / 2 = 10 and the two others 1e9 times
// that, which all but blocks flow across it.
TEST_F(PorousTest, TensorsFollowTheDirectionKindAndAxes) {
  SPorousMaterial uni = material_of(1, 1);
  uni.direction[0].B = 20.0;  // k1 = 10 at rho 2 and rest
  double identity[9];
  porous_identity_axes(identity);
  double t[9];
  porous_tensor(uni, 0, identity, cell_at(2.0, 0.0), t);
  const double expected[9] = {10.0, 0, 0, 0, 1e10, 0, 0, 0, 1e10};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(t[i], expected[i]) << i;

  // Isotropic: k1 times the identity whatever the axes.
  SPorousMaterial iso = material_of(0, 1);
  iso.direction[0].B = 6.0;
  // The rows are orthonormal (0.6, 0.8 and 1 form a right triangle), so the rotation brings no
  // scaling into the tensor.
  const double tilted[9] = {0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1};
  porous_tensor(iso, 2, tilted, cell_at(2.0, 0.0), t);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(t[i], i % 4 == 0 ? 3.0 : 0.0) << i;

  // Axisymmetric about the tilted first axis: R^T diag(k1, k2, k2) R.
  SPorousMaterial axi = material_of(2, 1);
  // At density 2 these give k1 = 1 and k2 = 3. The tensor then has t[0] = 0.36 + 1.92 = 2.28 and
  // t[1] = 0.48 - 1.44 = -0.96, and it must be symmetric.
  axi.direction[0].B = 2.0;
  axi.direction[1].B = 6.0;
  porous_tensor(axi, 0, tilted, cell_at(2.0, 0.0), t);
  EXPECT_NEAR(t[0], 0.36 * 1 + 0.64 * 3, 1e-15);
  EXPECT_NEAR(t[1], 0.48 * 1 - 0.48 * 3, 1e-15);
  EXPECT_NEAR(t[1], t[3], 1e-15);
  EXPECT_NEAR(t[8], 3.0, 1e-15);
}

// For kind 2 the main axis takes k[0] and both others k[1], so axis 1 gives {2, 1, 2} and k[2] is
// not used. For kind 1 the others take 1e9 times k[0]. Kind 3 keeps the three values in order
// whatever the axis. An axis of 3 or a kind of 4 is out of range and gives zeros.
TEST_F(PorousTest, PrincipalValuesByMainAxis) {
  const double k[3] = {1.0, 2.0, 3.0};
  struct Case {
    int32_t kind, axis;
    double v[3];
  } cases[] = {
      {2, 0, {1, 2, 2}}, {2, 1, {2, 1, 2}}, {2, 2, {2, 2, 1}},
      {1, 1, {1e9, 1, 1e9}}, {3, 2, {1, 2, 3}}, {2, 3, {0, 0, 0}}, {4, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    double v[3];
    porous_principal_values(c.kind, c.axis, k, v);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.v[i]) << c.kind << " " << c.axis << " " << i;
  }
}

// Entry 4 of the row-major tensor is the one asked for by indices 1, 1, and half of 10 plus half
// of 30 is 20. With no parts the cell counts as open: porosity 1 and resistance 0. A part of
// fraction 0 must also give porosity 1, as dividing by the summed fractions would be 0 / 0.
TEST_F(PorousTest, CellAveragesWeighByFraction) {
  SPorousPart parts[2] = {{0.5, 0.4, {}}, {0.5, 0.6, {}}};
  parts[0].tensor[4] = 10.0;
  parts[1].tensor[4] = 30.0;
  EXPECT_DOUBLE_EQ(cell_porosity(parts, 2), 0.5);
  EXPECT_DOUBLE_EQ(cell_resistance(parts, 2, 1, 1), 20.0);
  EXPECT_EQ(cell_porosity(parts, 0), 1.0);
  EXPECT_EQ(cell_resistance(parts, 0, 1, 1), 0.0);
  SPorousPart empty[1] = {{0.0, 0.3, {}}};
  EXPECT_EQ(cell_porosity(empty, 1), 1.0);
}

// Only kind 0 uses the given 0.7, with the rest, 0.3, going to the other output. Kinds 1 and 2
// give 0 and 1 and kind 3 gives 0 and 0, whatever the value passed in.
TEST(SurfaceRadiationSplit, SharesByKind) {
  struct Case {
    int32_t kind;
    double r, a;
  } cases[] = {{0, 0.3, 0.7}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}};
  for (const Case& c : cases) {
    // Starting from -1, which no case expects, shows up an output that was left unwritten.
    double r = -1, a = -1;
    surface_radiation_split(c.kind, 0.7, &r, &a);
    EXPECT_NEAR(r, c.r, 1e-15) << c.kind;
    EXPECT_EQ(a, c.a) << c.kind;
  }
  // Either output may be null; the check is simply that the call returns.
  surface_radiation_split(0, 0.7, nullptr, nullptr);
}

}  // namespace

namespace {

// Curves for the axes: a circle of radius 2 about z, lines along x and z,
// and a stuck curve whose points never move.
struct TestCurve {
  int kind;  // 0 circle, 1 line along x, 2 line along z, 3 stuck
};

// Returns the parameter of the nearest point and writes its distance, by which the nearest of
// several curves is chosen. The lines are not clamped to their parameter range.
double curve_closest(void* ctx, const double p[3], double* distance) {
  const int kind = static_cast<TestCurve*>(ctx)->kind;
  if (kind == 0) {
    const double t = std::atan2(p[1], p[0]);
    *distance = std::fabs(std::hypot(p[0], p[1]) - 2.0) + std::fabs(p[2]);
    // atan2 gives negative angles for the lower half of the circle; a full turn is added so that
    // the parameter falls in the 0 to 2 pi range the circle is made with.
    return t < 0 ? t + 2 * M_PI : t;
  }
  if (kind == 3) {
    *distance = std::sqrt((p[0] - 1) * (p[0] - 1) + (p[1] - 1) * (p[1] - 1) + (p[2] - 1) * (p[2] - 1));
    return 0.5;
  }
  *distance = kind == 1 ? std::hypot(p[1], p[2]) : std::hypot(p[0], p[1]);
  return kind == 1 ? p[0] : p[2];
}

void curve_point(void* ctx, double t, double out[3]) {
  const int kind = static_cast<TestCurve*>(ctx)->kind;
  const double circle[3] = {2 * std::cos(t), 2 * std::sin(t), 0};
  const double x[3] = {t, 0, 0}, z[3] = {0, 0, t}, stuck[3] = {1, 1, 1};
  const double* p = kind == 0 ? circle : kind == 1 ? x : kind == 2 ? z : stuck;
  for (int i = 0; i < 3; ++i) out[i] = p[i];
}

// The circle's tangent has length 2, so the unit rows expected of the axes also check that it is
// normalised. The stuck curve borrows the x direction, which leaves its unmoving points as its
// only degenerate trait.
void curve_tangent(void* ctx, double t, double out[3]) {
  const int kind = static_cast<TestCurve*>(ctx)->kind;
  const double circle[3] = {-2 * std::sin(t), 2 * std::cos(t), 0};
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const double* d = kind == 0 ? circle : kind == 2 ? z : x;
  for (int i = 0; i < 3; ++i) out[i] = d[i];
}

// The curve keeps the pointer as the context of its callbacks, so the TestCurve must outlive it.
SPorousCurve make_curve(TestCurve* c, double t0, double t1, int32_t straight) {
  return {c, curve_closest, curve_point, curve_tangent, t0, t1, straight};
}

// The rows of the axes are tangent, normal and binormal, the last being tangent x normal. On the
// circle the normal points to its middle. A straight line has no curvature to give a normal, so a
// fixed direction is expected instead: z for the line along x, y for the line along z.
TEST(PorousCurveAxes, TangentNormalAndBinormal) {
  TestCurve circle{0}, x_line{1}, z_line{2};
  // The centre (3, 0, 0.5) is nearest to parameter 0, the very start of the curve. The expected
  // axes are those at 0.001 of the range further in, 0.001 * 2 pi = 0.002 pi.
  const double sn = std::sin(0.002 * M_PI), cs = std::cos(0.002 * M_PI);  // the start moved inside
  struct Case {
    const char* id;
    SPorousCurve curve;
    double centre[3];
    double axes[9];
    double tol;
  } cases[] = {
      {"circle, beside its start (moved inside)", make_curve(&circle, 0, 2 * M_PI, 0), {3, 0, 0.5},
       {-sn, cs, 0, -cs, -sn, 0, 0, 0, 1}, 1e-5},
      {"circle at a quarter turn", make_curve(&circle, 0, 2 * M_PI, 0), {0, 3, 0},
       {-1, 0, 0, 0, -1, 0, 0, 0, 1}, 1e-9},
      {"straight line along x", make_curve(&x_line, -5, 5, 1), {1, 1, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0}, 0},
      {"line along z takes y", make_curve(&z_line, -5, 5, 1), {1, 1, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}, 0},
      {"unflagged line found straight", make_curve(&x_line, -5, 5, 0), {1, 1, 0},
       {1, 0, 0, 0, 0, 1, 0, -1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double axes[9];
    ASSERT_EQ(porous_curve_axes(&c.curve, 1, c.centre, axes), 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(axes[i], c.axes[i], c.tol) << i;
  }
}

TEST(PorousCurveAxes, NearestCurveAndAStoppedBuild) {
  TestCurve x_line{1}, z_line{2}, stuck{3};
  // The centre is 1 from both lines: the later curve wins.
  const SPorousCurve pair[2] = {make_curve(&x_line, -5, 5, 1), make_curve(&z_line, -5, 5, 1)};
  const double centre[3] = {0, 1, 0};
  double axes[9];
  ASSERT_EQ(porous_curve_axes(pair, 2, centre, axes), 1);
  // The first row is the tangent, and its z component of 1 identifies the line along z.
  EXPECT_EQ(axes[2], 1.0);

  // Parts beyond a curve that fails keep the identity.
  const SPorousCurve lines[2] = {make_curve(&x_line, -5, 5, 1), make_curve(&stuck, 0, 1, 0)};
  // The first centre is 0.1 from the x line and takes it. The second is about 12.7 from that line
  // but 11.4 from the stuck point, so it picks the curve that fails. The third repeats the first
  // and could be built, so finding the identity there shows that the build stopped.
  const double centres[9] = {0, 0.1, 0, 0, 9, 9, 0, 0.1, 0};
  // Left uninitialised on purpose: the identity found in the later parts can only have been
  // written by the build.
  double parts[27];
  EXPECT_EQ(build_porous_xforms(lines, 2, centres, 3, parts), 1);
  EXPECT_EQ(parts[5], 1.0);  // the first part: normal along z
  double identity[9];
  porous_identity_axes(identity);
  for (int p = 1; p < 3; ++p)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(parts[9 * p + i], identity[i]) << p << " " << i;
}

}  // namespace

namespace {

class PorousReport : public testsupport::LogTest {};

TEST_F(PorousReport, LargestAndSmallestOfTheWeakestResistance) {
  // Two row-major tensors, one per cell. Their smallest principal values are 10 and 3, so the
  // products with the time steps are 10 * 0.5 = 5 and 3 * 0.1 = 0.3.
  const double tensors[18] = {10, 0, 0, 0, 1e10, 0, 0, 0, 1e10, 4, 0, 0, 0, 3, 0, 0, 0, 5};
  const double dt[2] = {0.5, 0.1};
  report_porous_k_dt(1.0, 1, tensors, dt, 2);
  EXPECT_NE(log_text().find("Maximum K*dT=5\nMinimum K*dT=0.3\n"), std::string::npos) << log_text();
  // Clears the report just checked, which would otherwise be found by the search below. Each of
  // the three calls that follow changes one argument of the reporting call, and each change alone
  // must silence it.
  restart();
  report_porous_k_dt(1.0, 2, tensors, dt, 2);
  report_porous_k_dt(0.0, 1, tensors, dt, 2);
  report_porous_k_dt(1.0, 1, tensors, dt, 0);
  EXPECT_EQ(log_text().find("K*dT"), std::string::npos);
}

}  // namespace
