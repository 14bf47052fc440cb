// The earlier run's files kept aside while a run works (see run_keep.h).
#include "host/addin/run_keep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/temp_files.h"

namespace qvhost {

namespace {

constexpr const char* kKeepPrefix = "~keep";
constexpr const char* kGoalsFolder = "Goals.DAT";
constexpr const char* kStartingState = "r_000000.fld";
// Written once every file is kept: a keep folder without it belongs to a
// run that was killed before it started, whose files were never touched.
constexpr const char* kBegunMark = ".begun";
constexpr const char kGoalTableStart[] = "Iteration\tCPUTime\t";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A table the solver wrote: its first line starts as the goal tables' does.
bool IsSolverTable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char start[sizeof kGoalTableStart - 1] = {};
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ::read(fd, start, sizeof start) == static_cast<ssize_t>(sizeof start);
  ::close(fd);
  return read && std::memcmp(start, kGoalTableStart, sizeof start) == 0;
}

// A regular file `from` linked as `to`; nothing to do when there is none.
bool KeepFile(const std::string& from, const std::string& to) {
  if (!IsRegular(from)) return true;
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool KeepGoalTables(const std::string& folder, const std::string& keep) {
  const std::string tables = folder + "/" + kGoalsFolder;
  struct stat st {};
  if (::lstat(tables.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  const std::string kept = keep + "/" + kGoalsFolder;
  if (::mkdir(kept.c_str(), 0700) != 0) return false;
  for (const std::string& name : Names(tables))
    if (EndsWith(name, ".txt") && !KeepFile(tables + "/" + name, kept + "/" + name)) return false;
  return true;
}

void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : Names(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// The file kept as `kept` goes back to `place`; without a kept one, the
// run's own file there goes.
void PutBack(const std::string& kept, const std::string& place) {
  if (Exists(kept)) {
    std::rename(kept.c_str(), place.c_str());
  } else if (IsRegular(place)) {
    ::unlink(place.c_str());
  }
}

// The goal tables of the run go and the kept ones come back; a folder that
// was not there before goes when nothing else is in it.
void PutBackGoalTables(const std::string& folder, const std::string& keep) {
  const std::string tables = folder + "/" + kGoalsFolder, kept = keep + "/" + kGoalsFolder;
  const bool hadTables = Exists(kept);
  for (const std::string& name : Names(tables))
    if (EndsWith(name, ".txt") && !Exists(kept + "/" + name) && IsSolverTable(tables + "/" + name))
      ::unlink((tables + "/" + name).c_str());
  if (!hadTables) {
    ::rmdir(tables.c_str());  // only when empty
    return;
  }
  ::mkdir(tables.c_str(), 0755);
  for (const std::string& name : Names(kept)) std::rename((kept + "/" + name).c_str(), (tables + "/" + name).c_str());
}

void PutBackAll(const std::string& folder, const std::string& keep, const std::string& mesh) {
  if (Exists(keep + "/" + kBegunMark)) {
    PutBackGoalTables(folder, keep);
    PutBack(keep + "/" + kStartingState, folder + "/" + kStartingState);
    if (!mesh.empty()) PutBack(keep + "/" + mesh, folder + "/" + mesh);
  }
  RemoveTree(keep);
}

// The writer's process id of a keep folder's name, or 0.
long KeepPid(const std::string& name) {
  if (name.rfind(kKeepPrefix, 0) != 0) return 0;
  const char* digits = name.c_str() + std::strlen(kKeepPrefix);
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  return end != digits && *end == '-' && std::strlen(end + 1) == 6 ? pid : 0;
}

// The kept mesh of a keep folder whose run is gone: the one file that is
// neither the starting state nor a mark.
std::string KeptMesh(const std::string& keep) {
  for (const std::string& name : Names(keep))
    if (name != kStartingState && name != kGoalsFolder && name != kBegunMark) return name;
  return {};
}

}  // namespace

CRunKeep::~CRunKeep() { Restore(); }

bool CRunKeep::Begin(const std::string& folder, const std::string& meshName) {
  std::string pattern = folder + "/" + qv::temp_file_pattern(kKeepPrefix);
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  const std::string keep = pattern;
  const bool kept = KeepFile(folder + "/" + meshName, keep + "/" + meshName) &&
                    KeepFile(folder + "/" + kStartingState, keep + "/" + kStartingState) &&
                    KeepGoalTables(folder, keep);
  const int mark = kept ? ::open((keep + "/" + kBegunMark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (mark < 0) {
    const int error = errno;
    RemoveTree(keep);
    errno = error;
    return false;
  }
  ::close(mark);
  m_folder = folder;
  m_mesh = meshName;
  m_keep = keep;
  return true;
}

void CRunKeep::Commit() {
  if (m_keep.empty()) return;
  RemoveTree(m_keep);
  m_keep.clear();
}

void CRunKeep::Restore() {
  if (m_keep.empty()) return;
  PutBackAll(m_folder, m_keep, m_mesh);
  m_keep.clear();
}

int RestoreDeadKeeps(const std::string& folder) {
  int restored = 0;
  for (const std::string& name : Names(folder)) {
    const long pid = KeepPid(name);
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    const std::string keep = folder + "/" + name;
    struct stat st {};
    if (::lstat(keep.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    PutBackAll(folder, keep, KeptMesh(keep));
    ++restored;
  }
  return restored;
}

}  // namespace qvhost
