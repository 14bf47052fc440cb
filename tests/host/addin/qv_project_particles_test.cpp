// What the project answers the results library during a particle study:
// the model faces of a face group's key, and unit conversions in place
// between SI and the project's units.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/addin/qv_project.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The pipe example in a folder of its own, with the project file given.
ComPtr<CQVProject> PipeProject(const TempFolder& folder, const std::string& extra, std::string* error) {
  fs::copy_file(test::ExamplesDir() + "/pipe/pipe.step", folder.Path() / "pipe.step");
  // The text in extra lands just before the closing brace, so it must be empty or begin with a
  // comma. The model is named relative to the folder, hence the copy beside the project file.
  folder.Write("project.json", R"({"version": 1, "model": "pipe.step", "problem": "internal")" + extra + "}");
  return ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, error));
}

int32_t FaceIdThrough(const CQVProject& project, const std::array<double, 3>& at) {
  int32_t index = -1;
  std::string error;
  // FaceThrough gives an index into Faces(), not an id, so the id is looked up. A point that meets
  // no face gives -1, which the callers' checks for ids above zero catch.
  if (!project.FaceThrough(at, &index, &error)) return -1;
  return project.Model()->Faces()[static_cast<size_t>(index)].id;
}

TEST(QvProjectParticles, FaceGroupKeysGiveTheirModelFaceIds) {
  TempFolder folder;
  std::string error;
  auto project = PipeProject(folder, "", &error);
  ASSERT_TRUE(project) << error;
  const int32_t inlet = FaceIdThrough(*project.get(), {0.0, 0.0, 0.005});
  const int32_t outlet = FaceIdThrough(*project.get(), {0.0, 0.0, 0.105});
  ASSERT_GT(inlet, 0);
  ASSERT_GT(outlet, 0);
  // The two ids must differ, or the case that checks the order of first mention would prove
  // nothing.
  ASSERT_NE(inlet, outlet);

  // Built at run time, because the id comes from the loaded model and is not fixed in the test.
  const std::string byId = "[{\"id\": " + std::to_string(outlet) + "}]";
  const struct {
    const char* id;
    std::string key;
    HRESULT result;
    std::vector<int32_t> faces;
  } cases[] = {
      {"one face by point", R"([{"at": [0, 0, 0.005]}])", S_OK, {inlet}},
      {"by id", byId, S_OK, {outlet}},
      // A face named twice is listed once, in the order of first mention.
      {"twice and another", R"([{"at": [0, 0, 0.105]}, {"at": [0, 0, 0.005]}, {"at": [0, 0, 0.105]}])", S_OK,
       {outlet, inlet}},
      {"a point on no face", R"([{"at": [1, 1, 1]}])", E_INVALIDARG, {}},
      {"an id the model lacks", R"([{"id": 99999}])", E_INVALIDARG, {}},
      {"a body the model lacks", R"([{"at": [0, 0, 0.005], "body": "Nothing"}])", E_INVALIDARG, {}},
      {"an empty list", "[]", E_INVALIDARG, {}},
      {"no list", R"({"at": [0, 0, 0.005]})", E_INVALIDARG, {}},
      {"not JSON", "[{", E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The list starts with a stray entry, so a call that appended to it instead of replacing it
    // would fail the comparison.
    std::vector<int32_t> faces = {-7};
    // The keys are plain ASCII, so widening them character by character is exact.
    EXPECT_EQ(project->GetFaceGroupFaces(std::wstring(c.key.begin(), c.key.end()), &faces), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(faces, c.faces);
    }
  }
  // The same key with a valid list gives E_INVALIDARG, so E_POINTER shows that the missing output
  // is reported ahead of the bad key.
  EXPECT_EQ(project->GetFaceGroupFaces(L"[]", nullptr), E_POINTER);

  // The C++ form names the failing reference by the caller's label.
  std::vector<int32_t> faces;
  // The first reference is valid and the second is not, so the label carries the zero-based index
  // 1. Only the start of the message is compared, which leaves its ending free.
  EXPECT_FALSE(project->FaceGroupFaces(R"([{"id": 1}, {"at": [1, 1, 1]}])", "walls", &faces, &error));
  EXPECT_EQ(error.rfind("walls[1].at: no face of the model at", 0), 0u) << error;
}

TEST(QvProjectParticles, UnitsConvertInPlaceInTheProjectsUnits) {
  TempFolder folder;
  std::string error;
  // Length in millimetres (code 3 of quantity 0), temperature in degrees
  // Celsius (code 1301), time in a unit of the user's (minutes).
  auto project = PipeProject(folder, R"(, "units": [
      {"slot": 10, "code": 3}, {"slot": 20, "code": 1301},
      {"slot": 22, "code": 9999, "name": "min", "si_to_unit": "{SI}/60", "unit_to_si": "{Unit}*60"}])",
                             &error);
  ASSERT_TRUE(project) << error;
  const struct {
    const char* id;
    int32_t quantity;
    double si, unit;
  } cases[] = {
      {"length", 10, 0.25, 250.0},
      {"temperature with its offset", 20, 300.0, 26.85},
      {"a user-defined unit", 22, 120.0, 2.0},
      {"a quantity the project keeps in SI", 19, 3.5, 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double v = c.si;
    // The value is overwritten, then converted back from the result: 300 K becomes 26.85 and must
    // return to 300, and 120 s becomes 2 minutes and then 120 again.
    ASSERT_EQ(project->SiToProjectUnits(c.quantity, &v), S_OK);
    // The tolerance grows with the value but never falls below 1e-12; for 250 it is 2.5e-10.
    EXPECT_NEAR(v, c.unit, 1e-12 * std::max(1.0, c.unit));
    ASSERT_EQ(project->ProjectUnitsToSi(c.quantity, &v), S_OK);
    EXPECT_NEAR(v, c.si, 1e-12 * std::max(1.0, c.si));
  }
  double v = 1.0;
  // 100 lies just past the accepted quantities, as 99 still converts in the next test.
  EXPECT_EQ(project->SiToProjectUnits(100, &v), E_INVALIDARG);
  EXPECT_EQ(project->ProjectUnitsToSi(-1, &v), E_INVALIDARG);
  // A refused quantity must leave the caller's value as it was.
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(project->SiToProjectUnits(10, nullptr), E_POINTER);
}

TEST(QvProjectParticles, AProjectWithoutUnitsIsInSi) {
  TempFolder folder;
  std::string error;
  auto project = PipeProject(folder, "", &error);
  ASSERT_TRUE(project) << error;
  for (int32_t quantity : {0, 10, 20, 22, 99}) {
    double v = 273.15;
    EXPECT_EQ(project->SiToProjectUnits(quantity, &v), S_OK);
    EXPECT_EQ(project->ProjectUnitsToSi(quantity, &v), S_OK);
    // Compared exactly: with no units given, neither call may change the value even by rounding.
    EXPECT_EQ(v, 273.15) << quantity;
  }
}

TEST(QvProjectParticles, AUserUnitWhoseFormulaDoesNotParseFails) {
  TempFolder folder;
  std::string error;
  auto project = PipeProject(
      folder, R"(, "units": [{"slot": 22, "code": 9999, "si_to_unit": "{SI} # 60", "unit_to_si": ""}])", &error);
  // A bad formula does not stop the project from opening; it shows only when the quantity is
  // converted.
  ASSERT_TRUE(project) << error;
  double v = 60.0;
  EXPECT_EQ(project->SiToProjectUnits(22, &v), E_FAIL);
  EXPECT_EQ(project->ProjectUnitsToSi(22, &v), E_FAIL);
  // Both failed conversions leave the value untouched, so a caller never sees a half-converted
  // number.
  EXPECT_EQ(v, 60.0);
}

}  // namespace
}  // namespace qvhost
