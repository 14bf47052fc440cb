// Attribute definitions of the stand-in host: what an add-in defined,
// with its parameters, kept as records for the post command's JSON
// (`attribute_defs`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_event_object.h"
#include "hostapi/IHostAttributeDef.h"

namespace qv::host {

struct AttributeParamRecord {
  std::string name;  // UTF-8
  LONG type = kHostAttrParamNumber;
  double default_value = 0.0;
  LONG options = 0;
};

struct AttributeDefRecord {
  std::string name;  // UTF-8
  std::vector<AttributeParamRecord> params;  // in the order added
  bool registered = false;
};

class HostAttributeDef final : public HostEventObject<IHostAttributeDef> {
 public:
  explicit HostAttributeDef(std::shared_ptr<AttributeDefRecord> record);

  HRESULT AddParameter(BSTR name, LONG type, double defaultValue, LONG options,
                       VARIANT_BOOL* added) override;            // slot 9
  HRESULT Register(VARIANT_BOOL* registered) override;  // slot 13

  const AttributeDefRecord& record() const { return *record_; }

 private:
  std::shared_ptr<AttributeDefRecord> record_;  // shared with the application's list
};

}  // namespace qv::host
