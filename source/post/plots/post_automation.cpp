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
TypeInfoState& State() {
  static TypeInfoState* state = new TypeInfoState();  // outlives every holder
  return *state;
}

// Releases the held type information as the module unloads.
struct ModuleUnload {
  ~ModuleUnload() { ReleasePostTypeInfo(); }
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
