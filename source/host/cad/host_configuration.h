// A configuration of a stand-in document: a name over the document's one
// model.
#pragma once

#include <string>

#include "host/cad/host_event_object.h"
#include "hostapi/IHostConfiguration.h"

namespace qv::host {

class HostConfiguration final : public HostEventObject<IHostConfiguration> {
 public:
  explicit HostConfiguration(std::string name);

  HRESULT GetName(BSTR* name) override;                    // slot 9
  HRESULT GetRootComponent(IHostComponent** root) override;  // none: the stand-in has no components

  const std::string& name() const { return name_; }  // UTF-8

 private:
  std::string name_;
};

}  // namespace qv::host
