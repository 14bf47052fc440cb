// The update exports: the host asks one whenever it draws a menu item or a
// toolbar button (0 disabled, 1 enabled, 3 checked). Each answers the rule
// of CommandGate on the active post document; names that the host reaches
// as one function are aliases of one body.
#include "platform/export.h"
#include "post/core/CommandGate.h"
#include "post/core/PostJournal.h"

namespace {

// Asks UpdateExportAnswer for the rule's state and turns an exception it throws into 0, so the
// host gets a disabled item and no C++ exception crosses the exported functions. Being noexcept,
// it would end the program if the handler itself threw.
int Answer(EUpdate update) noexcept {
  try {
    return UpdateExportAnswer(update);
  } catch (...) {
    // The journal gets the enumerator's number, not the export's name, so a failure asked for
    // through an alias reads the same as one through its body.
    PostJournal("update %d: failed\n", static_cast<int>(update));
    return 0;
  }
}

}  // namespace

// The rule is pasted behind EUpdate::, so QV_UPDATE_EXPORT(On_Palette, kPalette) defines
// On_Palette() returning Answer(EUpdate::kPalette), and a new entry needs its enumerator first.
#define QV_UPDATE_EXPORT(name, rule) \
  QV_EXPORT int name() { return Answer(EUpdate::rule); }
// Gives the body's code a second symbol. The alias attribute takes the target's symbol name as
// text and needs that target defined in this same source file.
#define QV_UPDATE_ALIAS(name, body) QV_EXPORT int name() __attribute__((alias(#body)));

// An alias follows its body's rule: On_PrintImage answers kCopyImage, so changing the rule of
// On_CopyImage changes it too. A name that needs its own answer must become a QV_UPDATE_EXPORT
// entry.
QV_UPDATE_EXPORT(On_LoadResults0, kLoadResults0)
QV_UPDATE_EXPORT(On_UnLoadResults, kUnLoadResults)
QV_UPDATE_EXPORT(On_LoadUnloadResults, kLoadUnloadResults)
QV_UPDATE_EXPORT(On_LoadResults, kLoadResults)
QV_UPDATE_EXPORT(On_SelectResults, kSelectResults)
QV_UPDATE_EXPORT(On_ResultsSummary, kResultsSummary)
QV_UPDATE_EXPORT(On_Palette, kPalette)
QV_UPDATE_EXPORT(On_CopyImage, kCopyImage)
QV_UPDATE_ALIAS(On_CustomParametersDialog, On_CopyImage)
QV_UPDATE_ALIAS(On_PrintImage, On_CopyImage)
QV_UPDATE_EXPORT(On_SaveImage2, kSaveImage2)
QV_UPDATE_EXPORT(On_MinMaxDialog, kMinMaxDialog)
QV_UPDATE_EXPORT(On_RefTableDialog, kRefTableDialog)
QV_UPDATE_EXPORT(On_Transient, kTransient)
QV_UPDATE_EXPORT(On_Goals, kGoals)
QV_UPDATE_EXPORT(On_Goals2, kGoals2)
QV_UPDATE_EXPORT(On_Report, kReport)
QV_UPDATE_EXPORT(On_SetModelTransparency, kSetModelTransparency)
QV_UPDATE_EXPORT(On_PlotManager, kPlotManager)
QV_UPDATE_EXPORT(On_BRP, kBRP)
QV_UPDATE_EXPORT(On_Mesh3DView, kMesh3DView)
QV_UPDATE_EXPORT(On_MeshOutputToExcel, kMeshOutputToExcel)
QV_UPDATE_ALIAS(On_MeshOutputToAscii, On_MeshOutputToExcel)
QV_UPDATE_EXPORT(On_BoxOnOff, kBoxOnOff)
QV_UPDATE_EXPORT(On_2DRuler, k2DRuler)
QV_UPDATE_EXPORT(On_DisplayMapView, kDisplayMapView)
QV_UPDATE_EXPORT(On_Lighting, kLighting)
QV_UPDATE_EXPORT(On_DisplayIterationInfo, kDisplayIterationInfo)
QV_UPDATE_EXPORT(On_DisplayGlobalMinMax, kDisplayGlobalMinMax)
QV_UPDATE_EXPORT(On_ColorBar, kColorBar)
QV_UPDATE_EXPORT(on_ShadedOnOff, kShadedOnOff)
QV_UPDATE_EXPORT(on_CutPlot, kCutPlot)
QV_UPDATE_EXPORT(On_SurfPlotNew, kSurfPlotNew)
QV_UPDATE_EXPORT(On_SurfaceParameters, kSurfaceParameters)
QV_UPDATE_EXPORT(On_VolumeParameters, kVolumeParameters)
QV_UPDATE_EXPORT(On_FlowPathNew, kFlowPathNew)
QV_UPDATE_EXPORT(On_XYPlotNew, kXYPlotNew)
QV_UPDATE_EXPORT(On_PointValueNew, kPointValueNew)
QV_UPDATE_EXPORT(On_IsoSurface, kIsoSurface)
QV_UPDATE_EXPORT(On_ParticleStudy, kParticleStudy)
QV_UPDATE_EXPORT(On_3DProfile, k3DProfile)
QV_UPDATE_EXPORT(On_FldConvert, kFldConvert)
QV_UPDATE_ALIAS(On_FLDCPTConvert, On_FldConvert)
QV_UPDATE_ALIAS(On_SimplifyModel, On_FldConvert)
QV_UPDATE_ALIAS(On_PrepareModel2ZENTAR, On_FldConvert)
QV_UPDATE_EXPORT(On_InsertWallTref, kInsertWallTref)
QV_UPDATE_ALIAS(On_DefaultWallTref, On_InsertWallTref)
QV_UPDATE_EXPORT(On_Glimpsa, kGlimpsa)
QV_UPDATE_ALIAS(CreatePostProeMenus, On_Glimpsa)
QV_UPDATE_EXPORT(On_KINETICSLoad, kKINETICSLoad)
QV_UPDATE_ALIAS(On_KINETICSCalculate, On_KINETICSLoad)
QV_UPDATE_EXPORT(On_KINETICSUnLoad, kKINETICSUnLoad)
QV_UPDATE_EXPORT(On_DisplayWarnings, kDisplayWarnings)
