// The particle-study commands of the feature tree: run, activate and
// animate, whether the active study has results, and the study editor.
#include <algorithm>

#include "post/document/feature_command_fixture.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"

namespace {

using qvtest::FeatureCommandTest;
using qvtest::g_addIn;
using qvtest::STreeItem;

// Drives the particle-study commands on studies built in memory. AddStudy stores a study and its
// injections, Activate makes one the active study, and State asks a single query. The tests then
// look at the active study, the host's tree and deletion log in g_addIn, and the view's display
// records. Activation comes first wherever a run is expected to be offered, because a stored study
// that is not active answers 0.
constexpr LONG kStudy = 8;
constexpr LONG kInjection = 13;
constexpr LONG kAnimation = 15;

class ParticleCommands : public FeatureCommandTest {
 protected:
  // A study in the kind-8 map under `uid` with injections named `names`
  // ("<uid>-<name>" their identifiers).
  CParticleStudy* AddStudy(const std::wstring& uid, std::vector<std::wstring> names = {}) {
    CParticleStudy* study = CreatePostFeature<CParticleStudy>();
    study->identifier = uid;
    study->name = L"Study " + uid;
    for (const std::wstring& n : names) {
      CParticleInjection* injection = CParticleInjection::CreateObject();
      injection->identifier = uid + L"-" + n;
      injection->name = n;
      // The injection also points back to its study, so the link is set on both sides by hand.
      injection->m_pStudy = study;
      study->injections().SetAt(injection->identifier, injection);
    }
    doc_->MapOfKind(kStudy)->SetAt(uid, study);
    return study;
  }
  VARIANT_BOOL State(HRESULT (CDoc::*method)(LONG, BSTR, VARIANT_BOOL*), LONG kind, const std::wstring& uid) {
    // Starts at 7, neither of the two answers, so a query that succeeds without writing is caught.
    VARIANT_BOOL state = 7;
    EXPECT_EQ((doc_->*method)(kind, Key(uid), &state), S_OK);
    return state;
  }
  // ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
  // test goes on.
  void Activate(const std::wstring& uid) { ASSERT_EQ(doc_->OnActivateFeature(kStudy, Key(uid)), S_OK); }
};

TEST_F(ParticleCommands, RunStateNeedsTheActiveStudyWithInjectionsAndTakesItsIdentifierInAnyCase) {
  LoadResults();
  AddStudy(L"{AB-cd}", {L"Sand"});
  AddStudy(L"{empty}");
  AddStudy(L"{other}", {L"Dust"});
  Stored(kAnimation, L"Anim", 1);
  Activate(L"{AB-cd}");
  // Letter case separates the two kinds: {ab-cd} finds the active study {AB-cd}, while "anim" does
  // not find the animation "Anim".
  const struct {
    const char* what;
    LONG kind;
    const wchar_t* uid;
    VARIANT_BOOL expected;
  } cases[] = {
      {"the active study", kStudy, L"{AB-cd}", 1},
      {"in lower case", kStudy, L"{ab-cd}", 1},
      {"a study that is not active", kStudy, L"{other}", 0},
      {"an animation of that key", kAnimation, L"Anim", 1},
      {"an animation's key in another case", kAnimation, L"anim", 0},
      {"another kind", 0, L"{AB-cd}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(State(&CDoc::On_RunFeature, c.kind, c.uid), c.expected);
  }
  Activate(L"{empty}");
  EXPECT_EQ(State(&CDoc::On_RunFeature, kStudy, L"{empty}"), 0) << "the active study without injections";
}

TEST_F(ParticleCommands, StatesAnswerZeroWhileBusyBlockedOrWithoutResults) {
  AddStudy(L"{a}", {L"Sand"});
  AddStudy(L"{b}");
  LoadResults();
  Activate(L"{a}");
  // Each step closes one gate and opens the other two: busy at 0, blocked at 1, no results at 2.
  // {a} is active with an injection and {b} is stored but not active, so with every gate open both
  // queries would answer 1.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    doc_->m_busy = step == 0 ? 1 : 0;
    g_addIn.blocking = step == 1 ? 1 : 0;
    doc_->m_resultsLoaded = step == 2 ? 0 : 1;
    EXPECT_EQ(State(&CDoc::On_RunFeature, kStudy, L"{a}"), 0);
    EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{b}"), 0);
  }
  VARIANT_BOOL state = 0;
  EXPECT_EQ(doc_->On_RunFeature(kStudy, Key(L"{a}"), nullptr), E_POINTER);
  EXPECT_EQ(doc_->HasParticleStudyResults(kStudy, Key(L"{a}"), nullptr), E_POINTER);
  EXPECT_EQ(doc_->HasParticleStudyResults(kStudy, Key(L"{a}"), &state), S_OK);
  EXPECT_EQ(state, 0) << "no results library: no results";
}

TEST_F(ParticleCommands, ActivateStateIsZeroForTheActiveStudyAndOneForAnyOtherStoredOne) {
  LoadResults();
  AddStudy(L"{a}");
  AddStudy(L"{b}");
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{a}"), 1) << "no study is active";
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{b}"), 1);
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{missing}"), 0);
  Activate(L"{a}");
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{A}"), 0);
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, kStudy, L"{b}"), 1);
  EXPECT_EQ(State(&CDoc::On_ActivateFeature, 0, L"{b}"), 0);
}

TEST_F(ParticleCommands, ActivatingMovesTheInjectionsTreeItemsToTheNewStudy) {
  LoadResults();
  CParticleStudy* first = AddStudy(L"{a}", {L"Sand", L"Dust"});
  CParticleStudy* second = AddStudy(L"{b}", {L"Ash"});
  Activate(L"{a}");
  EXPECT_EQ(doc_->ActiveParticleStudy(), first);
  EXPECT_EQ(g_addIn.tree.size(), 2u);
  // Added after the first activation, so that the switch to {b} has an old record to clear.
  view_->DisplayMap(kParticleStudyMap)[L"{a}-Sand"] = TFeatureDisplayRec{};
  Activate(L"{b}");
  EXPECT_EQ(doc_->ActiveParticleStudy(), second);
  // The whole tree is compared: both items of {a} must be gone and the single one of {b} present.
  EXPECT_EQ(g_addIn.tree, (std::vector<STreeItem>{{kInjection, L"{b}-Ash", L"Ash"}}));
  EXPECT_EQ(view_->DisplayMap(kParticleStudyMap).GetCount(), 0u) << "the old study's display records go";
  EXPECT_GE(view_->refreshes, 2);
}

TEST_F(ParticleCommands, ActivatingTheActiveStudyAgainKeepsTheDisplayRecordsButRemakesTheTreeItems) {
  LoadResults();
  AddStudy(L"{a}", {L"Sand"});
  Activate(L"{a}");
  view_->DisplayMap(kParticleStudyMap)[L"{a}-Sand"] = TFeatureDisplayRec{};
  // Drops what the first activation logged, so the list checked below belongs to the second one
  // alone.
  g_addIn.deleted.clear();
  Activate(L"{a}");
  EXPECT_EQ(g_addIn.deleted, std::vector<std::wstring>{L"{a}-Sand"});
  EXPECT_EQ(g_addIn.tree, (std::vector<STreeItem>{{kInjection, L"{a}-Sand", L"Sand"}}));
  EXPECT_EQ(view_->DisplayMap(kParticleStudyMap).GetCount(), 1u);
}

TEST_F(ParticleCommands, ActivatingWhatIsNoStudyAnswersSFalseAndKeepsTheActiveOne) {
  LoadResults();
  CParticleStudy* study = AddStudy(L"{a}");
  Activate(L"{a}");
  Stored(0, L"{cut}", 1);
  // {cut} does exist, but in the map of kind 0. The lookup goes by kind and key together, so it is
  // not found among the studies.
  EXPECT_EQ(doc_->OnActivateFeature(kStudy, Key(L"{cut}")), S_FALSE);
  EXPECT_EQ(doc_->OnActivateFeature(kStudy, Key(L"{A}")), S_FALSE) << "the map's keys are exact";
  EXPECT_EQ(doc_->OnActivateFeature(0, Key(L"{cut}")), S_OK);
  EXPECT_EQ(doc_->ActiveParticleStudy(), study);
}

TEST_F(ParticleCommands, AnimationsAreNotAvailableInThisBuild) {
  // Sends the journal to the test's folder, where Read finds it at the end. It is set before the
  // first command runs.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  LoadResults();
  AddStudy(L"{a}", {L"Sand"});
  Activate(L"{a}");
  // The view could show both features, so the zeros below do not come from something that cannot
  // be shown.
  view_->showable = {L"{a}", L"{cut}"};
  for (LONG kind : {0L, 1L, 4L, 7L, 8L, 9L, 10L, 13L})
    EXPECT_EQ(State(&CDoc::On_AnimateFeature, kind, L"{a}"), 0) << kind;
  // The three answers show the order of the checks: an unknown study gives S_FALSE before the
  // missing support is reported, a kind that is not animated gives S_OK, and only a stored study
  // gets as far as E_NOTIMPL and the journal line.
  EXPECT_EQ(doc_->OnAnimateFeature(kStudy, Key(L"{missing}")), S_FALSE);
  EXPECT_EQ(doc_->OnAnimateFeature(2, Key(L"{a}")), S_OK) << "a kind that is not animated";
  EXPECT_EQ(doc_->OnAnimateFeature(kStudy, Key(L"{a}")), E_NOTIMPL);
  EXPECT_NE(Read("global_qvpost.txt").find("IPostDoc::OnAnimateFeature: not available in this build"),
            std::string::npos);
}

}  // namespace
