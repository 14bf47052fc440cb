/*
 * Takes a one-time snapshot of a host model and serves it to automation clients. Create fills the
 * title and the items while the model is at hand; the getters afterwards read only these stored
 * members, so later changes to the model do not show. The settings work the other way: nothing is
 * cached, and they go through Set or Get to the live host application. A client calls GetCount
 * first to size the array it hands to GetBodies.
 */
#include "post/tasks/CModelBodies.h"

#include "hostapi/IHostApp.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "post/render/HostTraversal.h"

namespace {

HRESULT NewText(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(text);
  return S_OK;
}

// A component whose name cannot be read still becomes an item, with an empty name.
std::wstring ComponentName(IHostComponent* component) {
  qv::Bstr name;
  if (component == nullptr || FAILED(component->GetName(name.out()))) return {};
  return qv::bstr_to_wstring(name.get());
}

}  // namespace

// --- CModelBodyItem ---

CModelBodyItem* CModelBodyItem::Create(const std::wstring& name, const std::wstring& selectionName) {
  auto* item = new CPostObject<CModelBodyItem, IPostModelBody>();
  item->m_name = name;
  item->m_selectionName = selectionName;
  return item;
}

HRESULT CModelBodyItem::GetName(BSTR* name) { return NewText(m_name, name); }

HRESULT CModelBodyItem::GetSelectionName(BSTR* name) { return NewText(m_selectionName, name); }

HRESULT CModelBodyItem::GetChildCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_childCount;
  return S_OK;
}

HRESULT CModelBodyItem::GetChildren(IUnknown** children) {
  if (children == nullptr) return m_childCount > 0 ? E_POINTER : S_OK;
  for (LONG i = 0; i < m_childCount; ++i) children[i] = nullptr;
  return S_OK;
}

// --- CModelBodies ---

std::wstring CModelBodies::TitleFromPath(const std::wstring& path) {
  // Stored paths keep the backslash; the host's own paths use "/". The
  // folder goes first, so that a dot in a folder's name is no extension.
  const size_t folder = path.find_last_of(L"\\/");
  std::wstring title = folder == std::wstring::npos ? path : path.substr(folder + 1);
  // Only the last extension goes: "pump.v2.asm" gives "pump.v2".
  const size_t dot = title.rfind(L'.');
  if (dot != std::wstring::npos) title.erase(dot);
  return title;
}

CModelBodies* CModelBodies::Create(IHostApp* host, IHostModelDoc* model) {
  auto* bodies = new CPostObject<CModelBodies, IPostModelBodies>();
  if (host != nullptr) {
    host->AddRef();
    bodies->m_host = host;
  }
  // A null model or an unreadable path still gives a collection, with an empty title.
  if (model != nullptr) {
    qv::Bstr path;
    if (SUCCEEDED(model->GetPathName(path.out()))) bodies->m_title = TitleFromPath(qv::bstr_to_wstring(path.get()));
    bodies->AddComponents(model);
  }
  return bodies;
}

void CModelBodies::AddComponents(IHostModelDoc* model) {
  qv::ComPtr<IHostConfiguration> configuration;
  if (FAILED(model->GetActiveConfiguration(configuration.out())) || !configuration) return;
  qv::ComPtr<IHostComponent> root;
  if (FAILED(configuration->GetRootComponent(root.out())) || !root) return;
  LONG count = 0;
  // A count of zero or less is refused before the cast to size_t, where a negative one would
  // become huge.
  if (root->GetChildCount(&count) != S_OK || count <= 0) return;
  std::vector<IHostComponent*> children(static_cast<size_t>(count), nullptr);
  if (root->GetChildren(count, children.data()) == S_OK) {
    for (IHostComponent* child : children) {
      if (child == nullptr) continue;
      const std::wstring name = ComponentName(child);
      m_items.push_back(CModelBodyItem::Create(name, GetComponentSelectionName(model, name)));
    }
  }
  // Released even when GetChildren failed, since it may have filled some slots; the others are
  // still null from the vector's start values.
  for (IHostComponent* child : children)
    if (child != nullptr) child->Release();
}

CModelBodies::~CModelBodies() {
  // Drops the reference from Create; an item that a client got from GetBodies lives on with its
  // own.
  for (CModelBodyItem* item : m_items) item->Release();
  if (m_host != nullptr) m_host->Release();
}

HRESULT CModelBodies::GetTitle(BSTR* title) { return NewText(m_title, title); }

HRESULT CModelBodies::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(m_items.size());
  return S_OK;
}

HRESULT CModelBodies::GetBodies(IUnknown** bodies) {
  if (bodies == nullptr) return E_POINTER;
  for (size_t i = 0; i < m_items.size(); ++i) {
    // Cleared first, so that a failed QueryInterface leaves null; a success hands the caller a
    // reference to release.
    bodies[i] = nullptr;
    m_items[i]->QueryInterface(IID_IPostModelBody, reinterpret_cast<void**>(&bodies[i]));
  }
  return S_OK;
}

HRESULT CModelBodies::Set(LONG toggle, VARIANT_BOOL on) {
  return m_host != nullptr ? m_host->SetUserPreferenceToggle(toggle, on) : E_FAIL;
}

HRESULT CModelBodies::Get(LONG toggle, VARIANT_BOOL* on) {
  if (on == nullptr) return E_POINTER;
  *on = VARIANT_FALSE;
  return m_host != nullptr ? m_host->GetUserPreferenceToggle(toggle, on) : E_FAIL;
}

HRESULT CModelBodies::PutFirstSetting(VARIANT_BOOL on) { return Set(kFirstSetter, on); }

HRESULT CModelBodies::GetFirstSetting(VARIANT_BOOL* on) { return Get(kFirstGetter, on); }

HRESULT CModelBodies::PutSettingPair(VARIANT_BOOL first, VARIANT_BOOL second) {
  // Both toggles are set even if the first fails; the first failure is the one returned.
  const HRESULT hr = Set(kPairFirstSetter, first);
  const HRESULT hr2 = Set(kPairSecondSetter, second);
  return FAILED(hr) ? hr : hr2;
}

HRESULT CModelBodies::PutSecondSetting(VARIANT_BOOL on) {
  VARIANT_BOOL switched = VARIANT_FALSE;
  // With the switch on, this setting is the first setting under another name; with it off,
  // kSecondSetter is used.
  Get(kSecondSwitch, &switched);
  return switched == VARIANT_FALSE ? Set(kSecondSetter, on) : PutFirstSetting(on);
}

HRESULT CModelBodies::GetSecondSetting(VARIANT_BOOL* on) {
  if (on == nullptr) return E_POINTER;
  VARIANT_BOOL switched = VARIANT_FALSE;
  Get(kSecondSwitch, &switched);
  // While the switch is off, no other toggle is asked and the answer is FALSE with S_OK.
  if (switched == VARIANT_FALSE) {
    *on = VARIANT_FALSE;
    return S_OK;
  }
  return GetFirstSetting(on);
}

HRESULT CModelBodies::PutSettingPairAlias(VARIANT_BOOL first, VARIANT_BOOL second) {
  return PutSettingPair(first, second);
}
