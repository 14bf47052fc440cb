/*
 * Hands out tessellated host geometry as VARIANT arrays by two separate paths. TessellateBodies
 * and TessellateEdge fill m_buffer, which GetTriangles and GetEdgePoints then read; both share the
 * count nX, so each getter must follow its own tessellation. The face-by-face path reads
 * m_faceMap, which only a face count request builds, so that request must come before the per-face
 * triangle calls. Normal options must be set before the data is built, because the getters size
 * the normals by the current options.
 */
#include "post/tasks/CPostTessellation.h"

#include <cstring>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "post/geometry/Component.h"
#include "post/tasks/CPostFace.h"
#include "postapi/IPostEntity.h"
#include "postapi/IPostFace.h"

namespace {

// A one-dimensional array from 0 of `count` values into `out`; a count of
// 0 leaves `out` as it is.
template <class T>
HRESULT ToVariant(const T* values, int64_t count, VARTYPE type, VARIANT* out) {
  if (count <= 0) return S_OK;
  if (!values) return E_POINTER;
  // The array's element count is a 32-bit ULONG, so a larger count would be cut off by the cast
  // below.
  if (count > UINT32_MAX) return E_OUTOFMEMORY;
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (SafeArrayAccessData(array, &data) != S_OK) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  // The copy is raw, so T must have the size of the VARTYPE's element: float goes with VT_R4 and
  // double with VT_R8.
  std::memcpy(data, values, static_cast<size_t>(count) * sizeof(T));
  SafeArrayUnaccessData(array);
  // From here the VARIANT owns the array, and whoever receives it has to clear it.
  out->vt = static_cast<VARTYPE>(VT_ARRAY | type);
  out->parray = array;
  return S_OK;
}

// The host body behind an automation item: its slot 7 entity, asked for the
// host body interface. One reference, or null.
IHostModelerBody* BodyOfItem(IDispatch* item) {
  if (!item) return nullptr;
  qv::ComPtr<IPostEntity> entityItem;
  if (item->QueryInterface(IID_IPostEntity, reinterpret_cast<void**>(entityItem.out())) != S_OK || !entityItem)
    return nullptr;
  qv::ComPtr<IDispatch> entity;
  if (entityItem->GetEntity(entity.out()) != S_OK || !entity) return nullptr;
  IHostModelerBody* body = nullptr;
  if (entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&body)) != S_OK) return nullptr;
  return body;
}

}  // namespace

CPostTessellation::CPostTessellation() { refCount = 0; }

CPostTessellation::~CPostTessellation() {
  m_bodies.RemoveAll();
  m_faceMap.clear();
}

CPostTessellation* CPostTessellation::CreateForBodies(CComponent* owner, IHostModelerBody* const* bodies,
                                                       int32_t count) {
  auto* object = new CPostObject<CPostTessellation, IPostTessellation>();
  object->m_owner = owner;
  for (int32_t i = 0; i < count; ++i) object->m_bodies.AddTailPointer(bodies[i]);
  return object;
}

CPostTessellation* CPostTessellation::CreateForEdge(CComponent* owner, IHostEdge* edge) {
  auto* object = new CPostObject<CPostTessellation, IPostTessellation>();
  object->m_owner = owner;
  object->m_edge = edge;
  return object;
}

HRESULT CPostTessellation::TessellateBodies(LONG* count) {
  if (!count) return E_POINTER;
  // The stored options are translated into the buffer's own switches on every run, so a change
  // made by SetNormalOptions takes effect at the next call.
  m_buffer.normalsSwitch = m_normalsRequest != 0 ? CTessData::kComputeNormals : 1;
  m_buffer.normalLayout = m_normalValues != 3 ? 1 : 0;
  // On failure the caller's count is left unwritten.
  if (!m_owner || !m_owner->GetBodyListGeometry2(m_bodies, &m_buffer, m_flip)) return S_FALSE;
  *count = m_buffer.nX / 3;
  return S_OK;
}

// Only records the options. Face lists that are already built keep the normals they were built
// with, since BuildFaceMap does not run again.
HRESULT CPostTessellation::SetNormalOptions(VARIANT_BOOL normals, VARIANT_BOOL perTriangle) {
  m_normalsRequest = normals != 0 ? 1 : 0;
  // This is the number of normal floats per vertex. For two triangles, nX is 6: per-vertex normals
  // take 6 * 3 = 18 floats, per-triangle normals 6 * 1 = 6, which is three for each triangle.
  m_normalValues = perTriangle != 0 ? 1 : 3;
  return S_OK;
}

HRESULT CPostTessellation::SetReserved(LONG) { return S_OK; }

HRESULT CPostTessellation::TessellateEdge(LONG* count) {
  if (!count) return E_POINTER;
  // Cleared first, so that after a failure GetEdgePoints answers S_FALSE instead of handing out
  // older points.
  m_buffer.nX = 0;
  double* points = nullptr;
  int32_t n = 0;
  double length = 0.0;
  if (!CComponent::GetEdgePolylineDefault(m_edge, &points, &n, &length)) return S_FALSE;
  // The old points are freed only once the new ones are there; the buffer then takes over the new
  // array.
  m_free(&m_buffer.Xd);
  m_buffer.Xd = points;
  m_buffer.nX = n;
  *count = n;
  return S_OK;
}

HRESULT CPostTessellation::GetTriangles(VARIANT* positions, VARIANT* normals) {
  if (!positions) return E_POINTER;
  if (m_buffer.nX < 1) return S_FALSE;
  HRESULT hr = ToVariant(m_buffer.X, 3 * int64_t{m_buffer.nX}, VT_R4, positions);
  // Normals are optional: they are left out when the caller passes null or the options switched
  // them off.
  if (hr == S_OK && normals && m_normalsRequest != 0)
    hr = ToVariant(m_buffer.N, int64_t{m_buffer.nX} * m_normalValues, VT_R4, normals);
  return hr;
}

HRESULT CPostTessellation::GetEdgePoints(VARIANT* points, LONG* count) {
  if (!points || !count) return E_POINTER;
  *count = m_buffer.nX;
  if (m_buffer.nX < 1) return S_FALSE;
  return ToVariant(m_buffer.Xd, 3 * int64_t{m_buffer.nX}, VT_R8, points);
}

void CPostTessellation::BuildFaceMap() {
  // A filled map is never rebuilt; with no bodies or no owner it stays empty and the lookups find
  // nothing.
  if (!m_faceMap.empty() || m_bodies.IsEmpty() || !m_owner) return;
  for (int32_t i = 0; i < m_bodies.GetCount(); ++i) {
    auto* body = m_bodies.GetPointerAt<IHostModelerBody>(i);
    auto list = std::make_unique<CFaceTriangleList>();
    // The list must know the normal options before the owner fills it on the call below.
    list->normalsRequest = m_normalsRequest;
    list->normalKind = m_normalValues;
    m_owner->GetBodyFaceTriangles(body, list.get());
    // The key is the bare body pointer. A body listed twice ends with one entry, the later list
    // replacing the earlier.
    m_faceMap[body] = std::move(list);
  }
}

const CFaceTriangleList* CPostTessellation::ListOf(IHostModelerBody* body) const {
  // Bodies match by address alone, so the caller's pointer must be the very one the object was
  // created with.
  const auto it = m_faceMap.find(body);
  return it == m_faceMap.end() ? nullptr : it->second.get();
}

HRESULT CPostTessellation::GetBodyFaceCount(IHostModelerBody* body, LONG* count, double* tolerance) {
  if (!body || !count) return E_POINTER;
  BuildFaceMap();
  const CFaceTriangleList* list = ListOf(body);
  if (!list) return S_FALSE;
  *count = list->GetCount();
  if (tolerance) *tolerance = list->tolerance;
  return S_OK;
}

// Faces count from 1, and a face below 1 answers E_POINTER. The map is not built here, so before
// the first face count request the answer is S_FALSE.
HRESULT CPostTessellation::GetBodyFaceTriangleCount(IHostModelerBody* body, LONG face, LONG* count) {
  if (!count || !body || face < 1) return E_POINTER;
  const CFaceTriangleList* list = ListOf(body);
  if (!list || face > list->GetCount()) return S_FALSE;
  *count = (*list)[face - 1]->nVertices / 3;
  return S_OK;
}

HRESULT CPostTessellation::GetItemFaceCount(IDispatch* item, LONG* count, double* tolerance) {
  if (!count || !tolerance) return E_POINTER;
  // BodyOfItem hands over one reference; attach takes it without adding another, so it is released
  // on every way out.
  auto body = qv::ComPtr<IHostModelerBody>::attach(BodyOfItem(item));
  if (!body) return E_INVALIDARG;
  return GetBodyFaceCount(body.get(), count, tolerance);
}

HRESULT CPostTessellation::GetItemFaceTriangleCount(IDispatch* item, LONG face, LONG* count) {
  if (!count) return E_POINTER;
  auto body = qv::ComPtr<IHostModelerBody>::attach(BodyOfItem(item));
  if (!body) return E_INVALIDARG;
  return GetBodyFaceTriangleCount(body.get(), face, count);
}

HRESULT CPostTessellation::GetItemFaceTriangles(IDispatch* item, LONG face, VARIANT* positions, VARIANT* normals,
                                                IDispatch** faceItem, LONG* count) {
  if (!positions) return E_POINTER;
  if (!item || face < 1) return E_INVALIDARG;
  auto body = qv::ComPtr<IHostModelerBody>::attach(BodyOfItem(item));
  if (!body) return E_INVALIDARG;
  const CFaceTriangleList* list = ListOf(body.get());
  if (!list || face > list->GetCount()) return S_FALSE;
  const CFaceTriangles* f = (*list)[face - 1];
  // The answer to a null triangle-count pointer: the count is not written.
  if (count) *count = f->nVertices / 3;
  // The face item is delivered before the vertex check, so a face without triangles still yields
  // its wrapper and a count of 0 along with S_FALSE.
  if (faceItem) {
    *faceItem = nullptr;
    CPostFace* wrapper = CPostFace::Create();
    // With no owner and number 0 the wrapper holds just this face and cannot find it again through
    // a body.
    wrapper->SetFace(f->face, nullptr, 0);
    IPostFace* asked = nullptr;
    // The wrapper starts with a count of 0, so the reference from this query is the one the client
    // receives and must release.
    if (wrapper->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(&asked)) == S_OK) *faceItem = asked;
  }
  if (f->nVertices < 1) return S_FALSE;
  HRESULT hr = ToVariant(f->positions, 3 * int64_t{f->nVertices}, VT_R4, positions);
  if (hr == S_OK && normals && m_normalsRequest != 0)
    hr = ToVariant(f->normals, int64_t{f->nVertices} * m_normalValues, VT_R4, normals);
  return hr;
}
