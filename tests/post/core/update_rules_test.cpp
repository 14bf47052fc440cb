// The update rules of the command exports: every update body against the
// document states that gate it, then the rules' edge cases, the commands
// that this build lacks, and the document windows the groups read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "post/core/CommandGate.h"
#include "post/document/doc_fixture.h"

namespace {

// The states of the table's columns, each one change from `clear`: a
// document with results, a project, a field link and a view, kinetics
// loaded, the view's box switched on and its other toggles off.
enum EState { kClear, kNoDoc, kBlocking, kBusy, kLimited, kSheet, kG9Editor, kG6Window, kGMEditor, kStates };

// The common start of the table tests: each state or edge case is this gate with a small change.
// Members not named here keep the defaults of SCommandGate, so a new member that a rule needs
// switched on has to be added here.
SCommandGate ClearGate() {
  SCommandGate g;
  g.doc = g.addInLink = g.resultsLoaded = g.view = g.project = g.fieldLink = g.kineticsLoaded = true;
  g.showBox = true;
  return g;
}

// The case order does not matter, but each EState value other than kClear needs a case: one
// without it falls to the default and is silently tested as the clear state.
SCommandGate GateIn(EState state) {
  SCommandGate g = ClearGate();
  switch (state) {
    // This starts from a default gate and not from the clear one, because results, view and
    // project go away with the document. The add-in binding does not, so it is put back:
    // On_InsertWallTref answers 1 in this column, and the edge table shows it at 0 once the
    // binding is gone.
    case kNoDoc: g = SCommandGate{}; g.addInLink = true; break;
    case kBlocking: g.blocking = true; break;
    case kBusy: g.busy = true; break;
    case kLimited: g.limited = true; break;
    // A sheet on the document's own view also counts as a sheet on any view, hence both flags. The
    // edge table sets `anySheet` alone for the case of another view's sheet.
    case kSheet: g.sheet = g.anySheet = true; break;
    // The three window states differ by group, so a row shows which groups its rule minds.
    // On_Transient has 0, 0, 1 in the last three columns: G9 and G6 windows stop it, a window that
    // is in GM alone does not.
    case kG9Editor: g.windows = WindowBit(EDocWindow::kCutPlotEditor); break;      // G9 and GM
    case kG6Window: g.windows = WindowBit(EDocWindow::kAnimationEditor); break;    // G6 only
    case kGMEditor: g.windows = WindowBit(EDocWindow::kProfileEditor); break;      // GM only
    default: break;
  }
  return g;
}

// An answer of 0 is greyed out, 1 is available, and 3 is available with its toggle on: the ruler
// gives 1 in the clear state and 3 once it is shown.
struct SRuleRow {
  // Used as the trace label of a failure and not looked up, so a misspelt export name would not
  // fail the test.
  const char* exports;  // the export names of the body
  EUpdate update;
  // Indexed by EState, so a state inserted in the enum shifts the meaning of each row. For
  // On_BoxOnOff, {3, 0, 3, 0, 3, 0, 3, 3, 3} puts 0 at no document, busy and sheet open.
  std::array<int, kStates> answers;  // clear, no doc, blocking, busy, limited, sheet, G9, G6, GM
};

// Without a document of their own the rules' outside queries (calculation
// results, refinement table, solver warnings, host blocking) answer no.
const SRuleRow kRules[] = {
    {"On_LoadResults0", EUpdate::kLoadResults0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"On_UnLoadResults", EUpdate::kUnLoadResults, {1, 0, 0, 1, 1, 0, 1, 1, 1}},
    {"On_LoadUnloadResults", EUpdate::kLoadUnloadResults, {3, 0, 0, 3, 3, 0, 3, 3, 3}},
    {"On_LoadResults", EUpdate::kLoadResults, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"On_SelectResults", EUpdate::kSelectResults, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"On_ResultsSummary", EUpdate::kResultsSummary, {1, 0, 0, 1, 1, 1, 1, 1, 1}},
    {"On_Palette", EUpdate::kPalette, {1, 0, 1, 0, 0, 0, 1, 0, 1}},
    {"On_CopyImage = On_CustomParametersDialog = On_PrintImage", EUpdate::kCopyImage, {1, 0, 0, 1, 1, 0, 1, 0, 1}},
    {"On_SaveImage2", EUpdate::kSaveImage2, {1, 0, 0, 1, 1, 1, 1, 0, 1}},
    {"On_MinMaxDialog", EUpdate::kMinMaxDialog, {1, 0, 0, 1, 0, 0, 1, 0, 1}},
    {"On_RefTableDialog", EUpdate::kRefTableDialog, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"On_Transient", EUpdate::kTransient, {1, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"On_Goals", EUpdate::kGoals, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"On_Goals2", EUpdate::kGoals2, {1, 0, 0, 1, 1, 0, 0, 0, 1}},
    {"On_Report", EUpdate::kReport, {1, 0, 0, 1, 1, 1, 0, 0, 1}},
    {"On_SetModelTransparency", EUpdate::kSetModelTransparency, {1, 0, 0, 0, 1, 1, 0, 0, 1}},
    {"On_PlotManager", EUpdate::kPlotManager, {1, 0, 0, 0, 1, 1, 0, 0, 1}},
    {"On_BRP", EUpdate::kBRP, {1, 0, 0, 1, 1, 1, 1, 1, 1}},
    {"On_Mesh3DView", EUpdate::kMesh3DView, {1, 0, 0, 1, 1, 1, 0, 0, 0}},
    {"On_MeshOutputToExcel = On_MeshOutputToAscii", EUpdate::kMeshOutputToExcel, {1, 0, 0, 1, 1, 1, 0, 0, 0}},
    {"On_BoxOnOff", EUpdate::kBoxOnOff, {3, 0, 3, 0, 3, 0, 3, 3, 3}},
    {"On_2DRuler", EUpdate::k2DRuler, {1, 0, 1, 0, 1, 0, 1, 1, 1}},
    {"On_DisplayMapView", EUpdate::kDisplayMapView, {1, 0, 1, 0, 1, 0, 1, 1, 1}},
    {"On_Lighting", EUpdate::kLighting, {1, 0, 1, 0, 1, 0, 1, 1, 1}},
    {"On_DisplayIterationInfo", EUpdate::kDisplayIterationInfo, {1, 0, 1, 0, 1, 1, 1, 1, 1}},
    {"On_DisplayGlobalMinMax", EUpdate::kDisplayGlobalMinMax, {1, 0, 1, 0, 0, 1, 1, 1, 1}},
    {"On_ColorBar", EUpdate::kColorBar, {1, 0, 1, 0, 1, 1, 1, 1, 1}},
    {"on_ShadedOnOff", EUpdate::kShadedOnOff, {1, 0, 1, 0, 1, 1, 1, 1, 1}},
    {"On_FldConvert = On_FLDCPTConvert = On_SimplifyModel = On_PrepareModel2ZENTAR", EUpdate::kFldConvert,
     {1, 0, 0, 1, 1, 1, 1, 1, 1}},
    {"On_InsertWallTref = On_DefaultWallTref", EUpdate::kInsertWallTref, {1, 1, 0, 1, 1, 1, 1, 1, 1}},
    {"On_Glimpsa = CreatePostProeMenus", EUpdate::kGlimpsa, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"On_KINETICSLoad = On_KINETICSCalculate", EUpdate::kKINETICSLoad, {1, 0, 1, 1, 0, 1, 1, 1, 1}},
    {"On_KINETICSUnLoad", EUpdate::kKINETICSUnLoad, {1, 0, 1, 1, 1, 1, 1, 1, 1}},
    {"On_DisplayWarnings", EUpdate::kDisplayWarnings, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Parallel to EState and used for the trace alone. A new state needs a name at the same place, or
// the test reads past the end.
const char* const kStateNames[] = {"clear", "no document", "blocking", "busy", "limited",
                                   "sheet open", "G9 editor", "G6 window", "GM editor"};

// Asks UpdateRule, the bare rule, and not UpdateAnswer. That is why On_BRP has answers of 1 in the
// table although the command itself is greyed out in a later test.
TEST(UpdateRules, EveryBodyAnswersItsRuleInEachDocumentState) {
  for (const SRuleRow& row : kRules) {
    for (int s = 0; s < kStates; ++s) {
      SCOPED_TRACE(std::string(row.exports) + " / " + kStateNames[s]);
      EXPECT_EQ(UpdateRule(row.update, GateIn(static_cast<EState>(s))), row.answers[s]);
    }
  }
}

// One change to the clear state, and the answer of one rule.
struct SEdgeRow {
  const char* name;
  EUpdate update;
  // A plain function pointer, which the lambdas of the table convert to because they capture
  // nothing; a row that captured a variable would not compile.
  void (*change)(SCommandGate&);
  int answer;
};

// Several rows matter by contrast with the table above. The plot manager answers 0 while blocking
// there, yet 1 here once its own window is open, so it can still be closed. Shaded stays at 3
// without a view, where the box toggle drops to 0. The last row changes nothing: the clear gate
// has its document flag set but no document behind it, and an insert rule then answers 0.
const SEdgeRow kEdges[] = {
    {"load/unload before a load", EUpdate::kLoadUnloadResults, [](SCommandGate& g) { g.resultsLoaded = false; }, 1},
    {"load/unload before a load, blocking", EUpdate::kLoadUnloadResults,
     [](SCommandGate& g) { g.resultsLoaded = false; g.blocking = true; }, 0},
    {"load/unload before a load without a project", EUpdate::kLoadUnloadResults,
     [](SCommandGate& g) { g.resultsLoaded = false; g.project = false; }, 0},
    {"select results before a load", EUpdate::kSelectResults, [](SCommandGate& g) { g.resultsLoaded = false; }, 1},
    {"select results without a field link", EUpdate::kSelectResults,
     [](SCommandGate& g) { g.resultsLoaded = false; g.fieldLink = false; }, 0},
    {"plot manager while blocking with the plot manager open", EUpdate::kPlotManager,
     [](SCommandGate& g) { g.blocking = true; g.windows = WindowBit(EDocWindow::kExtraWindowA); }, 1},
    {"mesh output without a view", EUpdate::kMeshOutputToExcel, [](SCommandGate& g) { g.view = false; }, 1},
    {"mesh output with the plot manager open", EUpdate::kMeshOutputToExcel,
     [](SCommandGate& g) { g.windows = WindowBit(EDocWindow::kExtraWindowA); }, 0},
    {"mesh view without a view", EUpdate::kMesh3DView, [](SCommandGate& g) { g.view = false; }, 0},
    {"mesh view with the injection editor open", EUpdate::kMesh3DView,
     [](SCommandGate& g) { g.windows = WindowBit(EDocWindow::kExtraWindowB); }, 0},
    {"transient with the second goals window (G9 only) open", EUpdate::kTransient,
     [](SCommandGate& g) { g.windows = WindowBit(EDocWindow::kExtraWindowC); }, 0},
    {"palette with the min/max table open", EUpdate::kPalette,
     [](SCommandGate& g) { g.windows = WindowBit(EDocWindow::kMinMaxWindow); }, 0},
    {"palette during a colour-bar range edit", EUpdate::kPalette, [](SCommandGate& g) { g.colorBarRangeEdit = true; },
     0},
    {"palette with another view's sheet open", EUpdate::kPalette, [](SCommandGate& g) { g.anySheet = true; }, 0},
    {"box toggle without a view", EUpdate::kBoxOnOff, [](SCommandGate& g) { g.view = false; }, 0},
    {"box toggle without results", EUpdate::kBoxOnOff, [](SCommandGate& g) { g.resultsLoaded = false; }, 0},
    {"ruler on", EUpdate::k2DRuler, [](SCommandGate& g) { g.show2DRuler = true; }, 3},
    {"map view on", EUpdate::kDisplayMapView, [](SCommandGate& g) { g.mapView = true; }, 3},
    {"lighting on", EUpdate::kLighting, [](SCommandGate& g) { g.lighting = true; }, 3},
    {"iteration info on, sheet open", EUpdate::kDisplayIterationInfo,
     [](SCommandGate& g) { g.showIterationInfo = g.sheet = true; }, 3},
    {"global min/max on", EUpdate::kDisplayGlobalMinMax, [](SCommandGate& g) { g.showGlobalMinMax = true; }, 3},
    {"colour bar on", EUpdate::kColorBar, [](SCommandGate& g) { g.showColorBar = true; }, 3},
    {"shaded, no view", EUpdate::kShadedOnOff, [](SCommandGate& g) { g.shaded = true; g.view = false; }, 3},
    {"shaded while the animation plays", EUpdate::kShadedOnOff,
     [](SCommandGate& g) { g.shaded = true; g.animationPlaying = true; }, 0},
    {"shaded, busy", EUpdate::kShadedOnOff, [](SCommandGate& g) { g.shaded = true; g.busy = true; }, 0},
    {"wall reference temperature without the add-in binding", EUpdate::kInsertWallTref,
     [](SCommandGate& g) { g.addInLink = false; }, 0},
    {"kinetics unload after the unload", EUpdate::kKINETICSUnLoad, [](SCommandGate& g) { g.kineticsLoaded = false; },
     0},
    {"report without a view", EUpdate::kReport, [](SCommandGate& g) { g.view = false; }, 0},
    {"goals without a view", EUpdate::kGoals, [](SCommandGate& g) { g.view = false; }, 1},
    {"insert without a document of its own", EUpdate::kCutPlot, [](SCommandGate&) {}, 0},
};

TEST(UpdateRules, TheEdgeCasesOfTheRules) {
  for (const SEdgeRow& row : kEdges) {
    SCOPED_TRACE(row.name);
    // A fresh gate for each row, so the changes of one row do not carry over into the next.
    SCommandGate g = ClearGate();
    row.change(g);
    EXPECT_EQ(UpdateRule(row.update, g), row.answer);
  }
}

// A command whose method comes with a later build is greyed out, whatever
// its rule says; the others answer their rule.
TEST(UpdateRules, CommandsOfALaterBuildAnswer0) {
  // The list is kept by hand. When the method of a listed command is added, its entry has to go,
  // or the IsCommandBuilt check below fails.
  const std::vector<EUpdate> later = {EUpdate::kBRP};
  const SCommandGate g = ClearGate();
  for (const SRuleRow& row : kRules) {
    SCOPED_TRACE(row.exports);
    const bool isLater = std::find(later.begin(), later.end(), row.update) != later.end();
    EXPECT_EQ(IsCommandBuilt(row.update), !isLater);
    // The clear gate makes the difference visible: the rule of On_BRP answers 1 there, so a 0 from
    // UpdateAnswer can come from the build check alone.
    EXPECT_EQ(UpdateAnswer(row.update, g), isLater ? 0 : UpdateRule(row.update, g));
  }
}

// Each export reads only the parts of the snapshot its rule names: a rule
// must answer alike with the parts it leaves out read as closed, for any
// one window open, any view's sheet open and any toggle on.
TEST(UpdateRules, EachRuleReadsThePartsItNeeds) {
  // The probes: one gate for each window up to kCount, then one for each listed toggle. A new
  // window joins by itself, while a new toggle has to be added to the list below and to the
  // masking further down.
  std::vector<SCommandGate> gates;
  for (int32_t w = 0; w < static_cast<int32_t>(EDocWindow::kCount); ++w) {
    SCommandGate g = ClearGate();
    g.windows = WindowBit(static_cast<EDocWindow>(w));
    // None of the masks below touches this flag, so it is the same in both gates that are
    // compared.
    g.animationBusy = true;
    gates.push_back(g);
  }
  // Pointers to members let one loop switch each flag by itself.
  for (bool SCommandGate::*field :
       {&SCommandGate::anySheet, &SCommandGate::sheet, &SCommandGate::colorBarRangeEdit, &SCommandGate::showBox,
        &SCommandGate::show2DRuler, &SCommandGate::showIterationInfo, &SCommandGate::showGlobalMinMax,
        &SCommandGate::lighting, &SCommandGate::mapView, &SCommandGate::showColorBar}) {
    SCommandGate g = ClearGate();
    // The clear gate has the box on, so it is switched off to leave a single toggle set. This must
    // come before the next line: the other way round, the probe for `showBox` would end up with
    // nothing on.
    g.showBox = false;
    g.*field = true;
    gates.push_back(g);
  }
  for (const SRuleRow& row : kRules) {
    SCOPED_TRACE(row.exports);
    // A bit mask of the snapshot parts that the rule declares; a part without its bit is blanked
    // in the copy before the rule is asked again.
    const uint32_t parts = GatePartsOf(row.update);
    for (const SCommandGate& full : gates) {
      SCommandGate read = full;
      if ((parts & kGateWindows) == 0) read.windows = 0;
      if ((parts & kGateSheets) == 0) read.anySheet = false;
      // The flags read from the view are blanked, but `view` itself keeps its value, so whether a
      // view exists is not put to the test here.
      if ((parts & kGateView) == 0)
        read.sheet = read.colorBarRangeEdit = read.showBox = read.show2DRuler = read.showIterationInfo =
            read.showGlobalMinMax = read.lighting = read.mapView = read.showColorBar = false;
      // A rule that reads a part it does not declare is caught: the ruler answers 1 when off and 3
      // when on, so without kGateView the two sides would differ. The reverse goes unnoticed, as a
      // rule that declares more than it needs still passes. The printed number is the window set,
      // which does not tell the toggle probes apart.
      EXPECT_EQ(UpdateRule(row.update, read), UpdateRule(row.update, full)) << full.windows;
    }
  }
}

// The sets are spelt out in full and compared for equality, so a window added to or dropped from a
// group fails here until the list is changed with it.
TEST(UpdateRules, TheGroupsHoldTheirWindows) {
  // Bits are joined with OR, so neither the order of a list nor a repeated window matters.
  auto set_of = [](std::initializer_list<EDocWindow> windows) {
    DocWindowSet s = 0;
    for (EDocWindow w : windows) s |= WindowBit(w);
    return s;
  };
  using W = EDocWindow;
  EXPECT_EQ(kGroupG9, set_of({W::kXYPlotEditor, W::kFlowTrajectoriesEditor, W::kExtraWindowC, W::kCutPlotEditor,
                              W::kSurfacePlotEditor, W::kParametersEditor, W::kPointParametersEditor, W::kGoalsWindow,
                              W::kGoals2Window}));
  // Five windows are in all three groups: the XY plot, parameters and point parameters editors and
  // the two goals windows. G6 is those five and the animation editor, which neither of the others
  // holds.
  EXPECT_EQ(kGroupG6, set_of({W::kXYPlotEditor, W::kParametersEditor, W::kPointParametersEditor, W::kGoalsWindow,
                              W::kGoals2Window, W::kAnimationEditor}));
  // GM is G9 without kExtraWindowC, and with the profile editor, the particle study editor and
  // kExtraWindowB added.
  EXPECT_EQ(kGroupGM, set_of({W::kCutPlotEditor, W::kProfileEditor, W::kSurfacePlotEditor, W::kFlowTrajectoriesEditor,
                              W::kParticleStudyEditor, W::kExtraWindowB, W::kXYPlotEditor, W::kParametersEditor,
                              W::kPointParametersEditor, W::kGoalsWindow, W::kGoals2Window}));
}

// ---- the document's windows as the snapshot reads them ----

class DocWindowsTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    // The base has to be set up first, since MakeDoc comes from it.
    DocTest::SetUp();
    doc_ = MakeDoc();
  }
};

TEST_F(DocWindowsTest, AnEditorIsOpenFromItsBeginToItsEnd) {
  // Pairs the number passed to BeginFeatureEdit with the window it opens. The numbers are not the
  // values of EDocWindow, and 6 has no row.
  const struct {
    int editor;
    EDocWindow window;
  } rows[] = {{0, EDocWindow::kCutPlotEditor},          {1, EDocWindow::kProfileEditor},
              {2, EDocWindow::kSurfacePlotEditor},      {3, EDocWindow::kFlowTrajectoriesEditor},
              {4, EDocWindow::kParticleStudyEditor},    {5, EDocWindow::kExtraWindowB},
              {7, EDocWindow::kXYPlotEditor},           {8, EDocWindow::kPointParametersEditor},
              {9, EDocWindow::kParametersEditor}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.editor);
    // Checked at the head of each row, so an editor that the row before failed to close shows up
    // here and not as a wrong set further on.
    EXPECT_EQ(OpenDocWindows(doc_), 0u);
    // An assertion and not an expectation: if the edit did not begin, the checks after it would
    // say nothing, so the test stops.
    ASSERT_EQ(doc_->BeginFeatureEdit(row.editor), S_OK);
    // Equality with a single bit also proves that no other window is reported open. The next line
    // asks the same through the full snapshot.
    EXPECT_EQ(OpenDocWindows(doc_), WindowBit(row.window));
    EXPECT_TRUE(ReadCommandGate(doc_).IsOpen(row.window));
    ASSERT_EQ(doc_->EndFeatureEdit(row.editor), S_OK);
    EXPECT_FALSE(IsDocWindowOpen(doc_, row.window));
  }
}

// Each dialog slot is filled alone and the whole window set compared. The second goals dialog sets
// two bits, of which kExtraWindowC belongs to G9 alone; the simplify and summary dialogs set none,
// so having them open does not hold back any command through the window groups.
TEST_F(DocWindowsTest, TheDialogsAreOpenWhileTheirSlotsHoldThem) {
  const struct {
    CComponent::EModelessDialog slot;
    DocWindowSet windows;
  } rows[] = {
      {CComponent::kGoalsDialog, WindowBit(EDocWindow::kGoalsWindow)},
      {CComponent::kGoals2Dialog, WindowBit(EDocWindow::kGoals2Window) | WindowBit(EDocWindow::kExtraWindowC)},
      {CComponent::kMeshInfoSheet, WindowBit(EDocWindow::kMeshWindow)},
      {CComponent::kMinMaxDialog, WindowBit(EDocWindow::kMinMaxWindow)},
      {CComponent::kRefTableDialog, WindowBit(EDocWindow::kRefTableWindow)},
      {CComponent::kSimplifyDialog, 0},
      {CComponent::kSummaryDialog, 0},
  };
  // Only the slot's value is read; nothing is called through it.
  static int placeholder = 0;
  // Any non-null address will do, but it points at an int and not at a dialog, so code that starts
  // to call through the slot would break this test.
  auto* marker = reinterpret_cast<qv::ui::CDialog*>(&placeholder);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot);
    doc_->m_dialogs[row.slot] = marker;
    EXPECT_EQ(OpenDocWindows(doc_), row.windows);
    // Emptied before the next row and before the document is torn down, so that nothing treats the
    // marker as a real dialog. The check above is an expectation so that a failure still gets to
    // this line.
    doc_->m_dialogs[row.slot] = nullptr;
  }
  EXPECT_EQ(OpenDocWindows(doc_), 0u);
  // A null document is allowed and reads as no windows open, which lets callers ask without
  // checking first.
  EXPECT_EQ(OpenDocWindows(nullptr), 0u);
}

TEST_F(DocWindowsTest, ADocumentWithoutViewOrResultsReadsAsSuch) {
  // The two fields are set directly on the document to show that the snapshot picks them up, while
  // what the document lacks stays false.
  doc_->m_busy = 1;
  doc_->m_kineticsLoaded = 1;
  const SCommandGate g = ReadCommandGate(doc_);
  EXPECT_TRUE(g.doc);
  // The snapshot keeps the document pointer, which the insert rule below needs in order to ask the
  // document itself.
  EXPECT_EQ(g.document, doc_);
  EXPECT_TRUE(g.busy);
  EXPECT_TRUE(g.kineticsLoaded);
  EXPECT_FALSE(g.view || g.sheet || g.anySheet || g.resultsLoaded || g.limited || g.project);
  // The insert states come from the document itself: refused while busy.
  EXPECT_EQ(UpdateRule(EUpdate::kCutPlot, g), 0);
  // A null document gives a gate with `doc` false, the same flag that the no-document state of the
  // table has.
  EXPECT_FALSE(ReadCommandGate(nullptr).doc);
}

}  // namespace
