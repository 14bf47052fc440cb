/*
 * Holds one drawable item of a model view and compiles it into an OpenGL display list. An item is
 * described by its kind together with copied points and vectors, or by a COM object that is given
 * to it or found by name in the project. Setters mostly just store data and mark the list as
 * stale; Show calls Render when the list is missing or stale, and Render records whatever DrawKind
 * issues for the kind. The list belongs to the view's OpenGL context, so deleting it needs a view
 * that still exists and whose context is current. Lifetime follows COM reference counting: Delete
 * empties the object and takes it out of the view's maps, and the last Release destroys it.
 */
#include "post/render/CVisualizationObject.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/gfx/gfx.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/post_automation.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/ModelView.h"

// Builds the name and the call entry of a dispatch method from one token, so the two cannot drift
// apart.
#define VOBJ_METHOD(name) {u## #name, qv::DispatchMethod<&IVisualizationObject::name>::invoke}

// Slots 8 to 16 and 18 (SetGeometry, SetFrame and get_Object take arrays
// or an identifier, which a dispatch caller cannot give).
const qv::DispatchEntry VisualizationObjectDispatch[10] = {
    VOBJ_METHOD(Show),
    VOBJ_METHOD(Hide),
    VOBJ_METHOD(get_Hidden),
    VOBJ_METHOD(get_Name),
    VOBJ_METHOD(Delete),
    VOBJ_METHOD(get_HasGeometry),
    VOBJ_METHOD(get_Kind),
    VOBJ_METHOD(put_Kind),
    VOBJ_METHOD(Render),
    VOBJ_METHOD(put_Object),
};

#undef VOBJ_METHOD

namespace {

// Kinds that take their item from the project by name while they render.
bool TakesProjectItem(int32_t kind) { return (kind >= 15 && kind <= 18) || (kind >= 24 && kind <= 30); }

// The allocator takes a 32-bit size, so larger requests are refused instead of being cut short.
// The caller frees the copy with m_free; null means it was not made.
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
  // The object holds its own reference to the item, which ReleaseItem gives back.
  if (m_item != nullptr) m_item->AddRef();
  PostObjectCreated();
}

CVisualizationObject::~CVisualizationObject() {
  ReleaseItem();
  // The document may have closed the view already, so it is looked up before its context or maps
  // are touched.
  if (ViewAlive()) {
    DeleteOwnList();
    // No reference is dropped for the map entry here, since the object is already being destroyed.
    RemoveFromMaps(false);
  }
  FreeGeometry();
  PostObjectDestroyed();
}

HRESULT CVisualizationObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // All three identifiers give the same pointer, as COM requires of IUnknown for one object.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVisualizationObject)
    *object = static_cast<IVisualizationObject*>(this);
  else
    *object = dual_interface(iid);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CVisualizationObject::Release() {
  // The count is returned from a local because the member is gone after delete.
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

// Without an item this answers E_NOINTERFACE, whereas get_Object answers S_OK with a null pointer.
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
  // DrawKind goes by this count to tell whether the vectors hold three full axes, so it is reset
  // together with them.
  m_vectorFloats = 0;
  m_nPoints = 0;
}

// Copies n points and n vectors of three floats each, so n = 4 takes 12 floats from either array.
// Arrays may be null and are then left out. With n below 1 the answer is S_FALSE and the old
// geometry stays.
HRESULT CVisualizationObject::SetGeometry(LONG n, float* points, float* vectors, float* colour, float scale) {
  if (n < 1) return S_FALSE;
  // The old arrays go before the new ones are copied, so the arguments must not point into this
  // object's own geometry.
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

// Takes twelve floats: an origin, then three axes that are scaled to unit length. An axis (0, 3,
// 4) has length 5 and becomes (0, 0.6, 0.8).
HRESULT CVisualizationObject::SetFrame(float* data, float size) {
  if (data == nullptr) return E_INVALIDARG;
  FreeGeometry();
  m_points = CopyFloats(data, 3);
  m_vectors = CopyFloats(data + 3, 9);
  m_vectorFloats = m_vectors != nullptr ? 9 : 0;
  // The frame counts as one point only if both copies were made; the drawing then finds either all
  // of it or nothing.
  m_nPoints = m_points != nullptr && m_vectors != nullptr ? 1 : 0;
  for (int axis = 0; m_vectors != nullptr && axis < 3; ++axis) {
    float* v = m_vectors + 3 * axis;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero axis stays zero rather than becoming not-a-number.
    if (length > 0.0f)
      for (int i = 0; i < 3; ++i) v[i] /= length;
  }
  std::fill(m_colour, m_colour + 3, 0.0f);
  // The kind is read here, so it has to be set before the frame. A size of 100 gives a scale of 5
  // for kind 19 and 9 for the others.
  m_scale = size * (m_kind == 19 ? 0.05f : 0.09f);
  return S_OK;
}

HRESULT CVisualizationObject::get_HasGeometry(VARIANT_BOOL* has) {
  if (has == nullptr) return E_POINTER;
  *has = 1;
  const bool both = m_points != nullptr && m_vectors != nullptr;
  // Kinds 0, 3, 19 and 20 need their copied arrays, and 5, 10 and 13 need the held item. For the
  // rest the question does not apply: S_FALSE comes back with the answer 1, so Render goes on and
  // DrawKind makes its own checks.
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
  // m_visible tells whether the kind has a list of its own, as put_Kind decides. Such kinds are
  // rendered only when the list is missing or stale; the others just get a redraw.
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
  // Kinds 13 and 21 get no list of their own; Render calls DrawKind for them without compiling.
  const bool ownList = kind != 13 && kind != 21;
  m_visible = ownList ? 1 : 0;
  m_needRebuild = ownList ? 1 : 0;
  return S_OK;
}

// --- the held object ---

void CVisualizationObject::ReleaseItem() {
  // The member is cleared before Release, so code that runs during the release cannot find the old
  // pointer here.
  if (m_item != nullptr) std::exchange(m_item, nullptr)->Release();
}

HRESULT CVisualizationObject::put_Object(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  // These kinds look up their item by name each time they render, so an item given here is refused
  // and the present state stays.
  if ((m_kind >= 15 && m_kind <= 18) || (m_kind >= 24 && m_kind <= 26)) return S_FALSE;
  // The new reference is taken first: if the same object is passed again, releasing the old one
  // could otherwise destroy it.
  object->AddRef();
  ReleaseItem();
  m_item = object;
  return S_OK;
}

HRESULT CVisualizationObject::get_Object(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Having no item is not an error here, so the caller must test the pointer as well as the
  // result.
  return m_item != nullptr ? m_item->QueryInterface(iid, out) : S_OK;
}

// --- the view ---

bool CVisualizationObject::ViewAlive() const {
  // The stored view pointer is only compared with the document's views and not followed, since it
  // may point to a view that has been closed.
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
  // If the context was current already, switched stays false and the caller leaves it current for
  // the code that set it.
  if (wglGetCurrentContext() == context) return true;
  if (!wglMakeCurrent(static_cast<HDC>(m_view->m_glDeviceContext), context)) return false;
  *switched = true;
  return true;
}

void CVisualizationObject::DeleteOwnList() {
  if (m_list == 0) return;
  m_hidden = 1;
  bool switched = false;
  // A list can be deleted only in the context that holds it. If that cannot be made current,
  // m_list keeps its number.
  if (MakeViewCurrent(&switched)) {
    glDeleteLists(m_list, 1);
    m_list = 0;
    if (switched) wglMakeCurrent(nullptr, nullptr);
  }
}

// Looks in the scene map first and then in the overlay map. The entry must be this very object and
// not just have its name, or another object stored under the same name would be removed.
void CVisualizationObject::RemoveFromMaps(bool releaseMapReference) {
  CMapStringToVisObject* map = &m_view->m_sceneObjects;
  CVisualizationObject** entry = map->Lookup(m_name);
  if (entry == nullptr || *entry != this) {
    map = &m_view->m_overlayObjects;
    entry = map->Lookup(m_name);
  }
  if (entry == nullptr || *entry != this) return;
  map->RemoveKey(m_name);
  // Gives back the reference held for the map. With a count of 2 it drops to 1; at 1 it is left
  // alone, because Release would destroy the object while Delete is still working on it.
  if (releaseMapReference && m_references > 1) Release();
}

// Empties the object without destroying it: callers that hold a reference can go on using it until
// they release it.
HRESULT CVisualizationObject::Delete() {
  const bool alive = ViewAlive();
  if (m_list != 0) {
    m_hidden = 1;
    // The list goes before the geometry and the map entry, while the view is known to exist.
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
  // The reference returned by GetNamedItem is taken over as it is, with no further AddRef;
  // ReleaseItem gives it back.
  m_item = item;
  return m_item != nullptr;
}

// Compiles the drawing into a new display list for the view, or draws directly for kinds without a
// list. The stale mark is set first and cleared only after a successful compile, so a failed
// attempt is repeated by the next Show.
HRESULT CVisualizationObject::Render() {
  m_needRebuild = 1;
  VARIANT_BOOL has = 0;
  get_HasGeometry(&has);
  if (has == 0) return E_FAIL;
  if (m_view == nullptr || m_view->m_glDeviceContext == nullptr || m_view->m_glContext == nullptr) return S_FALSE;
  if (m_doc != nullptr) {
    // The drawing sizes are fractions of the model size and the box diagonal, so both must be
    // known before DrawKind runs.
    if (m_doc->m_modelSize == 0.0) m_doc->UpdateModelSize();
    // Written as a negated comparison so that a diagonal that is not a number is computed again
    // too.
    if (!(m_doc->m_boxDiagonal > 2.220446e-16f)) m_doc->ComputeDisplayScales();
  }
  bool ok = !TakesProjectItem(m_kind) || HeldItemLookup();
  bool switched = false;
  if (ok && m_visible != 0 && MakeViewCurrent(&switched)) {
    // The old list is deleted only now, with the view's context current.
    if (m_list != 0) glDeleteLists(m_list, 1);
    m_list = glGenLists(1);
    if (m_list == 0) {
      if (m_doc != nullptr) m_doc->Journal("CVisualizationObject::Render glGenLists Failed\n");
    } else {
      // GL_COMPILE records the commands without showing anything; the view draws the list later.
      glNewList(m_list, GL_COMPILE);
      ok = DrawKind();
      glEndList();
      if (!ok) {
        // A drawing that failed may have recorded part of its commands, so the list is thrown away
        // and 0 marks that there is none.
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
  // Items found by name are held only while rendering, so the object does not keep project items
  // alive in between.
  if (TakesProjectItem(m_kind)) ReleaseItem();
  return ok ? S_OK : E_FAIL;
}

// --- the drawing of each kind ---

namespace {

void NotAvailable(int32_t kind, const char* drawing) {
  PostJournal("CVisualizationObject::Render: %s (kind %d) is not available in this build\n", drawing,
              static_cast<int>(kind));
}

}  // namespace

// The symbol sets of the held item (kinds 15-17 and 24-29), from the plot
// geometry's collectors.
bool CVisualizationObject::CollectSets(CArrowSetList* sets) {
  if (m_doc == nullptr) return false;
  switch (m_kind) {
    case 17: return m_doc->LoadDomainFaceArrows(this, sets) != 0;
    case 25: return m_doc->LoadFaceArrows(this, sets) != 0;
    case 15: case 16: case 24: case 26: case 27: case 28: case 29: return m_doc->LoadBC4(this, sets) != 0;
    default: return false;
  }
}

bool CVisualizationObject::DrawSets() {
  CArrowSetList sets;
  bool drawn = CollectSets(&sets);
  if (drawn) {
    switch (m_kind) {
      case 17: drawn = DrawNeedleSymbols(&sets); break;
      case 24: case 25: drawn = DrawSymbolSets(&sets, 18, nullptr); break;
      case 26: drawn = DrawSymbolSets(&sets, 17, nullptr); break;
      case 27: {
        // Only the first set is used, and one arrow glyph is drawn from the start of its arrays.
        // With a model size of 10 the glyph size is 1.5.
        const ArrowSet* first = sets.empty() ? nullptr : sets.front();
        const float green[3] = {0.0f, 1.0f, 0.0f};
        drawn = first != nullptr && first->count > 0 &&
                DrawDirectionGlyph(first->positions, first->directions, ModelSize() * 0.15f, green);
        break;
      }
      case 28: drawn = DrawSymbolSets(&sets, 21, nullptr); break;
      case 29:
        drawn = DrawSymbolSets(&sets, 19, nullptr);
        // The call stands before the old result on purpose: the other way round, a successful
        // first symbol would skip the second one. Either of them is enough for success.
        drawn = DrawSymbolSets(&sets, 20, nullptr) || drawn;
        break;
      default:
        NotAvailable(m_kind, "COpenGL::DrawConditionSymbols");
        drawn = false;
        break;
    }
  }
  // The sets are cleared on every path, since a collector may have added some before it failed.
  ClearGeomList(&sets);
  return drawn;
}

float CVisualizationObject::ModelSize() const {
  return m_doc != nullptr ? static_cast<float>(m_doc->m_modelSize) : 0.0f;
}

bool CVisualizationObject::DrawKind() {
  // A scale of 0 or less counts as 1. For kind 3 and a model size of 10, scale 0 gives a glyph of
  // 1.5 and scale 2 one of 3. Kinds 19, 20 and 22 use m_scale directly.
  const float factor = m_scale > 0.0f ? m_scale : 1.0f;
  const bool both = m_nPoints >= 1 && m_points != nullptr && m_vectors != nullptr;
  switch (m_kind) {
    case 0: return both && DrawSymbolSet(m_nPoints, m_points, m_vectors, nullptr, ModelSize() * 0.03f * factor, 1);
    case 3: return both && DrawDirectionGlyph(m_points, m_vectors, ModelSize() * 0.15f * factor, m_colour);
    case 4:
      if (m_view == nullptr) return false;
      // The colour bar belongs to the view; its captions are built first because Draw puts them on
      // the screen.
      m_view->m_colorBar.BuildCaptions(m_view, m_doc);
      return m_view->m_colorBar.Draw(m_view, m_doc, m_view->m_viewport.data(), m_view->BitmapGlyphBase());
    case 19:
    case 20:
      // A triad needs its three axes.
      if (both && m_vectorFloats >= 9) DrawTriad(m_vectors, m_scale, m_kind == 19 ? 0 : 1);
      // Reports success even when there were no axes to draw; Render then keeps an empty list.
      return true;
    case 22:
      // get_HasGeometry does not check this kind, so the vectors are tested here. A diagonal of 50
      // and a scale of 2 give a size of 4.
      return m_vectors != nullptr && m_doc != nullptr &&
             DrawAxisSwirlGlyph(m_doc, m_vectors, m_doc->m_boxDiagonal * m_scale * 0.04f);
    case 23: return m_doc != nullptr && DrawFaceSwirlGlyphs(m_doc, m_doc->m_boxDiagonal * 0.08f);
    case 15: case 16: case 17: case 24: case 25: case 26: case 27: case 28: case 29: return DrawSets();
    case 5: case 6: case 7: case 8: NotAvailable(m_kind, "COpenGL::DrawPlaneObject"); return false;
    case 10: NotAvailable(m_kind, "COpenGL::DrawPlotObject"); return false;
    case 13: NotAvailable(m_kind, "COpenGL::DrawPointSequence"); return false;
    case 18: NotAvailable(m_kind, "COpenGL::DrawNamedEntity"); return false;
    case 31: NotAvailable(m_kind, "the component's turning glyph"); return false;
    default: return false;  // 1, 2, 9, 11, 12, 14, 21 and 30 draw nothing
  }
}
