// The document's wall reference-temperature settings: the "Default"
// feature every document has, the reset of its records from the project's
// initial conditions and boundary conditions, the record handed to the
// outside dialogs behind its switch, and the store of an edited copy with
// the mask of what changed.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/tasks/CXYData.h"

namespace qvtest {
namespace {

// A parameter of the project: a constant (kind 0) or a table (kind 2)
// holding the value at both its points.
class Param : public qv::ComObject<IQVDependency> {
 public:
  Param(int32_t kind, double value) : m_kind(kind), m_value(value) {}
  // The comma operator stores the value first and then yields S_OK as the result; the other
  // one-line getters here work the same way.
  HRESULT GetConstant(double* value) override { return *value = m_value, S_OK; }
  HRESULT GetKind(int32_t* kind) override { return *kind = m_kind, S_OK; }
  HRESULT GetFormula(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetTable(VARIANT* x, VARIANT* y) override {
    // A constant has no table: S_FALSE leaves both variants untouched, so a caller must look at
    // the result before reading them.
    if (m_kind == 0) return S_FALSE;
    Put(x, 0.0, 1.0);
    Put(y, m_value, m_value);
    return S_OK;
  }
  HRESULT GetUnitKind(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceText(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetIdentifier(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }

 private:
  // Fills a variant with a new array of two doubles, which the receiver then has to free. The old
  // content is overwritten without being cleared, so the variant passed in must be empty.
  static void Put(VARIANT* v, double a, double b) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 2);
    static_cast<double*>(array->pvData)[0] = a;
    static_cast<double*>(array->pvData)[1] = b;
    v->vt = VT_ARRAY | VT_R8;
    v->parray = array;
  }
  int32_t m_kind;
  double m_value;
};

// Parameters by number, each a constant unless `kinds` says otherwise.
struct SParameters {
  std::map<int32_t, double> values;
  std::map<int32_t, int32_t> kinds;
  // A number without a value gives a null pointer together with S_OK, so the pointer has to be
  // tested and not the result. Otherwise each call makes a new Param whose single reference
  // belongs to the caller. An entry in `kinds` without one in `values` has no effect.
  HRESULT Get(int32_t id, IQVDependency** parameter) const {
    const auto v = values.find(id);
    const auto k = kinds.find(id);
    *parameter = v != values.end() ? new Param(k != kinds.end() ? k->second : 0, v->second) : nullptr;
    return S_OK;
  }
};

// Only the parameter lookup answers; the other getters return E_NOTIMPL and leave their out values
// alone. The text argument of the lookup is ignored.
class Conditions : public qv::ComObject<IQVInitialConditions>, public SParameters {
 public:
  HRESULT GetParameter(int32_t id, const std::wstring&, IQVDependency** parameter) override {
    return Get(id, parameter);
  }
  HRESULT GetDefaultWallCondition(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetParameterValue(int32_t, double*) override { return E_NOTIMPL; }
  HRESULT GetSlot22Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot25Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetAxis(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot32Value(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetChoice(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSolidWallCondition(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot46Flag(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCavitation(IUnknown*,  int16_t*) override { return E_NOTIMPL; }
  HRESULT GetExtraSpecies(IUnknown*,  int16_t*) override { return E_NOTIMPL; }
  HRESULT GetInitialFieldFile(std::wstring*) override { return E_NOTIMPL; }
};

class Condition : public qv::ComObject<IQVBoundaryConditionItem>, public SParameters {
 public:
  // Set by AddCondition and reported by GetKind. It is the kind of the condition, not the
  // constant-or-table kind of its parameters, which sits in `kinds`.
  int32_t kind = 0;
  HRESULT GetParameter(int32_t id, const std::wstring&, IQVDependency** parameter) override {
    return Get(id, parameter);
  }
  HRESULT GetKind(int32_t* out) override { return *out = kind, S_OK; }
  HRESULT GetName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetCoordinateSystemName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetIndex(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot22Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot25Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetAxis(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot32Value(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetChoice(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetDirectionMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot50Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot51Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot52Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot53Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetMovingWall(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetWallVelocityMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetAxisSource(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetAxisNumber(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetAxisNames(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSlot64Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot65Flag(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot69Value(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetSlot79Flag(int16_t*) override { return E_NOTIMPL; }
};

class Items : public qv::ComObject<IQVCollection> {
 public:
  // The collection owns one reference to each item and gives it up in its destructor.
  std::vector<Condition*> items;
  ~Items() override {
    for (Condition* item : items) item->Release();
  }
  HRESULT GetCount(int32_t* count) override { return *count = static_cast<int32_t>(items.size()), S_OK; }
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    *item = nullptr;
    // Positions count from 1: index 1 gives items[0], and with two items both 0 and 3 are refused
    // with a null item.
    if (index < 1 || index > static_cast<int32_t>(items.size())) return E_INVALIDARG;
    *item = items[static_cast<size_t>(index - 1)];
    (*item)->AddRef();
    return S_OK;
  }
};

class WallProject : public FakeProject {
 public:
  // Both objects are born with one reference, which the project holds until its destructor. The
  // getters add another for each caller, so a test may fill the objects directly while the project
  // lives.
  Conditions* conditions = new Conditions;
  Items* boundary = new Items;
  ~WallProject() override {
    conditions->Release();
    boundary->Release();
  }
  HRESULT GetInitialConditions(IQVInitialConditions** out) override {
    conditions->AddRef();
    *out = conditions;
    return S_OK;
  }
  HRESULT GetConditionCollection(int32_t which, IQVCollection** out) override {
    *out = nullptr;
    // Only collection 1 exists here, and any other number gets a null pointer and an error.
    if (which != 1) return E_INVALIDARG;
    boundary->AddRef();
    *out = boundary;
    return S_OK;
  }
  // A boundary condition of `kind` with velocity components.
  void AddCondition(int32_t kind, double x, double y, double z) {
    auto* item = new Condition;
    item->kind = kind;
    item->values = {{100, x}, {101, y}, {102, z}};
    // The new item's only reference passes to the collection, so it is not released here.
    boundary->items.push_back(item);
  }
};

class WallTrefDoc : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
  }
  // Puts a fresh project into the document and returns it without a reference for the caller.
  // Since each call starts with empty conditions, table rows that call it don't inherit items from
  // the row before.
  WallProject* Attach() {
    auto* project = new WallProject;
    project->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project);
    return project;
  }
  CQVPostWallTref* Default() { return doc_->GetDefaultWallTref(); }
  // -1.0 stands for a record that is missing altogether. No value expected in these tests is
  // negative, so it can't be mistaken for a real one.
  double Record(int16_t id) {
    CXYData* data = Default()->parameters.Lookup(id);
    return data != nullptr ? data->constant : -1.0;
  }
};

TEST_F(WallTrefDoc, ADocumentWithoutAProjectHasTheDefaultFeatureAndItsDefaults) {
  ASSERT_NE(Default(), nullptr);
  EXPECT_EQ(Default()->kind, 11);
  EXPECT_TRUE(Default()->name.empty());
  EXPECT_EQ(Record(1032), 293.2);
  // A missing project is no error for the reset: it answers S_OK and leaves the records as they
  // are.
  EXPECT_EQ(doc_->ResetWallTrefDefaults(), S_OK);
  // Nothing to read: every record keeps its value.
  EXPECT_EQ(Record(1032), 293.2);
  EXPECT_EQ(Record(1098), 101325.0);
  EXPECT_EQ(Record(1099), 1.0);
  EXPECT_EQ(Record(1102), 1.0);
  // A document whose feature map was emptied makes the feature again.
  doc_->ReleaseAllFeatures();
  EXPECT_EQ(Default(), nullptr);
  // ReleaseAllFeatures removed the default feature too, and Default() doesn't make a new one. The
  // reset does, and with no project to read from, the record then shows its built-in 293.2.
  doc_->ResetDefaultWallTref(1032, 1);
  ASSERT_NE(Default(), nullptr);
  EXPECT_EQ(Record(1032), 293.2);
}

TEST_F(WallTrefDoc, TheVelocityMagnitudeRecordTakesTheLargestMagnitudeAboveItsFloor) {
  const struct {
    const char* what;
    std::vector<double> initial;  // items 100, 101, 102
    // The number of the one component given as a table instead of a constant. Such a component has
    // no single value, so the magnitude is not formed: {3, 4, 0} with item 101 flagged gives 1e-8,
    // not 5.
    int32_t flaggedItem;          // 0: none
    std::vector<std::vector<double>> conditions;  // kind, x, y, z
    // The initial {3, 4, 0} gives sqrt(9 + 16) = 5. An item {6, 8, 0} has 10 and replaces it,
    // while {1, 1, 0} has about 1.41 and does not. With the items 10 and then 7, both exceed the
    // initial 5 and the later one stands. Kinds 2 and 102 take part; kinds 0 and 3 don't, however
    // large their components.
    double expected;
  } cases[] = {
      {"all three 0", {0, 0, 0}, 0, {}, 1e-8},
      {"one flagged", {3, 4, 0}, 101, {}, 1e-8},
      {"initial magnitude", {3, 4, 0}, 0, {}, 5.0},
      {"a larger type-2 item raises it", {3, 4, 0}, 0, {{2, 6, 8, 0}}, 10.0},
      {"a smaller item does not", {3, 4, 0}, 0, {{2, 1, 1, 0}}, 5.0},
      {"other kinds are not asked", {3, 4, 0}, 0, {{3, 60, 80, 0}, {0, 0, 90, 0}}, 5.0},
      {"the last qualifying item wins", {3, 4, 0}, 0, {{2, 6, 8, 0}, {102, 0, 0, 7}}, 7.0},
      {"above a zero floor", {0, 0, 0}, 0, {{102, 0, 2, 0}}, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WallProject* project = Attach();
    // Items 100, 101 and 102 are the three velocity components, the same numbers that AddCondition
    // uses for a boundary condition.
    for (int i = 0; i < 3; ++i) project->conditions->values[100 + i] = c.initial[static_cast<size_t>(i)];
    if (c.flaggedItem != 0) project->conditions->kinds[c.flaggedItem] = 2;
    // The kind travels as the first double of the row, hence the cast back to an integer.
    for (const auto& k : c.conditions) project->AddCondition(static_cast<int32_t>(k[0]), k[1], k[2], k[3]);
    doc_->ResetDefaultWallTref(1099, -1);
    EXPECT_DOUBLE_EQ(Record(1099), c.expected);
    // The record keeps its own number although its value was worked out from items 100 to 102.
    EXPECT_EQ(Default()->parameters.Lookup(1099)->paramId, 1099);
  }
}

TEST_F(WallTrefDoc, TheOtherRecordsCopyTheirItemUnlessItIsFlagged) {
  WallProject* project = Attach();
  // Item 0 feeds record 1098, item 1 feeds 1032 and item 2 feeds 1102.
  project->conditions->values = {{0, 2e5}, {1, 310.0}, {2, 0.5}};
  project->conditions->kinds[2] = 2;  // item 2 given by a table
  EXPECT_EQ(doc_->ResetWallTrefDefaults(), S_OK);
  EXPECT_EQ(Record(1032), 310.0);
  EXPECT_EQ(Record(1098), 2e5);
  EXPECT_EQ(Record(1102), 1.0);  // flagged: kept
  // 1032 copies a flagged item too, with its table.
  project->conditions->kinds[1] = 2;
  doc_->ResetDefaultWallTref(1032, 1);
  EXPECT_EQ(Default()->parameters.Lookup(1032)->mode, 2);
  // The fake table holds the value at both of its points, so a copied table shows 310 twice.
  EXPECT_EQ(Default()->parameters.Lookup(1032)->yValues, (std::vector<double>{310.0, 310.0}));
}

TEST_F(WallTrefDoc, ARecordIsHandedOutOnlyWhileItsSwitchIsOn) {
  // A non-null start value makes it visible whether the call wrote the pointer at all.
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(doc_->GetWallTrefRecord(1032, nullptr), E_POINTER);
  ASSERT_EQ(doc_->GetWallTrefRecord(1032, &out), S_OK);
  ASSERT_NE(out, nullptr);
  out->Release();
  // 1098 depends on switch 1100, while 1099 and 1102 share switch 1101. Record 1032 has no switch
  // and is always handed out as long as the feature exists.
  const struct {
    LONG id;
    int16_t switchId;
  } gated[] = {{1098, 1100}, {1099, 1101}, {1102, 1101}};
  for (const auto& g : gated) {
    SCOPED_TRACE(g.id);
    EXPECT_EQ(doc_->GetWallTrefRecord(g.id, &out), E_FAIL);
    // `out` still holds the address from the last successful call, so a null here shows that the
    // refusal cleared it.
    EXPECT_EQ(out, nullptr);
    Default()->parameters.Lookup(g.switchId)->put_BoolValue(VARIANT_TRUE);
    ASSERT_EQ(doc_->GetWallTrefRecord(g.id, &out), S_OK);
    out->Release();
    // Switched off again because the next row may use the same switch: 1102 must start closed
    // after 1099 opened 1101.
    Default()->parameters.Lookup(g.switchId)->put_BoolValue(VARIANT_FALSE);
  }
  // A switch is itself a record of the feature but is not handed out.
  EXPECT_EQ(doc_->GetWallTrefRecord(1100, &out), E_FAIL);
  // Unlike the reset, this getter doesn't make a missing feature; it fails.
  doc_->ReleaseAllFeatures();
  EXPECT_EQ(doc_->GetWallTrefRecord(1032, &out), E_FAIL);
}

TEST_F(WallTrefDoc, AnEditedCopyIsStoredWithTheMaskOfWhatChanged) {
  // Bit 1 is for 1032, bit 2 for 1098 or its switch 1100, bit 4 for 1099 and bit 8 for 1102.
  // Switch 1101 governs the last two and so sets 4 + 8 = 12. Several changes are combined: 1032
  // with 1102 gives 1 + 8 = 9.
  const struct {
    const char* what;
    std::vector<int16_t> changed;
    int32_t mask;
  } cases[] = {{"identical", {}, 0},        {"1032", {1032}, 1},  {"1100", {1100}, 2},
               {"1098", {1098}, 2},         {"1101", {1101}, 12}, {"1099", {1099}, 4},
               {"1102", {1102}, 8},         {"1032 and 1102", {1032, 1102}, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* copy = static_cast<CQVPostWallTref*>(Default()->CreateCopy());
    // Each row starts from a copy of what the previous row stored, so adding 1 is a change every
    // time, for the switches as well as for the values.
    for (int16_t id : c.changed) copy->parameters.Lookup(id)->constant += 1.0;
    ASSERT_EQ(doc_->UpdateWallTref(static_cast<IQVPostWallTref*>(copy)), S_OK);
    EXPECT_EQ(doc_->m_lastWallTrefMask, c.mask);
    // The stored feature took every record of the copy.
    EXPECT_FALSE(Default()->parameters.Lookup(1032)->Differs(*copy->parameters.Lookup(1032)));
    // The document keeps an object of its own and not the caller's, so releasing the copy leaves
    // the stored feature intact.
    EXPECT_NE(Default(), copy);
    copy->Release();
  }
  // A record missing on one side counts as changed.
  auto* copy = static_cast<CQVPostWallTref*>(Default()->CreateCopy());
  copy->parameters.RemoveAll();
  ASSERT_EQ(doc_->UpdateWallTref(static_cast<IQVPostWallTref*>(copy)), S_OK);
  // With no records in the copy all four groups count as changed: 1 + 2 + 4 + 8 = 15.
  EXPECT_EQ(doc_->m_lastWallTrefMask, 15);
  copy->Release();
  // Without a stored predecessor: 15, and the feature is stored.
  CQVPostWallTref* other = CreatePostFeature<CQVPostWallTref>();
  // The identifier is the key in the map of kind 11. The default feature is stored under another
  // one, so the update finds nothing to compare with.
  other->identifier = L"Other";
  ASSERT_EQ(doc_->UpdateWallTref(static_cast<IQVPostWallTref*>(other)), S_OK);
  EXPECT_EQ(doc_->m_lastWallTrefMask, 15);
  CQVPostPlot* stored = nullptr;
  EXPECT_TRUE(doc_->MapOfKind(11)->Lookup(L"Other", &stored));
  other->Release();
  EXPECT_EQ(doc_->UpdateWallTref(nullptr), E_POINTER);
  // The busy count must be back at 0 after every path above, the refused null included, or later
  // commands would find the document busy.
  EXPECT_EQ(doc_->m_busy, 0);
}

}  // namespace
}  // namespace qvtest
