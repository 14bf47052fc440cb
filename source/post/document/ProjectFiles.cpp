// The project's file-name set.
#include "post/document/ProjectFiles.h"

void CProjectFiles::SetName(int32_t index, std::wstring name) {
  if (index >= 0 && index < kProjectFileNameCount) m_names[static_cast<size_t>(index)] = std::move(name);
}

HRESULT CProjectFiles::GetFolder(BSTR* folder) { return GetName(kProjectFolder, folder); }

HRESULT CProjectFiles::GetName(int32_t index, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (index < 0 || index >= kProjectFileNameCount) return E_INVALIDARG;
  *name = qv::bstr_from_wstring(m_names[static_cast<size_t>(index)]);
  return S_OK;
}
