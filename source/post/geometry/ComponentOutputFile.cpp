// The names of the files the document writes beside its results or in
// its project folder (reports, workbooks, animations).
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"

namespace {

// The system's paths separate folders by either slash.
size_t LastSeparator(const std::wstring& text) { return text.find_last_of(L"\\/"); }

// Removes the extension: the text from the last dot, when that dot stands
// after the last separator.
void RemoveExtension(std::wstring& text) {
  const size_t dot = text.rfind(L'.');
  if (dot == std::wstring::npos) return;
  const size_t folder = LastSeparator(text);
  if (folder == std::wstring::npos || dot > folder) text.erase(dot);
}

}  // namespace

// A name is only made next to something: without the results path (or
// the project folder) that its prefix comes from, the name is empty, so
// that nothing is written into whatever the current folder is.
std::wstring CComponent::MakeOutputFileName(int folderFlag, int baseFlag, const std::wstring& name,
                                            const std::wstring& extension) const {
  std::wstring text;
  if (folderFlag != 0 || baseFlag != 0) {
    const std::wstring source = m_ownerDoc == nullptr ? std::wstring()
                                : baseFlag != 0       ? m_ownerDoc->GetResultsFilePath()
                                                      : m_ownerDoc->GetProjectFolder();
    if (source.empty()) return {};
    if (folderFlag != 0 && baseFlag != 0) {
      text = source;
      RemoveExtension(text);
      text += L"_";
    } else if (folderFlag != 0) {
      text = source + L"\\";
    } else {
      const size_t folder = LastSeparator(source);
      text = folder == std::wstring::npos ? source : source.substr(folder + 1);
      RemoveExtension(text);
      text += L"_";
    }
  }
  text += name;
  RemoveExtension(text);
  if (extension.empty() || extension[0] != L'.') text += L".";
  return text + extension;
}
