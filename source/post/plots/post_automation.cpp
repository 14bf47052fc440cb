#include "post/plots/post_automation.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/typelib.h"
#include "postapi/post_typelib.h"

namespace {

std::atomic<long> g_objectCount{0};

// The module's lock for type information and the holders it has filled.
struct TypeInfoState {
  std::mutex lock;
  std::vector<CPostTypeInfoHolder*> loaded;
};
// Made on first use and freed as the module unloads; holders destroyed
// after that find it gone and have nothing left to release (the unload
// released their type information first).
std::atomic<TypeInfoState*> g_state{nullptr};
TypeInfoState& State() {
  static TypeInfoState* const made = [] {
    auto* state = new TypeInfoState();
    g_state.store(state);
    return state;
  }();
  return *made;
}

// Releases the held type information as the module unloads, then the
// state itself, so that an unloaded module leaves no block behind.
struct ModuleUnload {
  ~ModuleUnload() {
    if (g_state.load() == nullptr) return;
    ReleasePostTypeInfo();
    delete g_state.exchange(nullptr);
  }
} g_moduleUnload;

}  // namespace

long PostObjectCount() { return g_objectCount.load(); }
void PostObjectCreated() { g_objectCount.fetch_add(1); }
void PostObjectDestroyed() { g_objectCount.fetch_sub(1); }

CPostTypeInfoHolder::CPostTypeInfoHolder(const IID& iid) : m_iid(iid) {}

CPostTypeInfoHolder::~CPostTypeInfoHolder() { Clear(); }

bool CPostTypeInfoHolder::IsLoaded() const {
  std::lock_guard<std::mutex> guard(State().lock);
  return m_info != nullptr;
}

HRESULT CPostTypeInfoHolder::Load(LCID locale) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (m_info) return S_OK;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadRegTypeLib(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, locale, &library);
  if (SUCCEEDED(hr) && library) {
    ITypeInfo* info = nullptr;
    hr = library->GetTypeInfoOfGuid(m_iid, &info);
    library->Release();
    if (SUCCEEDED(hr) && info) {
      m_info = info;
      State().loaded.push_back(this);
      return S_OK;
    }
    if (info) info->Release();
  }
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CPostTypeInfoHolder::GetTypeInfo(LCID locale, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const HRESULT hr = Load(locale);
  if (FAILED(hr)) return hr;
  m_info->AddRef();
  *out = m_info;
  return S_OK;
}

HRESULT CPostTypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
  const HRESULT hr = Load(locale);
  if (FAILED(hr)) return hr;
  return m_info->GetIDsOfNames(names, count, ids);
}

HRESULT CPostTypeInfoHolder::Invoke(void* instance, DISPID id, LCID locale, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) {
  const HRESULT hr = Load(locale);
  if (FAILED(hr)) return hr;
  return m_info->Invoke(instance, id, flags, params, result, exception, bad_argument);
}

void CPostTypeInfoHolder::Clear() {
  if (g_state.load() == nullptr) return;  // never used, or the module has unloaded
  ITypeInfo* info = nullptr;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    info = std::exchange(m_info, nullptr);
    std::erase(State().loaded, this);
  }
  if (info) info->Release();
}

void ReleasePostTypeInfo() {
  std::vector<CPostTypeInfoHolder*> holders;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    holders = State().loaded;
  }
  for (CPostTypeInfoHolder* holder : holders) holder->Clear();
}
