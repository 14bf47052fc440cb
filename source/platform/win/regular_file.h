// Reading a whole small file that must be a regular file. The file is
// opened without blocking and checked with fstat before the first read, so
// a FIFO, a device or a folder planted under the name is refused at once
// instead of hanging or confusing the reader. Every reader of a file that a
// user or another program can replace (project file, settings hives,
// configuration files) goes through here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qv {

enum class FileReadStatus {
  ok,
  missing,      // no such file (ENOENT)
  not_regular,  // a FIFO, device, socket or folder
  symlink,      // a symbolic link where links are refused
  too_large,    // more than the caller's limit
  open_failed,  // open or fstat failed: `error` holds errno
  read_failed   // a read failed or the file shrank: `error` holds errno (0 when it shrank)
};

struct FileReadResult {
  FileReadStatus status = FileReadStatus::ok;
  int error = 0;
  bool ok() const { return status == FileReadStatus::ok; }
  // "is not a regular file", "cannot be opened (Too many open files)", ...
  std::string message(std::size_t max_bytes) const;
};

enum class LinkPolicy { follow, refuse };

// Opens and closes the file at the POSIX `path` without reading it: for
// readers that take a file by name (the CAD readers), so that what they are
// given is a regular file this process may open.
FileReadResult check_regular_file(const std::string& path, LinkPolicy links = LinkPolicy::follow);

// Reads the file at the POSIX `path` into `bytes` (left empty on failure).
FileReadResult read_regular_file(const std::string& path, std::size_t max_bytes,
                                 std::string& bytes, LinkPolicy links = LinkPolicy::follow);

// fopen for the system's files: opens without blocking and refuses (null,
// errno EINVAL) anything but a regular file, whatever the mode, so a FIFO
// or device under the name never hangs a reader or takes a writer's data.
// Every opened stream is close-on-exec.
std::FILE* fopen_regular(const std::string& path, const char* mode);

// Appends `size` bytes to the regular file at the POSIX `path`, creating it,
// with the same refusal of anything but a regular file; opened and closed on
// each call without allocating, for logs written a line at a time. False
// when the file cannot be opened or a write fails.
bool append_regular_file(const std::string& path, const void* data, std::size_t size);

// The same appends to one file kept open between them, for a log written a
// line at a time through a whole run: opened on the first Append (and
// refused unless regular), closed by Close, SetPath or the destructor. A
// failed write closes it, so the next Append opens the file again.
class CAppendFile {
 public:
  CAppendFile() = default;
  ~CAppendFile() { Close(); }
  CAppendFile(const CAppendFile&) = delete;
  CAppendFile& operator=(const CAppendFile&) = delete;

  void SetPath(std::string path);
  bool Append(const void* data, std::size_t size);
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace qv
