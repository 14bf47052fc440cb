// The one way a verb of `tevlor` writes a file the user named (`-o`,
// `--table`, `--keep-raw`, `--stl`, `--export`): the new content goes to a
// temporary file beside the target, which is flushed to disk, checked and
// renamed over the target only when everything went well. An earlier file
// of that name stays as it was on every other path: a failed or stopped
// verb, a full disk, a library that reports failure.
//
// The path is checked before the verb does any work. Refused are a folder,
// a file that is not a regular file, one of the verb's input files (or
// another output of the same call), a folder that does not exist or cannot
// be written, and an existing file the user may not write. A symbolic link
// is written through (its target replaced) only when it leads to an
// existing regular file; any other link is refused.
//
// A writer that is not this module's (the results library writes pictures,
// tables and flow-path files itself) is given the temporary path and may
// replace that file by a rename of its own; Commit reads it by name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tevlor {

class COutputFile {
 public:
  enum class EStart {
    kEmpty,          // the verb writes the whole file
    kCopyOfTarget,   // --append: the new content follows the old file's
  };

  COutputFile() = default;
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Checks `given` against the rules above and makes the temporary file.
  // `others` are the verb's input files and outputs already prepared.
  // Returns 0, or the verb's exit code with the reason in *reason: 2 for a
  // path that names no file to write (a folder, a link to no regular file,
  // an input), 1 for one that cannot be written.
  int Prepare(const std::string& given, const std::vector<std::string>& others, EStart start, std::string* reason);

  const std::string& Given() const { return m_given; }
  // The absolute path the content finally goes to (a link's target).
  const std::string& Target() const { return m_target; }
  // The absolute path of the temporary file the verb or library writes.
  const std::string& Temporary() const { return m_temporary; }
  bool Prepared() const { return !m_temporary.empty(); }

  // Flushes the temporary file to disk, gives it the target's permissions
  // and renames it over the target; false, with the reason, leaves the
  // target as it was and removes the temporary file. A verb that was asked
  // to stop commits nothing.
  bool Commit(std::string* reason);
  // Removes the temporary file.
  void Discard();

 private:
  std::string m_given, m_target, m_temporary;
  int m_slot = -1;
};

// One output of a verb: the path the user gave (none when empty) and its
// writer.
struct SOutput {
  std::string given;
  COutputFile* file;
  COutputFile::EStart start = COutputFile::EStart::kEmpty;
};

// Prepares the outputs in order, each refused when it is one of `inputs` or
// an output before it; 0, or the exit code once the refusal is said on
// standard error.
int PrepareOutputs(const std::vector<SOutput>& outputs, std::vector<std::string> inputs);

// Prints "tevlor: cannot write GIVEN: REASON" and returns `code`.
int OutputRefused(const std::string& given, const std::string& reason, int code);

// Commits every prepared file in order (all checked before the first
// rename); false with the first reason, the rest discarded.
bool CommitAll(const std::vector<COutputFile*>& files, std::string* given, std::string* reason);

// Removes every temporary output file of the process that is not committed
// yet. Safe to call from a thread that is about to end the process while
// others run (only unlink is called).
void RemoveTemporaryOutputs();

// The environment variable that makes every commit fail as on a full disk:
// the tests' write-failure switch.
inline constexpr char kOutputFailVariable[] = "TEVLOR_OUTPUT_FAILS";

}  // namespace tevlor
