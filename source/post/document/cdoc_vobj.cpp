// The document's visualization objects by name (IPostDoc slots 49 and
// 163): the current view's scene object or overlay object of that name,
// made when the view has none. The view's map keeps the first reference,
// the caller gets one of its own. The colour bar's overlay object (slot
// 211) and the particle parameters copied from the results library.
#include <utility>

#include "common/runtime/qvutil_msg.h"
#include "post/core/FieldLink.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"
#include "viewer/paths/ptk_parameters.h"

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

// Slot 211: the colour bar's own overlay object, registered under the
// bar's identifier, is rendered when the current view has one.
HRESULT CDoc::RenderColorBarObject() {
  CModelView* view = GetModelView();
  if (view == nullptr) return S_OK;
  CVisualizationObject** found = view->m_overlayObjects.Lookup(view->m_colorBar.identifier);
  if (found != nullptr && *found != nullptr) (*found)->Render();
  return S_OK;
}

// The library's particle parameter table, every record up to the one
// without a name; the document's arrays take as many as the table holds.
int CDoc::LoadParticleParameters() {
  m_particleParameters.clear();
  m_particleParameterCount = 0;
  const PTK_PARAMETER* table =
      m_fieldLink != nullptr && m_fieldLink->get_PTK_PARAMETERS != nullptr ? m_fieldLink->get_PTK_PARAMETERS() : nullptr;
  for (const PTK_PARAMETER* row = table; row != nullptr && row->name != nullptr; ++row) {
    SParticleParameter p;
    p.unitCategory = row->unitKind;
    p.flags = static_cast<int32_t>(row->flags);
    p.name = row->name;
    p.shortName = row->shortName != nullptr ? row->shortName : L"";
    p.identifier = row->guid != nullptr ? row->guid : L"";
    m_particleParameters.push_back(std::move(p));
  }
  m_particleParameterCount = static_cast<int32_t>(m_particleParameters.size());
  return 1;
}
