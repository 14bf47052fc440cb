// The project's answers for plot references made from the host selection.
#include <string>

#include "host/addin/qv_project.h"
#include "host/cad/host_entities.h"
#include "host/cad/host_feature_tree.h"
#include "platform/com/bstr.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Empty text means no UUID could be made; GetEntityIdentifier answers that with S_FALSE.
std::wstring NewUuidText() {
  UUID uuid{};
  wchar_t* made = nullptr;
  if (UuidCreate(&uuid) == RPC_S_UUID_NO_ADDRESS || UuidToStringW(&uuid, &made) == RPC_S_UUID_NO_ADDRESS) return {};
  std::wstring text = made != nullptr ? std::wstring(made) : std::wstring();
  RpcStringFreeW(&made);
  return text;
}

}  // namespace

HRESULT CQVProject::PrepareSurfaceSelection() { return S_OK; }

HRESULT CQVProject::GetSelectedItems(IUnknown** selection) { return qv::host::CreateSelectionCollection(selection); }

HRESULT CQVProject::GetEntityIdentifier(IUnknown* entity, BSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = nullptr;
  std::shared_ptr<qv::host::AttributeStore> store;
  qv::host::AttributeEntityKey key;
  if (!qv::host::EntityKeyOf(entity, &store, &key)) return S_FALSE;
  // An identifier stamped on the entity wins over a made one. A stamp without a non-empty text
  // "Uuid" falls through to the lookup below.
  const int stamped = store->find("pubCutPlotRefDef", key);
  if (stamped >= 0) {
    for (const qv::host::AttributeParamValue& p : store->instances()[static_cast<size_t>(stamped)].params)
      if (p.name == "Uuid" && p.is_text && !p.text.empty()) {
        *id = qv::bstr_from_wstring(qv::from_utf8(p.text));
        return S_OK;
      }
  }
  const std::string name = key.kind + ":" + std::to_string(key.body) + ":" + std::to_string(key.face);
  // The lookup adds an empty entry on the first request, and assigning through the reference
  // stores the new identifier there, so later requests for the same kind, body and face get the
  // same one. After a failure the entry stays empty and the next call tries again.
  std::wstring& made = m_entityIds[name];
  if (made.empty()) made = NewUuidText();
  if (made.empty()) return S_FALSE;
  *id = qv::bstr_from_wstring(made);
  return S_OK;
}

}  // namespace qvhost
