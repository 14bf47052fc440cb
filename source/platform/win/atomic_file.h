// Replacing a file whole or not at all. The new content goes to a file of
// its own beside the target (created with O_EXCL, so a name someone else
// holds or planted is never taken); only when every write and the close
// succeeded is it renamed over the target. A failure, or an object that is
// destroyed uncommitted, removes the temporary file and leaves the old
// target byte for byte as it was. A replaced target keeps its permissions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qv {

class CAtomicFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile() { Abandon(); }
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the temporary file beside `target` (a POSIX path) and opens a
  // stream on it; false when the folder takes no new file or the target
  // is a folder.
  bool Open(const std::string& target);
  // The same for a path in the system's stored form.
  bool Open(const std::wstring& target);
  // Creates the temporary file and closes it again, for writers that open
  // files by name themselves: they write to TempPath(), then Commit().
  bool Reserve(const std::string& target);

  // Writes through the stream; false (and every later call false) once a
  // write failed. Writers use these rather than the raw stream, so that a
  // failure anywhere makes Commit refuse.
  bool Write(const void* data, std::size_t size);
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::FILE* Stream() { return m_stream; }
  bool Good() const { return m_good; }

  // Closes and renames over the target; false (temporary file removed)
  // when anything failed.
  bool Commit();
  // Closes and removes the temporary file; nothing when none is open.
  void Abandon();

  const std::string& TempPath() const { return m_temp; }
  const std::string& Target() const { return m_target; }

 private:
  bool Create(const std::string& target, bool keepOpen);
  std::string m_target;
  std::string m_temp;
  std::FILE* m_stream = nullptr;
  bool m_good = false;
};

// A new, empty file beside `target` that nobody else has (O_EXCL), for a
// writer that needs a path; empty when none can be made. The caller
// renames it over the target or removes it.
std::string MakeTempSibling(const std::string& target);

namespace testing {
// Fault injection for the writers' tests: after `writes` more successful
// Write/Print calls, every further one fails, and so does Commit. A
// negative count switches it off.
void FailAtomicWritesAfter(long writes);
}  // namespace testing

}  // namespace qv
