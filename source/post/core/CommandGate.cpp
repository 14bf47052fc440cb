// The update exports' snapshot and rules (see CommandGate.h).
#include "post/core/CommandGate.h"

#include <iterator>
#include <utility>

#include "hostapi/IHostModelDoc.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"
#include "post/plots/CQVPostViewSettings.h"
#include "viewer/fieldviewer_api.h"

namespace {

// Where each window's state is kept: an editor flag of the document (by
// editor code, BeginFeatureEdit), a modeless-dialog slot of the geometry
// base, the document's animation editor, or nowhere in this build (the
// plot manager is the post-dialogs object's).
struct SWindowSource {
  // Must equal the row's index in kWindowSources, because IsDocWindowOpen indexes the table with
  // the enum value instead of searching it.
  EDocWindow window;
  int editor;  // -1: not an editor flag
  int dialog;  // -1: not a dialog slot
};
// Some rows share a source. kGoals2Window and kExtraWindowC both read kGoals2Dialog, so one open
// dialog sets both bits, 1 << 11 and 1 << 14. A row with -1 in both columns reads as closed,
// except the animation editor, which SourceOpen handles by name.
constexpr SWindowSource kWindowSources[] = {
    {EDocWindow::kCutPlotEditor, 0, -1},
    {EDocWindow::kSurfacePlotEditor, 2, -1},
    {EDocWindow::kParametersEditor, 9, -1},
    {EDocWindow::kPointParametersEditor, 8, -1},
    {EDocWindow::kFlowTrajectoriesEditor, 3, -1},
    {EDocWindow::kExtraWindowA, -1, -1},
    {EDocWindow::kXYPlotEditor, 7, -1},
    {EDocWindow::kParticleStudyEditor, 4, -1},
    {EDocWindow::kExtraWindowB, 5, -1},
    {EDocWindow::kProfileEditor, 1, -1},
    {EDocWindow::kGoalsWindow, -1, CComponent::kGoalsDialog},
    {EDocWindow::kGoals2Window, -1, CComponent::kGoals2Dialog},
    {EDocWindow::kAnimationEditor, -1, -1},
    {EDocWindow::kMeshWindow, -1, CComponent::kMeshInfoSheet},
    {EDocWindow::kExtraWindowC, -1, CComponent::kGoals2Dialog},
    {EDocWindow::kMinMaxWindow, -1, CComponent::kMinMaxDialog},
    {EDocWindow::kRefTableWindow, -1, CComponent::kRefTableDialog},
};
// Walks the table at compile time and compares each row's window with its position. Two swapped
// rows fail at the first mismatch, and a row missing at the end fails the final count, so a new
// EDocWindow value cannot be added without its source.
constexpr bool InWindowOrder() {
  size_t at = 0;
  for (const SWindowSource& source : kWindowSources)
    if (static_cast<size_t>(source.window) != at++) return false;
  return at == static_cast<size_t>(EDocWindow::kCount);
}
static_assert(InWindowOrder(), "one source per window, in the order of EDocWindow");

// The animation editor is tested first because its row has no code in either column and would
// otherwise fall through to false. Editor code 0 and dialog slot 0 are valid, hence the >= 0
// tests.
inline bool SourceOpen(const CDoc* doc, const SWindowSource& source) {
  if (source.window == EDocWindow::kAnimationEditor) return doc->GetAnimationEditor() != nullptr;
  if (source.editor >= 0) return doc->IsEditorFlagSet(source.editor);
  if (source.dialog >= 0) return doc->IsDialogOpen(static_cast<CComponent::EModelessDialog>(source.dialog));
  return false;
}

// Without a binding the add-in counts as blocking.
bool AddInBlocks(CAddInLink* link) { return link == nullptr || link->GetBlockingState() != 0; }

// Dereferences view without a test, so the caller must have checked it. ReadCommandGate calls this
// only when the document has a current view and kGateView was asked for; otherwise the fields keep
// their false defaults.
void ReadViewToggles(CModelView* view, SCommandGate* g) {
  g->sheet = view->IsPalSheetOpen();
  g->colorBarRangeEdit = view->m_colorBar.rangeEditActive != 0;
  g->showBox = view->m_showBox != 0;
  g->show2DRuler = view->m_show2DRuler != 0;
  g->showIterationInfo = view->m_showIterationInfo != 0;
  g->showGlobalMinMax = view->m_showGlobalMinMax != 0;
  g->mapView = view->m_mapView != 0;
  g->lighting = view->Settings().applyLighting != 0;
  g->showColorBar = view->m_colorBarShown != 0;
}

// ---- the rules ----

int Toggle(bool enabled, bool on) { return !enabled ? 0 : (on ? 3 : 1); }
// Callers in this file also test for exactly 1 (MinMaxDialog(g) == 1, LoadResults0(g) == 1), so
// the result has to stay 0 or 1 and not just any nonzero value.
int Enabled(bool enabled) { return enabled ? 1 : 0; }

// The toggles that need results, a view, no busy document and no open sheet.
int ViewToggle(const SCommandGate& g, bool on) { return Toggle(g.resultsLoaded && !g.busy && g.view && !g.sheet, on); }

constexpr DocWindowSet kPaletteBlockers =
    WindowBit(EDocWindow::kAnimationEditor) | WindowBit(EDocWindow::kParametersEditor) |
    WindowBit(EDocWindow::kPointParametersEditor) | WindowBit(EDocWindow::kMeshWindow) |
    WindowBit(EDocWindow::kMinMaxWindow) | WindowBit(EDocWindow::kRefTableWindow);
// kGroupG9 and kGroupGM leave out the animation editor, so the rules that must also give way to it
// use these widened sets. kGroupG6 already contains it and needs no such variant.
constexpr DocWindowSet kG9AndAnimation = kGroupG9 | WindowBit(EDocWindow::kAnimationEditor);
constexpr DocWindowSet kGMAndAnimation = kGroupGM | WindowBit(EDocWindow::kAnimationEditor);

// LoadResults0 and UnLoadResults test resultsLoaded in opposite senses, so at most one of them is
// enabled on any snapshot. kLoadUnloadResults relies on this to pick between its two states.
int LoadResults0(const SCommandGate& g) { return Enabled(!g.blocking && g.project && !g.resultsLoaded); }
int UnLoadResults(const SCommandGate& g) { return Enabled(!g.blocking && !g.anySheet && g.resultsLoaded); }

int MinMaxDialog(const SCommandGate& g) {
  return Enabled(!g.blocking && g.resultsLoaded && !g.limited && !g.AnyOpen(kGroupG6) && !g.anySheet);
}

// The insert commands answer the document's insert state of the kind
// (slot 112, whose out value is a 16- or 32-bit state).
template <class State>
int AskInsertState(CDoc* doc, HRESULT (IPostDoc::*ask)(LONG, State*), int kind) {
  // State is deduced from the signature of the member passed in, so the same code serves either
  // width of the out value. It starts at zero, so a call that succeeds without writing it reads as
  // disabled.
  State state{};
  if (FAILED((doc->*ask)(kind, &state))) return 0;
  return Enabled(state != 0);
}

// Unlike the rules that work from snapshot fields, this one calls the live document, so a snapshot
// built by hand without a document pointer gets 0 here.
int InsertState(const SCommandGate& g, int kind) {
  if (g.document == nullptr) return 0;
  return AskInsertState(g.document, &IPostDoc::GetInsertFeatureState, kind);
}

// Declared ahead because the rules form a chain: DisplayRule passes what it does not know to
// DocumentRule, which passes the rest to InsertRule. An update without a case therefore ends up
// treated as an insert command.
int DocumentRule(EUpdate update, const SCommandGate& g);

int DisplayRule(EUpdate update, const SCommandGate& g) {
  switch (update) {
    case EUpdate::kBoxOnOff: return ViewToggle(g, g.showBox);
    case EUpdate::k2DRuler: return ViewToggle(g, g.show2DRuler);
    case EUpdate::kDisplayMapView: return ViewToggle(g, g.mapView);
    case EUpdate::kLighting: return ViewToggle(g, g.lighting);
    // Does not go through ViewToggle, because this toggle stays usable while the current view's
    // property sheet is open. The same holds for the global min/max and colour bar toggles below.
    case EUpdate::kDisplayIterationInfo: return Toggle(g.resultsLoaded && !g.busy && g.view, g.showIterationInfo);
    case EUpdate::kDisplayGlobalMinMax:
      return Toggle(g.resultsLoaded && !g.busy && !g.limited && g.view, g.showGlobalMinMax);
    case EUpdate::kColorBar: return Toggle(!g.busy && g.resultsLoaded && g.view, g.showColorBar);
    // Needs neither results nor a view: the shading belongs to the scene, not to a view, so only a
    // busy document or a playing animation disables it.
    case EUpdate::kShadedOnOff:
      return Toggle(!g.busy && !g.animationPlaying, g.shaded);
    default: return DocumentRule(update, g);
  }
}

// The kind is the distance from kCutPlot, so the enumerators from kCutPlot to k3DProfile must stay
// contiguous and in the order of the document's insert kinds. For example, kXYPlotNew is five
// places after kCutPlot and asks for kind 5.
int InsertRule(EUpdate update, const SCommandGate& g) {
  const int first = static_cast<int>(EUpdate::kCutPlot);
  return InsertState(g, static_cast<int>(update) - first);
}

int DocumentRule(EUpdate update, const SCommandGate& g) {
  const bool g9 = g.AnyOpen(kGroupG9), g6 = g.AnyOpen(kGroupG6);
  switch (update) {
    case EUpdate::kLoadResults0: return LoadResults0(g);
    case EUpdate::kUnLoadResults: return UnLoadResults(g);
    // One command with two faces: with a project and no results loaded it answers 1 (load), with
    // results loaded and no sheet open it answers 3 (checked, unload), and with the add-in
    // blocking both parts fail and it answers 0.
    case EUpdate::kLoadUnloadResults: return LoadResults0(g) == 1 ? 1 : (UnLoadResults(g) == 1 ? 3 : 0);
    case EUpdate::kLoadResults:
      return Enabled(!g.blocking && g.fieldLink && g.project && !g9 && g.view && HasCalculationResults(g.document));
    case EUpdate::kSelectResults: return Enabled(!g.resultsLoaded && !g.blocking && g.fieldLink && g.project);
    case EUpdate::kResultsSummary: return Enabled(!g.blocking && g.resultsLoaded);
    case EUpdate::kPalette:
      return Enabled(g.resultsLoaded && !g.limited && !g.busy && !g.AnyOpen(kPaletteBlockers) && !g.anySheet &&
                     g.view && !g.sheet && !g.colorBarRangeEdit);
    case EUpdate::kCopyImage: return Enabled(!g.blocking && !g6 && !g.anySheet && g.view);
    case EUpdate::kSaveImage2: return Enabled(!g.blocking && !g6 && g.view);
    case EUpdate::kMinMaxDialog: return MinMaxDialog(g);
    // Builds on the min/max rule, so a change there changes this one too. The && order matters:
    // the results library is asked for its table only when the cheaper snapshot tests have passed.
    case EUpdate::kRefTableDialog: return Enabled(MinMaxDialog(g) == 1 && HasRefinementTable(g.document));
    case EUpdate::kTransient:
      return Enabled(!g.blocking && g.resultsLoaded && !g.limited && !g.AnyOpen(kG9AndAnimation) && !g.anySheet &&
                     g.view);
    case EUpdate::kGoals: return Enabled(!g.busy && !g.blocking && !g.AnyOpen(kG9AndAnimation) && !g.anySheet);
    case EUpdate::kGoals2: return Enabled(!g.blocking && !g.AnyOpen(kG9AndAnimation) && !g.anySheet);
    case EUpdate::kReport:
      return Enabled(!g.blocking && !g.AnyOpen(kG9AndAnimation) && g.view && !HostDocumentBlocks(g.document));
    case EUpdate::kSetModelTransparency: return Enabled(!g.busy && !g.blocking && !g.AnyOpen(kG9AndAnimation));
    case EUpdate::kPlotManager:
      // An open kExtraWindowA lifts the add-in's block for this command, but not the busy test or
      // the window group test.
      return Enabled(!g.busy && (!g.blocking || g.IsOpen(EDocWindow::kExtraWindowA)) && !g.AnyOpen(kG9AndAnimation));
    case EUpdate::kBRP: return Enabled(!g.blocking);
    case EUpdate::kMesh3DView: return Enabled(!g.blocking && g.resultsLoaded && !g.AnyOpen(kGMAndAnimation) && g.view);
    case EUpdate::kMeshOutputToExcel:
      return Enabled(!g.blocking && g.resultsLoaded &&
                     !g.AnyOpen(kGMAndAnimation | WindowBit(EDocWindow::kExtraWindowA)));
    case EUpdate::kFldConvert: return Enabled(!g.blocking);
    case EUpdate::kKINETICSLoad: return Enabled(g.resultsLoaded && !g.limited);
    case EUpdate::kKINETICSUnLoad: return Enabled(g.kineticsLoaded);
    case EUpdate::kDisplayWarnings:
      return Enabled(g.resultsLoaded && !g.limited && HasSolverWarnings(g.document));
    default: return InsertRule(update, g);
  }
}

}  // namespace

// The cast to size_t turns a negative enum value into a very large one, so the single upper bound
// check refuses values on both sides of the table.
bool IsDocWindowOpen(CDoc* doc, EDocWindow window) {
  const auto at = static_cast<size_t>(window);
  if (doc == nullptr || at >= static_cast<size_t>(EDocWindow::kCount)) return false;
  return SourceOpen(doc, kWindowSources[at]);
}

// Every window's source read in one pass; the table is a constant, so each
// read becomes a plain load of its flag or slot.
template <size_t... I>
DocWindowSet ReadAllWindows(const CDoc* doc, std::index_sequence<I...>) {
  // A fold over | with no initial value, which the language accepts only for a non-empty pack, so
  // the table must keep at least one row. Each open window adds its own bit: cut plot and XY plot
  // editors open together give 1 | 64 = 65.
  return ((SourceOpen(doc, kWindowSources[I]) ? WindowBit(kWindowSources[I].window) : DocWindowSet{0}) | ...);
}

DocWindowSet OpenDocWindows(CDoc* doc) {
  if (doc == nullptr) return 0;
  return ReadAllWindows(doc, std::make_index_sequence<std::size(kWindowSources)>());
}

SCommandGate ReadCommandGate(uint32_t parts) { return ReadCommandGate(theApp.GetActiveDoc(), parts); }

// The add-in fields are filled before the document test, because the wall rule in UpdateRule works
// without a document. With a null document the rest keeps its defaults, and doc stays false, which
// makes UpdateRule answer 0 for the document commands.
SCommandGate ReadCommandGate(CDoc* doc, uint32_t parts) {
  SCommandGate g;
  CAddInLink* link = theApp.addInLink();
  g.addInLink = link != nullptr;
  g.blocking = AddInBlocks(link);
  if (doc == nullptr) return g;
  g.document = doc;
  g.doc = true;
  g.busy = doc->m_busy != 0;
  g.resultsLoaded = doc->m_resultsLoaded != 0;
  g.limited = doc->IsLimitedResults();
  // A part that was not requested looks the same as a closed one, so a rule that starts to read
  // anySheet, windows or the view toggles needs its case in GatePartsOf extended as well.
  if ((parts & kGateSheets) != 0) g.anySheet = doc->IsAnyViewBusy();
  g.fieldLink = doc->GetFieldLink() != nullptr;
  g.project = doc->GetProjectInterface() != nullptr;
  g.kineticsLoaded = doc->m_kineticsLoaded != 0;
  g.shaded = doc->m_scene.m_hostModelFlag != 0;
  g.animationPlaying = doc->IsAnimationPlaying() != 0;
  if ((parts & kGateWindows) != 0) g.windows = OpenDocWindows(doc);
  g.modelView = doc->GetModelView();
  g.view = g.modelView != nullptr;
  if (g.view && (parts & kGateView) != 0) ReadViewToggles(g.modelView, &g);
  return g;
}

bool HasRefinementTable(CDoc* doc) {
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  // get_Refinement_table is a function pointer held by the link and may be null, so it is tested
  // before the call. A missing link or function counts as no table.
  if (link == nullptr || link->get_Refinement_table == nullptr) return false;
  int32_t rows = 0;
  return link->get_Refinement_table(&rows) != nullptr;
}

bool HasSolverWarnings(CDoc* doc) {
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  if (link == nullptr || link->GetWarnings == nullptr) return false;
  const FLD_WARNINGS* warnings = link->GetWarnings();
  return warnings != nullptr && warnings->count >= 1;
}

bool HasCalculationResults(CDoc* doc) { return doc != nullptr && doc->HasCalculationResultsFlag(); }

bool HostDocumentBlocks(CDoc* doc) {
  IHostModelDoc* host = doc != nullptr ? doc->GetModelDoc() : nullptr;
  if (host == nullptr) return false;
  LONG state = 0;
  // A failed call counts as not blocking, the reverse of AddInBlocks, where a missing link does
  // block.
  return SUCCEEDED(host->GetBlockingState(&state)) && state != 0;
}

int UpdateRule(EUpdate update, const SCommandGate& g) {
  switch (update) {
    case EUpdate::kGlimpsa: return 1;
    case EUpdate::kInsertWallTref: return Enabled(g.addInLink && !g.blocking);
    default: break;
  }
  // The two commands that work without a document are answered above, before this test. The range
  // check keeps kCount and stray values from running down the rule chain to InsertRule, which
  // would turn them into a meaningless insert kind.
  if (!g.doc || update < EUpdate::kLoadResults0 || update >= EUpdate::kCount) return 0;
  return DisplayRule(update, g);
}

bool IsCommandBuilt(EUpdate update) {
  switch (update) {
    case EUpdate::kBRP:  // batch results processing
      return false;
    default: return true;
  }
}

int UpdateAnswer(EUpdate update, const SCommandGate& gate) {
  return IsCommandBuilt(update) ? UpdateRule(update, gate) : 0;
}

// Has to cover what the matching rule reads, including what it reads through helpers:
// kRefTableDialog needs windows and sheets only because MinMaxDialog does. Too few parts makes an
// open window read as closed and wrongly enables the command. Updates under default use only
// fields that are read every time, or ask the document directly.
uint32_t GatePartsOf(EUpdate update) {
  switch (update) {
    case EUpdate::kUnLoadResults:
    case EUpdate::kLoadUnloadResults: return kGateSheets;
    case EUpdate::kLoadResults:
    case EUpdate::kSaveImage2:
    case EUpdate::kReport:
    case EUpdate::kSetModelTransparency:
    case EUpdate::kPlotManager:
    case EUpdate::kMesh3DView:
    case EUpdate::kMeshOutputToExcel:
    case EUpdate::kShadedOnOff: return kGateWindows;
    case EUpdate::kBoxOnOff:
    case EUpdate::k2DRuler:
    case EUpdate::kDisplayMapView:
    case EUpdate::kLighting:
    case EUpdate::kDisplayIterationInfo:
    case EUpdate::kDisplayGlobalMinMax:
    case EUpdate::kColorBar: return kGateView;
    case EUpdate::kPalette: return kGateAll;
    case EUpdate::kCopyImage:
    case EUpdate::kMinMaxDialog:
    case EUpdate::kRefTableDialog:
    case EUpdate::kTransient:
    case EUpdate::kGoals:
    case EUpdate::kGoals2: return kGateWindows | kGateSheets;
    default: return 0;
  }
}

int UpdateExportAnswer(EUpdate update) {
  // Tested before the snapshot is taken, so a command that is not built costs no document reads.
  if (!IsCommandBuilt(update)) return 0;
  return UpdateRule(update, ReadCommandGate(GatePartsOf(update)));
}
