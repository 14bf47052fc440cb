/*
 * Converts between stored backslash paths and POSIX paths, splits either form, and offers
 * wide-character versions of C file calls. Those calls convert their paths on entry and then hand
 * over to the C library or to fopen_regular(). Splitting is purely textual and never looks at the
 * disk.
 */
#include "platform/win/paths.h"

#include <unistd.h>

#include <cerrno>

#include "platform/win/wtext.h"
#include "platform/win/regular_file.h"

namespace qv {

std::string to_posix_path(std::wstring_view stored) {
  std::wstring p(stored);
  for (auto& c : p) {
    if (c == L'\\') c = L'/';
  }
  return to_utf8(p);
}

std::wstring to_stored_path(std::string_view posix) {
  std::wstring p = from_utf8(posix);
  for (auto& c : p) {
    if (c == L'/') c = L'\\';
  }
  return p;
}

namespace {
size_t last_separator(std::wstring_view path) { return path.find_last_of(L"\\/"); }
}  // namespace

// "/proj/a.fld" gives "/proj" and "a.fld" gives an empty text. For "/a.fld" the cut is 0 and the
// separator itself is kept, so the root is not mistaken for a missing folder part.
std::wstring path_folder(std::wstring_view path) {
  const size_t cut = last_separator(path);
  if (cut == std::wstring_view::npos) return {};
  return std::wstring(path.substr(0, cut == 0 ? 1 : cut));
}

// A path that ends in a separator has an empty name.
std::wstring path_name(std::wstring_view path) {
  const size_t cut = last_separator(path);
  return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

bool path_is_absolute(std::wstring_view path) {
  return !path.empty() && (path[0] == L'/' || path[0] == L'\\');
}

bool has_path_separator(std::wstring_view text) {
  return text.find_first_of(L"\\/") != std::wstring_view::npos;
}

}  // namespace qv

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode) return nullptr;
  // "ccs=" encodings and other Windows-only mode letters are not kept.
  std::string m;
  // The mode "rt, ccs=UTF-8" stops at the comma and loses its t, leaving "r", which becomes "re"
  // below.
  for (const wchar_t* c = mode; *c && *c != L','; ++c) {
    if (*c == L'r' || *c == L'w' || *c == L'a' || *c == L'+' || *c == L'b' || *c == L'x') {
      m.push_back(static_cast<char>(*c));
    }
  }
  if (m.empty()) return nullptr;
  m += 'e';  // close on exec: started programs do not inherit open files
  return qv::fopen_regular(qv::to_posix_path(path), m.c_str());
}

int _waccess(const wchar_t* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // F_OK is 0, so without bits 2 and 4 only existence is tested; 6 asks for both rights.
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return ::access(qv::to_posix_path(path).c_str(), how);
}

int _wunlink(const wchar_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::unlink(qv::to_posix_path(path).c_str());
}

int _wremove(const wchar_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // Unlike unlink, remove also deletes an empty folder.
  return std::remove(qv::to_posix_path(path).c_str());
}

int _wrename(const wchar_t* from, const wchar_t* to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  return std::rename(qv::to_posix_path(from).c_str(), qv::to_posix_path(to).c_str());
}
