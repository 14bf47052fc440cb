// Project-relative output paths; see CProjectFilePath.h.
#include "post/export/CProjectFilePath.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/win/paths.h"
#include "post/document/IPostDoc.h"
#include "post/document/ProjectFiles.h"
#include "post/export/FileNames.h"
#include "post/plots/post_automation.h"

namespace {

bool HasDriveLetter(const std::wstring& path) { return path.size() >= 2 && path[1] == L':'; }

bool IsFolder(const std::wstring& stored) {
  struct stat info {};
  return stat(qv::to_posix_path(stored).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Stored paths of this platform's absolute paths begin with a backslash,
// as relative ones do. A path outside the project is told by its folder:
// it exists as given, while under the root it does not.
bool IsAbsoluteOutside(const std::wstring& root, const std::wstring& path) {
  if (path.empty() || path.front() != L'\\') return false;
  const std::wstring folder = ExtractFileDir(path);
  if (folder.empty() || !IsFolder(folder)) return false;
  return !IsFolder(root + folder);
}

// A file beside `file` can be made (and is removed again). A probe file
// that is there already is left alone: the folder's permission answers.
bool FileWritable(const std::wstring& file) {
  const std::string probe = qv::to_posix_path(file + L"_tmp");
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    return true;
  }
  if (errno != EEXIST) return false;
  const std::string folder = qv::to_posix_path(ExtractFileDir(file));
  return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

bool FolderWritable(const std::wstring& folder) {
  return IsFolder(folder) && access(qv::to_posix_path(folder).c_str(), W_OK) == 0;
}

}  // namespace

bool CProjectFilePath::ReadRoot(IUnknown* document, bool force) {
  if (!root.empty() && !force) return true;
  if (document == nullptr) return false;
  qv::ComPtr<IPostDoc> doc;
  const HRESULT hr = document->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(doc.out()));
  if (hr == E_NOINTERFACE) return false;
  if (FAILED(hr)) throw CPostComError(hr);
  void* files = nullptr;
  if (FAILED(doc->GetProjectFiles(&files)) || files == nullptr) return false;
  qv::ComPtr<IQVProjectFiles> set;
  *set.out() = static_cast<IQVProjectFiles*>(files);
  qv::Bstr folder;
  if (FAILED(set->GetProjectFolder(folder.out())) || folder.get() == nullptr) return false;
  std::wstring text = qv::bstr_to_wstring(folder.get());
  if (!text.empty() && text.back() == L'\\') text.pop_back();
  root = text;
  return true;
}

void CProjectFilePath::StripPrefix(const std::wstring& fullPath) {
  const bool under = !root.empty() && fullPath.compare(0, root.size(), root) == 0;
  path = under ? fullPath.substr(root.size()) : fullPath;
}

std::wstring CProjectFilePath::GetFullPath() const {
  if (HasDriveLetter(path) || IsAbsoluteOutside(root, path)) return path;
  return root + path;
}

std::wstring CProjectFilePath::GetWritablePath(IUnknown* document) {
  const std::wstring full = GetFullPath();
  const bool writable = mode == 0 ? FileWritable(full) : FolderWritable(full);
  if (!writable) {
    const std::wstring name = ExtractFileName(full);
    ReadRoot(document, true);
    // Without a project folder there is nowhere better to go.
    if (!root.empty()) path = root + L"\\" + name;
  }
  return GetFullPath();
}

void CProjectFilePath::SetExt(const std::wstring& extension) { ChangeFileExt(path, extension); }

void CProjectFilePath::Serialize(CArchive& ar) { ar.Exchange(path); }

void CProjectFilePath::Load(CArchive& ar) {
  std::wstring text;
  ar.Exchange(text);
  path = std::move(text);
}
