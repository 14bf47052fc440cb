// CProjectFilePath: an output file or folder kept relative to the project
// folder, so that a project moved elsewhere still finds its outputs, and
// that moves into the project folder when its own place cannot be
// written. Paths are in the stored form (backslashes); the root is the
// project folder without a trailing backslash, read from the post
// document when needed and never stored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/unknwn.h"
#include "platform/framework/archive.h"

class CProjectFilePath {
 public:
  // 0: the path names a file; any other value: a folder.
  int32_t mode = 0;
  std::wstring root;
  // Relative to the root (starting with the backslash that followed it)
  // when it was set from a path under the root; otherwise a full path.
  std::wstring path;

  // Reads the root from the document's project file set unless it is
  // known already and `force` is false. False without a document or when
  // the document gives no folder (the root then stays as it was). A
  // document query that fails other than by E_NOINTERFACE throws
  // CPostComError.
  bool ReadRoot(IUnknown* document, bool force);
  // path := the part of `fullPath` after the root when it begins with it
  // (case-sensitive), else `fullPath` itself.
  void StripPrefix(const std::wstring& fullPath);
  // The path itself when it has a drive letter ("X:..."), else root + path.
  std::wstring GetFullPath() const;
  // The full path, or, when its place cannot be written (a file that
  // cannot be made beside it, a folder that takes no file), the project
  // folder + "\" + its name; the object keeps that full path from then
  // on. Nothing is left behind by the probe.
  std::wstring GetWritablePath(IUnknown* document);
  void SetExt(const std::wstring& extension);

  // The stored form: the path alone, as an archive string.
  void Serialize(CArchive& ar);
  void Load(CArchive& ar);
};
