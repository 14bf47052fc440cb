// Post bodies of the stand-in host.
#include "host/cad/host_post_body.h"

#include <string>

#include "host/cad/com_object.h"
#include "platform/com/bstr.h"

namespace qvhost {

namespace post_body {

HRESULT Entity(IHostModelerBody* body, IDispatch** entity) {
  if (!entity) return E_POINTER;
  *entity = nullptr;
  // A null body is not an error: the result is S_OK with a null entity, so callers must test the
  // pointer as well as the result.
  if (!body) return S_OK;
  // The reference that QueryInterface adds belongs to the caller, and its failure code is passed
  // on unchanged.
  return body->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(entity));
}

HRESULT Clone(IHostModelerBody* body, IPostBody** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  IHostModelerBody* duplicate = nullptr;
  // S_FALSE still passes SUCCEEDED, so a caller has to check the copy for null before using it.
  if (!body || FAILED(body->Copy(&duplicate)) || !duplicate) return S_FALSE;
  *copy = CreateRegionPostBody(duplicate);
  // The new post body has taken its own reference, so the one Copy returned must be dropped here
  // or the duplicate would leak.
  duplicate->Release();
  return *copy ? S_OK : S_FALSE;
}

HRESULT Kind(IHostModelerBody* body, LONG* value) {
  if (!value) return E_POINTER;
  // Unlike Entity and Clone, which null their output first, this leaves the value unwritten when
  // there is no body.
  if (!body) return kPostNoHostObject;
  return body->GetBodyType(value);
}

HRESULT TypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

}  // namespace post_body

namespace {

class CRegionPostBody final : public ComObject<IPostBody> {
 public:
  explicit CRegionPostBody(IHostModelerBody* body) : m_body(ComPtr<IHostModelerBody>::share(body)) {}

  HRESULT GetTypeInfoCount(UINT* count) override { return post_body::TypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT GetEntity(IDispatch** entity) override { return post_body::Entity(m_body.get(), entity); }
  HRESULT Clone(IPostBody** copy) override { return post_body::Clone(m_body.get(), copy); }
  HRESULT GetBodyLong(LONG* value) override { return post_body::Kind(m_body.get(), value); }
  // The region's faces have no face wrappers of their own in this host.
  HRESULT GetFaces(VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetId(BSTR id) override {
    m_id = qv::bstr_to_wstring(id);
    return S_OK;
  }

 protected:
  // The cast comes before the conversion to void* so that the address handed out is that of the
  // IPostBody base, which callers then use as an IPostEntity.
  void* find_extra_interface(REFIID iid) override {
    return iid == IID_IPostEntity ? static_cast<IPostBody*>(this) : nullptr;
  }

 private:
  ComPtr<IHostModelerBody> m_body;
  std::wstring m_id;
};

}  // namespace

IPostBody* CreateRegionPostBody(IHostModelerBody* body) {
  return body ? new CRegionPostBody(body) : nullptr;
}

}  // namespace qvhost
