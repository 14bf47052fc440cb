// Path operations on stored paths; see FileNames.h.
#include "post/export/FileNames.h"

void RemoveFileExt(std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return;
  const size_t slash = path.rfind(L'\\');
  // A point before the last backslash belongs to a folder: `C:\v1.2\plot` has them at 5 and 7 and
  // stays whole.
  if (slash != std::wstring::npos && dot < slash) return;
  path.erase(dot);
}

void ChangeFileExt(std::wstring& path, const std::wstring& extension) {
  RemoveFileExt(path);
  // The empty test comes first because front() on an empty string is undefined; `wrl` and `.wrl`
  // both turn `a.txt` into `a.wrl`.
  if (extension.empty() || extension.front() != L'.') path += L'.';
  path += extension;
}

std::wstring ExtractFileName(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ExtractFileDir(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
