#include "post/render/CVisualizationObject.h"

CVisualizationObject::CVisualizationObject(int32_t kind, IUnknown* item) : m_kind(kind), m_item(item) {
  if (m_item) m_item->AddRef();
}

CVisualizationObject::~CVisualizationObject() {
  if (m_item) m_item->Release();
}

HRESULT CVisualizationObject::QueryItemInterface(REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  return m_item ? m_item->QueryInterface(iid, out) : E_NOINTERFACE;
}
