#include "host/cad/host_attributes.h"

#include <algorithm>
#include <utility>

namespace qv::host {

HostAttributeDef::HostAttributeDef(std::shared_ptr<AttributeDefRecord> record) : record_(std::move(record)) {}

HRESULT HostAttributeDef::AddParameter(BSTR name, LONG type, double defaultValue, LONG options,
                                       VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  *added = VARIANT_FALSE;
  const std::string text = utf8_of(name);
  const bool known_type = type == kHostAttrParamNumber || type == kHostAttrParamText;
  const bool repeated = std::any_of(record_->params.begin(), record_->params.end(),
                                    [&](const AttributeParamRecord& p) { return p.name == text; });
  if (text.empty() || repeated || !known_type || record_->registered) return S_OK;
  record_->params.push_back({text, type, defaultValue, options});
  *added = VARIANT_TRUE;
  return S_OK;
}

HRESULT HostAttributeDef::Register(VARIANT_BOOL* registered) {
  if (!registered) return E_POINTER;
  *registered = record_->registered ? VARIANT_FALSE : VARIANT_TRUE;
  record_->registered = true;
  return S_OK;
}

}  // namespace qv::host
