// The insert state of every kind (-1 to 16) in every gate state, and what
// inserting does: each plot kind opens its editor on a new feature, the
// report runs for kind 14 although its state is 0, isosurfaces inserted
// twice keep one record, a busy document inserts nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/fake_post_dialogs.h"
#include "post/document/doc_fixture.h"
#include "post/render/ModelView.h"
#include "platform/win/prompt.h"

namespace {

int32_t g_blocking = 0;
int32_t BlockingState() { return g_blocking; }

// A view whose plots can always be shown and whose display sheet a test
// opens.
class GateView : public CModelView {
 public:
  using CModelView::CModelView;
  int CanShowPlot(BSTR, int) override { return 1; }
  void OpenPalSheet() { m_palSheetOpen = true; }
};

class InsertGate : public qvtest::DocTest {
 public:
  CDoc* doc() { return doc_; }

 protected:
  void SetUp() override {
    DocTest::SetUp();
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    g_blocking = 0;
    link_.pfnGetBlockingState = BlockingState;
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
  }
  void TearDown() override {
    theApp.addInLink_ = savedLink_;
    DocTest::TearDown();
  }

 public:
  GateView* AddView() {
    auto* view = new GateView(doc_, host_);
    doc_->AddView(host_, view);
    doc_->SelectView(host_);
    return view;
  }
  void LoadResults(bool limited) {
    doc_->m_resultsLoaded = 1;
    doc_->m_resultsKind = limited ? 1 : 2;
  }
  // The states of kinds -1 to 16 as a text of 0 and 1.
  std::string States() {
    std::string states;
    for (LONG kind = -1; kind <= 16; ++kind) {
      LONG state = 7;
      EXPECT_EQ(doc_->GetInsertFeatureState(kind, &state), S_OK);
      states += state == 1 ? '1' : state == 0 ? '0' : '?';
    }
    return states;
  }

 protected:
  IHostModelView* host_ = reinterpret_cast<IHostModelView*>(uintptr_t{0x1000});
  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
};

struct SGateCase {
  const char* state;
  void (*set)(InsertGate&);
  // kinds -1, 0, 1, ... 16
  const char* expected;
};

// Kinds 8 and 13 stay 0: with results loaded, particle studies are asked
// of the results binding, which these documents do not have.
const SGateCase kGateCases[] = {
    //                                                       -1 0123456789012345 16
    {"open", [](InsertGate& t) { t.LoadResults(false); t.AddView(); }, "011111111010000000"},
    {"no results", [](InsertGate& t) { t.AddView(); }, "000000100000000000"},
    {"limited results", [](InsertGate& t) { t.LoadResults(true); t.AddView(); }, "011000000000000000"},
    {"no view", [](InsertGate& t) { t.LoadResults(false); }, "000000100000000000"},
    {"host blocking",
     [](InsertGate& t) { t.LoadResults(false); t.AddView(); g_blocking = 1; }, "000000000000000000"},
    {"host blocking, editor 10 open",
     [](InsertGate& t) { t.LoadResults(false); t.AddView(); g_blocking = 1; t.doc()->BeginFeatureEdit(10); },
     "011001001010000000"},
    {"host blocking, display sheet open",
     [](InsertGate& t) { t.LoadResults(false); t.AddView()->OpenPalSheet(); g_blocking = 1; },
     "011001000010000000"},
    {"colour bar editing its range",
     [](InsertGate& t) { t.LoadResults(false); t.AddView()->m_colorBar.rangeEditActive = 1; },
     "000110111000000000"},
    {"busy", [](InsertGate& t) { t.LoadResults(false); t.AddView(); t.doc()->m_busy = 1; }, "000000000000000000"},
};

TEST_F(InsertGate, EveryKindInEveryGateState) {
  for (const SGateCase& c : kGateCases) {
    SCOPED_TRACE(c.state);
    doc_->Release();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    g_blocking = 0;
    c.set(*this);
    EXPECT_EQ(States(), c.expected);
  }
}

// Whatever kind the open editor edits, it closes the gate of every gated
// kind; the parameter, XY and isosurface kinds stay available.
TEST_F(InsertGate, AnyOpenPlotEditorClosesTheGatedKinds) {
  LoadResults(false);
  AddView();
  for (LONG editor : {0, 1, 2, 3, 12}) {
    SCOPED_TRACE(editor);
    ASSERT_EQ(doc_->BeginFeatureEdit(editor), S_OK);
    EXPECT_EQ(States(), "000110111000000000");
    ASSERT_EQ(doc_->EndFeatureEdit(editor), S_OK);
    EXPECT_EQ(States(), "011111111010000000");
  }
  // Editors outside the gate leave it open.
  ASSERT_EQ(doc_->BeginFeatureEdit(7), S_OK);
  EXPECT_EQ(States(), "011111111010000000");
}

TEST_F(InsertGate, WithoutTheAddInLinkTheHostCountsAsBlocking) {
  LoadResults(false);
  AddView();
  theApp.addInLink_ = nullptr;
  EXPECT_EQ(States(), "000000000000000000");
}

TEST_F(InsertGate, ANullStatePointerIsRefused) { EXPECT_EQ(doc_->GetInsertFeatureState(0, nullptr), E_POINTER); }

TEST_F(InsertGate, ParticleStudiesWithoutResultsFollowTheProjectFlag) {
  auto* project = MakeProject();
  doc_->SetProject(project);
  VARIANT_BOOL available = 7;
  project->flag283 = 0;
  EXPECT_EQ(doc_->GetParticleStudyAvailable(&available), S_OK);
  EXPECT_EQ(available, VARIANT_TRUE);
  project->flag283 = 1;
  EXPECT_EQ(doc_->GetParticleStudyAvailable(&available), S_OK);
  EXPECT_EQ(available, VARIANT_FALSE);
  EXPECT_EQ(doc_->GetParticleStudyAvailable(nullptr), E_POINTER);
}

// The report asks for the report library, which the test's bin folder
// does not hold.
TEST_F(InsertGate, KindFourteenRunsTheReportOnlyWithAView) {
  const auto refusals = [] {
    size_t n = 0;
    for (const qv::Prompt& p : qv::prompt_log()) n += p.text.find(L"Failed to load report.dll!") != std::wstring::npos;
    return n;
  };
  LoadResults(false);
  qv::prompt_clear_log();
  EXPECT_EQ(doc_->InsertFeature(14), S_OK);
  EXPECT_EQ(refusals(), 0u);
  AddView();
  EXPECT_EQ(doc_->InsertFeature(14), S_OK);
  EXPECT_EQ(refusals(), 1u);
}

TEST_F(InsertGate, IsosurfacesInsertedTwiceKeepOneRecordAndShowIt) {
  LoadResults(false);
  CModelView* view = AddView();
  CMapStringToDisplayRec& map = view->DisplayMap(kIsosurfaceMap);
  ASSERT_EQ(doc_->InsertFeature(7), S_OK);
  ASSERT_EQ(map.GetCount(), 1u);
  const std::wstring key = map.Keys().front();
  EXPECT_EQ(key.size(), 36u);  // a new UUID
  // Hidden meanwhile and given settings of its own: the second insertion
  // shows that record again.
  map.Lookup(key)->hidden = 1;
  map.Lookup(key)->passSelector = 5;
  ASSERT_EQ(doc_->InsertFeature(7), S_OK);
  ASSERT_EQ(map.GetCount(), 1u);
  EXPECT_EQ(map.Lookup(key)->passSelector, 5);
  EXPECT_EQ(map.Lookup(key)->hidden, 0);
}

TEST_F(InsertGate, NothingIsInsertedWhileBusyOrForKindsWithoutInsertion) {
  LoadResults(false);
  CModelView* view = AddView();
  doc_->m_busy = 1;
  EXPECT_EQ(doc_->InsertFeature(7), S_OK);
  EXPECT_TRUE(view->DisplayMap(kIsosurfaceMap).IsEmpty());
  doc_->m_busy = 0;
  for (LONG kind : {-1, 10, 11, 13, 16}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(doc_->InsertFeature(kind), S_OK);
  }
  for (int map = 0; map < kDisplayMapCount; ++map) EXPECT_TRUE(view->DisplayMap(map).IsEmpty());
}

// Post dialogs that record which editor was opened, for a feature of
// which kind and number.
class EditorLog : public post_test::FakePostDialogs {
 public:
  std::vector<std::string> opened;
  HRESULT EditXYPlot(IDispatch*, IUnknown* f) override { return Open("EditXYPlot", f); }
  HRESULT EditParameters(IDispatch*, IUnknown* f) override { return Open("EditParameters", f); }
  HRESULT EditPointParameters(IDispatch*, IUnknown* f) override { return Open("EditPointParameters", f); }
  HRESULT EditSurfacePlot(IDispatch*, IUnknown* f, VARIANT_BOOL) override { return Open("EditSurfacePlot", f); }
  HRESULT EditCutPlot(IDispatch*, IUnknown* f, VARIANT_BOOL) override { return Open("EditCutPlot", f); }
  HRESULT Edit3DProfile(IDispatch*, IUnknown* f, VARIANT_BOOL) override { return Open("Edit3DProfile", f); }
  HRESULT EditFlowTrajectories(IDispatch*, IUnknown* f) override { return Open("EditFlowTrajectories", f); }

 private:
  HRESULT Open(const char* editor, IUnknown* feature) {
    opened.push_back(std::string(editor) + (feature != nullptr ? "" : " without a feature"));
    return S_OK;
  }
};

TEST_F(InsertGate, EachPlotKindOpensItsEditorOnANewFeature) {
  auto* dialogs = new EditorLog();
  IQVPostDialogs* saved = std::exchange(theApp.postDialogs, dialogs);
  LoadResults(false);
  AddView();
  const std::pair<LONG, const char*> kCases[] = {
      {0, "EditCutPlot"},         {1, "EditSurfacePlot"}, {2, "EditParameters"},      {3, "EditParameters"},
      {4, "EditFlowTrajectories"}, {5, "EditXYPlot"},     {6, "EditPointParameters"}, {9, "Edit3DProfile"},
  };
  for (const auto& [kind, editor] : kCases) {
    SCOPED_TRACE(kind);
    dialogs->opened.clear();
    EXPECT_EQ(doc_->InsertFeature(kind), S_OK);
    EXPECT_EQ(dialogs->opened, std::vector<std::string>{editor});
    // Nothing enters the document before the editor commits.
    CMapStringToFeature* map = doc_->MapOfKind(kind);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsEmpty());
    doc_->m_busy = 1;
    EXPECT_EQ(doc_->InsertFeature(kind), S_OK);
    doc_->m_busy = 0;
    EXPECT_EQ(dialogs->opened.size(), 1u);
  }
  theApp.postDialogs = saved;
  dialogs->Release();
}

}  // namespace
