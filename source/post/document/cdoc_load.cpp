// Loading results into the post document: LoadResults with the library's
// three outcomes and the refresh after a load, the goals-only load, the
// common core of the results loader, the project's results files, the
// results lock around plot evaluations and the small results slots.
#include <ctime>
#include <cwctype>
#include <filesystem>

#include "common/runtime/prj_identity.h"
#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/rt_profiler.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/AddInLink.h"
#include "hostapi/IHostModelDoc.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/document/cdoc_load_steps.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/CResultsFileList.h"
#include "post/render/ModelView.h"
#include "post/tasks/CResultsInfo.h"
#include "viewer/paths/ptk_parameters.h"

namespace {

constexpr int32_t kLoadingSetting = 106;     // 1 while a load runs
constexpr int32_t kQuietLoadSetting = 119;   // set to 1 around a load in batch mode
constexpr int32_t kFileKindSetting = 64;     // 1: a mesh file
constexpr int32_t kLoadFailed = 0;
constexpr int32_t kOlderFormat = 2;
constexpr HRESULT kConversionInBatch = 0x40000;
constexpr uint32_t kOlderFormatText = 693;
constexpr uint32_t kGoalsFailedText = 694;
constexpr UINT kConversionQuestion = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;  // 0x134

// The log block and the profiler scope of one LoadResults, closed on every
// way out.
class CLoadScope {
 public:
  CLoadScope() : m_profile("CDoc::LoadResults"), m_start(std::clock()) { rt_log_block_begin("CDoc::LoadResults"); }
  ~CLoadScope() { rt_log_block_end(); }
  CLoadScope(const CLoadScope&) = delete;
  CLoadScope& operator=(const CLoadScope&) = delete;
  // The journal line of the load: its label and the seconds it took.
  void Journal() const {
    const double seconds = static_cast<double>(std::clock() - m_start) / CLOCKS_PER_SEC;
    PostJournal("%s %.2f\n", "LoadResults", seconds);
  }

 private:
  CProfileScope m_profile;
  std::clock_t m_start;
};

// The library's LoadFlowField with the loading settings around it.
int32_t LoadField(CFieldLink* link, const std::wstring& path, bool quiet) {
  if (link == nullptr || link->LoadFlowField == nullptr) return kLoadFailed;
  const std::u16string wide = qv::to_utf16(path);
  link->set_v_int_arr(kLoadingSetting, 1);
  const int32_t saved = quiet ? link->get_v_int_arr(kQuietLoadSetting) : 0;
  if (quiet) link->set_v_int_arr(kQuietLoadSetting, 1);
  const int32_t code = link->LoadFlowField(wide.c_str());
  if (quiet) link->set_v_int_arr(kQuietLoadSetting, saved);
  link->set_v_int_arr(kLoadingSetting, 0);
  return code;
}

void RecordLoaded(CFieldLink* link, const std::wstring& path, int32_t iteration, double time, bool withMesh) {
  if (link == nullptr) return;
  const char16_t* uuid = withMesh && link->get_MeshUUIDString != nullptr ? link->get_MeshUUIDString() : nullptr;
  link->meshUuid = uuid != nullptr ? qv::from_utf16(uuid) : std::wstring();
  link->loadedFile = path;
  link->loadedIteration = iteration;
  link->loadedTime = time;
}

void RebuildParameterList(CFieldLink* link) {
  if (link != nullptr && link->InitParamsList != nullptr) link->InitParamsList(1);
}

// Paths of either form name the same file when their POSIX forms agree
// regardless of case.
bool SamePathIgnoringCase(const std::wstring& stored_a, const std::wstring& stored_b) {
  const std::wstring a = qv::from_utf8(qv::to_posix_path(stored_a));
  const std::wstring b = qv::from_utf8(qv::to_posix_path(stored_b));
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// Mode 1's items: one per distinct key in ascending order, the last entry
// of equal keys taken.
template <class Key>
void AddAscendingDistinct(CResultsFileList* list, const FLD_WORK_LIST* entries, int32_t count, Key key,
                          double start) {
  double below = start;
  for (;;) {
    int found = -1;
    for (int32_t i = 0; i < count; ++i) {
      const double k = key(entries[i]);
      if (k > below && (found < 0 || k <= key(entries[found]))) found = i;
    }
    if (found < 0) return;
    list->AddItem(entries[found]);
    below = key(entries[found]);
  }
}

}  // namespace

void LoadStepNotBuilt(const char* step) { PostJournal("LoadResults: %s is not available in this build\n", step); }

void ShowResultsInHost(CDoc* doc, int32_t loaded, bool hideBoundaryConditions) {
  CAddInLink* link = theApp.addInLink();
  if (link == nullptr) return;
  link->ShowHidePostItem(doc->GetModelDoc(), loaded, -1);
  if (hideBoundaryConditions) link->HideAllBC();
}

// ---------------------------------------------------------------------------

std::wstring CDoc::GetResultsFilePath() const {
  const std::wstring folder = GetProjectFolder();
  if (folder.empty() || m_projectFiles == nullptr) return {};
  std::wstring model = m_projectFiles->Name(kModelDocPath);
  if (const auto slash = model.find_last_of(L"\\/"); slash != std::wstring::npos) model.erase(0, slash + 1);
  if (const auto dot = model.rfind(L'.'); dot != std::wstring::npos) model.erase(dot);
  if (model.empty()) return {};
  const bool separated = folder.back() == L'\\' || folder.back() == L'/';
  return folder + (separated ? L"" : L"\\") + model + L".fld";
}

HRESULT CDoc::LoadResults(BSTR* path) {  // slot 151
  if (path == nullptr) return E_POINTER;
  const std::wstring file = qv::bstr_to_wstring(*path);
  CLoadScope scope;
  void* owner = std::exchange(m_dialogParent, nullptr);

  // An unreadable summary records iteration 0 and time 0.
  int32_t iteration = 0;
  double time = 0.0;
  {
    auto* info = new CResultsInfo(this);
    if (info->Open(file) == S_OK) {
      iteration = info->GetIteration();
      time = info->GetTime();
    }
    info->Release();
  }
  const int32_t wasLoaded = m_resultsLoaded;
  const int32_t previousKind = wasLoaded ? m_resultsKind : 0;
  m_progressCancelled = 0;
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results

  const int32_t code = LoadField(m_fieldLink, file, m_quiet != 0);
  ApplyParameterLists();
  RecordLoaded(m_fieldLink, file, iteration, time, true);

  if (code == kLoadFailed) {
    const HRESULT hr = FinishFailedLoad(file);
    scope.Journal();
    return hr;
  }
  if (code == kOlderFormat) {
    const HRESULT hr = FinishOlderFormat(file, owner);
    scope.Journal();
    return hr;
  }
  MarkLoaded();
  RefreshAfterLoad(wasLoaded, previousKind);
  scope.Journal();
  return S_OK;
}

// The failure text names the file; with no progress window in this build
// it reaches the user as a message.
HRESULT CDoc::FinishFailedLoad(const std::wstring& path) {
  m_resultsLoaded = 0;
  m_resultsDataLoaded = 0;
  RebuildParameterList(m_fieldLink);
  if (!m_progressCancelled) {
    const std::wstring text = m_texts[5] + L" " + path;
    PostJournal("LoadResults: %s\n", qv::to_utf8(text).c_str());
    MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK | MB_ICONEXCLAMATION);
  }
  return S_FALSE;
}

bool CDoc::TakeConversionRequest(std::wstring* path) {
  const bool pending = m_conversionRequested != 0;
  if (path != nullptr) *path = pending ? m_conversionPath : std::wstring();
  m_conversionRequested = 0;
  m_conversionPath.clear();
  return pending;
}

HRESULT CDoc::FinishOlderFormat(const std::wstring& path, void* owner) {
  m_resultsLoaded = 0;
  m_resultsDataLoaded = 0;
  RebuildParameterList(m_fieldLink);
  if (m_progressCancelled) return S_FALSE;
  const std::wstring question = PostResourceText(kOlderFormatText);
  if (m_quiet) {
    m_conversionRequested = 1;
    m_conversionPath = path;
    return kConversionInBatch;
  }
  if (MessageBoxW(static_cast<HWND>(owner), question.c_str(), PrjName(), kConversionQuestion) != IDYES)
    return S_FALSE;
  m_conversionRequested = 1;
  m_conversionPath = path;
  return S_OK;
}

// The refresh after a load in its order; the steps of parts of the
// post-processor not built yet are journalled and passed over.
void CDoc::RefreshAfterLoad(int32_t wasLoaded, int32_t previousKind) {
  ComputeDisplayScales();
  PrepareFeaturesAfterLoad();
  ResetGeometryPlotMedias();
  LoadStepNotBuilt("CDoc::UpdateMeshSettings");
  RemoveMissingGoals();
  ResetViewDisplayLists(wasLoaded, previousKind);
  if (CModelView* view = GetModelView()) view->UpdateResultsState();
  LoadStepNotBuilt("CComponent::CollectReferenceEntities");
  ClampPlotsToDomain();
  UpdatePlotMedias(GetModelView());
  ShowResultsInHost(this, 1);
  RegenerateViews();
}

// Field results are loaded: a mesh file is limited results, a results
// file brings its particle parameters.
void CDoc::MarkLoaded() {
  m_resultsLoaded = 1;
  m_resultsDataLoaded = 1;
  if (m_fieldLink->get_v_int_arr(kFileKindSetting) == 1) {
    m_resultsKind = 1;
  } else {
    LoadParticleParameters();
    m_resultsKind = 2;
  }
}

HRESULT CDoc::LoadGoalsResults(BSTR* path) {  // slot 152
  if (path == nullptr) return E_POINTER;
  const std::wstring file = qv::bstr_to_wstring(*path);
  auto* info = new CResultsInfo(this);
  const bool valid = info->Open(file) == S_OK;
  const int32_t iteration = valid ? info->GetIteration() : 0;
  const double time = valid ? info->GetTime() : 0.0;
  info->Release();
  if (!valid || m_fieldLink == nullptr) return S_FALSE;
  m_resultsLoaded = 0;
  FieldLinkFreeMemory(m_fieldLink);
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results
  const std::u16string wide = qv::to_utf16(file);
  m_fieldLink->set_v_int_arr(kLoadingSetting, 1);
  const int32_t ok = m_fieldLink->LoadFlowField_goals(wide.c_str());
  m_fieldLink->set_v_int_arr(kLoadingSetting, 0);
  RecordLoaded(m_fieldLink, file, iteration, time, false);
  if (ok == 0) {
    m_resultsDataLoaded = 0;
    const std::wstring text = PostResourceText(kGoalsFailedText) + file;
    MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK);
    return S_FALSE;
  }
  m_resultsDataLoaded = 1;
  m_resultsKind = 2;
  if (CModelView* view = GetModelView()) view->UpdateResultsState();
  ShowResultsInHost(this, 0);
  return S_OK;
}

int CDoc::LoadFlowFieldResults(const std::wstring& path, int32_t iteration, double time, int refresh) {
  const int32_t wasLoaded = m_resultsLoaded;
  const int32_t previousKind = wasLoaded ? m_resultsKind : 0;
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results
  const int32_t code = LoadField(m_fieldLink, path, false);
  ApplyParameterLists();
  RecordLoaded(m_fieldLink, path, iteration, time, true);
  // Only a real field counts: the older format's answer loads nothing.
  if (code == kLoadFailed || code == kOlderFormat) {
    m_resultsLoaded = 0;
    m_resultsDataLoaded = 0;
    return 0;
  }
  MarkLoaded();
  ComputeDisplayScales();
  ClampPlotsToDomain();
  if (refresh) {
    ResetViewDisplayLists(wasLoaded, previousKind);
    ShowResultsInHost(this, 1);
    RegenerateViews();
  }
  m_mem_status(__FILE__, __LINE__);
  return 1;
}

HRESULT CDoc::GetResultsFiles(LONG mode, IUnknown** out) {  // slot 66
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* list = new CResultsFileList(this);
  const std::wstring folder = GetProjectFolder();
  if (m_fieldLink != nullptr && m_fieldLink->get_FLD_WorkList2 != nullptr && !folder.empty()) {
    const std::u16string wide = qv::to_utf16(folder);
    int32_t count = 0;
    FLD_WORK_LIST* entries = m_fieldLink->get_FLD_WorkList2(wide.c_str(), &count, 1);
    list->SetSource(entries, count, m_fieldLink->free_FLD_WorkList2);
  }
  list->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  list->Release();
  list->RemoveAllItems();
  const FLD_WORK_LIST* entries = list->GetSource();
  const int32_t count = list->GetSourceCount();
  if (mode == 0) {
    const std::wstring loaded = m_fieldLink != nullptr ? m_fieldLink->loadedFile : std::wstring();
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].path != nullptr && SamePathIgnoringCase(qv::from_utf16(entries[i].path), loaded)) {
        list->AddItem(entries[i]);
        break;
      }
  } else if (mode == 1) {
    if (!HasCalculationResultsFlag())
      AddAscendingDistinct(list, entries, count, [](const FLD_WORK_LIST& e) { return double(e.iteration); }, -1.0);
    else
      AddAscendingDistinct(list, entries, count, [](const FLD_WORK_LIST& e) { return e.value; }, -1.0);
  }
  // The items are the list's own: the library's array goes now, while the
  // library that made it is surely loaded.
  list->SetSource(nullptr, 0, nullptr);
  if (mode != 0 && mode != 1) return S_OK;
  return list->Items().empty() ? S_FALSE : S_OK;
}

// A plot in a coordinate system of its own is evaluated in it. The plot's
// transform and reference belong to the geometry plot classes; until they
// exist the plot base tells only the system's name, and the switch is
// journalled.
bool CDoc::UsesOwnCoordinateSystem(const CQVPostPlot* plot) const {
  return plot != nullptr && !plot->coordSysName.empty() && plot->coordSysName != m_globalCoordSysName;
}

void CDoc::BeginPlotEvaluation(CQVPostPlot* plot) {
  m_lock.lock();
  if (UsesOwnCoordinateSystem(plot))
    PostJournal("BeginPlotEvaluation: the plot's coordinate transform is not available in this build\n");
}

void CDoc::EndPlotEvaluation(CQVPostPlot* plot) {
  if (UsesOwnCoordinateSystem(plot))
    PostJournal("EndPlotEvaluation: the plot's coordinate transform is not available in this build\n");
  m_lock.unlock();
}

HRESULT CDoc::CreateResultsInfo(IUnknown** info) {  // slot 149
  if (info == nullptr) return E_POINTER;
  auto* made = new CResultsInfo(this);
  *info = static_cast<IResultsInfo*>(made);
  return S_OK;
}

// A version the library reads answers 0; 1 is the older structure that
// has to be converted first.
HRESULT CDoc::IsResultsFileVersionOK(BSTR path, VARIANT_BOOL* ok) {  // slot 196
  if (ok == nullptr) return E_POINTER;
  if (m_fieldLink == nullptr || m_fieldLink->CheckFLDversion == nullptr) return S_FALSE;
  const std::u16string wide = qv::to_utf16(qv::bstr_to_wstring(path));
  *ok = m_fieldLink->CheckFLDversion(wide.c_str()) == 0 ? 1 : 0;
  return S_OK;
}

HRESULT CDoc::GetLastCPUTime(double* seconds) {  // slot 106
  if (seconds == nullptr) return E_POINTER;
  if (m_fieldLink == nullptr) return E_FAIL;
  *seconds = m_fieldLink->GetLastCPUTime();
  return S_OK;
}

HRESULT CDoc::GetParticleParameterCount(LONG* count) {  // slot 109
  if (count == nullptr) return E_POINTER;
  *count = m_particleParameterCount;
  return S_OK;
}

HRESULT CDoc::GetParticleParameterName(LONG index, BSTR* name) {  // slot 110
  if (name == nullptr) return E_POINTER;
  if (index < 0 || index >= m_particleParameterCount) return E_INVALIDARG;
  *name = qv::bstr_from_wstring(m_particleParameters[static_cast<size_t>(index)].name);
  return S_OK;
}
