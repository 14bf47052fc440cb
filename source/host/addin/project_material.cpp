// The add-in's material condition (see project_material.h).
#include "host/addin/project_material.h"

#include <cstring>

#include "platform/com/safearray.h"

namespace qvhost {

namespace {

// Serves a material's constant directions and three weights through a COM interface. The factory
// copies the material into a condition object, and the object answers from that copy, so no call
// changes what a later one returns. Direction values go out as newly created safe arrays that the
// receiving VARIANT then owns; its old content is overwritten without being cleared, so it must
// hold nothing that needs freeing.
HRESULT put_array(VARIANT* v, VARTYPE type, const void* data, size_t count, size_t width) {
  if (v == nullptr) return E_POINTER;
  SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  if (a == nullptr) return E_OUTOFMEMORY;
  if (count > 0) std::memcpy(a->pvData, data, count * width);
  V_VT(v) = VT_ARRAY | type;
  V_ARRAY(v) = a;
  return S_OK;
}

class CMaterialCondition : public qv::ComObject<IQVMaterialCondition> {
 public:
  explicit CMaterialCondition(const SMaterial& m) : m_material(m) {}

  HRESULT GetVarying(int16_t* varying) override {
    if (varying == nullptr) return E_POINTER;
    *varying = 0;  // the project gives constant directions only
    return S_OK;
  }
  HRESULT InitDirectionData(IQVProject*, int32_t* count, double* w1, double* w2, double* w3,
                            int16_t* success) override {
    if (!count || !w1 || !w2 || !w3 || !success) return E_POINTER;
    *count = static_cast<int32_t>(m_material.directions.size() / 3);
    *w1 = m_material.weights[0];
    *w2 = m_material.weights[1];
    *w3 = m_material.weights[2];
    *success = 1;
    return S_OK;
  }
  HRESULT EndDirectionData() override { return S_OK; }
  HRESULT EvaluateDirections(const VARIANT&, int32_t, VARIANT* directions, VARIANT* status,
                             int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    const uint8_t valid = 1;
    const std::vector<double>& d = m_material.directions;
    HRESULT hr = put_array(directions, VT_R8, d.data(), d.size(), sizeof(double));
    // A single status byte stands for the whole set, and it is made only once the direction array
    // exists.
    if (SUCCEEDED(hr)) hr = put_array(status, VT_UI1, &valid, 1, 1);
    *count = static_cast<int32_t>(d.size());
    return hr;
  }

 private:
  SMaterial m_material;
};

}  // namespace

IQVMaterialCondition* CreateMaterialCondition(const SMaterial& material) {
  return material.directions.empty() ? nullptr : new CMaterialCondition(material);
}

}  // namespace qvhost
