/*
 * Wraps one face-group key and one condition index in a COM object that hands both out unchanged;
 * the factory sets the two fields once and they are const afterwards, so the getters can be called
 * in any order.
 */
#include "common/results/particle_face_group.h"

#include <utility>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/out_params.h"

namespace {

class CParticleFaceGroup final : public qv::ComObject<IParticleFaceGroup> {
 public:
  CParticleFaceGroup(std::wstring key, int32_t condition) : m_key(std::move(key)), m_condition(condition) {}
  HRESULT GetKey(BSTR* key) override { return qv::GiveText(key, m_key); }
  HRESULT GetConditionIndexes(std::vector<int32_t>* indexes) override {
    if (indexes == nullptr) return E_POINTER;
    *indexes = {m_condition};
    return S_OK;
  }

 private:
  const std::wstring m_key;
  const int32_t m_condition;
};

}  // namespace

IParticleFaceGroup* NewParticleFaceGroup(std::wstring key, int32_t condition) {
  return new CParticleFaceGroup(std::move(key), condition);
}
