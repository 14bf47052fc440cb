// COM initialisation and the class-factory registry; see class_registry.h.
#include "platform/com/class_registry.h"

#include <atomic>
#include <cstdint>

#include "platform/system/qvsystem.h"
#include "platform/win/sync.h"

namespace {

// Callback for qvsys_com_find. It takes the caller's reference during the lookup; doing so after
// the lookup returned would leave a gap in which another thread's revoke could drop the last one.
void add_reference(void* context, void* factory) {
  auto* unknown = static_cast<IUnknown*>(factory);
  unknown->AddRef();
  *static_cast<IUnknown**>(context) = unknown;
}

// The registered factory with one reference for the caller, or null.
IUnknown* find_factory(REFCLSID clsid) {
  // Stays null when the callback is not run, which callers read as "not registered".
  IUnknown* factory = nullptr;
  qvsys_com_find(&clsid, add_reference, &factory);
  return factory;
}

// Lives by its reference count alone: it starts with one reference for its creator and deletes
// itself at zero. The private destructor rules out stack objects and outside deletes.
class CFunctionFactory final : public IClassFactory {
 public:
  explicit CFunctionFactory(qv::ClassCreateFunction create) : create_(create) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // Kept in a local because the members are gone after delete this.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The creation function answers iid itself, and its result goes back unchanged.
    return create_(iid, object);
  }
  // Keeps no lock count, so a lock does not prolong the factory's life; only references do.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~CFunctionFactory() override = default;
  qv::ClassCreateFunction create_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

// A nested call raises the thread's count to 2 and gives S_FALSE, which still passes SUCCEEDED and
// needs its own CoUninitialize.
HRESULT CoInitialize(void*) { return qvsys_com_initialize(GetCurrentThreadId()) == 1 ? S_OK : S_FALSE; }

HRESULT CoInitializeEx(void* reserved, DWORD) { return CoInitialize(reserved); }

void CoUninitialize() { qvsys_com_uninitialize(GetCurrentThreadId()); }

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (factory == nullptr) return E_INVALIDARG;
  // The table stores a bare pointer, so this is the reference that CoRevokeClassObject later
  // releases. It comes before the registration because another thread may find the factory as soon
  // as it is listed.
  factory->AddRef();
  *cookie = qvsys_com_register(&clsid, factory);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  auto* factory = static_cast<IUnknown*>(qvsys_com_revoke(cookie));
  if (factory == nullptr) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!qv::com_initialized()) return CO_E_NOTINITIALIZED;
  // A bit test: CLSCTX_ALL (7) passes, while CLSCTX_LOCAL_SERVER alone (4) gives 4 & 1 = 0 and is
  // refused.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  IUnknown* factory = find_factory(clsid);
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = factory->QueryInterface(iid, object);
  // Drops the lookup's reference whether or not the query succeeded; on success *object carries
  // its own.
  factory->Release();
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  // The initialisation and context checks happen in this call, so their error codes reach the
  // caller from here.
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

// --- ProgIDs and running objects ---

namespace {

// The registry keeps a strong entry's reference; a weak entry is marked by
// the low bit of the stored pointer, which no object pointer has.
void* running_entry(IUnknown* object, DWORD flags) {
  // An object at 0x1000 is stored as 0x1000 when strong, with a reference taken, and as 0x1001
  // when weak, without one.
  if ((flags & ACTIVEOBJECT_WEAK) == 0) {
    object->AddRef();
    return object;
  }
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(object) | 1u);
}

IUnknown* running_object(void* entry, bool* strong) {
  const auto bits = reinterpret_cast<uintptr_t>(entry);
  if (strong != nullptr) *strong = (bits & 1u) == 0;
  // Clears the mark, so 0x1001 gives back 0x1000; the entry must not be used as a pointer before
  // this.
  return reinterpret_cast<IUnknown*>(bits & ~uintptr_t{1});
}

// Callback for qvsys_rot_find. A weak entry does not keep its object alive, so the object's owner
// must revoke it before the object goes, or this AddRef would touch freed memory.
void add_running_reference(void* context, void* entry) {
  IUnknown* object = running_object(entry, nullptr);
  object->AddRef();
  *static_cast<IUnknown**>(context) = object;
}

}  // namespace

HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  *clsid = GUID_NULL;
  return qvsys_progid_find(progId, clsid) == 1 ? S_OK : CO_E_CLASSSTRING;
}

HRESULT RegisterProgID(const wchar_t* progId, REFCLSID clsid) {
  if (progId == nullptr || *progId == 0) return E_INVALIDARG;
  return qvsys_progid_register(progId, &clsid) == 1 ? S_OK : E_INVALIDARG;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return qvsys_rot_find(&clsid, add_running_reference, out) == 1 ? S_OK : MK_E_UNAVAILABLE;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (object == nullptr) return E_INVALIDARG;
  int already = 0;
  *cookie = qvsys_rot_register(&clsid, running_entry(object, flags), &already);
  // The "already registered" answer is a success code: the new entry exists and its cookie must
  // still be revoked.
  return already != 0 ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*) {
  void* entry = qvsys_rot_revoke(cookie);
  if (entry == nullptr) return E_INVALIDARG;
  bool strong = false;
  IUnknown* object = running_object(entry, &strong);
  // A weak entry never took a reference, so releasing one here would take somebody else's.
  if (strong) object->Release();
  return S_OK;
}

namespace qv {

bool com_initialized() { return qvsys_com_init_count(GetCurrentThreadId()) > 0; }

size_t registered_class_count() { return qvsys_com_class_count(); }

IClassFactory* new_class_factory(ClassCreateFunction create) {
  return create != nullptr ? new CFunctionFactory(create) : nullptr;
}

}  // namespace qv
