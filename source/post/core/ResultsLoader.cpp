// The results loader (see ResultsLoader.h).
#include "post/core/ResultsLoader.h"

#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_load_steps.h"
#include "post/tasks/CResultsInfo.h"
#include "viewer/fieldviewer_api.h"

namespace {

// Raised around the goals load in LoadGoals and lowered right after it.
constexpr int32_t kLoadingSetting = 106;

}  // namespace

CResultsLoader::CResultsLoader(CDoc* doc, int target) : m_document(doc), m_target(target) {
  m_resultsPath = doc->GetResultsFilePath();
  m_folder = doc->GetProjectFolder();
  CFieldLink* link = doc->GetFieldLink();
  if (link == nullptr || link->get_FLD_WorkList2 == nullptr || m_folder.empty()) return;
  const std::u16string folder = qv::to_utf16(m_folder);
  m_workList = link->get_FLD_WorkList2(folder.c_str(), &m_count, 1);
  // Keeps the count in step with the list: no list, no entries.
  if (m_workList == nullptr) m_count = 0;
}

// The link is fetched from the document again, so the document must outlive the loader.
CResultsLoader::~CResultsLoader() {
  CFieldLink* link = m_document->GetFieldLink();
  if (m_workList != nullptr && link != nullptr && link->free_FLD_WorkList2 != nullptr)
    link->free_FLD_WorkList2(m_count, m_workList);
}

// Picks the highest iteration, the first one on a tie: 40, 120, 120 gives index 1. When no
// iteration is above 0 the answer is index 0, and without entries -1.
int CResultsLoader::FindLatest() const {
  if (m_workList == nullptr || m_count <= 0) return -1;
  int best = 0;
  int32_t largest = 0;
  for (int i = 0; i < m_count; ++i)
    if (m_workList[i].iteration > largest) {
      largest = m_workList[i].iteration;
      best = i;
    }
  return best;
}

int CResultsLoader::LoadThroughDocument() {
  BSTR path = qv::bstr_from_wstring(m_resultsPath);
  const HRESULT hr = m_document->LoadResults(&path);
  SysFreeString(path);
  // Only S_OK counts; another success code such as S_FALSE gives 0.
  return hr == S_OK ? 1 : 0;
}

// Tries the work list first unless the mode asks for the document's own results file.
// kModeWorkListOnly never falls back to that file.
int CResultsLoader::Load(int mode) {
  if (mode == kModeLoadResults) return LoadThroughDocument();
  if (m_workList == nullptr || m_count == 0) return mode == kModeWorkListOnly ? 0 : LoadThroughDocument();
  const int latest = FindLatest();
  // A failed goals load ends with 0 in either remaining case, while a failed entry load may still
  // fall back to the document's file.
  if (m_target == kTargetGoals) {
    if (!LoadGoals(latest)) return 0;
  } else if (!LoadEntry(latest)) {
    return mode == kModeWorkListOnly ? 0 : LoadThroughDocument();
  }
  m_document->RemoveMissingGoals();
  return 1;
}

int CResultsLoader::LoadEntry(int index) {
  // Also catches the -1 that FindLatest gives for an empty list.
  if (index < 0 || index >= m_count) return 0;
  const FLD_WORK_LIST& entry = m_workList[index];
  const std::wstring path = entry.path != nullptr ? qv::from_utf16(entry.path) : std::wstring();
  return m_document->LoadFlowFieldResults(path, entry.iteration, entry.value, 1);
}

int CResultsLoader::LoadGoals(int index) {
  CFieldLink* link = m_document->GetFieldLink();
  if (index < 0 || index >= m_count || link == nullptr) return 0;
  const FLD_WORK_LIST& entry = m_workList[index];
  const std::u16string path = entry.path != nullptr ? std::u16string(entry.path) : std::u16string();
  // Cleared before the data is freed, so code that tests the flag during the release does not take
  // the old results for present.
  m_document->m_resultsLoaded = 0;
  if (link->FreeMemory != nullptr) link->FreeMemory();
  m_document->ReleaseResultsInterfaces();
  link->set_v_int_arr(kLoadingSetting, 1);
  const int32_t loaded = link->LoadFlowField_goals(path.c_str());
  // Reset before the outcome is looked at, so a failed load does not leave the setting on.
  link->set_v_int_arr(kLoadingSetting, 0);
  link->meshUuid.clear();
  // The link names the new file even when the load failed, since the previous results were already
  // released above.
  link->loadedFile = qv::from_utf16(path);
  link->loadedIteration = entry.iteration;
  link->loadedTime = entry.value;
  if (loaded == 0) {
    m_document->m_resultsDataLoaded = 0;
    return 0;
  }
  m_document->m_resultsDataLoaded = 1;
  m_document->m_resultsKind = 2;
  ShowResultsInHost(m_document, 0);
  return 1;
}

int LoadResultsFile(CDoc* doc, const std::wstring& path) {
  // Opened only to read the iteration and time that the load needs. Both are copied before
  // Release, and a file that does not open returns 0 before any load is started on the document.
  auto* info = new CResultsInfo(doc);
  const bool opened = info->Open(path) == S_OK;
  const int32_t iteration = opened ? info->GetIteration() : 0;
  const double time = opened ? info->GetTime() : 0.0;
  info->Release();
  if (!opened) return 0;
  return doc->LoadFlowFieldResults(path, iteration, time, 0);
}
