// The post document's binding to the main add-in's project: setting and
// handing out the project, the project-files object, the default vector
// length, and the materials selection through the project's browser and
// the substance database.
#include <cmath>
#include <cstdio>

#include "hostapi/IQVProject.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/export/CBRPBatch.h"
#include "post/document/cdoc_host.h"

namespace {

// The default vector length for a project length value: half of it when
// it is a sensible length, else the cell-size scale.
float default_vector_length(double length, float cellSizeScale) {
  const double threshold = static_cast<double>(1e-7f);
  if (length > threshold && std::fabs(length) < 1e6) return static_cast<float>(std::fabs(length) * 0.5);
  return cellSizeScale;
}

// The substance database's "cannot load" message: the failing check by
// source file and line.
HRESULT substbase_failure(int line) {
  char text[512];
  std::snprintf(text, sizeof text, "%s(%d) error cannot load substbase", __FILE__, line);
  const std::wstring wide = qv::from_utf8(text);
  MessageBoxW(nullptr, wide.c_str(), L"", 0);
  return S_FALSE;
}

}  // namespace

HRESULT CDoc::SetProject(IQVProject* project) {  // slot 98
  ResetViews();
  m_resultsLoaded = 0;
  m_resultsDataLoaded = 0;
  RedrawViews();
  if (m_project != nullptr) std::exchange(m_project, nullptr)->Release();
  FreeDomainBuffers();
  ReleaseResultsInterfaces();
  m_tess.ReleaseAll();  // the plot-geometry caches follow the results
  if (project == nullptr) return S_OK;
  m_project = project;  // takes over the caller's reference
  if (m_modelSize == 0.0) UpdateModelSize();
  CreateProjectFiles();
  // The project folder is known from here on: the batch's log goes there
  // (an earlier log of the project is deleted).
  GetBatchTasks().SetDoc(this);
  double length = 0.0;
  if (FAILED(m_project->GetMinimumGapSize(&length))) length = 0.0;
  m_defaultVectorLength = default_vector_length(length, m_cellSizeScale);
  ResetJournal();
  MarkFieldLinksPending();
  return S_OK;
}

HRESULT CDoc::GetProject(void** project) {  // slot 97
  if (project == nullptr) return E_POINTER;
  *project = nullptr;
  if (m_project == nullptr) return S_FALSE;
  return m_project->QueryInterface(IID_IQVProject, project);
}

HRESULT CDoc::GetProjectFiles(void** files) {  // slot 91
  if (files == nullptr) return E_POINTER;
  *files = nullptr;
  if (m_projectFiles == nullptr) return S_FALSE;
  return m_projectFiles->QueryInterface(IID_IQVProjectFiles, files);
}

HRESULT CDoc::GetDefaultVectorLength(double* length) {  // slot 158
  if (length == nullptr) return E_POINTER;
  *length = static_cast<double>(m_defaultVectorLength);
  return S_OK;
}

HRESULT CDoc::GetModelDiagonal(double* diagonal) {  // slot 161
  if (diagonal == nullptr) return E_POINTER;
  *diagonal = static_cast<double>(m_modelDiagonal);
  return S_OK;
}

void CDoc::CreateProjectFiles() {
  ReleaseProjectFiles();
  CProjectFiles* files = CProjectFiles::Create();
  IHostModelDoc* doc = GetModelDoc();
  // The stand-in's project has no project link: the set names the model
  // and, from the project, its folder.
  files->Init(ModelDocPath(doc), std::wstring());
  files->SetHostApp(theApp.hostApp());
  std::wstring name = HostConfigurationName(m_configuration);
  if (m_project != nullptr) {
    std::wstring folder;
    if (SUCCEEDED(m_project->GetProjectFolder(&folder))) files->SetName(kProjectFolder, folder);
    if (name.empty()) m_project->GetConfigurationName(&name);
  }
  files->SetName(kConfigurationName, name);
  m_projectFiles = files;
}

void CDoc::ReleaseProjectFiles() {
  if (m_projectFiles != nullptr) std::exchange(m_projectFiles, nullptr)->Release();
}

std::wstring CDoc::GetProjectFolder() const {
  return m_projectFiles ? m_projectFiles->Name(kProjectFolder) : std::wstring();
}

// The chosen material as the browser gives it.
namespace {

struct SChosenMaterial {
  qv::Bstr name;
  int32_t type = 0;
};

// Runs the project's materials browser; false when it fails or the user
// does not accept.
bool browse_material(IQVProject* project, BSTR current, SChosenMaterial* chosen) {
  qv::ComPtr<IQVMaterialsBrowser> browser;
  if (FAILED(project->GetMaterialsBrowser(browser.out())) || !browser) return false;
  int16_t accepted = 0;
  const HRESULT hr = browser->Browse(12, current, chosen->name.out(), &chosen->type, &accepted);
  return SUCCEEDED(hr) && accepted != 0;
}

// An item of the engineering database: found in the first or the second
// list of the substance database.
bool database_has(ISubstanceDB* database, const std::wstring& id) {
  qv::ComPtr<ISubstanceCollection> lists[2];
  if (FAILED(database->GetGases(lists[0].out())) || FAILED(database->GetLiquids(lists[1].out()))) return false;
  for (auto& list : lists) {
    if (!list) continue;
    qv::ComPtr<IUnknown> item;
    if (SUCCEEDED(list->GetItem(id, item.out())) && item) return true;
  }
  return false;
}

}  // namespace

HRESULT CDoc::SelectMaterial(BSTR* name, LONG* type, LONG arg) {  // slot 99
  if (name == nullptr || type == nullptr) return E_POINTER;
  if (m_project == nullptr) return S_FALSE;
  SChosenMaterial chosen;
  if (!browse_material(m_project, *name, &chosen)) return S_FALSE;
  SysFreeString(*name);
  *name = chosen.name.release();

  qv::ComPtr<IUnknown> engineering;
  if (FAILED(m_project->GetEngineeringDatabase(engineering.out())) || !engineering)
    return substbase_failure(__LINE__);
  qv::ComPtr<ISubstanceDB> database = engineering.as<ISubstanceDB>();
  if (!database) return substbase_failure(__LINE__);

  *type = chosen.type;
  if (chosen.type == 4 && !database_has(database.get(), qv::bstr_to_wstring(*name)))
    return substbase_failure(__LINE__);
  m_project->SetMaterial(arg, *name);
  return S_OK;
}
