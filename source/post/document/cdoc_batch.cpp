// Batch processing, kinetics and dialog services of the post document:
// the document's batch (its task list) and its run, the chemical-kinetics functions of the
// results library behind the document's file dialog, and the calls that
// hand work to the outside post-dialogs object.
#include "common/services/rt_config.h"
#include "common/services/rt_profiler.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/core/BatchTaskList.h"
#include "post/export/CBRPBatch.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

IQVPostDialogs* PostDialogs() { return theApp.postDialogs; }

}  // namespace

// The document's batch brought up to date with the features and run with
// mode 1: no progress display, the document quiet meanwhile.
HRESULT CDoc::RunBRP() {  // slot 111
  rt_log_block_begin("RunBRP");
  {
    CProfileScope scope("RunBRP");
    CBRPBatch& batch = GetBatchTasks();
    batch.Update();
    batch.Run(1);
  }
  rt_log_block_end();
  return S_OK;
}

// The project's task lists as a job set: the project object answers for
// its task-list collection, or the call's failure is the answer.
HRESULT CDoc::CreateBatchJobSet(IUnknown** jobs) {  // slot 154
  if (jobs == nullptr) return E_FAIL;
  *jobs = nullptr;
  IBatchJobSet* set = nullptr;
  const HRESULT hr = ::CreateBatchJobSet(this, &set);
  if (FAILED(hr)) {
    PostJournal("IPostDoc::CreateBatchJobSet: the project has no task lists to run\n");
    return hr;
  }
  *jobs = set;
  return S_OK;
}

// The batch dialog of the post dialogs over a new job set; its option is
// set when `flag` is 0.
HRESULT CDoc::ShowBRPDialog(VARIANT_BOOL flag) {  // slot 165
  IUnknown* jobs = nullptr;
  if (FAILED(CreateBatchJobSet(&jobs)) || jobs == nullptr) return S_OK;
  static_cast<IBatchJobSet*>(jobs)->put_Option(flag == 0 ? -1 : 0);
  theApp.UpdatePostDialogs();
  if (IQVPostDialogs* dialogs = PostDialogs()) dialogs->ShowBatchDialog(jobs);
  jobs->Release();
  return S_OK;
}

HRESULT CDoc::GetBatchTaskList(void** tasks) {  // slot 155
  if (tasks == nullptr) return E_POINTER;
  *tasks = nullptr;
  return GetBatchTasks().QueryInterface(IID_IBRPBatch, tasks);
}

HRESULT CDoc::RefreshPalSheet() {  // slot 162
  if (CModelView* view = GetModelView(); view != nullptr && view->IsPalSheetOpen()) view->UpdatePalSheet();
  if (IQVPostDialogs* dialogs = PostDialogs()) dialogs->RefreshPalette();
  return S_OK;
}

HRESULT CDoc::NotifyPostDialogs(LONG first, LONG second) {  // slot 195
  IQVPostDialogs* dialogs = PostDialogs();
  if (dialogs == nullptr) return S_FALSE;
  return dialogs->Notify(first, second);
}

HRESULT CDoc::ShowCustomParametersDialog() {  // slot 224
  theApp.UpdatePostDialogs();
  if (IQVPostDialogs* dialogs = PostDialogs()) dialogs->ShowCustomParameters(static_cast<IPostDoc*>(this));
  return S_OK;
}

// The open or save dialog for one extension, starting in the project
// folder with text 105 as the suggested name.
bool CDoc::BrowseFile(std::wstring* path, const std::wstring& extension, bool open) {
  qv::FileDialog dialog;
  {
    CPostResScope scope;
    dialog.title = LoadPostString(315);
    dialog.fileName = LoadPostString(105) + L"." + extension;
  }
  dialog.open = open;
  dialog.filter = L"(*." + extension + L")|*." + extension + L"||";
  dialog.defaultExtension = extension;
  dialog.initialFolder = GetProjectFolder();
  return qv::prompt_file_dialog(dialog, path);
}

// The kinetics are loaded once the results library took a file, or
// calculated a set along the trajectories; the unload command is enabled
// from then on.
int CDoc::LoadKinetics() {
  std::wstring path;
  if (!BrowseFile(&path, L"kin", true) || m_fieldLink == nullptr) return 1;
  if (m_fieldLink->LoadKinetics(path) != 0) m_kineticsLoaded = 1;
  return 1;
}

int CDoc::CalculateKinetics() {
  std::wstring path;
  if (!BrowseFile(&path, L"kin", false) || m_fieldLink == nullptr) return 1;
  if (m_fieldLink->CalculateKinetics(path) != 0) m_kineticsLoaded = 1;
  return 1;
}

void CDoc::FreeKinetics() {
  if (m_fieldLink != nullptr) m_fieldLink->FreeKinetics();
  m_kineticsLoaded = 0;
}
