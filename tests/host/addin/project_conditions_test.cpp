// The project slots of the solver's run intake: conditions, goals and the
// initial state of "project.json" as condition items, surface items, body
// lists and the initial-conditions object.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <set>

#include "host/addin/project_conditions.h"
#include "host/cad/direction_edge.h"
#include "host/addin/engineering_db.h"
#include "host/addin/qv_project.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVFeatureObject.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProjectItem.h"
#include "hostapi/ISubstanceDB.h"
#include "host_fixtures.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {
namespace {

using test::TempFolder;

// The pointers are borrowed: no reference is added, so they are good only while the variant that
// owns the array lives. Anything other than an array of IUnknown, VT_EMPTY included, gives an
// empty vector, so a size check on the result also checks the variant's type. It cannot tell an
// empty variant from an array without elements; the tests look at V_VT where that matters. The
// array is read as one-dimensional.
std::vector<IUnknown*> items_of(const VARIANT& v) {
  if (V_VT(&v) != (VT_ARRAY | VT_UNKNOWN)) return {};
  IUnknown** data = static_cast<IUnknown**>(V_ARRAY(&v)->pvData);
  return std::vector<IUnknown*>(data, data + V_ARRAY(&v)->rgsabound[0].cElements);
}

// The constant of a parameter, or -1 when the item has none.
template <class Item>
double parameter_of(Item* item, int32_t id, const std::wstring& qualifier = L"") {
  // A missing parameter is reported as S_OK with a null pointer, and this becomes -1. The expected
  // tables therefore write -1.0 for "not there", and a test must not use -1 as a real parameter
  // value. The checks here are EXPECT because a fatal ASSERT can only return from a void function.
  IQVDependency* parameter = nullptr;
  EXPECT_EQ(item->GetParameter(id, qualifier, &parameter), S_OK);
  if (parameter == nullptr) return -1.0;
  double value = 0.0;
  parameter->GetConstant(&value);
  parameter->Release();
  return value;
}

// The model is copied in beside project.json, so "model": "channel.step" resolves within the
// folder. copy_file throws when the target already exists, so each project needs a fresh folder,
// which is why tests that open two projects make two. Callers declare the folder before the
// project, so it is destroyed after it. A failed open is reported with its message but still
// returns an empty pointer, so callers go on to ASSERT it.
ComPtr<CQVProject> open_project(const TempFolder& folder, const std::string& json) {
  std::filesystem::copy_file(test::ExamplesDir() + "/channel/channel.step", folder.Path() / "channel.step");
  folder.Write("project.json", json);
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, &error));
  EXPECT_TRUE(project) << error;
  return project;
}

// Slots 263 and 270: the solids' keys and their identifiers in the
// engineering database, in the order of "solids"; a project without solids
// lists none.
TEST(ProjectConditions, SolidKeysAndIdentifiers) {
  // The two examples cover both ends: "channel" has two solids, whose order in the lists is
  // checked, and "pipe" has none.
  struct Case {
    const char* example;
    std::vector<std::wstring> keys;
  } cases[] = {{"channel", {L"Insulator", L"Aluminum"}}, {"pipe", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    std::string error;
    auto project = ComPtr<CQVProject>::attach(
        CQVProject::Open(test::ExamplesDir() + "/" + c.example, nullptr, &error));
    ASSERT_TRUE(project) << error;
    qv::Variant keys, ids;
    ASSERT_EQ(project->GetSolidKeys(keys.get()), S_OK);
    ASSERT_EQ(project->GetSolidIds(ids.get()), S_OK);
    // A project without solids still gives an array of strings, with zero elements. The goal and
    // condition slots differ here: they leave the variant VT_EMPTY when they have nothing to list.
    ASSERT_EQ(V_VT(keys.get()), VT_ARRAY | VT_BSTR);
    ASSERT_EQ(V_VT(ids.get()), VT_ARRAY | VT_BSTR);
    ASSERT_EQ(V_ARRAY(keys.get())->rgsabound[0].cElements, c.keys.size());
    ASSERT_EQ(V_ARRAY(ids.get())->rgsabound[0].cElements, c.keys.size());
    for (LONG i = 0; i < static_cast<LONG>(c.keys.size()); ++i) {
      // SafeArrayGetElement hands out a copy of a BSTR element, so both strings belong to this
      // loop and are freed at its end.
      BSTR key = nullptr, id = nullptr;
      ASSERT_EQ(SafeArrayGetElement(V_ARRAY(keys.get()), &i, &key), S_OK);
      ASSERT_EQ(SafeArrayGetElement(V_ARRAY(ids.get()), &i, &id), S_OK);
      EXPECT_EQ(qv::bstr_to_wstring(key), c.keys[size_t(i)]);
      // The expected identifier is worked out from the key's UTF-8 form with the same function
      // that other code can call. The test thus ties the i-th identifier to the i-th key and
      // leaves the identifier's own format open.
      EXPECT_EQ(qv::bstr_to_wstring(id), SolidIdOf(qv::to_utf8(c.keys[size_t(i)])));
      SysFreeString(key);
      SysFreeString(id);
    }
  }
}

// Three lookups take the same type name, each for its own list, and answer -1 for a type that is
// not theirs.
TEST(ProjectConditions, TypeNamesGiveTheirKinds) {
  // In these rows the goal number goes with the place a goal is taken from and not with the
  // statistic: 0 for global, 1 for surface, 2 for volume, and 3 for an equation.
  // "initial_condition" gives -1 in all three columns because such conditions come from a slot of
  // their own, GetInitialConditionItems.
  const struct {
    const char* type;
    int32_t boundary, goal, source;
  } cases[] = {
      {"inlet_velocity", 2, -1, -1},      {"outlet_mass_flow", 100, -1, -1}, {"static_pressure", 202, -1, -1},
      {"real_wall", 301, -1, -1},         {"ideal_wall", 400, -1, -1},       {"surface_average", -1, 1, -1},
      {"global_maximum", -1, 0, -1},      {"volume_average", -1, 2, -1},     {"equation", -1, 3, -1},
      {"heat_rate", -1, -1, 4},
      {"volume_heat_generation_rate", -1, 2, 4},  // each list reads its own kind
      {"initial_condition", -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(BoundaryKindOfType(c.type), c.boundary);
    EXPECT_EQ(GoalKindOfType(c.type), c.goal);
    EXPECT_EQ(SourceKindOfType(c.type), c.source);
  }
}

// This runs the "pipe" example in place, so the numbers below are tied to that example's
// project.json: a change there has to be followed here.
TEST(ProjectConditions, PipeConditionsAndGoalsReachTheIntake) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  qv::Variant conditions, surfaces;
  ASSERT_EQ(project->GetBoundaryConditions(conditions.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*conditions.get());
  // The sizes are asserted before the loops because the expected tables are indexed with the same
  // i; a longer list would read past their end.
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(items_of(*surfaces.get()).size(), 2u);
  // Row 0 is the inlet, kind 2 as for "inlet_velocity", with its 0.5 under parameter 106. Row 1 is
  // the outlet, kind 201, with 101325 under parameter 3.
  const struct {
    int32_t kind, valueId;
    double value;
  } expected[] = {{2, 106, 0.5}, {201, 3, 101325.0}};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVBoundaryConditionItem> bc;
    ASSERT_EQ(items[i]->QueryInterface(IID_IQVBoundaryConditionItem, reinterpret_cast<void**>(bc.out())), S_OK);
    // The start values differ from the expected ones, so a getter that returns without writing its
    // result fails the comparison below. The other tests seed most of their out variables the same
    // way.
    int32_t kind = -1, index = -1, choice = 0;
    bc->GetKind(&kind);
    bc->GetIndex(&index);
    bc->GetChoice(200, &choice);
    EXPECT_EQ(kind, expected[i].kind);
    EXPECT_EQ(index, static_cast<int32_t>(i));
    EXPECT_EQ(choice, 200);
    // The comparison is exact, with no tolerance, because a constant is expected to travel from
    // the file to the parameter unchanged.
    EXPECT_EQ(parameter_of(bc.get(), expected[i].valueId), expected[i].value);
    EXPECT_EQ(parameter_of(bc.get(), 1), 293.2);
    // A qualifier that matches nothing is no error: the call still has to return S_OK, which
    // parameter_of checks, and hand out a null parameter, which gives the -1 here.
    EXPECT_EQ(parameter_of(bc.get(), 300, L"WATER"), -1.0) << "a substance is asked by its identifier";
    ComPtr<IQVProjectItem> surface;
    // The two lists run in parallel: the i-th surface item holds the faces of the i-th condition.
    // Both were checked to have two entries, so the same index serves for both.
    ASSERT_EQ(items_of(*surfaces.get())[i]->QueryInterface(IID_IQVProjectItem, reinterpret_cast<void**>(surface.out())),
              S_OK);
    qv::Variant faces;
    int32_t count = 0;
    ASSERT_EQ(surface->GetIndexList(faces.get(), &count), S_OK);
    EXPECT_EQ(count, 1);
  }
  qv::Variant goals, goalSurfaces;
  ASSERT_EQ(project->GetSurfaceGoals(goals.get(), goalSurfaces.get()), S_OK);
  // The mean static pressure (type 0) on the inlet, and the mass flows
  // (type 3, totals) through the inlet and the outlet, all watched for
  // convergence.
  const struct {
    // The value kind tells a mean from a total: 10 for the mean pressure in the first row, 0 for
    // the two mass flows.
    int32_t parameter, valueKind, unitKind;
  } expectedGoals[] = {{0, 10, 14}, {3, 0, 12}, {3, 0, 12}};
  const std::vector<IUnknown*> goalItems = items_of(*goals.get());
  ASSERT_EQ(goalItems.size(), std::size(expectedGoals));
  for (size_t i = 0; i < goalItems.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVGoalItem> goal;
    ASSERT_EQ(goalItems[i]->QueryInterface(IID_IQVGoalItem, reinterpret_cast<void**>(goal.out())), S_OK);
    int32_t parameter = -1, valueKind = -1, unitKind = 0, subIndex = -1, convergence = 0, projectFlag = -1;
    goal->GetParameter(&parameter);
    goal->GetValueKind(&valueKind);
    goal->GetUnitKind(&unitKind);
    goal->GetSubIndex(&subIndex);
    goal->GetConvergenceFlag(&convergence);
    goal->GetProjectFlag(&projectFlag);
    EXPECT_EQ(parameter, expectedGoals[i].parameter);
    EXPECT_EQ(valueKind, expectedGoals[i].valueKind);
    EXPECT_EQ(unitKind, expectedGoals[i].unitKind);
    EXPECT_EQ(subIndex, 0);
    EXPECT_EQ(convergence, 1);
    EXPECT_EQ(projectFlag, 0);
  }
  qv::Variant plain, initial, bodies;
  ASSERT_EQ(project->GetPlainGoals(plain.get()), S_OK);
  ASSERT_EQ(project->GetInitialConditionItems(initial.get(), bodies.get()), S_OK);
  // The type itself is checked because a slot with nothing to list must leave VT_EMPTY, and
  // items_of would return the same empty vector for an array of no elements.
  EXPECT_EQ(V_VT(plain.get()), VT_EMPTY);
  EXPECT_EQ(V_VT(initial.get()), VT_EMPTY);
}

// Each surface item's feature object names a feature that the faces
// database resolves to the model faces of the item (their ids are the
// indexes plus 1); every feature has its own id, goals too.
TEST(ProjectConditions, FeaturesResolveToTheirModelFacesInTheFacesDatabase) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  ComPtr<IGeometryDB> db;
  int32_t reserved = 0;
  ASSERT_EQ(project->GetGeometryDatabase(db.out(), &reserved), S_OK);
  qv::Variant conditions, surfaces, goals, goalSurfaces;
  ASSERT_EQ(project->GetBoundaryConditions(conditions.get(), surfaces.get()), S_OK);
  ASSERT_EQ(project->GetSurfaceGoals(goals.get(), goalSurfaces.get()), S_OK);
  // Two condition surfaces and three goal surfaces give the five items asserted below. The
  // pointers are borrowed from the two variants, which therefore have to stay in scope for the
  // whole loop.
  std::vector<IUnknown*> all = items_of(*surfaces.get());
  for (IUnknown* goal : items_of(*goalSurfaces.get())) all.push_back(goal);
  ASSERT_EQ(all.size(), 5u);
  std::vector<int32_t> ids;
  for (IUnknown* item : all) {
    ComPtr<IQVProjectItem> surface;
    ASSERT_EQ(item->QueryInterface(IID_IQVProjectItem, reinterpret_cast<void**>(surface.out())), S_OK);
    qv::Variant indexes;
    int32_t count = 0;
    ASSERT_EQ(surface->GetIndexList(indexes.get(), &count), S_OK);
    // GetSubInterface hands out a reference that the caller must release. It is given back as soon
    // as the feature interface has been queried, since that ComPtr then holds a reference of its
    // own.
    IUnknown* sub = nullptr;
    ASSERT_EQ(surface->GetSubInterface(&sub), S_OK);
    ComPtr<IQVFeatureObject> feature;
    ASSERT_EQ(sub->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(feature.out())), S_OK);
    sub->Release();
    int32_t id = 0;
    ASSERT_EQ(feature->GetFeatureId(&id), S_OK);
    ids.push_back(id);
    // Both are seeded with the opposite of what is expected, so the zeros below show that the call
    // wrote them.
    double ownNormals = 1.0;
    int16_t reversed = 1;
    ASSERT_EQ(feature->GetNormalMode(&ownNormals, &reversed), S_OK);
    EXPECT_EQ(ownNormals, 0.0) << "the features have normals of their own";
    EXPECT_EQ(reversed, 0);
    qv::Variant faces;
    int16_t found = 0;
    ASSERT_EQ(db->GetFeatureFaces(id, faces.get(), &found), S_OK);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(V_VT(faces.get()), VT_ARRAY | VT_I4);
    // The database counts faces from 1 and the model from 0: index 4 in the surface item is face
    // id 5 in the database. Both arrays are walked with the same k, so their order has to agree as
    // well as their contents.
    const int32_t* face = static_cast<const int32_t*>(V_ARRAY(faces.get())->pvData);
    const int32_t* index = static_cast<const int32_t*>(V_ARRAY(indexes.get())->pvData);
    ASSERT_EQ(static_cast<int32_t>(V_ARRAY(faces.get())->rgsabound[0].cElements), count);
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(face[k], index[k] + 1);
    // Each face's volume is its body's, one at a time or as a list.
    qv::Variant volumes;
    // The list form takes the variant of face ids just received and answers in the same order, one
    // volume per face.
    ASSERT_EQ(db->GetFaceVolumeIds(faces.get(), volumes.get()), S_OK);
    const int32_t* volume = static_cast<const int32_t*>(V_ARRAY(volumes.get())->pvData);
    for (int32_t k = 0; k < count; ++k) {
      int32_t one = 0;
      ASSERT_EQ(db->GetFaceVolumeId(face[k], &one), S_OK);
      // Volume ids are body indexes plus 1, just as face ids are face indexes plus 1. A face on
      // body 0 therefore has volume id 1.
      EXPECT_EQ(one, project->Model()->Faces()[static_cast<size_t>(index[k])].body + 1);
      EXPECT_EQ(volume[k], one);
    }
  }
  int32_t unknown = 0;
  EXPECT_NE(db->GetFaceVolumeId(0, &unknown), S_OK) << "face ids start at 1";
  // A set drops duplicates, so the two sizes agree only if no id occurs twice. Some goals lie on
  // the same lids as the conditions, so sharing a face does not mean sharing a feature id.
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "every feature has its own id";
  qv::Variant none;
  // An unknown feature is a normal answer, S_OK with found at 0, whereas the unknown face above is
  // a failure. The seed of 1 shows that the flag is really cleared.
  int16_t found = 1;
  ASSERT_EQ(db->GetFeatureFaces(-5, none.get(), &found), S_OK);
  EXPECT_EQ(found, 0) << "an unknown feature";
}

// The normals of a feature's surface point out of the body, into the
// fluid that the face bounds: at the pipe's inlet lid up the pipe, at the
// outlet lid down it, on the tube's inner wall towards the axis. A point
// beside a face gets the nearest point of the face.
TEST(ProjectConditions, FeatureNormalsPointIntoTheFluid) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  qv::Variant conditions, surfaces;
  ASSERT_EQ(project->GetBoundaryConditions(conditions.get(), surfaces.get()), S_OK);
  // This follows the path from a condition to its geometry: surface item, feature object, then
  // feature surface. It uses EXPECT because it returns a value; the caller asserts that the result
  // is not null. Capturing by reference is enough as the lambda is called only while the variants
  // live.
  auto surface_of = [&](size_t condition) {
    ComPtr<IQVProjectItem> item;
    EXPECT_EQ(items_of(*surfaces.get())[condition]->QueryInterface(IID_IQVProjectItem,
                                                                   reinterpret_cast<void**>(item.out())),
              S_OK);
    IUnknown* sub = nullptr;
    EXPECT_EQ(item->GetSubInterface(&sub), S_OK);
    ComPtr<IQVFeatureObject> feature;
    EXPECT_EQ(sub->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(feature.out())), S_OK);
    sub->Release();
    ComPtr<IQVFeatureSurface> result;
    EXPECT_EQ(feature->GetSurface(result.out()), S_OK);
    return result;
  };
  const struct {
    const char* id;
    size_t condition;  // 0 the inlet, 1 the outlet
    // The points go in as x, y, z triples and six numbers come back for each: the nearest point on
    // the face, then the normal there. The inlet lid lies at z = 0.005 with radius 0.01. The point
    // (0.003, 0.004, 0.0052) drops straight onto it, while (0.02, 0, 0.006) lies beside it and is
    // taken to the rim at x = 0.01.
    std::vector<double> points, expected;
  } cases[] = {
      {"inlet", 0, {0.003, 0.004, 0.0052, 0.02, 0.0, 0.006},
       {0.003, 0.004, 0.005, 0.0, 0.0, 1.0, 0.01, 0.0, 0.005, 0.0, 0.0, 1.0}},
      {"outlet", 1, {0.0, 0.0, 0.1}, {0.0, 0.0, 0.105, 0.0, 0.0, -1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ComPtr<IQVFeatureSurface> surface = surface_of(c.condition);
    ASSERT_TRUE(surface);
    qv::Variant points, records;
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(c.points.size()));
    std::copy(c.points.begin(), c.points.end(), static_cast<double*>(array->pvData));
    V_VT(points.get()) = VT_ARRAY | VT_R8;
    V_ARRAY(points.get()) = array;
    ASSERT_EQ(surface->GetPointNormals(points.get(), records.get()), S_OK);
    ASSERT_EQ(V_VT(records.get()), VT_ARRAY | VT_R8);
    ASSERT_EQ(V_ARRAY(records.get())->rgsabound[0].cElements, c.expected.size());
    const double* got = static_cast<const double*>(V_ARRAY(records.get())->pvData);
    // These are computed from the geometry and not read back from the file, so they are compared
    // with a tolerance, unlike the parameters in the other tests.
    for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-6) << k;
    if (c.condition == 0) {
      // Only the count in the array's header changes; the data stays. Four numbers are one point
      // and a third of the next, which must be refused. The true count is put back afterwards so
      // that the array again describes the block it was created with.
      V_ARRAY(points.get())->rgsabound[0].cElements = 4;
      EXPECT_EQ(surface->GetPointNormals(points.get(), records.get()), E_INVALIDARG) << "not whole points";
      EXPECT_EQ(surface->GetPointNormals(nullptr, records.get()), E_POINTER);
      V_ARRAY(points.get())->rgsabound[0].cElements = static_cast<ULONG>(c.points.size());
    }
  }
  const CHostModel& model = *project->Model();
  // The model takes face indexes here, counted from 0, and not the database's ids. Body 0 is the
  // tube, and its full face list is passed so that the search itself has to pick the inner wall.
  std::vector<int32_t> tube(model.Bodies()[0].faces);
  // The point lies halfway between the axis and the inner wall of radius 0.01, at mid-length. The
  // nearest point is therefore (0.01, 0, 0.05), 0.005 away, and the normal (-1, 0, 0) points back
  // to the axis.
  const double inside[3] = {0.005, 0.0, 0.05};
  double nearest[6] = {};
  ASSERT_TRUE(model.NearestPointAndNormal(inside, tube, nearest));
  const double wall[6] = {0.01, 0.0, 0.05, -1.0, 0.0, 0.0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(nearest[k], wall[k], 1e-6) << k;
  // Indexes outside the model's faces, negative or too large, are passed over; with none left the
  // search returns false.
  EXPECT_FALSE(model.NearestPointAndNormal(inside, {-1, 1000}, nearest)) << "no such faces";
}

TEST(ProjectConditions, InitialStateOfTheProjectFile) {
  TempFolder folder;
  // Pressure, density, one velocity component and a file are given, and the temperature and the
  // other components are left out, so given and default values are seen side by side.
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", "fluid": "Air",
    "initial": {"pressure": 200000, "density": 2.5, "velocity_x": 3, "file": "start.fld"}})");
  ASSERT_TRUE(project);
  ComPtr<IQVInitialConditions> initial;
  ASSERT_EQ(project->GetInitialConditions(initial.out()), S_OK);
  int32_t choice = -1;
  initial->GetChoice(0, &choice);
  EXPECT_EQ(choice, 1) << "pressure and density given";
  EXPECT_EQ(parameter_of(initial.get(), 0), 200000.0);
  EXPECT_EQ(parameter_of(initial.get(), 2), 2.5);
  EXPECT_EQ(parameter_of(initial.get(), 100), 3.0);
  // Parameter 101 was not given, yet it must exist with the value 0: a missing parameter would
  // read as -1. The same holds for the temperature, parameter 1, which falls back to 293.2.
  EXPECT_EQ(parameter_of(initial.get(), 101), 0.0);
  EXPECT_EQ(parameter_of(initial.get(), 1), 293.2);
  std::wstring file;
  initial->GetInitialFieldFile(&file);
  // The name comes back as the project file wrote it, still relative. The results file of a
  // "from_results" condition is handled differently and arrives as a full path.
  EXPECT_EQ(file, L"start.fld");
}

// The project's fluid is its default fluid: slot 382 flags it and nothing else.
TEST(ProjectConditions, TheProjectFluidIsTheDefaultFluid) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", "fluid": "Water"})");
  ASSERT_TRUE(project);
  std::vector<std::wstring> ids;
  // The identifier is taken from the project itself, so the test does not depend on how it is
  // formed.
  ASSERT_EQ(project->GetSubstanceIds(&ids), S_OK);
  ASSERT_EQ(ids.size(), 1u);
  int16_t flag = 0;
  EXPECT_EQ(project->GetSubstanceFlag(ids[0], &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // The flag still holds 1 from the call before, so the 0 shows that an identifier the project
  // does not know is answered with S_OK and a cleared flag, and not left alone.
  EXPECT_EQ(project->GetSubstanceFlag(L"another", &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(project->GetSubstanceFlag(ids[0], nullptr), E_POINTER);
}

TEST(ProjectConditions, MisspeltInitialValuesAreRefused) {
  TempFolder folder;
  // The set-up is written out here because open_project reports a failed open as a test failure,
  // and this project is meant to fail.
  std::filesystem::copy_file(test::ExamplesDir() + "/channel/channel.step", folder.Path() / "channel.step");
  folder.Write("project.json", R"({"version": 1, "model": "channel.step", "initial": {"presure": 1}})");
  std::string error;
  EXPECT_FALSE(CQVProject::Open(folder.Path().string(), nullptr, &error));
  // The message has to carry the path of the field within the file, "initial.presure", so that the
  // user can find the spelling mistake. A wrong key must not simply leave the pressure at its
  // default.
  EXPECT_NE(error.find("initial.presure: unknown field"), std::string::npos) << error;
}

// The project's one volume initial condition, its lists left in the two
// variants; null (with a failure) when there is not exactly one.
ComPtr<IQVInitialConditionItem> only_initial_condition(CQVProject* project, qv::Variant* conditions,
                                                        qv::Variant* bodies) {
  ComPtr<IQVInitialConditionItem> ic;
  // The order of these tests matters: the first element is read only once the call has succeeded
  // and the list is known to hold exactly one. The lists stay in the caller's variants, which
  // keeps the body lists at hand for later checks.
  if (project->GetInitialConditionItems(conditions->get(), bodies->get()) != S_OK ||
      items_of(*conditions->get()).size() != 1u ||
      items_of(*conditions->get())[0]->QueryInterface(IID_IQVInitialConditionItem,
                                                      reinterpret_cast<void**>(ic.out())) != S_OK) {
    // ADD_FAILURE does not leave the function, so the null return is needed as well; the caller's
    // ASSERT_TRUE then ends the test.
    ADD_FAILURE() << "no single initial condition";
    return ComPtr<IQVInitialConditionItem>();
  }
  return ic;
}

TEST(ProjectConditions, VolumeInitialConditionsComeWithTheirBodyLists) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "conditions": [{"name": "Warm block", "type": "initial_condition", "bodies": ["Block"],
                    "values": {"temperature": 350}}]})");
  ASSERT_TRUE(project);
  qv::Variant conditions, bodies;
  const ComPtr<IQVInitialConditionItem> ic = only_initial_condition(project.get(), &conditions, &bodies);
  ASSERT_TRUE(ic);
  // The temperature comes from the condition. The pressure was given neither there nor in the
  // project, so it is the default of 101325.
  EXPECT_EQ(parameter_of(ic.get(), 1), 350.0);
  EXPECT_EQ(parameter_of(ic.get(), 0), 101325.0);
  ASSERT_EQ(items_of(*bodies.get()).size(), 1u);
  ComPtr<IQVBodyListItem> list;
  ASSERT_EQ(items_of(*bodies.get())[0]->QueryInterface(IID_IQVBodyListItem, reinterpret_cast<void**>(list.out())), S_OK);
  qv::Variant ids;
  int32_t count = 0;
  // A body list points back to its conditions by their numbers, counted from 0. The project has
  // one condition, so the list for "Block" holds the single number 0.
  list->GetConditionIds(ids.get(), &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(static_cast<int32_t*>(V_ARRAY(ids.get())->pvData)[0], 0);
}

// A volume initial condition takes what it does not give from the
// project's initial state ("initial", or the defaults of a new project):
// above all the solid temperature, which its solid cells would otherwise
// start from as 0 K.
TEST(ProjectConditions, InitialConditionsTakeTheProjectsInitialStateForWhatTheyDoNotGive) {
  // The rows go up the order of precedence. With nothing given the defaults hold; a value in
  // "initial" replaces the default; a value of the condition replaces both. In the last row the
  // solid temperature is 400 and not the project's 320, the fluid's 350 comes from the condition,
  // and the pressure, given nowhere, stays 101325.
  const struct {
    const char* initial;  // the project's "initial" object
    const char* values;   // the condition's "values"
    double solid, fluid, pressure;
  } cases[] = {{"{}", "{}", 293.2, 293.2, 101325.0},
               {R"({"solid_temperature": 320, "temperature": 300, "pressure": 2e5})", "{}", 320.0, 300.0, 2e5},
               {R"({"solid_temperature": 320})", R"({"solid_temperature": 400, "temperature": 350})", 400.0, 350.0,
                101325.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " " + c.values);
    TempFolder folder;
    auto project = open_project(folder, std::string(R"({"version": 1, "model": "channel.step", "initial": )") +
                                            c.initial + R"(, "conditions": [{"name": "Block start",
      "type": "initial_condition", "bodies": ["Block"], "values": )" + c.values + "}]}");
    ASSERT_TRUE(project);
    qv::Variant conditions, bodies;
    const ComPtr<IQVInitialConditionItem> ic = only_initial_condition(project.get(), &conditions, &bodies);
    ASSERT_TRUE(ic);
    // Parameter 400 is the solid's temperature and parameter 1 the fluid's. They are checked apart
    // because each falls back on its own: in the second row they come out as 320 and 300.
    EXPECT_EQ(parameter_of(ic.get(), 400), c.solid);
    EXPECT_EQ(parameter_of(ic.get(), 1), c.fluid);
    EXPECT_EQ(parameter_of(ic.get(), 0), c.pressure);
  }
}

TEST(ProjectConditions, SourcesOnFacesAndOnBodies) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "sources": [{"name": "Heater", "type": "volume_heat_generation_rate", "bodies": ["Block"], "values": {"power": 10}},
                {"name": "Flux", "type": "heat_flux", "faces": [{"at": [0.05, 0.02, 0.016]}], "values": {"value": 3}}]})");
  ASSERT_TRUE(project);
  const struct {
    // The two slots have the same signature, so a pointer to member lets one loop check both. Row
    // one expects source kind 4 with its 10 under parameter 504, row two kind 5 with its 3 under
    // parameter 505.
    HRESULT (CQVProject::*slot)(VARIANT*, VARIANT*);
    int32_t kind, id;
    double value;
  } cases[] = {{&CQVProject::GetVolumeSources, 4, 504, 10.0}, {&CQVProject::GetSurfaceSources, 5, 505, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    qv::Variant sources, places;
    ASSERT_EQ(((*project.get()).*c.slot)(sources.get(), places.get()), S_OK);
    // The project has two sources, yet each slot lists one: those on bodies and those on faces are
    // kept apart.
    ASSERT_EQ(items_of(*sources.get()).size(), 1u);
    EXPECT_EQ(items_of(*places.get()).size(), 1u);
    ComPtr<IQVSourceItem> source;
    ASSERT_EQ(items_of(*sources.get())[0]->QueryInterface(IID_IQVSourceItem, reinterpret_cast<void**>(source.out())),
              S_OK);
    int32_t kind = -1;
    source->GetSlot32Value(&kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(parameter_of(source.get(), c.id), c.value);
  }
}

// A real wall's heat: a coefficient with the temperature outside switches
// slots 50 and 53 on and travels as parameters 700 and 403; a temperature
// switches slot 52 on; a heat flux becomes the heat flux source of the
// wall's faces, after the project's own sources, known by the wall's faces.
TEST(ProjectConditions, ThermalOptionsOfARealWall) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", "heat_conduction_in_solids": true,
    "conditions": [
    {"name": "Cooled", "type": "real_wall", "faces": [{"at": [0.002, 0.02, 0.02]}],
     "values": {"heat_transfer_coefficient": 50, "external_temperature": 250}},
    {"name": "Hot", "type": "real_wall", "faces": [{"at": [0.098, 0.02, 0.02]}], "values": {"wall_temperature": 350}},
    {"name": "Heated", "type": "real_wall", "faces": [{"at": [0.05, 0.02, 0.016]}], "values": {"heat_flux": 2e3}}],
    "sources": [{"name": "Flux", "type": "heat_flux", "faces": [{"at": [0.05, 0.02, 0.016]}], "values": {"value": 3}}]})");
  ASSERT_TRUE(project);
  qv::Variant conditions, surfaces;
  ASSERT_EQ(project->GetBoundaryConditions(conditions.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*conditions.get());
  ASSERT_EQ(items.size(), 3u);
  // A -1.0 stands for a parameter the condition must not have. The "Cooled" wall sets slots 50 and
  // 53 and carries 50 and 250, the "Hot" wall sets slot 52 and carries 350, and the "Heated" wall
  // shows neither flags nor parameters, since its flux leaves the condition and becomes a source.
  const struct {
    int16_t slot50, slot52, slot53;
    double coefficient, outside, temperature;
  } expected[] = {{1, 0, 1, 50.0, 250.0, -1.0}, {0, 1, 0, -1.0, -1.0, 350.0}, {0, 0, 0, -1.0, -1.0, -1.0}};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVBoundaryConditionItem> bc;
    ASSERT_EQ(items[i]->QueryInterface(IID_IQVBoundaryConditionItem, reinterpret_cast<void**>(bc.out())), S_OK);
    int16_t f50 = -1, f52 = -1, f53 = -1;
    bc->GetSlot50Flag(&f50);
    bc->GetSlot52Flag(&f52);
    bc->GetSlot53Flag(&f53);
    EXPECT_EQ(f50, expected[i].slot50);
    EXPECT_EQ(f52, expected[i].slot52);
    EXPECT_EQ(f53, expected[i].slot53);
    EXPECT_EQ(parameter_of(bc.get(), 700), expected[i].coefficient);
    EXPECT_EQ(parameter_of(bc.get(), 403), expected[i].outside);
    EXPECT_EQ(parameter_of(bc.get(), 401), expected[i].temperature);
    // Parameter 505 belongs to the heat flux source. No wall may carry it, the "Heated" one
    // included, or the flux would be given to the solver twice.
    EXPECT_EQ(parameter_of(bc.get(), 505), -1.0);
  }
  qv::Variant sources, places;
  ASSERT_EQ(project->GetSurfaceSources(sources.get(), places.get()), S_OK);
  const std::vector<IUnknown*> given = items_of(*sources.get());
  ASSERT_EQ(given.size(), 2u);
  ASSERT_EQ(items_of(*places.get()).size(), 2u);
  // The project's own source comes first with 3, although the file lists it after the conditions;
  // the source made from the "Heated" wall follows with 2000.
  const double values[] = {3.0, 2e3};
  for (size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVSourceItem> source;
    ASSERT_EQ(given[i]->QueryInterface(IID_IQVSourceItem, reinterpret_cast<void**>(source.out())), S_OK);
    int32_t kind = -1, number = -1;
    source->GetSlot32Value(&kind);
    source->GetIndex(&number);
    EXPECT_EQ(kind, 5);
    // The numbering runs on through both groups, so the source made from the wall gets number 1
    // and not a second 0.
    EXPECT_EQ(number, static_cast<int32_t>(i));
    EXPECT_EQ(parameter_of(source.get(), 505), values[i]);
  }
}

// An inlet's "developed_profile" sets slot 65 and its sizes travel as the
// condition's parameters; an inlet without it keeps slot 65 at 0 and
// carries no sizes. (Each inlet has a face of its own: two openings may not
// share one.)
TEST(ProjectConditions, DevelopedProfileOfAnInlet) {
  TempFolder folder;
  // Three different inlet types are used, by velocity, mass flow and volume flow, so the profile
  // is seen to work beside more than one of them. "Round" gives a diameter, "Duct" a width and a
  // height.
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", "conditions": [
    {"name": "Round", "type": "inlet_velocity", "faces": [{"at": [0.002, 0.02, 0.02]}],
     "values": {"velocity": 0.1, "developed_profile": 1, "profile_diameter": 0.05}},
    {"name": "Duct", "type": "inlet_mass_flow", "faces": [{"at": [0.098, 0.02, 0.02]}],
     "values": {"mass_flow": 0.1, "developed_profile": 1, "profile_width": 0.2, "profile_height": 0.1}},
    {"name": "Plain", "type": "inlet_volume_flow", "faces": [{"at": [0.05, 0.02, 0.016]}], "values": {"volume_flow": 0.1}}]})");
  ASSERT_TRUE(project);
  qv::Variant conditions, surfaces;
  ASSERT_EQ(project->GetBoundaryConditions(conditions.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*conditions.get());
  ASSERT_EQ(items.size(), 3u);
  // Sizes that were not given must be absent and not 0, so "Round" has no width or height and
  // "Duct" no diameter; -1.0 stands for that.
  const struct {
    int16_t slot65;
    double diameter, width, height;
  } expected[] = {{1, 0.05, -1.0, -1.0}, {1, -1.0, 0.2, 0.1}, {0, -1.0, -1.0, -1.0}};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVBoundaryConditionItem> bc;
    ASSERT_EQ(items[i]->QueryInterface(IID_IQVBoundaryConditionItem, reinterpret_cast<void**>(bc.out())), S_OK);
    int16_t flag = -1;
    bc->GetSlot65Flag(&flag);
    EXPECT_EQ(flag, expected[i].slot65);
    EXPECT_EQ(parameter_of(bc.get(), kPidProfileDiameter), expected[i].diameter);
    EXPECT_EQ(parameter_of(bc.get(), kPidProfileWidth), expected[i].width);
    EXPECT_EQ(parameter_of(bc.get(), kPidProfileHeight), expected[i].height);
  }
}

// Radiation: the surfaces the project names, the "radiative_surface"
// conditions on their faces, the environment as the default condition and
// the sun; without the "radiation" entry radiation is off.
TEST(ProjectConditions, RadiationSurfacesEnvironmentAndSun) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "conditions": [{"name": "Hot plate", "type": "radiative_surface", "item": "Oxidized aluminium",
                    "faces": [{"at": [0.05, 0.02, 0.016]}]}],
    "radiation": {"default_surface": "Blackbody wall",
                  "environment": {"temperature": 293.2, "surface": "Blackbody wall"},
                  "sun": {"intensity": 800, "direction": [0, 0.6, -0.8]}}})");
  ASSERT_TRUE(project);
  int16_t on = 0;
  ASSERT_EQ(project->GetRadiation(&on), S_OK);
  EXPECT_EQ(on, 1);
  std::wstring name;
  project->GetDefaultRadiativeSurface(&name);
  EXPECT_EQ(name, L"Blackbody wall");
  qv::Variant names, conditions, defaults, surfaces;
  ASSERT_EQ(project->GetRadiationConditions(names.get(), conditions.get(), defaults.get(), surfaces.get()), S_OK);
  ASSERT_EQ(V_VT(names.get()), VT_ARRAY | VT_BSTR);
  ASSERT_EQ(V_ARRAY(names.get())->rgsabound[0].cElements, 2u);
  ASSERT_EQ(items_of(*conditions.get()).size(), 1u);
  EXPECT_EQ(items_of(*surfaces.get()).size(), 1u);
  ASSERT_EQ(items_of(*defaults.get()).size(), 1u);
  // The condition on the plate names a surface but has no temperature of its own, so parameter 402
  // is absent and reads as -1. The environment, handed out as a default condition, carries 293.2.
  // The pointers are borrowed from the variants above.
  const struct {
    IUnknown* unknown;
    std::wstring surface;
    double temperature;
  } items[] = {{items_of(*conditions.get())[0], L"Oxidized aluminium", -1.0},
               {items_of(*defaults.get())[0], L"Blackbody wall", 293.2}};
  for (const auto& c : items) {
    ComPtr<IQVRadiationConditionItem> item;
    ASSERT_EQ(c.unknown->QueryInterface(IID_IQVRadiationConditionItem, reinterpret_cast<void**>(item.out())), S_OK);
    item->GetSurfaceTypeName(&name);
    EXPECT_EQ(name, c.surface);
    EXPECT_EQ(parameter_of(item.get(), 402), c.temperature);
  }
  // The slot hands out four references, which the loop below releases one by one after reading
  // them. They come as the three components of the direction and then the intensity.
  IQVDependency* parts[4] = {};
  ASSERT_EQ(project->GetSolarRadiation(&on, &parts[0], &parts[1], &parts[2], &parts[3]), S_OK);
  EXPECT_EQ(on, 1);
  // The direction (0, 0.6, -0.8) has length 1, as 0.36 + 0.64 = 1, so the expected components are
  // the very numbers of the file.
  const double expected[4] = {0.0, 0.6, -0.8, 800.0};
  for (int k = 0; k < 4; ++k) {
    ASSERT_NE(parts[k], nullptr);
    double value = 0.0;
    parts[k]->GetConstant(&value);
    EXPECT_EQ(value, expected[k]);
    parts[k]->Release();
  }
  TempFolder plainFolder;
  auto plain = open_project(plainFolder, R"({"version": 1, "model": "channel.step"})");
  ASSERT_TRUE(plain);
  // The variable holds 1 from the sun's check, so the 0 shows that the call writes the answer for
  // a project without radiation too.
  plain->GetRadiation(&on);
  EXPECT_EQ(on, 0);
  qv::Variant none[4];
  ASSERT_EQ(plain->GetRadiationConditions(none[0].get(), none[1].get(), none[2].get(), none[3].get()), S_OK);
  EXPECT_EQ(V_VT(none[0].get()), VT_EMPTY);
}

// Fans, Peltier devices and thermal resistances name their items of the
// engineering database, which hands them out by name.
TEST(ProjectConditions, EngineeringItemsOfConditions) {
  TempFolder folder;
  // The four conditions lie on one face, which is allowed for this mix. Three name an item of the
  // database; "Gap" gives its resistance as a number instead.
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", "fluid": "Air",
    "conditions": [
      {"name": "Fan", "type": "external_inlet_fan", "faces": [{"at": [0.05, 0.02, 0.016]}], "item": "Axial fan 60 mm"},
      {"name": "Cooler", "type": "peltier", "faces": [{"at": [0.05, 0.02, 0.016]}], "item": "TEC 40 mm 6 A"},
      {"name": "Grease", "type": "thermal_resistance", "faces": [{"at": [0.05, 0.02, 0.016]}], "item": "Thermal grease"},
      {"name": "Gap", "type": "thermal_resistance", "faces": [{"at": [0.05, 0.02, 0.016]}], "values": {"resistance": 0.002}}]})");
  ASSERT_TRUE(project);
  qv::Variant fans, names, a, b;
  ASSERT_EQ(project->GetFans(fans.get(), names.get(), a.get(), b.get()), S_OK);
  ASSERT_EQ(items_of(*fans.get()).size(), 1u);
  EXPECT_EQ(items_of(*a.get()).size(), 1u);
  EXPECT_EQ(V_VT(b.get()), VT_EMPTY);
  ComPtr<IUnknown> database;
  ASSERT_EQ(project->GetEngineeringDatabase(database.out()), S_OK);
  ComPtr<IEngineeringDB> db = database.as<IEngineeringDB>();
  ASSERT_TRUE(db);
  ComPtr<ISubstanceCollection> curves, modules;
  ASSERT_EQ(db->GetFanCurves(curves.out()), S_OK);
  ComPtr<IUnknown> element;
  // The name is written in other letter case than in the project on purpose: the lookup ignores
  // case. "wire mesh" further down does the same.
  ASSERT_EQ(curves->GetItem(L"axial FAN 60 mm", element.out()), S_OK);
  ComPtr<IFanCurveItem> curve = element.as<IFanCurveItem>();
  ASSERT_TRUE(curve);
  SEngineeringProperty property;
  curve->GetFirstCurve(&property);
  EXPECT_EQ(property.isTable, 1);
  // A table travels as text: argument and value in turn, each followed by a backslash, with a
  // comma as the decimal sign. This one has four rows: 0 gives 60, 0.0005 gives 45, 0.001 gives 25
  // and 0.0014 gives 0. The doubled backslashes are C++ escapes for single ones.
  EXPECT_EQ(property.table, L"0\\60\\0,0005\\45\\0,001\\25\\0,0014\\0\\");
  ASSERT_EQ(db->GetPeltierModules(modules.out()), S_OK);
  ASSERT_EQ(modules->GetItem(L"TEC 40 mm 6 A", element.out()), S_OK);
  ComPtr<IPeltierModuleItem> module = element.as<IPeltierModuleItem>();
  ASSERT_TRUE(module);
  module->GetMaxCurrent(&property);
  // A table may have a single row: here 300 gives 6, the current in the module's name.
  EXPECT_EQ(property.table, L"300\\6\\");
  ComPtr<ISubstanceCollection> surfacesOfRadiation, media;
  ASSERT_EQ(db->GetRadiativeSurfaces(surfacesOfRadiation.out()), S_OK);
  ASSERT_EQ(surfacesOfRadiation->GetItem(L"Oxidized aluminium", element.out()), S_OK);
  ComPtr<IRadiativeSurfaceItem> surface = element.as<IRadiativeSurfaceItem>();
  ASSERT_TRUE(surface);
  surface->GetEmissivity(&property);
  // The property carries a constant and a table at the same time, so a set isTable does not mean
  // that the constant is left blank.
  EXPECT_EQ(property.constant, 0.2);
  EXPECT_EQ(property.isTable, 1);
  ASSERT_EQ(db->GetPorousMedia(media.out()), S_OK);
  ASSERT_EQ(media->GetItem(L"wire mesh", element.out()), S_OK);
  ComPtr<IPorousMediumItem> medium = element.as<IPorousMediumItem>();
  ASSERT_TRUE(medium);
  double constant = 0.0;
  EXPECT_EQ(medium->GetConstant(43, &constant), S_OK);
  EXPECT_EQ(constant, 1e-3);
  // A number the medium does not serve is an error here. The parameters of conditions behave
  // differently: there an unknown one gives S_OK and a null pointer.
  EXPECT_EQ(medium->GetConstant(42, &constant), E_INVALIDARG);
  qv::Variant devices, resistances, surfaces;
  ASSERT_EQ(project->GetPeltierDevices(devices.get()), S_OK);
  ASSERT_EQ(items_of(*devices.get()).size(), 1u);
  ASSERT_EQ(project->GetThermalResistances(resistances.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> list = items_of(*resistances.get());
  ASSERT_EQ(list.size(), 2u);
  // Slot 32 says where the resistance comes from: 1 for "Grease", which names a database item, and
  // 0 for "Gap", which gives its value itself.
  const int32_t sources[2] = {1, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    ComPtr<IQVThermalResistanceItem> r;
    ASSERT_EQ(list[i]->QueryInterface(IID_IQVThermalResistanceItem, reinterpret_cast<void**>(r.out())), S_OK);
    int32_t source = -1;
    r->GetSlot32Value(&source);
    EXPECT_EQ(source, sources[i]);
  }
}

// Conditions from another calculation's results: the results file (a
// relative one in the project folder), the kind of values taken (slot 25,
// the flow unless given), the domain sides held as a mask (slot 22: bit 2k
// the lower, 2k+1 the upper side of axis k), and surfaces for those that
// name faces, numbered as their conditions.
TEST(ProjectConditions, ConditionsFromResultsNameTheirFileKindAndSides) {
  TempFolder folder;
  // The first path takes a detour through "..", and the second is absolute. Neither file is
  // created by this test, so opening a project must not depend on the results being there.
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "conditions": [
      {"name": "Sides", "type": "from_results", "file": "big/../big/big.fld", "sides": ["z_max", "x_min"],
       "values": {"kind": 3}},
      {"name": "Inlet", "type": "from_results", "file": "/data/run/big.fld", "faces": [{"at": [0.05, 0.02, 0.016]}]}]})");
  ASSERT_TRUE(project);
  qv::Variant conditions, surfaces;
  ASSERT_EQ(project->GetZoomConditions(conditions.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> list = items_of(*conditions.get());
  ASSERT_EQ(list.size(), 2u);
  // The relative path is joined to the project folder and its ".." is resolved; the absolute one
  // stays as it is. For the sides, "z_max" is bit 2*2+1 = 5, worth 32, and "x_min" is bit 0, worth
  // 1, together 33 or 0x21. Their order in the file makes no difference. "Inlet" gives no kind and
  // gets 1, and names no sides, so its mask is 0.
  struct Expected {
    std::wstring file;
    int16_t kind, sides;
  } expected[] = {{qv::from_utf8((folder.Path() / "big/big.fld").string()), 3, 0x21}, {L"/data/run/big.fld", 1, 0}};
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQVZoomConditionItem> zoom;
    ASSERT_EQ(list[i]->QueryInterface(IID_IQVZoomConditionItem, reinterpret_cast<void**>(zoom.out())), S_OK);
    std::wstring file;
    int16_t kind = -1, sides = -1;
    int32_t index = -1;
    zoom->GetResultsFile(&file);
    zoom->GetSlot25Flag(&kind);
    zoom->GetSlot22Flag(&sides);
    zoom->GetIndex(&index);
    EXPECT_EQ(file, expected[i].file);
    EXPECT_EQ(kind, expected[i].kind);
    EXPECT_EQ(sides, expected[i].sides);
    EXPECT_EQ(index, static_cast<int32_t>(i));
  }
  const std::vector<IUnknown*> faces = items_of(*surfaces.get());
  // "Sides" names no faces and gets no surface, so this list is shorter than the list of
  // conditions and the two cannot be paired by position.
  ASSERT_EQ(faces.size(), 1u);
  ComPtr<IQVProjectItem> surface;
  ASSERT_EQ(faces[0]->QueryInterface(IID_IQVProjectItem, reinterpret_cast<void**>(surface.out())), S_OK);
  int32_t identifier = -1;
  surface->GetIdentifier(&identifier);
  // The identifier is what links the two lists: the surface stands first in its own list but
  // carries 1, the number of the condition "Inlet".
  EXPECT_EQ(identifier, 1);
}

TEST(ProjectConditions, EquationGoalsAreACollectionWithTheirFormulas) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "goals": [{"name": "Mean", "type": "global_average", "values": {"parameter": 1}},
              {"name": "Twice", "type": "equation", "formula": "{Mean}*2"}]})");
  ASSERT_TRUE(project);
  ComPtr<IQVCollection> goals;
  ASSERT_EQ(project->GetEquationGoals(goals.out()), S_OK);
  ASSERT_TRUE(goals);
  int32_t count = 0;
  goals->GetCount(&count);
  // The project has two goals, but the collection holds just the equation; the average it refers
  // to is not in it.
  ASSERT_EQ(count, 1);
  ComPtr<IUnknown> item;
  // Items of the collection are counted from 1, unlike the arrays of the other slots.
  ASSERT_EQ(goals->GetItem(1, item.out()), S_OK);
  ComPtr<IQVEquationGoalItem> goal = item.as<IQVEquationGoalItem>();
  ASSERT_TRUE(goal);
  std::wstring formula, name;
  int32_t parameter = 0;
  goal->GetFormula(&formula);
  goal->GetName(&name);
  goal->GetParameter(&parameter);
  // The formula is handed over as written, with the other goal still referred to by name in
  // braces.
  EXPECT_EQ(formula, L"{Mean}*2");
  EXPECT_EQ(name, L"Twice");
  // An equation belongs to no single flow parameter and says so with -1; the variable starts at 0
  // to show that this is written.
  EXPECT_EQ(parameter, -1);
  TempFolder plain;
  auto without = open_project(plain, R"({"version": 1, "model": "channel.step"})");
  ASSERT_TRUE(without);
  // The pointer still holds the first project's collection, so the null check below shows that the
  // slot overwrites it.
  ASSERT_EQ(without->GetEquationGoals(goals.out()), S_OK);
  EXPECT_FALSE(goals) << "no equation goals: no collection";
}

// A body list's flag (slot 8) tells the solver that the body is a solid
// geometry of its own, whose cells it then looks for there instead of in
// the fluid: set exactly for the bodies that conduct heat as solids.
TEST(ProjectConditions, BodyListsFlagTheBodiesThatAreSolidGeometries) {
  // The flag is a COM boolean, -1 for true and 0 for false. In the first row just the block is a
  // solid. In the second both bodies are. In the third the block has a material, but conduction is
  // off for the project, so no flag is set.
  const struct {
    const char* conduction;
    const char* solids;
    int16_t channel, block;
  } cases[] = {{"true", R"([{"body": "Block", "material": "Aluminum"}])", 0, -1},
               {"true", R"([{"body": "Channel", "material": "Insulator"}, {"body": "Block", "material": "Aluminum"}])",
                -1, -1},
               {"false", R"([{"body": "Block", "material": "Aluminum"}])", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conduction) + " " + c.solids);
    TempFolder folder;
    auto project = open_project(folder, std::string(R"({"version": 1, "model": "channel.step",
      "heat_conduction_in_solids": )") + c.conduction + R"(, "solids": )" + c.solids + R"(,
      "sources": [{"name": "Heater", "type": "heat_rate", "bodies": ["Channel", "Block"], "values": {"power": 1}}]})");
    ASSERT_TRUE(project);
    qv::Variant sources, bodies;
    ASSERT_EQ(project->GetVolumeSources(sources.get(), bodies.get()), S_OK);
    const std::vector<IUnknown*> lists = items_of(*bodies.get());
    // One source on two bodies gives a list for each body, in the order of the source's "bodies":
    // Channel, then Block.
    ASSERT_EQ(lists.size(), 2u);
    std::vector<int16_t> flags;
    for (IUnknown* item : lists) {
      ComPtr<IQVBodyListItem> list;
      ASSERT_EQ(item->QueryInterface(IID_IQVBodyListItem, reinterpret_cast<void**>(list.out())), S_OK);
      // The seed of 1 is neither of the two valid answers, so a flag that was not written shows
      // up.
      int16_t flag = 1;
      ASSERT_EQ(list->GetFlag(&flag), S_OK);
      flags.push_back(flag);
    }
    // The parentheses around the vector are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma within the braces.
    EXPECT_EQ(flags, (std::vector<int16_t>{c.channel, c.block}));
  }
}

// A porous medium on the channel's block: the intake gets its feature
// with the medium's name, the name list and the block's body list (fluid),
// slot 269 the block's body, and the fluid region leaves the block out so
// that its space is fluid. A project without one gives nothing.
TEST(ProjectConditions, PorousMediumOnABody) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "conditions": [{"name": "Plug", "type": "porous_medium", "bodies": ["Block"], "item": "Wire mesh"}]})");
  ASSERT_TRUE(project);
  qv::Variant features, names, bodies, porous;
  ASSERT_EQ(project->GetPorousMedia(features.get(), names.get(), bodies.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*features.get());
  ASSERT_EQ(items.size(), 1u);
  ComPtr<IQVPorousFeatureItem> feature;
  ASSERT_EQ(items[0]->QueryInterface(IID_IQVPorousFeatureItem, reinterpret_cast<void**>(feature.out())), S_OK);
  std::wstring name, medium;
  feature->GetName(&name);
  feature->GetMaterialName(&medium);
  EXPECT_EQ(name, L"Plug");
  EXPECT_EQ(medium, L"Wire mesh");
  qv::Variant edges;
  int32_t edgeCount = -1;
  // Without "axis_edges" the feature still answers S_OK, with a count of 0.
  ASSERT_EQ(feature->GetEdges(edges.get(), &edgeCount), S_OK);
  EXPECT_EQ(edgeCount, 0);
  ASSERT_EQ(V_VT(names.get()), VT_ARRAY | VT_BSTR);
  EXPECT_EQ(V_ARRAY(names.get())->rgsabound[0].cElements, 1u);
  const std::vector<IUnknown*> lists = items_of(*bodies.get());
  ASSERT_EQ(lists.size(), 1u);
  ComPtr<IQVBodyListItem> list;
  ASSERT_EQ(lists[0]->QueryInterface(IID_IQVBodyListItem, reinterpret_cast<void**>(list.out())), S_OK);
  int16_t flag = 1;
  list->GetFlag(&flag);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(project->GetPorousBodies(porous.get()), S_OK);
  EXPECT_EQ(items_of(*porous.get()).size(), 1u);
  const int32_t block = project->Model()->BodyIndexOfName(L"Block");
  // Geometry 0 is the fluid region. The two checks belong together: the block is not among its
  // bodies, and since it is short by exactly one body, nothing else was left out.
  const std::vector<int32_t>& fluid = project->Geometries()[0].bodies;
  EXPECT_EQ(std::find(fluid.begin(), fluid.end(), block), fluid.end());
  EXPECT_EQ(fluid.size() + 1, project->Model()->Bodies().size());

  TempFolder plain;
  auto without = open_project(plain, R"({"version": 1, "model": "channel.step"})");
  ASSERT_TRUE(without);
  qv::Variant f2, n2, b2, p2;
  ASSERT_EQ(without->GetPorousMedia(f2.get(), n2.get(), b2.get()), S_OK);
  ASSERT_EQ(without->GetPorousBodies(p2.get()), S_OK);
  EXPECT_EQ(V_VT(f2.get()), VT_EMPTY);
  EXPECT_EQ(V_VT(n2.get()), VT_EMPTY);
  EXPECT_EQ(V_VT(p2.get()), VT_EMPTY);
  // Without a porous medium the fluid region takes in every body of the model, so the missing body
  // above is due to the medium alone.
  EXPECT_EQ(without->Geometries()[0].bodies.size(), without->Model()->Bodies().size());
}

// A porous body bounds no geometry, so a source on its face is not the
// faces database's: slot 10 lists none of the face, and slot 16 hands it,
// with its triangles, to the fluid geometry alone. A source on a face that
// bounds the fluid stays listed and is no geometry's to walk.
TEST(ProjectConditions, SourceFacesThatBoundNoGeometryAreHandedOutPerGeometry) {
  const std::string porous = R"("conditions": [{"name": "Plug", "type": "porous_medium", "bodies": ["Block"],
    "item": "Wire mesh"}])";
  TempFolder first;
  // This first project is opened just to look up two faces. Their indexes can be used in the
  // second project because it has the same model and the same porous medium.
  auto base = open_project(first, R"({"version": 1, "model": "channel.step", )" + porous + "}");
  ASSERT_TRUE(base);
  // One face is taken from the porous block and one from the boundary of the fluid geometry. The
  // project file names faces by id, so 1 is added to each index when the second project is
  // written.
  const int32_t blockFace = base->Model()->Bodies()[size_t(base->Model()->BodyIndexOfName(L"Block"))].faces[0];
  const int32_t wallFace = base->Geometries()[0].boundary[0];
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step", )" + porous + R"(,
    "sources": [{"name": "On plug", "type": "heat_flux", "faces": [{"id": )" + std::to_string(blockFace + 1) + R"(}],
                 "values": {"value": 1}},
                {"name": "On wall", "type": "heat_flux", "faces": [{"id": )" + std::to_string(wallFace + 1) + R"(}],
                 "values": {"value": 1}}]})");
  ASSERT_TRUE(project);
  ComPtr<IGeometryDB> db;
  int32_t reserved = 0;
  ASSERT_EQ(project->GetGeometryDatabase(db.out(), &reserved), S_OK);
  qv::Variant sources, surfaces;
  ASSERT_EQ(project->GetSurfaceSources(sources.get(), surfaces.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*surfaces.get());
  ASSERT_EQ(items.size(), 2u);
  int32_t geometries = 0;
  ASSERT_EQ(db->GetGeometryCount(&geometries), S_OK);
  // The rows mirror each other: the face on the plug is missing from slot 10 and is handed out by
  // slot 16, while the face on the wall is listed by slot 10 and not handed out. So no face is
  // given to the solver by both ways.
  const struct {
    std::vector<int32_t> listed;  // slot 10
    size_t onFluid;               // slot 16, geometry 0
  } expected[] = {{{}, 1u}, {{wallFace + 1}, 0u}};
  for (size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    ComPtr<IQVProjectItem> surface;
    ASSERT_EQ(items[k]->QueryInterface(IID_IQVProjectItem, reinterpret_cast<void**>(surface.out())), S_OK);
    IUnknown* sub = nullptr;
    ASSERT_EQ(surface->GetSubInterface(&sub), S_OK);
    // The reference is kept for the whole pass and not released at once as in the other tests,
    // because the raw pointer is passed on to the database for each geometry below.
    ComPtr<IUnknown> feature = ComPtr<IUnknown>::attach(sub);
    ComPtr<IQVFeatureObject> object;
    ASSERT_EQ(sub->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(object.out())), S_OK);
    int32_t id = 0;
    ASSERT_EQ(object->GetFeatureId(&id), S_OK);
    qv::Variant listed;
    int16_t found = 0;
    ASSERT_EQ(db->GetFeatureFaces(id, listed.get(), &found), S_OK);
    // The array's header is read without a look at the type, so a feature with no listed faces
    // still has to give an array, with zero elements.
    const int32_t* ids = static_cast<const int32_t*>(V_ARRAY(listed.get())->pvData);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + V_ARRAY(listed.get())->rgsabound[0].cElements), expected[k].listed);
    for (int32_t g = 0; g < geometries; ++g) {
      qv::Variant faces, second;
      ASSERT_EQ(db->GetFeatureGeometryFaces(sub, nullptr, g, faces.get(), second.get()), S_OK);
      const std::vector<IUnknown*> handed = items_of(*faces.get());
      // Besides the fluid, geometry 0, no geometry may receive a face; the loop goes through them
      // all to show that the face is not handed out twice.
      EXPECT_EQ(handed.size(), g == 0 ? expected[k].onFluid : 0u) << "geometry " << g;
      EXPECT_EQ(V_VT(second.get()), VT_EMPTY);
      if (handed.empty()) continue;
      ComPtr<IModelFace> face;
      ASSERT_EQ(handed[0]->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(face.out())), S_OK);
      SFaceTriangles triangles;
      ASSERT_EQ(db->GetFaceTriangles(face.get(), &triangles), S_OK);
      // Only the source on the plug gets this far, as the other one is expected to hand out
      // nothing, so the triangles are compared with the block's face.
      EXPECT_EQ(triangles.count, project->Model()->FaceMesh(blockFace).count);
    }
  }
  qv::Variant faces, second;
  // Geometries are numbered from 0, so the count itself is the first number out of range. A null
  // feature is refused in the same way.
  EXPECT_EQ(db->GetFeatureGeometryFaces(items[0], nullptr, geometries, faces.get(), second.get()), E_INVALIDARG);
  EXPECT_EQ(db->GetFeatureGeometryFaces(nullptr, nullptr, 0, faces.get(), second.get()), E_INVALIDARG);
}

// A porous medium's "axis_edges" reach the solver as its direction edges:
// each a curve along its polyline, parametrised by length, with the closest
// point of a point beside it, the point and derivative at a parameter and
// straight only as a single piece.
TEST(ProjectConditions, PorousAxisEdgesAreCurvesOfTheFeature) {
  TempFolder folder;
  auto project = open_project(folder, R"({"version": 1, "model": "channel.step",
    "conditions": [{"name": "Plug", "type": "porous_medium", "bodies": ["Block"], "item": "Wire mesh",
      "axis_edges": [[[0, 0, 0], [3, 0, 0], [3, 4, 0]], [[0, 0, 1], [0, 0, 3]]]}]})");
  ASSERT_TRUE(project);
  qv::Variant features, names, bodies;
  ASSERT_EQ(project->GetPorousMedia(features.get(), names.get(), bodies.get()), S_OK);
  const std::vector<IUnknown*> items = items_of(*features.get());
  ASSERT_EQ(items.size(), 1u);
  ComPtr<IQVPorousFeatureItem> feature;
  ASSERT_EQ(items[0]->QueryInterface(IID_IQVPorousFeatureItem, reinterpret_cast<void**>(feature.out())), S_OK);
  qv::Variant edges;
  int32_t count = 0;
  ASSERT_EQ(feature->GetEdges(edges.get(), &count), S_OK);
  ASSERT_EQ(count, 2);
  const std::vector<IUnknown*> list = items_of(*edges.get());
  ASSERT_EQ(list.size(), 2u);
  ComPtr<IQVDirectionEdgeItem> bent, line;
  ASSERT_EQ(list[0]->QueryInterface(IID_IQVDirectionEdgeItem, reinterpret_cast<void**>(bent.out())), S_OK);
  ASSERT_EQ(list[1]->QueryInterface(IID_IQVDirectionEdgeItem, reinterpret_cast<void**>(line.out())), S_OK);
  double t0 = -1, t1 = -1;
  bent->GetParameterRange(&t0, &t1);
  EXPECT_EQ(t0, 0.0);
  // The parameter is the length along the polyline: 3 for the first piece and 4 for the second, 7
  // in total.
  EXPECT_DOUBLE_EQ(t1, 7.0);
  int16_t straight = -1;
  bent->IsStraight(&straight);
  EXPECT_EQ(straight, 0);
  line->IsStraight(&straight);
  EXPECT_EQ(straight, 1);
  // (1, -2, 0) falls on the first piece at 1. (5, 2, 0) falls on the second, 2 beyond the corner,
  // so at 3 + 2 = 5. (4, -1, 0) is nearest to the corner itself, at 3 and a distance of sqrt(1 +
  // 1). The last two lie beyond the ends and are held there: (-1, 0, 0) at 0, and (3, 9, 0) at 7,
  // a distance of 5 from (3, 4, 0).
  const struct {
    std::array<double, 3> p;
    double t, distance;
  } closest[] = {{{1, -2, 0}, 1, 2}, {{5, 2, 0}, 5, 2}, {{4, -1, 0}, 3, std::sqrt(2.0)}, {{-1, 0, 0}, 0, 1},
                 {{3, 9, 0}, 7, 5}};
  for (const auto& c : closest) {
    double t = -1, distance = -1;
    ASSERT_EQ(bent->GetClosestPoint(c.p.data(), &t, &distance), S_OK);
    EXPECT_DOUBLE_EQ(t, c.t) << c.p[0] << " " << c.p[1];
    EXPECT_DOUBLE_EQ(distance, c.distance) << c.p[0] << " " << c.p[1];
  }
  // As the parameter is a length, the derivative is a unit vector along the piece. At 3, right on
  // the corner, the piece that begins there counts, so the derivative is (0, 1, 0) and not (1, 0,
  // 0).
  const struct {
    double t;
    std::array<double, 3> point, derivative;
  } along[] = {{1, {1, 0, 0}, {1, 0, 0}}, {5, {3, 2, 0}, {0, 1, 0}}, {3, {3, 0, 0}, {0, 1, 0}}};
  for (const auto& a : along) {
    double point[3], derivative[3];
    ASSERT_EQ(bent->Evaluate(a.t, point, derivative), S_OK);
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(point[k], a.point[k]) << a.t;
      EXPECT_DOUBLE_EQ(derivative[k], a.derivative[k]) << a.t;
    }
  }
}

// An edge that has no direction somewhere (one point, or two equal
// neighbours) is not made, whoever hands the points over.
TEST(ProjectConditions, AnEdgeWithoutDirectionIsNotMade) {
  // These are no points, one point, two equal points, and a good piece followed by one of zero
  // length. The last shows that a single piece without direction is enough to refuse the whole
  // edge.
  const std::vector<std::vector<std::array<double, 3>>> lines = {
      {}, {{0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
  for (const auto& line : lines) EXPECT_EQ(qvhost::CreateDirectionEdge(line), nullptr) << line.size();
  // The edge that is made comes back with a reference the caller owns, hence the Release at the
  // end.
  IQVDirectionEdgeItem* edge = qvhost::CreateDirectionEdge({{0, 0, 0}, {1, 0, 0}});
  ASSERT_NE(edge, nullptr);
  edge->Release();
}

// A body cannot be both a solid and a porous medium: the project is refused
// with the field named.
TEST(ProjectConditions, APorousBodyIsNoSolid) {
  TempFolder folder;
  std::filesystem::copy_file(test::ExamplesDir() + "/channel/channel.step", folder.Path() / "channel.step");
  // The same porous medium is accepted in an earlier test, so it is the entry under "solids" for
  // the same body that makes this project fail. The set-up is again written out, as open_project
  // expects success.
  folder.Write("project.json", R"({"version": 1, "model": "channel.step", "heat_conduction_in_solids": true,
    "solids": [{"body": "Block", "material": "Aluminum"}],
    "conditions": [{"name": "Plug", "type": "porous_medium", "bodies": ["Block"], "item": "Wire mesh"}]})");
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, &error));
  EXPECT_FALSE(project);
  // The message gives the position in the list, "solids[0].body", as well as the body's name, so
  // the entry can be found in a file with many solids.
  EXPECT_NE(error.find("solids[0].body: \"Block\" is a porous medium's body"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvhost
