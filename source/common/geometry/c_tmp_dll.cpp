// A library loaded in place or from a private copy; see c_tmp_dll.h.
#include "common/geometry/c_tmp_dll.h"

#include <unistd.h>

#include <string>

#include "common/geometry/geom_log.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

// Copies are numbered from 1; far more than any client loads at once.
constexpr int kMaxCopies = 100000;

// The library file behind a stored name: "\\binzqv\\fieldviewer.dll" in
// folder F is F/binzqv/libfieldviewer.so. Names with ".." are refused, so
// code comes from the installation's folders only.
std::string library_path(const std::wstring& folder, const std::wstring& fileName) {
  const std::wstring stored = folder + fileName;
  if (stored.find(L"..") != std::wstring::npos) return std::string();
  const std::wstring parent = qv::path_folder(stored);
  const std::wstring name = qv::path_name(stored);
  if (name.empty()) return std::string();
  const std::string path = qv::to_posix_path(parent) + "/" + qv::library_file_name(name);
  return !path.empty() && path[0] == '/' ? path : std::string();
}

}  // namespace

// The copy takes the first name prefix + n + ".tmp" of the private
// temporary folder that is free and holds no library still mapped; the
// platform creates it exclusively and checks it against the original.
bool CTmpDll::MakeCopy(const std::string& source, const std::wstring& prefix) {
  if (prefix.find_first_of(L"/\\") == std::wstring::npos) {
    const std::string stem = qv::to_utf8(prefix);
    const std::string folder = qv::private_temp_folder();
    for (int n = 1; n <= kMaxCopies; ++n) {
      const std::string name = stem + std::to_string(n) + ".tmp";
      // A released copy the loader could not unmap still answers to its
      // path: a new copy there would be handed the old image and state.
      if (qv::library_still_loaded(folder + "/" + name)) continue;
      std::string copy;
      const int made = qv::make_private_copy_as(source, name, copy);
      if (made == 0) continue;
      if (made < 0) break;
      m_path = copy;
      m_bDelete = 1;
      return true;
    }
  }
  geom_printf("ERROR! Cannot make a temporary copy of %s\n", source.c_str());
  return false;
}

bool CTmpDll::Load(const std::wstring& fileName, bool languageFolder, bool makeCopy, const std::wstring& prefix) {
  Free();
  const std::string source = library_path(languageFolder ? GetResDir() : GetBinPath(), fileName);
  if (source.empty()) {
    geom_printf("ERROR! Cannot load library %s\n", qv::to_utf8(fileName).c_str());
    return false;
  }
  m_path = source;
  if (makeCopy && !MakeCopy(source, prefix)) return false;
  m_hModule = qv::load_library_path(m_path);
  return m_hModule != nullptr;
}

void CTmpDll::Free() {
  if (m_hModule != nullptr) {
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
  }
  if (m_bDelete && !m_path.empty()) ::unlink(m_path.c_str());
  m_bDelete = 0;
  m_bState = 0;
  m_path.clear();
}

void CTmpDll::LeaveToProcessEnd() {
  m_hModule = nullptr;
  Free();
}
