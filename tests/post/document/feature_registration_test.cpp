// Feature registration and display refresh: an XY plot made by a client
// enters the document with or without results, the features of a kind are
// listed (the geometry plots by name, the others as objects), result items
// are looked up by name, and the views' display records are marked for
// rebuilding only when the change concerns what they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/enumvariant.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "postapi/IQVVariantArray.h"

namespace {

// The link's callbacks are plain function pointers without a context argument, so they count in
// globals, which SetUp resets for each test.
int g_treeMembers = 0;
int g_saveFlags = 0;
void CountTreeMember(int32_t, const wchar_t* const*, const wchar_t*, int32_t) { ++g_treeMembers; }
void CountSaveFlag() { ++g_saveFlags; }

// A view whose contour and isoline parameters answer the flag the test sets.
class FlagView : public CModelView {
 public:
  using CModelView::CModelView;
  // The flags can be changed between refreshes without touching the parameter names, so a test can
  // vary the two conditions separately.
  int contoursFlag = 0, isolinesFlag = 0;
  int GetContoursParamAttr3() override { return contoursFlag; }
  int GetIsolinesParamAttr3() override { return isolinesFlag; }
};

// The plot is returned with the reference from its creation, which the caller has to release even
// after adding the plot to a document.
template <class T>
T* NewPlot(const std::wstring& key, const std::wstring& name) {
  T* plot = CreatePostFeature<T>();
  plot->identifier = key;
  plot->name = name;
  return plot;
}

class Registration : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    g_treeMembers = g_saveFlags = 0;
    link_.pfnAddTreeMember = CountTreeMember;
    link_.pfnSetSaveFlag = CountSaveFlag;
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    doc_ = MakeDoc();
  }
  void TearDown() override {
    // The document is released while the test's link is still installed, and only then does the
    // saved link return. link_ is a member of the fixture, so theApp must not keep pointing at it
    // after the test.
    if (doc_ != nullptr) doc_->Release();
    doc_ = nullptr;
    theApp.addInLink_ = savedLink_;
    DocTest::TearDown();
  }
  template <class T>
  void Store(int kind, const std::wstring& key, const std::wstring& name) {
    T* plot = NewPlot<T>(key, name);
    doc_->AddFeature(kind, plot);
    // AddFeature holds its own reference, so the plot lives on in the document after the test's
    // reference is given up.
    plot->Release();
  }
  FlagView* AddView() {
    auto* view = new FlagView(doc_, hostView_);
    doc_->AddView(hostView_, view);
    // The view must also be selected: adding it only makes it known to the document under the host
    // key.
    doc_->SelectView(hostView_);
    return view;
  }
  // A display record of `key` in the view's map of the kind, compiled.
  static void Compiled(CModelView* view, int kind, const std::wstring& key) {
    TFeatureDisplayRec record;
    // Zero marks the record as up to date, so a 1 read later can only come from the refresh under
    // test.
    record.rebuild = 0;
    (*view->DisplayMapOfKind(kind))[key] = record;
  }
  static int32_t Rebuild(CModelView* view, int kind, const std::wstring& key) {
    // The record is used without a null check, so Compiled must have stored one for this key
    // first.
    return view->DisplayMapOfKind(kind)->Lookup(key)->rebuild;
  }

  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
  // The address is made up. The pointer serves as a key for the view and must not be dereferenced.
  IHostModelView* hostView_ = reinterpret_cast<IHostModelView*>(uintptr_t{0x3000});
};

TEST_F(Registration, AnXYPlotWithoutResultsIsRegisteredOnceAndMarksTheModelChanged) {
  CQVPostXYPlot* xy = NewPlot<CQVPostXYPlot>(L"xy", L"XY Plot 1");
  EXPECT_EQ(doc_->AddXYPlot(xy->GetMainUnknown()), S_OK);
  EXPECT_NE(doc_->FindFeature(qvPostFeatureXYPlot, L"xy"), nullptr);
  EXPECT_EQ(g_treeMembers, 1);
  EXPECT_EQ(g_saveFlags, 1);
  // The plot is recognized as already present: the tree count stays at 1 and the kind's map still
  // holds one entry.
  EXPECT_EQ(doc_->AddXYPlot(xy->GetMainUnknown()), S_OK);  // an update: no second tree item
  EXPECT_EQ(g_treeMembers, 1);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureXYPlot)->GetCount(), 1);
  xy->Release();
}

TEST_F(Registration, ObjectsThatAreNotTheKindsPlotsAreRefused) {
  CQVPostCutPlot* cut = NewPlot<CQVPostCutPlot>(L"cut", L"Cut Plot 1");
  EXPECT_EQ(doc_->AddXYPlot(nullptr), E_POINTER);
  EXPECT_EQ(doc_->AddXYPlot(cut->GetMainUnknown()), E_INVALIDARG);
  // The document is a valid COM object but no feature, so this case differs from the cut plot
  // above, which is a feature of another kind. Both give E_INVALIDARG, while null gives E_POINTER.
  EXPECT_EQ(doc_->AddXYPlot(static_cast<IPostDoc*>(doc_)), E_INVALIDARG);  // no feature at all
  EXPECT_EQ(doc_->AddParticleStudy(nullptr), E_POINTER);
  EXPECT_EQ(doc_->AddParticleStudy(cut->GetMainUnknown()), E_INVALIDARG);
  // A refused object leaves no trace: the document is not left busy, the maps stay empty and the
  // save flag is not raised.
  EXPECT_EQ(doc_->m_busy, 0);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureXYPlot)->GetCount(), 0);
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureParticleStudy)->GetCount(), 0);
  EXPECT_EQ(g_saveFlags, 0);
  cut->Release();
}

TEST_F(Registration, AResultsItemIsFoundOnlyWithResultsAndAListOfItems) {
  BSTR name = SysAllocString(u"Item");
  // Starts as true so that the false expected below proves that the method wrote the answer.
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(doc_->HasResultsItem(nullptr, &has), E_POINTER);
  EXPECT_EQ(doc_->HasResultsItem(name, nullptr), E_POINTER);
  EXPECT_EQ(doc_->HasResultsItem(name, &has), S_OK);
  EXPECT_EQ(has, VARIANT_FALSE);
  SysFreeString(name);
}

TEST_F(Registration, TheGeometryPlotsAreListedByNameTheOtherKindsAsObjects) {
  Store<CQVPostCutPlot>(qvPostFeatureCutPlot, L"c1", L"Cut Plot 1");
  Store<CQVPostCutPlot>(qvPostFeatureCutPlot, L"c2", L"Cut Plot 2");
  Store<CQVPostXYPlot>(qvPostFeatureXYPlot, L"x1", L"XY Plot 1");
  IUnknown* list = nullptr;
  ASSERT_EQ(doc_->GetFeatureList(qvPostFeatureCutPlot, &list), S_OK);
  // The list comes back as a plain IUnknown and is cast without a query, which relies on the
  // returned pointer being the array's own interface.
  auto* texts = static_cast<IQVVariantArray*>(list);
  LONG count = 0;
  ASSERT_EQ(texts->get_Count(&count), S_OK);
  ASSERT_EQ(count, 2);
  std::vector<std::wstring> names;
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    BSTR name = nullptr;
    ASSERT_EQ(texts->get_Item(index, &name), S_OK);
    names.push_back(qv::bstr_to_wstring(name));
    SysFreeString(name);
  }
  // The names are sorted before the comparison, so the test does not depend on the order in which
  // the map lists its plots.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Cut Plot 1", L"Cut Plot 2"}));
  list->Release();

  ASSERT_EQ(doc_->GetFeatureList(qvPostFeatureXYPlot, &list), S_OK);
  texts = static_cast<IQVVariantArray*>(list);
  VARIANT first;
  VariantInit(&first);
  first.vt = VT_I4;
  first.lVal = 1;
  BSTR text = nullptr;
  EXPECT_EQ(texts->get_Item(first, &text), DISP_E_TYPEMISMATCH);  // an object, not a text
  EXPECT_EQ(text, nullptr);
  // The text getter refuses objects, so they are reached through the enumerator, which hands them
  // out as variants.
  IUnknown* enumerator = nullptr;
  ASSERT_EQ(texts->get__NewEnum(&enumerator), S_OK);
  auto* items = static_cast<IEnumVARIANT*>(enumerator);
  VARIANT item;
  VariantInit(&item);
  ULONG fetched = 0;
  ASSERT_EQ(items->Next(1, &item, &fetched), S_OK);
  ASSERT_EQ(item.vt, VT_DISPATCH);
  IQVPostFeature* feature = nullptr;
  ASSERT_EQ(item.pdispVal->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&feature)), S_OK);
  feature->Release();
  // The query above added a reference to the feature, which was released separately. Clearing the
  // variant gives up the one that Next handed out.
  VariantClear(&item);
  enumerator->Release();
  list->Release();
}

TEST_F(Registration, AListOfAKindWithoutFeaturesIsEmptyAndABadKindIsRefused) {
  // The kinds -1 and 16 lie just outside the accepted range and are refused, whereas a valid kind
  // with no features gives S_OK and a list of zero items.
  struct Case {
    LONG kind;
    HRESULT hr;
  } cases[] = {{qvPostFeatureSurfPlot, S_OK}, {7, S_OK}, {qvPostFeatureMesh, S_OK}, {-1, E_INVALIDARG}, {16, E_INVALIDARG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A value that is neither null nor an object shows that a refused kind also sets the output to
    // null.
    IUnknown* list = reinterpret_cast<IUnknown*>(uintptr_t{8});
    ASSERT_EQ(doc_->GetFeatureList(c.kind, &list), c.hr);
    if (c.hr != S_OK) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    // Starting at -1 keeps a failed get_Count from passing as an empty list.
    LONG count = -1;
    static_cast<IQVVariantArray*>(list)->get_Count(&count);
    EXPECT_EQ(count, 0);
    list->Release();
  }
  EXPECT_EQ(doc_->GetFeatureList(0, nullptr), E_POINTER);
}

TEST_F(Registration, SurfacePlotsAreRebuiltOnlyWhenTheyDrawAnActiveMode) {
  EXPECT_EQ(doc_->RefreshSurfaceDisplays(1), S_FALSE);  // no view
  FlagView* view = AddView();
  // Both parameters are set here, so in the table below only the flags and the mode decide which
  // plots are rebuilt.
  view->Settings().contoursParam = L"Pressure";
  view->Settings().isolinesParam = L"Pressure";
  // "contours" draws contours, "isolines" isolines, "plain" the mesh only.
  struct Plot {
    const wchar_t* key;
    int mode;
  } plots[] = {{L"contours", CMediaData::kContours}, {L"isolines", CMediaData::kIsolines}, {L"plain", CMediaData::kMesh}};
  for (const Plot& p : plots) {
    Store<CQVPostSurfacePlot>(qvPostFeatureSurfPlot, p.key, p.key);
    auto* stored = dynamic_cast<CQVPostSurfacePlot*>(doc_->FindFeature(qvPostFeatureSurfPlot, p.key));
    auto* media = new CMediaData;
    // One drawing mode is switched on for each plot, so each record answers for exactly one mode.
    media->PlotMode[p.mode] = 1;
    stored->SetMedia(2, media);
  }
  struct Case {
    const char* what;
    LONG mode;
    int contours, isolines;
    // The order matches plots[], since the loop compares by index. With only contours active, {1,
    // 0, 0} means that the contour plot is marked and the other two are left alone.
    int32_t rebuilt[3];  // contours, isolines, plain
  } cases[] = {
      {"mode 0", 0, 1, 1, {0, 0, 0}},
      {"nothing active", 1, 0, 0, {0, 0, 0}},
      {"contours active", 1, 1, 0, {1, 0, 0}},
      {"isolines active", 1, 0, 1, {0, 1, 0}},
      {"both", 1, 1, 1, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The records are reset for every case, because a 1 left by one case would look like a rebuild
    // in the next.
    for (const Plot& p : plots) Compiled(view, qvPostFeatureSurfPlot, p.key);
    view->contoursFlag = c.contours;
    view->isolinesFlag = c.isolines;
    EXPECT_EQ(doc_->RefreshSurfaceDisplays(c.mode), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Rebuild(view, qvPostFeatureSurfPlot, plots[i].key), c.rebuilt[i]) << i;
  }
  // A parameter that is not set is not active, whatever its flag.
  view->Settings().contoursParam.clear();
  // The last case left this record at 1, so it is reset before the check that a set flag without a
  // parameter name marks nothing.
  Compiled(view, qvPostFeatureSurfPlot, L"contours");
  view->contoursFlag = 1;
  view->isolinesFlag = 0;
  doc_->RefreshSurfaceDisplays(1);
  EXPECT_EQ(Rebuild(view, qvPostFeatureSurfPlot, L"contours"), 0);
}

TEST_F(Registration, WithoutResultsTheParameterRefreshDoesNothing) {
  FlagView* view = AddView();
  Store<CQVPostCutPlot>(qvPostFeatureCutPlot, L"c1", L"Cut Plot 1");
  Compiled(view, qvPostFeatureCutPlot, L"c1");
  // 15 sets bits 0 to 3, which cover the changes that could concern a cut plot, so only the
  // missing results keep its record at 0.
  EXPECT_EQ(doc_->RefreshParameterDisplays(15), S_OK);
  EXPECT_EQ(Rebuild(view, qvPostFeatureCutPlot, L"c1"), 0);
}

// The parameter refresh on loaded results: the cut plots' records follow
// when the view shows parameter 18 (flag bit 0) or 16/17 (bits 2, 3).
class ParameterRefresh : public qvtest::ResultsDocTest {
 protected:
  // Looks up the name the loaded results give a parameter number, so the test does not depend on
  // fixed wording. Any failing step gives an empty string, which the caller takes as the parameter
  // being absent.
  std::wstring ParameterName(LONG number) {
    IDispatch* dispatch = nullptr;
    if (doc_->GetVisualizationParameters(&dispatch) != S_OK || dispatch == nullptr) return L"";
    IVisualizationParameters* set = nullptr;
    dispatch->QueryInterface(IID_IVisualizationParameters, reinterpret_cast<void**>(&set));
    // The queried interface holds its own reference, so the dispatch pointer can be released at
    // once, whether or not the query succeeded.
    dispatch->Release();
    if (set == nullptr) return L"";
    IVisualizationParameter* parameter = nullptr;
    std::wstring text;
    if (SUCCEEDED(set->GetParameterByID(number, &parameter)) && parameter != nullptr) {
      BSTR name = nullptr;
      if (SUCCEEDED(parameter->GetName(&name))) text = qv::bstr_to_wstring(name);
      SysFreeString(name);
      parameter->Release();
    }
    set->Release();
    return text;
  }
  IHostModelView* hostView_ = reinterpret_cast<IHostModelView*>(uintptr_t{0x4000});
};

TEST_F(ParameterRefresh, CutPlotsFollowOnlyAChangeOfAParameterTheViewShows) {
  ASSERT_EQ(Load(WriteResults("r.fld", 10.0, 0.0)), S_OK);
  ASSERT_EQ(doc_->m_resultsKind, 2);
  const std::wstring name18 = ParameterName(18);
  // Without parameter 18 its name would be empty, and the case that expects a rebuild could not
  // show it in the view.
  if (name18.empty()) GTEST_SKIP() << "the results have no parameter 18";
  auto* view = new CModelView(doc_, hostView_);
  doc_->AddView(hostView_, view);
  doc_->SelectView(hostView_);
  CQVPostCutPlot* cut = NewPlot<CQVPostCutPlot>(L"c1", L"Cut Plot 1");
  doc_->AddFeature(qvPostFeatureCutPlot, cut);
  cut->Release();
  struct Case {
    const char* what;
    std::wstring contours;
    // A set bit alone is not enough. Value 1 is bit 0, for parameter 18, and marks the record only
    // if the view shows that parameter; value 2 is bit 1, which concerns nothing shown here, so
    // the record stays at 0.
    LONG flags;
    int32_t rebuilt;
  } cases[] = {
      {"no change", name18, 0, 0},
      {"bit 0, shown", name18, 1, 1},
      {"bit 1 only", name18, 2, 0},
      {"bit 0, another parameter shown", L"No Such Parameter", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view->Settings().contoursParam = c.contours;
    // With no isoline parameter, the contour parameter alone decides whether the view shows the
    // changed one.
    view->Settings().isolinesParam.clear();
    TFeatureDisplayRec record;
    record.rebuild = 0;
    (*view->DisplayMapOfKind(qvPostFeatureCutPlot))[L"c1"] = record;
    EXPECT_EQ(doc_->RefreshParameterDisplays(c.flags), S_OK);
    EXPECT_EQ(view->DisplayMapOfKind(qvPostFeatureCutPlot)->Lookup(L"c1")->rebuild, c.rebuilt);
  }
}

}  // namespace
