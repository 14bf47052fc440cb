// The document's dialogs and model commands: the modeless dialogs' shared
// pattern (one dialog per slot, one blocking push per dialog, popped when
// it closes; a class not in the build refuses), results selection through
// the post-controls object, the conversion's refusal to write onto its
// source, model transparency, the injection editor, the plots' display
// records and the notifications to the post-dialogs object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/cad/post_controls_server.h"
#include "host/cad/post_dialogs_server.h"
#include "platform/framework/resources.h"
#include "platform/ui/dialogs.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/PostResScope.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

namespace fs = std::filesystem;
using Which = CComponent::EModelessDialog;

// The test side of the blocking state: one integer that the document sets and resets through this
// interface. The tests read 2 here while a dialog holds its push and 0 once the last push has been
// popped.
class Host : public BlockingHost {
 public:
  int32_t state = 0;
  int32_t GetState() override { return state; }
  void SetState(int32_t s) override { state = s; }
  void ResetState() override { state = 0; }
};

// What the test dialog classes were made with.
std::vector<CComponent::SModelessDialogRequest> g_requests;
// Makes FakeDialog refuse its set-up, which is a different failure from a factory that returns no
// object. SetUp puts it back to false, so a test that sets it does not spoil the next one.
bool g_refuseCreate = false;

// The smallest dialog the commands can open: an OK and a Cancel button, so that a test can close
// it with Ok(), and a set-up step that g_refuseCreate can make fail.
class FakeDialog : public qv::ui::CDialog {
 public:
  explicit FakeDialog(int32_t id) : CDialog(Template(id)) {}

 protected:
  bool OnInitDialog() override { return !g_refuseCreate; }

 private:
  static qv::ui::SDialogTemplate Template(int32_t id) {
    qv::ui::SDialogTemplate t;
    t.id = id;
    t.items = {{IDOK, qv::ui::ControlKind::kButton, RECT{0, 0, 40, 20}, L"OK", 0},
               {IDCANCEL, qv::ui::ControlKind::kButton, RECT{40, 0, 80, 20}, L"Cancel", 0}};
    return t;
  }
};

// The request is recorded before the dialog is made, so g_requests counts factory calls even when
// the set-up is refused later. The new dialog belongs to the caller; nothing here keeps a pointer
// to it.
qv::ui::CDialog* MakeFake(const CComponent::SModelessDialogRequest& request) {
  g_requests.push_back(request);
  return new FakeDialog(8000 + request.which);
}

// A factory that is registered but yields no dialog. This differs from registering a null factory,
// which stands for a class that is not in the build and produces a journal line.
qv::ui::CDialog* MakeNothing(const CComponent::SModelessDialogRequest& request) {
  g_requests.push_back(request);
  return nullptr;
}

// One row of the command table. The command is a plain function pointer, so the lambdas in the
// table must stay without captures.
struct SCommand {
  const char* name;
  Which which;
  void (*show)(CComponent&);
};

// Commands that open with nothing but a document. The mesh sheet, which needs a current view, and
// the refinement table, which needs rows, have their own tests and must not be added here.
const SCommand kCommands[] = {
    {"min/max table", CComponent::kMinMaxDialog, [](CComponent& c) { c.ShowMinMaxTable(); }},
    {"results summary", CComponent::kSummaryDialog, [](CComponent& c) { c.ShowResultsSummary(); }},
    {"simplify model", CComponent::kSimplifyDialog, [](CComponent& c) { c.ShowSimplifyModel(); }},
    {"second goals", CComponent::kGoals2Dialog, [](CComponent& c) { c.ShowGoals2(); }},
};

// Swaps the process-wide parts the dialogs depend on, namely the post-dialogs object, the
// factories and the journal folder, and puts the first two back afterwards. Each test gets a fresh
// document attached to host_.
class ComponentDialogs : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Sends the journal to the test's own folder, replacing any value already set. The test of the
    // unavailable classes reads global_qvpost.txt to find its lines.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    g_requests.clear();
    g_refuseCreate = false;
    qv::prompt_clear_log();
    // The object in place before the test is kept rather than released, because TearDown must put
    // that same pointer back.
    savedDialogs_ = std::exchange(theApp.postDialogs, qv::host::create_post_dialogs());
    qv::host::clear_post_dialogs_calls();
    // Factories are static members of CComponent, so a change made by one test would reach all
    // later ones. Every slot is saved here before a test can register its own.
    for (int i = 0; i < CComponent::kModelessDialogCount; ++i)
      saved_[i] = CComponent::GetModelessDialogFactory(static_cast<Which>(i));
    doc_ = MakeDoc();
    doc_->SetBlockingHost(&host_);
  }
  // The document goes first, while host_, the factories and the post-dialogs object still exist:
  // releasing it closes any open dialog and resets the host's state. The null check serves the
  // test that releases the document itself.
  void TearDown() override {
    if (doc_ != nullptr) doc_->Release();
    doc_ = nullptr;
    for (int i = 0; i < CComponent::kModelessDialogCount; ++i)
      CComponent::SetModelessDialogFactory(static_cast<Which>(i), saved_[i]);
    // The exchange returns the object SetUp created, and that is the one released; the saved one
    // goes back into place with its reference untouched.
    std::exchange(theApp.postDialogs, savedDialogs_)->Release();
    qv::host::set_post_dialogs_conversion("", "");
    qv::ui::ClearDialogScripts();
    DocTest::TearDown();
  }
  // Puts the same factory into every slot, including those the command table leaves out. Passing
  // null makes every class count as not built.
  static void RegisterAll(CComponent::ModelessDialogFactory factory) {
    for (int i = 0; i < CComponent::kModelessDialogCount; ++i)
      CComponent::SetModelessDialogFactory(static_cast<Which>(i), factory);
  }
  // Adds a view and also selects it, since a view that is merely added is not what the mesh sheet
  // asks for: it needs a current one.
  CModelView* AddView() {
    auto* view = new CModelView(doc_, hostView_);
    doc_->AddView(hostView_, view);
    doc_->SelectView(hostView_);
    return view;
  }
  // Counts the blocking states the document holds at the moment, one for each open dialog, so it
  // must be back at 0 after every close or failed opening.
  size_t Pushed() { return doc_->GetBlockingStates().GetCount(); }

  Host host_;
  IQVPostDialogs* savedDialogs_ = nullptr;
  CComponent::ModelessDialogFactory saved_[CComponent::kModelessDialogCount] = {};
  // A made-up address with no object behind it. It may serve as the key of a view, but calling
  // through it would crash.
  IHostModelView* hostView_ = reinterpret_cast<IHostModelView*>(uintptr_t{0x2000});
};

TEST_F(ComponentDialogs, TheModelPartStartsWithItsDefaults) {
  CComponent part;
  for (qv::ui::CDialog* slot : part.m_dialogs) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(part.m_postControls, nullptr);
  EXPECT_EQ(part.m_animationObject, nullptr);
  EXPECT_EQ(part.m_modelSize, 0.0);
  for (double v : part.m_domainBox) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(part.m_modelDiagonal, 0.0f);
  // The f suffix matters: EXPECT_EQ is exact, and 0.1f is not equal to the double 0.1.
  EXPECT_EQ(part.m_cellSizeScale, 0.1f);
  EXPECT_EQ(part.m_defaultVectorLength, 0.1f);
  EXPECT_EQ(part.m_lastProgress, 100);
  EXPECT_EQ(part.GetOwner(), nullptr);
}

// Runs each command through a full cycle on one document: open, ask again, close. Since the
// document is shared between the rows, each row also relies on the previous one having emptied its
// slot and popped its push.
TEST_F(ComponentDialogs, EachCommandKeepsOneDialogAndPushesTheBlockingStateOnce) {
  RegisterAll(&MakeFake);
  for (const SCommand& c : kCommands) {
    SCOPED_TRACE(c.name);
    g_requests.clear();
    c.show(*doc_);
    qv::ui::CDialog* dialog = doc_->m_dialogs[c.which];
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsVisible());
    EXPECT_EQ(Pushed(), 1u);
    EXPECT_EQ(host_.state, 2);
    c.show(*doc_);  // a second command while it is open
    EXPECT_EQ(doc_->m_dialogs[c.which], dialog);
    EXPECT_EQ(Pushed(), 1u);
    // Still one request after two commands, so the second command found the open dialog and did
    // not call the factory. This has to be fatal, because the next line reads the first element.
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].doc, doc_);
    // The pointer is not used after this line: closing empties the slot, and the dialog may be
    // gone with it.
    EXPECT_TRUE(dialog->Ok());  // closing pops and empties the slot
    EXPECT_FALSE(doc_->IsDialogOpen(c.which));
    EXPECT_EQ(Pushed(), 0u);
    EXPECT_EQ(host_.state, 0);
  }
}

TEST_F(ComponentDialogs, TheMeshSheetNeedsACurrentViewAndGetsItsCaptionViewAndMode) {
  RegisterAll(&MakeFake);
  // There is no view yet, so the sheet must refuse before it reaches the factory or pushes
  // anything. An empty request list with a count of 0 shows that nothing was started and then
  // undone.
  doc_->ShowMeshInfo(1);
  EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kMeshInfoSheet));
  EXPECT_TRUE(g_requests.empty());
  EXPECT_EQ(Pushed(), 0u);
  CModelView* view = AddView();
  // A different mode from the refused call, so that the 2 found in the request can come from this
  // call alone.
  doc_->ShowMeshInfo(2);
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].caption, L" ");
  EXPECT_EQ(g_requests[0].firstPage, 0);
  EXPECT_EQ(g_requests[0].view, view);
  EXPECT_EQ(g_requests[0].mode, 2);
  EXPECT_TRUE(doc_->IsDialogOpen(CComponent::kMeshInfoSheet));
}

TEST_F(ComponentDialogs, TheSummaryDialogGetsTheDocumentsSummaryText) {
  RegisterAll(&MakeFake);
  doc_->ShowResultsSummary();
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].summaryText, doc_->GetResultsSummaryText());
}

TEST_F(ComponentDialogs, ADialogWhoseClassIsNotBuiltRefusesWithAJournalLine) {
  RegisterAll(nullptr);
  // Without a current view ShowMeshInfo would stop at its view check, and the missing sheet class
  // would leave no journal line to look for.
  AddView();
  for (const SCommand& c : kCommands) c.show(*doc_);
  doc_->ShowMeshInfo(0);
  for (qv::ui::CDialog* slot : doc_->m_dialogs) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Pushed(), 0u);
  EXPECT_EQ(host_.state, 0);
  const std::string journal = Read("global_qvpost.txt");
  // These are the names the journal uses, not the labels of kCommands: "simplify model" in the
  // table is "model simplification dialog" here.
  for (const char* name : {"min/max table dialog", "results summary dialog", "model simplification dialog",
                           "second goals dialog", "mesh information sheet"})
    EXPECT_NE(journal.find(std::string("CComponent: the ") + name + " is not available in this build\n"),
              std::string::npos)
        << name;
}

TEST_F(ComponentDialogs, ADialogThatCannotBeMadeGivesItsBlockingStateBack) {
  // Covers both ways a registered factory can fail. With false, MakeNothing returns null; with
  // true, MakeFake returns a dialog whose OnInitDialog refuses. Either way the slot must stay
  // empty and no push may remain, or the host would stay blocked with no dialog to close.
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "set-up refused" : "no object");
    RegisterAll(refuse ? &MakeFake : &MakeNothing);
    g_refuseCreate = refuse;
    doc_->ShowMinMaxTable();
    EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kMinMaxDialog));
    EXPECT_EQ(Pushed(), 0u);
    EXPECT_EQ(host_.state, 0);
  }
}

TEST_F(ComponentDialogs, CloseDialogsClosesTheEditorsAndEveryOpenDialog) {
  RegisterAll(&MakeFake);
  doc_->ShowMinMaxTable();
  doc_->ShowGoals2();
  // Two open dialogs hold two separate pushes. The host must return to 0 after both are popped, so
  // closing just one of them would show up below.
  ASSERT_EQ(Pushed(), 2u);
  // Opening the dialogs may have left calls in the log. It is emptied so that the comparison sees
  // what CloseDialogs itself sends.
  qv::host::clear_post_dialogs_calls();
  doc_->CloseDialogs();
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"CloseWindows"});
  for (qv::ui::CDialog* slot : doc_->m_dialogs) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Pushed(), 0u);
  EXPECT_EQ(host_.state, 0);
}

TEST_F(ComponentDialogs, UnloadingAndReleasingTheDocumentCloseItsDialogs) {
  RegisterAll(&MakeFake);
  doc_->ShowSimplifyModel();
  EXPECT_EQ(doc_->UnloadResults(), S_OK);
  EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kSimplifyDialog));
  EXPECT_EQ(Pushed(), 0u);
  // Released with a dialog open: the dialog goes (the sanitizers see a
  // leak or a late touch) and the host's state is given back.
  doc_->ShowMinMaxTable();
  ASSERT_EQ(host_.state, 2);
  // From here doc_ would dangle, so it is set to null at once; TearDown then skips its own
  // release. Host_ outlives the document, which is why its state can still be read.
  doc_->Release();
  doc_ = nullptr;
  EXPECT_EQ(host_.state, 0);
}

TEST_F(ComponentDialogs, NotificationsReachTheirSlotsOnlyWhileThereIsAPostDialogsObject) {
  theApp.NotifyPostDialogs();
  theApp.NotifyPostDialogs2(4);
  theApp.NotifyPostDialogs3(6);
  // Beginning a feature edit sends EnableWindows 0 and ending it sends EnableWindows 1. These are
  // the last two entries of the expected log, after the three direct notifications.
  EXPECT_EQ(doc_->BeginFeatureEdit(15), S_OK);
  EXPECT_EQ(doc_->EndFeatureEdit(15), S_OK);
  EXPECT_EQ(qv::host::post_dialogs_calls(),
            (std::vector<std::string>{"ParametersChanged", "EnableWindows 4", "PaletteChanged 6", "EnableWindows 0",
                                      "EnableWindows 1"}));
  // Takes the object away without releasing it. With no object in place the three notifications
  // must do nothing, neither crash nor log.
  IQVPostDialogs* dialogs = std::exchange(theApp.postDialogs, nullptr);
  qv::host::clear_post_dialogs_calls();
  theApp.NotifyPostDialogs();
  theApp.NotifyPostDialogs2(1);
  theApp.NotifyPostDialogs3(1);
  EXPECT_TRUE(qv::host::post_dialogs_calls().empty());
  // TearDown releases whatever is in this slot, so the object has to be back before the test ends.
  theApp.postDialogs = dialogs;
}

TEST_F(ComponentDialogs, TheInjectionEditorOpensUnlessItIsOpenAlready) {
  // The cast names IPostDoc as the way to IUnknown, so the pointer handed to the editor is one
  // particular interface of the document.
  IUnknown* object = static_cast<IPostDoc*>(doc_);
  qv::host::clear_post_dialogs_calls();
  doc_->ShowInjectionEditor(object, 7);
  EXPECT_EQ(qv::host::post_dialogs_calls(),
            (std::vector<std::string>{"SetPostDoc null", "ShowInjectionEditor doc object 0 7"}));
  // An edit of feature 5 in progress is what makes the second ShowInjectionEditor send no call at
  // all. Beginning the edit itself notifies the post-dialogs object, so the log is cleared after
  // it, not before.
  ASSERT_EQ(doc_->BeginFeatureEdit(5), S_OK);
  qv::host::clear_post_dialogs_calls();
  doc_->ShowInjectionEditor(object, 7);
  EXPECT_TRUE(qv::host::post_dialogs_calls().empty());
  doc_->EndFeatureEdit(5);
}

// The rows run in order on one document, and each expected value builds on the row before. After
// 30 % has been applied (0.3), OK at once gives 0.5: the dialog opened at half and not at the last
// value. Position 30 becomes 30 / 100 = 0.3, while position 140 has no effect and OK applies the
// opening 0.5.
TEST_F(ComponentDialogs, TransparencyIsAppliedOnOkOnlyAndTheDialogAlwaysOpensAtHalf) {
  using qv::ui::SDialogStep;
  constexpr int32_t kSlider = 14344;
  struct Case {
    const char* what;
    std::vector<SDialogStep> steps;
    double expected;
  } cases[] = {
      {"no answer", {}, 0.5},
      {"moved, then cancelled", {SDialogStep::Select(kSlider, 30), SDialogStep::Cancel()}, 0.5},
      {"moved to 30 %", {SDialogStep::Select(kSlider, 30), SDialogStep::Ok()}, 0.3},
      {"ok at once applies the opening value, not the last one", {SDialogStep::Ok()}, 0.5},
      {"cancelled after 0.37: the last applied value stays", {SDialogStep::Select(kSlider, 37), SDialogStep::Cancel()},
       0.5},
      {"a position outside the slider", {SDialogStep::Select(kSlider, 140), SDialogStep::Ok()}, 0.5},
      {"moved to 0 %", {SDialogStep::Select(kSlider, 0), SDialogStep::Ok()}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row queues no script, so it tests a dialog that gets no answer: the transparency
    // keeps the value it had.
    if (!c.steps.empty()) qv::ui::ScriptDialog(14025, c.steps);
    doc_->SetModelTransparency();
    EXPECT_DOUBLE_EQ(doc_->m_modelTransparency, c.expected);
    // A count of 0 shows that the dialog really opened and took its script. A script left over
    // would answer the dialog of the next row instead.
    EXPECT_EQ(qv::ui::ScriptedDialogCount(14025), 0u);
  }
}

// The cut plot of the document keeps only the records some mode is on in.
TEST_F(ComponentDialogs, PlotMediasTakeTheViewAndCutPlotsDropTheirEmptyRecords) {
  CModelView* view = AddView();
  CQVPostPlot* plot = CreatePostFeature<CQVPostCutPlot>();
  plot->identifier = L"cut";
  doc_->AddFeature(qvPostFeatureCutPlot, plot);
  plot->Release();
  // Looked up again because the test has given up its own reference to plot; the cast also checks
  // that the feature found is a cut plot.
  auto* stored = dynamic_cast<CQVPostCutPlot*>(doc_->FindFeature(qvPostFeatureCutPlot, L"cut"));
  ASSERT_NE(stored, nullptr);
  // Two fresh records, with no display mode switched on by the test, are the kind a cut plot
  // drops. Clearing modelView before the update makes sure the later match comes from
  // UpdatePlotMedias.
  stored->SetMedia(0, new CMediaData);
  stored->SetMedia(1, new CMediaData);
  stored->modelView = nullptr;
  doc_->UpdatePlotMedias(view);
  EXPECT_EQ(stored->modelView, view);
  EXPECT_EQ(stored->GetMedia(0), nullptr);
  EXPECT_EQ(stored->GetMedia(1), nullptr);
}

// Results selection and conversion against the build's results library.
class ResultsCommands : public qvtest::ResultsDocTest {
 protected:
  // Needs both host objects in a known state: the post-controls object for the choice of results,
  // the post-dialogs object for conversions and the status display. The real text library is
  // loaded because the refused conversion is compared with a text from it.
  void SetUp() override {
    ResultsDocTest::SetUp();
    qv::host::clear_post_controls_calls();
    savedDialogs_ = std::exchange(theApp.postDialogs, qv::host::create_post_dialogs());
    qv::host::clear_post_dialogs_calls();
    // The module's own texts (the fixture's installation has none).
    const std::string texts = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    texts_ = qv::LoadResourceLibrary(qv::from_utf8(texts));
    ASSERT_NE(texts_, nullptr);
    savedTexts_ = GetPostResourceLibrary();
    SetPostResourceLibrary(texts_);
  }
  // The document module gets its former text library back before the test's one is freed; the
  // other way round it would hold a freed handle for a moment. The prepared answers are reset
  // because they live outside the fixture.
  void TearDown() override {
    SetPostResourceLibrary(savedTexts_);
    if (texts_ != nullptr) qv::FreeResourceLibrary(texts_);
    qv::host::set_post_controls_results_choice("");
    qv::host::set_post_dialogs_conversion("", "");
    std::exchange(theApp.postDialogs, savedDialogs_)->Release();
    ResultsDocTest::TearDown();
  }
  // Brings a path into the form the document stores and then into UTF-8, the form in which the
  // call logs and the prepared answers hold it.
  std::string Stored(const std::string& path) const { return qv::to_utf8(qv::to_stored_path(path)); }
  IQVPostDialogs* savedDialogs_ = nullptr;
  HINSTANCE texts_ = nullptr;
  HINSTANCE savedTexts_ = nullptr;
};

TEST_F(ResultsCommands, SelectionRefusesAModeOutsideItsRangeBeforeShowingAnything) {
  // The neighbours of the accepted range: 0, 1 and 2 are valid modes, used by the other tests. The
  // call names CComponent because the document has a SelectResults of its own with other
  // parameters.
  for (int32_t mode : {-1, 3}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(doc_->CComponent::SelectResults(L"", nullptr, mode), E_INVALIDARG);
  }
  EXPECT_TRUE(qv::host::post_controls_calls().empty());
  CComponent bare;  // no post-controls object
  EXPECT_EQ(bare.SelectResults(L"", nullptr, 0), E_FAIL);
}

TEST_F(ResultsCommands, SelectionOffersTheLatestResultsOfThePathOrOfTheProjectFolder) {
  // The file with 20.0 is written first and the one with 10.0 after it, so offering late.fld shows
  // that the newest file on disk is not what counts.
  const std::string latest = WriteResults("late.fld", 20.0, 0.0);
  WriteResults("early.fld", 10.0, 0.0);
  const std::string elsewhere = folder_ + "/other";
  fs::create_directories(elsewhere);
  // A missing path and an empty one both fall back to the project folder and offer late.fld. An
  // existing folder without results does not fall back: it offers nothing, logged as "-". Mode 1
  // offers nothing even for a folder that holds both files.
  struct Case {
    const char* what;
    std::wstring path;
    int32_t mode;
    std::string call;
  } cases[] = {
      {"a path that does not exist", qv::from_utf8(folder_ + "/missing"), 0, "SelectResults 0 " + Stored(latest)},
      {"no path", L"", 2, "SelectResults 2 " + Stored(latest)},
      {"a folder without results", qv::from_utf8(elsewhere), 2, "SelectResults 2 -"},
      {"mode 1 offers nothing", qv::from_utf8(folder_), 1, "SelectResults 1 -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::host::clear_post_controls_calls();
    std::wstring chosen = L"kept";
    EXPECT_EQ(doc_->CComponent::SelectResults(c.path, &chosen, c.mode), 0);  // cancelled
    EXPECT_EQ(qv::host::post_controls_calls(), std::vector<std::string>{c.call});
  }
}

TEST_F(ResultsCommands, TheDocumentsSlotChecksItsOutsAndAnEmptyPathFirst) {
  BSTR name = nullptr;
  VARIANT_BOOL done = VARIANT_FALSE;
  // The out pointers are checked before the path: all three calls pass a null path, yet the first
  // two fail with E_POINTER. With both pointers valid the null path gives S_FALSE, and no
  // selection is shown.
  EXPECT_EQ(doc_->SelectResults(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(doc_->SelectResults(nullptr, &name, nullptr), E_POINTER);
  EXPECT_EQ(doc_->SelectResults(nullptr, &name, &done), S_FALSE);  // nothing is shown
  EXPECT_TRUE(qv::host::post_controls_calls().empty());
}

// The component's method returns 1 for a chosen file and 0 for a cancelled selection. The
// document's slot returns S_OK for both, so its callers have to look at the done flag to tell them
// apart.
TEST_F(ResultsCommands, TheChosenFileComesBackThroughTheDocumentsSlot) {
  const std::string path = WriteResults("r.fld", 10.0, 0.0);
  qv::host::set_post_controls_results_choice(Stored(path));
  std::wstring chosen;
  EXPECT_EQ(doc_->CComponent::SelectResults(L"", &chosen, 0), 1);
  EXPECT_EQ(chosen, qv::to_stored_path(path));
  BSTR in = qv::bstr_from_wstring(qv::from_utf8(folder_));
  BSTR name = nullptr;
  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(doc_->SelectResults(in, &name, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(qv::bstr_to_wstring(name), qv::to_stored_path(path));
  // The returned string belongs to the caller. It is freed and the pointer cleared before the
  // second call, so that the null check at the end does not look at the old one.
  SysFreeString(name);
  qv::host::set_post_controls_results_choice("");
  name = nullptr;
  EXPECT_EQ(doc_->SelectResults(in, &name, &done), S_OK);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(name, nullptr);
  SysFreeString(in);
}

TEST_F(ResultsCommands, APendingConversionOpensTheStatusDisplayOnce) {
  // An older-format file loaded in batch mode leaves its conversion pending.
  const std::string older = folder_ + "/old.fld";
  qvtest::WriteBytes(older, qvtest::WithDouble(qvtest::CorpusFile("refined_results.fld"), 105, 7, 229.0));
  // Quiet mode covers the load alone: it makes the document keep the conversion request instead of
  // dealing with it. It must be off again before the selection that is expected to open the
  // display.
  doc_->m_quiet = 1;
  Load(older);
  doc_->m_quiet = 0;
  ASSERT_EQ(doc_->GetConversionRequested(), 1);
  qv::host::clear_post_dialogs_calls();
  // The selection takes up the pending request and clears it, which is why the second, identical
  // call logs nothing.
  doc_->CComponent::SelectResults(L"", nullptr, 1);
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"ShowStatusDisplay " + older + " 1"});
  EXPECT_EQ(doc_->GetConversionRequested(), 0);
  qv::host::clear_post_dialogs_calls();
  doc_->CComponent::SelectResults(L"", nullptr, 1);
  EXPECT_TRUE(qv::host::post_dialogs_calls().empty());
}

TEST_F(ResultsCommands, AConversionOntoItsOwnSourceIsRefusedAndWritesNothing) {
  const std::string source = WriteResults("r.fld", 10.0, 0.0);
  fs::create_symlink(source, folder_ + "/link.fld");
  const std::vector<char> before = qvtest::FileBytes(source);
  std::wstring message;
  {
    CPostResScope scope;
    message = LoadPostString(633);
  }
  // With an empty text the comparison below would no longer prove that the right message was
  // shown.
  ASSERT_FALSE(message.empty());
  struct Case {
    const char* what;
    std::string target;
  } cases[] = {
      {"the same name", source},
      {"another spelling", folder_ + "/./sub/../r.fld"},
      {"a link to it", folder_ + "/link.fld"},
  };
  // The second spelling goes through sub and back out again. The file system can resolve "sub/.."
  // only if sub exists, so the folder is made before the loop.
  fs::create_directories(folder_ + "/sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::prompt_clear_log();
    qv::host::set_post_dialogs_conversion(Stored(source), Stored(c.target));
    doc_->ConvertFldToCpt();
    const auto log = qv::prompt_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, message + L" " + qv::to_stored_path(c.target));
    // The bytes are compared after every row, since opening the target for writing would already
    // have emptied the source.
    EXPECT_EQ(qvtest::FileBytes(source), before);
  }
}

TEST_F(ResultsCommands, TheConversionDialogIsOfferedTheProjectsResultsFileAndMayBeCancelled) {
  qv::prompt_clear_log();
  doc_->ConvertFldToCpt();
  const auto calls = qv::host::post_dialogs_calls();
  ASSERT_FALSE(calls.empty());
  // Looks at the last call, as other calls may come before the dialog. Cancelling is not an error,
  // so no prompt may follow.
  EXPECT_EQ(calls.back(), "ShowConvertDialog " + qv::to_utf8(doc_->GetResultsFilePath()));
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(ResultsCommands, AConversionWritesTheMeshFileAndSaysNothing) {
  const std::string source = WriteResults("r.fld", 10.0, 0.0);
  const std::string target = folder_ + "/r_mesh.cpt";
  qv::prompt_clear_log();
  qv::host::set_post_dialogs_conversion(Stored(source), Stored(target));
  doc_->ConvertFldToCpt();
  EXPECT_TRUE(qv::prompt_log().empty());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(doc_->GetFieldLink(), link_);  // the document's own binding is untouched
}

TEST_F(ResultsCommands, AFailedConversionSaysSoWithTheTargetsName) {
  const std::string source = folder_ + "/not_results.fld";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // conversion opens the file.
  std::ofstream(source) << "no results here";
  const std::string target = folder_ + "/out.cpt";
  qv::prompt_clear_log();
  qv::host::set_post_dialogs_conversion(Stored(source), Stored(target));
  doc_->ConvertFldToCpt();
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  // Searches for the target's name instead of comparing the whole message, so the wording may
  // change but the name has to stay in it.
  EXPECT_NE(log[0].text.find(qv::to_stored_path(target)), std::wstring::npos);
}

TEST_F(ResultsCommands, TheRefinementTableOpensOnlyWithRows) {
  // This fixture does not save the factories, so the test keeps and restores the one slot it
  // changes.
  const auto saved = CComponent::GetModelessDialogFactory(CComponent::kRefTableDialog);
  CComponent::SetModelessDialogFactory(CComponent::kRefTableDialog, &MakeFake);
  // The request list is shared with the other fixture, whose SetUp does not run here, so it may
  // still hold old entries.
  g_requests.clear();
  doc_->ShowRefinementTable();  // nothing loaded: no rows
  EXPECT_TRUE(g_requests.empty());
  EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kRefTableDialog));
  ASSERT_EQ(Load(WriteResults("r.fld", 10.0, 0.0)), S_OK);
  int32_t rows = 0;
  // The checks depend on their order: the entry must exist before it is called, and the row count
  // means something only if a table came back.
  const bool hasRows = link_->get_Refinement_table != nullptr && link_->get_Refinement_table(&rows) != nullptr &&
                       rows > 0;
  ASSERT_TRUE(hasRows) << "the refined corpus results carry a refinement table";
  doc_->ShowRefinementTable();
  EXPECT_TRUE(doc_->IsDialogOpen(CComponent::kRefTableDialog));
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].refinementCount, rows);
  EXPECT_NE(g_requests[0].refinementRows, nullptr);
  // Closed while the test's factory is still registered, so no fake dialog outlives the test that
  // made it.
  doc_->CloseDialogs();
  CComponent::SetModelessDialogFactory(CComponent::kRefTableDialog, saved);
}

}  // namespace
