// The key collections and value collections of the animation.
#include "post/export/AnimCollections.h"

#include <new>

#include "post/export/CAnimControlPoint.h"

CAnimKeyCollection::CAnimKeyCollection() {
  // Starts at zero because Create takes the first reference itself.
  refCount = 0;
  PostObjectCreated();
}

CAnimKeyCollection::~CAnimKeyCollection() { PostObjectDestroyed(); }

CAnimKeyCollection* CAnimKeyCollection::Create(const std::vector<CAnimControlPoint*>& keys) {
  auto* collection = new (std::nothrow) CAnimKeyCollection();
  if (!collection) return nullptr;
  collection->AddRef();
  // Each pointer is dereferenced, so the list must hold no null; an empty list gives an empty
  // collection.
  for (CAnimControlPoint* key : keys) {
    VARIANT item;
    VariantInit(&item);
    // The item only borrows the key's interface pointer, so it is not passed to VariantClear,
    // which would release a reference never taken here.
    item.vt = VT_UNKNOWN;
    item.punkVal = key->Identity();
    const HRESULT hr = collection->m_items.Append(item);  // the copy counts the key
    if (FAILED(hr)) {
      // Drops the only reference, so the half-filled collection deletes itself.
      collection->Release();
      return nullptr;
    }
  }
  return collection;
}

HRESULT CAnimKeyCollection::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPostItemCollection) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IPostItemCollection*>(this);
  return S_OK;
}

ULONG CAnimKeyCollection::Release() {
  ULONG left = 0;
  // The count is copied to a local because the object holding it is gone after the delete.
  if (ReleaseCount(&left)) delete this;
  return left;
}

HRESULT CAnimKeyCollection::GetItem(VARIANT index, VARIANT* item) {
  if (!item) return E_POINTER;
  int32_t at = 0;
  const HRESULT hr = VariantIndexToLong(index, &at);
  if (FAILED(hr)) return hr;
  const VARIANT* found = m_items.Find(at);
  if (!found) return S_OK;
  // VariantCopy clears its destination first, so an out parameter holding stray bytes has to be
  // made VT_EMPTY before it; the copy then adds a reference to the key for the caller.
  VariantInit(item);
  return VariantCopy(item, found);
}

HRESULT CAnimKeyCollection::GetNewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  return m_items.NewEnum(enumerator);
}

HRESULT CAnimKeyCollection::GetCount(int32_t* count) {
  if (!count) return E_POINTER;
  *count = m_items.GetCount();
  return S_OK;
}

HRESULT CAnimKeyCollection::GetItemByRef(VARIANT* index, VARIANT* item) {
  if (!index || !item) return E_POINTER;
  return GetItem(*index, item);
}

IAnimValueCollection* CreateAnimValueCollection(const double* values, int32_t count) {
  CVariantNumArray* list = CVariantNumArray::CreateObject();
  if (!list) return nullptr;
  IAnimValueCollection* collection = nullptr;
  // The reference taken here is the one returned to the caller, and the one given up when an Add
  // fails.
  list->QueryInterface(IID_IAnimValueCollection, reinterpret_cast<void**>(&collection));
  for (int32_t i = 0; i < count; ++i) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_R8;
    item.dblVal = values[i];
    if (FAILED(list->Add(item))) {
      collection->Release();
      return nullptr;
    }
  }
  return collection;
}
