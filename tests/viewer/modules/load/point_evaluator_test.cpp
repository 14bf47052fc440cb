// The point evaluator on box meshes of whole fluid cvs: exactness on linear
// fields with and without a refined neighbour, the tops of equal-level
// cells, the weights beside a finer cell, vorticity of a rigid rotation,
// and the periodic wrap of points.
#include "viewer/load/point_evaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "results/interp_fixture.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/load/wall_interpolate.h"
#include "viewer/modules/wall_plane.h"

namespace {

using interptest::UniformMesh;

double Linear(const double p[3]) { return 3 + 2 * p[0] - p[1] + 0.5 * p[2]; }

// Gives every cv of the mesh a fluid region with the fixture's value count.
struct Regions {
  SUBDOMAIN record{};
  Regions() {
    record.n_total = UniformMesh::kValues;
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &record;
  }
};

double ValueAt(const double p[3], int value = 0) {
  CPointEvaluator e;
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  EXPECT_NE(cv, nullptr);
  if (cv == nullptr || !e.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0)) return NAN;
  double v[kPointValues] = {};
  EXPECT_EQ(e.Evaluate(p, v, false), 1);
  return v[value];
}

TEST(PointEvaluator, LinearFieldIsExactInsideUniformAndRefinedMeshes) {
  const std::vector<std::array<int, 3>> none, one = {{{1, 1, 1}}};
  for (const auto* refine : {&none, &one}) {
    SCOPED_TRACE(refine->size());
    UniformMesh mesh(4, 0.25, *refine);
    Regions regions;
    mesh.Fill(Linear);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> inside(0.25, 0.75);
    for (int i = 0; i < 300; ++i) {
      const double p[3] = {inside(random), inside(random), inside(random)};
      ASSERT_NEAR(ValueAt(p), Linear(p), 1e-12) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_NEAR(ValueAt(p, 3), Linear(p) / 4, 1e-12);
    }
  }
}

TEST(PointEvaluator, EqualLevelCellsUseTheirCornersOnly) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  mesh.Fill([](const double p[3]) { return p[0] * p[1] * p[2]; });
  const double centre[3] = {1.5, 1.5, 1.5};
  CPointEvaluator e;
  ASSERT_EQ(e.SetTarget(nullptr, mesh.At(centre), nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  ASSERT_EQ(e.Prepare(false), 1);
  EXPECT_FALSE(e.Octants());
  for (int top = kTopSide0; top < kTopCorner0; ++top) EXPECT_EQ(e.TopStatus(top), 0) << top;
  // Corner 7 at (2, 2, 2) is the mean of the eight cells around it.
  double mean = 0.0;
  for (double x : {1.5, 2.5})
    for (double y : {1.5, 2.5})
      for (double z : {1.5, 2.5}) mean += x * y * z / 8;
  const double* v = nullptr;
  ASSERT_TRUE(e.TopValue(kTopCorner0 + 7, &v));
  EXPECT_DOUBLE_EQ(v[0], mean);
  EXPECT_EQ(e.ListCount(), 27);
}

TEST(PointEvaluator, SideTopBesideAFinerCellWeighsTheChildrenDouble) {
  UniformMesh mesh(4, 1.0, {{{2, 1, 1}}});
  Regions regions;
  mesh.Fill([](const double p[3]) { return p[0] * p[0] + p[1] * p[2]; });
  const double own[3] = {1.5, 1.5, 1.5};
  CPointEvaluator e;
  ASSERT_EQ(e.SetTarget(nullptr, mesh.At(own), nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  ASSERT_EQ(e.Prepare(false), 1);
  EXPECT_TRUE(e.Octants());
  EXPECT_EQ(e.TopStatus(kTopSide0 + 1), 1);
  EXPECT_EQ(e.TopStatus(kTopSide0 + 0), 0);
  // Own cell four times with weight 1, each child once with weight 2.
  double sum = 4 * (1.5 * 1.5 + 1.5 * 1.5);
  for (double y : {1.25, 1.75})
    for (double z : {1.25, 1.75}) sum += 2 * (2.25 * 2.25 + y * z);
  const double* v = nullptr;
  ASSERT_TRUE(e.TopValue(kTopSide0 + 1, &v));
  EXPECT_DOUBLE_EQ(v[0], sum / 12);
}

TEST(PointEvaluator, RigidRotationHasVorticityTwiceItsRateInEveryCell) {
  UniformMesh mesh(4, 0.25, {{{1, 2, 1}}});
  Regions regions;
  for (int32_t c = 0; c < nCells; ++c) {
    CV& cv = Cells[c]->cv[0];
    double x[3];
    cv.get_center(x);
    const double rho = 1.2;
    const double values[UniformMesh::kValues] = {300.0, -3 * x[1] * rho, 3 * x[0] * rho, 0.0, rho};
    std::copy(values, values + UniformMesh::kValues, cv.U);
  }
  for (int32_t c = 0; c < nCells; ++c) {
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(nullptr, &Cells[c]->cv[0], nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    double w[3] = {};
    ASSERT_EQ(e.Vorticity(w), 1) << c;
    EXPECT_NEAR(w[0], 0.0, 1e-9);
    EXPECT_NEAR(w[1], 0.0, 1e-9);
    EXPECT_NEAR(w[2], 6.0, 1e-9) << c;
  }
}

// A linear field whose curl has three different components: V = (2 z, 3 x,
// 5 y) has the curl (5, 2, 3), so a swapped or sign-flipped component shows.
TEST(PointEvaluator, VorticityHasAllThreeComponentsOfTheCurl) {
  UniformMesh mesh(4, 0.25, {{{1, 2, 1}}});
  Regions regions;
  const double rho = 0.8;
  for (int32_t c = 0; c < nCells; ++c) {
    CV& cv = Cells[c]->cv[0];
    double x[3];
    cv.get_center(x);
    const double values[UniformMesh::kValues] = {300.0, 2 * x[2] * rho, 3 * x[0] * rho, 5 * x[1] * rho, rho};
    std::copy(values, values + UniformMesh::kValues, cv.U);
  }
  for (int32_t c = 0; c < nCells; ++c) {
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(nullptr, &Cells[c]->cv[0], nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    double w[3] = {};
    ASSERT_EQ(e.Vorticity(w), 1) << c;
    EXPECT_NEAR(w[0], 5.0, 1e-9) << c;
    EXPECT_NEAR(w[1], 2.0, 1e-9) << c;
    EXPECT_NEAR(w[2], 3.0, 1e-9) << c;
  }
}

// The a-faces across the x bounds of a uniform n^3 mesh: the high cell of
// each row is the low side of a face whose high side is the row's first.
struct PeriodicXFaces {
  std::vector<FACE_A> faces;
  std::vector<std::vector<FACE_A*>> lists;
  explicit PeriodicXFaces(int n) : faces(size_t(n * n)), lists(size_t(nCells)) {
    for (int k = 0, f = 0; k < n; ++k)
      for (int j = 0; j < n; ++j, ++f) faces[size_t(f)] = FACE_A{&base_brick(n - 1, j, k)->cv[0], &base_brick(0, j, k)->cv[0]};
    for (FACE_A& face : faces) {
      Add(face.cv1, 0, &face);
      Add(face.cv0, 1, &face);
    }
  }
  // Rebuilds the cv's face list with the face appended to `side`.
  void Add(CV* cv, int side, FACE_A* face) {
    std::vector<FACE_A*> list;
    uint8_t start[7] = {};
    for (int s = 0; s < 6; ++s) {
      start[s] = static_cast<uint8_t>(list.size());
      for (int f = cv->side_start[s]; f < cv->side_start[s + 1]; ++f) list.push_back(cv->fa[f]);
      if (s == side) list.push_back(face);
    }
    start[6] = static_cast<uint8_t>(list.size());
    std::copy(start, start + 7, cv->side_start);
    lists[size_t(cv->number)] = std::move(list);
    cv->fa = lists[size_t(cv->number)].data();
  }
};

TEST(PointEvaluator, PeriodicAxesTakeTheCellsAcrossTheDomainBound) {
  for (int periodic : {0, 1}) {
    SCOPED_TRACE(periodic);
    UniformMesh mesh(4, 0.25);
    Regions regions;
    Periodic[0] = periodic;
    PeriodicXFaces across(periodic ? 4 : 0);
    mesh.Fill([](const double p[3]) { return std::sin(2 * M_PI * p[0]); });
    const double p[3] = {0.1, 0.3, 0.3};
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(nullptr, mesh.At(p), nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    const double* v = nullptr;
    ASSERT_TRUE(e.TopValue(kTopCorner0 + 0, &v));
    // At x = 0 the cells at x = 0.125 and (across the bound) 0.875 cancel;
    // without the wrap only the first is there.
    EXPECT_NEAR(v[0], periodic ? 0.0 : std::sin(M_PI / 4), 1e-12);
    EXPECT_EQ(e.ListCount(), periodic ? 27 : 18);
    Periodic[0] = 0;
  }
}

// The cells of a neighbourhood are those a point lookup finds just off
// each top towards each octant, listed in the order tops (1 to 26) and
// octants first meet them; a corner top's entries are those cells' cvs, a
// cell that fills several octants once per octant, with the weight 2^level.
// Refined bricks give finer and coarser neighbours (a coarser one covers
// several blocks around a cell), the periodic x axis cells across the bound.
TEST(PointEvaluator, NeighbourCellsAreThoseALookupFindsAroundEachTop) {
  for (int periodic : {0, 1}) {
    SCOPED_TRACE(periodic);
    UniformMesh mesh(4, 0.25, {{{0, 1, 1}}, {{1, 1, 1}}, {{3, 2, 2}}});
    Regions regions;
    Periodic[0] = periodic;
    const double off = 0.25 / 2 / 10;  // a tenth of the finest cell
    for (int32_t c = 0; c < nCells; ++c) {
      SCOPED_TRACE(c);
      CV* cv = &Cells[c]->cv[0];
      CPointEvaluator e;
      ASSERT_EQ(e.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
      ASSERT_EQ(e.Prepare(false), 1);
      double box[6];
      cv->brick->get_bounds(box);
      std::vector<const BRICK*> order{cv->brick};
      std::vector<std::vector<const BRICK*>> around(kTopCount);
      // Tops by their steps (0 low, 1 middle, 2 high per axis), in top order.
      std::vector<std::array<int, 3>> steps(kTopCount);
      for (int t = 0; t < 27; ++t) {
        const int k[3] = {t % 3, t / 3 % 3, t / 9};
        const int octant = std::min(k[0], 1) + 2 * std::min(k[1], 1) + 4 * std::min(k[2], 1);
        const int corner = (k[0] - std::min(k[0], 1)) + 2 * (k[1] - std::min(k[1], 1)) + 4 * (k[2] - std::min(k[2], 1));
        steps[size_t(octant_support_top(octant, corner))] = {k[0], k[1], k[2]};
      }
      for (int top = 1; top < kTopCount; ++top)
        for (int o = 0; o < 8; ++o) {
          double p[3];
          for (int a = 0; a < 3; ++a)
            p[a] = box[2 * a] + 0.5 * steps[size_t(top)][size_t(a)] * (box[2 * a + 1] - box[2 * a]) +
                   ((o >> a) & 1 ? off : -off);
          if (!wrap_point_periodic(p)) continue;
          const BRICK* cell = find_brick_by_point(p, nullptr);
          if (cell == nullptr) continue;
          if (std::find(order.begin(), order.end(), cell) == order.end()) order.push_back(cell);
          around[size_t(top)].push_back(cell);
        }
      ASSERT_EQ(e.ListCount(), int32_t(order.size()));
      for (int32_t i = 0; i < e.ListCount(); ++i) EXPECT_EQ(e.ListCell(i), order[size_t(i)]) << i;
      if (periodic) continue;  // the fixture's faces do not cross the bound, so the flood stops there
      for (int top = kTopCorner0; top < kTopCount; ++top) {
        std::vector<std::pair<int32_t, double>> entries, expected;
        e.TopEntries(top, &entries);
        for (const BRICK* cell : around[size_t(top)]) expected.push_back({cell->cv[0].id, std::ldexp(1.0, cell->level)});
        std::sort(entries.begin(), entries.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected) << top;
      }
    }
    Periodic[0] = 0;
  }
}

// A target that takes the neighbourhood another target of its cv built
// gives what its own preparation gives, bit for bit: also where the other
// mode's values failed (a neighbour with too few flow values has no weight
// there but has one for a parameter), and in an evaluator whose storage
// served another cv before.
TEST(PointEvaluator, AdoptedNeighbourhoodGivesTheValuesOfItsOwn) {
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  Regions regions;
  mesh.Fill([](const double p[3]) { return 1 + p[0] * p[0] - 2 * p[1] * p[2]; });
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].U[4] = 1 + 0.1 * c;  // densities
  const double own[3] = {0.3, 0.3, 0.3}, beside[3] = {0.55, 0.3, 0.3}, far[3] = {0.9, 0.9, 0.9};
  SUBDOMAIN few{};
  few.n_total = 3;
  mesh.At(beside)->subdomain = &few;
  SPointParameter density;
  ASSERT_TRUE(find_catalogue_parameter(2, &density));
  CV* cv = mesh.At(own);
  CPointEvaluator flow, adopted, fresh;
  ASSERT_EQ(flow.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  const double* v = nullptr;
  for (int top = 0; top < kTopCount; ++top) flow.TopValue(top, &v);
  ASSERT_EQ(adopted.SetTarget(nullptr, mesh.At(far), nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  for (int top = 0; top < kTopCount; ++top) adopted.TopValue(top, &v);
  ASSERT_EQ(adopted.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &density, REGION_FLUID, 0), 1);
  ASSERT_TRUE(adopted.AdoptNeighbourhood(flow));
  ASSERT_EQ(fresh.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &density, REGION_FLUID, 0), 1);
  for (int top = 0; top < kTopCount; ++top) {
    const double *a = nullptr, *b = nullptr;
    const bool hasA = adopted.TopValue(top, &a), hasB = fresh.TopValue(top, &b);
    ASSERT_EQ(hasA, hasB) << top;
    if (hasA) {
      EXPECT_EQ(std::memcmp(a, b, sizeof(double)), 0) << top << " " << a[0] << " " << b[0];
    }
  }
  const double points[2][3] = {{0.26, 0.49, 0.3}, {0.45, 0.31, 0.4}};
  for (const auto& p : points) {
    double a[kPointValues] = {}, b[kPointValues] = {};
    ASSERT_EQ(adopted.Evaluate(p, a, false), 1);
    ASSERT_EQ(fresh.Evaluate(p, b, false), 1);
    EXPECT_EQ(std::memcmp(a, b, sizeof(double)), 0) << a[0] << " " << b[0];
  }
}

// Whether a top is present, asked alone, is what taking its value finds,
// over every top of every cv of a mesh with a refined cell, cvs cut to a
// small share of their cells (their corners weigh the cut entries) and a
// block of cvs of no volume (the corners among them weigh nothing and are
// absent).
// Asking first leaves the evaluator as it was: the values taken after it
// are those of an evaluator that never asked. The entries of each top are
// the same whether its value was taken first or not.
TEST(PointEvaluator, TopPresenceAskedAloneIsWhatTakingTheValueFinds) {
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  Regions regions;
  std::vector<double> parts;
  int32_t count = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    double centre[3];
    Cells[c]->get_center(centre);
    const bool empty = centre[0] < 0.5 && centre[1] < 0.5 && centre[2] < 0.5;
    if (!empty && (centre[0] != 0.625 || Cells[c]->level != 0)) continue;
    Cells[c]->cv[0].partial = count++;
    parts.insert(parts.end(), {empty ? 0.0 : 0.2, centre[0] + 0.05, centre[1] - 0.03, centre[2] + 0.02});
  }
  PartCvFluid = parts.data();
  NF_pid = count;
  mesh.Fill(Linear);
  int32_t absent = 0, present = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    SCOPED_TRACE(c);
    CV* cv = &Cells[c]->cv[0];
    CPointEvaluator asked, taken, listed;
    ASSERT_EQ(asked.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    ASSERT_EQ(taken.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    ASSERT_EQ(listed.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    ASSERT_EQ(listed.Prepare(false), 1);
    // Corners first, as the cache asks them, then the tops derived from them.
    std::vector<int> order;
    for (int top = kTopCorner0; top < kTopCount; ++top) order.push_back(top);
    for (int top = 0; top < kTopCorner0; ++top) order.push_back(top);
    std::vector<bool> answers(kTopCount);
    std::vector<std::vector<std::pair<int32_t, double>>> entries(kTopCount);
    for (int top : order) {
      answers[size_t(top)] = asked.TopPresent(top);
      listed.TopEntries(top, &entries[size_t(top)]);
    }
    for (int top : order) {
      SCOPED_TRACE(top);
      const double *a = nullptr, *b = nullptr;
      const bool has = taken.TopValue(top, &b);
      EXPECT_EQ(answers[size_t(top)], has);
      std::vector<std::pair<int32_t, double>> after;
      taken.TopEntries(top, &after);
      EXPECT_EQ(entries[size_t(top)], after);
      ASSERT_EQ(asked.TopValue(top, &a), has);
      if (has) {
        EXPECT_EQ(std::memcmp(a, b, sizeof(double) * UniformMesh::kValues), 0);
      }
      if (top >= kTopCorner0) ++(has ? present : absent);
    }
  }
  EXPECT_GT(absent, 0);
  EXPECT_GT(present, 0);
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

// A set of scalar parameters gives each member the values of its own
// mode-2 target, bit for bit, in refined neighbourhoods too (a path reads
// the fluid temperature, speed of sound and heat ratio of a control volume
// through one set).
TEST(PointEvaluator, ParameterSetGivesEachMemberItsOwnValues) {
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  Regions regions;
  mesh.Fill([](const double p[3]) { return 1 + p[0] * p[0] - 2 * p[1] * p[2]; });
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].U[4] = 1 + 0.1 * c;  // densities
  SPointParameter set[3];
  ASSERT_TRUE(find_catalogue_parameter(2, &set[0]));  // Density
  ASSERT_TRUE(find_catalogue_parameter(6, &set[1]));  // X-velocity
  set[2] = set[0];
  ASSERT_TRUE(parameters_form_set(set, 3));
  const double points[][3] = {{0.3, 0.3, 0.3}, {0.26, 0.49, 0.3}, {0.45, 0.31, 0.4}, {0.6, 0.2, 0.7}, {0.9, 0.9, 0.9}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    CV* cv = mesh.At(p);
    CPointEvaluator together;
    ASSERT_EQ(together.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_SET, set, 3, 0), 1);
    ASSERT_EQ(together.ValueCount(), 3);
    double all[kPointValues] = {};
    ASSERT_EQ(together.Evaluate(p, all, false), 1);
    for (int k = 0; k < 3; ++k) {
      CPointEvaluator alone;
      ASSERT_EQ(alone.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &set[k], 0, 0), 1);
      double one[kPointValues] = {};
      ASSERT_EQ(alone.Evaluate(p, one, false), 1);
      EXPECT_EQ(std::memcmp(&all[k], &one[0], sizeof(double)), 0) << k << " " << all[k] << " " << one[0];
    }
  }
  // The set adopts the neighbourhood of a flow target of its cv and still
  // gives the same values.
  const double p[3] = {0.45, 0.31, 0.4};
  CV* cv = mesh.At(p);
  CPointEvaluator flow, adopted, fresh;
  ASSERT_EQ(flow.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  double ignored[kPointValues] = {};
  ASSERT_EQ(flow.Evaluate(p, ignored, false), 1);
  ASSERT_EQ(adopted.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_SET, set, 3, 0), 1);
  ASSERT_TRUE(adopted.AdoptNeighbourhood(flow));
  ASSERT_EQ(fresh.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_SET, set, 3, 0), 1);
  double a[kPointValues] = {}, b[kPointValues] = {};
  ASSERT_EQ(adopted.Evaluate(p, a, false), 1);
  ASSERT_EQ(fresh.Evaluate(p, b, false), 1);
  EXPECT_EQ(std::memcmp(a, b, 3 * sizeof(double)), 0);
}

// Members that could not share a target are refused, and so is the target.
TEST(PointEvaluator, ParameterSetRefusesMembersThatCannotShareATarget) {
  UniformMesh mesh(2, 0.5);
  Regions regions;
  mesh.Fill(Linear);
  SPointParameter density, vx;
  ASSERT_TRUE(find_catalogue_parameter(2, &density));
  ASSERT_TRUE(find_catalogue_parameter(6, &vx));
  SFparDesc solidRow = *density.row, noEvaluator = *density.row;
  solidRow.flags = (solidRow.flags & ~FPAR_F_FLUID) | FPAR_F_SOLID;
  noEvaluator.eval = nullptr;
  SPointParameter vector = density, solid = density, silent = density;
  vector.vector = 1;
  solid.row = &solidRow;
  silent.row = &noEvaluator;
  const struct {
    const char* what;
    std::vector<SPointParameter> set;
  } cases[] = {{"empty", {}},
               {"a vector", {density, vector}},
               {"another region", {density, solid}},
               {"no evaluator", {vx, silent}},
               {"too many", std::vector<SPointParameter>(kParameterSetSize + 1, density)}};
  const double p[3] = {0.3, 0.3, 0.3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parameters_form_set(c.set.data(), int32_t(c.set.size())));
    CPointEvaluator e;
    EXPECT_EQ(e.SetTarget(nullptr, mesh.At(p), nullptr, EVAL_PARAM_SET, c.set.data(), int32_t(c.set.size()), 0), 0);
  }
}

// The five-value flow target gives the first five values of the target of
// all values bit for bit, also beside a cv whose region carries fewer
// values than the own one (that neighbour takes no part in either).
TEST(PointEvaluator, FlowCoreGivesTheFirstFiveValuesOfTheFullTarget) {
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  Regions regions;
  mesh.Fill([](const double p[3]) { return 1 + p[0] * p[0] - 2 * p[1] * p[2]; });
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].U[4] = 1 + 0.1 * c;
  SUBDOMAIN few{};
  few.n_total = 3;
  const double beside[3] = {0.55, 0.3, 0.3};
  mesh.At(beside)->subdomain = &few;
  const double points[][3] = {{0.3, 0.3, 0.3}, {0.45, 0.31, 0.4}, {0.6, 0.2, 0.7}, {0.9, 0.9, 0.9}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    CV* cv = mesh.At(p);
    CPointEvaluator all, core;
    ASSERT_EQ(all.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    ASSERT_EQ(core.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, kOptionFlowCore), 1);
    EXPECT_EQ(all.ValueCount(), UniformMesh::kValues);
    EXPECT_EQ(core.ValueCount(), kFlowCoreValues);
    double a[kPointValues] = {}, b[kPointValues] = {};
    ASSERT_EQ(all.Evaluate(p, a, false), 1);
    ASSERT_EQ(core.Evaluate(p, b, false), 1);
    EXPECT_EQ(std::memcmp(a, b, kFlowCoreValues * sizeof(double)), 0);
  }
}

// Gives every cell's cv `count` values of a smooth field that differ by
// slot and from cell to cell; the returned storage holds them.
std::vector<double> GiveCellsSmoothValues(int32_t count) {
  std::vector<double> storage(size_t(nCells) * count);
  for (int32_t c = 0; c < nCells; ++c) {
    CV* cv = Cells[c]->cv;
    double x[3];
    cv->get_center(x);
    cv->U = &storage[size_t(c) * count];
    for (int32_t k = 0; k < count; ++k) cv->U[k] = (k + 1) * (1 + x[0] * x[0]) - k * x[1] * x[2] + 0.1 * c;
  }
  return storage;
}

// The particle flow target interpolates the first five values and the
// target cv's region's temperature and gas-property slots, each bit for bit
// as the target of all values gives it, and gives 0 in every other slot.
// Its neighbours include a cv of a region with other slots (its values are
// taken at the target's slots, as the full target takes them) and one with
// too few values (which takes part in neither).
TEST(PointEvaluator, ParticleFlowGivesTheRegionSlotsOfTheFullTarget) {
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  // Sums of up to 13 slots are kept in registers, of more in memory: the
  // full target of 17 values takes the latter.
  for (const int32_t count : {13, 17}) {
    SCOPED_TRACE(testing::Message() << count << " values");
    const std::vector<double> storage = GiveCellsSmoothValues(count);
    const struct {
      const char* what;
      int32_t T, visc, Cp, Pr;
      std::vector<int32_t> slots;  // the slots given besides the first five
    } cases[] = {{"four slots", 5, 8, 10, 12, {5, 8, 10, 12}},
                 {"no slots", 0, 0, 0, 0, {}},
                 {"shared and out of range", 7, 7, 3, count, {7}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SUBDOMAIN own{}, other{}, few{};
      own.n_total = other.n_total = count;
      own.slot_T = c.T, own.slot_visc = c.visc, own.slot_Cp = c.Cp, own.slot_Pr = c.Pr;
      other.slot_T = 6, other.slot_visc = 9, other.slot_Cp = 11, other.slot_Pr = 4;
      few.n_total = 3;
      for (int32_t i = 0; i < nCells; ++i) Cells[i]->cv[0].subdomain = &own;
      const double otherAt[3] = {0.55, 0.3, 0.3}, fewAt[3] = {0.3, 0.55, 0.3};
      mesh.At(otherAt)->subdomain = &other;
      mesh.At(fewAt)->subdomain = &few;
      const double points[][3] = {{0.3, 0.3, 0.3}, {0.45, 0.31, 0.4}, {0.6, 0.2, 0.7}, {0.9, 0.9, 0.9}};
      for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
        CV* cv = mesh.At(p);
        CPointEvaluator all, particle;
        ASSERT_EQ(all.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
        ASSERT_EQ(particle.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, kOptionFlowParticle), 1);
        EXPECT_EQ(particle.ValueCount(), count);
        double a[kPointValues] = {}, b[kPointValues];
        std::fill(b, b + kPointValues, -1.0);
        ASSERT_EQ(all.Evaluate(p, a, false), 1);
        ASSERT_EQ(particle.Evaluate(p, b, false), 1);
        const double zero = 0.0;
        for (int32_t k = 0; k < count; ++k) {
          const bool given = k < kFlowCoreValues || std::count(c.slots.begin(), c.slots.end(), k) > 0;
          EXPECT_EQ(std::memcmp(&b[k], given ? &a[k] : &zero, sizeof(double)), 0) << "slot " << k;
        }
      }
    }
  }
}

// One target for a particle's flow values and a parameter set gives the
// flow values of the particle flow target and the set's values of the set's
// own target, bit for bit, from one neighbourhood. Where a neighbour's flow
// values fail (a region with too few values), the set's own target would
// weigh that neighbour otherwise: the target then says it cannot tell,
// and still gives the flow's values.
TEST(PointEvaluator, FlowAndSetGiveTheValuesOfTheirOwnTargets) {
  constexpr int32_t kCount = 13;
  UniformMesh mesh(4, 0.25, {{{2, 1, 1}}});
  const std::vector<double> storage = GiveCellsSmoothValues(kCount);
  SUBDOMAIN own{}, few{};
  own.n_total = kCount;
  own.slot_T = 6, own.slot_visc = 9, own.slot_Cp = 11, own.slot_Pr = 12;
  few.n_total = 3;
  for (int32_t i = 0; i < nCells; ++i) Cells[i]->cv[0].subdomain = &own;
  SPointParameter set[3];
  ASSERT_TRUE(find_catalogue_parameter(2, &set[0]));  // Density
  ASSERT_TRUE(find_catalogue_parameter(6, &set[1]));  // X-velocity
  set[2] = set[0];
  // The members in another order and fewer of them, for one evaluator
  // moved from cv to cv that alternates the two sets.
  const SPointParameter swapped[2] = {set[1], set[0]};
  CPointEvaluator moved;
  const double fewAt[3] = {0.3, 0.55, 0.3};
  const double points[][3] = {{0.3, 0.3, 0.3}, {0.26, 0.49, 0.3}, {0.45, 0.31, 0.4}, {0.6, 0.2, 0.7}, {0.9, 0.9, 0.9}};
  int32_t untold = 0;
  for (const bool failing : {false, true}) {
    if (failing) mesh.At(fewAt)->subdomain = &few;
    for (const auto& p : points) {
      SCOPED_TRACE(testing::Message() << (failing ? "failing neighbour " : "") << p[0] << " " << p[1] << " " << p[2]);
      CV* cv = mesh.At(p);
      CPointEvaluator both, flow, alone;
      ASSERT_EQ(both.SetTarget(nullptr, cv, nullptr, EVAL_FLOW_SET, set, 3, kOptionFlowParticle), 1);
      ASSERT_EQ(flow.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, kOptionFlowParticle), 1);
      ASSERT_EQ(alone.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_SET, set, 3, 0), 1);
      EXPECT_EQ(both.ValueCount(), kCount);
      double a[kPointValues], b[kPointValues] = {}, s[kParameterSetSize] = {}, t[kPointValues] = {};
      std::fill(a, a + kPointValues, -1.0);
      int32_t state = 7;
      ASSERT_EQ(both.EvaluateWithSet(p, a, s, &state), 1);
      ASSERT_EQ(flow.Evaluate(p, b, false), 1);
      ASSERT_EQ(alone.Evaluate(p, t, false), 1);
      EXPECT_EQ(std::memcmp(a, b, kCount * sizeof(double)), 0);
      if (!failing) {
        EXPECT_EQ(state, 1);
      }
      if (state == 1) {
        EXPECT_EQ(std::memcmp(s, t, 3 * sizeof(double)), 0) << s[0] << " " << t[0];
      } else {
        EXPECT_EQ(state, -1);
        ++untold;
      }
      // Evaluate alone gives the flow's values of the same target.
      double e[kPointValues] = {};
      ASSERT_EQ(both.Evaluate(p, e, false), 1);
      EXPECT_EQ(std::memcmp(e, b, kCount * sizeof(double)), 0);
      // The moved evaluator gives the values of fresh ones with either set.
      for (const bool reordered : {true, false}) {
        SCOPED_TRACE(reordered ? "swapped set" : "the set again");
        ASSERT_EQ(moved.SetTarget(nullptr, cv, nullptr, EVAL_FLOW_SET, reordered ? swapped : set, reordered ? 2 : 3,
                                  kOptionFlowParticle),
                  1);
        double m[kPointValues], ms[kParameterSetSize] = {};
        int32_t movedState = 7;
        ASSERT_EQ(moved.EvaluateWithSet(p, m, ms, &movedState), 1);
        EXPECT_EQ(std::memcmp(m, b, kCount * sizeof(double)), 0);
        if (movedState != 1 || state != 1) continue;
        const double want[3] = {reordered ? t[1] : t[0], reordered ? t[0] : t[1], t[2]};
        EXPECT_EQ(std::memcmp(ms, want, (reordered ? 2 : 3) * sizeof(double)), 0) << ms[0] << " " << want[0];
      }
    }
  }
  EXPECT_GT(untold, 0);  // the failing neighbour was met
}

// The combined target is refused where the set's own target would take
// other cvs or weights, or where the flow lacks its first five values.
TEST(PointEvaluator, FlowAndSetRefusesWhatTheirOwnTargetsWouldNotShare) {
  UniformMesh mesh(2, 0.5);
  Regions regions;
  mesh.Fill(Linear);
  SPointParameter density;
  ASSERT_TRUE(find_catalogue_parameter(2, &density));
  SFparDesc solidRow = *density.row;
  solidRow.flags = (solidRow.flags & ~FPAR_F_FLUID) | FPAR_F_SOLID;
  SPointParameter solid = density;
  solid.row = &solidRow;
  const double p[3] = {0.3, 0.3, 0.3};
  SUBDOMAIN few{};
  few.n_total = 4;
  std::vector<double> values(kPointValues, 1.0);
  const struct {
    const char* what;
    std::vector<SPointParameter> set;
    int32_t options;
    SUBDOMAIN* region;  // null: the fixture's
  } cases[] = {{"all flow values", {density}, 0, nullptr},
               {"the first five only", {density}, kOptionFlowCore | kOptionFlowParticle, nullptr},
               {"a solid member", {solid}, kOptionFlowParticle, nullptr},
               {"no set", {}, kOptionFlowParticle, nullptr},
               {"fewer than five flow values", {density}, kOptionFlowParticle, &few}};
  // Each is refused by a fresh evaluator and by one that has just taken a
  // set it accepts.
  CPointEvaluator reused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CV* cv = mesh.At(p);
    ASSERT_EQ(reused.SetTarget(nullptr, cv, nullptr, EVAL_FLOW_SET, &density, 1, kOptionFlowParticle), 1);
    SUBDOMAIN* was = cv->subdomain;
    double* U = cv->U;
    if (c.region != nullptr) cv->subdomain = c.region, cv->U = values.data();
    CPointEvaluator fresh;
    for (CPointEvaluator* e : {&fresh, &reused}) {
      EXPECT_EQ(e->SetTarget(nullptr, cv, nullptr, EVAL_FLOW_SET, c.set.data(), int32_t(c.set.size()), c.options), 0);
      double out[kPointValues], set[kParameterSetSize];
      int32_t state = 7;
      EXPECT_EQ(e->EvaluateWithSet(p, out, set, &state), 0);
      EXPECT_EQ(state, -1);
    }
    cv->subdomain = was, cv->U = U;
  }
}

TEST(PointEvaluator, PorosityFactorIgnoresPorositiesOfZeroAndBelow) {
  double porosity[4] = {-0.5, 0.0, 0.5, NAN};
  Porosity = porosity;
  const struct {
    int32_t id;
    double factor;
  } cases[] = {{0, 1.0}, {1, 1.0}, {2, 2.0}, {3, 1.0}, {-1, 1.0}};
  for (const auto& c : cases) {
    CV cv{};
    cv.id = c.id;
    EXPECT_EQ(get_cv_porosity_factor(&cv), c.factor) << c.id;
  }
  Porosity = nullptr;
}

// In a porous cv a velocity-like parameter is divided by the porosity
// (option bit 1) and multiplied by the porosity factor (bit 2); other
// parameters, and fields without porosity, keep their values.
TEST(PointEvaluator, PorosityOptionsScaleOnlyVelocityLikeValuesOfPorousCvs) {
  UniformMesh mesh(4, 0.25);
  Regions regions;
  mesh.Fill(Linear);  // momentum x = Linear / 2, density 1
  std::vector<double> porosity(64, 0.5);
  const double p[3] = {0.4, 0.45, 0.6};
  CV* cv = mesh.At(p);
  SPointParameter vx, density;
  ASSERT_TRUE(find_catalogue_parameter(6, &vx));  // X-velocity
  ASSERT_TRUE(find_catalogue_parameter(2, &density));
  // X-velocity marked velocity-like, as the catalogue marks the normal and
  // tangential velocities.
  SFparDesc velocityLike = *vx.row;
  velocityLike.flags |= 1u << 21;
  vx.row = &velocityLike;
  const struct {
    const SPointParameter* param;
    bool porous;
    int32_t options;
    double factor;
  } cases[] = {{&vx, true, 0, 1.0}, {&vx, true, 2, 2.0},      {&vx, true, 4, 2.0},
               {&vx, true, 6, 4.0}, {&vx, false, 6, 1.0},     {&density, true, 6, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.param == &vx ? "X-velocity" : "Density") << " porous " << c.porous << " options " << c.options);
    Porosity = c.porous ? porosity.data() : nullptr;
    CPointEvaluator plain, scaled;
    ASSERT_EQ(plain.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, c.param, 0, 0), 1);
    ASSERT_EQ(scaled.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, c.param, 0, c.options), 1);
    double v0[kPointValues] = {}, v1[kPointValues] = {};
    ASSERT_EQ(plain.Evaluate(p, v0, false), 1);
    ASSERT_EQ(scaled.Evaluate(p, v1, false), 1);
    EXPECT_NEAR(v1[0], c.factor * v0[0], 1e-12);
  }
  Porosity = nullptr;
}

// A cut cv asks for the wall interpolation first; whether it answers or
// hands back to the tops, a linear field stays exact.
TEST(PointEvaluator, CutCvWithWallInterpolationStaysExactOnALinearField) {
  UniformMesh mesh(4, 0.25);
  Regions regions;
  mesh.Fill(Linear);  // momentum x = Linear / 2, density 1
  const double p[3] = {0.4, 0.45, 0.6};
  CV* cv = mesh.At(p);
  cv->partial = 0;
  SPointParameter vx;
  ASSERT_TRUE(find_catalogue_parameter(6, &vx));  // X-velocity, of the fluid
  for (int32_t options : {0, 1}) {
    SCOPED_TRACE(options);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &vx, 0, options), 1);
    double v[kPointValues] = {};
    ASSERT_EQ(e.Evaluate(p, v, false), 1);
    EXPECT_NEAR(v[0], Linear(p) / 2, 1e-12);
  }
  cv->partial = -1;
}

// A cv cut in half by a still wall (the plane x = 2.5 through the middle of
// its cell, fluid on the high side) in a velocity field u = x - 2.5 that
// holds at every cv's centre, the cut cv's included (2.75). Its neighbours
// make the cell's tops differ from the field, so only the wall
// interpolation with the cv's own value at its centre and the wall's zero
// on the wall keeps the field exact between the two.
TEST(PointEvaluator, WallInterpolationTakesTheCvOwnValueAndTheStillWall) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  mesh.Fill([](const double* c) { return 2 * (c[0] - 2.5); });  // x-velocity u = f / 2
  walltest::WallPlane plane(2, 4);
  plane.SetBoundaryStates([](const double*) { return 1.0; }, UniformMesh::kValues, 4);  // density 1, still
  const double centre[3] = {2.75, 1.5, 2.5};
  CV* cv = mesh.At(centre);
  ASSERT_EQ(cv, &plane.face(1, 2)->r_cv[0]);
  double part[4] = {0.5, centre[0], centre[1], centre[2]};
  PartCvFluid = part;
  NF_pid = 1;
  cv->partial = 0;
  cv->U[1] = 0.25;
  SPointParameter vx;
  ASSERT_TRUE(find_catalogue_parameter(6, &vx));
  const struct {
    const char* what;
    double p[3];
  } cases[] = {
      {"the cv's centre", {2.75, 1.5, 2.5}},
      {"on the wall below the centre", {2.5, 1.5, 2.5}},
      {"on the wall aside", {2.5, 1.3, 2.7}},
      {"between centre and wall", {2.6, 1.45, 2.55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &vx, 0, 1), 1);
    double v[kPointValues] = {};
    ASSERT_EQ(e.Evaluate(c.p, v, false), 1);
    EXPECT_NEAR(v[0], c.p[0] - 2.5, 1e-12);
  }
  cv->partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

// The shear (u, v, w) = (3 y, 2 y, 1.5 y) sampled at every cv's own centre,
// one cv cut to the part of its cell below y = 1.5 (its centre a quarter
// cell lower than the cell's): the fit takes each sample where its cv lies,
// so the vorticity is (1.5, 0, -3) in the cut cv and in every cell around
// it. Placed at its cell's centre, the cut cv's value would tilt the fits
// that hold it.
TEST(PointEvaluator, VorticityTakesACutCvAtItsOwnCentre) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  const double cell[3] = {1.5, 1.5, 1.5};
  CV* cut = mesh.At(cell);
  double part[4] = {0.5, 1.5, 1.25, 1.5};
  PartCvFluid = part;
  NF_pid = 1;
  cut->partial = 0;
  // Momentum (f / 2, f / 3, f / 4) at density 1, each cv at its own centre.
  mesh.Fill([](const double* c) { return 6 * c[1]; });
  for (int32_t c = 0; c < nCells; ++c) {
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(nullptr, &Cells[c]->cv[0], nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
    double w[3] = {};
    ASSERT_EQ(e.Vorticity(w), 1) << c;
    EXPECT_NEAR(w[0], 1.5, 1e-9) << c;
    EXPECT_NEAR(w[1], 0.0, 1e-9) << c;
    EXPECT_NEAR(w[2], -3.0, 1e-9) << c;
  }
  cut->partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

TEST(PointEvaluator, NoDensityMeansNoValue) {
  UniformMesh mesh(2, 1.0);
  Regions regions;
  mesh.Fill([](const double*) { return 0.0; });
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].U[4] = 0.0;
  const double p[3] = {0.5, 0.5, 0.5};
  CPointEvaluator e;
  ASSERT_EQ(e.SetTarget(nullptr, mesh.At(p), nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0), 1);
  double v[kPointValues];
  EXPECT_EQ(e.Evaluate(p, v, false), 0);
  double w[3] = {7, 7, 7};
  EXPECT_EQ(e.Vorticity(w), 0);
  EXPECT_EQ(w[0], 7);
}

TEST(PointEvaluator, ModesWithoutTheirParameterOrUnknownCannotBeTargeted) {
  UniformMesh mesh(2, 1.0);
  Regions regions;
  const double p[3] = {0.5, 0.5, 0.5};
  for (int32_t mode : {1, 2, 4, 7, -1}) {
    CPointEvaluator e;
    EXPECT_EQ(e.SetTarget(nullptr, mesh.At(p), nullptr, mode, nullptr, REGION_FLUID, 0), 0) << mode;
    EXPECT_TRUE(e.Broken());
  }
}

TEST(PointEvaluator, BoundaryStatesOfWallFacesInterpolateOverTheWall) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  walltest::WallPlane plane(2, 4);
  SPointParameter density;
  ASSERT_TRUE(find_catalogue_parameter(4, &density));
  const double p[3] = {2.5, 1.4, 2.8};
  CV* cv = mesh.At(p);
  // Without boundary states the field has no face data: no face target.
  CPointEvaluator refused;
  EXPECT_EQ(refused.SetTarget(nullptr, cv, nullptr, EVAL_FACES, &density, 0, 0), 0);
  // Density 1 + y + 2z on the faces; the wall face of the cv is the target.
  plane.SetBoundaryStates([](const double* c) { return 1 + c[1] + 2 * c[2]; }, UniformMesh::kValues, 4);
  CPointEvaluator e;
  ASSERT_EQ(e.SetTarget(nullptr, cv, nullptr, EVAL_FACES, &density, 0, 0), 1);
  EXPECT_EQ(e.Face(), plane.face(1, 2));
  double v = 0;
  ASSERT_EQ(e.Evaluate(p, &v, false), 1);
  EXPECT_NEAR(v, 1 + 1.4 + 5.6, 1e-12);
  // With the wrap flag the point finds the wall face of its own cell.
  const double q[3] = {2.1, 2.6, 1.3};
  ASSERT_EQ(e.Evaluate(q, &v, true), 1);
  EXPECT_EQ(e.Face(), plane.face(2, 1));
  EXPECT_NEAR(v, 1 + 2.6 + 2.6, 1e-12);
  // A cell without a wall face gives nothing.
  const double away[3] = {0.5, 2.5, 2.5};
  EXPECT_EQ(e.Evaluate(away, &v, true), 0);
  // The wall interpolation's wall vertices read these values; without
  // boundary states they have none.
  ASSERT_NE(WallPointValues, nullptr);
  const double vertex[3] = {2.5, 1.6, 2.2};
  ASSERT_EQ(WallPointValues(plane.face(1, 2), vertex, &density, &v, 1), 1);
  EXPECT_NEAR(v, 1 + 1.6 + 4.4, 1e-12);
  plane.ClearBoundaryStates();
  EXPECT_EQ(WallPointValues(plane.face(1, 2), vertex, &density, &v, 1), 0);
}

struct WrapCase {
  const char* id;
  double in;
  int periodic;
  bool ok;
  double out;
};

TEST(DomainWrap, PeriodicAxesWrapAndBadCoordinatesAreRefused) {
  UniformMesh mesh(4, 0.25);
  const double inf = std::numeric_limits<double>::infinity();
  const WrapCase cases[] = {
      {"inside", 0.3, 1, true, 0.3},
      {"at max stays", 1.0, 1, true, 1.0},
      {"above max lowered", 1.25, 1, true, 0.25},
      {"below min raised", -0.25, 1, true, 0.75},
      {"far away", 1e6 + 0.5, 1, true, 0.5},
      {"huge", 1e300, 1, true, -1.0},
      {"nan", NAN, 1, false, 0.0},
      {"infinite", inf, 1, false, 0.0},
      {"outside, not periodic", 1.25, 0, false, 0.0},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.id);
    Periodic[0] = c.periodic;
    double p[3] = {c.in, 0.5, 0.5};
    ASSERT_EQ(wrap_point_into_domain(p), c.ok);
    if (!c.ok) continue;
    if (c.out >= 0.0) {
      EXPECT_NEAR(p[0], c.out, 1e-9);
    }
    EXPECT_TRUE(p[0] >= 0.0 && p[0] <= 1.0);
  }
  Periodic[0] = 0;
}

TEST(DomainWrap, PeriodicAxesComeFromTheDomainFaceKinds) {
  const int32_t kinds[][6] = {{0, 0, 0, 0, 0, 0}, {4, 0, 0, 4, 1, 2}, {4, 4, 4, 4, 4, 4}};
  const int32_t expected[][3] = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}};
  for (int c = 0; c < 3; ++c) {
    std::copy(kinds[c], kinds[c] + 6, I_arr + 40);
    set_field_periodic_axes();
    for (int a = 0; a < 3; ++a) EXPECT_EQ(Periodic[a] != 0, expected[c][a] != 0) << c << " " << a;
  }
  std::fill(I_arr + 40, I_arr + 46, 0);
  set_field_periodic_axes();
}

}  // namespace

namespace {

TEST(PointEvaluator, ReleaseForgetsEverythingAndInitMakesItUsableAgain) {
  UniformMesh mesh(4, 0.25, {});
  Regions regions;
  mesh.Fill(Linear);
  CPointEvaluator e;
  e.Init();
  e.Release();  // set up, never targeted: nothing held
  e.Release();
  EXPECT_EQ(e.Cv(), nullptr);
  EXPECT_EQ(e.Cell(), nullptr);
  EXPECT_EQ(e.ListCount(), 0);
  const double p[3] = {0.4, 0.6, 0.45};
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  ASSERT_NE(cv, nullptr);
  double v[kPointValues] = {};
  ASSERT_TRUE(e.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0));
  ASSERT_EQ(e.Evaluate(p, v, false), 1);
  e.Release();
  EXPECT_TRUE(e.Broken());
  EXPECT_EQ(e.Cv(), nullptr);
  e.Init();
  ASSERT_TRUE(e.SetTarget(nullptr, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0));
  ASSERT_EQ(e.Evaluate(p, v, false), 1);
  EXPECT_NEAR(v[0], Linear(p), 1e-12);
}

}  // namespace
