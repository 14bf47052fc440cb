#include "post/render/CVisualizationObject.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/gfx/gfx.h"
#include "post/document/cdoc.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"

#define VOBJ_METHOD(name) {u## #name, qv::DispatchMethod<&IVisualizationObject::name>::invoke}

const qv::DispatchEntry VisualizationObjectDispatch[10] = {
    VOBJ_METHOD(Show),    VOBJ_METHOD(Hide),      VOBJ_METHOD(get_Hidden),      VOBJ_METHOD(get_Name),
    VOBJ_METHOD(Delete),  VOBJ_METHOD(get_HasGeometry), VOBJ_METHOD(get_Kind), VOBJ_METHOD(put_Kind),
    VOBJ_METHOD(Render),  VOBJ_METHOD(put_Object),
};

#undef VOBJ_METHOD

namespace {

// Kinds that take their item from the project by name while they render.
bool TakesProjectItem(int32_t kind) { return (kind >= 15 && kind <= 18) || (kind >= 24 && kind <= 30); }

float* CopyFloats(const float* source, size_t count) {
  if (count * sizeof(float) > UINT32_MAX) return nullptr;
  auto* copy = static_cast<float*>(m_malloc(static_cast<uint32_t>(count * sizeof(float)), 0));
  if (copy != nullptr) std::memcpy(copy, source, count * sizeof(float));
  return copy;
}

}  // namespace

// --- construction and identity ---

CVisualizationObject::CVisualizationObject(const std::wstring& name, CDoc* doc, CModelView* view)
    : m_name(name), m_doc(doc), m_view(view) {
  PostObjectCreated();
}

CVisualizationObject::CVisualizationObject(int32_t kind, IUnknown* item) : m_kind(kind), m_item(item) {
  if (m_item != nullptr) m_item->AddRef();
  PostObjectCreated();
}

CVisualizationObject::~CVisualizationObject() {
  ReleaseItem();
  if (ViewAlive()) {
    DeleteOwnList();
    RemoveFromMaps(false);
  }
  FreeGeometry();
  PostObjectDestroyed();
}

HRESULT CVisualizationObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVisualizationObject)
    *object = static_cast<IVisualizationObject*>(this);
  else
    *object = dual_interface(iid);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CVisualizationObject::Release() {
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT CVisualizationObject::QueryItemInterface(REFIID iid, void** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return m_item != nullptr ? m_item->QueryInterface(iid, out) : E_NOINTERFACE;
}

void CVisualizationObject::SetView(CModelView* view) {
  m_view = view;
  m_needRebuild = 1;
}

// --- geometry ---

void CVisualizationObject::FreeGeometry() {
  m_free(&m_points);
  m_free(&m_vectors);
  m_vectorFloats = 0;
  m_nPoints = 0;
}

HRESULT CVisualizationObject::SetGeometry(LONG n, float* points, float* vectors, float* colour, float scale) {
  if (n < 1) return S_FALSE;
  FreeGeometry();
  m_nPoints = n;
  const size_t floats = static_cast<size_t>(n) * 3;
  if (points != nullptr) m_points = CopyFloats(points, floats);
  if (vectors != nullptr) m_vectors = CopyFloats(vectors, floats);
  if (m_vectors != nullptr) m_vectorFloats = static_cast<uint32_t>(floats);
  if (colour != nullptr) std::copy(colour, colour + 3, m_colour);
  m_needRebuild = 1;
  m_scale = scale;
  return S_OK;
}

HRESULT CVisualizationObject::SetFrame(float* data, float size) {
  if (data == nullptr) return E_INVALIDARG;
  FreeGeometry();
  m_points = CopyFloats(data, 3);
  m_vectors = CopyFloats(data + 3, 9);
  m_vectorFloats = m_vectors != nullptr ? 9 : 0;
  m_nPoints = m_points != nullptr && m_vectors != nullptr ? 1 : 0;
  for (int axis = 0; m_vectors != nullptr && axis < 3; ++axis) {
    float* v = m_vectors + 3 * axis;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero axis stays zero rather than becoming not-a-number.
    if (length > 0.0f)
      for (int i = 0; i < 3; ++i) v[i] /= length;
  }
  std::fill(m_colour, m_colour + 3, 0.0f);
  m_scale = size * (m_kind == 19 ? 0.05f : 0.09f);
  return S_OK;
}

HRESULT CVisualizationObject::get_HasGeometry(VARIANT_BOOL* has) {
  if (has == nullptr) return E_POINTER;
  *has = 1;
  const bool both = m_points != nullptr && m_vectors != nullptr;
  switch (m_kind) {
    case 0:
    case 19:
    case 20: *has = m_nPoints >= 1 && both ? 1 : 0; return S_OK;
    case 3: *has = both ? 1 : 0; return S_OK;
    case 5:
    case 10:
    case 13: *has = m_item != nullptr ? 1 : 0; return S_OK;
    default: return S_FALSE;
  }
}

// --- state ---

HRESULT CVisualizationObject::Show() {
  m_hidden = 0;
  if (m_visible != 0 && (m_list == 0 || m_needRebuild != 0)) {
    const HRESULT hr = Render();
    if (hr != S_OK) return hr;
  }
  if (m_doc != nullptr) m_doc->m_scene.RedrawHostView();
  return S_OK;
}

HRESULT CVisualizationObject::Hide() {
  m_hidden = 1;
  if (m_doc != nullptr) m_doc->m_scene.RedrawHostView();
  return S_OK;
}

HRESULT CVisualizationObject::get_Hidden(VARIANT_BOOL* hidden) {
  if (hidden == nullptr) return E_POINTER;
  *hidden = m_hidden != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CVisualizationObject::get_Name(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (m_name.empty()) return S_FALSE;
  *name = qv::bstr_from_wstring(m_name);
  return S_OK;
}

HRESULT CVisualizationObject::get_Kind(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = m_kind;
  return S_OK;
}

HRESULT CVisualizationObject::put_Kind(LONG kind) {
  m_kind = kind;
  const bool ownList = kind != 13 && kind != 21;
  m_visible = ownList ? 1 : 0;
  m_needRebuild = ownList ? 1 : 0;
  return S_OK;
}

// --- the held object ---

void CVisualizationObject::ReleaseItem() {
  if (m_item != nullptr) std::exchange(m_item, nullptr)->Release();
}

HRESULT CVisualizationObject::put_Object(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  if ((m_kind >= 15 && m_kind <= 18) || (m_kind >= 24 && m_kind <= 26)) return S_FALSE;
  object->AddRef();
  ReleaseItem();
  m_item = object;
  return S_OK;
}

HRESULT CVisualizationObject::get_Object(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return m_item != nullptr ? m_item->QueryInterface(iid, out) : S_OK;
}

// --- the view ---

bool CVisualizationObject::ViewAlive() const {
  if (m_doc == nullptr || m_view == nullptr) return false;
  const std::vector<CModelView*> views = m_doc->GetViews();
  return std::find(views.begin(), views.end(), m_view) != views.end();
}

// Makes the view's context current unless it is; `switched` tells
// whether the caller must release it.
bool CVisualizationObject::MakeViewCurrent(bool* switched) const {
  *switched = false;
  auto* context = static_cast<HGLRC>(m_view->m_glContext);
  if (context == nullptr) return false;
  if (wglGetCurrentContext() == context) return true;
  if (!wglMakeCurrent(static_cast<HDC>(m_view->m_glDeviceContext), context)) return false;
  *switched = true;
  return true;
}

void CVisualizationObject::DeleteOwnList() {
  if (m_list == 0) return;
  m_hidden = 1;
  bool switched = false;
  if (MakeViewCurrent(&switched)) {
    glDeleteLists(m_list, 1);
    m_list = 0;
    if (switched) wglMakeCurrent(nullptr, nullptr);
  }
}

void CVisualizationObject::RemoveFromMaps(bool releaseMapReference) {
  CMapStringToVisObject* map = &m_view->m_sceneObjects;
  CVisualizationObject** entry = map->Lookup(m_name);
  if (entry == nullptr || *entry != this) {
    map = &m_view->m_overlayObjects;
    entry = map->Lookup(m_name);
  }
  if (entry == nullptr || *entry != this) return;
  map->RemoveKey(m_name);
  if (releaseMapReference && m_references > 1) Release();
}

HRESULT CVisualizationObject::Delete() {
  const bool alive = ViewAlive();
  if (m_list != 0) {
    m_hidden = 1;
    if (alive) DeleteOwnList();
  }
  if (alive) RemoveFromMaps(true);
  FreeGeometry();
  m_scale = 0.0f;
  m_needRebuild = 0;
  return S_OK;
}

// --- rendering ---

bool CVisualizationObject::HeldItemLookup() {
  ReleaseItem();
  IQVProject* project = m_doc != nullptr ? m_doc->GetProjectInterface() : nullptr;
  if (project == nullptr) return false;
  IUnknown* item = nullptr;
  if (FAILED(project->GetNamedItem(m_name, &item))) return false;
  m_item = item;
  return m_item != nullptr;
}

HRESULT CVisualizationObject::Render() {
  m_needRebuild = 1;
  VARIANT_BOOL has = 0;
  get_HasGeometry(&has);
  if (has == 0) return E_FAIL;
  if (m_view == nullptr || m_view->m_glDeviceContext == nullptr || m_view->m_glContext == nullptr) return S_FALSE;
  if (m_doc != nullptr) {
    if (m_doc->m_modelSize == 0.0) m_doc->UpdateModelSize();
    if (!(m_doc->m_boxDiagonal > 2.220446e-16f)) m_doc->ComputeDisplayScales();
  }
  bool ok = !TakesProjectItem(m_kind) || HeldItemLookup();
  bool switched = false;
  if (ok && m_visible != 0 && MakeViewCurrent(&switched)) {
    if (m_list != 0) glDeleteLists(m_list, 1);
    m_list = glGenLists(1);
    if (m_list == 0) {
      if (m_doc != nullptr) m_doc->Journal("CVisualizationObject::Render glGenLists Failed\n");
    } else {
      glNewList(m_list, GL_COMPILE);
      ok = DrawKind();
      glEndList();
      if (!ok) {
        glDeleteLists(m_list, 1);
        m_list = 0;
      } else {
        m_needRebuild = 0;
      }
    }
    if (switched) wglMakeCurrent(nullptr, nullptr);
  } else if (ok && m_visible == 0) {
    ok = DrawKind();
  }
  if (TakesProjectItem(m_kind)) ReleaseItem();
  return ok ? S_OK : E_FAIL;
}

// --- the drawing of each kind ---

bool CVisualizationObject::DrawKind() {
  switch (m_kind) {
    default: return false;
  }
}
