#include "platform/win/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

FileReadResult failure(FileReadStatus status, int error = 0) { return FileReadResult{status, error}; }

FileReadResult open_failure(int error) {
  if (error == ENOENT) return failure(FileReadStatus::missing);
  // O_NOFOLLOW on a link fails with ELOOP.
  if (error == ELOOP) return failure(FileReadStatus::symlink);
  return failure(FileReadStatus::open_failed, error);
}

FileReadResult read_all(int fd, std::string& bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(FileReadStatus::read_failed, errno);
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

FileReadResult read_regular_file(const std::string& path, std::size_t max_bytes, std::string& bytes,
                                 LinkPolicy links) {
  bytes.clear();
  // Opening a FIFO for reading without O_NONBLOCK waits for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
  const Descriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return open_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(FileReadStatus::open_failed, errno);
  if (!S_ISREG(st.st_mode)) return failure(FileReadStatus::not_regular);
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return failure(FileReadStatus::too_large);
  const int status_flags = ::fcntl(fd.get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
    return failure(FileReadStatus::open_failed, errno);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  FileReadResult result = read_all(fd.get(), bytes);
  if (!result.ok()) bytes.clear();
  return result;
}

}  // namespace qv
