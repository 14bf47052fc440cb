// A host project that hands out the given subdomain keys (16 bytes each),
// optionally claiming another count than it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "services/fake_host.h"

namespace meshtest {

class KeyProject : public fake::Project {
 public:
  KeyProject() : fake::Project(nullptr) {}
  std::vector<uint8_t> keys;
  int32_t claimed = -1;  // the count the host claims; -1: the true count
  HRESULT GetSubdomainKeys(std::vector<uint8_t>* records, int32_t* count) override {
    *records = keys;
    *count = claimed >= 0 ? claimed : static_cast<int32_t>(keys.size() / 16);
    return S_OK;
  }
};

}  // namespace meshtest
