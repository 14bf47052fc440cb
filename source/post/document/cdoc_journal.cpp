// Small services of the post document: the per-project journal
// "qvpost.txt" (written only while QVPOSTJOURNAL is set), the cached faces
// database of the project, the names under which the host knows an entity
// of the model, and the clipboard text.
#include <cstdio>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/win/clock.h"
#include "platform/win/environment.h"
#include "platform/win/paths.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"

namespace {

// {DFC8CFA3-4D8C-4ABC-A863-56AAD56E7E80}: the faces database as its
// callers take it.
constexpr IID IID_IFacesDB = {0xDFC8CFA3, 0x4D8C, 0x4ABC, {0xA8, 0x63, 0x56, 0xAA, 0xD5, 0x6E, 0x7E, 0x80}};

bool journal_enabled() { return qv::get_env(L"QVPOSTJOURNAL").has_value(); }

}  // namespace

// The journal's file, or an empty path when the journal is off or the
// document has no project folder.
static std::wstring journal_path(const CDoc& doc) {
  if (!journal_enabled() || doc.GetProjectInterface() == nullptr) return {};
  const std::wstring folder = doc.GetProjectFolder();
  if (folder.empty()) return {};
  return folder + L"\\qvpost.txt";
}

int CDoc::Journal(const std::string& text) {
  const std::wstring path = journal_path(*this);
  if (path.empty()) return 0;
  FILE* file = std::fopen(qv::to_posix_path(path).c_str(), "a");
  if (file == nullptr) return 0;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  return 1;
}

int CDoc::ResetJournal() {
  const std::wstring path = journal_path(*this);
  if (path.empty()) return 0;
  FILE* file = std::fopen(qv::to_posix_path(path).c_str(), "w");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

IGeometryDB* CDoc::GetFacesDatabase() {
  if (m_facesDB != nullptr) return m_facesDB;
  if (m_project == nullptr) return nullptr;
  const int64_t start = qv::clock_ms();
  auto timing = [start] {
    PostJournal("%s %.2f\n", "GetFacesDB", static_cast<double>(qv::clock_ms() - start) * 0.001);
  };
  int32_t ready = 0;
  if (FAILED(m_project->GetGeometryDatabase(&m_facesDB, &ready)) || m_facesDB == nullptr) {
    m_facesDB = nullptr;
    timing();
    return nullptr;
  }
  // A database that is not ready prepares itself; when that fails it stays
  // cached, and the next request hands it out as it is.
  if (ready == 0 && FAILED(m_facesDB->Initialize(nullptr, 0))) {
    timing();
    return nullptr;
  }
  timing();
  return m_facesDB;
}

void CDoc::ReleaseFacesDB() {
  if (m_facesDB != nullptr) std::exchange(m_facesDB, nullptr)->Release();
}

HRESULT CDoc::GetFacesDB(void** database) {  // slot 184
  if (database == nullptr) return E_POINTER;
  *database = nullptr;
  IGeometryDB* faces = GetFacesDatabase();
  if (faces == nullptr) return S_FALSE;
  return faces->QueryInterface(IID_IFacesDB, database);
}

std::wstring CDoc::GetModelDisplayName(const std::wstring& name) {
  return ComponentSelectionName(GetModelDoc(), name);
}

std::wstring CDoc::GetEntitySelectionName(const std::wstring& prefix, const std::wstring& name) {
  return prefix + L"@" + GetModelDisplayName(name);
}

HRESULT CDoc::GetClipboardText(BSTR* text) {  // slot 204
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(ReadClipboardText());
  return S_OK;
}
