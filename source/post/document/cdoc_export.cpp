// Feature export: the export command's state and dialog, ExportFeature
// (slot 54), and CDoc::ExportPlot with its VRML and 3-D viewer branches
// (the picture branch is cdoc_picture.cpp). A read-only target is never
// replaced; every writer writes a temporary file renamed over the target
// only when whole.
#include <string>

#include <sys/stat.h>

#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/post_export_calls.h"
#include "post/export/CVRMLWriter.h"
#include "post/export/EDrawingsExport.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/CPlotRanges.h"
#include "post/render/ModelView.h"

namespace {

// Kinds 0, 1 and 9 have a plot object that carries its own export options. Kind 7 has none: its
// options hang on the model view, and it is the only kind for which ExportPlot accepts a null
// plot.
constexpr int kCutPlotKind = 0;
constexpr int kSurfacePlotKind = 1;
constexpr int kIsosurfacesKind = 7;
constexpr int kProfileKind = 9;
constexpr int32_t kExportingState = 1;
constexpr unsigned kIsosurfacesTitle = 441;

// Takes over a BSTR argument, so that the key handed to an export command is freed when the
// wrapper leaves scope.
qv::Bstr Adopt(BSTR text) {
  qv::Bstr owned;
  owned.reset(text);
  return owned;
}

// The plot behind a feature, reached through the kind's own interface;
// null for another kind, a null feature or one without that interface.
template <class Plot>
Plot* PlotThrough(IUnknown* feature) {
  using Interface = typename Plot::MainInterface;
  if (feature == nullptr) return nullptr;
  Interface* face = nullptr;
  if (FAILED(feature->QueryInterface(qv::InterfaceId<Interface>, reinterpret_cast<void**>(&face))) || face == nullptr)
    return nullptr;
  // The cast steps back through CPostDispatch to the implementing class. It is unchecked and
  // relies on the interface being implemented by this module's own plot class.
  auto* plot = static_cast<Plot*>(static_cast<CPostDispatch<Interface>*>(face));
  // The query's reference is given back at once, so the returned plot is borrowed: it stays valid
  // only while the caller's feature reference, or another owner, keeps it alive.
  face->Release();
  return plot;
}

CQVPostPlot* PlotOfKind(int kind, IUnknown* feature) {
  switch (kind) {
    case kCutPlotKind: return PlotThrough<CQVPostCutPlot>(feature);
    case kSurfacePlotKind: return PlotThrough<CQVPostSurfacePlot>(feature);
    case kProfileKind: return PlotThrough<CQVPost3DProfilePlot>(feature);
    default: return nullptr;
  }
}

// The export options object behind the interface (the module's own).
CQVExportOptions* OptionsObject(IQVExportOptions* options) {
  return static_cast<CQVExportOptions*>(static_cast<CPostDispatch<IQVExportOptions>*>(options));
}

// The plot's options, made (and for kinds 0 and 9 turned along the plane
// normal) when it has none; null when they cannot be made.
CQVExportOptions* EnsureOptions(CQVPostPlot* plot, int kind, CDoc* doc) {
  // Options already on the plot are returned untouched, so earlier settings survive and
  // PrepareExportView runs just once, right after creation.
  if (plot->exportOptions != nullptr) return plot->exportOptions;
  if (!plot->CreateExportOptions(&plot->exportOptions, doc)) return nullptr;
  if (kind == kCutPlotKind || kind == kProfileKind)
    if (auto* plane = dynamic_cast<CQVPostPlanePlot*>(plot)) plane->PrepareExportView();
  return plot->exportOptions;
}

// True for an existing file that is read-only (no owner's write
// permission): an export never replaces it, whoever runs.
bool IsReadOnlyFile(const std::wstring& stored) {
  // The mode bits are read directly because an access test would report a file as writable to a
  // privileged user. Mode 0444 counts as read-only and 0644 does not; a missing file or a
  // directory gives false, so a new file name passes.
  struct stat info {};
  return ::stat(qv::to_posix_path(stored).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & S_IWUSR) == 0;
}

}  // namespace

// Without a view the ranges keep the values they already had.
void CPlotRanges::Fill(CModelView* view) {
  if (view == nullptr) return;
  contoursMin = view->GetContoursMin();
  contoursMax = view->GetContoursMax();
  isolinesMin = view->GetIsolinesMin();
  isolinesMax = view->GetIsolinesMax();
  vectorsMin = view->GetVectorsMin();
  vectorsMax = view->GetVectorsMax();
  profileMin = view->GetProfile3DMin();
  profileMax = view->GetProfile3DMax();
}

// State 1 enables the command and 0 disables it. Every kind needs loaded results and no host
// blocking; isosurfaces and 3-D profiles also need results that are not limited. A busy document
// or an unlisted kind answers S_OK with state 0.
HRESULT CDoc::GetExportFeatureState(LONG kind, BSTR key, LONG* state) {  // slot 126
  if (state == nullptr) return E_POINTER;
  *state = 0;
  const qv::Bstr key_owned = Adopt(key);
  if (m_busy != 0) return S_OK;
  const bool open = !IsHostBlocking() && m_resultsLoaded != 0;
  if (kind == kCutPlotKind || kind == kSurfacePlotKind) *state = open ? 1 : 0;
  if (kind == kIsosurfacesKind || kind == kProfileKind) *state = open && !IsLimitedResults() ? 1 : 0;
  return S_OK;
}

HRESULT CDoc::ShowExportDialog(LONG kind, BSTR key, IUnknown* feature) {  // slot 127
  // The text is copied before the block below frees the key, because FindFeature needs it later.
  const std::wstring name = qv::bstr_to_wstring(key);
  { const qv::Bstr key_owned = Adopt(key); }
  CQVExportOptions* options = nullptr;
  IUnknown* passed = feature;
  if (kind == kIsosurfacesKind) {
    CModelView* view = GetModelView();
    if (view == nullptr) return S_FALSE;
    // The view's options are made on first use and then reused, so the default path, the project
    // folder plus the resource title, is set only when they are created here.
    if (view->m_isosurfaceExportOptions == nullptr) {
      CQVExportOptions* made = CQVExportOptions::Create();
      if (made == nullptr) return S_FALSE;
      std::wstring title;
      {
        CPostResScope scope;
        title = LoadPostString(kIsosurfacesTitle);
      }
      const qv::Bstr path(GetProjectFolder() + L"\\" + title);
      made->SetOutputPath(path.get(), static_cast<IPostDoc*>(this));
      made->GetExportFileExt();
      view->m_isosurfaceExportOptions = made;
    }
    options = view->m_isosurfaceExportOptions;
  } else {
    if (kind != kCutPlotKind && kind != kSurfacePlotKind && kind != kProfileKind) return S_FALSE;
    // A feature passed in wins over the key, which matters while an edited copy differs from the
    // stored plot; the key is used only when no feature is given.
    CQVPostPlot* plot = feature != nullptr ? PlotOfKind(kind, feature) : FindFeature(kind, name.c_str());
    if (plot == nullptr) return S_FALSE;
    options = EnsureOptions(plot, kind, this);
    if (options == nullptr) return S_FALSE;
    // The dialog gets the plot's own main object, so it has a feature even when the plot was found
    // by key and the caller passed null.
    passed = plot->GetMainUnknown();
  }
  options->AdjustViewForKind(kind);
  theApp.UpdatePostDialogs();
  if (theApp.postDialogs == nullptr) return S_FALSE;
  // The dialog receives a reference of its own, beside the one behind the pointer stored on the
  // plot or view. It is added only after the last early return, so no failure path leaves it
  // behind.
  options->AddRef();
  return theApp.postDialogs->ShowExportDialog(kind, passed, static_cast<IPostDoc*>(this),
                                              static_cast<IQVExportOptions*>(options));
}

// Builds the feature's geometry, then writes it through ExportPlot. Nothing returns between
// pushing the blocking state and popping it, and a new early exit would have to keep them paired.
// The method also consumes one reference each to feature and options.
HRESULT CDoc::ExportFeature(LONG kind, IUnknown* feature, IQVExportOptions* options) {  // slot 54
  CModelView* view = GetModelView();
  m_blockingStates.Push(kExportingState);
  CComponent::StartProgress();
  CPlotRanges ranges;
  // The flag is inverted: application style 0 becomes 1 here, and any other style becomes 0.
  ranges.arrowStyle = theApp.GetArrowStyle() == 0 ? 1 : 0;
  ranges.Fill(view);
  CQVPostPlot* plot = nullptr;
  int32_t built = 0;
  if (kind == kCutPlotKind || kind == kSurfacePlotKind || kind == kProfileKind) {
    plot = PlotOfKind(kind, feature);
    if (plot != nullptr) {
      // A plot not yet attached gets this document and the current view before its loader runs;
      // links that are already set are kept.
      if (plot->document == nullptr) plot->document = this;
      if (auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot); geometry != nullptr && geometry->modelView == nullptr)
        geometry->modelView = view;
      CComponent::SetProgressText(plot->name, 0);
      if (kind == kCutPlotKind) built = LoadCutPlot4(static_cast<CQVPostCutPlot*>(plot));
      if (kind == kProfileKind) built = LoadProfile3D(static_cast<CQVPost3DProfilePlot*>(plot), view);
      if (kind == kSurfacePlotKind) built = LoadSurfPlot4(static_cast<CQVPostSurfacePlot*>(plot));
    }
  } else if (kind == kIsosurfacesKind) {
    CComponent::SetProgressText(L"Isosurface", 0);
    built = LoadIsoSurface(L"", view);
  }
  int written = 0;
  // When nothing was built, or there are no options, written stays 0, no file is touched and the
  // result is S_FALSE.
  if (built != 0 && options != nullptr) {
    CComponent::SetProgressText(L"Exporting...", 0);
    // The former value is saved and put back instead of cleared, so an image capture already under
    // way keeps its flag.
    const int32_t capturing = m_capturingImage;
    m_capturingImage = 1;
    options->AdjustViewForKind(kind);
    written = ExportPlot(options, kind, plot, &ranges);
    m_capturingImage = capturing;
  }
  // These releases must follow ExportPlot, because plot is only borrowed from feature and may go
  // away with it.
  if (feature != nullptr) feature->Release();
  if (options != nullptr) options->Release();
  // A cancel affects only the progress state: if the file was written, the method still returns
  // S_OK.
  CComponent::SetProgressState(written != 0 && CComponent::IsCancelled() == 0 ? 1 : 0);
  Redraw();
  m_blockingStates.Pop();
  return written != 0 ? S_OK : S_FALSE;
}

int CDoc::ExportPlot(IQVExportOptions* options, int kind, CQVPostPlot* plot, CPlotRanges* ranges) {
  if (options == nullptr || ranges == nullptr || (plot == nullptr && kind != kIsosurfacesKind)) return 0;
  CQVExportOptions* settings = OptionsObject(options);
  // If the options do not supply a type, -1 remains, which matches no case below and ends in 0,
  // meaning nothing written.
  LONG type = -1;
  VARIANT_BOOL includeCAD = 0;
  options->GetExportType(&type);
  options->GetIncludeGeometry(&includeCAD);
  IPostDoc* self = nullptr;
  const HRESULT query = QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&self));
  BSTR name = nullptr;
  // E_NOINTERFACE is tolerated, and the options are then asked for the name with a null document.
  // Any other query failure, or a failed GetFileName, ends the export.
  if ((FAILED(query) && query != E_NOINTERFACE) || FAILED(options->GetFileName(self, &name))) {
    // The document or the options could not name the file: nothing is
    // written.
    if (self != nullptr) self->Release();
    Journal("ERROR in CDoc::ExportPlot\n");
    return 0;
  }
  const std::wstring file = qv::bstr_to_wstring(name);
  SysFreeString(name);
  if (self != nullptr) self->Release();
  // Tested before any writer starts, for the picture types 0 and 1 and for VRML, type 2.
  if (type >= 0 && type <= 2 && IsReadOnlyFile(file)) {
    Journal("CDoc::ExportPlot: " + qv::to_utf8(file) + " is read-only\n");
    return 0;
  }
  switch (type) {
    case 0:
    case 1: {
      SPictureRequest request;
      request.type = type;
      settings->PictureSize(&request.width, &request.height);
      // These defaults hold if the options leave the values alone: depth index 2 and JPEG quality
      // 75.
      LONG depth = 2, quality = 75;
      options->GetColorDepth(&depth);
      options->GetJpegQuality(&quality);
      // For type 0 the depth is an index: 0 gives 8 bits, 1 gives 16 and 2 gives 24. Type 1 uses
      // 24 bits whatever the index.
      request.bitCount = type == 0 ? static_cast<int32_t>(8 * (depth + 1)) : 24;
      request.quality = quality;
      request.includeCAD = includeCAD != 0;
      request.file = file;
      request.imageSettings = settings->imageSettings;
      return ExportPicture(request, kind, plot, ranges);
    }
    case 2: return ExportPlotToVRML(this, plot, settings, GetModelView(), kind, file);
    case 3:
      return ExportPlotToEDrawings(this, GetModelView(), file, includeCAD != 0, kind, plot);
    default: return 0;
  }
}

// --- the host's export lines ---

int32_t PostFeatureExportOptions(IPostDoc* doc, int32_t kind, const wchar_t* key,
                                 IQVExportOptions** options) {
  if (options == nullptr) return 0;
  *options = nullptr;
  auto* owner = static_cast<CDoc*>(doc);
  if (owner == nullptr) return 0;
  // No exception leaves this function; the host sees 0 and a null options pointer instead.
  try {
    CQVExportOptions* found = nullptr;
    if (kind == kIsosurfacesKind) {
      CModelView* view = owner->GetModelView();
      if (view == nullptr) return 0;
      if (view->m_isosurfaceExportOptions == nullptr) view->m_isosurfaceExportOptions = CQVExportOptions::Create();
      found = view->m_isosurfaceExportOptions;
    } else if (kind == kCutPlotKind || kind == kSurfacePlotKind || kind == kProfileKind) {
      // A null key is looked up as an empty identifier. EnsureOptions returns the same object the
      // export dialog uses, so settings changed through either route are shared.
      CQVPostPlot* plot = owner->FindFeature(kind, key != nullptr ? key : L"");
      if (plot == nullptr) return 0;
      found = EnsureOptions(plot, kind, owner);
    }
    if (found == nullptr) return 0;
    // This reference is the caller's to release; the plot or view keeps its own.
    found->AddRef();
    *options = found;
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t PostViewAutomationObject(IPostDoc* doc, IDispatch** automation) {
  if (automation == nullptr) return 0;
  *automation = nullptr;
  if (doc == nullptr) return 0;
  try {
    // Only S_OK counts as success; another success code also gives 0.
    return static_cast<CDoc*>(doc)->GetViewAutomation(automation) == S_OK ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t PostSetPrintOptions(IPostDoc* doc, int32_t option, double x, double y) {
  // Options outside 1 to 3 are refused before the scene is touched, which also keeps the narrowing
  // to int16_t below lossless. The two scales are stored as given, and no redraw is started here.
  if (doc == nullptr || option < 1 || option > 3) return 0;
  COpenGL& scene = static_cast<CDoc*>(doc)->m_scene;
  scene.m_printOption = static_cast<int16_t>(option);
  scene.m_printScale[0] = x;
  scene.m_printScale[1] = y;
  return 1;
}
