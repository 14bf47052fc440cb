/*
 * Starts programs from the bin folder, either behind a waitable handle or by waiting in the
 * calling thread. Both ways build the argument texts, spawn the child and collect its exit status.
 * With a handle, a detached thread collects the status and publishes it under the board lock,
 * where waiters and GetExitCodeProcess read it.
 */
#include "platform/win/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/win/binfolder.h"
#include "platform/win/handles.h"
#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/sync.h"
#include "platform/win/wtext.h"

extern char** environ;

namespace {

// The fields exited and exit_code are guarded by the board lock. A wait consumes nothing, so once
// the program has ended the object stays ready for every waiter.
struct ProcessObject : qv::detail::Waitable {
  pid_t pid = 0;
  bool exited = false;
  DWORD exit_code = STILL_ACTIVE;
  bool ready(std::thread::id) const override { return exited; }
};

}  // namespace

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  // The table also holds other kinds of objects; the cast gives null for those, and they are
  // refused like an unknown handle.
  auto p = std::dynamic_pointer_cast<ProcessObject>(qv::detail::find_handle(process));
  if (!p || !exit_code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(qv::detail::board_mutex());
  *exit_code = p->exited ? p->exit_code : STILL_ACTIVE;
  return TRUE;
}

namespace qv {

namespace {

// The program's path and argument texts; false (GetLastError set) when it
// is not a regular file of the bin folder.
bool program_command(std::wstring_view name, const std::vector<std::wstring>& arguments,
                     std::vector<std::string>* texts) {
  const std::string program = bin_folder_file(name, to_utf8(name));
  if (program.empty()) return false;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The full path serves twice: as the file to run and as the program's own argument 0.
  texts->push_back(program);
  for (const auto& a : arguments) texts->push_back(to_utf8(a));
  return true;
}

// Spawns the command; 0 with the last error set on failure.
pid_t spawn(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  // The pointers lead into `texts`, which must therefore stay unchanged until posix_spawn has
  // returned.
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, texts[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno.
    SetLastError(win_error_from_errno(rc));
    return 0;
  }
  return pid;
}

// Exit status 3 gives 3, an end by signal 9 gives 128 + 9 = 137, and a status that cannot be
// collected gives 0xFFFFFFFF.
DWORD wait_exit_code(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return 0xFFFFFFFF;
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return 0xFFFFFFFF;
}

}  // namespace

HANDLE start_program(std::wstring_view name, const std::vector<std::wstring>& arguments,
                     DWORD* process_id) {
  try {
    std::vector<std::string> texts;
    if (!program_command(name, arguments, &texts)) return nullptr;
    // Allocated before the spawn, so that running out of memory here leaves no started program
    // behind.
    auto state = std::make_shared<ProcessObject>();
    const pid_t pid = spawn(texts);
    if (pid == 0) return nullptr;
    state->pid = pid;
    // Reaps the child whatever the caller does with the handle.
    std::thread([state] {
      // Waits without the board lock, which would otherwise block all other handles while the
      // program runs. The captured shared pointer keeps the object alive even after the caller
      // closes the handle.
      const DWORD code = wait_exit_code(state->pid);
      {
        std::lock_guard<std::mutex> lock(qv::detail::board_mutex());
        // Both fields change under one lock, so no reader sees the program as ended with its code
        // still missing.
        state->exit_code = code;
        state->exited = true;
      }
      qv::detail::board_changed().notify_all();
    }).detach();
    if (process_id) *process_id = static_cast<DWORD>(pid);
    return qv::detail::add_handle(state);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

int run_program(std::wstring_view name, const std::vector<std::wstring>& arguments) {
  try {
    std::vector<std::string> texts;
    if (!program_command(name, arguments, &texts)) return -1;
    const pid_t pid = spawn(texts);
    return pid == 0 ? -1 : static_cast<int>(wait_exit_code(pid));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

}  // namespace qv
