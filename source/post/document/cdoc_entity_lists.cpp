// The document's tessellation objects for automation clients: from host
// bodies (first-base slot 10, and IPostDoc slots 50 and 53 from body items)
// or from one host edge (first-base slot 11, IPostDoc slot 51). Each is a
// new CPostTessellation owned by its references, over the document's model
// geometry.
#include <vector>

#include "hostapi/IHostModeler.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "post/document/cdoc.h"
#include "post/tasks/CPostTessellation.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostEntity.h"

namespace {

// The object's answer as `iid`, through its slot 7 entity; one reference
// or null.
template <class I>
I* EntityOf(IUnknown* object, const IID& iid) {
  if (!object) return nullptr;
  qv::ComPtr<IPostEntity> item;
  if (object->QueryInterface(IID_IPostEntity, reinterpret_cast<void**>(item.out())) != S_OK || !item) return nullptr;
  qv::ComPtr<IDispatch> entity;
  if (item->GetEntity(entity.out()) != S_OK || !entity) return nullptr;
  I* out = nullptr;
  // Each hop insists on S_OK, so any other success code also counts as no entity. The intermediate
  // pointers release themselves; the single reference left is the one this query adds, and callers
  // take it over with attach.
  if (entity->QueryInterface(iid, reinterpret_cast<void**>(&out)) != S_OK) return nullptr;
  return out;
}

// The HRESULT of this query becomes the caller's result, and the reference it adds belongs to
// whoever receives the list.
HRESULT Hand(CPostTessellation* object, IUnknown** list) {
  return object->QueryInterface(IID_IPostTessellation, reinterpret_cast<void**>(list));
}

}  // namespace

// All or nothing: the whole array is converted before a tessellation is created, so one null or
// non-body entry gives S_FALSE and a null list. With three entries and a null second one, the loop
// returns on its second pass.
HRESULT CDoc::MakeEntityList(IUnknown** entities, LONG count, IUnknown** list) {  // first base 10
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  // Empty input is S_FALSE, which passes SUCCEEDED, so a caller must test the list pointer as
  // well.
  if (entities == nullptr || count < 1) return S_FALSE;
  std::vector<IHostModelerBody*> bodies;
  for (LONG i = 0; i < count; ++i) {
    if (entities[i] == nullptr) return S_FALSE;
    qv::ComPtr<IHostModelerBody> body;
    if (entities[i]->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(body.out())) != S_OK || !body)
      return S_FALSE;
    // The object holds no references: the caller's bodies outlive it.
    bodies.push_back(body.get());
  }
  // Each pass either pushed one body or returned, so the vector holds exactly count pointers here.
  return Hand(CPostTessellation::CreateForBodies(this, bodies.data(), count), list);
}

HRESULT CDoc::MakeEntityListOne(IUnknown* entity, IUnknown** list) {  // first base 11
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  if (entity == nullptr) return S_FALSE;
  qv::ComPtr<IHostEdge> edge;
  if (entity->QueryInterface(IID_IHostEdge, reinterpret_cast<void**>(edge.out())) != S_OK || !edge) return S_FALSE;
  return Hand(CPostTessellation::CreateForEdge(this, edge.get()), list);
}

// Unlike first-base slot 10, an item without a host body is reported as E_INVALIDARG. The attached
// pointer keeps the body referenced until the nested call has returned.
HRESULT CDoc::MakeEntityListFromEntity(IUnknown* object, IUnknown** list) {  // slot 50
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  auto body = qv::ComPtr<IHostModelerBody>::attach(EntityOf<IHostModelerBody>(object, IID_IHostModelerBody));
  if (!body) return E_INVALIDARG;
  IUnknown* one = body.get();
  return MakeEntityList(&one, 1, list);
}

HRESULT CDoc::MakeEntityListFromObject(IUnknown* object, IUnknown** list) {  // slot 51
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  auto edge = qv::ComPtr<IHostEdge>::attach(EntityOf<IHostEdge>(object, IID_IHostEdge));
  if (!edge) return E_INVALIDARG;
  return MakeEntityListOne(edge.get(), list);
}

HRESULT CDoc::MakeEntityListFromArray(VARIANT* objects, LONG count, IUnknown** list) {  // slot 53
  if (objects == nullptr || list == nullptr) return E_POINTER;
  *list = nullptr;
  if (count <= 0 || objects->vt == VT_EMPTY || (objects->vt & VT_ARRAY) == 0 || objects->parray == nullptr)
    return E_INVALIDARG;
  IUnknown** items = nullptr;
  if (SafeArrayAccessData(objects->parray, reinterpret_cast<void**>(&items)) != S_OK || !items) return E_INVALIDARG;
  // If the bound query fails, upper stays -1, available becomes 0 and no element is read. For
  // bounds 0 to 2 it becomes 3.
  LONG upper = -1;
  SafeArrayGetUBound(objects->parray, 1, &upper);
  const LONG available = upper + 1;
  // The references in held keep the raw pointers in bodies valid after the array is unlocked,
  // until MakeEntityList returns.
  std::vector<qv::ComPtr<IHostModelerBody>> held(static_cast<size_t>(count));
  std::vector<IUnknown*> bodies(static_cast<size_t>(count), nullptr);
  for (LONG i = 0; i < count && i < available; ++i) {
    qv::ComPtr<IPostBody> item;
    // A skipped item leaves its slot null, as does a count beyond the array: count 3 over two
    // elements leaves the third null. MakeEntityList then answers S_FALSE for the whole request.
    if (!items[i] || items[i]->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(item.out())) != S_OK) continue;
    held[static_cast<size_t>(i)] =
        qv::ComPtr<IHostModelerBody>::attach(EntityOf<IHostModelerBody>(item.get(), IID_IHostModelerBody));
    bodies[static_cast<size_t>(i)] = held[static_cast<size_t>(i)].get();
  }
  SafeArrayUnaccessData(objects->parray);
  return MakeEntityList(bodies.data(), count, list);
}
