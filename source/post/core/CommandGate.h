// What the module's update exports read of the active post document, as
// one snapshot: the document's state, the main add-in's blocking state,
// the current model view and its display toggles, and the document's open
// feature editors and modeless windows. The update rules are functions of
// a snapshot, so that the exports and the tests read one set of values.
//
// Update answers: 0 disabled, 1 enabled, 3 enabled with a check mark.
#pragma once

#include <cstdint>

class CDoc;
class CModelView;

// The document's feature editors and modeless windows, in the order of
// the update rules' table.
enum class EDocWindow : int32_t {
  kCutPlotEditor,
  kSurfacePlotEditor,
  kParametersEditor,
  kPointParametersEditor,
  kFlowTrajectoriesEditor,
  kExtraWindowA,  // the plot manager
  kXYPlotEditor,
  kParticleStudyEditor,
  kExtraWindowB,  // the injection editor
  kProfileEditor,
  kGoalsWindow,
  kGoals2Window,
  kAnimationEditor,
  kMeshWindow,
  kExtraWindowC,  // the second goals window
  kMinMaxWindow,
  kRefTableWindow,
  kCount
};

// A set of windows, one bit per EDocWindow.
using DocWindowSet = uint32_t;
constexpr DocWindowSet WindowBit(EDocWindow w) { return DocWindowSet{1} << static_cast<int32_t>(w); }
constexpr DocWindowSet kAllWindows = (DocWindowSet{1} << static_cast<int32_t>(EDocWindow::kCount)) - 1;

// The three groups of the rules; a group is open when one of its windows is.
inline constexpr DocWindowSet kGroupG9 =
    WindowBit(EDocWindow::kXYPlotEditor) | WindowBit(EDocWindow::kFlowTrajectoriesEditor) |
    WindowBit(EDocWindow::kExtraWindowC) | WindowBit(EDocWindow::kCutPlotEditor) |
    WindowBit(EDocWindow::kSurfacePlotEditor) | WindowBit(EDocWindow::kParametersEditor) |
    WindowBit(EDocWindow::kPointParametersEditor) | WindowBit(EDocWindow::kGoalsWindow) |
    WindowBit(EDocWindow::kGoals2Window);
inline constexpr DocWindowSet kGroupG6 =
    WindowBit(EDocWindow::kXYPlotEditor) | WindowBit(EDocWindow::kParametersEditor) |
    WindowBit(EDocWindow::kPointParametersEditor) | WindowBit(EDocWindow::kGoalsWindow) |
    WindowBit(EDocWindow::kGoals2Window) | WindowBit(EDocWindow::kAnimationEditor);
inline constexpr DocWindowSet kGroupGM =
    WindowBit(EDocWindow::kCutPlotEditor) | WindowBit(EDocWindow::kProfileEditor) |
    WindowBit(EDocWindow::kSurfacePlotEditor) | WindowBit(EDocWindow::kFlowTrajectoriesEditor) |
    WindowBit(EDocWindow::kParticleStudyEditor) | WindowBit(EDocWindow::kExtraWindowB) |
    WindowBit(EDocWindow::kXYPlotEditor) | WindowBit(EDocWindow::kParametersEditor) |
    WindowBit(EDocWindow::kPointParametersEditor) | WindowBit(EDocWindow::kGoalsWindow) |
    WindowBit(EDocWindow::kGoals2Window);

// Whether one editor or window of the document is open. Feature editors
// are the document's editor flags (by editor code: cut plot 0, 3D profile
// 1, surface plot 2, flow trajectories 3, particle study 4, injections 5,
// XY plot 7, point parameters 8, surface and volume parameters 9); the
// dialogs are the geometry base's modeless-dialog slots; the animation
// editor is open while the document holds it. The plot manager is a
// window of the post-dialogs object that this build does not open: never
// open.
bool IsDocWindowOpen(CDoc* doc, EDocWindow window);
DocWindowSet OpenDocWindows(CDoc* doc);

struct SCommandGate {
  CDoc* document = nullptr;  // the active post document, for the rules' own queries
  CModelView* modelView = nullptr;
  bool doc = false;
  bool addInLink = false;  // the main add-in binding exists
  bool blocking = false;   // the add-in blocks (also without a binding)
  bool busy = false;
  bool resultsLoaded = false;
  bool limited = false;  // a mesh file without results is loaded
  bool view = false;
  bool anySheet = false;  // some view's display property sheet is open
  bool sheet = false;     // the current view's is
  bool fieldLink = false;
  bool project = false;
  bool projectFiles = false;
  bool kineticsLoaded = false;
  bool animationBusy = false;  // the animation editor records
  bool colorBarRangeEdit = false;
  DocWindowSet windows = 0;
  // Display toggles of the current view (off without a view).
  bool showBox = false, show2DRuler = false, showIterationInfo = false, showGlobalMinMax = false;
  bool lighting = false, mapView = false, showColorBar = false;
  // The scene's shading of the host model, and whether the document's
  // animation plays.
  bool shaded = false;
  bool animationPlaying = false;

  bool IsOpen(EDocWindow w) const { return (windows & WindowBit(w)) != 0; }
  bool AnyOpen(DocWindowSet set) const { return (windows & set) != 0; }
};

// The parts of a snapshot beyond the document's own flags: its windows,
// the sheets of all its views, and the current view's sheet, colour-bar
// edit and toggles. A part left out reads as closed (or off).
enum EGatePart : uint32_t { kGateWindows = 1, kGateSheets = 2, kGateView = 4, kGateAll = 7 };

// The snapshot of the active post document (doc false without one), or
// of a given document (null: none).
SCommandGate ReadCommandGate(uint32_t parts = kGateAll);
SCommandGate ReadCommandGate(CDoc* doc, uint32_t parts = kGateAll);

// The rules' queries that ask the document's neighbours (the results
// library, the host model): read only by the rules that need them.
bool HasRefinementTable(CDoc* doc);
bool HasSolverWarnings(CDoc* doc);
bool HasCalculationResults(CDoc* doc);
// The host model document's blocking state (host slot 611) is nonzero.
bool HostDocumentBlocks(CDoc* doc);

// The update rules, one per update body; folded export names share one.
enum class EUpdate : int32_t {
  kLoadResults0,
  kUnLoadResults,
  kLoadUnloadResults,
  kLoadResults,
  kSelectResults,
  kResultsSummary,
  kPalette,
  kCopyImage,  // = CustomParametersDialog = PrintImage
  kSaveImage2,
  kMinMaxDialog,
  kRefTableDialog,
  kTransient,
  kGoals,
  kGoals2,
  kReport,
  kSetModelTransparency,
  kPlotManager,
  kBRP,
  kMesh3DView,
  kMeshOutputToExcel,  // = MeshOutputToAscii
  kBoxOnOff,
  k2DRuler,
  kDisplayMapView,
  kLighting,
  kDisplayIterationInfo,
  kDisplayGlobalMinMax,
  kColorBar,
  kShadedOnOff,
  kCutPlot,
  kSurfPlotNew,
  kSurfaceParameters,
  kVolumeParameters,
  kFlowPathNew,
  kXYPlotNew,
  kPointValueNew,
  kIsoSurface,
  kParticleStudy,
  k3DProfile,
  kFldConvert,  // = FLDCPTConvert = SimplifyModel = PrepareModel2ZENTAR
  kInsertWallTref,  // = DefaultWallTref
  kGlimpsa,  // = CreatePostProeMenus
  kKINETICSLoad,  // = KINETICSCalculate
  kKINETICSUnLoad,
  kDisplayWarnings,
  kCount
};

// The rule's answer on a snapshot (0, 1 or 3). The insert rules ask the
// document's insert state (slot 112).
int UpdateRule(EUpdate update, const SCommandGate& gate);
// Whether the command of an update is in this build: a command whose
// method comes with a later build fails with its message, and its update
// answers 0.
bool IsCommandBuilt(EUpdate update);
// What the update export answers: the rule when the command is built,
// else 0.
int UpdateAnswer(EUpdate update, const SCommandGate& gate);
// The parts of the snapshot that the rule reads (the host asks every
// update on each menu draw, so each reads only what its rule needs).
uint32_t GatePartsOf(EUpdate update);
// The answer of the export on the active post document.
int UpdateExportAnswer(EUpdate update);
