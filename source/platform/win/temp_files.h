// Temporary files that a writer makes beside the file it replaces ("write
// new, then rename") and the project folder's run lock.
//
// A temporary name carries the process id of its writer
// ("~fld<pid>-XXXXXX", "pipe.cpt.copy-<pid>-XXXXXX"), so that a later run
// can tell the leftovers of a killed process from the files of a writer
// that still works, and remove only the former.
#pragma once

#include <string>

namespace qv {

// The mkstemp pattern for a temporary name that starts with `prefix`:
// prefix + "<pid>-XXXXXX".
std::string temp_file_pattern(const std::string& prefix);

// Removes from the POSIX `folder` the regular files named by
// temp_file_pattern ("~fld<pid>-*", "*.copy-<pid>-*") whose process no longer
// exists. Returns the number removed.
int remove_dead_temp_files(const std::string& folder);

// The lock of a project folder: a file holding the holder's process id and
// locked with flock while the holder lives. A lock whose process is gone
// is taken over.
class CFolderLock {
 public:
  CFolderLock() = default;
  ~CFolderLock();
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;

  // True when this process holds the lock of `path` (the lock file's full
  // POSIX path). Otherwise *holder is the process id that holds it (0 when
  // the lock file could not be opened, errno then says why; -1 when the
  // holder is not known).
  bool Take(const std::string& path, long* holder);
  void Release();

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace qv
