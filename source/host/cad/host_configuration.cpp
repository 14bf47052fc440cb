/*
 * Answers the configuration's name as a new BSTR, and a request for its root component with a null
 * pointer and S_FALSE, not an error.
 */
#include "host/cad/host_configuration.h"

#include <utility>

namespace qv::host {

HostConfiguration::HostConfiguration(std::string name) : name_(std::move(name)) {}

HRESULT HostConfiguration::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = new_bstr(name_);
  return S_OK;
}

HRESULT HostConfiguration::GetRootComponent(IHostComponent** root) {
  if (!root) return E_POINTER;
  *root = nullptr;
  return S_FALSE;
}

}  // namespace qv::host
