/*
 * Loads the viewer toolkit's library on demand and keeps its module handle and creation entry in
 * variables shared by the process, guarded by one lock. A bound entry is handed out again without
 * a new load.
 */
#include "post/export/EModelToolkitBinding.h"

#include <mutex>

#include "platform/win/dynlib.h"
#include "post/core/PostJournal.h"

namespace {

std::mutex g_bindingLock;
HMODULE g_library = nullptr;
EModelToolkitCreateFunction g_create = nullptr;
std::string g_testPath;

// Expects the caller to hold g_bindingLock. Entries handed out earlier must not be called
// afterwards, as their code may be unloaded.
void Release() {
  if (g_library != nullptr) FreeLibrary(g_library);
  g_library = nullptr;
  g_create = nullptr;
}

}  // namespace

EModelToolkitCreateFunction BindEModelToolkit() {
  std::lock_guard<std::mutex> hold(g_bindingLock);
  if (g_create != nullptr) return g_create;
  Release();
  g_library = g_testPath.empty() ? qv::load_library_from_bin(kEModelToolkitLibrary) : qv::load_library_path(g_testPath);
  if (g_library == nullptr) return nullptr;
  g_create = reinterpret_cast<EModelToolkitCreateFunction>(GetProcAddress(g_library, kEModelToolkitCreateEntry));
  if (g_create == nullptr) {
    PostJournal("The 3-D viewer toolkit has no entry %s\n", kEModelToolkitCreateEntry);
    Release();
  }
  return g_create;
}

namespace qv::testing {
void UseEModelToolkitLibrary(const std::string& absolutePath) {
  std::lock_guard<std::mutex> hold(g_bindingLock);
  Release();
  g_testPath = absolutePath;
}
}  // namespace qv::testing
