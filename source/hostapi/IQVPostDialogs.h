// The post-processor's application-wide dialog server, an outside COM
// object created in process by class identifier. The post-processor hands
// it the active post document, tells it progress, asks it for stop
// requests and for the points a user picks in a view, and tells it when
// views change or close. IID {BF0A8B42-DB28-4919-994F-94715DB3F851}.
//
// Slots count from 0 with the three IUnknown and four IDispatch methods
// first; the numbers are documentation, no code depends on a vtable
// position. Only the slot the module calls by number is numbered.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// {4F08DD93-97D5-40FF-B971-E5AF5283E60C}
inline constexpr CLSID CLSID_QVPostDialogsX = {0x4F08DD93, 0x97D5, 0x40FF,
                                               {0xB9, 0x71, 0xE5, 0xAF, 0x52, 0x83, 0xE6, 0x0C}};
// {BF0A8B42-DB28-4919-994F-94715DB3F851}
inline constexpr IID IID_IQVPostDialogs = {0xBF0A8B42, 0xDB28, 0x4919,
                                           {0x99, 0x4F, 0x94, 0x71, 0x5D, 0xB3, 0xF8, 0x51}};

struct IQVPostDialogs : IDispatch {
  // Progress of a long operation: the percent done, then the stop query
  // (cleared first; nonzero asks to stop), then the end.
  virtual HRESULT ProgressPosition(LONG percent) = 0;
  virtual HRESULT ProgressStopQuery(LONG* stop) = 0;
  virtual HRESULT ProgressEnd() = 0;
  // Picking in a view: whether a ray pick is wanted, whether the pointer is
  // being tracked; the picked points (the first and the second point as
  // VARIANTs holding three doubles, a flag, the dialog's answer); the
  // notice that picking is done.
  virtual HRESULT IsRayPick(VARIANT_BOOL* rayPick) = 0;
  virtual HRESULT IsTracking(VARIANT_BOOL* tracking) = 0;
  virtual HRESULT PickedPoints(VARIANT first, VARIANT second, VARIANT_BOOL flag, VARIANT_BOOL* result) = 0;
  virtual HRESULT PickDone() = 0;
  // Views: one is closing; the delayed notice that it has closed; the
  // current view or the views changed.
  virtual HRESULT ViewClosing() = 0;
  virtual HRESULT ViewClosed() = 0;
  virtual HRESULT ViewsChanged() = 0;
  // slot 11: closes the server's windows and editors (a document record
  // or a component goes, results are unloaded).
  virtual HRESULT CloseWindows() = 0;
  // slot 37: the active post document (its IPostDoc), or null without one.
  virtual HRESULT SetPostDoc(IDispatch* postDoc) = 0;

  // The document's dialog services. Servers without them answer E_NOTIMPL.
  // slot 29: the batch-processing dialog over a batch job set.
  virtual HRESULT ShowBatchDialog(IUnknown* jobSet) {
    (void)jobSet;
    return E_NOTIMPL;
  }
  // slot 30: the custom-parameters dialog of a post document.
  virtual HRESULT ShowCustomParameters(IDispatch* postDoc) {
    (void)postDoc;
    return E_NOTIMPL;
  }
  // slot 33: the display palette changed.
  virtual HRESULT RefreshPalette() { return E_NOTIMPL; }
  // slot 43: a notice of two values whose meaning is the server's; its
  // answer is the document's result.
  virtual HRESULT Notify(LONG first, LONG second) {
    (void)first;
    (void)second;
    return E_NOTIMPL;
  }

  // The feature editors. Each is handed the post document (its IPostDoc)
  // and the feature the document prepared (its IUnknown); the cut-plot,
  // surface-plot and 3D-profile editors also whether the feature is shown
  // (1 for a new one). An editor keeps the feature while it is open and
  // commits it through the document's interface. Servers without them
  // answer E_NOTIMPL.
  virtual HRESULT EditXYPlot(IDispatch* postDoc, IUnknown* feature) { return NoEditor(postDoc, feature); }  // slot 7
  // slot 8: surface and volume parameters.
  virtual HRESULT EditParameters(IDispatch* postDoc, IUnknown* feature) { return NoEditor(postDoc, feature); }
  virtual HRESULT EditPointParameters(IDispatch* postDoc, IUnknown* feature) {  // slot 14
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditSurfacePlot(IDispatch* postDoc, IUnknown* feature, VARIANT_BOOL shown) {  // slot 19
    (void)shown;
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditParticleStudy(IDispatch* postDoc, IUnknown* feature) {  // slot 23
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditCutPlot(IDispatch* postDoc, IUnknown* feature, VARIANT_BOOL shown) {  // slot 25
    (void)shown;
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT Edit3DProfile(IDispatch* postDoc, IUnknown* feature, VARIANT_BOOL shown) {  // slot 31
    (void)shown;
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditParticleStudySimple(IDispatch* postDoc, IUnknown* feature) {  // slot 35
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditFlowTrajectories(IDispatch* postDoc, IUnknown* feature) {  // slot 44
    return NoEditor(postDoc, feature);
  }
  virtual HRESULT EditWallTref(IDispatch* postDoc, IUnknown* feature) { return NoEditor(postDoc, feature); }  // slot 45

 private:
  static HRESULT NoEditor(IDispatch* postDoc, IUnknown* feature) {
    (void)postDoc;
    (void)feature;
    return E_NOTIMPL;
  }

 public:
  // --- the document dialogs' and model commands' calls ---
  // slot 20: enables (nonzero) or disables the server's windows.
  virtual HRESULT EnableWindows(LONG value) {
    (void)value;
    return E_NOTIMPL;
  }
  // slot 21: a value from the display property sheet.
  virtual HRESULT PaletteChanged(LONG value) {
    (void)value;
    return E_NOTIMPL;
  }
  // slot 22: the views' parameters changed.
  virtual HRESULT ParametersChanged() { return E_NOTIMPL; }
  // slot 28: the results-to-mesh conversion dialog, offered the project's
  // results file; S_OK with the chosen source and target (new texts the
  // caller frees), S_FALSE when cancelled.
  virtual HRESULT ShowConvertDialog(BSTR resultsFile, BSTR* source, BSTR* target) {
    (void)resultsFile;
    if (source != nullptr) *source = nullptr;
    if (target != nullptr) *target = nullptr;
    return E_NOTIMPL;
  }
  // slot 38: the injection editor of a particle-study object.
  virtual HRESULT ShowInjectionEditor(IDispatch* postDoc, IUnknown* object, LONG flag, LONG argument) {
    (void)postDoc;
    (void)object;
    (void)flag;
    (void)argument;
    return E_NOTIMPL;
  }
  // slot 24: the export dialog of a feature (kinds 0, 1, 9; 7 with or
  // without one) on its export options, whose reference the dialog takes
  // over; it edits them and then calls the document's ExportFeature.
  virtual HRESULT ShowExportDialog(LONG kind, IUnknown* feature, IUnknown* postDoc, IUnknown* options) {
    (void)kind;
    (void)feature;
    (void)postDoc;
    if (options != nullptr) options->Release();
    return E_NOTIMPL;
  }
  // slot 42: opens the status display of a results selection or
  // conversion with a caption; *display (one reference) offers the
  // progress interface IMonitor.
  virtual HRESULT ShowStatusDisplay(IDispatch* postDoc, BSTR caption, LONG flag, IUnknown** display) {
    (void)postDoc;
    (void)caption;
    (void)flag;
    if (display != nullptr) *display = nullptr;
    return E_NOTIMPL;
  }
  // --- the post document's forward (IPostDoc slot 105) ---
  // slot 26: two values whose meaning is the server's; 0 (S_OK) when it
  // took them.
  virtual HRESULT Forward(VARIANT* first, VARIANT* second) {
    (void)first;
    (void)second;
    return E_NOTIMPL;
  }
  // --- the document's plot manager (IPostDoc slot 185) ---
  // slot 27: shows the plot manager for the document whose IUnknown is
  // given (or for none).
  virtual HRESULT ShowPlotManager(IUnknown* postDoc) {
    (void)postDoc;
    return E_NOTIMPL;
  }
  // --- the particle study's injection dialog ---
  // slot 32: the dialog of a particle-study injection (its IUnknown), new
  // or a copy of a stored one; the dialog keeps it while it is open and
  // hands it to its study's AddChildObject on OK.
  virtual HRESULT ShowInjectionDialog(IDispatch* postDoc, IUnknown* injection) {
    (void)postDoc;
    (void)injection;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostDialogs> = IID_IQVPostDialogs;
