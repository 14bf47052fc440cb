// The library's resource texts (see glossa.h).
#include "viewer/load/glossa.h"

#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_strtable.h"
#include "platform/win/paths.h"

namespace {

constexpr const wchar_t* kGlossaFile = L"\\glossa.str";

// Plain pointer: released by the library's detach, not by a destructor
// whose order the unload could not know.
StringTable* Glossa = nullptr;
bool Switched = false;

}  // namespace

bool glossa_load() {
  if (Glossa == nullptr) Glossa = read_string_table(qv::to_posix_path(GetResDir() + kGlossaFile)).release();
  return Glossa != nullptr;
}

bool glossa_loaded() { return Glossa != nullptr; }

void glossa_unload() {
  delete Glossa;
  Glossa = nullptr;
  Switched = false;
}

int32_t switch_to_resources() {
  if (Glossa == nullptr) return 0;
  Switched = true;
  return 1;
}

int32_t restore_resources() {
  const bool was = Switched;
  Switched = false;
  return was ? 1 : 0;
}

bool load_resource_string(int32_t id, std::wstring* text) {
  if (!Switched || Glossa == nullptr) return false;
  const auto found = Glossa->find(id);
  if (found == Glossa->end()) return false;
  *text = found->second;
  return true;
}
