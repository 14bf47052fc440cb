/*
 * Keeps one error code per thread and translates errno values into Windows codes. A code stays
 * until the next SetLastError on that thread, so it is meaningful only right after a call that
 * reported failure.
 */
#include "platform/win/lasterror.h"

#include <cerrno>

namespace {
thread_local DWORD last_error = 0;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

namespace qv {

DWORD win_error_from_errno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_WRITE_FAULT;
    case EISDIR: return ERROR_ACCESS_DENIED;
    // Any errno not listed, such as EXDEV, ends up here as well.
    default: return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace qv
