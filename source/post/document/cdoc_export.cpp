// Feature export: the export command's state and dialog, ExportFeature
// (slot 54), and CDoc::ExportPlot with its VRML and 3-D viewer branches
// (the picture branch is cdoc_picture.cpp).
#include <string>

#include "common/runtime/prj_identity.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/post_export_calls.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/CPlotRanges.h"
#include "post/render/ModelView.h"

namespace {

constexpr int kCutPlotKind = 0;
constexpr int kSurfacePlotKind = 1;
constexpr int kIsosurfacesKind = 7;
constexpr int kProfileKind = 9;
constexpr int32_t kExportingState = 1;
constexpr unsigned kIsosurfacesTitle = 441;
constexpr const wchar_t* kNoViewerToolkit = L"The 3-D viewer toolkit is not installed: nothing was written";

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
  auto* plot = static_cast<Plot*>(static_cast<CPostDispatch<Interface>*>(face));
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
  if (plot->exportOptions != nullptr) return plot->exportOptions;
  if (!plot->CreateExportOptions(&plot->exportOptions, doc)) return nullptr;
  if (kind == kCutPlotKind || kind == kProfileKind)
    if (auto* plane = dynamic_cast<CQVPostPlanePlot*>(plot)) plane->PrepareExportView();
  return plot->exportOptions;
}

// Kinds other than the plane plots look along no plane: a view mode 0
// becomes the standard orientation 7.
void AdjustForKind(CQVExportOptions* options, int kind) {
  CPlotViewRecord* image = options->imageSettings;
  if (image == nullptr || image->orientation != 0 || kind == kCutPlotKind || kind == kProfileKind) return;
  image->flag = 0;
  image->orientation = 7;
}

// The picture size of the options' preset (presets 5 and 6 keep theirs).
void PictureSize(const CQVExportOptions& options, int32_t* width, int32_t* height) {
  static constexpr int32_t kPresets[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
  const bool preset = options.sizePreset >= 0 && options.sizePreset < 5;
  *width = preset ? kPresets[options.sizePreset][0] : options.width;
  *height = preset ? kPresets[options.sizePreset][1] : options.height;
}

}  // namespace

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
  const std::wstring name = qv::bstr_to_wstring(key);
  { const qv::Bstr key_owned = Adopt(key); }
  CQVExportOptions* options = nullptr;
  IUnknown* passed = feature;
  if (kind == kIsosurfacesKind) {
    CModelView* view = GetModelView();
    if (view == nullptr) return S_FALSE;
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
    CQVPostPlot* plot = feature != nullptr ? PlotOfKind(kind, feature) : FindFeature(kind, name.c_str());
    if (plot == nullptr) return S_FALSE;
    options = EnsureOptions(plot, kind, this);
    if (options == nullptr) return S_FALSE;
    passed = plot->GetMainUnknown();
  }
  AdjustForKind(options, kind);
  theApp.UpdatePostDialogs();
  if (theApp.postDialogs == nullptr) return S_FALSE;
  options->AddRef();
  return theApp.postDialogs->ShowExportDialog(kind, passed, static_cast<IPostDoc*>(this),
                                              static_cast<IQVExportOptions*>(options));
}

HRESULT CDoc::ExportFeature(LONG kind, IUnknown* feature, IQVExportOptions* options) {  // slot 54
  CModelView* view = GetModelView();
  m_blockingStates.Push(kExportingState);
  CComponent::StartProgress();
  CPlotRanges ranges;
  ranges.arrowStyle = theApp.GetArrowStyle() == 0 ? 1 : 0;
  ranges.Fill(view);
  CQVPostPlot* plot = nullptr;
  int32_t built = 0;
  if (kind == kCutPlotKind || kind == kSurfacePlotKind || kind == kProfileKind) {
    plot = PlotOfKind(kind, feature);
    if (plot != nullptr) {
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
  if (built != 0 && options != nullptr) {
    CComponent::SetProgressText(L"Exporting...", 0);
    const int32_t capturing = m_capturingImage;
    m_capturingImage = 1;
    AdjustForKind(OptionsObject(options), kind);
    written = ExportPlot(options, kind, plot, &ranges);
    m_capturingImage = capturing;
  }
  if (feature != nullptr) feature->Release();
  if (options != nullptr) options->Release();
  CComponent::SetProgressState(written != 0 && CComponent::IsCancelled() == 0 ? 1 : 0);
  Redraw();
  m_blockingStates.Pop();
  return written != 0 ? S_OK : S_FALSE;
}

int CDoc::ExportPlot(IQVExportOptions* options, int kind, CQVPostPlot* plot, CPlotRanges* ranges) {
  if (options == nullptr || ranges == nullptr || (plot == nullptr && kind != kIsosurfacesKind)) return 0;
  CQVExportOptions* settings = OptionsObject(options);
  IPostDoc* self = nullptr;
  const HRESULT query = QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&self));
  if (FAILED(query) && query != E_NOINTERFACE) {
    // The document cannot name itself to the options: nothing is written.
    Journal("ERROR in CDoc::ExportPlot\n");
    return 0;
  }
  int result = 0;
  switch (settings->exportType) {
    case 0:
    case 1: {
      SPictureRequest request;
      request.type = settings->exportType;
      PictureSize(*settings, &request.width, &request.height);
      request.bitCount = request.type == 0 ? 8 * (settings->colorDepth + 1) : 24;
      request.quality = settings->jpegQuality;
      request.includeCAD = settings->includeGeometry != 0;
      request.file = settings->file.GetFullPath();
      request.imageSettings = settings->imageSettings;
      result = ExportPicture(request, kind, plot, ranges);
      break;
    }
    case 2: result = ExportVRML(options, kind, plot); break;
    case 3: result = ExportViewerDocument(); break;
    default: break;
  }
  if (self != nullptr) self->Release();
  return result;
}

int CDoc::ExportVRML(IQVExportOptions* options, int kind, CQVPostPlot* plot) {
  (void)options;
  (void)kind;
  (void)plot;
  SkipNotBuilt("ExportFeature", "the VRML writer");
  return 0;
}

// The 3-D viewer document needs the viewer's toolkit, which no build
// loads yet: nothing is written.
int CDoc::ExportViewerDocument() {
  PostJournal("%s\n", qv::to_utf8(kNoViewerToolkit).c_str());
  if (m_quiet == 0) MessageBoxW(nullptr, kNoViewerToolkit, PrjName(), MB_OK);
  return 0;
}

// --- the host's export lines ---

int32_t PostFeatureExportOptions(IPostDoc* doc, int32_t kind, const wchar_t* key,
                                 IQVExportOptions** options) {
  if (options == nullptr) return 0;
  *options = nullptr;
  auto* owner = static_cast<CDoc*>(doc);
  if (owner == nullptr) return 0;
  try {
    CQVExportOptions* found = nullptr;
    if (kind == kIsosurfacesKind) {
      CModelView* view = owner->GetModelView();
      if (view == nullptr) return 0;
      if (view->m_isosurfaceExportOptions == nullptr) view->m_isosurfaceExportOptions = CQVExportOptions::Create();
      found = view->m_isosurfaceExportOptions;
    } else if (kind == kCutPlotKind || kind == kSurfacePlotKind || kind == kProfileKind) {
      CQVPostPlot* plot = owner->FindFeature(kind, key != nullptr ? key : L"");
      if (plot == nullptr) return 0;
      found = EnsureOptions(plot, kind, owner);
    }
    if (found == nullptr) return 0;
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
    return static_cast<CDoc*>(doc)->GetViewAutomation(automation) == S_OK ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
