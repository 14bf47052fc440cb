// Post-feature creation and editing: the document prepares a new feature
// (a new key, "prefix N" with N one more than the largest number of the
// kind, the kind's defaults) or a copy of the stored one and hands it to
// the kind's editor of the post dialogs; nothing enters the document
// before the editor commits. The blocking state pushed for the editor is
// left for it to pop, and popped again when no editor opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/runtime/qvutil_settings.h"
#include "host/cad/post_dialogs_server.h"
#include "post/core/App.h"
#include "post/core/fake_post_dialogs.h"
#include "post/document/cdoc_host.h"
#include "post/document/doc_fixture.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/tasks/CParticleStudy.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/params_test_support.h"
#include "post/plots/post_automation.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "postapi/IQVPostFeature.h"

namespace {

// Serves purely as an identity: the view's constructor, AddView and SelectView must all get this
// same non-null value. No object lives at the address, so nothing may call through it.
IHostModelView* const kHostView = reinterpret_cast<IHostModelView*>(uintptr_t{0x1000});

// The module's feature behind an editor's IUnknown.
CQVPostPlot* PlotBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary)))) return nullptr;
  // The cast goes back through the exact base that the interface pointer belongs to, which is why
  // QueryInterface comes first: an IUnknown pointer may sit at another address. It holds for
  // features of this module alone; another implementation of IQVPostFeature would make it
  // undefined.
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  // Gives back the reference QueryInterface added, so the result is borrowed and stays valid only
  // while the caller's object does. Keep takes a reference of its own for that reason.
  primary->Release();
  return plot;
}

// A view whose contours parameter exists in the fluid (attribute 2) and
// in solids (attribute 1) as the test says.
class AttributeView : public CModelView {
 public:
  explicit AttributeView(CDoc* doc) : CModelView(doc, kHostView) {}
  int GetContoursParamAttr1() override { return solid; }
  int GetContoursParamAttr2() override { return fluid; }
  // By default the parameter exists in the fluid alone. Tests overwrite both values before an edit
  // to choose which region records a new cut plot receives.
  int solid = 0, fluid = 1;
};

// What an editor was handed.
struct SHanded {
  std::string method;
  CQVPostPlot* feature = nullptr;  // one reference, the editor's
  // VARIANT_BOOL is a signed short, so -2 can be told apart from 0, from the 1 the document passes
  // and from VARIANT_TRUE, which is -1.
  VARIANT_BOOL shown = -2;         // -2: not passed
};

// Post dialogs whose editors keep what they are handed, as an open editor
// keeps its feature.
class EditorDialogs : public post_test::FakePostDialogs {
 public:
  ~EditorDialogs() override {
    // Gives back the references taken in Keep, so each handed feature stays readable through
    // Last() for as long as the dialogs object exists.
    for (SHanded& h : handed) h.feature->Release();
  }
  std::vector<SHanded> handed;
  // Returned by every editor method. A failing value plays an editor that did not open, yet the
  // feature is still recorded, because Keep stores it before it answers.
  HRESULT answer = S_OK;
  std::function<void()> whileOpen;

  HRESULT EditXYPlot(IDispatch*, IUnknown* f) override { return Keep("EditXYPlot", f); }
  HRESULT EditParameters(IDispatch*, IUnknown* f) override { return Keep("EditParameters", f); }
  HRESULT EditPointParameters(IDispatch*, IUnknown* f) override { return Keep("EditPointParameters", f); }
  HRESULT EditSurfacePlot(IDispatch*, IUnknown* f, VARIANT_BOOL s) override { return Keep("EditSurfacePlot", f, s); }
  HRESULT EditCutPlot(IDispatch*, IUnknown* f, VARIANT_BOOL s) override { return Keep("EditCutPlot", f, s); }
  HRESULT Edit3DProfile(IDispatch*, IUnknown* f, VARIANT_BOOL s) override { return Keep("Edit3DProfile", f, s); }
  HRESULT EditFlowTrajectories(IDispatch*, IUnknown* f) override { return Keep("EditFlowTrajectories", f); }
  HRESULT EditWallTref(IDispatch*, IUnknown* f) override { return Keep("EditWallTref", f); }
  HRESULT EditParticleStudy(IDispatch*, IUnknown* f) override { return Keep("EditParticleStudy", f); }
  HRESULT EditParticleStudySimple(IDispatch*, IUnknown* f) override { return Keep("EditParticleStudySimple", f); }

 private:
  HRESULT Keep(const char* method, IUnknown* feature, VARIANT_BOOL shown = -2) {
    CQVPostPlot* plot = PlotBehind(feature);
    // This reference outlives the call. Once the document has dropped its own on return, the count
    // must be exactly 1, which is how the tests detect a leaked or a missing reference.
    plot->AddRef();
    handed.push_back({method, plot, shown});
    if (whileOpen) whileOpen();
    return answer;
  }
};

// Remembers only the last state set. The tests count pushes and pops through the document's
// GetBlockingStates instead, so this host just has to accept the calls.
class BlockingCounter : public BlockingHost {
 public:
  int32_t state = 0;
  int32_t GetState() override { return state; }
  void SetState(int32_t s) override { state = s; }
  void ResetState() override { state = 0; }
};

// Each test gets a document with a project, a blocking host and one selected view, while the
// application's dialogs are swapped for EditorDialogs. An edit routine called on doc_ thus ends in
// Keep, and the test reads the result through Last(). Globals changed here (dialogs, menu strings,
// settings folder) are saved first and put back in TearDown.
class EditFeature : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Copied into a string because the setenv that follows may invalidate the pointer getenv
    // returned. An empty optional records that the variable was not set, so that TearDown removes
    // it rather than setting it to an empty text.
    if (const char* old = getenv("TEVLOR_SETTINGS_DIR")) savedSettings_ = old;
    setenv("TEVLOR_SETTINGS_DIR", (folder_ + "/settings").c_str(), 1);
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    savedPrefixes_ = theApp.menuStrings;
    const std::pair<int, const wchar_t*> prefixes[] = {{36, L"Cut Plot"},       {37, L"Surface Plot"},
                                                       {38, L"Flow Trajectories"}, {39, L"XY Plot"},
                                                       {55, L"Surface Parameters"}, {61, L"Point Parameters"},
                                                       {64, L"3D Profile"}};
    // These texts are the prefixes of new names: entry 36 followed by a space and the number gives
    // "Cut Plot 1". Fixing them here keeps the expected names independent of what the application
    // had loaded.
    for (const auto& [entry, text] : prefixes) theApp.menuStrings[entry] = text;
    dialogs_ = new EditorDialogs();
    // The exchange moves pointers without touching reference counts: the fixture keeps the
    // creation reference of dialogs_, and the application's former pointer waits in savedDialogs_.
    savedDialogs_ = std::exchange(theApp.postDialogs, dialogs_);
    doc_ = MakeDoc();
    project_ = MakeProject();
    doc_->SetProject(project_);
    doc_->SetBlockingHost(&blocking_);
    view_ = new AttributeView(doc_);
    doc_->AddView(kHostView, view_);
    // The view has to be added under the key before it can be selected by it. Without a selected
    // view the cut plot, trajectory and point parameter routines return without calling an editor.
    doc_->SelectView(kHostView);
    // A global setting that one test switches off, so every test starts by switching it on.
    SetAdvancedMeshSettings(1);
  }
  void TearDown() override {
    // The document goes first, while its blocking host and the dialogs still exist. The
    // application then gets its own dialogs back before dialogs_ is released, so the global never
    // points at a destroyed object.
    doc_->Release();
    doc_ = nullptr;
    theApp.postDialogs = savedDialogs_;
    dialogs_->Release();
    theApp.menuStrings = savedPrefixes_;
    if (savedSettings_) setenv("TEVLOR_SETTINGS_DIR", savedSettings_->c_str(), 1);
    else unsetenv("TEVLOR_SETTINGS_DIR");
    DocTest::TearDown();
  }

  // A stored feature of the kind under `key` with that order; the map
  // holds it.
  template <class T>
  T* Store(const std::wstring& key, int32_t order, const std::wstring& name = L"") {
    T* plot = CreatePostFeature<T>();
    plot->identifier = key;
    plot->order = order;
    plot->name = name;
    // The map is chosen by the kind the new feature reports, so T alone decides where it is filed.
    // The caller gets a borrowed pointer that must not be used after the entry leaves the map.
    doc_->MapOfKind(plot->kind)->SetAt(key, plot);
    return plot;
  }
  // Needs at least one handed feature, since back() on an empty vector is undefined. The reference
  // points into the vector, so the next edit may invalidate it; the feature pointer inside stays
  // good.
  const SHanded& Last() const { return dialogs_->handed.back(); }
  std::string Journal() const { return Read("global_qvpost.txt"); }

  EditorDialogs* dialogs_ = nullptr;
  IQVPostDialogs* savedDialogs_ = nullptr;
  qvtest::FakeProject* project_ = nullptr;
  AttributeView* view_ = nullptr;
  BlockingCounter blocking_;
  std::optional<std::string> savedSettings_;
  decltype(theApp.menuStrings) savedPrefixes_;
};

// One routine per row: its kind, what it calls and the name of a first
// feature of the kind.
struct SRoutine {
  const char* name;
  int kind;
  // The integer is 0 for a new feature and 1 for editing the stored one under the given key.
  std::function<void(CDoc*, int, std::wstring)> edit;
  const char* editor;
  // Tells whether the editor's method has the shown argument; where it has none, Keep leaves -2 in
  // the record.
  bool passesShown;
  const wchar_t* firstName;
};

const SRoutine kRoutines[] = {
    {"cut plot", 0, [](CDoc* d, int e, std::wstring id) { d->EditCutPlot(e, id); }, "EditCutPlot", true,
     L"Cut Plot 1"},
    {"surface plot", 1, [](CDoc* d, int e, std::wstring id) { d->EditSurfacePlot(e, id); }, "EditSurfacePlot", true,
     L"Surface Plot 1"},
    {"surface parameters", 2, [](CDoc* d, int e, std::wstring id) { d->EditParamsPlot(e, id, 2); },
     "EditParameters", false, L"Surface Parameters 1"},
    {"trajectories", 4, [](CDoc* d, int e, std::wstring id) { d->EditFlowTrajectories(e, id); },
     "EditFlowTrajectories", false, L"Flow Trajectories 1"},
    {"XY plot", 5, [](CDoc* d, int e, std::wstring id) { d->EditXYPlot(e, id); }, "EditXYPlot", false, L"XY Plot 1"},
    {"point parameters", 6, [](CDoc* d, int e, std::wstring id) { d->EditPointParams(e, id); },
     "EditPointParameters", false, L"Point Parameters 1"},
    {"3D profile", 9, [](CDoc* d, int e, std::wstring id) { d->Edit3DProfile(e, id); }, "Edit3DProfile", true,
     L"3D Profile 1"},
};

TEST_F(EditFeature, ANewFeatureGetsANewKeyTheFirstNumberAndReachesOnlyItsEditor) {
  for (const SRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    r.edit(doc_, 0, L"{ignored}");
    ASSERT_FALSE(dialogs_->handed.empty());
    const SHanded& h = Last();
    EXPECT_EQ(h.method, r.editor);
    EXPECT_EQ(h.feature->kind, r.kind);
    EXPECT_EQ(h.feature->name, r.firstName);
    // With the flag at 0 the key passed in must be dropped in favour of a generated one.
    EXPECT_NE(h.feature->identifier, L"{ignored}");
    // 32 hexadecimal digits and 4 hyphens make 36, so the generated key has no braces, unlike the
    // hand-written keys of these tests.
    EXPECT_EQ(h.feature->identifier.size(), 36u);  // a UUID text
    EXPECT_EQ(h.feature->document, doc_);
    EXPECT_EQ(h.shown, r.passesShown ? 1 : -2);
    // The editor holds the only reference; the document holds nothing yet,
    // and the blocking state stays pushed for the editor.
    EXPECT_EQ(h.feature->refCount, 1u);
    // Because nothing was committed, each kind is still empty here, which is also why every row
    // can expect the number 1.
    EXPECT_TRUE(doc_->MapOfKind(r.kind)->IsEmpty());
    // Nothing pops between the rows, so the count grows along with the handed features: 1 after
    // the first row and 7 after the last.
    EXPECT_EQ(doc_->GetBlockingStates().GetCount(), dialogs_->handed.size());
  }
}

TEST_F(EditFeature, TheNumberIsOneMoreThanTheLargestOfTheKind) {
  // The features are stored without names, so the number has to come from their order field.
  // Orders 1, 2 and 5 give 6: the gap at 3 and 4 is not filled, and a plain count would give 4.
  for (int32_t order : {1, 2, 5}) Store<CQVPostCutPlot>(L"{cut " + std::to_wstring(order) + L"}", order);
  Store<CQVPost3DProfilePlot>(L"{profile}", 9);  // another kind counts for itself
  doc_->EditCutPlot(0, L"");
  EXPECT_EQ(Last().feature->name, L"Cut Plot 6");
  doc_->Edit3DProfile(0, L"");
  EXPECT_EQ(Last().feature->name, L"3D Profile 10");
}

TEST_F(EditFeature, EditingKeepsTheKeyAndCopiesTheStoredFeatureWithItsShownState) {
  CQVPostCutPlot* stored = Store<CQVPostCutPlot>(L"{cut}", 3, L"Cut Plot 3");
  stored->spacing = 0.25;
  struct Case {
    const char* what;
    // The record says hidden while the editor is told shown, so the value is inverted: 0 gives 1
    // and 1 gives 0. A feature without a record counts as not shown.
    std::optional<int32_t> hidden;  // the view's display record, if any
    VARIANT_BOOL shown;
  } cases[] = {{"shown in the view", 0, 1}, {"hidden in the view", 1, 0}, {"not in the view", std::nullopt, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMapStringToDisplayRec& records = *view_->DisplayMapOfKind(qvPostFeatureCutPlot);
    // Clearing the records on each pass matters for the last case, which would otherwise still
    // find the record of the pass before.
    records.RemoveAll();
    if (c.hidden) {
      TFeatureDisplayRec record;
      record.hidden = *c.hidden;
      records[L"{cut}"] = record;
    }
    doc_->EditCutPlot(1, L"{cut}");
    const SHanded& h = Last();
    // The editor must work on a separate object, otherwise its changes would reach the stored
    // feature before any commit.
    EXPECT_NE(h.feature, stored);
    EXPECT_EQ(h.feature->identifier, L"{cut}");
    EXPECT_EQ(h.feature->name, L"Cut Plot 3");
    EXPECT_EQ(dynamic_cast<CQVPostCutPlot*>(h.feature)->spacing, 0.25);
    EXPECT_EQ(h.shown, c.shown);
  }
}

TEST_F(EditFeature, EditingAnUnknownKeyMakesANewFeatureThatKeepsTheKey) {
  Store<CQVPostCutPlot>(L"{cut}", 4);
  doc_->EditCutPlot(1, L"{not stored}");
  EXPECT_EQ(Last().feature->identifier, L"{not stored}");
  // Order 4 is the largest stored, so the new feature becomes number 5 although the routine was
  // called for editing. Its shown state is 1 as for any new cut plot, not the 0 of a stored one
  // without a record.
  EXPECT_EQ(Last().feature->name, L"Cut Plot 5");
  EXPECT_EQ(Last().shown, 1);
}

TEST_F(EditFeature, NewFeaturesTakeTheirKindsDefaultsFromTheDisplayScales) {
  doc_->m_defaultVectorLength = 0.0378f;
  doc_->m_modelDiagonal = 0.456f;
  double domain[6] = {};
  // Asserted because the array starts as zeros: after a failed call the later comparison with the
  // plot's box would prove nothing.
  ASSERT_EQ(doc_->GetDomainBox(domain), S_OK);

  doc_->EditCutPlot(0, L"");
  auto* cut = dynamic_cast<CQVPostCutPlot*>(Last().feature);
  EXPECT_DOUBLE_EQ(cut->spacing, RoundToLeadingDigit(0.0378f));
  EXPECT_EQ(std::vector<double>(cut->box, cut->box + 6), std::vector<double>(domain, domain + 6));

  doc_->EditFlowTrajectories(0, L"");
  auto* trajectories = dynamic_cast<CQVPostFlowTrajPlot*>(Last().feature);
  EXPECT_EQ(trajectories->drawStyle, 1);
  // The vector length is scaled before the leading digit is taken, so the digit comes from 0.3 x
  // 0.0378 = 0.01134. Rounding first and scaling afterwards would give another value.
  EXPECT_DOUBLE_EQ(trajectories->scale, RoundToLeadingDigit(0.3 * 0.0378f));
  EXPECT_DOUBLE_EQ(trajectories->trajValue1, 4.0);  // 10 x 0.456 to one digit
  EXPECT_EQ(trajectories->trajValue2, 3600.0);
  EXPECT_EQ(trajectories->title, PostResourceText(36));

  doc_->EditXYPlot(0, L"");
  auto* xy = dynamic_cast<CQVPostXYPlot*>(Last().feature);
  EXPECT_EQ(xy->xyFractionA, 0.5);
  EXPECT_EQ(xy->xyFractionB, 0.5);

  doc_->EditPointParams(0, L"");
  double spacing = 0.0;
  dynamic_cast<CQVPostPointParamsPlot*>(Last().feature)->GetPointSpacing(&spacing);
  EXPECT_DOUBLE_EQ(spacing, RoundToLeadingDigit(0.0378f));

  doc_->EditParamsPlot(0, L"", 3);
  EXPECT_EQ(Last().feature->kind, qvPostFeatureVolumeParams);
  EXPECT_EQ(Last().feature->title, PostResourceText(617));
  // Text 619 is not among the entries SetUp replaces, so the expected prefix is read from the
  // resources and not written out.
  EXPECT_EQ(Last().feature->name, PostResourceText(619) + L" 1");

  doc_->Edit3DProfile(0, L"");
  auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(Last().feature);
  // Stops the test unless there is exactly one record, since the next line dereferences record 0.
  ASSERT_EQ(profile->medias.entries().size(), 1u);
  EXPECT_EQ(profile->GetMedia(0)->PlotMode[CMediaData::kContours], 1);
}

TEST_F(EditFeature, ATrajectoryCopyGetsTheMissingTimeLengthAndExportFile) {
  doc_->m_modelDiagonal = 0.37f;
  auto* zero = Store<CQVPostFlowTrajPlot>(L"{zero}", 2, L"Flow Trajectories 2");
  // An option other than 0 on the stored feature, so that the 0 expected in the copy shows a reset
  // and not a copied value.
  zero->trajOption = 5;
  auto* set = Store<CQVPostFlowTrajPlot>(L"{set}", 3, L"Flow Trajectories 3");
  set->trajValue1 = 2.5;
  set->trajValue2 = 7.0;
  set->outputFile = L"kept.txt";

  doc_->EditFlowTrajectories(1, L"{zero}");
  auto* copy = dynamic_cast<CQVPostFlowTrajPlot*>(Last().feature);
  EXPECT_EQ(copy->trajValue2, 3600.0);
  // 10 x 0.37 is 3.7 and the result is 3, so the leading digit is cut off and not rounded to the
  // nearest.
  EXPECT_DOUBLE_EQ(copy->trajValue1, 3.0);
  // The missing file name is built from the project folder, a backslash, the feature's own name
  // and ".txt".
  EXPECT_EQ(copy->outputFile, doc_->GetProjectFolder() + L"\\Flow Trajectories 2.txt");
  EXPECT_EQ(copy->trajOption, 0);
  EXPECT_EQ(zero->trajValue2, 0.0);  // the stored one is untouched

  doc_->EditFlowTrajectories(1, L"{set}");
  copy = dynamic_cast<CQVPostFlowTrajPlot*>(Last().feature);
  // Values that are already set pass through unchanged; the substitutes are for zero lengths and
  // times and an empty file name.
  EXPECT_EQ(copy->trajValue2, 7.0);
  EXPECT_EQ(copy->trajValue1, 2.5);
  EXPECT_EQ(copy->outputFile, L"kept.txt");
}

TEST_F(EditFeature, AnXYCopyKeepsOnlyTheAvailableParameters) {
  qvtest::FakeParameterSet parameters;
  // One parameter is available, one is known but not available, and "{unknown}" is absent from the
  // set altogether. Both of the latter must be dropped from a copy.
  parameters.available = {{L"{p}", true}, {L"{q}", false}};
  doc_->SetEditParameterSource(&parameters);
  auto* mixed = Store<CQVPostXYPlot>(L"{mixed}", 1);
  mixed->parameterNames = {L"{q}", L"{p}", L"{unknown}"};
  auto* none = Store<CQVPostXYPlot>(L"{none}", 2);
  none->parameterNames = {L"{q}", L"{unknown}"};

  doc_->EditXYPlot(1, L"{mixed}");
  EXPECT_EQ(dynamic_cast<CQVPostXYPlot*>(Last().feature)->parameterNames, std::vector<std::wstring>{L"{p}"});
  doc_->EditXYPlot(1, L"{none}");
  const auto& emptied = dynamic_cast<CQVPostXYPlot*>(Last().feature)->parameterNames;
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.capacity(), 0u);  // freed, not just cleared
  // The filtering works on the copy, so the stored plot still has both names, even though neither
  // is available now.
  EXPECT_EQ(none->parameterNames.size(), 2u);
  // The parameter set is a local of this test while doc_ lives until TearDown, so the document's
  // pointer to it has to be cleared before the test returns.
  doc_->SetEditParameterSource(nullptr);
}

// A parameter set whose access fails for one name, as a COM error.
struct FailingParameterSet : qvtest::FakeParameterSet {
  bool throws = false;
  HRESULT GetHiddenByGUID(BSTR name, VARIANT_BOOL* hidden) override {
    // Only "{bad}" fails; other names get the ordinary answer of the base class.
    if (qv::bstr_to_wstring(name) != L"{bad}") return FakeParameterSet::GetHiddenByGUID(name, hidden);
    // An access can fail by exception as well as by a failed HRESULT, and the routine must end the
    // same way for both: no editor, no leaked copy, no pushed state.
    if (throws) throw std::runtime_error("COM error");
    return E_FAIL;
  }
};

TEST_F(EditFeature, AFailingParameterAccessEndsTheRoutineWithoutAnEditorAndUnblocked) {
  FailingParameterSet parameters;
  doc_->SetEditParameterSource(&parameters);
  Store<CQVPostXYPlot>(L"{xy}", 1)->parameterNames = {L"{bad}"};
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "fails");
    parameters.throws = throws;
    // Taken after the plot is stored and anew on each pass, so an equal count afterwards means
    // that everything the routine created has been destroyed.
    const long objects = PostObjectCount();
    doc_->EditXYPlot(1, L"{xy}");
    EXPECT_EQ(PostObjectCount(), objects);  // the prepared copy is gone
    EXPECT_TRUE(dialogs_->handed.empty());
    EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  }
  // Read once after both passes, so it shows that an error was logged, not which of the two
  // failures logged it.
  EXPECT_NE(Journal().find("ERROR in CDoc::EditXYPlot"), std::string::npos);
  doc_->SetEditParameterSource(nullptr);
}

// ---- the cut plot's display records ----

TEST_F(EditFeature, ANewCutPlotsRecordsFollowTheRegionsOfTheContoursParameter) {
  struct Case {
    const char* what;
    int fluid, solid;
    int16_t noFlow, flag154;  // the project's answers behind GetIntFlag88 and GetRealFlag111
    int32_t heat;
    // The rows pin three rules. Record 0 needs the fluid parameter and an analysis with flow,
    // record 1 the solid parameter and heat transfer, record 2 the fluid parameter and flag154.
    // The fourth row has flag154 set but no fluid parameter, and gets no record 2.
    std::vector<int32_t> keys;
  } cases[] = {
      {"fluid, porous and solid", 1, 1, 0, 1, 1, {0, 1, 2}},
      {"no porous medium", 1, 1, 0, 0, 1, {0, 1}},
      {"an analysis without flow", 1, 0, 1, 1, 1, {2}},
      {"solid parameter without heat transfer", 0, 1, 0, 1, 0, {}},
      {"solid only", 0, 1, 0, 1, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_->fluid = c.fluid;
    view_->solid = c.solid;
    project_->flag283 = c.noFlow;
    project_->flag154 = c.flag154;
    project_->heat = c.heat;
    doc_->EditCutPlot(0, L"");
    auto* cut = dynamic_cast<CQVPostCutPlot*>(Last().feature);
    std::vector<int32_t> keys;
    for (const auto& [key, media] : cut->medias.entries()) {
      keys.push_back(key);
      EXPECT_EQ(std::vector<int32_t>(media->PlotMode, media->PlotMode + 4), (std::vector<int32_t>{1, 0, 0, 0}));
      EXPECT_TRUE(media->needRebuild);
    }
    // Sorted so that the comparison does not depend on the order in which the map returns its
    // entries.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(EditFeature, LimitedResultsShowTheMeshUnlessTheAdvancedMeshSettingIsOff) {
  // The solid region's record: its conditions are the project's and the
  // view's, not the loaded results'.
  view_->fluid = 0;
  view_->solid = 1;
  doc_->m_resultsLoaded = 1;
  doc_->m_resultsKind = 1;  // a mesh file only
  // Confirms that the two fields above really put the document into the limited state; without it
  // the checks below could pass or fail for another reason.
  ASSERT_TRUE(doc_->IsLimitedResults());
  for (int32_t advanced : {1, 0}) {
    SCOPED_TRACE(advanced);
    SetAdvancedMeshSettings(advanced);
    doc_->EditCutPlot(0, L"");
    auto* cut = dynamic_cast<CQVPostCutPlot*>(Last().feature);
    ASSERT_NE(cut->GetMedia(1), nullptr);
    // With limited results the first mode, contours, is off and the last one follows the setting:
    // 1 gives {0, 0, 0, 1}, and 0 leaves all four off.
    EXPECT_EQ(std::vector<int32_t>(cut->GetMedia(1)->PlotMode, cut->GetMedia(1)->PlotMode + 4),
              (std::vector<int32_t>{0, 0, 0, advanced}));
    doc_->EditSurfacePlot(0, L"");
    auto* surface = dynamic_cast<CQVPostSurfacePlot*>(Last().feature);
    ASSERT_NE(surface->GetMedia(0), nullptr);
    // The surface plot does not follow this rule: its record 0 keeps contours on in both passes.
    EXPECT_EQ(surface->GetMedia(0)->PlotMode[CMediaData::kContours], 1);
  }
}

// ---- when nothing is handed on ----

TEST_F(EditFeature, AnOpenEditorOrAMissingViewMakesTheRoutineDoNothing) {
  // Raises the flag of the cut plot's editor, number 0, as if one were open. Every Begin needs its
  // End with the same number, or later edits of that kind stay refused.
  doc_->BeginFeatureEdit(0);
  doc_->EditCutPlot(0, L"");
  EXPECT_TRUE(dialogs_->handed.empty());
  doc_->EndFeatureEdit(0);
  doc_->EditXYPlot(0, L"");  // other editors are not locked by it
  EXPECT_EQ(dialogs_->handed.size(), 1u);
  // The kind is checked before anything is prepared: a cut plot kind reaches no editor, and the
  // count stays at 1.
  doc_->EditParamsPlot(0, L"", qvPostFeatureCutPlot);  // not a parameters kind
  EXPECT_EQ(dialogs_->handed.size(), 1u);
  CDoc* withoutViews = MakeDoc();
  ASSERT_EQ(withoutViews->GetModelView(), nullptr);
  withoutViews->EditCutPlot(0, L"");
  withoutViews->EditFlowTrajectories(0, L"");
  withoutViews->EditPointParams(0, L"");
  EXPECT_EQ(dialogs_->handed.size(), 1u);
  withoutViews->EditXYPlot(0, L"");  // the XY plot needs no view
  EXPECT_EQ(dialogs_->handed.size(), 2u);
  // TearDown releases only doc_, so this second document has to be released by the test.
  withoutViews->Release();
}

TEST_F(EditFeature, AnEditorThatDoesNotOpenLeavesNoBlockingStatePushed) {
  dialogs_->answer = E_NOTIMPL;
  doc_->EditCutPlot(0, L"");
  // The state was pushed before the editor was called, so after a failed call the document has to
  // pop it itself; no editor is there to do it.
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  // The one reference left is the recorder's, which shows that the document dropped its own on the
  // failure path too.
  EXPECT_EQ(Last().feature->refCount, 1u);
  EXPECT_NE(Journal().find("CDoc::EditCutPlot: the post dialogs did not open the editor"), std::string::npos);
}

TEST_F(EditFeature, ANewKeyThatCannotBeMadeHandsNothingOn) {
  // An empty text stands for a key that could not be made. The maker is a static shared by all
  // documents, so it is put back right after the call and before any expectation is checked.
  auto saved = std::exchange(CDoc::s_makeFeatureKey, [] { return std::wstring(); });
  doc_->EditCutPlot(0, L"");
  CDoc::s_makeFeatureKey = saved;
  EXPECT_TRUE(dialogs_->handed.empty());
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

TEST_F(EditFeature, AParticleStudyGoesToItsEditorWithoutABlockingStateAndACopyKeepsItsKey) {
  doc_->EditParticleStudy(0, L"");
  ASSERT_EQ(dialogs_->handed.size(), 1u);
  EXPECT_EQ(Last().method, "EditParticleStudy");
  EXPECT_EQ(Last().feature->kind, 8);
  EXPECT_FALSE(Last().feature->identifier.empty());
  EXPECT_EQ(Last().feature->document, doc_);
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  // Files a copy of the study just handed over under a short key, which gives the next call
  // something stored to edit. The identifier expected afterwards is the key asked for, "s1", not
  // the one generated by the first edit.
  doc_->MapOfKind(8)->SetAt(L"s1", Last().feature->CreateCopy());
  doc_->EditParticleStudy(1, L"s1");
  ASSERT_EQ(dialogs_->handed.size(), 2u);
  EXPECT_EQ(Last().feature->identifier, L"s1");
  EXPECT_NE(Last().feature, doc_->FindFeature(8, L"s1"));
}

// The second study editor gets a new study with its numbered name but
// not the domain's box; while its own editor flag is raised nothing opens.
TEST_F(EditFeature, TheSecondParticleStudyEditorGetsANamedStudyWithoutDefaults) {
  doc_->EditParticleStudySimple(0, L"");
  ASSERT_EQ(dialogs_->handed.size(), 1u);
  EXPECT_EQ(Last().method, "EditParticleStudySimple");
  auto* study = dynamic_cast<CParticleStudy*>(Last().feature);
  ASSERT_NE(study, nullptr);
  EXPECT_FALSE(study->name.empty());
  EXPECT_EQ(study->box, (std::array<double, 6>{})) << "no defaults of a new study";
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  // Number 6 is the flag of this second editor. While it is raised the call returns early, so the
  // count of handed features stays at 1.
  doc_->BeginFeatureEdit(6);
  doc_->EditParticleStudySimple(0, L"");
  doc_->EndFeatureEdit(6);
  EXPECT_EQ(dialogs_->handed.size(), 1u);
}

TEST_F(EditFeature, TheDefaultWallTrefGoesToItsEditorAsACopyOnlyWhenItExists) {
  // Empties the map so that the first call surely finds no default; unlike the other kinds, a
  // missing one is not replaced by a new feature.
  doc_->MapOfKind(qvPostFeatureWallTref)->RemoveAll();
  doc_->EditDefaultWallTref();
  EXPECT_TRUE(dialogs_->handed.empty());
  auto* stored = Store<CQVPostWallTref>(L"Default", 0, L"Default");
  doc_->EditDefaultWallTref();
  ASSERT_EQ(dialogs_->handed.size(), 1u);
  EXPECT_EQ(Last().method, "EditWallTref");
  EXPECT_NE(Last().feature, stored);
  EXPECT_EQ(Last().feature->identifier, L"Default");
  EXPECT_EQ(Last().feature->refCount, 1u);
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

// ---- the stand-in host's scripted editor ----

class ScriptedEditor : public EditFeature {
 protected:
  void SetUp() override {
    EditFeature::SetUp();
    // Overwrites the pointer without releasing it: the fixture still owns dialogs_, and the
    // scripted dialogs belong to this test until TearDown. The base SetUp has to run first, as it
    // saves the application's own dialogs.
    theApp.postDialogs = qv::host::create_post_dialogs();
    // The call log is shared by all tests of the process, so it is emptied before back() is relied
    // on.
    qv::host::clear_post_dialogs_calls();
  }
  void TearDown() override {
    // Puts dialogs_ back and releases the scripted dialogs in one step, which restores the state
    // the base TearDown expects.
    std::exchange(theApp.postDialogs, dialogs_)->Release();
    // Taking the outcome also removes it, so a result this test did not read cannot show up in the
    // next one.
    qv::host::take_post_dialogs_editor_outcome();
    EditFeature::TearDown();
  }
};

TEST_F(ScriptedEditor, WithoutAnswersTheEditorClosesAndPopsTheBlockingState) {
  doc_->EditCutPlot(0, L"");
  EXPECT_EQ(qv::host::post_dialogs_calls().back(), "EditCutPlot Cut Plot 1 shown 1");
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureCutPlot)->IsEmpty());
  // The call itself was logged, yet opened stays false: it reports an edit driven by answers, and
  // there were none.
  EXPECT_FALSE(qv::host::take_post_dialogs_editor_outcome().opened);
}

TEST_F(ScriptedEditor, AnswersForTheKindSetTheFeatureWhileItsEditIsOpenThenCommit) {
  // Answers for another kind leave the cut-plot editor without them.
  qv::host::set_post_dialogs_editor_answers({qvPostFeatureSurfPlot, [](IPostDoc*, IUnknown*, std::string*) {
                                               ADD_FAILURE() << "answers of the surface plot used";
                                               return true;
                                             }});
  doc_->EditCutPlot(0, L"");
  EXPECT_FALSE(qv::host::take_post_dialogs_editor_outcome().opened);

  VARIANT_BOOL open = 0;
  std::wstring seenName;
  qv::host::set_post_dialogs_editor_answers(
      {qvPostFeatureCutPlot, [&](IPostDoc* doc, IUnknown* feature, std::string*) {
         // Asked from inside the answers, the only moment at which the edit is open; the same
         // question after the routine returns must give 0.
         doc->IsFeatureEditOpen(0, &open);
         // The feature pointer is borrowed for the duration of the callback, so just the name is
         // copied out.
         seenName = PlotBehind(feature)->name;
         return true;
       }});
  doc_->EditCutPlot(0, L"");
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(outcome.feature, "Cut Plot 1");
  EXPECT_EQ(outcome.identifier.size(), 36u);
  EXPECT_EQ(open, VARIANT_TRUE);
  EXPECT_EQ(seenName, L"Cut Plot 1");
  // The edit is over and the blocking state popped, whatever the commit
  // answered (a view without a drawing context builds nothing here).
  doc_->IsFeatureEditOpen(0, &open);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  EXPECT_TRUE(outcome.committed);
  EXPECT_TRUE(outcome.reason.empty());
  // Committed, the feature is the document's whether or not the views
  // could build it.
  EXPECT_EQ(doc_->MapOfKind(qvPostFeatureCutPlot)->GetCount(), 1u);
  EXPECT_TRUE(outcome.result == S_OK || outcome.result == S_FALSE);
}

TEST_F(ScriptedEditor, FailingAnswersCommitNothing) {
  qv::host::set_post_dialogs_editor_answers({qvPostFeatureCutPlot, [](IPostDoc*, IUnknown*, std::string* reason) {
                                               *reason = "no plane";
                                               return false;
                                             }});
  doc_->EditCutPlot(0, L"");
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  // Refused answers still count as an opened edit; what they prevent is the commit, and their text
  // comes back as the reason.
  EXPECT_TRUE(outcome.opened);
  EXPECT_FALSE(outcome.committed);
  EXPECT_EQ(outcome.reason, "no plane");
  EXPECT_TRUE(doc_->MapOfKind(qvPostFeatureCutPlot)->IsEmpty());
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

}  // namespace
