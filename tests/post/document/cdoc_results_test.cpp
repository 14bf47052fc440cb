// The results access slots of the post document: out pointers first, the
// answers while nothing is loaded, after a load of results and of a mesh
// file, the library's objects, the parameter ranges, and unloading.
#include <algorithm>
#include <cmath>

#include "common/results/fieldviewer_objects.h"
#include "post/document/results_fixture.h"

namespace {

using qvtest::ResultsDocTest;

// Holds no expected result, since each table stands for a single answer: E_POINTER for the first
// and S_FALSE for the second. A slot that answers otherwise does not belong in either.
struct SCall {
  const char* what;
  HRESULT (*call)(CDoc*);
};

// Every slot with a null out pointer.
const SCall kNullOuts[] = {
    {"LoadLatestGoals", [](CDoc* d) { return d->LoadLatestGoals(nullptr); }},
    {"LoadLatestResults", [](CDoc* d) { return d->LoadLatestResults(0, nullptr); }},
    {"GetGoalsManager", [](CDoc* d) { return d->GetGoalsManager(nullptr); }},
    {"IsResultsLoaded", [](CDoc* d) { return d->IsResultsLoaded(nullptr); }},
    {"GetResultsKind", [](CDoc* d) { return d->GetResultsKind(nullptr); }},
    {"GetLoadedIteration", [](CDoc* d) { return d->GetLoadedIteration(nullptr); }},
    {"GetLoadedTime", [](CDoc* d) { return d->GetLoadedTime(nullptr); }},
    {"GetWarningsText", [](CDoc* d) { return d->GetWarningsText(nullptr); }},
    {"GetMeshDims", [](CDoc* d) { LONG x, y; return d->GetMeshDims(&x, &y, nullptr); }},
    {"GetResultsInt81", [](CDoc* d) { return d->GetResultsInt81(nullptr); }},
    {"GetResultsInt83", [](CDoc* d) { return d->GetResultsInt83(nullptr); }},
    {"GetResultsInt84", [](CDoc* d) { return d->GetResultsInt84(nullptr); }},
    {"GetResultsInt82", [](CDoc* d) { return d->GetResultsInt82(nullptr); }},
    {"GetResultsInt88", [](CDoc* d) { return d->GetResultsInt88(nullptr); }},
    {"GetResultsInt85", [](CDoc* d) { return d->GetResultsInt85(nullptr); }},
    {"GetParameterRanges", [](CDoc* d) { VARIANT a, b; return d->GetParameterRanges(&a, &b, nullptr, nullptr); }},
    {"GetPostGoals", [](CDoc* d) { return d->GetPostGoals(nullptr); }},
    {"GetVisualizationParameters", [](CDoc* d) { return d->GetVisualizationParameters(nullptr); }},
    {"GetResultsFiles", [](CDoc* d) { return d->GetResultsFiles(0, nullptr); }},
    {"CreateResultsInfo", [](CDoc* d) { return d->CreateResultsInfo(nullptr); }},
    {"LoadResults", [](CDoc* d) { return d->LoadResults(nullptr); }},
    {"GetLastCPUTime", [](CDoc* d) { return d->GetLastCPUTime(nullptr); }},
    {"GetParticleParameterCount", [](CDoc* d) { return d->GetParticleParameterCount(nullptr); }},
    {"GetParticleParameterName", [](CDoc* d) { return d->GetParticleParameterName(0, nullptr); }},
};

// The slots that need loaded results, with nothing loaded.
const SCall kNeedResults[] = {
    {"GetLoadedIteration", [](CDoc* d) { LONG v = -3; const HRESULT hr = d->GetLoadedIteration(&v); return v == -3 ? hr : E_FAIL; }},
    {"GetLoadedTime", [](CDoc* d) { double v = -3; const HRESULT hr = d->GetLoadedTime(&v); return v == -3 ? hr : E_FAIL; }},
    {"GetWarningsText", [](CDoc* d) { BSTR t = nullptr; return d->GetWarningsText(&t); }},
    {"GetMeshDims", [](CDoc* d) { LONG x, y, z; return d->GetMeshDims(&x, &y, &z); }},
    {"GetResultsInt81", [](CDoc* d) { LONG v; return d->GetResultsInt81(&v); }},
    {"GetResultsInt88", [](CDoc* d) { LONG v; return d->GetResultsInt88(&v); }},
    {"GetParameterRanges",
     [](CDoc* d) { VARIANT a, b, c; VARIANT_BOOL f; return d->GetParameterRanges(&a, &b, &c, &f); }},
    {"GetPostGoals", [](CDoc* d) { IDispatch* g = nullptr; return d->GetPostGoals(&g); }},
};

class DocResultsTest : public ResultsDocTest {};

// Runs while nothing is loaded, which makes the order of the checks visible. GetLoadedIteration
// would answer S_FALSE in this state, but the null pointer has to be noticed first.
TEST_F(DocResultsTest, OutPointersAreCheckedFirst) {
  for (const SCall& c : kNullOuts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(doc_), E_POINTER);
  }
}

TEST_F(DocResultsTest, WithNothingLoadedTheResultsSlotsAnswerFalse) {
  // The rows for iteration and time also turn a changed out value into E_FAIL, so they fail if the
  // slot writes anything while it answers S_FALSE.
  for (const SCall& c : kNeedResults) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(doc_), S_FALSE);
  }
  VARIANT_BOOL loaded = 1;
  LONG kind = -1;
  EXPECT_EQ(doc_->IsResultsLoaded(&loaded), S_OK);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(doc_->GetResultsKind(&kind), S_OK);
  EXPECT_EQ(kind, 0);
  BSTR name = nullptr;
  // With no parameters loaded even index 0 is out of range, and a negative index gets the same
  // answer.
  EXPECT_EQ(doc_->GetParticleParameterName(0, &name), E_INVALIDARG);
  EXPECT_EQ(doc_->GetParticleParameterName(-1, &name), E_INVALIDARG);
}

TEST_F(DocResultsTest, LoadedResultsAnswerFromTheLibrary) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  LONG kind = 0, nx = 0, ny = 0, nz = 0, value = -1;
  EXPECT_EQ(doc_->GetResultsKind(&kind), S_OK);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(doc_->GetMeshDims(&nx, &ny, &nz), S_OK);
  int32_t n[3] = {};
  // Asks the library directly, so the test compares two routes to the same numbers and does not
  // depend on the dimensions of the sample file.
  link_->get_MESH_DIM(&n[0], &n[1], &n[2]);
  EXPECT_EQ(nx, n[0]);
  EXPECT_EQ(ny, n[1]);
  EXPECT_EQ(nz, n[2]);
  // Guards against an empty agreement: if both routes gave 0, the three comparisons above would
  // pass as well.
  EXPECT_GT(nx * ny * nz, 0);
  EXPECT_EQ(doc_->GetResultsInt81(&value), S_OK);
  EXPECT_EQ(value, link_->get_v_int_arr(81));
  EXPECT_EQ(doc_->GetResultsInt85(&value), S_OK);
  EXPECT_EQ(value, link_->get_v_int_arr(85));

  IDispatch* object = nullptr;
  EXPECT_EQ(doc_->GetVisualizationParameters(&object), S_OK);
  ASSERT_NE(object, nullptr);
  // Each object is handed out with a reference for the caller, which is given back at once because
  // just its existence is tested.
  object->Release();
  EXPECT_EQ(doc_->GetGoalsManager(&object), S_OK);
  ASSERT_NE(object, nullptr);
  object->Release();
}

TEST_F(DocResultsTest, ResultsWithoutWarningsGiveANullText) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  // Makes sure the sample file suits the test. The library may express having no warnings as a
  // null list or as a count of 0.
  ASSERT_TRUE(link_->GetWarnings() == nullptr || link_->GetWarnings()->count == 0);
  // A marker that is never read as a text; it shows that null was really written along with S_OK.
  BSTR text = reinterpret_cast<BSTR>(8);
  EXPECT_EQ(doc_->GetWarningsText(&text), S_OK);
  EXPECT_EQ(text, nullptr);
}

// The warnings as the library gives them.
const char16_t* const kDetails[] = {u"first", u"second"};
// The second entry has a detail count of 0 and a null array, so the text must be built by the
// count and never touch the array in that case.
const FLD_WARNING kWarnings[] = {{1, u"Title", 2, kDetails}, {2, u"Other", 0, nullptr}};
const FLD_WARNINGS kWarningList = {2, kWarnings};
const FLD_WARNINGS* FakeWarnings() { return &kWarningList; }

TEST_F(DocResultsTest, TheWarningsTextHasATitleAndIndentedDetailLinesPerWarning) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  // Replaced after the load, so the load itself still works with the library's own function.
  link_->GetWarnings = &FakeWarnings;
  qv::Bstr text;
  EXPECT_EQ(doc_->GetWarningsText(text.out()), S_OK);
  // Each title is followed by a tab and a line break, and each detail by a line break after two
  // leading tabs. "Title" with two details gives three lines and "Other" gives one; no blank line
  // separates them.
  EXPECT_EQ(text.str(), L"Title\t\n\t\tfirst\n\t\tsecond\nOther\t\n");
}

TEST_F(DocResultsTest, AMeshFileHasNoParameterRangesOrPostGoals) {
  ASSERT_EQ(Load(CopyCorpus("refined_mesh.cpt", "mesh.fld")), S_OK);
  VARIANT a, b, c;
  // An unusual start value shows that the flag is left alone when the answer is S_FALSE. The three
  // variants are neither set before nor cleared after the call, so they must not be read here.
  VARIANT_BOOL done = 7;
  EXPECT_EQ(doc_->GetParameterRanges(&a, &b, &c, &done), S_FALSE);
  EXPECT_EQ(done, 7);
  IDispatch* goals = nullptr;
  EXPECT_EQ(doc_->GetPostGoals(&goals), S_FALSE);
  EXPECT_EQ(goals, nullptr);
}

TEST_F(DocResultsTest, TheParameterRangesNameEachListedParameterWithItsUnit) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  // Must be positive, or the size comparisons below would hold for empty arrays and prove nothing.
  const int32_t n = doc_->GetParameterCount();
  ASSERT_GT(n, 0);
  VARIANT names, minimums, maximums;
  VARIANT_BOOL done = 0;
  ASSERT_EQ(doc_->GetParameterRanges(&names, &minimums, &maximums, &done), S_OK);
  EXPECT_EQ(done, 1);
  std::vector<CDoc::SParameterRange> ranges;
  // Collects the ranges a second time in their plain form, as the reference for what the arrays
  // should contain.
  ASSERT_TRUE(doc_->CollectParameterRanges(&ranges));
  ASSERT_FALSE(ranges.empty());
  for (VARIANT* v : {&names, &minimums, &maximums}) {
    // The minimums and maximums are arrays of texts too, not of numbers, so a caller has to expect
    // formatted values.
    ASSERT_EQ(v->vt, VT_ARRAY | VT_BSTR);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v->parray, 1, &lower);
    SafeArrayGetUBound(v->parray, 1, &upper);
    // The size is worked out from both bounds, so the check does not assume whether the array
    // starts at 0 or 1. For bounds 0 and 4 it gives 5.
    EXPECT_EQ(upper - lower + 1, n);
  }
  BSTR first = nullptr;
  const LONG at = 0;
  // SafeArrayGetElement returns a copy of the string, which is why it is freed separately from the
  // array.
  SafeArrayGetElement(names.parray, &at, &first);
  EXPECT_EQ(qv::bstr_to_wstring(first), ranges[0].name);
  // The entry has the form of a name, a blank and the unit in square brackets, with the closing
  // bracket as its last character.
  EXPECT_NE(ranges[0].name.find(L" ["), std::wstring::npos);
  EXPECT_EQ(ranges[0].name.back(), L']');
  SysFreeString(first);
  // Clearing a variant destroys the array in it together with its strings; each of the three is
  // owned by the caller.
  for (VARIANT* v : {&names, &minimums, &maximums}) VariantClear(v);
}

TEST_F(DocResultsTest, UnloadingTwiceIsHarmless) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  EXPECT_EQ(doc_->UnloadResults(), S_OK);
  EXPECT_EQ(doc_->m_resultsLoaded, 0);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 0);
  // The second call finds nothing to unload and must still answer S_OK with both flags at 0, so
  // callers need not check the state first.
  EXPECT_EQ(doc_->UnloadResults(), S_OK);
  EXPECT_EQ(doc_->m_resultsLoaded, 0);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 0);
  LONG iteration = -1;
  EXPECT_EQ(doc_->GetLoadedIteration(&iteration), S_FALSE);
}

TEST_F(DocResultsTest, TheLatestResultsOfTheProjectAreLoaded) {
  // Two files, at iterations 100 and 250, leave a choice to be made; the checks below want 250 and
  // its time 9.0.
  WriteResults("early.fld", 100.0, 0.0, "results_part_blocks.fld");
  WriteResults("late.fld", 250.0, 9.0, "results_part_blocks.fld");
  VARIANT_BOOL done = 0;
  EXPECT_EQ(doc_->LoadLatestResults(2, &done), S_OK);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(doc_->GetLoadedIterationValue(), 250);
  EXPECT_DOUBLE_EQ(doc_->GetLoadedTimeValue(), 9.0);
  // Called on top of a full load, so it has to drop the field: the field flag goes to 0 while the
  // data flag stays 1.
  EXPECT_EQ(doc_->LoadLatestGoals(&done), S_OK);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(doc_->m_resultsLoaded, 0);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 1);
  IDispatch* goals = nullptr;
  // Goals need the data flag and not the field. They are available in this goals-only state,
  // whereas a mesh file, with both flags set, has none.
  EXPECT_EQ(doc_->GetPostGoals(&goals), S_OK);
  ASSERT_NE(goals, nullptr);
  goals->Release();
}

TEST_F(DocResultsTest, TheResultsStateForTheHost) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 2.0)), S_OK);
  LONG loaded = 0, data = 0, kind = 0, iteration = 0, parameters = 0;
  double time = 0.0;
  qv::Bstr path, uuid;
  // Gathers in one call what the single getters answer. The many out parameters are matched by
  // position, and the four LONG flags and numbers at the start could be swapped without a compiler
  // error.
  ASSERT_EQ(doc_->GetResultsState(&loaded, &data, &kind, &iteration, &time, path.out(), uuid.out(), &parameters),
            S_OK);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(data, 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(iteration, 42);
  EXPECT_DOUBLE_EQ(time, 2.0);
  EXPECT_EQ(path.str(), qv::from_utf8(folder_ + "/r.fld"));
  EXPECT_FALSE(uuid.str().empty());
  EXPECT_EQ(parameters, doc_->GetParameterCount());
}

}  // namespace

// The visualization parameters after a load: the saved name lists and the
// listed positions.
namespace {

using qvtest::ResultsDocTest;

class DocParametersTest : public ResultsDocTest {
 protected:
  // The identifiers of the first collection's parameters and their
  // not-listed marks.
  std::vector<std::pair<std::wstring, bool>> FirstCollection() {
    // Each early return leaves this empty, so a failure looks like a collection without entries.
    // Tests that use the result have to assert that it is not empty.
    std::vector<std::pair<std::wstring, bool>> out;
    IDispatch* object = nullptr;
    if (doc_->GetVisualizationParameters(&object) != S_OK) return out;
    // attach takes over the reference that came with the object, so there is no separate Release.
    qv::ComPtr<IVisualizationParameters> set = qv::ComPtr<IDispatch>::attach(object).as<IVisualizationParameters>();
    qv::ComPtr<IParamCollection> list;
    LONG count = 0;
    if (!set || set->GetParameters(list.out()) != S_OK || list->Count(&count) != S_OK) return out;
    // The collection counts from 1, unlike the positions of GetListedParameterName, which start at
    // 0.
    for (LONG i = 1; i <= count; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = i;
      qv::ComPtr<IUnknown> item;
      list->Item(at, item.out());
      qv::ComPtr<IVisualizationParameter> p = item.as<IVisualizationParameter>();
      qv::Bstr id;
      VARIANT_BOOL hidden = 0;
      p->GetGUID(id.out());
      p->GetHidden(&hidden);
      out.emplace_back(id.str(), hidden != 0);
    }
    return out;
  }
  // An ASSERT that fails here leaves just this helper; the test that called it goes on.
  void SetHidden(const std::wstring& id, VARIANT_BOOL hidden) {
    IDispatch* object = nullptr;
    ASSERT_EQ(doc_->GetVisualizationParameters(&object), S_OK);
    qv::ComPtr<IVisualizationParameters> set = qv::ComPtr<IDispatch>::attach(object).as<IVisualizationParameters>();
    qv::Bstr text(id);
    ASSERT_EQ(set->SetHiddenByGUID(text.get(), hidden), S_OK);
  }
};

TEST_F(DocParametersTest, TheFirstLoadSavesTheListedNamesAndChangesNoMark) {
  // The saved list starts empty, and the first load fills it from the parameters that are not
  // hidden.
  EXPECT_TRUE(doc_->GetParameterNamesA().empty());
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  std::vector<std::wstring> listed;
  for (const auto& [id, hidden] : FirstCollection())
    if (!hidden) listed.push_back(id);
  ASSERT_FALSE(listed.empty());
  // Compares the order too: the saved names follow the order of the collection with the hidden
  // ones left out.
  EXPECT_EQ(doc_->GetParameterNamesA(), listed);
  EXPECT_EQ(doc_->GetListedParameterName(0), listed[0]);
  EXPECT_EQ(doc_->GetListedParameterName(static_cast<int32_t>(listed.size()) - 1), listed.back());
  // Valid positions run from 0 to size - 1. The size itself and -1 answer with an empty name or
  // false instead of failing, so callers need no range check of their own.
  EXPECT_EQ(doc_->GetListedParameterName(static_cast<int32_t>(listed.size())), L"");
  EXPECT_FALSE(doc_->GetListedParameterFlag(static_cast<int32_t>(listed.size())));
  EXPECT_FALSE(doc_->GetListedParameterFlag(-1));
}

TEST_F(DocParametersTest, LaterLoadsListTheSavedNamesAgain) {
  const std::string path = WriteResults("r.fld", 42.0, 0.0);
  ASSERT_EQ(Load(path), S_OK);
  const std::wstring first = doc_->GetListedParameterName(0);
  ASSERT_FALSE(first.empty());
  SetHidden(first, 1);
  // Hiding the first entry moves the positions up, so position 0 now names another parameter. This
  // also proves that the mark took effect before the reload.
  EXPECT_NE(doc_->GetListedParameterName(0), first);
  ASSERT_EQ(Load(path), S_OK);
  // The reload brings the name back to its old position, so the saved list wins over a mark
  // changed in between.
  EXPECT_EQ(doc_->GetListedParameterName(0), first);
}

TEST_F(DocParametersTest, WithoutFeaturesTheRefreshWalksAreEmpty) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  // Runs the walk once more by hand after the load. Without features neither pass may write any of
  // the three step names.
  doc_->PrepareFeaturesAfterLoad();
  const std::string journal = Read("global_qvpost.txt");
  for (const char* step : {"RemoveMedias", "ClearAfterLoad", "AddToManager"})
    EXPECT_EQ(journal.find(step), std::string::npos) << step;
}

}  // namespace

// After a load the domain box is the library's, and the display scales
// follow from it: half the largest basic cell over (finest level + 1)^1.8.
TEST_F(DocResultsTest, LoadingSetsTheDomainBoxAndTheDisplayScales) {
  ASSERT_EQ(Load(WriteResults("r.fld", 42.0, 0.0)), S_OK);
  double box[6] = {};
  ASSERT_EQ(doc_->GetDomainBox(box), S_OK);
  const double* library = link_->get_a_arr();
  // Compared exactly and not within a tolerance, because the six values are copied and not
  // computed.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], library[i]) << i;
  int32_t n[3] = {};
  link_->get_MESH_DIM(&n[0], &n[1], &n[2]);
  float largest = 0.0f;
  // The box holds a minimum and a maximum per axis, so entries 2a and 2a + 1 belong to axis a. An
  // extent of 1 with 10 cells gives a basic cell of 0.1; the largest of the three axes is kept.
  for (int a = 0; a < 3; ++a) largest = std::max(largest, static_cast<float>((box[2 * a + 1] - box[2 * a]) / n[a]));
  ASSERT_GT(largest, 0.0f);
  const double level = link_->get_v_int_arr(85);
  // With a largest cell of 0.1 and finest level 1, the scale is 0.05 / 2^1.8, about 0.0144; at
  // level 0 it is 0.05. The comparison allows for float rounding, since the order of the
  // operations may differ.
  EXPECT_FLOAT_EQ(doc_->m_cellSizeScale, static_cast<float>(0.5 * largest / std::pow(level + 1.0, 1.8f)));
  EXPECT_GT(doc_->m_boxDiagonal, 0.0f);
  // The default vector length is capped at ten times the cell-size scale, so a large domain does
  // not lead to arrows far larger than its cells.
  EXPECT_LE(doc_->m_defaultVectorLength, 10.0f * doc_->m_cellSizeScale);
}
