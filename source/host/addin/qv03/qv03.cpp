// The stand-in main add-in's helper library: the helper functions the
// system's libraries call back into (hostapi/qv03_exports.h) over the
// project and feature tree the host reads (qv03_host.h).
#include "host/addin/qv03/qv03_host.h"

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "hostapi/qv03_exports.h"
#include "platform/com/unknwn.h"
#include "platform/win/wtext.h"

namespace {

// Keeps a feature tree, a few flags and a call counter per helper in one process-wide object
// behind one mutex. The exported helpers lock it, count their call and then change or read the
// tree or the flags; the qv03_ functions attach a project and read the results back. Attaching a
// different project restarts the tree and the counters. The functions that add, show, hide or read
// out items catch exceptions, so a failed allocation there does not cross the library boundary.
struct SItem {
  int32_t kind = -1;
  int32_t id = 0;
  std::wstring uid;
  std::wstring name;
  int32_t hidden = 0;
};

// A name's position here is also its index in SAddIn::calls. Count ignores a name that is not in
// the table, so a new helper needs an entry to be counted.
const char* const kHelpers[] = {"AddTreeMember",    "DeleteTreeMember", "SetTemplateDocFlag", "SetSaveFlag",
                                "ShowHidePostItems", "ShowHidePostItem", "SetBlockingstate",   "ResetBlockingstate",
                                "GetBlockingState", "HideAllBC",        "Menu_WallTref_CB"};
constexpr int kHelperCount = sizeof kHelpers / sizeof kHelpers[0];

// This kind protects the results item: DeleteTreeMember skips it and ShowHidePostItem requires it.
constexpr int32_t kNoFeature = -1;
const wchar_t* const kResultsItem = L"Results";

struct SAddIn {
  // Restart, Count and Find take no lock themselves; the exported function calling them must hold
  // it. The mutex is not recursive, so one export must not call another while holding it.
  std::mutex mutex;
  IUnknown* project = nullptr;
  std::vector<SItem> tree;
  int32_t nextId = 1;
  int32_t saveFlag = 0;
  int32_t templateDoc = 0;
  int32_t blocking = 0;
  int32_t calls[kHelperCount] = {};

  // Reads `project` to decide whether the new tree gets a results item, so the pointer must be set
  // first. That item takes id 0, and added items count from 1.
  void Restart() {
    tree.clear();
    nextId = 1;
    saveFlag = 0;
    blocking = 0;
    for (int32_t& n : calls) n = 0;
    if (project != nullptr) tree.push_back(SItem{kNoFeature, 0, L"", kResultsItem, 1});
  }
  void Count(const char* helper) {
    for (int i = 0; i < kHelperCount; ++i)
      if (std::strcmp(kHelpers[i], helper) == 0) ++calls[i];
  }
  // Returns the first match in tree order. The pointer leads into the vector, so use it under the
  // same lock and before any item is added or erased.
  SItem* Find(const std::wstring& name) {
    for (SItem& item : tree)
      if (item.name == name) return &item;
    return nullptr;
  }
};

SAddIn& addin() {
  static SAddIn state;
  return state;
}

// Copies UTF-8 text into `out` (size bytes), cut at a character boundary.
void copy_name(const std::wstring& name, char* out, size_t size) {
  const std::string text = qv::to_utf8(name);
  // One byte is kept for the terminator, so size must be at least 1. The loop then steps back
  // while the first dropped byte is a UTF-8 continuation byte. With size 256 and a two-byte
  // character at offsets 254 and 255, n goes from 255 to 254 and the whole character is left out.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

QV_EXPORT int32_t qv03_attach_project(IUnknown* project) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  // Attaching the held project again keeps its tree, flags and counters.
  if (project == a.project) return 1;
  // The new project is retained before the old one is released, in case the old one held the last
  // other reference to it.
  if (project != nullptr) project->AddRef();
  if (a.project != nullptr) a.project->Release();
  a.project = project;
  a.Restart();
  return 1;
}

QV_EXPORT int32_t qv03_tree_count() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  return static_cast<int32_t>(a.tree.size());
}

QV_EXPORT int32_t qv03_tree_member(int32_t index, SQV03TreeMember* member) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  if (member == nullptr || index < 0 || static_cast<size_t>(index) >= a.tree.size()) return 0;
  try {
    const SItem& item = a.tree[static_cast<size_t>(index)];
    member->kind = item.kind;
    member->id = item.id;
    // The position shifts down when an earlier item is deleted; the id stays with the item.
    member->order = index;
    member->hidden = item.hidden;
    copy_name(item.name, member->name, sizeof member->name);
    copy_name(item.uid, member->uid, sizeof member->uid);
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t qv03_save_flag() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  return a.saveFlag;
}

QV_EXPORT int32_t qv03_call_count(const char* entry) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  // A null entry ends the loop at once and gives -1, like an unknown name.
  for (int i = 0; entry != nullptr && i < kHelperCount; ++i)
    if (std::strcmp(kHelpers[i], entry) == 0) return a.calls[i];
  return -1;
}

// ---- the helpers ----

QV_EXPORT void AddTreeMember(int32_t kind, const wchar_t* const* uid, const wchar_t* name, int32_t reserved) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("AddTreeMember");
  try {
    // A null uid or name is stored as empty text, and the item starts shown. Ids are not reused
    // after a deletion: add, add, delete, add gives the last item id 3.
    a.tree.push_back(SItem{kind, a.nextId++, uid != nullptr && *uid != nullptr ? *uid : L"", name ? name : L"", 0});
  } catch (...) {
  }
}

QV_EXPORT void DeleteTreeMember(const wchar_t* const* uid) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("DeleteTreeMember");
  if (uid == nullptr || *uid == nullptr) return;
  // Only the first item with this uid goes. The results item has an empty uid, so without the kind
  // test an empty key would remove it. Erasing invalidates the iterator, hence the immediate
  // return.
  for (auto it = a.tree.begin(); it != a.tree.end(); ++it)
    if (it->kind != kNoFeature && it->uid == *uid) {
      a.tree.erase(it);
      return;
    }
}

QV_EXPORT void SetTemplateDocFlag(int32_t flag) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("SetTemplateDocFlag");
  a.templateDoc = flag;
}

QV_EXPORT void SetSaveFlag() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("SetSaveFlag");
  a.saveFlag = 1;
}

QV_EXPORT void ShowHidePostItems(IUnknown* modelDoc, const wchar_t* name, int32_t flag) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("ShowHidePostItems");
  if (name == nullptr) return;
  try {
    // A nonzero flag shows the item and zero hides it; an unknown name changes nothing. Find takes
    // a std::wstring, so building it from `name` can throw.
    if (SItem* item = a.Find(name)) item->hidden = flag == 0 ? 1 : 0;
  } catch (...) {
  }
}

QV_EXPORT void ShowHidePostItem(IUnknown* modelDoc, int32_t loaded, int32_t flag) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("ShowHidePostItem");
  try {
    // The name alone is not enough: with no project attached there is no results item, and a
    // feature named "Results" could be found instead.
    if (SItem* item = a.Find(kResultsItem); item != nullptr && item->kind == kNoFeature) item->hidden = loaded ? 0 : 1;
  } catch (...) {
  }
}

QV_EXPORT void SetBlockingstate(int32_t state) {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("SetBlockingstate");
  a.blocking = 1;
}

QV_EXPORT void ResetBlockingstate() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("ResetBlockingstate");
  a.blocking = 0;
}

QV_EXPORT int32_t GetBlockingState() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("GetBlockingState");
  return a.blocking;
}

// The stand-in shows no boundary conditions in the view: nothing to hide.
QV_EXPORT void HideAllBC() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("HideAllBC");
}

// The stand-in has no wall reference temperature feature of its own: the
// command is taken and done.
QV_EXPORT int32_t Menu_WallTref_CB() {
  SAddIn& a = addin();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.Count("Menu_WallTref_CB");
  return 1;
}

// The exports have the types their bindings declare.
static_assert(std::is_same_v<decltype(&AddTreeMember), PFN_QV03_AddTreeMember>);
// Callers bind these functions by name at run time, so a changed signature has to be stopped here,
// at compile time.
static_assert(std::is_same_v<decltype(&DeleteTreeMember), PFN_QV03_DeleteTreeMember>);
static_assert(std::is_same_v<decltype(&SetTemplateDocFlag), PFN_QV03_SetTemplateDocFlag>);
static_assert(std::is_same_v<decltype(&SetSaveFlag), PFN_QV03_SetSaveFlag>);
static_assert(std::is_same_v<decltype(&ShowHidePostItems), PFN_QV03_ShowHidePostItems>);
static_assert(std::is_same_v<decltype(&ShowHidePostItem), PFN_QV03_ShowHidePostItem>);
static_assert(std::is_same_v<decltype(&SetBlockingstate), PFN_QV03_SetBlockingstate>);
static_assert(std::is_same_v<decltype(&ResetBlockingstate), PFN_QV03_ResetBlockingstate>);
static_assert(std::is_same_v<decltype(&GetBlockingState), PFN_QV03_GetBlockingState>);
static_assert(std::is_same_v<decltype(&HideAllBC), PFN_QV03_HideAllBC>);
static_assert(std::is_same_v<decltype(&Menu_WallTref_CB), PFN_QV03_Menu_WallTref_CB>);
