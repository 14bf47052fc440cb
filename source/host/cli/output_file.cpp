/*
 * Checks the path of each output, makes a temporary file beside the target, and later flushes it
 * and renames it over the target. Prepare has to come first: it sets the target, the temporary
 * path and the slot, and a non-empty temporary path is what marks an object as prepared.
 * PrepareOutputs and CommitAll run these steps over several files and stop at the first failure.
 * The temporary paths are also copied into a process-wide slot table, which RemoveTemporaryOutputs
 * reads without needing the objects.
 */
#include "host/cli/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/cli/verb_stop.h"
#include "platform/win/temp_files.h"

namespace tevlor {

namespace {

namespace fs = std::filesystem;

// The temporary files not committed yet, for RemoveTemporaryOutputs: fixed
// slots, so that removing them allocates nothing and takes no lock. A slot
// is free, being filled, or holds a path.
constexpr int kSlots = 8;
// A slot goes from kFree to kFilling to kHeld and back. kFree must stay 0, the value the static
// state array starts with.
enum : int { kFree, kFilling, kHeld };
char g_slotPaths[kSlots][PATH_MAX];
std::atomic<int> g_slotState[kSlots];

// Returns the slot's index, or -1 when the path is too long or all eight slots are taken. Prepare
// carries on with -1, and RemoveTemporaryOutputs then does not know that file.
int TakeSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int s = 0; s < kSlots; ++s) {
    // Reset on every pass, because a failed exchange overwrites it with the state it found.
    int expected = kFree;
    if (!g_slotState[s].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slotPaths[s], path.c_str(), path.size() + 1);
    // Published only after the whole path is copied, so a thread that sees kHeld reads a complete
    // string.
    g_slotState[s].store(kHeld);
    return s;
  }
  return -1;
}

// The old path text stays in the slot, since only the state says whether it counts. The -1 makes a
// second call harmless.
void FreeSlot(int* slot) {
  if (*slot >= 0) g_slotState[*slot].store(kFree);
  *slot = -1;
}

std::string Errno(int error) { return std::strerror(error); }

// Compares device and inode, so hard links and other spellings of a path count as the same file.
bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path the content goes to; false with the reason (exit 2).
bool ResolveTarget(const std::string& given, std::string* target, std::string* reason) {
  std::error_code error;
  const fs::path path = fs::absolute(given, error).lexically_normal();
  if (error || given.empty() || !path.has_filename()) return (*reason = "not a file name"), false;
  *target = path.string();
  struct stat link {};
  // lstat looks at the link itself, where stat would follow it. ENOENT is the ordinary case of a
  // new file.
  if (::lstat(target->c_str(), &link) != 0) {
    if (errno != ENOENT) return (*reason = Errno(errno)), false;
    return true;
  }
  if (S_ISLNK(link.st_mode)) {
    char real[PATH_MAX];
    struct stat st {};
    // realpath follows the whole chain of links. Taking its result as the target makes the rename
    // replace the file at the end and leave the link in place.
    if (::realpath(target->c_str(), real) == nullptr || ::stat(real, &st) != 0 || !S_ISREG(st.st_mode))
      return (*reason = "a symbolic link to no regular file"), false;
    *target = real;
    return true;
  }
  if (S_ISDIR(link.st_mode)) return (*reason = "a folder"), false;
  if (!S_ISREG(link.st_mode)) return (*reason = "not a regular file"), false;
  return true;
}

// Refuses a target that is one of `others` (2), an existing one that the
// user may not write and a new one without a folder to go in (1).
int CheckTarget(const std::string& target, const std::vector<std::string>& others, std::string* reason) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A file that does not exist has no inode, so new targets are compared as normalized absolute
  // paths: "a.txt" and "./a.txt" are then the same output.
  for (const std::string& other : others)
    if (!other.empty() && (exists ? SameFile(st, other) : fs::absolute(other).lexically_normal() == fs::path(target)))
      return (*reason = "it is also the file " + other), 2;
  // Rename needs write permission on the folder only, so without this test a read-only file would
  // be replaced.
  if (exists) return ::access(target.c_str(), W_OK) == 0 ? 0 : ((*reason = Errno(errno)), 1);
  const std::string folder = fs::path(target).parent_path().string();
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return (*reason = "no folder " + folder), 1;
  return 0;
}

bool CopyInto(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      // write may take less than it was given: of 65536 bytes it may accept 40000, and the next
      // pass sends the other 25536 from offset 40000.
      const ssize_t w = ::write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// The temporary file starts as a copy of the target's content.
bool CopyTarget(const std::string& target, int to, std::string* reason) {
  const int from = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    if (errno == ENOENT) return true;
    return (*reason = Errno(errno)), false;
  }
  const bool copied = CopyInto(from, to);
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(from);
  if (!copied) *reason = Errno(error);
  return copied;
}

// The permissions (and, where this process may set them, the owner) of the
// file the temporary one replaces; a new file's as the umask leaves them.
void TakeOverPermissions(int fd, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // The owner is set before the mode, because changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner's to give: the file becomes this user's.
    }
    ::fchmod(fd, st.st_mode & 07777);
    return;
  }
  // The umask can be read only by setting it, so it is put back at once. With a mask of 022 a new
  // file gets 0644 instead of the 0600 that mkostemp gives.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

// Flushes the folder entry so that the rename itself lasts through a crash. A failure is ignored,
// as the new content is already in place.
void SyncFolder(const std::string& target) {
  const int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Flushes the temporary file; false with the reason.
bool SyncTemporary(const std::string& temporary, const std::string& target, std::string* reason) {
  if (StopRequested()) return (*reason = "the verb was stopped"), false;
  if (const char* fail = std::getenv(kOutputFailVariable); fail != nullptr && *fail != '\0')
    return (*reason = Errno(ENOSPC)), false;
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return (*reason = "the file was not written"), false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) *reason = "the file was not written";
  // Done before fsync, so the new owner and mode are flushed with the content.
  TakeOverPermissions(fd, target);
  if (ok && ::fsync(fd) != 0) ok = false, *reason = Errno(errno);
  ::close(fd);
  return ok;
}

}  // namespace

COutputFile::~COutputFile() { Discard(); }

int COutputFile::Prepare(const std::string& given, const std::vector<std::string>& others, EStart start,
                         std::string* reason) {
  // Drops a file left from an earlier Prepare, so an object can be used again.
  Discard();
  m_given = given;
  if (!ResolveTarget(given, &m_target, reason)) return 2;
  if (const int code = CheckTarget(m_target, others, reason)) return code;
  std::string pattern = qv::temp_file_pattern(m_target + ".copy-");
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return (*reason = Errno(errno)), 1;
  m_temporary = pattern;
  m_slot = TakeSlot(m_temporary);
  // The library's own temporary files beside it (a flow-path file's).
  SweepOnSecondSignal(fs::path(m_temporary).parent_path().string(), fs::path(m_temporary).filename().string() + ".");
  bool ok = start == EStart::kEmpty || CopyTarget(m_target, fd, reason);
  // Only the name is kept from here on. A failing close counts as a failed write, and the other
  // branch closes the descriptor after a failed copy.
  if (ok && ::close(fd) != 0) ok = false, *reason = Errno(errno);
  else if (!ok) ::close(fd);
  if (ok) return 0;
  Discard();
  return 1;
}

bool COutputFile::Commit(std::string* reason) {
  if (!Prepared()) return (*reason = "nothing to write"), false;
  if (!SyncTemporary(m_temporary, m_target, reason)) {
    Discard();
    return false;
  }
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    *reason = Errno(errno);
    Discard();
    return false;
  }
  SyncFolder(m_target);
  // Clearing the name keeps the destructor's Discard from unlinking a path this object no longer
  // owns.
  m_temporary.clear();
  FreeSlot(&m_slot);
  return true;
}

void COutputFile::Discard() {
  if (m_temporary.empty()) return;
  ::unlink(m_temporary.c_str());
  m_temporary.clear();
  FreeSlot(&m_slot);
}

int OutputRefused(const std::string& given, const std::string& reason, int code) {
  std::fprintf(stderr, "tevlor: cannot write %s: %s\n", given.c_str(), reason.c_str());
  return code;
}

int PrepareOutputs(const std::vector<SOutput>& outputs, std::vector<std::string> inputs) {
  for (const SOutput& output : outputs) {
    if (output.given.empty()) continue;
    std::string reason;
    if (const int code = output.file->Prepare(output.given, inputs, output.start, &reason))
      return OutputRefused(output.given, reason, code);
    // The resolved target joins the by-value list, so a later output naming the same file is
    // refused.
    inputs.push_back(output.file->Target());
  }
  return 0;
}

bool CommitAll(const std::vector<COutputFile*>& files, std::string* given, std::string* reason) {
  // The first pass flushes and checks every file before any target is touched, so a full disk or a
  // stop shows up while all the old files are still there.
  for (COutputFile* file : files)
    if (file->Prepared() && !SyncTemporary(file->Temporary(), file->Target(), reason)) {
      *given = file->Given();
      for (COutputFile* other : files) other->Discard();
      return false;
    }
  // Commit flushes once more before its rename. If one fails here, files already renamed stay
  // committed, since Discard does nothing on them.
  for (COutputFile* file : files)
    if (file->Prepared() && !file->Commit(reason)) {
      *given = file->Given();
      for (COutputFile* other : files) other->Discard();
      return false;
    }
  return true;
}

// A slot in kFilling is skipped because its path may be only half copied.
void RemoveTemporaryOutputs() {
  for (int s = 0; s < kSlots; ++s)
    if (g_slotState[s].load() == kHeld) ::unlink(g_slotPaths[s]);
}

}  // namespace tevlor
