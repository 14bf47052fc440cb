#include "platform/win/filemapping.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <cwchar>
#include <string>

#include "platform/win/handles.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

// The environment variable through which the copies of this layer find
// the one section folder of the process.
constexpr const char* kFolderVariable = "QV_NAMED_SECTIONS_DIR";

struct Section : qv::detail::Waitable {
  int fd = -1;
  ~Section() override {
    if (fd >= 0) ::close(fd);
  }
  bool ready(std::thread::id) const override { return false; }
};

struct State {
  std::mutex mutex;
  std::string made_folder;               // the folder this copy made, removed at unload
  std::map<const void*, size_t> views;   // mapped views of this copy and their lengths
};

// Outlives every static destructor: objects of other modules release
// their views while the library unloads. Freed at the very end of the
// unload (the views still mapped stay mapped).
State* made_state = nullptr;

State& state() {
  static State* s = made_state = new State;
  return *s;
}

// The lowest priority runs after the rest of the module's end, at an
// unload and at process exit alike.
__attribute__((destructor(101))) void free_state() {
  delete made_state;
  made_state = nullptr;
}

// At unload the folder this copy made goes; views still mapped stay valid.
struct FolderRemover {
  ~FolderRemover() { qv::remove_named_sections(); }
} folder_remover;

// The folder named in the environment when it is ours: a real folder (no
// link), owned by this user, closed to everyone else, and of this process.
bool usable_folder(const std::string& path) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

std::string section_folder(bool create) {
  const char* named = std::getenv(kFolderVariable);
  if (named != nullptr && usable_folder(named)) {
    const std::string text = named;
    const std::string pid_tag = "-" + std::to_string(::getpid()) + "-";
    if (text.find(pid_tag) != std::string::npos) return text;
  }
  if (!create) return {};
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && base[0] == '/') ? base : "/tmp";
  pattern += "/zentartevlor-sections-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  ::setenv(kFolderVariable, pattern.c_str(), 1);
  state().made_folder = pattern;
  return pattern;
}

// Characters of a section name per path component: eight hex digits each,
// so a component stays within the file system's 255-byte name limit.
constexpr size_t kCharsPerComponent = 31;

// The section's file below the folder: its name's characters in hex, split
// into folders of kCharsPerComponent characters, so that names as long as
// a folder path (a project folder's pseudo file name) still map one to one.
// A folder's name ends in '+', which no file name holds: a name that is
// another's beginning never meets that one's folder.
std::string file_name(LPCWSTR name) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  size_t count = 0;
  for (const wchar_t* p = name; *p != 0; ++p, ++count) {
    if (count != 0 && count % kCharsPerComponent == 0) out += "+/";
    const uint32_t c = static_cast<uint32_t>(*p);
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
  }
  return out;
}

// Makes the folders leading to a long name's file, each closed to others.
bool make_parent_folders(const std::string& folder, const std::string& relative) {
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string path = folder + "/" + relative.substr(0, slash);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE open_section(LPCWSTR name, bool create, uint64_t size) {
  if (name == nullptr || name[0] == 0 || std::wcslen(name) > 255) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(state().mutex);
  const std::string folder = section_folder(create);
  if (folder.empty()) return fail(create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  const std::string relative = file_name(name);
  if (create && !make_parent_folders(folder, relative)) return fail(ERROR_ACCESS_DENIED);
  const std::string path = folder + "/" + relative;
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (create) flags |= O_CREAT;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return fail(create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  auto section = std::make_shared<Section>();
  section->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  const bool existed = st.st_size > 0;
  if (create && static_cast<uint64_t>(st.st_size) < size &&
      ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  HANDLE handle = qv::detail::add_handle(section);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, void*, DWORD protect, DWORD size_high, DWORD size_low, LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (size == 0) return fail(ERROR_INVALID_PARAMETER);
  return open_section(name, true, size);
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) { return open_section(name, false, 0); }

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, size_t bytes) {
  auto section = std::dynamic_pointer_cast<Section>(qv::detail::find_handle(mapping));
  if (!section) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  struct stat st {};
  const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  if (::fstat(section->fd, &st) != 0 || offset % static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) != 0 ||
      offset >= static_cast<uint64_t>(st.st_size) || bytes > static_cast<uint64_t>(st.st_size) - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t length = bytes != 0 ? bytes : static_cast<size_t>(st.st_size - offset);
  const int protection = (access & FILE_MAP_WRITE) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = ::mmap(nullptr, length, protection, MAP_SHARED, section->fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  state().views[view] = length;
  return view;
}

BOOL UnmapViewOfFile(const void* view) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().views.find(view);
  if (it == state().views.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::munmap(const_cast<void*>(it->first), it->second);
  state().views.erase(it);
  return TRUE;
}

namespace qv {

void remove_named_sections() {
  State& s = state();
  if (s.made_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(s.made_folder, ignored);
  const char* named = std::getenv(kFolderVariable);
  if (named != nullptr && s.made_folder == named) ::unsetenv(kFolderVariable);
  s.made_folder.clear();
}

}  // namespace qv
