// Rotating regions given in project.json: the host's geometries and what
// it hands the solver for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/addin/qv_project.h"
#include "hostapi/IGeometryDB.h"
#include "host_fixtures.h"
#include "platform/com/safearray.h"
#include "stirred_box.h"

namespace qvhost {
namespace {

using stirredbox::kOmega;
using test::TempFolder;

// The stirred box's folder with the project text changed from `from` to
// `to` (nothing when `from` is empty).
void WriteFolder(const TempFolder& folder, const std::string& from = "", const std::string& to = "") {
  std::string json = stirredbox::ProjectText(1);
  if (!from.empty()) json.replace(json.find(from), from.size(), to);
  ASSERT_TRUE(stirredbox::WriteModel(folder.Path()));
  folder.Write("project.json", json);
}

ComPtr<CQVProject> Open(const TempFolder& folder, std::string* error) {
  return ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, error));
}

template <class T>
std::vector<T> Items(const VARIANT* v) {
  if ((V_VT(v) & VT_ARRAY) == 0 || V_ARRAY(v) == nullptr) return {};
  const T* data = static_cast<const T*>(V_ARRAY(v)->pvData);
  return std::vector<T>(data, data + V_ARRAY(v)->rgsabound[0].cElements);
}

// The region's body is a fluid geometry of its own, after the fluid and
// before the domain; the solver gets the region's key, which is that
// geometry's identifier, with its frame (the axis made a unit vector), and
// the rotation mode of regions that meet the fluid across fluid/fluid faces.
TEST(RotatingRegion, TheHostGivesTheRegionsKeyAndFrame) {
  TempFolder folder;
  WriteFolder(folder, R"("axis": [0, 0, 1])", R"("axis": [0, 0, 4])");
  std::string error;
  auto project = Open(folder, &error);
  ASSERT_TRUE(project) << error;

  const auto& geometries = project->Geometries();
  ASSERT_EQ(geometries.size(), 3u);
  EXPECT_EQ(geometries[1].kind, GeometryKind::Fluid);
  EXPECT_EQ(geometries[1].name, L"Stirrer");
  int32_t mode = 0;
  ASSERT_EQ(project->GetRotationMode(&mode), S_OK);
  EXPECT_EQ(mode, 2);

  qv::Variant records, values;
  int32_t count = 0;
  ASSERT_EQ(project->GetSubdomainRecords(records.get(), values.get(), &count), S_OK);
  ASSERT_EQ(count, 1);
  const std::vector<int32_t> key = Items<int32_t>(records.get());
  ASSERT_EQ(key.size(), 4u);
  int32_t expected[4];
  std::memcpy(expected, &geometries[1].id, sizeof expected);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), expected));
  EXPECT_EQ(Items<double>(values.get()), (std::vector<double>{0, 0, 0, 0, 0, 1, kOmega}));

  // The fluid subdomain keys the mesh keeps hold both fluid geometries.
  std::vector<uint8_t> keys;
  ASSERT_EQ(project->GetSubdomainKeys(&keys, &count), S_OK);
  EXPECT_EQ(count, 2);
}

// The region's surface is the fluid/fluid feature the project names: the
// faces database gives for it the model faces of the region's body, and
// those alone.
TEST(RotatingRegion, TheRegionsSurfaceIsTheFluidFluidFeature) {
  TempFolder folder;
  WriteFolder(folder);
  std::string error;
  auto project = Open(folder, &error);
  ASSERT_TRUE(project) << error;

  qv::Variant ids;
  ASSERT_EQ(project->GetFluidFluidFeatureIds(ids.get()), S_OK);
  const std::vector<int32_t> features = Items<int32_t>(ids.get());
  ASSERT_EQ(features.size(), 1u);

  IGeometryDB* db = nullptr;
  ASSERT_EQ(project->GetGeometryDatabase(&db, nullptr), S_OK);
  qv::Variant faces;
  int16_t found = 0;
  ASSERT_EQ(db->GetFeatureFaces(features[0], faces.get(), &found), S_OK);
  EXPECT_EQ(found, 1);
  std::vector<int32_t> got = Items<int32_t>(faces.get());
  db->Release();
  const int32_t region = project->Model()->BodyIndexOfName(L"Region");
  std::vector<int32_t> expected;
  for (const auto& face : project->Model()->Faces())
    if (face.body == region) expected.push_back(face.id);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);
}

TEST(RotatingRegion, ARegionOfAMissingSolidOrPorousBodyIsRefused) {
  const std::string region = R"("body": "Region")";
  struct Case {
    const char* id;
    std::string from, to, message;
  } cases[] = {
      {"no such body", region, R"("body": "Rotor")",
       "project.json: rotating_regions[0].body: the model has no body \"Rotor\""},
      {"a solid", R"("flow")", R"("heat_conduction_in_solids": true, "solids": [{"body": "Region", "material": "Aluminum"}], "flow")",
       "project.json: rotating_regions[0].body: \"Region\" is a solid"},
      {"a porous medium", R"("goals")",
       R"("conditions": [{"name": "Plug", "type": "porous_medium", "bodies": ["Region"], "item": "Sintered plate"}], "goals")",
       "project.json: rotating_regions[0].body: \"Region\" is a porous medium's body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TempFolder folder;
    WriteFolder(folder, c.from, c.to);
    std::string error;
    EXPECT_FALSE(Open(folder, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qvhost
