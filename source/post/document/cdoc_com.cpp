// The COM identity of the post document: one IPostDoc pointer answers
// IUnknown, IPostDoc and IDispatch; the last Release destroys the object
// once, even when its teardown releases references to itself; dispatch runs
// through the document's method table.
#include <atomic>
#include <iterator>

#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/export/DibPrint.h"

namespace {

std::atomic<long> g_liveDocuments{0};

// The created object: CDoc with its count of live objects and the
// destruction rule.
class CDocObject final : public CDoc {
 public:
  CDocObject() { ++g_liveDocuments; }
  ~CDocObject() override {
    // Releases made by the document's own teardown must not destroy it a
    // second time.
    ForceReferenceCount(1);
    --g_liveDocuments;
  }
};

}  // namespace

HRESULT CDoc::Signatures::QueryInterface(REFIID iid, void** object) { return m_doc->QueryInterface(iid, object); }
ULONG CDoc::Signatures::AddRef() { return m_doc->AddRef(); }
ULONG CDoc::Signatures::Release() { return m_doc->Release(); }
HRESULT CDoc::Signatures::GetSignature(DISPID id, const qv::DispParamKind** kinds, UINT* count) {
  return qv::dispatch_signature(PostDocDispatch, PostDocDispatchRows, id, kinds, count);
}

CDoc* CDoc::CreateObject() { return new CDocObject; }

long CDoc::GetObjectCount() { return g_liveDocuments.load(); }

void CDoc::ForceReferenceCount(ULONG count) { m_refCount = count; }

HRESULT CDoc::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPostDoc || iid == IID_IDispatch) {
    *object = static_cast<IPostDoc*>(this);
  } else if (iid == qv::IID_IDispatchSignatures) {
    if (!m_signatures) m_signatures = std::make_unique<Signatures>(this);
    *object = static_cast<qv::IDispatchSignatures*>(m_signatures.get());
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CDoc::AddRef() { return ++m_refCount; }

ULONG CDoc::Release() {
  if (m_refCount == 0) return 0;  // a release without a reference does nothing
  const ULONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

HRESULT CDoc::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

// No type library is registered for the interface: the failure to load it
// is the answer.
HRESULT CDoc::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CDoc::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return qv::dispatch_ids_of_names(PostDocDispatch, PostDocDispatchRows, names, count, ids);
}

HRESULT CDoc::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  return qv::dispatch_invoke(PostDocDispatch, PostDocDispatchRows, static_cast<IPostDoc*>(this), id, flags,
                             params);
}

void CDoc::ProgressCallback(intptr_t context, double fraction, int32_t* cancel) {
  if (context == 0) return;
  reinterpret_cast<CDoc*>(context)->CComponent::ProgressCallback(fraction, cancel);
}

int16_t PrintWindowImage(HWND window, int32_t area, int32_t option, double xScale, double yScale) {
  // picture: the window's capture printed (DibPrint's codes: 20 no window,
  // 21 no capture, else the printing's).
  return static_cast<int16_t>(PrintWindowDib(window, area, static_cast<uint16_t>(option),
                                             static_cast<uint16_t>(xScale), static_cast<uint16_t>(yScale)));
}

#define DOC_METHOD(name) {u## #name, qv::DispatchMethod<&CDoc::name>::invoke}

// Methods of this build whose arguments a dispatch caller can give. Left
// out: those taking objects or arrays (TessellateBody, the entity lists,
// GetGravityVector, GetDomainBox, SetProject, SetConfiguration,
// DuplicateFeature, AddAnimationFeature, GetFeatureCounts).
const qv::DispatchEntry PostDocDispatch[] = {
    // settings asked of the project or of the loaded results
    DOC_METHOD(GetCompressible), DOC_METHOD(GetGravity), DOC_METHOD(GetFlowRegime),
    DOC_METHOD(GetRealFlag111), DOC_METHOD(GetRadiation), DOC_METHOD(GetExcludeCavities),
    DOC_METHOD(GetPlaneAxis), DOC_METHOD(GetProblemType), DOC_METHOD(GetIntFlag87),
    DOC_METHOD(HasCalculationResults), DOC_METHOD(GetRealFlag117), DOC_METHOD(GetIntFlag88),
    DOC_METHOD(HasFlaggedFaces),
    // document object
    DOC_METHOD(SelectResults), DOC_METHOD(Reserved15), DOC_METHOD(SelectPlane), DOC_METHOD(BeginBlocking),
    DOC_METHOD(EndBlocking), DOC_METHOD(RefreshViews), DOC_METHOD(Reserved70), DOC_METHOD(Reserved107),
    DOC_METHOD(ReleaseProject), DOC_METHOD(SetTessellationCounting), DOC_METHOD(GetClipboardText),
    // units
    DOC_METHOD(LengthFromSI), DOC_METHOD(GetLengthStep), DOC_METHOD(FormatLength), DOC_METHOD(ParseLength),
    DOC_METHOD(LengthToSI), DOC_METHOD(ParseValue), DOC_METHOD(GetUnitName), DOC_METHOD(GetLengthUnitName),
    DOC_METHOD(GetUnitStep), DOC_METHOD(FormatValueNoCheck), DOC_METHOD(ParseValueByValue),
    DOC_METHOD(FormatValue), DOC_METHOD(FormatDifference), DOC_METHOD(FromSI),
    // journal, faces database
    DOC_METHOD(GetFacesDB),
    // project binding
    DOC_METHOD(GetProjectFiles), DOC_METHOD(GetProject), DOC_METHOD(SelectMaterial),
    DOC_METHOD(GetDefaultVectorLength), DOC_METHOD(GetModelDiagonal),
    // document flags
    DOC_METHOD(GetBatchMode), DOC_METHOD(SetBatchMode), DOC_METHOD(GetRecordFlag), DOC_METHOD(SetRecordFlag),
    // the binding's state for the host's report
    DOC_METHOD(GetFieldLinkState),
    // results loading and access (LoadResults and LoadGoalsResults take the
    // path through a BSTR pointer, which a dispatch caller cannot give)
    DOC_METHOD(LoadLatestGoals), DOC_METHOD(LoadLatestResults), DOC_METHOD(UnloadResults),
    DOC_METHOD(GetGoalsManager), DOC_METHOD(IsResultsLoaded), DOC_METHOD(GetResultsKind),
    DOC_METHOD(GetLoadedIteration), DOC_METHOD(GetLoadedTime), DOC_METHOD(GetWarningsText),
    DOC_METHOD(GetMeshDims), DOC_METHOD(GetResultsInt81), DOC_METHOD(GetResultsInt83),
    DOC_METHOD(GetResultsInt84), DOC_METHOD(GetResultsInt82), DOC_METHOD(GetResultsInt88),
    DOC_METHOD(GetResultsInt85), DOC_METHOD(GetParameterRanges), DOC_METHOD(GetPostGoals),
    DOC_METHOD(GetVisualizationParameters), DOC_METHOD(GetResultsFiles), DOC_METHOD(CreateResultsInfo),
    DOC_METHOD(IsResultsFileVersionOK), DOC_METHOD(GetLastCPUTime), DOC_METHOD(GetParticleParameterCount),
    DOC_METHOD(GetParticleParameterName), DOC_METHOD(SaveParameterNamesA), DOC_METHOD(SaveParameterNamesB),
    DOC_METHOD(ImportProjectParameters), DOC_METHOD(GetResultsState),
    // post features: lookups and the editor flags
    DOC_METHOD(GetFeature), DOC_METHOD(FindFeatureByUid), DOC_METHOD(BeginFeatureEdit),
    DOC_METHOD(EndFeatureEdit), DOC_METHOD(IsFeatureEditOpen),
    // describing the loaded results; host display and view services; dialog services
    DOC_METHOD(GetResultsSummary), DOC_METHOD(SaveHostDisplayToggles), DOC_METHOD(HideHostDisplayItems),
    DOC_METHOD(Redraw), DOC_METHOD(RedrawHostView), DOC_METHOD(HostDocumentCommand),
    DOC_METHOD(SetActiveDocBlocking), DOC_METHOD(ResetActiveDocBlocking), DOC_METHOD(GetViewFrameWindow),
    DOC_METHOD(ShowPalSheet), DOC_METHOD(ResetPlotParameter), DOC_METHOD(RefreshPalSheet),
    DOC_METHOD(NotifyPostDialogs), DOC_METHOD(ShowCustomParametersDialog), DOC_METHOD(RunBRP),
    DOC_METHOD(ShowBRPDialog),
    // wall reference-temperature settings (UpdateWallTref takes an object)
    DOC_METHOD(GetWallTrefRecord), DOC_METHOD(ResetWallTrefDefaults),
    // plot references from the host selection; progress
    DOC_METHOD(TakeSelectionAsEdgesAndCurves), DOC_METHOD(TakeSelectionAsBodies),
    DOC_METHOD(TakeSelectionAsReferences), DOC_METHOD(TakeSelectionAsFaces), DOC_METHOD(TakeSelectionForSection),
    DOC_METHOD(StartProgress), DOC_METHOD(SetProgressPos), DOC_METHOD(IsProgressCancelled), DOC_METHOD(EndProgress),
    // the views' pictures and parameters
    DOC_METHOD(SaveImage), DOC_METHOD(ValidateViewParameters),
    // feature commands: insert, show, clear, hide and delete
    DOC_METHOD(GetInsertFeatureState), DOC_METHOD(InsertFeature), DOC_METHOD(On_ShowFeature),
    DOC_METHOD(OnShowFeature), DOC_METHOD(On_ClearFeature), DOC_METHOD(OnClearFeature), DOC_METHOD(On_HideFeature),
    DOC_METHOD(OnHideFeature), DOC_METHOD(On_DeleteFeature), DOC_METHOD(OnDeleteFeature),
    // feature highlighting, plane markers, preview plane, mesh lines
    // (ShowPlaneMarkerArrow takes a 16-bit value, SetMeshLineColor and
    // SetCutPlanePreview arrays)
    DOC_METHOD(HighlightFeature), DOC_METHOD(ClearCutPlanePreview), DOC_METHOD(AddPlaneMarker),
    DOC_METHOD(RemovePlaneMarker), DOC_METHOD(RemoveAllPlaneMarkers), DOC_METHOD(SetPlaneMarkerOffset),
    DOC_METHOD(SetMeshLines), DOC_METHOD(ClearMeshLines),
    // document services, the colour bar's object (SectionBody takes an object)
    DOC_METHOD(NotImplementedMethod), DOC_METHOD(ShowPlotManager), DOC_METHOD(RenderColorBarObject),
};
const std::size_t PostDocDispatchRows = std::size(PostDocDispatch);

#undef DOC_METHOD
