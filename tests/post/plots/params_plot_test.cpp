// The surface and volume parameters (kinds 2 and 3): the item lists rebuilt
// from the calculation's records with the zero-area rules, the column and
// integral titles, the values handed out, the stream at 302 and in its
// older layouts, the copy, the record conversion; and the calculator list
// of the parameter features (methods 38 to 43).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/hex_bytes.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CVariantArray.h"
#include "post/plots/params_test_support.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/register_post_typelib.h"

namespace qvtest {
namespace {

using Params = std::unique_ptr<CQVPostParamsPlot, Releaser>;
// Each feature starts as kind 2; tests that need volume parameters set kind 3 themselves or use
// that kind's factory.
Params MakeParams() { return Params(CreatePostFeature<CQVPostParamsPlot>()); }

// Takes over the string: the text is copied first and the BSTR freed after, so the caller must not
// use or free it again.
std::wstring TextOf(BSTR b) {
  std::wstring s = qv::bstr_to_wstring(b);
  SysFreeString(b);
  return s;
}

// The texts of a variant array handed out as IDispatch (released here).
std::vector<std::wstring> TextsOf(IDispatch* array) {
  // A null array gives an empty list, so a test that must tell null from empty has to check the
  // pointer itself.
  std::vector<std::wstring> out;
  if (array == nullptr) return out;
  auto* texts = static_cast<IQVVariantArray*>(array);
  LONG count = 0;
  texts->get_Count(&count);
  // Items are numbered from 1 to the count inclusive.
  for (LONG i = 1; i <= count; ++i) {
    BSTR item = nullptr;
    texts->get_Item(LongArg(i), &item);
    out.push_back(TextOf(item));
  }
  // Gives back the caller's reference, so the pointer passed in must not be used afterwards.
  array->Release();
  return out;
}

// Builds a valid record with the value in scalars[2] and the area or volume measure in scalars[3].
// Other entries keep their defaults unless a test fills them.
SParamResultRecord Record(int32_t key, bool local, bool vector, double value, double measure,
                          const wchar_t* name = L"P") {
  SParamResultRecord r;
  r.keyA = key;
  // The second key differs from the first, so a list item that mixed up the two would be noticed:
  // key 2 gives 20.
  r.keyB = key * 10;
  r.valid = 1;
  r.isLocal = local ? 1 : 0;
  r.isVector = vector ? 1 : 0;
  r.unitCategory = 1;
  r.paramName = name;
  r.scalars[2] = value;
  r.scalars[3] = measure;
  return r;
}

// A calculation object with these records (none: no results at all).
CParamsDataView* Calculator(std::vector<SParamResultRecord> records, bool hasResults = true) {
  CParamsDataView* view = CParamsDataView::CreateObject();
  // The flag is set apart from the records, so a test can have records in an object that says it
  // has no results.
  view->hasResults = hasResults;
  view->results = std::move(records);
  return view;
}

// Compares lists by their first key, in list order.
std::vector<int32_t> KeysOf(const std::vector<std::unique_ptr<CParamItem>>& items) {
  std::vector<int32_t> keys;
  for (const auto& item : items) keys.push_back(item->keyA);
  return keys;
}

TEST_F(PlotTest, ParametersFeaturesStartWithTheirDefaultsAndAnswerTheirLevels) {
  Params surface = MakeParams();
  EXPECT_EQ(surface->kind, 2);
  EXPECT_EQ(surface->showTable, 0);
  EXPECT_EQ(surface->localColumnCount, 0);
  Params volume(static_cast<CQVPostParamsPlot*>(CDoc::FactoryOfKind(3)()));
  EXPECT_EQ(volume->kind, 3);
  Params fromFactory(static_cast<CQVPostParamsPlot*>(CDoc::FactoryOfKind(2)()));
  EXPECT_EQ(fromFactory->kind, 2);
  IUnknown* main = surface->GetMainUnknown();
  for (const IID* iid : {&IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostRefPlot, &IID_IQVPostParamsBase,
                         &IID_IQVPostParamsPlot}) {
    IUnknown* got = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, reinterpret_cast<void**>(&got)), S_OK);
    // Each of these interfaces is reached at the same address, so one pointer serves for the whole
    // chain of levels.
    EXPECT_EQ(got, main);
    got->Release();
  }
  // The queries and their releases balance, leaving the one reference held by the smart pointer.
  EXPECT_EQ(surface->refCount, 1u);
}

TEST_F(PlotTest, TheItemListsKeepWhatHasAnAreaOrAValue) {
  // Above zero, yet small enough that the lists treat it as nothing.
  const double tiny = 1e-17;
  Params p = MakeParams();
  p->AddCalculator(Calculator({
      Record(1, true, false, 5.0, 0.5),      // local scalar: 1 column
      Record(2, true, true, 5.0, -0.5),      // local vector, negative measure counts: 4 columns
      Record(3, true, false, 5.0, tiny),     // local without area: dropped
      Record(4, false, false, 2.0, 0.0),     // integral with a value: kept
      Record(5, false, false, 0.0, 1.0),     // integral with an area: kept
      Record(6, false, false, tiny, tiny),   // integral of nothing: dropped
      Record(7, false, false, -3.0, 0.0),    // a negative value is not above zero: dropped
  }));
  // A stale number shows that the count is worked out anew and not added to.
  p->localColumnCount = 99;
  p->BuildParameterLists();
  // Local items need a measure whose size is more than nothing, whatever its sign: -0.5 keeps
  // record 2, while 1e-17 drops record 3.
  EXPECT_EQ(KeysOf(p->localItems), (std::vector<int32_t>{1, 2}));
  // An integral stays if either its value or its measure counts. Record 4 has the value 2, record
  // 5 the measure 1. Record 7 has no measure, and its value -3 is not above zero.
  EXPECT_EQ(KeysOf(p->integralItems), (std::vector<int32_t>{4, 5}));
  // One column for the scalar of record 1 and four for the vector of record 2 make five.
  EXPECT_EQ(p->localColumnCount, 5);
  EXPECT_EQ(p->localItems[1]->keyB, 20);
  EXPECT_EQ(p->integralItems[0]->isIntegral, 1);
  EXPECT_EQ(p->localItems[0]->isIntegral, 0);
  LONG items = 0, columns = 0, integrals = 0;
  EXPECT_EQ(p->GetListSizes(&items, &columns), S_OK);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(columns, 5);
  EXPECT_EQ(p->GetIntegralCount(&integrals), S_OK);
  EXPECT_EQ(integrals, 2);
}

TEST_F(PlotTest, TheListsComeFromTheFirstCalculatorWithRecordsElseTheLast) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, std::vector<int32_t>>> calculators;  // has results, record keys
    std::vector<int32_t> localKeys;
  } cases[] = {
      {"none", {}, {}},
      {"the first with records", {{true, {}}, {false, {1}}, {true, {2}}, {true, {3}}}, {2}},
      {"none with records: the last, empty", {{true, {}}, {true, {}}}, {}},
      {"the last without results", {{false, {4}}}, {}},
  };
  // In the second case the first object has no records, the one with key 1 has no results, and the
  // one with key 2 is taken, so key 3 never enters the list. Lists of several objects are not
  // merged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p = MakeParams();
    for (const auto& [has, keys] : c.calculators) {
      std::vector<SParamResultRecord> records;
      for (int32_t key : keys) records.push_back(Record(key, true, false, 1.0, 1.0));
      p->AddCalculator(Calculator(records, has));
    }
    // Left in place, this item would show up as an extra key, even in the case without
    // calculators.
    p->localItems.push_back(std::make_unique<CParamItem>());  // an old list is always emptied
    p->BuildParameterLists();
    EXPECT_EQ(KeysOf(p->localItems), c.localKeys);
    EXPECT_TRUE(p->integralItems.empty());
  }
}

TEST_F(PlotTest, ItemsTakeTheUnitNameOfTheDocument) {
  CDoc* doc = doc_ = MakeDocInFolder();
  Params p = MakeParams();
  // The unit name comes from the document, so it has to be attached before the lists are built.
  p->SetDoc(doc);
  SParamResultRecord r = Record(1, true, false, 1.0, 1.0, L"Pressure");
  r.unitCategory = 3;
  p->AddCalculator(Calculator({r}));
  p->BuildParameterLists();
  ASSERT_EQ(p->localItems.size(), 1u);
  // Compared with the document's own answer for category 3, so the test doesn't depend on which
  // unit that is.
  EXPECT_EQ(p->localItems[0]->unitName, doc->GetUnitNameText(3));
  EXPECT_EQ(p->localItems[0]->unitCategory, 3);
  EXPECT_EQ(p->localItems[0]->paramName, L"Pressure");
}

TEST_F(PlotTest, ColumnAndIntegralTitlesNameTheParameterItsComponentAndUnit) {
  Params p = MakeParams();
  auto item = std::make_unique<CParamItem>();
  item->paramName = L"Velocity";
  item->unitName = L"m/s";
  // Titles are made from the list items alone; this test adds no calculator.
  p->localItems.push_back(std::move(item));
  item = std::make_unique<CParamItem>();
  item->paramName = L"Mass Flow";
  item->unitName = L"kg/s";
  p->integralItems.push_back(std::move(item));
  // Items count from 1. Component 0 gives the plain name and 1 to 3 put X, Y or Z before it; item
  // 0, item 2 and component 4 fall outside and give no text.
  const struct {
    LONG item, component;
    HRESULT hr;
    const wchar_t* title;  // null: no text
  } cases[] = {
      {1, 0, S_OK, L"Velocity [m/s]"},   {1, 1, S_OK, L"X Velocity [m/s]"}, {1, 2, S_OK, L"Y Velocity [m/s]"},
      {1, 3, S_OK, L"Z Velocity [m/s]"}, {0, 0, S_FALSE, nullptr},          {2, 0, S_FALSE, nullptr},
      {1, 4, S_FALSE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.item << "," << c.component);
    BSTR title = qv::bstr_from_wstring(L"old");
    BSTR old = title;
    EXPECT_EQ(p->GetColumnTitle(c.item, c.component, &title), c.hr);
    // The method writes over the pointer without freeing the earlier string, so the test keeps
    // that string's address and frees it here.
    SysFreeString(old);
    // On failure the pointer is set to null and does not keep the old string, so a caller may free
    // it without checking the result.
    if (c.title == nullptr) EXPECT_EQ(title, nullptr);
    else EXPECT_EQ(TextOf(title), c.title);
  }
  BSTR title = nullptr;
  EXPECT_EQ(p->GetIntegralTitle(1, &title), S_OK);
  EXPECT_EQ(TextOf(title), L"Mass Flow [kg/s]");
  EXPECT_EQ(p->GetIntegralTitle(2, &title), S_FALSE);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(p->GetColumnTitle(1, 0, nullptr), E_POINTER);
}

TEST_F(PlotTest, LocalColumnsFollowTheRecordAndAnswerOneWithoutIt) {
  Params p = MakeParams();
  LONG columns = 0;
  p->localItems.push_back(std::make_unique<CParamItem>());
  // Without a record the answer is S_FALSE, but the count is still written as 1, so a caller that
  // ignores the result lays out one column.
  EXPECT_EQ(p->GetLocalColumns(1, &columns), S_FALSE);  // no calculators
  EXPECT_EQ(columns, 1);
  SParamResultRecord vector = Record(1, true, true, 1.0, 1.0);
  SParamResultRecord invalid = Record(2, true, true, 1.0, 1.0);
  invalid.valid = 0;
  p->AddCalculator(Calculator({vector, invalid}));
  p->BuildParameterLists();
  // An invalid record still gets its place in the list; validity is looked at when its columns are
  // asked for.
  ASSERT_EQ(p->localItems.size(), 2u);
  EXPECT_EQ(p->GetLocalColumns(1, &columns), S_OK);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(p->GetLocalColumns(2, &columns), S_FALSE);  // not valid
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(p->GetLocalColumns(3, &columns), S_FALSE);
  // A null pointer is reported as E_POINTER even though item 1 exists.
  EXPECT_EQ(p->GetLocalColumns(1, nullptr), E_POINTER);
}

TEST_F(PlotTest, IntegralValuesGiveValueComponentsAndMeasureInTheirUnits) {
  CDoc* doc = doc_ = MakeDocInFolder();
  for (int32_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    Params p = MakeParams();
    p->SetDoc(doc);
    // Set before the lists and values are asked for, since the kind decides the unit of the
    // measure.
    p->kind = kind;
    SParamResultRecord vector = Record(1, false, true, 12.5, 0.25);
    // Group 2 holds the components that go with scalars[2], the value that the integral reports.
    vector.groups[2][0] = 1.0;  // the value kind 3's components
    vector.groups[2][1] = 2.0;
    vector.groups[2][2] = 3.0;
    SParamResultRecord scalar = Record(2, false, false, 7.0, 0.0);
    SParamResultRecord invalid = Record(3, false, false, 7.0, 1.0);
    // Its measure of 1 brings it into the list, but asking for its values fails below.
    invalid.valid = 0;
    p->AddCalculator(Calculator({vector, scalar, invalid}));
    p->BuildParameterLists();
    ASSERT_EQ(p->integralItems.size(), 3u);
    auto f = [&](double v, int32_t category) { return doc->FormatValueText(v, category, true); };
    // The measure is formatted in category 26 for kind 3 and category 3 for kind 2, while the
    // value and its components use the record's own category 1.
    const int32_t measure = kind == 3 ? 26 : 3;
    IDispatch* values = nullptr;
    ASSERT_EQ(p->GetIntegralValues(1, 1, &values), S_OK);
    // A row has five places: the value, its three components, then the measure.
    EXPECT_EQ(TextsOf(values), (std::vector<std::wstring>{f(12.5, 1), f(1.0, 1), f(2.0, 1), f(3.0, 1),
                                                          f(0.25, measure)}));
    ASSERT_EQ(p->GetIntegralValues(1, 2, &values), S_OK);
    // A scalar keeps the same five places, with empty texts for the components. The measure of 0
    // is left empty too and not written as a zero.
    EXPECT_EQ(TextsOf(values), (std::vector<std::wstring>{f(7.0, 1), L"", L"", L"", L""}));
    // The pointer still holds the address of an array already released, so it is cleared before
    // the failing calls, which must leave it null.
    values = nullptr;
    EXPECT_EQ(p->GetIntegralValues(1, 3, &values), S_FALSE);
    // The first argument picks the calculator and the second the integral, both from 1. Here
    // calculator 2 does not exist.
    EXPECT_EQ(p->GetIntegralValues(2, 1, &values), S_FALSE);
    EXPECT_EQ(p->GetIntegralValues(1, 4, &values), S_FALSE);
    EXPECT_EQ(values, nullptr);
  }
}

TEST_F(PlotTest, LocalValuesTakeTheAskedComponentOfAVector) {
  Params p = MakeParams();
  SParamResultRecord r = Record(1, true, true, 0.0, 2.0);
  // Gives 10, 11, 12, 2, 14 and 15: the fourth is set back to the measure, which the list rules
  // look at.
  for (int k = 0; k < 6; ++k) r.scalars[k] = 10.0 + k;
  r.scalars[3] = 2.0;
  // The digits tell where a number came from: group 1, component 1 holds 201. There are four
  // groups for six scalars, so two scalars have no components.
  for (int g = 0; g < 4; ++g)
    for (int c = 0; c < 3; ++c) r.groups[g][c] = 100.0 * (g + 1) + c;
  p->AddCalculator(Calculator({r}));
  p->BuildParameterLists();
  // No document is attached in this test, so the expected texts are in the plain std::to_wstring
  // form, without units.
  auto t = [](double v) { return std::to_wstring(v); };
  IDispatch* values = nullptr;
  ASSERT_EQ(p->GetLocalValues(1, 1, 0, &values), S_OK);  // the magnitudes
  EXPECT_EQ(TextsOf(values), (std::vector<std::wstring>{t(10), t(11), t(12), t(2), t(14), t(15)}));
  // The second component of kinds 1, 2, 3 and 5; kinds 4 and 6 have none.
  ASSERT_EQ(p->GetLocalValues(1, 1, 2, &values), S_OK);
  // Component 2 is index 1 in each group, giving 101, 201, 301 and 401. The places without
  // components keep their scalars, 2 and 15.
  EXPECT_EQ(TextsOf(values), (std::vector<std::wstring>{t(101), t(201), t(301), t(2), t(401), t(15)}));
  EXPECT_EQ(p->GetLocalValues(1, 2, 0, &values), S_FALSE);
  EXPECT_EQ(p->GetLocalValues(1, 1, 0, nullptr), E_POINTER);
}

// ---------------------------------------------------------------- storage

Params FilledParams() {
  Params p = MakeParams();
  p->kind = 3;
  p->name = L"Volume Parameters 1";
  p->showTable = -1;
  CRefItem* item = CRefItem::CreateObject();
  item->entityKey = L"Body1";
  item->refType = qvRefSolidBody;
  p->references.Add(item);
  p->AddCalculator(Calculator({Record(1, true, false, 1.0, 1.0)}));
  p->BuildParameterLists();
  // The list just built has one scalar column, so 5 differs from a recount. The copy test can thus
  // tell a copied number from one worked out again.
  p->localColumnCount = 5;
  return p;
}

// The base and the references of `p` as its stream holds them.
std::vector<uint8_t> BaseAndReferences(CQVPostParamsPlot& p) {
  // Called level by level, so that the tests can put the versions and flags of the derived part
  // around these bytes themselves.
  std::vector<uint8_t> out;
  CArchive ar(out);
  p.CQVPostPlot::Serialize(ar);
  p.references.Serialize(ar);
  return out;
}

TEST_F(PlotTest, TheParametersStreamAt302HoldsTheBaseThenTheDataPartAndTheTableFlag) {
  Params p = FilledParams();
  RecordBytes expected;
  // Two versions open the stream. The base and the references follow, then the data part's own
  // version and the table flag.
  expected.i32(302).i32(302).append(BaseAndReferences(*p)).i32(302).i32(-1);
  EXPECT_EQ(hex_text(store(*p)), hex_text(expected.bytes));
  Params loaded = MakeParams();
  loaded->AddCalculator(Calculator({}));
  ASSERT_TRUE(load_all(*loaded, expected.bytes));
  // The feature was created as kind 2, so 3 can only come from the stream.
  EXPECT_EQ(loaded->kind, 3);  // the base's stored kind
  EXPECT_EQ(loaded->showTable, -1);
  EXPECT_EQ(loaded->references.GetSize(), 1);
  EXPECT_EQ(hex_text(store(*loaded)), hex_text(expected.bytes));
  EXPECT_EQ(loaded->Calculators().size(), 1u);  // the list is not stored: a load leaves it
}

TEST_F(PlotTest, OlderParametersStreamsReadTheirLayouts) {
  Params source = FilledParams();
  // The same bytes serve for each version, so differences in the loaded feature come from the
  // version and the words after the references.
  const std::vector<uint8_t> body = BaseAndReferences(*source);  // of kind 3
  const struct {
    int32_t version;
    bool dataWord, showTable;
    int32_t kind;
  } cases[] = {{116, false, false, 2}, {117, false, false, 3}, {140, true, false, 3}, {259, true, true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    RecordBytes b;
    b.i32(c.version).i32(0).append(body);
    // Present at 140 and 259 but not at 116 or 117. At 259 the table flag comes after it, so
    // skipping this word would make 7 the flag.
    if (c.dataWord) b.i32(7);
    if (c.showTable) b.i32(1);
    Params loaded = MakeParams();
    ASSERT_TRUE(load_all(*loaded, b.bytes));
    EXPECT_EQ(loaded->kind, c.kind);
    EXPECT_EQ(loaded->showTable, c.showTable ? 1 : 0);
    EXPECT_EQ(loaded->references.GetSize(), 1);
  }
}

TEST_F(PlotTest, AParametersCopyTakesTheCountsButNoResults) {
  Params source = FilledParams();
  Params copy(static_cast<CQVPostParamsPlot*>(source->CreateCopy()));
  EXPECT_EQ(copy->kind, 3);
  EXPECT_EQ(copy->showTable, -1);
  // The column count is copied while the items it counted are not, so a copy has 5 columns noted
  // and an empty list until its lists are built.
  EXPECT_EQ(copy->localColumnCount, 5);
  EXPECT_TRUE(copy->localItems.empty());
  EXPECT_TRUE(copy->Calculators().empty());
  // Equal bytes despite the missing lists and calculators, because neither is stored.
  EXPECT_EQ(hex_text(store(*copy)), hex_text(store(*source)));
}

TEST_F(PlotTest, AStoredSurfaceParametersRecordConverts) {
  TSurfaceParametersData record;
  record.order = 2;
  record.name = L"Surface Parameters 2";
  record.title = L"Inlet";
  record.coordSysId = L"cs";
  TSurfaceData face;
  face.displayName = L"Face<3>";
  face.number = 3;
  face.tag = 1;
  // The map key, not the display name, becomes the reference's entity key.
  record.surfaces.SetAt(L"face key", face);
  Params p = MakeParams();
  // Both fields differ from what the checks could find by chance: the conversion resets showTable
  // to 0 but leaves interpolateResults as it was.
  p->showTable = 1;
  p->interpolateResults = 0;
  p->AssignFromRecord(record);
  EXPECT_EQ(p->order, 2);
  EXPECT_EQ(p->name, L"Surface Parameters 2");
  EXPECT_EQ(p->title, L"Inlet");
  EXPECT_EQ(p->coordSysId, L"cs");
  EXPECT_EQ(p->showTable, 0);
  EXPECT_EQ(p->interpolateResults, 0);  // not the record's
  ASSERT_EQ(p->references.GetSize(), 1);
  EXPECT_EQ(p->references[0]->entityKey, L"face key");
  EXPECT_EQ(p->references[0]->refType, qvRefFace);
  EXPECT_EQ(p->references[0]->number, 3);
}

// -------------------------------------------------------- calculator list

TEST_F(PlotTest, CalculatorsAreFetchedAndDescribedByTheirOneBasedPlace) {
  CDoc* doc = doc_ = MakeDoc();
  FakeProject* project = MakeProject();
  // Starts with results that don't depend on time, so the text beside the name is the iteration
  // number; the flag is switched further down.
  project->transient = 0;
  doc->SetProject(project);
  Params p = MakeParams();
  p->SetDoc(doc);
  CParamsDataView* first = Calculator({});
  first->name = L"r1.fld";
  first->iteration = 150;
  first->time = 2.5;
  p->AddCalculator(first);
  LONG count = 0;
  EXPECT_EQ(p->GetCalculatorCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  // A marker address that is never followed. It shows that a refused place leaves the caller's
  // pointer as it was, unlike GetColumnTitle, which sets it to null.
  IDispatch* out = reinterpret_cast<IDispatch*>(0x1);
  for (LONG bad : {0, 2}) EXPECT_EQ(p->GetCalculator(bad, &out), S_FALSE);
  EXPECT_EQ(out, reinterpret_cast<IDispatch*>(0x1));  // untouched
  ASSERT_EQ(p->GetCalculator(1, &out), S_OK);
  // The object is handed out through its IPostParamValue side, so the cast goes by way of that
  // interface to get the address to compare.
  EXPECT_EQ(out, static_cast<IDispatch*>(static_cast<IPostParamValue*>(first)));
  // GetCalculator hands out a counted reference, which the caller has to release.
  out->Release();
  BSTR name = nullptr, value = nullptr;
  ASSERT_EQ(p->GetCalculatorTexts(1, &name, &value), S_OK);
  EXPECT_EQ(TextOf(name), L"r1.fld");
  EXPECT_EQ(TextOf(value), L"150");  // the document has no calculation results
  // Time-dependent results give the time in the time unit.
  project->transient = 1;
  // The same calculator now answers with its time, 2.5, instead of iteration 150; the choice is
  // made at each call and not when the calculator is added.
  ASSERT_EQ(p->GetCalculatorTexts(1, &name, &value), S_OK);
  SysFreeString(name);
  BSTR time = nullptr;
  // The expected text comes from the document's own formatting in category 22, so the test holds
  // whatever the time unit is.
  doc->FormatValue(2.5, 22, 1, 0, &time);
  EXPECT_EQ(TextOf(value), TextOf(time));
  EXPECT_EQ(p->GetCalculatorTexts(2, &name, &value), S_FALSE);
  EXPECT_EQ(p->GetCalculatorTexts(1, nullptr, &value), E_POINTER);
  EXPECT_EQ(p->GetCalculatorCount(nullptr), E_POINTER);
  EXPECT_EQ(p->GetCalculator(1, nullptr), E_POINTER);
}

TEST_F(PlotTest, SetCalculatorsReplacesTheListFromTheResultsFiles) {
  Params p = MakeParams();
  CParamsDataView* held = Calculator({});
  // Without this reference the object could be gone once the list lets go of it, and its count
  // could not be read.
  held->AddRef();  // the test's own reference
  p->AddCalculator(held);
  FakeResultsFiles files;
  files.items = {{L"a.fld", 10, 0.5}, {L"b.fld", 20, 1.5}};
  ASSERT_EQ(p->SetCalculators(&files), S_OK);
  // The list and the test held one reference each, so 2 falls to 1 when the list is replaced.
  EXPECT_EQ(held->refCount, 1u);  // the list released its reference
  ASSERT_EQ(p->Calculators().size(), 2u);
  EXPECT_EQ(p->Calculators()[1]->name, L"b.fld");
  EXPECT_EQ(p->Calculators()[1]->iteration, 20);
  EXPECT_EQ(p->Calculators()[1]->time, 1.5);
  EXPECT_NE(dynamic_cast<CParamsDataView*>(p->Calculators()[0]), nullptr);
  IDispatch* names = nullptr;
  IDispatch* values = nullptr;
  ASSERT_EQ(p->GetAllCalculatorTexts(&names, &values), S_OK);
  EXPECT_EQ(TextsOf(names), (std::vector<std::wstring>{L"a.fld", L"b.fld"}));
  // The values are iteration numbers here, not the times 0.5 and 1.5; no project with
  // time-dependent results is attached.
  EXPECT_EQ(TextsOf(values), (std::vector<std::wstring>{L"10", L"20"}));
  // Anything but a results-file list changes nothing.
  FakeParameterSet notAList;
  // A wrong object gives E_FAIL and null gives E_POINTER. In both cases the two calculators stay,
  // so the argument has to be checked before the old list is dropped.
  EXPECT_EQ(p->SetCalculators(&notAList), E_FAIL);
  EXPECT_EQ(p->SetCalculators(nullptr), E_POINTER);
  EXPECT_EQ(p->Calculators().size(), 2u);
  // An empty list empties it.
  files.items.clear();
  ASSERT_EQ(p->SetCalculators(&files), S_OK);
  EXPECT_TRUE(p->Calculators().empty());
  // With no calculators the call still succeeds and both arrays are empty.
  ASSERT_EQ(p->GetAllCalculatorTexts(&names, &values), S_OK);
  EXPECT_TRUE(TextsOf(names).empty());
  EXPECT_TRUE(TextsOf(values).empty());
  EXPECT_EQ(p->GetAllCalculatorTexts(nullptr, &values), E_POINTER);
  // Removing from a list that is already empty answers S_OK.
  EXPECT_EQ(p->RemoveAllCalculators(), S_OK);
  // Gives back the reference taken at the start, the last one left.
  held->Release();
}

TEST_F(PlotTest, ParametersMethodsAreReachedByNameThroughThePostTypeLibrary) {
  // Names are looked up through the type library, so it must be registered before the first
  // lookup.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  Params p = MakeParams();
  IDispatch* main = static_cast<IQVPostParamsPlot*>(p.get());
  const struct {
    std::u16string name;
    DISPID id;
  } names[] = {{u"GetCalculatorCount", 38}, {u"GetAllCalculatorTexts", 42}, {u"GetLocalColumns", 44},
               {u"GetColumnTitle", 47},     {u"GetLocalValues", 50},        {u"PutShowTable", 52}};
  // Callers may hold these numbers, so a method that moves to another number breaks them even if
  // its name stays.
  for (const auto& n : names) EXPECT_EQ(DispidOf(main, n.name), n.id) << std::string(n.name.begin(), n.name.end());
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  // VARIANT_TRUE is -1, and the feature keeps that number as it is.
  flag.boolVal = VARIANT_TRUE;
  VARIANT result;
  ASSERT_EQ(CallByName(main, u"PutShowTable", {flag}, &result), S_OK);
  EXPECT_EQ(p->showTable, -1);
  ASSERT_EQ(CallByName(main, u"GetCalculatorCount", {}, &result), S_OK);
  // The count is the method's output argument in C++, but a caller by name receives it as the
  // result, a 32-bit integer.
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
}

}  // namespace
}  // namespace qvtest
