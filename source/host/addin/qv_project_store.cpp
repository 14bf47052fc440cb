// Project slot 91: the host's consent before the solver writes a results
// file. The host declines when the project folder's file system cannot hold
// the estimated size, so a run never fills the disk with a half file.
#include <sys/statvfs.h>

#include "host/addin/qv_project.h"

namespace qvhost {

HRESULT CQVProject::ConfirmResultsSize(int32_t bytes, int16_t* consent) {
  if (!consent) return E_POINTER;
  struct statvfs fs {};
  if (statvfs(m_folder.c_str(), &fs) != 0) return E_FAIL;
  const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  *consent = bytes <= 0 || room >= static_cast<unsigned long long>(bytes) ? 1 : 0;
  return S_OK;
}

}  // namespace qvhost
