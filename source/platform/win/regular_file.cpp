/*
 * Opens files by name for reading, for appending or as a C stream, and turns away whatever fstat
 * does not report as a regular file. The open comes first, without blocking, and the check is made
 * on the descriptor, so it applies to the very file that was opened even if the name is replaced
 * meanwhile. The read side passes a Descriptor from open_regular to read_all and reports through
 * FileReadResult. The stream and append side works with raw descriptors, which it closes by hand
 * when a check fails.
 */
#include "platform/win/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

FileReadResult failure(FileReadStatus status, int error = 0) { return FileReadResult{status, error}; }

// A descriptor of a regular file opened for reading, closed on every way
// out; or, when the file could not be taken, why not.
class Descriptor {
 public:
  Descriptor(int fd, FileReadResult why) : m_fd(fd), m_why(why) {}
  // Copies are deleted because two owners would close the same descriptor number twice. Functions
  // can still return one by value, since C++17 builds a returned temporary in place.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  FileReadResult failure() const { return m_why; }

 private:
  int m_fd;
  FileReadResult m_why;
};

FileReadResult open_failure(int error, LinkPolicy links) {
  if (error == ENOENT) return failure(FileReadStatus::missing);
  // O_NOFOLLOW on a link fails with ELOOP.
  if (error == ELOOP && links == LinkPolicy::refuse) return failure(FileReadStatus::symlink);
  return failure(FileReadStatus::open_failed, error);
}

// The caller builds `why` first, so errno is captured before this close can change it.
Descriptor refuse(int fd, FileReadResult why) {
  ::close(fd);
  return Descriptor(-1, why);
}

// Opens without blocking (opening a FIFO for reading would otherwise wait
// for a writer), refuses anything but a regular file, then switches the
// descriptor back to blocking reads.
Descriptor open_regular(const std::string& path, LinkPolicy links, struct stat& st) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return Descriptor(-1, open_failure(errno, links));
  if (::fstat(fd, &st) != 0) return refuse(fd, failure(FileReadStatus::open_failed, errno));
  if (!S_ISREG(st.st_mode)) return refuse(fd, failure(FileReadStatus::not_regular));
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return refuse(fd, failure(FileReadStatus::open_failed, errno));
  }
  return Descriptor(fd, FileReadResult{});
}

FileReadResult read_all(int fd, std::string& bytes) {
  size_t got = 0;
  // A read may return less than asked: for 10 bytes, reads of 4 and 6 bring got to 10 and end the
  // loop. An empty file skips the loop and succeeds; bytes added after the fstat are not read.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(FileReadStatus::read_failed, errno);
    // End of file before the size fstat gave means the file shrank; error stays 0, which message()
    // uses to choose its wording.
    if (n == 0) return failure(FileReadStatus::read_failed);
    got += static_cast<size_t>(n);
  }
  return FileReadResult{};
}

}  // namespace

std::string FileReadResult::message(std::size_t max_bytes) const {
  switch (status) {
    case FileReadStatus::ok: return "was read";
    case FileReadStatus::missing: return "does not exist";
    case FileReadStatus::not_regular: return "is not a regular file";
    case FileReadStatus::symlink: return "is a symbolic link, which is refused here";
    case FileReadStatus::too_large: return "is larger than " + std::to_string(max_bytes) + " bytes";
    case FileReadStatus::open_failed: return std::string("cannot be opened (") + std::strerror(error) + ")";
    case FileReadStatus::read_failed:
      return error ? std::string("cannot be read (") + std::strerror(error) + ")"
                   : std::string("changed size while it was read");
  }
  return "cannot be read";
}

FileReadResult check_regular_file(const std::string& path, LinkPolicy links) {
  struct stat st {};
  const Descriptor fd(open_regular(path, links, st));
  if (fd.get() < 0) return fd.failure();
  return FileReadResult{};
}

FileReadResult read_regular_file(const std::string& path, std::size_t max_bytes, std::string& bytes,
                                 LinkPolicy links) {
  bytes.clear();
  struct stat st {};
  const Descriptor fd(open_regular(path, links, st));
  if (fd.get() < 0) return fd.failure();
  // Checked before the resize, so an oversized file costs no allocation; a file of exactly
  // max_bytes passes.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return failure(FileReadStatus::too_large);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  FileReadResult result = read_all(fd.get(), bytes);
  if (!result.ok()) bytes.clear();
  return result;
}

namespace {

// open(2) flags of an fopen mode; -1 for a mode that is not one.
int open_flags(const char* mode) {
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
  }
  // For "w+" the write-only bit is replaced by O_RDWR while O_CREAT and O_TRUNC stay.
  if (std::strchr(mode, '+') != nullptr) flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  return flags;
}

}  // namespace

std::FILE* fopen_regular(const std::string& path, const char* mode) {
  const int flags = mode != nullptr ? open_flags(mode) : -1;
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // O_TRUNC waits until the file is known to be regular.
  const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int status = regular ? ::fcntl(fd, F_GETFL) : -1;
  // Truncation comes last, after the type check and the return to blocking mode, so a refused file
  // keeps its contents.
  if (!regular || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    errno = regular ? errno : EINVAL;
    return nullptr;
  }
  // A letter such as x has already acted in open and is left out for fdopen, which does not
  // truncate on w.
  std::string fd_mode;
  for (const char* c = mode; *c != '\0'; ++c)
    if (*c == 'r' || *c == 'w' || *c == 'a' || *c == '+' || *c == 'b') fd_mode += *c;
  std::FILE* file = ::fdopen(fd, fd_mode.c_str());
  // On success the stream owns the descriptor and fclose closes it; on failure it still has to be
  // closed here.
  if (file == nullptr) ::close(fd);
  return file;
}

namespace {

// Opens the POSIX `path` for appending, creating it; -1 (the file closed)
// for anything but a regular file.
int open_for_append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  ::close(fd);
  return -1;
}

// Loops over short writes; on failure, bytes already written stay in the file.
bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool append_regular_file(const std::string& path, const void* data, std::size_t size) {
  const int fd = open_for_append(path);
  if (fd < 0) return false;
  const bool ok = write_all(fd, data, size);
  // The close stands first in the expression so that it runs even after a failed write, and its
  // own error counts as failure too.
  return ::close(fd) == 0 && ok;
}

void CAppendFile::SetPath(std::string path) {
  // Closing first makes the next Append open the new path instead of continuing in the old file.
  Close();
  path_ = std::move(path);
}

bool CAppendFile::Append(const void* data, std::size_t size) {
  if (fd_ < 0) fd_ = path_.empty() ? -1 : open_for_append(path_);
  if (fd_ < 0) return false;
  if (write_all(fd_, data, size)) return true;
  Close();  // the next line opens the file again
  return false;
}

void CAppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Back to -1, so a second Close does nothing and Append knows to open again.
  fd_ = -1;
}

}  // namespace qv
