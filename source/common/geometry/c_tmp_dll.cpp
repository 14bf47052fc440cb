// A library loaded in place or from a private copy; see c_tmp_dll.h.
#include "common/geometry/c_tmp_dll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/geometry/geom_log.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

// Copies are numbered from 1; far more than any client loads at once.
constexpr int kMaxCopies = 100000;

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(const std::string& path, std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return ok;
}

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

bool CTmpDll::MakeCopy(const std::string& source, const std::wstring& prefix) {
  const std::string folder = qv::private_temp_folder();
  if (folder.empty() || prefix.find_first_of(L"/\\") != std::wstring::npos) {
    geom_printf("ERROR! Cannot make a temporary copy of %s\n", source.c_str());
    return false;
  }
  std::vector<char> bytes;
  if (!read_all(source, bytes)) {
    geom_printf("ERROR! Cannot make a temporary copy of %s\n", source.c_str());
    return false;
  }
  // The first free number: an exclusive create either makes the name ours
  // or tells that it is taken.
  int fd = -1;
  std::string candidate;
  for (int n = 1; n <= kMaxCopies && fd < 0; ++n) {
    candidate = folder + "/" + qv::to_utf8(prefix) + std::to_string(n) + ".tmp";
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    geom_printf("ERROR! Cannot make a temporary copy of %s\n", source.c_str());
    return false;
  }
  m_path = candidate;
  m_bDelete = 1;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0 && ::fchmod(fd, 0500) == 0;
  ::close(fd);
  // The copy is trusted only when it reads back equal to the original.
  std::vector<char> copy;
  ok = ok && read_all(candidate, copy) && copy == bytes;
  if (!ok) {
    geom_printf("ERROR! Temporary copy %s of %s failed\n", candidate.c_str(), source.c_str());
    ::unlink(candidate.c_str());
  }
  return ok;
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
