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

struct ProcessObject : qv::detail::Waitable {
  pid_t pid = 0;
  bool exited = false;
  DWORD exit_code = STILL_ACTIVE;
  bool ready(std::thread::id) const override { return exited; }
};

}  // namespace

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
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

HANDLE start_program(std::wstring_view name, const std::vector<std::wstring>& arguments,
                     DWORD* process_id) {
  const std::string program = bin_folder_file(name, to_utf8(name));
  if (program.empty()) return nullptr;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  try {
    std::vector<std::string> texts;
    texts.push_back(program);
    for (const auto& a : arguments) texts.push_back(to_utf8(a));
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    auto state = std::make_shared<ProcessObject>();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
      SetLastError(win_error_from_errno(rc));
      return nullptr;
    }
    state->pid = pid;
    // Reaps the child whatever the caller does with the handle.
    std::thread([state] {
      int status = 0;
      pid_t got;
      do {
        got = ::waitpid(state->pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      DWORD code = 0xFFFFFFFF;
      if (got == state->pid) {
        if (WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status)) code = 128u + static_cast<DWORD>(WTERMSIG(status));
      }
      {
        std::lock_guard<std::mutex> lock(qv::detail::board_mutex());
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

}  // namespace qv
