// The binding of the main add-in's helper functions; see AddInLink.h.
#include "post/core/AddInLink.h"

#include "common/runtime/qvutil_reg.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"
#include "post/core/PostJournal.h"

namespace {

// Binds the add-in's exported functions by name and forwards calls to them. The constructor builds
// the library path, loads the file and lets ResolveAll fill the function pointers from this name
// table; the outcome is left in ok and error. Each wrapper method then tests its own pointer
// through present before calling, so a link that failed halfway still serves the entries it did
// find. The table order is shared with the setters in ResolveAll and must change together with it.
const char* const kEntryNames[CAddInLink::kEntries] = {
    "AddTreeMember",    "DeleteTreeMember",   "SetTemplateDocFlag", "SetSaveFlag",
    "ShowHidePostItems", "ShowHidePostItem",  "SetBlockingstate",   "ResetBlockingstate",
    "GetBlockingState", "HideAllBC",          "Menu_WallTref_CB"};

template <class Pointer>
void assign(Pointer& entry, FARPROC found) {
  // The cast trusts the declared pointer type: a signature that differs from the export is not
  // noticed here and goes wrong at the call.
  entry = reinterpret_cast<Pointer>(found);
}

// One line for a call that was skipped because the add-in lacks the entry.
bool present(const void* entry, const char* name) {
  if (entry != nullptr) return true;
  PostJournal("main add-in: %s is not available, call skipped\n", name);
  return false;
}

// The library file behind the stored path "<bin>\QV03.dll".
std::string library_file(const std::wstring& stored) {
  const std::string folder = qv::to_posix_path(qv::path_folder(stored));
  // An empty folder gives an empty string, which the constructor treats like a library that failed
  // to load.
  return folder.empty() ? std::string() : folder + "/" + qv::library_file_name(qv::path_name(stored));
}

}  // namespace

const char* const* CAddInLink::EntryNames() { return kEntryNames; }

CAddInLink::CAddInLink() {
  path = GetBinPath() + L"\\QV03.dll";
  const std::string file = library_file(path);
  module = file.empty() ? nullptr : qv::load_library_path(file);
  if (module == nullptr) {
    error = kNoLibrary;
    return;
  }
  if (!ResolveAll()) {
    error = kMissingEntry;
    // The module reference is kept on this path, because entries bound before the missing one stay
    // callable and need the library mapped until the destructor frees it.
    return;
  }
  // The add-in stays loaded by the host: the entries outlive this reference.
  FreeLibrary(module);
  module = nullptr;
  ok = 1;
}

CAddInLink::~CAddInLink() {
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
  ok = 0;
}

bool CAddInLink::ResolveAll() {
  // Setter i stores the address of name i. The lambdas capture nothing, so they convert to plain
  // function pointers and can sit in an array.
  void (*setters[kEntries])(CAddInLink&, FARPROC) = {
      [](CAddInLink& l, FARPROC p) { assign(l.pfnAddTreeMember, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnDeleteTreeMember, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnSetTemplateDocFlag, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnSetSaveFlag, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnShowHidePostItems, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnShowHidePostItem, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnSetBlockingstate, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnResetBlockingstate, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnGetBlockingState, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnHideAllBC, p); },
      [](CAddInLink& l, FARPROC p) { assign(l.pfnMenu_WallTref_CB, p); },
  };
  for (int i = 0; i < kEntries; ++i) {
    const FARPROC found = GetProcAddress(module, kEntryNames[i]);
    // Stops at the first missing name. If GetBlockingState (index 8) is absent, m_bound ends at 8,
    // the first eight pointers are set, and the later ones stay null even if the library exports
    // them.
    if (found == nullptr) return false;
    setters[i](*this, found);
    ++m_bound;
  }
  return true;
}

void CAddInLink::AddTreeMember(int32_t kind, const std::wstring& uid, const std::wstring& name) {
  if (!present(reinterpret_cast<const void*>(pfnAddTreeMember), "AddTreeMember")) return;
  // The entry takes the address of a string pointer, so the key needs a local variable that lives
  // through the call.
  const wchar_t* key = uid.c_str();
  pfnAddTreeMember(kind, &key, name.c_str(), 0);
}

void CAddInLink::DeleteTreeMember(const std::wstring& uid) {
  if (present(reinterpret_cast<const void*>(pfnDeleteTreeMember), "DeleteTreeMember")) pfnDeleteTreeMember(uid.c_str());
}

void CAddInLink::SetSaveFlag() {
  if (present(reinterpret_cast<const void*>(pfnSetSaveFlag), "SetSaveFlag")) pfnSetSaveFlag();
}

void CAddInLink::ShowHidePostItems(IUnknown* modelDoc, const std::wstring& name, int32_t flag) {
  if (present(reinterpret_cast<const void*>(pfnShowHidePostItems), "ShowHidePostItems"))
    pfnShowHidePostItems(modelDoc, name.c_str(), flag);
}

void CAddInLink::ShowHidePostItem(IUnknown* modelDoc, int32_t loaded, int32_t flag) {
  if (present(reinterpret_cast<const void*>(pfnShowHidePostItem), "ShowHidePostItem"))
    pfnShowHidePostItem(modelDoc, loaded, flag);
}

void CAddInLink::SetBlockingstate(int32_t state) {
  if (present(reinterpret_cast<const void*>(pfnSetBlockingstate), "SetBlockingstate")) pfnSetBlockingstate(state);
}

void CAddInLink::ResetBlockingstate() {
  if (present(reinterpret_cast<const void*>(pfnResetBlockingstate), "ResetBlockingstate")) pfnResetBlockingstate();
}

int32_t CAddInLink::GetBlockingState() {
  if (!present(reinterpret_cast<const void*>(pfnGetBlockingState), "GetBlockingState")) return 1;
  return pfnGetBlockingState();
}

void CAddInLink::HideAllBC() {
  if (present(reinterpret_cast<const void*>(pfnHideAllBC), "HideAllBC")) pfnHideAllBC();
}

int32_t CAddInLink::Menu_WallTref_CB() {
  if (!present(reinterpret_cast<const void*>(pfnMenu_WallTref_CB), "Menu_WallTref_CB")) return 0;
  return pfnMenu_WallTref_CB();
}
