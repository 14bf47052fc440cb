// The exported point functions and the interpolator caches on the shared
// results-file fixture (a 4 x 4 x 4 unit cube, rho 1.2, u = -3y, v = 3x,
// T = 300 + 10x + 20y + 30z), through a private copy of the library.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "common/results/fld_from_solver.h"
#include "loaded_cube.h"

namespace {

using viewertest::Viewer;
namespace fs = std::filesystem;

constexpr int32_t kVy = 7, kDensity = 4, kSolidTemperature = 75, kVorticity = 107;

class PointQueries : public viewertest::LoadedCube {
 protected:
  // One more instance loading the cube with the same project.
  void LoadAgain(Viewer& other) {
    ASSERT_TRUE(other.loaded());
    ASSERT_EQ(other.fn<PFN_InitUserDLL3>("InitUserDLL3")(), 1);
    ASSERT_EQ(other.fn<PFN_SetProjectData>("SetProjectData")(static_cast<IQVProject*>(project_)), 1);
    ASSERT_EQ(other.load(field_), 1);
  }
  static void Unload(Viewer& other) {
    other.free_memory();
    other.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
  }
  std::set<std::string> Stored(const char* suffix) const {
    std::set<std::string> names;
    for (const auto& path : stored(suffix)) names.insert(path.filename().string());
    return names;
  }
};

TEST_F(PointQueries, EvaluateUGivesTheValuesOfTheCvAtThePoint) {
  const double p[3] = {0.1, 0.1, 0.1};
  double U[testsupport::FIELD_VALUES_PER_CV] = {};
  const CV* cv = nullptr;
  ASSERT_EQ(v_.fn<PFN_Evaluate_U>("Evaluate_U")(p, U, &cv), 1);
  EXPECT_NE(cv, nullptr);
  EXPECT_DOUBLE_EQ(U[1], -0.45);
  EXPECT_DOUBLE_EQ(U[2], 0.45);
  EXPECT_DOUBLE_EQ(U[4], 1.2);
  const double outside[3] = {2, 2, 2};
  EXPECT_EQ(v_.fn<PFN_Evaluate_U>("Evaluate_U")(outside, U, &cv), 0);
  // No solid in the cube: no solid temperature anywhere.
  double Ts = -1;
  EXPECT_EQ(v_.fn<PFN_Evaluate_Us>("Evaluate_Us")(p, &Ts), 0);
  EXPECT_EQ(Ts, -1);
}

TEST_F(PointQueries, InflowAnswersByMediumAndOutsideTheMesh) {
  auto inflow = v_.fn<PFN_get_brick_is_inflow>("get_brick_is_inflow");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double p[3];
    int32_t answer;
  } cases[] = {{{0.5, 0.5, 0.5}, 1}, {{0.0, 1.0, 0.3}, 1}, {{2, 2, 2}, -1}, {{-0.01, 0.5, 0.5}, -1}, {{nan, 0.5, 0.5}, -1}};
  for (const auto& c : cases) EXPECT_EQ(inflow(c.p, nullptr), c.answer) << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

TEST_F(PointQueries, FparEvaluatesTheCvOrTheCallersValues) {
  auto fpar = v_.fn<PFN_fpar>("fpar");
  auto evaluate = v_.fn<PFN_Evaluate_fpar>("Evaluate_fpar");
  const double p[3] = {0.1, 0.6, 0.9};  // cv centre (0.125, 0.625, 0.875)
  EXPECT_DOUBLE_EQ(fpar(nullptr, p, kVy), 3 * 0.125);
  EXPECT_DOUBLE_EQ(fpar(nullptr, p, kDensity), 1.2);
  // The caller's values replace the cv's own.
  double U[testsupport::FIELD_VALUES_PER_CV] = {};
  const CV* cv = nullptr;
  ASSERT_EQ(v_.fn<PFN_Evaluate_U>("Evaluate_U")(p, U, &cv), 1);
  U[2] = 2.4;
  EXPECT_DOUBLE_EQ(fpar(U, p, kVy), 2.0);
  EXPECT_DOUBLE_EQ(evaluate(U, p, cv, kVy), 2.0);
  // A solid-only parameter in a fluid cv, an unknown id, a point outside.
  EXPECT_EQ(evaluate(nullptr, p, cv, kSolidTemperature), 0.0);
  EXPECT_EQ(fpar(nullptr, p, 99999), 0.0);
  const double outside[3] = {1.5, 0.5, 0.5};
  EXPECT_EQ(fpar(nullptr, outside, kVy), 0.0);
  // Rigid rotation at 3 rad/s: vorticity 6, evaluated by the library.
  EXPECT_NEAR(fpar(nullptr, p, kVorticity), 6.0, 1e-9);
  // The cube has no walls.
  BL_PARAMS bl{{7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(v_.fn<PFN_Evaluate_BL>("Evaluate_BL")(p, &bl), 0);
  EXPECT_EQ(bl.b[0], 7);
}

TEST_F(PointQueries, InterpolatorsAreStoredOnceAndRebuiltWhenDamaged) {
  const std::set<std::string> simple = Stored(".simpl_int"), caches = Stored(".cv_int");
  ASSERT_EQ(simple.size(), 1u);
  ASSERT_EQ(caches.size(), 1u);
  void* object = nullptr;
  EXPECT_EQ(v_.fn<PFN_create_params_val_and_cv_intrp>("create_params_val_and_cv_intrp")(&object), 1);
  EXPECT_NE(postprocessor_neighbours(object), nullptr);  // the data object with its neighbourhood
  {
    Viewer again;
    LoadAgain(again);
    Unload(again);
  }
  EXPECT_EQ(Stored(".simpl_int"), simple);
  EXPECT_EQ(Stored(".cv_int"), caches);
  // One byte of the fluid cache's compressed body changed (its stream comes
  // first, after the 29 bytes of header and version): the file is refused
  // when that cache is first read, removed, and a new one is stored.
  const fs::path stored = dir_ / "$results_tmp" / *caches.begin();
  std::vector<char> bytes = viewertest::file_bytes(stored.string());
  ASSERT_GT(bytes.size(), 60u);
  bytes[40] ^= 0x5a;
  std::ofstream(stored, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  {
    Viewer again;
    LoadAgain(again);
    const double p[3] = {0.1, 0.1, 0.1};
    double U[testsupport::FIELD_VALUES_PER_CV] = {};
    const CV* cv = nullptr;
    EXPECT_EQ(again.fn<PFN_Evaluate_U>("Evaluate_U")(p, U, &cv), 1);
    // A particle's step interpolates the flow through the fluid cache: the
    // first read of the caches.
    double x0 = 0.1, y0 = 0.1, z0 = 0.1, x1 = 0.12, y1 = 0.1, z1 = 0.1, u = 0, v = 0, w = 0, pressure = 0, T = 0,
           outside = 0;
    int32_t code = 0, cell = 0;
    again.fn<PFN_PTK_GET_GAS>("PTK_GET_GAS")(&x0, &y0, &z0, &x1, &y1, &z1, &u, &v, &w, &pressure, &T, &outside,
                                             &code, &cell);
    Unload(again);
  }
  const std::set<std::string> rebuilt = Stored(".cv_int");
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_NE(rebuilt, caches);
}

}  // namespace
