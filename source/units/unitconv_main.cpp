// Library entry of the unit library. When the library is loaded it finds the
// language folder of the installation and loads its three resource tables
// from there; when one is missing it says so in a message box and the attach
// fails. The attach runs as the library's constructor; DllMain reports its
// outcome to the platform loader, which fails the load on FALSE. A caller
// that reaches a library whose attach failed gets "load error" for every
// name while conversion still works.
#include <string>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wintypes.h"
#include "units/units_names.h"

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

// -1 not attached yet, 0 failed, 1 attached.
int attach_state = -1;

bool attach() {
  try {
    const std::wstring folder = GetResDir();
    if (!folder.empty() && units_load_resources(qv::to_posix_path(folder))) return true;
    MessageBoxW(nullptr, L"UnitsDLL: some of resource dll can't be loaded.", PrjNameEx(), MB_OK | MB_ICONEXCLAMATION);
  } catch (...) {
  }
  return false;
}

__attribute__((constructor)) void on_load() { attach_state = attach() ? 1 : 0; }

__attribute__((destructor)) void on_unload() {
  units_unload_resources();
  attach_state = -1;
}

}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  if (reason == kProcessAttach) {
    if (attach_state < 0) attach_state = attach() ? 1 : 0;
    return attach_state == 1 ? TRUE : FALSE;
  }
  if (reason == kProcessDetach) {
    units_unload_resources();
    attach_state = -1;
  }
  return TRUE;
}
