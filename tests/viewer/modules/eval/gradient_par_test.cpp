// Gradients by least squares over connected cells, and the vorticity of an
// element, on uniform meshes of whole fluid cvs.
#include "viewer/eval/gradient_par.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/c_depository.h"
#include "results/interp_fixture.h"
#include "viewer/load/AdvancedField.h"

namespace {

using interptest::UniformMesh;

constexpr double kH = 0.25;

// A connectivity whose element e is the cell of id e alone, so that a row
// lists exactly the cells the test names.
class Connectivity {
 public:
  explicit Connectivity(int32_t cells) : m_rows(size_t(cells)), m_members(size_t(cells)), m_lists(size_t(cells)),
                                         m_counts(size_t(cells), 1), m_elements(size_t(cells)) {
    for (int32_t e = 0; e < cells; ++e) {
      m_members[size_t(e)] = e;
      m_lists[size_t(e)] = &m_members[size_t(e)];
    }
    m_c.kind = 1;
    m_c.rows = m_rows.data();
    m_c.entryCounts = m_counts.data();
    m_c.entryLists = m_lists.data();
    context.connectivity = &m_c;
    context.rowCount = cells;
    context.cells = SolverCells.fluid;
    context.cellCount = SolverCells.fluidCount;
    for (double& l : context.flatLength) l = kH;
  }
  ~Connectivity() { free_gradient_context(&context); }

  void SetRow(int32_t row, std::vector<int32_t> cells) {
    m_elements[size_t(row)] = std::move(cells);
    m_rows[size_t(row)] = {uint32_t(m_elements[size_t(row)].size()) << kRowElementShift,
                           m_elements[size_t(row)].data()};
  }
  // Every cell whose centre lies within `reach` cells of the row's cell on
  // each axis.
  void SetNeighbourhood(int32_t row, int reach) {
    double c[3];
    SolverCells.fluid[row]->get_center(c);
    std::vector<int32_t> cells;
    for (int dz = -reach; dz <= reach; ++dz)
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          const double p[3] = {c[0] + dx * kH, c[1] + dy * kH, c[2] + dz * kH};
          if (CV* cv = find_cv_by_point(p, nullptr, nullptr)) cells.push_back(cv->id);
        }
    SetRow(row, cells);
  }

  SGradientContext context;

 private:
  RowConnectivity m_c;
  std::vector<SConnectivityRow> m_rows;
  std::vector<int32_t> m_members;
  std::vector<const int32_t*> m_lists;
  std::vector<uint8_t> m_counts;
  std::vector<std::vector<int32_t>> m_elements;
};

std::vector<double> Sample(double (*f)(const double*)) {
  std::vector<double> v(size_t(SolverCells.fluidCount));
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    double c[3];
    SolverCells.fluid[id]->get_center(c);
    v[size_t(id)] = f(c);
  }
  return v;
}

double Temperature(const double* p) { return 300 + 10 * p[0] + 20 * p[1] + 30 * p[2]; }
double AlongX(const double* p) { return 7 - 4 * p[0]; }

int32_t IdAt(double x, double y, double z) {
  const double p[3] = {x, y, z};
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  return cv != nullptr ? cv->id : -1;
}

TEST(GradientPar, LinearFieldGivesItsGradientInInteriorCells) {
  UniformMesh mesh(4, kH);
  Connectivity conn(nCells);
  const std::vector<double> T = Sample(Temperature);
  for (int32_t id = 0; id < nCells; ++id) conn.SetNeighbourhood(id, 1);
  for (int32_t id = 0; id < nCells; ++id) {
    double g[3] = {-1, -1, -1};
    ASSERT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[id], g, T.data()), 1) << id;
    EXPECT_NEAR(g[0], 10.0, 1e-9) << id;
    EXPECT_NEAR(g[1], 20.0, 1e-9) << id;
    EXPECT_NEAR(g[2], 30.0, 1e-9) << id;
  }
}

TEST(GradientPar, NeighboursOnOneLineGiveOnlyThatAxis) {
  UniformMesh mesh(5, kH);
  Connectivity conn(nCells);
  const std::vector<double> f = Sample(AlongX);
  const double y = 0.6, z = 0.6;
  const int32_t row = IdAt(0.6, y, z);
  // Four neighbours: the plane fit with the flat y and z columns left out;
  // two: the one-dimensional regressions.
  for (const std::vector<double>& xs : {std::vector<double>{0.1, 0.35, 0.85, 1.1}, std::vector<double>{0.35, 0.85}}) {
    std::vector<int32_t> cells;
    for (double x : xs) cells.push_back(IdAt(x, y, z));
    conn.SetRow(row, cells);
    double g[3] = {1, 1, 1};
    ASSERT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, f.data()), 1) << xs.size();
    EXPECT_NEAR(g[0], -4.0, 1e-9);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
  }
}

TEST(GradientPar, MoreThanEightyNeighboursFitWithoutOverrun) {
  UniformMesh mesh(5, kH);
  Connectivity conn(nCells);
  const std::vector<double> T = Sample(Temperature);
  const int32_t row = IdAt(0.6, 0.6, 0.6);
  conn.SetNeighbourhood(row, 2);  // all 125 cells
  double g[3] = {};
  ASSERT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, T.data()), 1);
  EXPECT_NEAR(g[0], 10.0, 1e-9);
  EXPECT_NEAR(g[1], 20.0, 1e-9);
  EXPECT_NEAR(g[2], 30.0, 1e-9);
}

// The context keeps the centres it has read: a later call over more cells
// (a grown cell count) reads the new cells' centres without running past
// what was kept, and refuses neighbours past a shrunk count.
TEST(GradientPar, KeptCentresFollowTheContextsCells) {
  UniformMesh mesh(4, kH);
  Connectivity conn(nCells);
  const std::vector<double> T = Sample(Temperature);
  const int32_t low = IdAt(0.3, 0.3, 0.3), high = IdAt(0.8, 0.8, 0.8);
  conn.SetNeighbourhood(low, 1);
  conn.SetNeighbourhood(high, 1);
  const struct {
    const char* id;
    int32_t cellCount, row;
    int result;
  } cases[] = {
      {"the low cell's neighbours only", high, low, 1},
      {"all cells", nCells, high, 1},
      {"too few cells", low, high, 0},
      {"all cells again", nCells, low, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    conn.context.cellCount = c.cellCount;
    double g[3] = {-1, -1, -1};
    ASSERT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[c.row], g, T.data()), c.result);
    const double want[3] = {c.result * 10.0, c.result * 20.0, c.result * 30.0};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], want[k], 1e-9) << k;
  }
}

TEST(GradientPar, RefusedCasesLeaveAZeroGradient) {
  UniformMesh mesh(4, kH);
  Connectivity conn(nCells);
  const std::vector<double> T = Sample(Temperature);
  const int32_t row = IdAt(0.4, 0.4, 0.4);
  double g[3] = {1, 1, 1};
  // No neighbours, then a single one.
  EXPECT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, T.data()), 0);
  conn.SetRow(row, {IdAt(0.6, 0.4, 0.4)});
  EXPECT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, T.data()), 0);
  // Centres along the diagonal x = y: the y column vanishes in the fit.
  conn.SetRow(row, {IdAt(0.1, 0.1, 0.4), IdAt(0.4, 0.4, 0.6), IdAt(0.6, 0.6, 0.1), IdAt(0.9, 0.9, 0.9)});
  g[0] = g[1] = g[2] = 1;
  EXPECT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, T.data()), 0);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_EQ(g[2], 0.0);
  // A solid cell and no cell.
  conn.SetNeighbourhood(row, 1);
  SolverCells.fluid[row]->flags |= CV_SOLID;
  EXPECT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, T.data()), 0);
  SolverCells.fluid[row]->flags = 0;
  EXPECT_EQ(calc_gradient_par(&conn.context, nullptr, g, T.data()), 0);
}

TEST(GradientPar, LeastSquaresSolvesAnOverdeterminedSystem) {
  // b = 2 x - 3 y + 1 at five points.
  const double rows[5][4] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0}, {2, 5, 1, 0}};
  double b[5];
  for (int j = 0; j < 5; ++j) b[j] = 2 * rows[j][0] - 3 * rows[j][1] + 1;
  double x[3] = {};
  ASSERT_EQ(solve_least_squares(5, 3, rows, b, x), 1);
  EXPECT_NEAR(x[0], 2.0, 1e-12);
  EXPECT_NEAR(x[1], -3.0, 1e-12);
  EXPECT_NEAR(x[2], 1.0, 1e-12);
  EXPECT_EQ(solve_least_squares(0, 3, rows, b, x), 0);
  EXPECT_EQ(solve_least_squares(5, 0, rows, b, x), 0);
  const double zero[2][4] = {{0, 1, 0, 0}, {0, 2, 0, 0}};
  EXPECT_EQ(solve_least_squares(2, 2, zero, b, x), 0);
}

// The solve written the plain way, column after column: copy the columns,
// then per column its squared norm, its product with b and, for each later
// column, the product and the subtraction of the projection; back
// substitution, every sum in row order.
bool PlainSolve(int m, int n, const std::vector<std::array<double, 4>>& rows, const std::vector<double>& b,
                double* x) {
  std::vector<std::vector<double>> q(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(m)));
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) q[size_t(i)][size_t(j)] = rows[size_t(j)][size_t(i)];
  double s[4], bq[4], r[4][4];
  for (int i = 0; i < n; ++i) {
    double ss = 0.0, sb = 0.0;
    for (int j = 0; j < m; ++j) {
      ss += q[size_t(i)][size_t(j)] * q[size_t(i)][size_t(j)];
      sb += q[size_t(i)][size_t(j)] * b[size_t(j)];
    }
    if (ss == 0.0) return false;
    s[i] = ss;
    bq[i] = sb;
    for (int c = i + 1; c < n; ++c) {
      double rc = 0.0;
      for (int j = 0; j < m; ++j) rc += q[size_t(i)][size_t(j)] * q[size_t(c)][size_t(j)];
      r[i][c] = rc;
      for (int j = 0; j < m; ++j) q[size_t(c)][size_t(j)] -= rc / ss * q[size_t(i)][size_t(j)];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = bq[i];
    for (int c = i + 1; c < n; ++c) v -= r[i][c] * x[c];
    x[i] = v / s[i];
  }
  return true;
}

// The library's solve makes its sums in a fixed order of its own (partial
// sums side by side), so it agrees with the plain solve to rounding, not
// bit for bit. With independent columns the unknowns agree to 1e-12
// relative. With nearly dependent columns the unknowns themselves are
// ill-conditioned (a change in the last bit of a sum moves them in the
// seventh digit), so there the fitted values sum(row * x) are compared,
// which the fit determines well when there are at least as many rows as
// columns (with fewer, the last column is rounding noise and only the
// outcome is compared).
TEST(GradientPar, LeastSquaresAgreesWithThePlainSolve) {
  std::srand(7);
  auto noise = [] { return double(std::rand()) / RAND_MAX - 0.5; };
  for (const bool nearlyDependent : {false, true})
    for (const int m : {1, 3, 4, 26, 80, 81, 200})
      for (int n = 1; n <= 4; ++n) {
        std::vector<std::array<double, 4>> rows(static_cast<size_t>(m));
        std::vector<double> b(static_cast<size_t>(m));
        for (int j = 0; j < m; ++j) {
          const double t = noise();
          rows[size_t(j)] = nearlyDependent ? std::array<double, 4>{t + 1e-7 * noise(), 2 * t + 1e-9 * noise(), noise(), 1.0}
                                            : std::array<double, 4>{t, noise(), noise(), 1.0};
          b[size_t(j)] = 3 * t + noise();
        }
        double mine[4] = {}, plain[4] = {};
        const bool solved = PlainSolve(m, n, rows, b, plain);
        const std::string where = std::to_string(nearlyDependent) + " " + std::to_string(m) + " " + std::to_string(n);
        ASSERT_EQ(solve_least_squares(m, n, reinterpret_cast<const double(*)[4]>(rows.data()), b.data(), mine),
                  solved ? 1 : 0)
            << where;
        if (!solved || m < n) continue;
        if (!nearlyDependent) {
          for (int i = 0; i < n; ++i) EXPECT_NEAR(mine[i], plain[i], 1e-12 * std::fabs(plain[i])) << where << " " << i;
          continue;
        }
        for (int j = 0; j < m; ++j) {
          double fitMine = 0.0, fitPlain = 0.0;
          for (int i = 0; i < n; ++i) {
            fitMine += rows[size_t(j)][size_t(i)] * mine[i];
            fitPlain += rows[size_t(j)][size_t(i)] * plain[i];
          }
          EXPECT_NEAR(fitMine, fitPlain, 1e-8) << where << " row " << j;
        }
      }
}

// The rows of the gradient's fit: every neighbour's centre and 1.0, the
// flat axes' columns left out (kept[i] is the axis of column i; n of them).
struct SFitRows {
  std::vector<std::array<double, 4>> rows;
  std::vector<double> b;
  int kept[3] = {0, 0, 0};
  int n = 0;
};

SFitRows FitRows(const std::vector<int32_t>& cells, const std::vector<double>& values) {
  const int m = int(cells.size());
  SFitRows f;
  f.rows.resize(static_cast<size_t>(m));
  f.b.resize(static_cast<size_t>(m));
  double lo[3], hi[3];
  for (int j = 0; j < m; ++j) {
    double c[3];
    SolverCells.fluid[cells[size_t(j)]]->get_center(c);
    for (int k = 0; k < 3; ++k) {
      lo[k] = j == 0 ? c[k] : std::fmin(lo[k], c[k]);
      hi[k] = j == 0 ? c[k] : std::fmax(hi[k], c[k]);
    }
    f.rows[size_t(j)] = {c[0], c[1], c[2], 1.0};
    f.b[size_t(j)] = values[size_t(cells[size_t(j)])];
  }
  for (int k = 0; k < 3; ++k)
    if (!(hi[k] - lo[k] < kH * 0.0001)) f.kept[f.n++] = k;
  for (std::array<double, 4>& r : f.rows) {
    std::array<double, 4> packed{};
    for (int i = 0; i < f.n; ++i) packed[size_t(i)] = r[size_t(f.kept[i])];
    packed[size_t(f.n)] = 1.0;
    r = packed;
  }
  return f;
}

// The gradient as the plain solve of its rows gives it.
void PlainGradient(const std::vector<int32_t>& cells, const std::vector<double>& values, double g[3]) {
  const SFitRows f = FitRows(cells, values);
  double x[4] = {};
  g[0] = g[1] = g[2] = 0.0;
  if (PlainSolve(int(cells.size()), f.n + 1, f.rows, f.b, x))
    for (int i = 0; i < f.n; ++i) g[f.kept[i]] = x[i];
}

TEST(GradientPar, FitAgreesWithThePlainSolve) {
  UniformMesh mesh(6, kH);
  Connectivity conn(nCells);
  std::srand(11);
  std::vector<double> values(size_t(SolverCells.fluidCount));
  for (double& v : values) v = 300.0 + double(std::rand()) / RAND_MAX;
  const int32_t row = IdAt(0.8, 0.8, 0.8);
  std::vector<int32_t> line, plane, across;
  for (double x : {0.1, 0.35, 0.6, 1.1, 1.35}) line.push_back(IdAt(x, 0.8, 0.8));
  for (double a : {0.1, 0.6, 1.1})
    for (double b : {0.35, 0.85, 1.35}) {
      plane.push_back(IdAt(a, b, 0.6));
      across.push_back(IdAt(0.6, a, b));
    }
  // The neighbours in the order the fit takes them.
  auto neighbours = [&] {
    const int32_t* list = nullptr;
    const int32_t n = CollectRowNeighbours(conn.context.connectivity, row, &list);
    return std::vector<int32_t>(list, list + n);
  };
  // Whole neighbourhoods (26 and, past the 80 rows, 124 cells), centres on
  // one line along x, in one plane normal to z and in one normal to x.
  std::vector<std::function<void()>> rows = {[&] { conn.SetNeighbourhood(row, 1); },
                                             [&] { conn.SetNeighbourhood(row, 2); },
                                             [&] { conn.SetRow(row, line); },
                                             [&] { conn.SetRow(row, plane); },
                                             [&] { conn.SetRow(row, across); }};
  for (size_t c = 0; c < rows.size(); ++c) {
    rows[c]();
    const std::vector<int32_t> cells = neighbours();
    double g[3], plain[3];
    ASSERT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, values.data()), 1) << c;
    PlainGradient(cells, values, plain);
    // To rounding: the fit orders its sums its own way (see above). The
    // values near 300 are rounded to 1e-16 of their size, so no gradient
    // over cells of size kH is better than that of 300 / kH; the fit is
    // held to 1e-12 of it.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], plain[k], 1e-12 * 301.0 / kH) << c << " " << k;
  }
}

bool SameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, size_t(n) * sizeof(double)) == 0; }

// Caps the fits' build while it lives.
struct FitBuildCap {
  explicit FitBuildCap(EFitBuild widest) { cap_fit_build(widest); }
  ~FitBuildCap() { cap_fit_build(EFitBuild::kAvx512); }
};

// The builds to compare: each is the widest this processor has up to it,
// so a processor without AVX-512VL (or AVX2) runs one build twice.
constexpr EFitBuild kBuilds[] = {EFitBuild::kAvx512, EFitBuild::kAvx2, EFitBuild::kTwoLanes};

// A fit does not depend on the processor: the AVX-512VL and the AVX2 builds
// (where this processor has them) and the two-lane build give the same
// bits, whole blocks of four rows or not, and fail alike.
TEST(GradientPar, AllLaneBuildsGiveTheSameBits) {
  std::srand(5);
  auto noise = [] { return double(std::rand()) / RAND_MAX - 0.5; };
  for (const bool nearlyDependent : {false, true})
    for (const int m : {1, 3, 4, 5, 7, 26, 81, 124})
      for (int n = 1; n <= 4; ++n) {
        std::vector<std::array<double, 4>> rows(static_cast<size_t>(m));
        std::vector<double> b(static_cast<size_t>(m));
        for (int j = 0; j < m; ++j) {
          const double t = noise();
          rows[size_t(j)] = {t, nearlyDependent ? 2 * t + 1e-9 * noise() : noise(), noise(), 1.0};
          b[size_t(j)] = 300.0 + t + noise();
        }
        const auto* r = reinterpret_cast<const double(*)[4]>(rows.data());
        double widest[4] = {};
        const int solved = solve_least_squares(m, n, r, b.data(), widest);
        for (const EFitBuild build : kBuilds) {
          FitBuildCap cap(build);
          double x[4] = {};
          ASSERT_EQ(solve_least_squares(m, n, r, b.data(), x), solved) << int(build) << " " << m << " " << n;
          EXPECT_TRUE(SameBits(widest, x, n)) << int(build) << " " << nearlyDependent << " " << m << " " << n;
        }
      }
  // The diagonal rows of two equal columns fail in every build.
  const double diagonal[3][4] = {{1, 1, 1, 0}, {2, 2, 1, 0}, {4, 4, 1, 0}};
  const double db[3] = {1, 2, 3};
  for (const EFitBuild build : kBuilds) {
    FitBuildCap cap(build);
    double x[3];
    EXPECT_EQ(solve_least_squares(3, 3, diagonal, db, x), 0) << int(build);
  }
}

// The gradient's fit makes its first pass and box while it gathers and never
// stores its column of ones: it gives the bits of the general solve of its
// rows (the neighbours' centres with the flat axes left out, and 1.0), in
// every build.
TEST(GradientPar, GradientIsTheSolveOfItsRowsBitForBit) {
  UniformMesh mesh(6, kH);
  Connectivity conn(nCells);
  std::srand(13);
  std::vector<double> values(size_t(SolverCells.fluidCount));
  for (double& v : values) v = 300.0 + double(std::rand()) / RAND_MAX;
  const int32_t row = IdAt(0.8, 0.8, 0.8);
  std::vector<int32_t> line, plane, five;
  for (double x : {0.1, 0.35, 0.6, 1.1, 1.35}) line.push_back(IdAt(x, 0.8, 0.8));
  for (double a : {0.1, 0.6, 1.1})
    for (double b : {0.35, 0.85, 1.35}) plane.push_back(IdAt(a, b, 0.6));
  for (const std::array<double, 3>& p : {std::array<double, 3>{0.1, 0.35, 0.6}, {0.35, 1.1, 0.1}, {0.6, 0.1, 1.35},
                                         {1.1, 0.85, 0.35}, {1.35, 0.6, 0.85}})
    five.push_back(IdAt(p[0], p[1], p[2]));
  struct SCase {
    std::string id;
    std::function<void()> set;
  };
  std::vector<SCase> cases = {
      {"26 neighbours", [&] { conn.SetNeighbourhood(row, 1); }},
      {"124 neighbours", [&] { conn.SetNeighbourhood(row, 2); }},
      {"one line", [&] { conn.SetRow(row, line); }},
      {"one plane", [&] { conn.SetRow(row, plane); }},
      {"five rows, one whole block", [&] { conn.SetRow(row, five); }},
  };
  // Five centres in the plane z = 0.6 but one, at each place of the list in
  // turn: that one centre alone keeps the z axis in the fit.
  const double inPlane[5][2] = {{0.1, 0.1}, {0.6, 0.35}, {1.1, 0.1}, {0.35, 1.1}, {1.35, 0.85}};
  for (int off = 0; off < 5; ++off) {
    std::vector<int32_t> cells;
    for (int k = 0; k < 5; ++k) cells.push_back(IdAt(inPlane[k][0], inPlane[k][1], k == off ? 0.85 : 0.6));
    cases.push_back({"one centre off a plane, " + std::to_string(off), [&, cells] { conn.SetRow(row, cells); }});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    c.set();
    const int32_t* list = nullptr;
    const int32_t m = CollectRowNeighbours(conn.context.connectivity, row, &list);
    const SFitRows f = FitRows(std::vector<int32_t>(list, list + m), values);
    double x[4] = {}, want[3] = {0, 0, 0};
    ASSERT_EQ(solve_least_squares(m, f.n + 1, reinterpret_cast<const double(*)[4]>(f.rows.data()), f.b.data(), x), 1);
    for (int i = 0; i < f.n; ++i) want[f.kept[i]] = x[i];
    // Each build first with no centre kept (read row by row), then with
    // them all kept (four at a time).
    for (const EFitBuild build : kBuilds) {
      FitBuildCap cap(build);
      free_gradient_context(&conn.context);
      for (const char* centres : {"read", "kept"}) {
        double g[3] = {};
        EXPECT_EQ(calc_gradient_par(&conn.context, SolverCells.fluid[row], g, values.data()), 1) << centres;
        EXPECT_TRUE(SameBits(g, want, 3)) << int(build) << " " << centres << ": " << g[0] << " " << g[1] << " " << g[2];
      }
    }
  }
}

class ElementVorticity : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_TEST_DEPOSITORY", "1", 1);
    register_vorticity_deposit_kind();
    FieldDepository = new CDepository(nullptr);
  }
  void TearDown() override {
    free_field_vorticity();
    delete FieldDepository;
    FieldDepository = nullptr;
    FlowSwitches.global_rotation = 0;
    FlowSwitches.rot_omega = 0.0;
    unsetenv("QV_TEST_DEPOSITORY");
  }
};

TEST_F(ElementVorticity, RigidRotationAndAGlobalFrame) {
  UniformMesh mesh(4, kH);
  SUBDOMAIN region{};
  region.n_total = UniformMesh::kValues;
  for (int32_t c = 0; c < nCells; ++c) {
    CV& cv = Cells[c]->cv[0];
    cv.subdomain = &region;
    double x[3];
    cv.get_center(x);
    const double rho = 1.2;
    const double values[UniformMesh::kValues] = {300.0, -3 * x[1] * rho, 3 * x[0] * rho, 0.0, rho};
    std::copy(values, values + UniformMesh::kValues, cv.U);
  }
  SFpInfo none;
  EXPECT_EQ(element_vorticity(&none), 0.0);
  for (const auto& [omega, expected] : {std::pair{0.0, 6.0}, std::pair{2.0, 10.0}}) {
    FlowSwitches.global_rotation = omega != 0.0;
    FlowSwitches.rot_axis[0] = FlowSwitches.rot_axis[1] = 0.0;
    FlowSwitches.rot_axis[2] = 1.0;
    FlowSwitches.rot_omega = omega;
    for (int32_t c = 0; c < nCells; ++c) {
      SFpInfo e;
      e.cv = &Cells[c]->cv[0];
      ASSERT_EQ(element_vorticity(&e), 1.0) << c;
      EXPECT_NEAR(e.vector[2], expected, 1e-9) << c;
      EXPECT_NEAR(e.value, expected, 1e-9) << c;
    }
  }
  int32_t count = 0;
  EXPECT_NE(field_vorticity_vectors(&count), nullptr);
  EXPECT_EQ(count, nCells);
}

}  // namespace
