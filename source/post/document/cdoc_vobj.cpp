// The document's visualization objects by name (IPostDoc slots 49 and
// 163): the current view's scene object or overlay object of that name,
// made when the view has none. The view's map keeps the first reference,
// the caller gets one of its own.
#include "common/runtime/qvutil_msg.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"

namespace {

HRESULT NamedObject(CDoc* doc, BSTR name, IVisualizationObject** object, bool overlay) {
  if (object == nullptr) return E_POINTER;
  CModelView* view = doc->GetModelView();
  if (view == nullptr) return S_FALSE;
  std::wstring key = qv::bstr_to_wstring(name);
  // An unnamed object is named by a new identifier; without one it keeps
  // the empty name.
  if (key.empty() && CComponent::CreateUuid(key) == 0) MessageBoxFW(L"Can't create UUID");
  CVisualizationObject* found = view->GetVisualizationObject(key, overlay);
  found->QueryInterface(IID_IVisualizationObject, reinterpret_cast<void**>(object));
  found->Release();
  return S_OK;
}

}  // namespace

HRESULT CDoc::GetSceneObject(BSTR name, IVisualizationObject** object) {  // slot 49
  return NamedObject(this, name, object, false);
}

HRESULT CDoc::GetOverlayObject(BSTR name, IVisualizationObject** object) {  // slot 163
  return NamedObject(this, name, object, true);
}
