// The readers of the run intake over a scripted project: which lists are
// read when, the goal lists, the equation goals' 1-based fetch, the count
// checks of slot 372, and the refusal of kinds the solver cannot take yet.
#include <gtest/gtest.h>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVProjectItem.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/core/models/v_indata.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace {

using intaketest::Item;

// Packs the objects into a VARIANT holding an array of IUnknown and takes over the caller's
// references. SafeArrayPutElement adds a reference of its own for each object, so the Release
// after it leaves the array as the single owner of a freshly made item. Elements must not be null,
// because Release is called on each one; an empty vector gives an array of length zero.
VARIANT unknowns(std::vector<IUnknown*> items) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* a = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(items.size()));
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    SafeArrayPutElement(a, &i, items[i]);
    items[i]->Release();
  }
  V_VT(&v) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(&v) = a;
  return v;
}

// Answers its identifier and reports empty index and triangle lists. The tests also put it where
// another kind of item belongs, to show what a reader does with an element that lacks the
// interface it asks for.
class Surface : public qv::ComObject<IQVProjectItem> {
 public:
  explicit Surface(int32_t id) : id_(id) {}
  // The assignment binds tighter than the comma, so the out value is stored first and the
  // expression then yields S_OK. The short getters of the other fakes here use the same form.
  HRESULT GetSubInterface(IUnknown** object) override { return *object = nullptr, S_OK; }
  HRESULT GetIdentifier(int32_t* identifier) override { return *identifier = id_, S_OK; }
  HRESULT GetIndexList(VARIANT*, int32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTriangles(VARIANT*, VARIANT*, int32_t* count) override { return *count = 0, S_OK; }

 private:
  int32_t id_;
};

// An equation goal whose numeric answers differ from each other, so a reader that stores a value
// in the wrong field fails a test. The name and the formula are built from n: goal 2 is called G2
// and its formula is {G2}*2.
class Goal : public qv::ComObject<IQVEquationGoalItem> {
 public:
  explicit Goal(int32_t n) : n_(n) {}
  HRESULT GetName(std::wstring* out) override { return *out = L"G" + std::to_wstring(n_), S_OK; }
  HRESULT GetSecondName(std::wstring* out) override { return *out = L"", S_OK; }
  HRESULT GetCoordinateSystemName(std::wstring* out) override { return *out = L"", S_OK; }
  HRESULT GetParameter(int32_t* out) override { return *out = -1, S_OK; }
  HRESULT GetValueKind(int32_t* out) override { return *out = 23, S_OK; }
  HRESULT GetUnitKind(int32_t* out) override { return *out = 25, S_OK; }
  HRESULT GetSubIndex(int32_t* out) override { return *out = 26, S_OK; }
  HRESULT GetConvergenceFlag(int32_t* out) override { return *out = 28, S_OK; }
  HRESULT GetProjectFlag(int32_t* out) override { return *out = 32, S_OK; }
  HRESULT GetFormula(std::wstring* text) override { return *text = L"{G" + std::to_wstring(n_) + L"}*2", S_OK; }

 private:
  int32_t n_;
};

// Items 1..n; the indexes asked for are recorded.
class Goals : public qv::ComObject<IQVCollection> {
 public:
  explicit Goals(int32_t n) : n_(n) {}
  std::vector<int32_t> asked;
  HRESULT GetCount(int32_t* count) override { return *count = n_, S_OK; }
  // Each valid call makes a new Goal and hands its first reference to the caller, so nothing is
  // cached between calls. The index is recorded before the range check, which means a reader
  // starting at 0 would show up in asked even though it gets null and DISP_E_BADINDEX.
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    asked.push_back(index);
    *item = index >= 1 && index <= n_ ? static_cast<IQVGoalItem*>(new Goal(index)) : nullptr;
    return *item != nullptr ? S_OK : DISP_E_BADINDEX;
  }

 private:
  int32_t n_;
};

// A project with scripted lists of boundary conditions, goals and the
// records of slot 372.
class ListProject : public intaketest::Project {
 public:
  // The two lists are switched separately so that a test can offer one without the other. A list
  // that is switched off leaves the caller's VARIANT as it was passed in.
  bool conditions = false, surfaces = false;
  // Borrowed from the test: this class adds a reference for each caller of GetEquationGoals but
  // does not release the pointer itself, so the test that sets it must release it.
  Goals* equationGoals = nullptr;
  int32_t records = 0;
  std::vector<int32_t> words;
  std::vector<double> values;
  int16_t radiation = 0;

  HRESULT GetBoundaryConditions(VARIANT* c, VARIANT* s) override {
    if (conditions) {
      Item* item = new Item();
      // The value under key 74 is the one the test later finds in bcKind of the first record.
      item->ints = {{74, 2}};
      *c = unknowns({static_cast<IQVBoundaryConditionItem*>(item), new Surface(99)});
    }
    if (surfaces) *s = unknowns({new Surface(1), new Surface(2)});
    return S_OK;
  }
  HRESULT GetEquationGoals(IQVCollection** goals) override {
    *goals = equationGoals;
    if (equationGoals != nullptr) equationGoals->AddRef();
    return S_OK;
  }
  // The count is reported independently of the array lengths, which lets a test make them
  // disagree. Empty vectors leave the VARIANTs untouched, so a project with no records hands over
  // no arrays at all.
  HRESULT GetSubdomainRecords(VARIANT* r, VARIANT* v, int32_t* count) override {
    *count = records;
    if (!words.empty()) {
      SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(words.size()));
      std::memcpy(a->pvData, words.data(), words.size() * 4);
      V_VT(r) = VT_ARRAY | VT_I4;
      V_ARRAY(r) = a;
    }
    if (!values.empty()) intaketest::put_doubles(v, values);
    return S_OK;
  }
  HRESULT GetRadiation(int16_t* on) override { return *on = radiation, S_OK; }
};

class IntakeReaders : public ::testing::Test {
 protected:
  // The readers store into the global g_pProjectData, so it has to exist before any of them runs.
  // Each test gets a fresh one, which keeps counts from leaking between tests.
  void SetUp() override {
    g_pProjectData = new ProjectData();
    project_ = new ListProject();
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
    project_->Release();
  }
  ListProject* project_ = nullptr;
};

TEST_F(IntakeReaders, AProjectWithoutConditionsReadsEmptyLists) {
  // Lists that the project does not supply count as empty, not as a failure, so the whole chain
  // still returns 1.
  EXPECT_EQ(read_condition_lists(project_), 1);
  EXPECT_EQ(g_pProjectData->boundaryConditions.count, 0);
  EXPECT_EQ(BoundaryConditionSurfaces.count, 0);
  EXPECT_EQ(GoalLists[3].count, 0);
}

// Both lists of slot 255 must be there for either to be read; an element
// that does not answer the list's interface keeps its constructed record.
TEST_F(IntakeReaders, BoundaryConditionsNeedBothLists) {
  const struct {
    bool conditions, surfaces;
    int32_t count;
  } cases[] = {{true, false, 0}, {false, true, 0}, {true, true, 2}};
  for (const auto& c : cases) {
    // The trace number shows the two switches as digits: 10 is conditions alone, 1 is surfaces
    // alone and 11 is both.
    SCOPED_TRACE(c.conditions * 10 + c.surfaces);
    project_->conditions = c.conditions;
    project_->surfaces = c.surfaces;
    // Both lists are emptied before each case, so the counts checked below come from this read and
    // not from the one before.
    g_pProjectData->boundaryConditions.Create(0);
    BoundaryConditionSurfaces.Create(0);
    EXPECT_EQ(read_boundary_conditions(project_), 1);
    EXPECT_EQ(g_pProjectData->boundaryConditions.count, c.count);
    EXPECT_EQ(BoundaryConditionSurfaces.count, c.count);
  }
  // These checks rely on the last case being the one with both lists, because its records are
  // still in place after the loop. The second condition element is Surface(99), while identifier 2
  // below comes from the separate surface list.
  EXPECT_EQ(g_pProjectData->boundaryConditions[0].bcKind, 2);
  EXPECT_EQ(g_pProjectData->boundaryConditions[1].bcKind, 0) << "the surface item is no condition";
  EXPECT_EQ(BoundaryConditionSurfaces[1].identifier, 2);
}

TEST_F(IntakeReaders, EquationGoalsAreFetchedFromOne) {
  project_->equationGoals = new Goals(3);
  EXPECT_EQ(read_equation_goals(project_), 1);
  EXPECT_EQ(project_->equationGoals->asked, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(GoalLists[3].count, 3);
  // Items are fetched from 1 but stored from 0, so item 3 lands in record 2. The formulas go to a
  // parallel list with the same positions, which is why G2 is behind index 1 there.
  EXPECT_EQ(GoalLists[3][2].name, L"G3");
  EXPECT_EQ(GoalLists[3][0].parameter, -1);
  EXPECT_EQ(GoalLists[3][0].unitKind, 25);
  EXPECT_EQ(EquationGoalFormulas[1].text, L"{G2}*2");
  // The test gives up its own reference last, since asked is read from the same object above.
  project_->equationGoals->Release();
}

TEST_F(IntakeReaders, Slot372CountsMustFitTheirArrays) {
  // Each record takes 4 words and 7 values, so 2 records need 8 and 14. One word or one value too
  // few, or a negative count, gives 0 and keeps nothing, while zero records without arrays are
  // accepted.
  const struct {
    int32_t count;
    size_t words, values;
    int result;
    size_t kept;
  } cases[] = {{0, 0, 0, 1, 0}, {2, 8, 14, 1, 2}, {2, 7, 14, 0, 0}, {2, 8, 13, 0, 0}, {-1, 8, 14, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count * 1000 + c.words * 10 + c.values);
    // Without this, the two records kept by the second case would still be counted in the refused
    // cases that follow it.
    g_pProjectData->slot372Quads.clear();
    g_pProjectData->slot372Values.clear();
    project_->records = c.count;
    project_->words.assign(c.words, 5);
    project_->values.assign(c.values, 0.5);
    EXPECT_EQ(read_slot372_records(project_), c.result);
    // Both vectors hold one entry per record, not one per number, so 8 words and 14 values give a
    // size of 2 in each.
    EXPECT_EQ(g_pProjectData->slot372Quads.size(), c.kept);
    EXPECT_EQ(g_pProjectData->slot372Values.size(), c.kept);
  }
}

// With radiation off nothing of radiation is read and the database is
// not asked; with radiation on, a project that cannot answer stops the
// chain.
TEST_F(IntakeReaders, RadiationOffReadsNothing) {
  auto* db = new intaketest::EngineeringDB();
  project_->database = static_cast<IEngineeringDB*>(db);
  project_->radiation = 0;
  EXPECT_EQ(read_radiation(project_), 1);
  EXPECT_EQ(db->asked, 0);
  EXPECT_EQ(g_pProjectData->defaultRadiation.count, 0);
  project_->radiation = 1;
  // The call goes through the whole chain here. With radiation off and no lists the same chain
  // returns 1, so the 0 can be put down to the radiation step.
  EXPECT_EQ(read_condition_lists(project_), 0) << "the radiation slot fails";
  project_->database = nullptr;
  db->Release();
}
}  // namespace

namespace {

using intaketest::EngineeringDB;
using intaketest::EngineeringItem;

// Files the item under its name in upper case while the item keeps the name as written: "Axial 60"
// is stored under "AXIAL 60". That is what lets lookups ignore case. The map receives the single
// reference, so the returned pointer is meant just for filling the item in. A second item whose
// name differs in case alone would replace the first in the map.
EngineeringItem* add_item(EngineeringDB* db, const std::wstring& name) {
  auto* item = new EngineeringItem();
  item->name = name;
  std::wstring key(name);
  for (wchar_t& c : key) c = static_cast<wchar_t>(towupper(c));
  db->items[key] = item;
  return item;
}

// Fans with the names of their curves: each fan finds its curve whatever
// the case of its name; a fan without a curve of that name keeps -1.
class FanProject : public intaketest::Project {
 public:
  std::vector<std::wstring> curveNames;
  std::vector<std::wstring> fanCurves;  // the curve name of each fan
  // The fourth list is left untouched, which is why FanSurfacesB ends up empty while FanSurfacesA
  // gets the one surface made here. Curve names and fans are scripted apart, so a fan can name a
  // curve that the list lacks.
  HRESULT GetFans(VARIANT* fans, VARIANT* names, VARIANT* a, VARIANT*) override {
    std::vector<IUnknown*> items;
    for (const std::wstring& curve : fanCurves) {
      Item* item = new Item();
      item->texts[50] = curve;
      items.push_back(static_cast<IQVFanItem*>(item));
    }
    *fans = unknowns(items);
    intaketest::put_texts(names, curveNames);
    *a = unknowns({new Surface(7)});
    return S_OK;
  }
};

TEST(IntakeDatabase, FansFindTheirCurvesIgnoringCase) {
  g_pProjectData = new ProjectData();
  auto* db = new EngineeringDB();
  EngineeringItem* curve = add_item(db, L"Axial 60");
  // Each number ends with a backslash and the decimal sign is a comma, so this text holds the
  // pairs (0, 60) and (0.001, 25). The curve keeps 60 and 25, the second number of each pair, as
  // its values.
  curve->tables["first"] = L"0\\60\\0,001\\25\\";
  // A kindFlag of 0 comes out as curveKind 1; the item above, which keeps its initial flag, comes
  // out as curveKind 0.
  add_item(db, L"Radial 80")->kindFlag = 0;
  auto* project = new FanProject();
  project->database = static_cast<IEngineeringDB*>(db);
  // The position in this list is the curve's index. "AXIAL 60" therefore resolves to 1 and "radial
  // 80" to 0, while "Other" is not listed and gives -1. "Missing" is listed but absent from the
  // database, and the read still succeeds.
  project->curveNames = {L"Radial 80", L"Axial 60", L"Missing"};
  project->fanCurves = {L"AXIAL 60", L"radial 80", L"Other"};
  EXPECT_EQ(read_fans(project), 1);
  ASSERT_EQ(g_pProjectData->fanCurves.count, 3);
  EXPECT_EQ(g_pProjectData->fanCurves[1].curveKind, 0);
  EXPECT_EQ(g_pProjectData->fanCurves[1].pointCount, 2);
  EXPECT_EQ(g_pProjectData->fanCurves[1].values, (std::vector<double>{60, 25}));
  EXPECT_EQ(g_pProjectData->fanCurves[0].curveKind, 1);
  EXPECT_EQ(g_pProjectData->fanCurves[2].curveKind, -1) << "a name the database lacks leaves its curve empty";
  ASSERT_EQ(g_pProjectData->fans.count, 3);
  EXPECT_EQ(g_pProjectData->fans[0].curveIndex, 1);
  EXPECT_EQ(g_pProjectData->fans[1].curveIndex, 0);
  EXPECT_EQ(g_pProjectData->fans[2].curveIndex, -1);
  EXPECT_EQ(FanSurfacesA.count, 1);
  EXPECT_EQ(FanSurfacesB.count, 0);
  // The intake holds on to the database it was given. It has to be dropped before the project's
  // pointer is cleared, or the next read could go on using the old one and would not show the
  // failure.
  release_engineering_database();
  project->database = nullptr;
  EXPECT_EQ(read_fans(project), 0) << "fans without a database cannot be read";
  release_engineering_database();
  delete g_pProjectData;
  g_pProjectData = nullptr;
  free_intake_lists();
  project->Release();
  db->Release();
}

TEST(IntakeDatabase, PeltierDevicesAndResistanceMaterials) {
  auto* db = new EngineeringDB();
  EngineeringItem* module = add_item(db, L"TEC");
  // Each table holds a single pair at 300. The expected resistance of 1.72673 agrees with 2 * 50 /
  // 6^2 * (300 - 70) / (300 + 70), that is 2.77778 * 0.62162, so all three tables enter the
  // result.
  module->tables = {{"A", L"300\\50\\"}, {"B", L"300\\70\\"}, {"C", L"300\\6\\"}};
  // This item lacks table C, so the device that names it is refused and its resistance stays 0,
  // just as for a name the database does not have.
  EngineeringItem* flat = add_item(db, L"Flat");
  flat->tables = {{"A", L"300\\50\\"}, {"B", L"300\\70\\"}};
  EngineeringItem* grease = add_item(db, L"Grease");
  grease->constant = 2e-5;
  grease->tables = {{"R", L"250\\1\\350\\2\\"}};
  auto* project = new intaketest::Project();
  project->database = static_cast<IEngineeringDB*>(db);
  const struct {
    const wchar_t* device;
    int result;
    double resistance;
  } devices[] = {{L"tec", 1, 1.72673}, {L"Flat", 0, 0.0}, {L"None", 0, 0.0}};
  for (const auto& c : devices) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.device)));
    Item* item = new Item();
    item->texts[32] = c.device;
    CPeltierDevice device;
    EXPECT_EQ(device.Read(item, project), c.result);
    EXPECT_NEAR(device.constants.resistance, c.resistance, 1e-5);
    // Parameter 1109 is in the map for the refused devices too, so a failure over the database
    // does not cost the item's own parameters.
    EXPECT_EQ(device.params.count(1109), 1u);
    item->Release();
  }
  // The source decides where the resistance comes from. Source 0 takes 1089.0 from the item and
  // needs no material name. Source 1 looks the material up, taking its constant and the 2 pairs of
  // table R, and fails on an unknown name. Source 2 ignores the name, although "Grease" exists,
  // and succeeds with everything at zero.
  const struct {
    int32_t source;
    const wchar_t* material;
    int result;
    double resistance, constant;
    int32_t table;
  } resistances[] = {{0, L"", 1, 1089.0, 0.0, 0}, {1, L"GREASE", 1, 0.0, 2e-5, 2}, {1, L"None", 0, 0.0, 0.0, 0},
                     {2, L"Grease", 1, 0.0, 0.0, 0}};
  for (const auto& c : resistances) {
    SCOPED_TRACE(c.source);
    Item* item = new Item();
    item->ints[32] = c.source;
    item->texts[36] = c.material;
    item->texts[34] = L"Copper";
    CThermalResistance r;
    EXPECT_EQ(r.Read(item, project), c.result);
    EXPECT_EQ(r.resistance, c.resistance);
    EXPECT_EQ(r.constant, c.constant);
    EXPECT_EQ(r.tableFlag, c.table);
    EXPECT_EQ(r.solidKey, L"Copper");
    // Read stores the solid's key but leaves the index at -1, even when it succeeds.
    EXPECT_EQ(r.solidIndex, -1);
    item->Release();
  }
  // The five are the three devices and the two resistances with source 1. Sources 0 and 2 do not
  // ask the database, so a lookup added there would raise this count.
  EXPECT_EQ(db->asked, 5) << "one database for the intake, asked per item";
  release_engineering_database();
  project->Release();
  db->Release();
}

}  // namespace

namespace {

// Radiation with two surface types, one condition, a default condition
// and a default surface; slot 380 as scripted.
class RadiationProject : public intaketest::Project {
 public:
  std::wstring defaultSurface, externalSurface;
  int16_t slot380 = 1;
  HRESULT GetRadiation(int16_t* on) override { return *on = 1, S_OK; }
  // The order of the names fixes the surface type indexes: Black is 0 and Grey is 1. The condition
  // refers to "grey" and so must resolve to 1 whatever the case, and the default condition to 0.
  HRESULT GetRadiationConditions(VARIANT* names, VARIANT* conditions, VARIANT* defaults, VARIANT* surfaces) override {
    intaketest::put_texts(names, {L"Black", L"Grey"});
    Item* condition = new Item();
    condition->texts[32] = L"grey";
    Item* fallback = new Item();
    fallback->texts[32] = L"Black";
    *conditions = unknowns({static_cast<IQVRadiationConditionItem*>(condition)});
    *defaults = unknowns({static_cast<IQVRadiationConditionItem*>(fallback)});
    *surfaces = unknowns({new Surface(5)});
    return S_OK;
  }
  HRESULT GetDefaultRadiativeSurface(std::wstring* name) override { return *name = defaultSurface, S_OK; }
  HRESULT GetDefaultExternalRadiativeSurface(std::wstring* name) override { return *name = externalSurface, S_OK; }
  HRESULT GetSlot380Flag(int16_t* on) override { return *on = slot380, S_OK; }
  // Each of the four dependencies is created here and passed to the caller with its first
  // reference. The last constructor argument is the constant the test finds again, -1.0 in the
  // third direction component and 1000.0 in the flux.
  HRESULT GetSolarRadiation(int16_t* on, IQVDependency** x, IQVDependency** y, IQVDependency** z,
                            IQVDependency** flux) override {
    *on = 1;
    *x = new intaketest::Param(1, 0, 0.0);
    *y = new intaketest::Param(2, 0, 0.0);
    *z = new intaketest::Param(3, 0, -1.0);
    *flux = new intaketest::Param(4, 0, 1000.0);
    return S_OK;
  }
};

TEST(IntakeDatabase, RadiationConditionsTypesAndDefaults) {
  auto* db = new EngineeringDB();
  add_item(db, L"Black")->constant = 0.95;
  // Two pairs with decimal commas, (300, 0.5) and (400, 0.6), so this surface type has 2 points,
  // whereas Black has a constant and 0 points.
  add_item(db, L"Grey")->tables["E"] = L"300\\0,5\\400\\0,6\\";
  // In the first case both default names are found regardless of case. In the second "Chrome" is
  // not among the surface types: a message is logged and the index is 0, but the read still
  // returns 1. Since 0 is also the index of Black, the message is what tells the two apart.
  const struct {
    const wchar_t *defaultSurface, *externalSurface;
    int16_t slot380;
    int32_t defaultIndex, externalIndex;
    double value402;
    bool message;
  } cases[] = {{L"grey", L"BLACK", 1, 1, 0, 402.0, false}, {L"Chrome", L"", 0, 0, 0, 0.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot380);
    g_pProjectData = new ProjectData();
    // The indexes of the default surfaces are stored in initialData, so it must exist before
    // read_radiation runs.
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    auto* project = new RadiationProject();
    project->database = static_cast<IEngineeringDB*>(db);
    project->defaultSurface = c.defaultSurface;
    project->externalSurface = c.externalSurface;
    project->slot380 = c.slot380;
    // Created before the read so that the message about the default surface is captured.
    intaketest::RunLog log;
    EXPECT_EQ(read_radiation(project), 1);
    release_engineering_database();
    EXPECT_EQ(g_pProjectData->initialData->defaultRadiativeSurface, c.defaultIndex);
    EXPECT_EQ(g_pProjectData->initialData->defaultExternalRadiativeSurface, c.externalIndex);
    EXPECT_EQ(log.Text().find("Default radiation surface was not initialized") != std::string::npos, c.message);
    ASSERT_EQ(g_pProjectData->radiationConditions.count, 1);
    EXPECT_EQ(g_pProjectData->radiationConditions[0].surfaceTypeIndex, 1);
    EXPECT_EQ(g_pProjectData->radiationConditions[0].value402, 402.0);
    ASSERT_EQ(g_pProjectData->defaultRadiation.count, 1);
    EXPECT_EQ(g_pProjectData->defaultRadiation[0].surfaceTypeIndex, 0);
    EXPECT_EQ(g_pProjectData->defaultRadiation[0].count, 1);
    // Slot 380 affects the default condition alone: with the flag at 0 its value is 0, while the
    // ordinary condition checked above keeps 402 in both cases.
    EXPECT_EQ(g_pProjectData->defaultRadiation[0].value402, c.value402);
    ASSERT_EQ(g_pProjectData->radiativeSurfaceTypes.count, 2);
    EXPECT_EQ(g_pProjectData->radiativeSurfaceTypes[0].constant, 0.95);
    EXPECT_EQ(g_pProjectData->radiativeSurfaceTypes[0].pointCount, 0);
    EXPECT_EQ(g_pProjectData->radiativeSurfaceTypes[1].pointCount, 2);
    EXPECT_EQ(g_pProjectData->radiativeSurfaceTypes[1].kind, 4);
    EXPECT_EQ(RadiationSurfaces.count, 1);
    EXPECT_EQ(g_pProjectData->solarOn, 1);
    EXPECT_EQ(g_pProjectData->solarFlux.constant, 1000.0);
    EXPECT_EQ(g_pProjectData->solarDirection[2].constant, -1.0);
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
    project->Release();
  }
  db->Release();
}

}  // namespace

namespace {

// An object with nothing but IUnknown that still answers a query for the direction edge interface.
// That is enough for a reader which stores edges and counts references, but no method of the edge
// interface may be called on it.
class CountedEdge : public qv::ComObject<IUnknown> {
 protected:
  void* find_extra_interface(REFIID iid) override {
    return iid == IID_IQVDirectionEdgeItem ? static_cast<IUnknown*>(this) : nullptr;
  }

 public:
  // Release returns the number of references left, so adding one and dropping it again reads the
  // count without changing it.
  ULONG references() {
    AddRef();
    return Release();
  }
};

class PorousItem : public qv::ComObject<IQVPorousFeatureItem> {
 public:
  std::vector<IUnknown*> edges;  // borrowed
  int32_t edgeCount = 0;
  std::vector<double> transforms;
  std::wstring medium;
  HRESULT GetName(std::wstring* out) override { return *out = L"Filter", S_OK; }
  HRESULT GetCoordinateSystemName(std::wstring* out) override { return *out = L"", S_OK; }
  HRESULT GetAxis(int32_t* out) override { return *out = 1, S_OK; }
  HRESULT GetMaterialName(std::wstring* out) override { return *out = medium, S_OK; }
  HRESULT GetSlot37Value(int32_t* out) override { return *out = 37, S_OK; }
  HRESULT GetEdges(VARIANT* v, int32_t* count) override {
    // The helper unknowns releases one reference per element. Adding one first keeps the test's
    // own references intact, and the array ends up with the extra ones.
    for (IUnknown* e : edges) e->AddRef();
    *v = unknowns(edges);
    *count = edgeCount;
    return S_OK;
  }
  HRESULT GetCurveTransforms(VARIANT* v) override { return intaketest::put_doubles(v, transforms), S_OK; }
};

TEST(PorousMedia, FeatureKeepsItsEdgesOnceEach) {
  auto* project = new intaketest::Project();
  std::vector<CountedEdge*> edges = {new CountedEdge(), new CountedEdge(), new CountedEdge()};
  auto* item = new PorousItem();
  item->edges.assign(edges.begin(), edges.end());
  item->edgeCount = 3;
  item->transforms = {0.5, 1.5};
  {
    // The inner scope destroys the feature before the counts are checked again. While it lives
    // each edge has 2 references, the test's and the feature's; a third would mean that the array
    // passed to Read had not been released.
    CPorousFeature feature;
    EXPECT_EQ(feature.Read(item, project), 1);
    EXPECT_EQ(feature.edgeCount, 3);
    EXPECT_EQ(feature.m_pCurvesXForm, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(feature.cylinderAxis, 1);
    EXPECT_EQ(feature.slot37Value, 37);
    EXPECT_EQ(feature.materialIndex, -1);
    for (CountedEdge* e : edges) EXPECT_EQ(e->references(), 2u);
  }
  for (CountedEdge* e : edges) EXPECT_EQ(e->references(), 1u) << "destroying the feature releases each edge once";
  // The item now claims 4 edges but its array holds 3. Read refuses this and keeps no edge, so the
  // feature has nothing to release when it is destroyed at the end of the test.
  item->edgeCount = 4;
  CPorousFeature overcounted;
  EXPECT_EQ(overcounted.Read(item, project), 0);
  EXPECT_TRUE(overcounted.m_ppEdges.empty());
  item->Release();
  for (CountedEdge* e : edges) e->Release();
  project->Release();
}

// A medium whose getters answer with their own slot number, which lets a test trace a stored value
// back to the call it came from. Tables and formulas are numbered from 1, and table n reports the
// constant 10 * n along with its text.
class Medium : public qv::ComObject<IPorousMediumItem> {
 public:
  std::wstring formulas[3];
  std::wstring tables[3];
  HRESULT GetSlot85Value(double* v) override { return *v = 85, S_OK; }
  HRESULT GetSlot87Value(double* v) override { return *v = 87, S_OK; }
  HRESULT GetSlot89Value(int32_t* v) override { return *v = 89, S_OK; }
  HRESULT GetSlot91Value(int32_t* v) override { return *v = 91, S_OK; }
  HRESULT GetTable(int32_t table, SEngineeringProperty* p) override {
    // The flag is set even when the text is empty, so a reader has to judge by the text whether
    // there are any pairs.
    p->isTable = 1;
    p->constant = table * 10.0;
    p->table = tables[table - 1];
    return S_OK;
  }
  HRESULT GetConstant(int32_t slot, double* v) override { return *v = slot, S_OK; }
  HRESULT GetFormula(int32_t formula, std::wstring* text) override { return *text = formulas[formula - 1], S_OK; }
  HRESULT GetFurtherConstants(double values[6]) override {
    for (int i = 0; i < 6; ++i) values[i] = 100 + i;
    return S_OK;
  }
  HRESULT GetSmallValues(int16_t values[3]) override {
    for (int i = 0; i < 3; ++i) values[i] = static_cast<int16_t>(i + 1);
    return S_OK;
  }
};

TEST(PorousMedia, MaterialTablesConstantsAndFormulas) {
  InitFormulaNameTable();
  auto* element = new Medium();
  element->formulas[0] = L"2*x+1";
  element->formulas[2] = L"x^2";
  // Four numbers make 2 pairs. The three numbers of the third table leave one without a partner,
  // which gives a point count of -1, distinct from the 0 of an empty text.
  element->tables[0] = L"1\\2\\3\\4\\";
  element->tables[2] = L"1\\2\\3\\";
  CPorousMaterial material;
  EXPECT_EQ(material.Read(element), 1);
  EXPECT_NE(material.terms[0], nullptr);
  EXPECT_EQ(material.terms[1], nullptr) << "an empty formula has no term";
  EXPECT_NE(material.terms[2], nullptr);
  EXPECT_EQ(material.tables[0].pointCount, 2);
  EXPECT_EQ(material.tables[1].pointCount, 0) << "an empty text has no pairs whatever its flag";
  EXPECT_EQ(material.tables[2].pointCount, -1);
  EXPECT_EQ(material.tables[1].constant, 20.0);
  // The first constant comes from slot 41 and the last from slot 57, which fits steps of two slots
  // over nine constants: 41 + 2 * 8 = 57.
  EXPECT_EQ(material.constants[0], 41.0);
  EXPECT_EQ(material.constants[8], 57.0);
  EXPECT_EQ(material.furtherConstants[5], 105.0);
  EXPECT_EQ(material.smallValues[2], 3);
  EXPECT_EQ(material.slot87Value, 87.0);
  EXPECT_EQ(material.slot91Value, 91);
  element->Release();
}

// What the resistance code reads of the record: per direction d the length,
// A and B from constants 3d..3d+2, the pore size, the table's constant as
// the reference value, the table itself when it has pairs and the mass-flux
// flag; a malformed table (-1 pairs) is no table.
TEST(PorousMedia, ResistanceRecordOfTheMaterial) {
  InitFormulaNameTable();
  auto* element = new Medium();
  element->tables[0] = L"1\\2\\3\\4\\";
  element->tables[2] = L"1\\2\\3\\";
  CPorousMaterial material;
  ASSERT_EQ(material.Read(element), 1);
  // The element is released before the record is built, so the material must hold its own copies
  // of everything it read.
  element->Release();
  SPorousMaterial record;
  porous_material_from_intake(material, &record);
  // The four numbers are the slots they were read from, so a mix-up between these fields would
  // show at once.
  EXPECT_EQ(record.direction_kind, 91);
  EXPECT_EQ(record.model, 89);
  EXPECT_EQ(record.porosity, 87.0);
  EXPECT_EQ(record.reference_viscosity, 85.0);
  for (int32_t d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    const SPorousDirection& r = record.direction[d];
    EXPECT_EQ(r.length, material.constants[3 * d]);
    EXPECT_EQ(r.A, material.constants[3 * d + 1]);
    EXPECT_EQ(r.B, material.constants[3 * d + 2]);
    EXPECT_EQ(r.pore_size, material.furtherConstants[d]);
    EXPECT_EQ(r.reference, material.tables[d].constant);
    EXPECT_EQ(r.table_over_mass_flux, 1);
  }
  EXPECT_EQ(record.direction[0].n_table, 2);
  // The pairs are (1, 2) and (3, 4); table_dp takes the second number of each, hence 4 at index 1.
  EXPECT_EQ(record.direction[0].table_dp[1], 4.0);
  EXPECT_EQ(record.direction[2].n_table, 0);
  EXPECT_EQ(record.direction[2].table_x, nullptr);
}

// Axes along the feature's curves matter only to unidirectional and
// axisymmetric media with edges; the others keep their fixed axes.
TEST(PorousMedia, OnlyDirectedMediaWithEdgesFollowCurves) {
  // Kinds 1 and 2 follow the curves and kinds 0 and 3 do not. The last three cases have a suitable
  // kind but fail for other reasons: no edges, no material (-1), and index 5 in a list that holds
  // one material, which must be refused before the list is accessed.
  const struct {
    int32_t kind, edges, material;
    bool follows;
  } cases[] = {{0, 2, 0, false}, {1, 2, 0, true}, {2, 1, 0, true}, {3, 2, 0, false},
               {1, 0, 0, false}, {1, 2, -1, false}, {2, 2, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.edges << " " << c.material);
    ProjectData data;
    data.porousMaterials.Create(1);
    data.porousMaterials[0].slot91Value = c.kind;
    data.porousFeatures.Create(2);
    data.porousFeatures[1].edgeCount = c.edges;
    data.porousFeatures[1].materialIndex = c.material;
    // The first feature is left as constructed and must not follow curves, whatever the case sets
    // on the second.
    EXPECT_FALSE(porous_axes_follow_curves(data, data.porousFeatures[0]));
    EXPECT_EQ(porous_axes_follow_curves(data, data.porousFeatures[1]), c.follows);
  }
}

}  // namespace

namespace {

TEST(IntakeDatabase, Slot371ItemsTakeACurveAndAPairOfTables) {
  auto* db = new EngineeringDB();
  add_item(db, L"Curve")->tables["first"] = L"0\\5\\1\\4\\";
  EngineeringItem* pair = add_item(db, L"Pair");
  // Six numbers give the first table 3 pairs. There is no T2, so the second table reports 0, and
  // this does not make the read fail.
  pair->tables = {{"T1", L"1\\2\\3\\4\\5\\6\\"}};
  pair->constant = 7.0;
  auto* project = new intaketest::Project();
  project->database = static_cast<IEngineeringDB*>(db);
  // The curve is read before the tables. When the tables are unknown the read fails but the 2
  // curve points are already stored; when the curve is unknown the tables stay at 0 although
  // "Pair" exists.
  const struct {
    const wchar_t *curve, *tables;
    int result;
    int32_t curvePoints, first, second;
  } cases[] = {{L"curve", L"PAIR", 1, 2, 3, 0}, {L"Curve", L"None", 0, 2, 0, 0}, {L"None", L"Pair", 0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.tables)));
    Item* item = new Item();
    item->texts = {{42, c.curve}, {44, c.tables}};
    CSlot371Item record;
    EXPECT_EQ(record.Read(item, project), c.result);
    EXPECT_EQ(record.curve.pointCount, c.curvePoints);
    EXPECT_EQ(record.tables[0].countOrFlag, c.first);
    EXPECT_EQ(record.tables[1].countOrFlag, c.second);
    EXPECT_EQ(record.value504.constant, 504.0);
    EXPECT_TRUE(record.params.empty()) << "parameter 504 is kept apart from the map";
    item->Release();
  }
  release_engineering_database();
  project->Release();
  db->Release();
}

}  // namespace

namespace {

// Named selections of faces: "A" holds 1 and 2, "B" holds 2 and 3.
class SelectionDB : public coretest::GeometryDbStub {
 public:
  HRESULT GetNamedFaces(const std::wstring& name, VARIANT* faces, int16_t* found) override {
    *found = name == L"A" || name == L"B";
    // An unknown name is reported through found with S_OK, and faces is left as it was, so callers
    // must test found before using the array.
    if (*found == 0) return S_OK;
    std::vector<int32_t> ids = name == L"A" ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 3};
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 2);
    std::memcpy(a->pvData, ids.data(), 8);
    V_VT(faces) = VT_ARRAY | VT_I4;
    V_ARRAY(faces) = a;
    return S_OK;
  }
};

TEST(FluidRegions, FacesOfTheNamedSelectionsAndTheRegionsModels) {
  auto* project = new intaketest::Project();
  IGeometryDB* database = new SelectionDB();
  // A gives faces 1 and 2, B gives 2 and 3, and the unknown C is passed over, so the set holds 1,
  // 2, 3 with the shared face once. A region without face names fails, yet its other fields are
  // still filled. The cavitation parameter is 1103.0 with the flag on and 1e-5 with it off.
  const struct {
    std::vector<std::wstring> faces;
    int32_t cavitation;
    int result;
    std::set<int32_t> ids;
    double parameter;
  } cases[] = {{{L"A", L"B", L"C"}, 1, 1, {1, 2, 3}, 1103.0}, {{}, 0, 0, {}, 1e-5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Item* item = new Item();
    item->ints = {{50, c.cavitation}, {52, -1}, {56, 1}};
    item->substanceNames = {L"Water", L"Air"};
    item->faceNames = c.faces;
    CFluidRegion region;
    EXPECT_EQ(region.Read(item, project, &database), c.result);
    EXPECT_EQ(region.faceIds, c.ids);
    EXPECT_EQ(region.substanceNames, (std::vector<std::wstring>{L"Water", L"Air"}));
    EXPECT_EQ(region.flowRegime, -1);
    EXPECT_EQ(region.extra_species, 1);
    EXPECT_EQ(region.cavitationParameter, c.parameter);
    item->Release();
  }
  database->Release();
  project->Release();
}

}  // namespace

namespace {

class BodyList : public qv::ComObject<IQVBodyListItem> {
 public:
  int32_t count = 0;
  std::vector<int32_t> ids;
  HRESULT GetBody(IUnknown** body) override { return *body = nullptr, S_OK; }
  // The answer is -1, the COM form of true, and the record is expected to hold 1, so the reader
  // must normalise the flag and not copy it.
  HRESULT GetFlag(int16_t* flag) override { return *flag = -1, S_OK; }
  HRESULT GetConditionIds(VARIANT* v, int32_t* n) override {
    *n = count;
    if (ids.empty()) return S_OK;
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    std::memcpy(a->pvData, ids.data(), ids.size() * 4);
    V_VT(v) = VT_ARRAY | VT_I4;
    V_ARRAY(v) = a;
    return S_OK;
  }
  HRESULT GetValue(int16_t* value) override { return *value = 3, S_OK; }
};

TEST(BodyLists, CountsMustFitTheirArrays) {
  // A count below the array length takes the leading ids: 2 out of {4, 5, 6} keeps 4 and 5. A
  // count above the length or below zero is refused with an empty list, and 0 without an array is
  // valid.
  const struct {
    int32_t count;
    std::vector<int32_t> ids;
    int result;
    std::vector<int32_t> kept;
  } cases[] = {{2, {4, 5, 6}, 1, {4, 5}}, {3, {4, 5, 6}, 1, {4, 5, 6}}, {4, {4, 5, 6}, 0, {}}, {-1, {4}, 0, {}},
               {0, {}, 1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto* item = new BodyList();
    item->count = c.count;
    item->ids = c.ids;
    CBodyList list;
    EXPECT_EQ(list.Read(item), c.result);
    EXPECT_EQ(list.id, c.kept);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.kept.size()));
    EXPECT_EQ(list.flag, 1);
    EXPECT_EQ(list.value, 3);
    item->Release();
  }
}

// A goal: its names, numbers, coordinate block (slot 299) and the index of
// its target (slot 302).
class GoalProject : public intaketest::Project {
 public:
  // The empty name alone maps to 6. The goal itself is called G4, so an index of 6 shows that the
  // lookup used one of its empty names.
  HRESULT GetGoalIndex(const std::wstring& name, int32_t* index) override {
    *index = name == L"" ? 6 : -1;
    return S_OK;
  }
};

TEST(GoalDefinitions, FieldsComeInTheirOrder) {
  auto* project = new GoalProject();
  // The block is longer than the 16 doubles that are taken: index 15 is the last one copied and
  // index 16 lies just past it. It is filed under the empty name because that is the coordinate
  // system name the goal reports.
  std::vector<double> block(20, 0.0);
  block[15] = 15.0;
  block[16] = 16.0;
  project->systems[L""] = block;
  auto* goal = new Goal(4);
  GoalDefinition definition;
  read_goal_definition(&definition, goal, project);
  EXPECT_EQ(definition.name, L"G4");
  EXPECT_EQ(definition.parameter, -1);
  EXPECT_EQ(definition.valueKind, 23);
  EXPECT_EQ(definition.unitKind, 25);
  EXPECT_EQ(definition.subIndex, 26);
  EXPECT_EQ(definition.convergenceFlag, 28);
  EXPECT_EQ(definition.projectFlag, 32);
  EXPECT_EQ(definition.index, 6);
  EXPECT_EQ(definition.coordinates[15], 15.0) << "the first 16 doubles are taken";
  EXPECT_EQ(definition.count, 0);
  goal->Release();
  project->Release();
}

// A list that holds names where items belong cannot be read: the chain
// stops.
class NamesForItems : public intaketest::Project {
 public:
  // Both lists are present, so the rule that a missing list reads as empty does not apply; what
  // fails is the type of the elements, strings in place of objects.
  HRESULT GetBoundaryConditions(VARIANT* c, VARIANT* s) override {
    intaketest::put_texts(c, {L"Inlet"});
    intaketest::put_texts(s, {L"Face"});
    return S_OK;
  }
};

TEST(IntakeChain, AListOfTheWrongKindStopsTheChain) {
  g_pProjectData = new ProjectData();
  auto* project = new NamesForItems();
  EXPECT_EQ(read_boundary_conditions(project), 0);
  // The failure of a single reader must come out of the whole chain as 0 and not be swallowed on
  // the way.
  EXPECT_EQ(read_condition_lists(project), 0);
  delete g_pProjectData;
  g_pProjectData = nullptr;
  free_intake_lists();
  project->Release();
}

}  // namespace
