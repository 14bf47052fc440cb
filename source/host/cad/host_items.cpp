// Model items of the stand-in host; see host_items.h.
#include "host/cad/host_items.h"

#include "host/cad/host_body.h"
#include "platform/com/safearray.h"

namespace qvhost {

HRESULT BodiesOfItem(const std::shared_ptr<CHostModel>& model, int32_t id, int32_t, VARIANT* bodies) {
  if (bodies == nullptr) return E_POINTER;
  // Cleared before the checks below, so each later return, including the error paths, leaves the
  // caller an empty VARIANT.
  VariantInit(bodies);
  if (!model || id < 0 || id >= static_cast<int32_t>(model->Bodies().size())) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  if (array == nullptr) return E_OUTOFMEMORY;
  IHostBody* body = CreateHostBody(model, id);
  const LONG first = 0;
  const HRESULT hr = SafeArrayPutElement(array, &first, static_cast<IUnknown*>(body));
  // The array holds its own reference to a stored element, so the one from creation is dropped
  // here whether or not the store succeeded.
  body->Release();
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  V_VT(bodies) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(bodies) = array;
  return S_OK;
}

}  // namespace qvhost
