#include "solver/dll/s_global.h"

#include <algorithm>
#include <vector>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IRayService.h"

IQVProject* g_pProject = nullptr;
IQVProject* g_pThreadProject = nullptr;
IRayService* g_pGeometryService = nullptr;
IGeometryDB* g_pGeometryDb = nullptr;
bool DetachedRun = false;
std::wstring g_DocumentPath;
std::wstring g_LibPath;

namespace {

struct SRegisteredPointer {
  void* address;
  void (*release)(void*);
};

std::vector<SRegisteredPointer>& registry() {
  static std::vector<SRegisteredPointer> pointers;
  return pointers;
}

}  // namespace

namespace slv_detail {

void register_pointer(void* address, void (*release)(void*)) {
  auto& pointers = registry();
  const auto same = [address](const SRegisteredPointer& p) { return p.address == address; };
  if (std::none_of(pointers.begin(), pointers.end(), same)) pointers.push_back({address, release});
}

void release_pointer(void* address) {
  auto& pointers = registry();
  std::erase_if(pointers, [address](const SRegisteredPointer& p) { return p.address == address; });
}

}  // namespace slv_detail

void ReleaseAllComPointers() {
  std::vector<SRegisteredPointer> pointers;
  pointers.swap(registry());
  for (const SRegisteredPointer& p : pointers) p.release(p.address);
}

void DropComPointersOnRequest() {
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  if (project == nullptr) return;
  int16_t drop = 0;
  project->GetDropInterfacesRequest(&drop);
  if (drop != 0) ReleaseAllComPointers();
}

void register_run_pointers() {
  RegisterComPointer(&g_pProject);
  RegisterComPointer(&g_pThreadProject);
  RegisterComPointer(&g_pGeometryService);
  RegisterComPointer(&g_pGeometryDb);
}
