// The calling thread's last error code, set by the Windows-style calls of
// the platform layer that report failure as FALSE or a null handle.
#pragma once

#include "platform/win/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD code);

namespace qv {

// Maps an errno value to the nearest Windows error code.
DWORD win_error_from_errno(int error);

}  // namespace qv
