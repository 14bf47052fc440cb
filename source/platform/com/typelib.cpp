// Type libraries and table-driven type information (see typelib.h).
#include "platform/com/typelib.h"

#include <dlfcn.h>

#include <string>

#include "platform/system/qvsystem.h"
#include "platform/win/wtext.h"

namespace {

// What take_registration brings back from the registry: a module path still to be loaded, or a
// library already loaded.
struct SFound {
  std::wstring path;
  WORD minor = 0;
  ITypeLib* library = nullptr;  // with a reference for the finder
};

// The callback LoadRegTypeLib gives to qvsys_typelib_find. It copies the path and takes a
// reference of its own, so the result does not depend on the registry's entry afterwards. The void
// pointer must have started as an ITypeLib*, which is what LoadRegTypeLib records.
void take_registration(void* context, const wchar_t* path, uint16_t minor, void* library) {
  auto* found = static_cast<SFound*>(context);
  found->path = path;
  found->minor = minor;
  found->library = static_cast<ITypeLib*>(library);
  if (found->library != nullptr) found->library->AddRef();
}

// Gives back the reference the registry held on a library whose registration was replaced or
// removed; null means there is none to give back.
void release_dropped(void* library) {
  if (library != nullptr) static_cast<ITypeLib*>(library)->Release();
}

// The module's library, checked against the registration. The module is
// never unloaded once it has handed out its library.
HRESULT load_module_library(const std::wstring& path, REFGUID libid, WORD major, ITypeLib** out) {
  // Modules export the same function name, so RTLD_LOCAL keeps their symbols apart and dlsym asks
  // this handle alone. RTLD_NOW makes an unresolved function fail here and not in a later call.
  void* handle = ::dlopen(qv::to_utf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return TYPE_E_CANTLOADLIBRARY;
  auto get = reinterpret_cast<QVGetTypeLibraryFn>(::dlsym(handle, kQVGetTypeLibraryName));
  ITypeLib* library = nullptr;
  // Closing the module is possible just on this path, where no library came out of it.
  if (get == nullptr || FAILED(get(&library)) || library == nullptr) {
    ::dlclose(handle);
    return TYPE_E_CANTLOADLIBRARY;
  }
  GUID served{};
  WORD servedMajor = 0, servedMinor = 0;
  // The minor version is fetched but not compared: a module registered as 1.2 that serves 1.3 is
  // accepted, one that serves 2.0 is not.
  if (FAILED(library->GetLibId(&served, &servedMajor, &servedMinor)) || served != libid || servedMajor != major) {
    library->Release();
    return TYPE_E_CANTLOADLIBRARY;
  }
  *out = library;
  return S_OK;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// `a` has a length and `b` ends in a zero, so the names match when both end together: "Get"
// against "GetName" passes the loop but fails the last test, as b[3] is 'N'.
bool same_name(std::u16string_view a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return b[i] == 0;
}

}  // namespace

// Looks in the registry first and loads the module just when the registration found has no library
// yet. The new library is then recorded, so that later calls get it from the registry.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  SFound found;
  if (qvsys_typelib_find(&libid, major, minor, take_registration, &found) == 0) return TYPE_E_LIBNOTREGISTERED;
  // The reference taken in take_registration passes to the caller, so no further AddRef is needed.
  if (found.library != nullptr) {
    *out = found.library;
    return S_OK;
  }
  ITypeLib* library = nullptr;
  if (const HRESULT hr = load_module_library(found.path, libid, major, &library); FAILED(hr)) return hr;
  // One more reference for the registry, given back if another call has
  // recorded the library first.
  library->AddRef();
  // Recorded under the minor version found, not the one asked for: a request for 1.2 may be met by
  // a registration of 1.5, and that is the entry to update.
  if (qvsys_typelib_set_loaded(&libid, major, found.minor, found.path.c_str(), library) == 0) library->Release();
  *out = library;
  return S_OK;
}

HRESULT RegisterTypeLibFile(REFGUID libid, WORD major, WORD minor, const wchar_t* path) {
  // An empty path fails here too, as its first character is the terminating zero.
  if (path == nullptr || path[0] != L'/') return E_INVALIDARG;
  void* dropped = nullptr;
  if (qvsys_typelib_register(&libid, major, minor, path, &dropped) == 0) return E_INVALIDARG;
  // A replaced registration may have had its library loaded; callers that hold it keep their own
  // references.
  release_dropped(dropped);
  return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
  void* dropped = nullptr;
  if (qvsys_typelib_unregister(&libid, major, minor, &dropped) == 0) return TYPE_E_LIBNOTREGISTERED;
  release_dropped(dropped);
  return S_OK;
}

namespace qv {

size_t registered_type_library_count() { return qvsys_typelib_count(); }

// ---- CTableTypeInfo ----

HRESULT CTableTypeInfo::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_ITypeInfo) return E_NOINTERFACE;
  *object = static_cast<ITypeInfo*>(this);
  AddRef();
  return S_OK;
}

ULONG CTableTypeInfo::AddRef() { return ++references_; }

ULONG CTableTypeInfo::Release() { return references_ > 0 ? --references_ : 0; }

HRESULT CTableTypeInfo::GetGuid(GUID* out) {
  if (out == nullptr) return E_POINTER;
  *out = iid_;
  return S_OK;
}

// Writes every slot of `ids`, even after a failure. With GetName as 8 and no Foo, the names
// GetName, Foo, GetName give 8, DISPID_UNKNOWN, DISPID_UNKNOWN. A null name counts as unknown.
HRESULT CTableTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    if (FAILED(hr)) continue;  // not looked up after the first unknown name
    for (const TypeInfoEntry& e : entries_)
      if (names[n] != nullptr && same_name(e.name, names[n])) {
        ids[n] = e.id;
        break;
      }
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// The first match wins, so if joined tables repeat an id, the entry of the table listed earlier is
// the one called.
const TypeInfoEntry* CTableTypeInfo::Find(MEMBERID id) const {
  for (const TypeInfoEntry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

// `instance` must be the exact interface pointer the table was built for: the invoker casts it
// straight from void*, with no QueryInterface to adjust or check it. The EXCEPINFO is left
// unfilled.
HRESULT CTableTypeInfo::Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT* bad_argument) {
  if (instance == nullptr) return E_INVALIDARG;
  const TypeInfoEntry* entry = Find(id);
  // A bit test, so DISPATCH_METHOD may come combined with other flags, but a property flag alone
  // is refused.
  if (entry == nullptr || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  return entry->invoke.call(instance, params, result, bad_argument);
}

HRESULT CTableTypeInfo::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (library == nullptr) return E_POINTER;
  *library = library_;
  // A description not yet added to a library answers with a null library and leaves `index` alone.
  if (library_ == nullptr) return E_FAIL;
  library_->AddRef();
  if (index != nullptr) *index = index_;
  return S_OK;
}

// ---- CTableTypeLib ----

bool CTableTypeLib::Add(CTableTypeInfo* info) {
  // Refused before SetLibrary, so a description that does not fit is not tied to this library.
  if (info == nullptr || count_ == kMaxInfos) return false;
  // The index is the slot filled on the next line, so GetContainingTypeLib gives back the number
  // that GetTypeInfo takes. No reference is counted on `info`.
  info->SetLibrary(this, static_cast<UINT>(count_));
  infos_[count_++] = info;
  return true;
}

HRESULT CTableTypeLib::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_ITypeLib) return E_NOINTERFACE;
  *object = static_cast<ITypeLib*>(this);
  AddRef();
  return S_OK;
}

ULONG CTableTypeLib::AddRef() { return ++references_; }

ULONG CTableTypeLib::Release() { return references_ > 0 ? --references_ : 0; }

UINT CTableTypeLib::GetTypeInfoCount() { return static_cast<UINT>(count_); }

HRESULT CTableTypeLib::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index >= count_) return TYPE_E_ELEMENTNOTFOUND;
  *info = infos_[index];
  (*info)->AddRef();
  return S_OK;
}

// Searches in the order of adding; the description found carries a new reference for the caller.
HRESULT CTableTypeLib::GetTypeInfoOfGuid(REFGUID iid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  for (size_t i = 0; i < count_; ++i)
    if (infos_[i]->iid() == iid) {
      *info = infos_[i];
      (*info)->AddRef();
      return S_OK;
    }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTableTypeLib::GetLibId(GUID* libid, WORD* major, WORD* minor) {
  // All three pointers are required, and nothing is written if one is null.
  if (libid == nullptr || major == nullptr || minor == nullptr) return E_POINTER;
  *libid = libid_;
  *major = major_;
  *minor = minor_;
  return S_OK;
}

}  // namespace qv
