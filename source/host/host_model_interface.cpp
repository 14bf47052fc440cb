// The stand-in host's model interface; see host_model_interface.h.
#include "host/host_model_interface.h"

#include "platform/com/safearray.h"

namespace qvhost {
namespace {

// Answers face and body queries from a shared CHostModel, which it keeps alive for as long as it
// exists. ResolveFace turns a face identifier into a one-element array, and the identifier in it
// can be passed to GetBodyKey to get the index of the owning body. The object holds no other
// state, so calls may come in any order.
class CHostModelInterface final : public qv::ComObject<IQVHostModel> {
 public:
  explicit CHostModelInterface(std::shared_ptr<CHostModel> model) : m_model(std::move(model)) {}

  HRESULT ResolveFace(int32_t faceId, VARIANT* referenceFaces, int16_t* known) override {
    if (referenceFaces == nullptr || known == nullptr) return E_POINTER;
    VariantInit(referenceFaces);
    *known = 0;
    const int32_t index = m_model->FaceIndexOfId(faceId);
    // An unknown or non-positive identifier is not an error: the caller gets S_OK, an empty
    // variant and known = 0.
    if (index < 0 || faceId <= 0) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    if (array == nullptr) return E_OUTOFMEMORY;
    const LONG at = 0;
    SafeArrayPutElement(array, &at, &faceId);
    V_VT(referenceFaces) = VT_ARRAY | VT_I4;
    // The variant now owns the array, so the caller releases it with VariantClear.
    V_ARRAY(referenceFaces) = array;
    *known = 1;
    return S_OK;
  }

  HRESULT GetBodyCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_model->Bodies().size());
    return S_OK;
  }

  // Every face of this host resolves into reference faces, so no face is
  // handed on as face parts.
  HRESULT GetFaceParts(IUnknown*, IUnknown*, int32_t, VARIANT* first, VARIANT* second) override {
    if (first == nullptr || second == nullptr) return E_POINTER;
    VariantInit(first);
    VariantInit(second);
    return S_OK;
  }

  HRESULT GetBodyKey(int32_t referenceFace, int32_t* key) override {
    if (key == nullptr) return E_POINTER;
    // A non-positive identifier skips the lookup and counts as unknown, which here is an error
    // that leaves *key untouched.
    const int32_t index = referenceFace > 0 ? m_model->FaceIndexOfId(referenceFace) : -1;
    if (index < 0) return E_INVALIDARG;
    *key = m_model->FaceAt(index).body;
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
};

}  // namespace

IQVHostModel* CreateHostModelInterface(const std::shared_ptr<CHostModel>& model) {
  return model ? new CHostModelInterface(model) : nullptr;
}

}  // namespace qvhost
