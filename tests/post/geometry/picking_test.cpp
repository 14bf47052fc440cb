// Point picking in a model view and what a closing view tells the
// post-dialogs object (the stand-in host's server, which records every
// call); the kind names, the output file names, the lookups of bodies by
// name and the goals plots' upkeep after a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/results/b_io_goals.h"
#include "host/cad/host_view.h"
#include "host/cad/post_dialogs_server.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "platform/framework/resources.h"
#include "post/core/PostResScope.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"
#include "postapi/IQVAnimationCommand.h"
// The modeller's headers last: they define a macro the results binding's
// headers use as a name.
#include "post/geometry/standin_model_fixture.h"

namespace {

using qv::ComPtr;

// A view 400 x 300 pixels whose window-to-model conversion the test sets:
// the near point is (x, y, 0) and the far one (x, y, -1), or it fails.
class PickView : public CModelView {
 public:
  // The height of 300 is what the expected window points rest on: y = 20 turned up is 300 - 20 =
  // 280.
  PickView(CDoc* doc, IHostModelView* host) : CModelView(doc, host) { m_viewport = {0, 0, 400, 300}; }
  int ScreenToModel(int x, int y, double nearPoint[3], double farPoint[3]) const override {
    ++conversions;
    // A second move arriving while the first one's pick runs.
    if (reenter) {
      // Cleared before the nested call; otherwise a nested move that got as far as a conversion
      // would start another one, without end.
      reenter = false;
      GetDoc()->OnViewMouseMove(0, x + 1, y + 1, const_cast<PickView*>(this));
    }
    // The attempt has been counted by now, but the points stay unwritten, so a caller must not use
    // them after a 0.
    if (fail) return 0;
    // Both points share x and y, so the ray runs straight along -z: the pixel (30, 40) gives (30,
    // 40, 0) and (30, 40, -1).
    nearPoint[0] = farPoint[0] = x;
    nearPoint[1] = farPoint[1] = y;
    nearPoint[2] = 0.0;
    farPoint[2] = -1.0;
    return 1;
  }
  // Mutable because ScreenToModel is const and still has to count and to clear the flag.
  mutable int conversions = 0;
  mutable bool reenter = false;
  bool fail = false;
};

class PickingTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Sends the journal to the test's folder, where a test can read back the errors logged.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    saved_ = std::exchange(theApp.postDialogs, qv::host::create_post_dialogs());
    qv::host::set_post_dialogs_script({});
    qv::host::clear_post_dialogs_calls();
    doc_ = MakeDoc();
    // attach takes over the reference that new created; adding another would leak the view.
    host_ = ComPtr<qv::host::HostView>::attach(new qv::host::HostView);
    view_ = new PickView(doc_, host_.get());
    doc_->AddView(host_.get(), view_);
    doc_->SelectView(host_.get());
    // Drops whatever adding and selecting the view has sent, so that a test sees only its own
    // calls.
    qv::host::clear_post_dialogs_calls();
  }
  void TearDown() override {
    std::exchange(theApp.postDialogs, saved_)->Release();
    qv::host::set_post_dialogs_script({});
    DocTest::TearDown();
    // A closing view's second notice is due 700 ms later. A test may end before that, so its timer
    // runs out here and not in the next test.
    qv::ui::run_timers(1000);
  }
  // The calls of the server that carry points or end a pick.
  static std::vector<std::string> Picks() {
    std::vector<std::string> picks;
    // rfind with position 0 can match only at the start, which makes it a prefix test; PickDone is
    // compared whole. Other calls are dropped and the order is kept.
    for (const std::string& call : qv::host::post_dialogs_calls())
      if (call.rfind("PickedPoints", 0) == 0 || call == "PickDone") picks.push_back(call);
    return picks;
  }
  // Replaces the server by a new one with the given answers and empties the record, so settings
  // must be made before the action under test.
  void Script(bool rayPick, bool tracking, bool accepted = true) {
    qv::host::SPostDialogsScript script;
    script.rayPick = rayPick;
    script.tracking = tracking;
    script.pickAccepted = accepted;
    qv::host::set_post_dialogs_script(script);
    // The script is read by objects made after it.
    std::exchange(theApp.postDialogs, qv::host::create_post_dialogs())->Release();
    qv::host::clear_post_dialogs_calls();
  }
  // Command words are counted from 1 and the array from 0: Command(14) sets m_commandState[13].
  // The value is 1 for a plain command, or a pointer stored as an integer.
  void Command(int word, intptr_t value = 1) { doc_->m_commandState[word - 1] = value; }

  IQVPostDialogs* saved_ = nullptr;
  ComPtr<qv::host::HostView> host_;
  PickView* view_ = nullptr;
};

TEST_F(PickingTest, ACutPlotClickSendsTheWindowPointWithYTurnedUpOnPressAndOnRelease) {
  Command(1);
  EXPECT_EQ(doc_->OnViewButtonDown(0, 10, 20, view_), 1);
  EXPECT_EQ(doc_->OnViewButtonUp(0, 10, 20, view_), 1);
  // A press fills the first point and a release the second. The two last numbers are the flag sent
  // with the points and whether the server accepted them.
  EXPECT_EQ(Picks(), (std::vector<std::string>{"PickedPoints (10,280,0) (no point) 0 1",
                                               "PickedPoints (no point) (10,280,0) 0 1"}));
  EXPECT_EQ(doc_->m_scene.m_updateLock, 0);  // held only while the points go out
  EXPECT_EQ(view_->conversions, 0);          // point mode needs no ray
}

TEST_F(PickingTest, WithoutAPickingModeOrAServerNothingIsSent) {
  const double point[3] = {1, 2, 3};
  // No command is set yet, so the server is there but no picking mode is.
  EXPECT_EQ(doc_->SendPickedPoints(point, nullptr, false), 0);
  Command(13);  // the 3D profile's command: point mode
  IQVPostDialogs* dialogs = std::exchange(theApp.postDialogs, nullptr);
  EXPECT_EQ(doc_->SendPickedPoints(point, nullptr, false), 0);
  // The click still counts as handled when there is no server to tell.
  EXPECT_EQ(doc_->OnViewButtonDown(0, 1, 1, view_), 1);
  // The server must be back before the checks below and before TearDown, which releases whatever
  // the global holds.
  theApp.postDialogs = dialogs;
  EXPECT_TRUE(Picks().empty());
  // VARIANT_TRUE is -1, so a caller must compare the result with 0 and not with 1.
  EXPECT_EQ(doc_->SendPickedPoints(point, point, true), -1);  // the server's VARIANT_TRUE, widened
  EXPECT_EQ(Picks(), std::vector<std::string>{"PickedPoints (1,2,3) (1,2,3) 1 1"});
}

TEST_F(PickingTest, ARayPickSendsTheNearAndFarPointsAndTellsTheTrackingServerItIsDone) {
  // PickDone needs both a tracking server and accepted points: the first row has both, the second
  // lacks tracking, the third acceptance. In the last three rows no points go out at all.
  const struct {
    const char* what;
    int word;
    bool rayPick, tracking, accepted, fail;
    LONG hostState;
    std::vector<std::string> picks;
  } rows[] = {
      {"point parameters, tracked", 4, true, true, true, false, 0,
       {"PickedPoints (30,40,0) (30,40,-1) 0 1", "PickDone"}},
      {"flow trajectories, not tracked", 5, true, false, true, false, 0, {"PickedPoints (30,40,0) (30,40,-1) 0 1"}},
      {"the twelfth command, refused by the server", 12, true, true, false, false, 0,
       {"PickedPoints (30,40,0) (30,40,-1) 0 0"}},
      {"no ray pick wanted", 4, false, true, true, false, 0, {}},
      {"the host view busy", 4, true, true, true, false, 1, {}},
      {"no model point", 4, true, true, true, true, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The command of the row before would otherwise stay set and could decide this row's mode.
    std::fill(std::begin(doc_->m_commandState), std::end(doc_->m_commandState), 0);
    Command(row.word);
    Script(row.rayPick, row.tracking, row.accepted);
    host_->set_interaction_state(row.hostState);
    view_->fail = row.fail;
    // The click returns 1 in every row, also where nothing is sent; only the record tells the rows
    // apart.
    EXPECT_EQ(doc_->OnViewButtonDown(0, 30, 40, view_), 1);
    EXPECT_EQ(Picks(), row.picks);
  }
}

TEST_F(PickingTest, AMoveWhilePickTrackingSendsTheRayFlaggedAndASecondMoveMeanwhileIsIgnored) {
  Command(5);
  Script(true, true);
  // While (7, 8) is being converted, the view sends a second move at (8, 9).
  view_->reenter = true;
  EXPECT_EQ(doc_->OnViewMouseMove(0, 7, 8, view_), 1);
  // One conversion means the nested move was turned away before it reached the view.
  EXPECT_EQ(view_->conversions, 1);
  // The first of the two last numbers is 1 for a move, where a click sends 0.
  EXPECT_EQ(Picks(), std::vector<std::string>{"PickedPoints (7,8,0) (7,8,-1) 1 1"});
  EXPECT_EQ(doc_->m_busy, 0);
  // A busy document, or a server that does not track, takes no move.
  doc_->m_busy = 1;
  // A move that is turned away still returns 1, so the conversion count, unchanged at 1 to the end
  // of the test, is the evidence.
  EXPECT_EQ(doc_->OnViewMouseMove(0, 7, 8, view_), 1);
  doc_->m_busy = 0;
  Script(true, false);
  EXPECT_EQ(doc_->OnViewMouseMove(0, 7, 8, view_), 1);
  EXPECT_EQ(view_->conversions, 1);
}

// The animation command that the fourteenth state word holds; its stop
// fails.
class FailingCommand final : public qv::ComObject<IQVAnimationCommand> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Counts before it fails, so a test can tell a failed stop from one never tried.
  HRESULT Stop() override {
    ++stops;
    return E_FAIL;
  }
  int stops = 0;
};

TEST_F(PickingTest, AClosingViewTellsTheServerNowAndAgainLaterAndStopsItsAnimationWithoutThrowing) {
  ComPtr<FailingCommand> command = ComPtr<FailingCommand>::attach(new FailingCommand);
  IUnknown* player = reinterpret_cast<IUnknown*>(command.get());  // any object stands for the player
  // The document gets the bare pointer without a reference of its own, which is why the end of the
  // test sets it back to null.
  doc_->m_animationObject = player;
  doc_->m_animationPlaying = 1;
  doc_->m_animationView = view_;
  // Cast to IUnknown before the pointer becomes an integer, so that the word holds that
  // interface's address.
  Command(14, reinterpret_cast<intptr_t>(static_cast<IUnknown*>(command.get())));
  EXPECT_EQ(doc_->IsAnimationPlaying(), 1);
  doc_->OnViewClosing(view_);
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"ViewClosing"});
  EXPECT_EQ(command->stops, 1);
  // The animation counts as stopped although its command returned E_FAIL; the failure shows only
  // in the journal.
  EXPECT_EQ(doc_->IsAnimationPlaying(), 0);
  EXPECT_NE(Read("global_qvpost.txt").find("ERROR in CComponent::OnViewClosing"), std::string::npos);
  // Checks the delay from both sides: at 699 ms there is still one call, and one more millisecond
  // brings the second.
  qv::ui::advance_clock(699);
  qv::ui::pump();
  EXPECT_EQ(qv::host::post_dialogs_calls().size(), 1u);
  qv::ui::advance_clock(1);
  qv::ui::pump();
  EXPECT_EQ(qv::host::post_dialogs_calls(), (std::vector<std::string>{"ViewClosing", "ViewClosed"}));
  // One shot: nothing more later.
  qv::ui::advance_clock(2000);
  qv::ui::pump();
  EXPECT_EQ(qv::host::post_dialogs_calls().size(), 2u);
  // Both places still hold the command's address, and the command is released when the test
  // returns; they are cleared before the teardown can use them.
  doc_->m_animationObject = nullptr;
  doc_->m_commandState[13] = 0;
}

TEST_F(PickingTest, AnAnimationPlayingInAnotherViewIsLeftPlaying) {
  ComPtr<FailingCommand> command = ComPtr<FailingCommand>::attach(new FailingCommand);
  doc_->m_animationObject = static_cast<IUnknown*>(command.get());
  doc_->m_animationPlaying = 1;
  // The playing view is not the one that closes, so neither the command nor the playing state may
  // change.
  doc_->m_animationView = nullptr;
  Command(14, reinterpret_cast<intptr_t>(static_cast<IUnknown*>(command.get())));
  doc_->OnViewClosing(view_);
  EXPECT_EQ(command->stops, 0);
  EXPECT_EQ(doc_->IsAnimationPlaying(), 1);
  doc_->m_animationObject = nullptr;
  doc_->m_commandState[13] = 0;
}

// --- names ---

class NamesTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    library_ = qv::LoadResourceLibrary(qv::from_utf8(path));
    ASSERT_NE(library_, nullptr);
    // The library is a global setting; the earlier one is kept for TearDown.
    saved_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
  }
  void TearDown() override {
    // Switches back before freeing, so the global never names a library already freed.
    SetPostResourceLibrary(saved_);
    qv::FreeResourceLibrary(library_);
    DocTest::TearDown();
  }
  HMODULE library_ = nullptr;
  HMODULE saved_ = nullptr;
};

// The kind names share their texts with the XY plot's abscissa captions.
TEST_F(NamesTest, KindNamesComeFromTheResourceTextsAndOtherKindsHaveNone) {
  // The text numbers do not follow the kinds in order (4 gives 28, 7 gives 27, 8 gives 269), so
  // each pair is listed.
  const struct {
    int32_t kind;
    unsigned text;
  } rows[] = {{1, 74}, {2, 75}, {3, 76}, {4, 28}, {5, 29}, {6, 30}, {7, 27}, {8, 269}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    std::wstring expected;
    {
      // The scope ends with the inner block, so GetKindName below runs without it and has to find
      // its texts by itself.
      CPostResScope scope;
      expected = LoadPostString(row.text);
    }
    // Two empty strings would compare equal, so a text that is not found must fail here.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(CComponent::GetKindName(row.kind), expected);
  }
  // The neighbours of the range 1 to 8, a negative kind and one further out.
  for (int32_t kind : {0, 9, -1, 13}) EXPECT_EQ(CComponent::GetKindName(kind), L"") << kind;
}

TEST_F(NamesTest, ANameNextToNothingIsEmpty) {
  doc_ = MakeDoc();  // no project: no folder, no results path
  EXPECT_EQ(doc_->MakeOutputFileName(1, 1, L"Report", L"doc"), L"");
  EXPECT_EQ(doc_->MakeOutputFileName(1, 0, L"Anim", L"avi"), L"");
  // With both flags 0 the name needs neither folder nor results path, so it works without a
  // project.
  EXPECT_EQ(doc_->MakeOutputFileName(0, 0, L"Anim", L"avi"), L"Anim.avi");
}

// A document of the stand-in host's model: its results file lies beside
// the model in the project folder.
class OutputNamesTest : public qvtest::StandInModel {};

TEST_F(OutputNamesTest, OutputFileNamesByTheirFlags) {
  const std::wstring results = doc_->GetResultsFilePath(), folder = doc_->GetProjectFolder();
  ASSERT_FALSE(results.empty());
  // For a results path D:\p\r.x the stem is D:\p\r and the base is r. Without a separator
  // find_last_of gives npos, and npos + 1 wraps to 0, so the whole stem is kept.
  const std::wstring stem = results.substr(0, results.rfind(L'.'));
  const std::wstring base = stem.substr(stem.find_last_of(L"\\/") + 1);
  // The first flag puts the folder in front, the second the results file's base name and an
  // underscore. Both together give the stem, neither gives the bare name.
  const struct {
    int folder, base;
    const wchar_t* name;
    const wchar_t* extension;
    std::wstring expected;
  } rows[] = {
      {1, 1, L"Report", L"doc", stem + L"_Report.doc"},
      {1, 0, L"Anim", L"avi", folder + L"\\Anim.avi"},
      {1, 0, L"Anim", L".avi", folder + L"\\Anim.avi"},  // one dot, not two
      {1, 1, L"a.b", L"doc", stem + L"_a.doc"},            // the name's own extension goes
      {0, 1, L"Goals", L"xls", base + L"_Goals.xls"},
      {0, 0, L"plain.txt", L"csv", L"plain.csv"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(qv::to_utf8(row.expected));
    EXPECT_EQ(doc_->MakeOutputFileName(row.folder, row.base, row.name, row.extension), row.expected);
  }
  // The two-argument form the spreadsheet exports use is the first row's.
  EXPECT_EQ(doc_->MakeOutputFileName(L"Report", L"doc"), stem + L"_Report.doc");
}

// --- the goals plots after a load ---

class GoalsUpkeepTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // The link takes a plain function pointer, which cannot carry the fixture; that is why the
    // goal data is static.
    link_->get_GOALS_DATA = &Goals;
    // Static data outlives a test, so each one starts from cleared values.
    s_goals = GOALS_DATA{};
    s_records.assign(3, GOAL_RECORD{});
    Identify(0, u"goal-a");
    Identify(1, u"goal-b");
    Identify(2, u"goal-c");
    // Points into the vector's storage, so s_records must not be resized after this line.
    s_goals.goals = s_records.data();
    s_goals.n_goals = 3;
    s_goals.n_iterations = 5;
  }
  static void Identify(size_t i, const char16_t* id) {
    // Copies the terminator too: "goal-a" is 6 characters, so 7 units or 14 bytes. The length is
    // not checked against the field.
    std::memcpy(s_records[i].identifier, id, (std::char_traits<char16_t>::length(id) + 1) * sizeof(char16_t));
  }
  static GOALS_DATA* Goals() { return &s_goals; }
  // Registers the plot in the document's map of kind 12, the map that Find reads, and returns the
  // pointer, which is valid only until the upkeep deletes the plot.
  CQVPostGoalsPlot* Plot(const std::wstring& key, std::vector<std::wstring> goals) {
    auto* plot = CreatePostFeature<CQVPostGoalsPlot>();
    plot->goalNames = std::move(goals);
    doc_->MapOfKind(12)->SetAt(key, plot);
    return plot;
  }
  CQVPostGoalsPlot* Find(const std::wstring& key) {
    CQVPostPlot* found = nullptr;
    // The cast holds because Plot puts nothing but goals plots into this map.
    return doc_->MapOfKind(12)->Lookup(key, &found) ? static_cast<CQVPostGoalsPlot*>(found) : nullptr;
  }

  static inline GOALS_DATA s_goals{};
  static inline std::vector<GOAL_RECORD> s_records;
};

TEST_F(GoalsUpkeepTest, MissingGoalsLeaveTheirPlotsAndAPlotLeftWithoutGoalsIsDeleted) {
  CQVPostGoalsPlot* kept = Plot(L"{kept}", {L"gone-1", L"goal-b", L"gone-2"});
  Plot(L"{emptied}", {L"gone-1", L"gone-3"});
  Plot(L"{whole}", {L"goal-a", L"goal-c"});
  // The result does not count the names taken out, which are four here: two from the first plot
  // and two from the second.
  EXPECT_EQ(doc_->RemoveMissingGoals(), 1);
  EXPECT_EQ(kept->goalNames, std::vector<std::wstring>{L"goal-b"});
  // Looked up by key, because a pointer to this plot would be dangling by now.
  EXPECT_EQ(Find(L"{emptied}"), nullptr);
  ASSERT_NE(Find(L"{whole}"), nullptr);
  EXPECT_EQ(Find(L"{whole}")->goalNames, (std::vector<std::wstring>{L"goal-a", L"goal-c"}));
}

TEST_F(GoalsUpkeepTest, ResultsWithoutAUsableGoalListChangeNoPlot) {
  // Each row spoils one thing: 3 goals less 3 service goals leave none, or there are no
  // iterations, or no goals.
  const struct {
    const char* what;
    int32_t goals, service, iterations;
  } rows[] = {{"all goals of type 1", 3, 3, 5}, {"no iterations", 3, 0, 0}, {"no goals", 0, 0, 5}};
  // The results never contain this name, so an upkeep that went ahead would remove it and delete
  // the plot.
  CQVPostGoalsPlot* plot = Plot(L"{p}", {L"gone"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    s_goals.n_goals = row.goals;
    s_goals.n_service_goals = row.service;
    s_goals.n_iterations = row.iterations;
    EXPECT_EQ(doc_->RemoveMissingGoals(), 0);
    EXPECT_EQ(plot->goalNames, std::vector<std::wstring>{L"gone"});
  }
  // A link without the function at all must give the same quiet 0.
  link_->get_GOALS_DATA = nullptr;
  EXPECT_EQ(doc_->RemoveMissingGoals(), 0);
}

}  // namespace
