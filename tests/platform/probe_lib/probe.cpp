// A small deliverable-shaped library whose exports touch module state: a
// counter, the identity functions' static buffers and the tracked
// allocator's byte counter. Tests load several private copies of it and
// check that each copy has state of its own.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "platform/export.h"
#include "platform/win/wintypes.h"

namespace {
int counter = 0;
int attach_calls = 0;
std::vector<void*> blocks;
}  // namespace

// The library entry: refuses the attach while QV_PROBE_REFUSE_ATTACH is set.
QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == 1) ++attach_calls;
  return reason == 1 && std::getenv("QV_PROBE_REFUSE_ATTACH") != nullptr ? FALSE : TRUE;
}

QV_EXPORT int probe_attach_calls() { return attach_calls; }

QV_EXPORT int probe_next() { return ++counter; }

QV_EXPORT const wchar_t* probe_name_ex() { return PrjNameEx(); }

QV_EXPORT const wchar_t* probe_bin_folder() { return GetBinFolder(); }

// Allocates through the tracked allocator with tracking on and returns the
// module's byte counter afterwards.
QV_EXPORT uint32_t probe_tracked_alloc(uint32_t bytes) {
  MemTrackingSwitch = 1;
  if (void* p = m_malloc(bytes, mem__qvutil__TCHAR_pszKeyValue)) blocks.push_back(p);
  return Count_mem;
}

QV_EXPORT uint32_t probe_count_mem() { return Count_mem; }

QV_EXPORT void probe_release() {
  for (void* p : blocks) m_free(&p);
  blocks.clear();
}
