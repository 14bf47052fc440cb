// The post document's life (construction, Init, Close, destruction), its
// results binding and the settings it answers from the project or from the
// loaded results.
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/results/fieldviewer_objects.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "post/render/CPostViewAutomation.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/export/CBRPBatch.h"
#include "post/document/cdoc_host.h"
#include "post/render/ModelView.h"
#include "viewer/particle_study_api.h"

// Runs the post document from opening to teardown and answers questions about its settings. Init
// takes the record and the configuration, builds the project files and opens the document; Close
// undoes this once, guarded by m_closed, and the destructor calls it as well. The flag
// m_resultsLoaded decides whether a setting comes from the field link or from the project.
// Blocking states are saved on a stack and set through a host object that GetBlockingHost
// supplies, so they have to be popped before the document lets go of its record.
CDoc::CDoc() {
  PostJournal(">>POST::CDoc(%p)\n", static_cast<void*>(this));
  CreateArchiveMembers();
}

CDoc::~CDoc() {
  // The view automation objects may outlive the document.
  for (CPostViewAutomation* automation : m_liveViewAutomations) automation->ForgetDocument();
  // Open dialogs pop the blocking states they pushed.
  CloseDialogs();
  // The animation control and editor forget the document.
  CloseAnimationEditor();
  // The blocking stack pops once on its way out; do it while the record it
  // reaches the host through is still known.
  if (m_blockingStates.GetCount() != 0) m_blockingStates.Pop();
  // Returns at once if the document was closed earlier, so the steps around it must not count on
  // Close doing its work here.
  Close();
  ReleaseReportLibrary();
  ReleaseArchiveMembers();
  PostJournal("<<POST::~CDoc(%p)\n", static_cast<void*>(this));
}

HRESULT CDoc::NotAvailable(const char* method) {
  PostJournal("IPostDoc::%s: not available in this build\n", method);
  return E_NOTIMPL;
}

// Can run on a document that was used before: it drops the old configuration, project and results
// objects as it goes.
void CDoc::Init(CDocProjects* record, IHostConfiguration* configuration) {
  m_tessellationCounting = 0;
  m_quiet = 0;
  // The new configuration is referenced before the old one is released, so passing the one already
  // held cannot drop its last reference in between.
  if (configuration != nullptr) HostAddRef(configuration);
  if (m_configuration != nullptr) HostRelease(m_configuration);
  m_configuration = configuration;
  m_docRecord = record;
  // The document takes a reference on itself that Init does not give back. SetConfiguration does
  // the same just before the record adopts the document.
  AddRef();
  m_hostEventState = 0;
  m_visualizationParameters = nullptr;
  m_particleStudyManager = nullptr;
  LoadTexts();
  SetOwner(this);
  m_tess.SetDocument(this);
  // The member is null before Release runs, so anything called back from there finds no project
  // instead of a dying one. The other exchanges in this code work the same way.
  if (m_project != nullptr) std::exchange(m_project, nullptr)->Release();
  // Has to come before SetDoc, which needs the project folder for the log.
  CreateProjectFiles();
  // The batch's log goes to the project folder; binding it deletes the
  // log of an earlier opening.
  GetBatchTasks().SetDoc(this);
  // Clears m_resultsLoaded, so from here on the settings are asked of the project.
  ResetState();
  if (m_fieldLink != nullptr) ReleaseResultsObjects();
  m_currentParticleStudy = nullptr;
  m_dialogParent = nullptr;
  CreatePostControls();
  UpdateModelSize();
  // Until this is cleared, a Close on a document closed earlier would return without releasing
  // what Init has just built.
  m_closed = false;
  ResetDefaultWallTref(1032, 1);
  Journal("CDoc::CDoc\n");
}

// Puts the flags back to the state without results. The field link itself is left alone, which is
// why Init releases the results objects separately.
void CDoc::ResetState() {
  ReleaseFacesDB();
  m_resultsKind = 1;
  m_referencesStale = 1;
  m_busy = 0;
  m_conversionRequested = 0;
  if (m_statusSink != nullptr) std::exchange(m_statusSink, nullptr)->Release();
  m_resultsDataLoaded = 0;
  m_resultsLoaded = 0;
  m_capturingImage = 0;
  m_attributesUpdating = 0;
  FreeDomainBuffers();
  // The display vector starts as the unit vector along z.
  m_displayVector[0] = 0.0f;
  m_displayVector[1] = 0.0f;
  m_displayVector[2] = 1.0f;
  m_kineticsLoaded = 0;
}

void CDoc::LoadTexts() {
  m_texts[1] = PostResourceText(1);
  m_texts[4] = PostResourceText(81);
  m_texts[5] = PostResourceText(82);
  m_globalCoordSysName = PostResourceText(265);
}

void CDoc::Close() {
  if (m_closed) return;
  // Set before the teardown starts, so a second Close reached from one of the steps below returns
  // at once.
  m_closed = true;
  DestroyDocumentPlayer(this);
  // Needs the record pointer, so it comes before the pointer is cleared.
  RecordDetachDoc(m_docRecord, this);
  // Nothing of the record is reached afterwards: it may go first.
  m_docRecord = nullptr;
  m_hostBlocking.reset();
  FreeDomainBuffers();
  ReleaseFacesDB();
  if (m_project != nullptr) std::exchange(m_project, nullptr)->Release();
  // Without the project the markers go without a redraw.
  RemoveAllPlaneMarkers();
  ClearCutPlanePreview();
  // The fonts belong to views that must still exist, so this loop comes before RemoveAllViews.
  for (CModelView* view : GetViews()) view->ReleaseFonts();
  RemoveAllViews();
  // Lights and the settings archive are made by later
  // operations of the document; this build holds none.
  ReleaseReportLibrary();
  ReleaseResultsObjects();
  ReleaseProjectFiles();
  // The list holds addresses, so RemoveAll empties the document's own maps and not copies.
  for (CMapStringToFeature* map : {&m_particleStudies, &m_flowTrajectories, &m_xyPlots, &m_surfaceParameters,
                           &m_volumeParameters, &m_surfacePlots, &m_cutPlots, &m_profiles3D, &m_pointParameters,
                           &m_viewSettings, &m_goals, &m_wallTrefs, &m_transientAnimations})
    map->RemoveAll();
  if (m_configuration != nullptr) HostRelease(std::exchange(m_configuration, nullptr));
}

// May be called repeatedly: free accepts null, and the pointers and sizes are zeroed together so
// that no size outlives its buffer. The buffers must come from the malloc family.
void CDoc::FreeDomainBuffers() {
  for (int i = 0; i < 3; ++i) {
    std::free(m_domainBuffers[i]);
    m_domainBuffers[i] = nullptr;
    m_domainBufferSizes[i] = 0;
  }
  // The mesh lines go with a new project and with the document.
  FreeMeshLines();
}

// What was built on the results goes first and the field link last. Each part is checked or
// nulled, so Close can call this when no results were ever bound.
void CDoc::ReleaseResultsObjects() {
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results
  if (m_visualizationParameters != nullptr) std::exchange(m_visualizationParameters, nullptr)->Release();
  if (m_particleStudyManager != nullptr) std::exchange(m_particleStudyManager, nullptr)->Release();
  if (m_fieldLink != nullptr) {
    FieldLinkFreeMemory(m_fieldLink);
    delete std::exchange(m_fieldLink, nullptr);
  }
}

// Returns 1 when a link exists afterwards, whether new or old, and 0 when binding fails. A failed
// link is never stored, so a later call tries again.
int CDoc::CreateFieldLink() {
  if (m_fieldLink != nullptr) return 1;
  auto* link = new CFieldLink;
  if (!FieldLinkBound(link)) {
    // The error has to be read before the link that holds it is deleted.
    m_fieldLinkError = FieldLinkError(link);
    delete link;
    return 0;
  }
  // Stored before the start, so that a call back into the document during FieldLinkStart finds the
  // link. The start also receives the addresses of the two members that ReleaseResultsObjects
  // later releases.
  m_fieldLink = link;
  FieldLinkStart(link, this, &m_visualizationParameters, &m_particleStudyManager);
  return 1;
}

// While results are loaded the domain box already held stays, and only the other properties are
// taken over. The box is saved first because the assignment overwrites the whole record.
void CDoc::TakeDomainProperties(const CCompDomainProp& record) {
  double kept[6];
  std::copy(std::begin(m_domainProperties.domainBox), std::end(m_domainProperties.domainBox), kept);
  m_domainProperties = record;
  if (m_resultsLoaded) std::copy(kept, kept + 6, m_domainProperties.domainBox);
}

IHostModelDoc* CDoc::GetModelDoc() const { return RecordModelDoc(m_docRecord); }

// A host set in m_blockingHost wins; otherwise one is made on first use and owned by the document.
// Push and Pop both check the answer for null.
BlockingHost* CDoc::GetBlockingHost() {
  if (m_blockingHost != nullptr) return m_blockingHost;
  if (!m_hostBlocking) m_hostBlocking = MakeHostBlocking(this);
  return m_hostBlocking.get();
}

bool CDoc::HasCalculationResultsFlag() {
  // Starting at 0 makes a failure or an S_FALSE, which write nothing here, read as false.
  VARIANT_BOOL has = 0;
  HasCalculationResults(&has);
  return has != 0;
}

// Ten times the ratio of the domain's diagonal to the model size, but at least 10. A box of 3 by 4
// by 0 has the diagonal 5: with a model size of 2 the answer is 25, with 10 the ratio 0.5 is
// raised to give 10. Without a project or a model size it is 1.
double CDoc::GetDomainScale() {
  if (m_project == nullptr || m_modelSize == 0.0) return 1.0;
  // Zeroed so that a box that cannot be read gives a diagonal of 0, and so the lower limit of 10.
  double box[6] = {};
  GetDomainBox(box);
  const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz) / m_modelSize;
  return d < 1.0 ? 10.0 : 10.0 * d;
}

// The document's own busy value comes first and is returned as it is, so callers should test for
// non-zero and not for 1.
int32_t CDoc::QueryBusy() {
  if (m_busy != 0) return m_busy;
  if (IsProgressShown()) return 1;
  return PostDialogsBusy();
}

// ---------------------------------------------------------------------------
// Settings: from the project while no results are loaded, else from the
// results binding. Out pointers are checked first; without a project the
// answer is S_FALSE with nothing written.

namespace {

VARIANT_BOOL as_flag(bool on) { return on ? 1 : 0; }

// The project's domain box (slot 77 with 1: minimum x, y, z, then maximum
// x, y, z) in the document's order: x min, x max, y min, y max, z min,
// z max. E_FAIL for an answer that is not six doubles.
HRESULT ProjectDomainBox(IQVProject* project, double* box) {
  VARIANT answer;
  // Makes the VariantClear at the end valid even when GetBox fails without touching the variant.
  VariantInit(&answer);
  HRESULT hr = project->GetBox(1, &answer);
  if (SUCCEEDED(hr)) {
    LONG lower = 0, upper = -1;
    double* values = nullptr;
    // The order matters: the type is checked before the array pointer is used, and the data is
    // locked last, so only the branch below has a lock to undo. Bounds 0 to 5 and 1 to 6 both
    // count as six values.
    if (answer.vt != (VT_ARRAY | VT_R8) || answer.parray == nullptr ||
        FAILED(SafeArrayGetLBound(answer.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(answer.parray, 1, &upper)) ||
        upper - lower + 1 < 6 || FAILED(SafeArrayAccessData(answer.parray, reinterpret_cast<void**>(&values)))) {
      hr = E_FAIL;
    } else {
      for (int axis = 0; axis < 3; ++axis) {
        // An answer of -1, -2, -3, 4, 5, 6 becomes -1, 4, -2, 5, -3, 6.
        box[2 * axis] = values[axis];
        box[2 * axis + 1] = values[3 + axis];
      }
      SafeArrayUnaccessData(answer.parray);
    }
  }
  // Frees the returned array on the E_FAIL path too.
  VariantClear(&answer);
  return hr;
}

}  // namespace

HRESULT CDoc::GetCompressible(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  // Loaded results without a field link are an error; the project is not asked instead. The
  // getters below keep to this.
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetCompressible(flag) : E_FAIL;
  return m_project ? m_project->GetCompressibility(flag) : S_FALSE;
}

HRESULT CDoc::GetGravity(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetGravity(flag) : E_FAIL;
  return m_project ? m_project->GetGravitation(flag) : S_FALSE;
}

HRESULT CDoc::GetFlowRegime(LONG* regime) {
  if (regime == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetFlowRegime(regime) : E_FAIL;
  return m_project ? m_project->GetLaminarFlow(regime) : S_FALSE;
}

HRESULT CDoc::GetRealFlag111(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetRealFlag111(flag) : E_FAIL;
  return m_project ? m_project->GetFlag154(flag) : S_FALSE;
}

HRESULT CDoc::GetRadiation(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetRadiation(flag) : E_FAIL;
  return m_project ? m_project->GetRadiation(flag) : S_FALSE;
}

// The caller's array needs room for three doubles.
HRESULT CDoc::GetGravityVector(double* vector) {
  if (vector == nullptr) return E_POINTER;
  if (m_resultsLoaded)
    return m_fieldLink ? m_fieldLink->GetGravityVector(&vector[0], &vector[1], &vector[2]) : E_FAIL;
  return m_project ? m_project->GetGravityVector(vector) : S_FALSE;
}

HRESULT CDoc::GetExcludeCavities(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetExcludeCavities(flag) : E_FAIL;
  return m_project ? m_project->GetExcludeCavities(flag) : S_FALSE;
}

HRESULT CDoc::GetPlaneAxis(LONG* axis) {
  if (axis == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetPlaneAxis(axis) : E_FAIL;
  return m_project ? m_project->GetPlaneSetting(axis) : S_FALSE;
}

HRESULT CDoc::GetProblemType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetProblemType(type) : E_FAIL;
  return m_project ? m_project->GetProblemType(type) : S_FALSE;
}

// Any non-zero rotation mode of the project counts as true. The flag is written only when the
// project's call succeeds.
HRESULT CDoc::GetIntFlag87(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetIntFlag87(flag) : E_FAIL;
  if (m_project == nullptr) return S_FALSE;
  int32_t mode = 0;
  const HRESULT hr = m_project->GetRotationMode(&mode);
  if (SUCCEEDED(hr)) *flag = as_flag(mode != 0);
  return hr;
}

// Despite the name, this does not report whether results are loaded: it passes on the field link's
// GetRealFlag252 or the project's GetTransient.
HRESULT CDoc::HasCalculationResults(VARIANT_BOOL* has) {
  if (has == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetRealFlag252(has) : E_FAIL;
  return m_project ? m_project->GetTransient(has) : S_FALSE;
}

HRESULT CDoc::GetRealFlag117(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetRealFlag117(flag) : E_FAIL;
  if (m_project == nullptr) return S_FALSE;
  // The project answers with a 32-bit integer, so it needs its own variable before it can become a
  // VARIANT_BOOL.
  int32_t on = 0;
  const HRESULT hr = m_project->GetHeatTransfer(&on);
  if (SUCCEEDED(hr)) *flag = as_flag(on != 0);
  return hr;
}

HRESULT CDoc::GetIntFlag88(VARIANT_BOOL* flag) {
  if (flag == nullptr) return E_POINTER;
  if (m_resultsLoaded) return m_fieldLink ? m_fieldLink->GetIntFlag88(flag) : E_FAIL;
  if (m_project == nullptr) return S_FALSE;
  // Project 283 tells an analysis without flow: fluid regions are its negation.
  int16_t noFlow = 0;
  const HRESULT hr = m_project->GetFlag283(&noFlow);
  if (SUCCEEDED(hr)) *flag = static_cast<VARIANT_BOOL>(noFlow == 0 ? -1 : 0);
  return hr;
}

// The project is never asked: without loaded results the answer is false with S_OK, even when
// there is no project.
HRESULT CDoc::HasFlaggedFaces(VARIANT_BOOL* flagged) {
  if (flagged == nullptr) return E_POINTER;
  if (!m_resultsLoaded) {
    *flagged = 0;
    return S_OK;
  }
  return m_fieldLink ? m_fieldLink->HasFlaggedFaces(flagged) : E_FAIL;
}

// Loaded results answer from the copy in m_domainBox, not from the field link. The caller's array
// needs room for six doubles, ordered as minimum and maximum per axis; GetDomainScale relies on
// that order.
HRESULT CDoc::GetDomainBox(double* box) {
  if (box == nullptr) return E_POINTER;
  if (m_resultsLoaded) {
    for (int i = 0; i < 6; ++i) box[i] = m_domainBox[i];
    return S_OK;
  }
  if (m_project == nullptr) return S_FALSE;
  return ProjectDomainBox(m_project, box);
}

// ---------------------------------------------------------------------------
// CBlockingStateStack

CBlockingStateStack::~CBlockingStateStack() {
  if (!m_saved.empty()) Pop();
}

// A return of 1 means that one state was saved and one Pop is due; 0 means that nothing was saved.
int CBlockingStateStack::Push(int32_t state) {
  BlockingHost* host = m_owner ? m_owner->GetBlockingHost() : nullptr;
  if (host == nullptr || state == 0) return 0;
  const int32_t current = host->GetState();
  // Saved even when the host's state then stays as it is, so that each successful Push has its own
  // entry to pop.
  m_saved.push_back(current);
  // State 1 is never replaced. With 1 current, Push(2) saves 1 and changes nothing, and the
  // matching Pop finds the state equal to the saved one.
  if (current == state || current == 1) return 1;
  // From 3, Push(2) resets the host and then sets 2; from 0 or 4 it sets 2 directly.
  if (current != 0 && current != 4) host->ResetState();
  host->SetState(state);
  return 1;
}

int CBlockingStateStack::Pop() {
  BlockingHost* host = m_owner ? m_owner->GetBlockingHost() : nullptr;
  if (host == nullptr || m_saved.empty()) return 0;
  const int32_t saved = m_saved.back();
  m_saved.pop_back();
  // Gives the memory back once the last entry is gone.
  if (m_saved.empty()) m_saved.shrink_to_fit();
  const int32_t current = host->GetState();
  if (current == saved) return 1;
  if (current != 0) host->ResetState();
  // A saved 0 needs no call, since the reset above has already left the previous state. After a
  // Push(2) from 3, Pop resets and sets 3 again.
  if (saved != 0) host->SetState(saved);
  return 1;
}

// ---------------------------------------------------------------------------
// Interface slots of the document object.

HRESULT CDoc::SelectResults(BSTR path, BSTR* name, VARIANT_BOOL* done) {  // slot 12
  if (name == nullptr || done == nullptr) return E_POINTER;
  // SysStringLen gives 0 for a null BSTR as well, so both null and empty paths end here with the
  // outputs untouched.
  if (SysStringLen(path) == 0) return S_FALSE;
  std::wstring chosen;
  // Only a positive result writes a name; otherwise the caller gets a false flag and its name
  // pointer as it was.
  if (CComponent::SelectResults(qv::bstr_to_wstring(path), &chosen, 1) > 0) {
    *done = VARIANT_TRUE;
    *name = qv::bstr_from_wstring(chosen);
  } else {
    *done = VARIANT_FALSE;
  }
  return S_OK;
}

HRESULT CDoc::Reserved15() { return S_OK; }     // slot 15
HRESULT CDoc::Reserved70() { return S_OK; }     // slot 70
HRESULT CDoc::Reserved107() { return S_OK; }    // slot 107

HRESULT CDoc::SelectPlane(BSTR name) {  // slot 24
  if (SysStringLen(name) == 0) return S_FALSE;
  IHostModelDoc* doc = GetModelDoc();
  if (doc == nullptr) return S_FALSE;
  return ModelDocSelectByName(doc, qv::bstr_to_wstring(name), L"PLANE") ? S_OK : S_FALSE;
}

// Each call needs its own EndBlocking, because the state found here is kept on the stack until
// then.
HRESULT CDoc::BeginBlocking() {  // slot 44
  m_blockingStates.Push(2);
  AddInSetBlocking();
  return S_OK;
}

// The add-in's blocking is reset even when the stack had nothing to pop.
HRESULT CDoc::EndBlocking() {  // slot 45
  m_blockingStates.Pop();
  AddInResetBlocking();
  return S_OK;
}

HRESULT CDoc::RefreshViews() {  // slot 60
  RefreshPalSheets();
  return S_OK;
}

HRESULT CDoc::SetConfiguration(IUnknown* configuration) {  // slot 144
  if (configuration == nullptr) return E_POINTER;
  // Asked before anything changes, so an object of the wrong kind leaves the document with its old
  // configuration.
  IHostConfiguration* next = QueryHostConfiguration(configuration);
  if (next == nullptr) return E_INVALIDARG;
  RecordDetachDoc(m_docRecord, this);
  if (m_configuration != nullptr) HostRelease(m_configuration);
  m_configuration = next;
  // On success the reference on the passed pointer is given up here; the error returns above leave
  // it with the caller.
  configuration->Release();
  AddRef();
  RecordAdoptDoc(m_docRecord, this, m_configuration);
  // The file names belong to one configuration, so they are rebuilt after the new one is adopted
  // and before the field link is handed the project.
  CreateProjectFiles();
  if (m_fieldLink != nullptr) FieldLinkSetProject(m_fieldLink, m_project, true);
  UpdateModelSize();
  return S_OK;
}

HRESULT CDoc::ReleaseProject() {  // slot 164
  if (m_project != nullptr) std::exchange(m_project, nullptr)->Release();
  // The link is given null so that it does not go on using the project released above.
  if (m_fieldLink != nullptr) FieldLinkSetProject(m_fieldLink, nullptr, false);
  return S_OK;
}

HRESULT CDoc::SetTessellationCounting(LONG counting) {  // slot 197
  m_tessellationCounting = counting;
  // Only the value 1 restarts the two counts; others leave them in place, so they can still be
  // read after counting is switched off.
  if (counting == 1) m_tessellationCounts[0] = m_tessellationCounts[1] = 0;
  return S_OK;
}

HRESULT CDoc::DetachFromRecord() {  // slot 9
  // The document is closing: its modeless dialogs go first, since their
  // value fields hold references to it.
  CloseDialogs();
  RecordDetachDoc(m_docRecord, this);
  // The record may go before the document; nothing of it is reached after.
  m_docRecord = nullptr;
  // The blocking object goes with the record. m_closed stays as it is, so a later Close still does
  // the full teardown and then calls RecordDetachDoc with a null record.
  m_hostBlocking.reset();
  return S_OK;
}

HRESULT CDoc::Redraw() {  // slot 74
  RedrawViews();
  return S_OK;
}
