// The project's file-name set.
#include "post/document/ProjectFiles.h"

#include <cwchar>

#include "common/runtime/qvutil_scan.h"
#include "hostapi/IHostApp.h"

namespace {

// Derives the file names of a project from the model's path and the project file's path by cutting
// strings, and hands them out as BSTRs. Init fills one array through SetName; the named getters
// are fixed indexes into GetName, so they share its checks. GetHostVersion and SetHostValue do not
// use the array but a host pointer that must be set beforehand and that this object does not own.
constexpr int32_t kNoExtensionStatus = 2;
constexpr int kFirstHostYear = 1992;

// The names the project file gives, by the ending after its last '.'.
struct SKindName {
  ProjectFileName index;
  const wchar_t* ending;
};
constexpr SKindName kKindNames[] = {{kFldFile, L"fld"},       {kCptFile, L"cpt"},     {kCnfFile, L"cnf"},
                                    {kIndataFile, L"indata"}, {kBodybcFile, L"bodybc"}, {kGoalsFile, L"goals"},
                                    {kFbdFile, L"fbd"}};

}  // namespace

CProjectFiles* CProjectFiles::Create() { return new CPostObject<CProjectFiles, IQVProjectFiles>(); }

// Nothing is cleared first and each name is stored as soon as it is known, so a false return can
// leave part of the set filled. The model path, for one, is answered even when Init fails on it.
bool CProjectFiles::Init(const std::wstring& modelPath, const std::wstring& projectFile) {
  valid = 0;
  status = 0;
  SetName(kModelDocPath, modelPath);
  if (modelPath.empty()) return false;
  if (modelPath.find(L'.') == std::wstring::npos) {
    status = kNoExtensionStatus;
    return false;
  }
  const size_t slash = modelPath.rfind(L'\\');
  // "C:\m\a.sldprt" gives the folder "C:\m" and the name "a.sldprt"; a bare "a.sldprt" gives "."
  // and the whole text.
  SetName(kModelFolder, slash == std::wstring::npos ? L"." : modelPath.substr(0, slash));
  SetName(kModelFileName, slash == std::wstring::npos ? modelPath : modelPath.substr(slash + 1));
  if (projectFile.empty()) return false;
  SetName(kProjectFilePath, projectFile);
  const size_t dot = projectFile.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  // The stem keeps its dot because the endings have none: "C:\m\1\1.x" gives "C:\m\1\1." and then
  // "C:\m\1\1.fld".
  const std::wstring stem = projectFile.substr(0, dot + 1);
  for (const SKindName& kind : kKindNames) SetName(kind.index, stem + kind.ending);
  const size_t folderEnd = projectFile.rfind(L'\\');
  SetName(kProjectFolder, folderEnd == std::wstring::npos ? L"." : projectFile.substr(0, folderEnd));
  valid = 1;
  return true;
}

// An index outside the set is dropped without a sign to the caller.
void CProjectFiles::SetName(int32_t index, std::wstring name) {
  if (index >= 0 && index < kProjectFileNameCount) m_names[static_cast<size_t>(index)] = std::move(name);
}

HRESULT CProjectFiles::GetName(int32_t index, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (index < 0 || index >= kProjectFileNameCount) return E_INVALIDARG;
  *name = qv::bstr_from_wstring(m_names[static_cast<size_t>(index)]);
  return S_OK;
}

HRESULT CProjectFiles::GetProjectFolder(BSTR* folder) { return GetName(kProjectFolder, folder); }
HRESULT CProjectFiles::GetResultsFile(BSTR* file) { return GetName(kFldFile, file); }
HRESULT CProjectFiles::GetModelPath(BSTR* path) { return GetName(kModelDocPath, path); }
HRESULT CProjectFiles::GetProjectFile(BSTR* path) { return GetName(kProjectFilePath, path); }
HRESULT CProjectFiles::GetProjectText(BSTR* text) { return GetName(kProjectText, text); }
HRESULT CProjectFiles::GetModelFileName(BSTR* name) { return GetName(kModelFileName, name); }
HRESULT CProjectFiles::GetFbdFile(BSTR* file) { return GetName(kFbdFile, file); }

HRESULT CProjectFiles::GetHostVersion(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (m_hostApp == nullptr) return S_FALSE;
  qv::Bstr revision;
  if (FAILED(m_hostApp->RevisionNumber(revision.out())) || revision.get() == nullptr) return S_FALSE;
  int major = 0, minor = 0, build = 0;
  // A text "27.3.0" becomes "SolidWorks 2019 SP3" (27 + 1992), and "28.0.1" becomes "SolidWorks
  // 2020". One number is enough, since the others start at 0.
  const int read = m_swscanf(qv::bstr_to_wstring(revision.get()).c_str(), L"%d.%d.%d", &major, &minor, &build);
  if (read < 1) return S_FALSE;
  wchar_t version[64];
  if (read >= 2 && minor != 0)
    std::swprintf(version, 64, L"SolidWorks %d SP%d", major + kFirstHostYear, minor);
  else
    std::swprintf(version, 64, L"SolidWorks %d", major + kFirstHostYear);
  *text = qv::bstr_from_wstring(version);
  return S_OK;
}

// Succeeds without a host too, and the host's own result is not passed on.
HRESULT CProjectFiles::SetHostValue(LONG value) {
  if (m_hostApp != nullptr) m_hostApp->SetAddInValue(value);
  return S_OK;
}

std::wstring ResolveLinkedPath(const std::wstring& modelFolder, const std::wstring& linked) {
  if (linked.find(L':') != std::wstring::npos || (!linked.empty() && linked.front() == L'\\')) return linked;
  std::wstring folder = modelFolder;
  std::wstring rest = linked;
  // Each pass drops the text up to and including the first '*' and cuts one folder: "C:\m\parts"
  // with "*1\1.x" gives "C:\m\1\1.x".
  for (size_t star = rest.find(L'*'); star != std::wstring::npos; star = rest.find(L'*')) {
    rest.erase(0, star + 1);
    const size_t slash = folder.rfind(L'\\');
    folder.erase(slash == std::wstring::npos ? 0 : slash);
  }
  return folder + L"\\" + rest;
}
