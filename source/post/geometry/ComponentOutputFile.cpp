// The output file names of the document's spreadsheet exports.
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"

std::wstring CComponent::MakeOutputFileName(const std::wstring& name, const std::wstring& extension) const {
  if (m_ownerDoc == nullptr) return {};
  std::wstring path = m_ownerDoc->GetResultsFilePath();
  if (path.empty()) return {};
  const size_t folder = path.find_last_of(L"\\/");
  const size_t dot = path.rfind(L'.');
  if (dot != std::wstring::npos && (folder == std::wstring::npos || dot > folder)) path.erase(dot);
  path += L"_" + name;
  const size_t nameStart = path.find_last_of(L"\\/") + 1;
  const size_t nameDot = path.rfind(L'.');
  if (nameDot != std::wstring::npos && nameDot >= nameStart) path.erase(nameDot);
  return path + L"." + extension;
}
