/*
 * Implements the reference list shared by the plots, as an array of counted item pointers and the
 * plot methods that look up, remove, copy and hand out its items. The array owns one reference per
 * item and leaves notification to the plot, which calls OnReferencesChanged after a removal.
 * Lookups by name or key ignore case and take the first match. Items handed to callers as
 * interfaces carry a reference of their own, so they outlive removal from the list.
 */
#include "post/plots/CQVPostRefPlot.h"

#include <algorithm>

#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/plots/CVariantArray.h"

namespace {

// Each stored reference takes at least its schema, three ints and two
// texts of one length byte.
constexpr uint64_t kMinRefItemBytes = 4 + 4 + 4 + 4 + 1 + 1;

// The reference's IUnknown for a caller, or S_FALSE with null.
HRESULT HandOut(CRefItem* item, IUnknown** reference) {
  if (item == nullptr) return S_FALSE;
  // QueryInterface adds the reference that the caller must release.
  return item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(reference));
}

}  // namespace

// ----------------------------------------------------------- CRefItemArray

void CRefItemArray::Add(CRefItem* item) {
  if (item == nullptr) return;
  if (m_items.size() == m_items.capacity()) {
    // Grows by an eighth of the size, held between 4 and 1024: an empty list reserves 4 places, 80
    // items add 10, and 10000 add 1024 instead of 1250.
    const size_t step = std::clamp<size_t>(m_items.size() / 8, 4, 1024);
    m_items.reserve(m_items.size() + step);
  }
  m_items.push_back(item);
}

// Takes out the pointer without releasing the item or checking the index; RemoveReference does
// both around this call.
void CRefItemArray::RemoveAt(int32_t index) { m_items.erase(m_items.begin() + index); }

void CRefItemArray::ReleaseAll() {
  std::vector<CRefItem*> items;
  // The list is emptied before the first Release, so code run by an item's destruction can't reach
  // a released pointer through it.
  items.swap(m_items);
  for (CRefItem* item : items) item->Release();
}

int CRefItemArray::FindById(std::wstring_view key, CRefItem** found) const {
  for (CRefItem* item : m_items) {
    BSTR id = nullptr;
    // An item that can't give its key is passed over, and the search goes on.
    if (FAILED(item->GetEntityKey(&id))) continue;
    const bool same = qv::wcsicmp_qv(qv::bstr_to_wstring(id), key) == 0;
    SysFreeString(id);
    if (same) {
      // The pointer is borrowed: no reference is added for the caller.
      if (found != nullptr) *found = item;
      return 1;
    }
  }
  return 0;
}

int32_t CRefItemArray::FindByName(std::wstring_view name) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (qv::wcsicmp_qv(m_items[i]->displayName, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

void CRefItemArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Loading makes plain references, so a plane reference is written in
    // the plain form too: its plane would make the stream unreadable.
    ar << static_cast<int32_t>(m_items.size());
    for (CRefItem* item : m_items) item->CRefItem::Serialize(ar);
    return;
  }
  ReleaseAll();
  int32_t count = 0;
  ar >> count;
  if (count < 1) return;
  // An item takes at least 4 + 4 + 4 + 4 + 1 + 1 = 18 bytes, so a count of 100 stands for at least
  // 1800.
  ar.CheckCount(static_cast<uint64_t>(count), kMinRefItemBytes);
  for (int32_t i = 0; i < count; ++i) {
    CRefItem* item = CRefItem::CreateObject();
    try {
      item->Serialize(ar);
    } catch (...) {
      item->Release();
      throw;
    }
    Add(item);
  }
}

void CRefItemArray::UnbindAll() {
  for (CRefItem* item : m_items) item->Unbind();
}

// ---------------------------------------------------------- CQVPostRefPlot

CQVPostRefPlot::~CQVPostRefPlot() {
  // In a destructor the virtual call stops at this class, so overrides in derived plots don't run
  // here.
  if (EmptyReferences()) OnReferencesChanged();
}

// The result tells whether anything was released, so callers notify only for a list that had
// items.
bool CQVPostRefPlot::EmptyReferences() {
  if (references.IsEmpty()) return false;
  references.ReleaseAll();
  return true;
}

CQVPostRefPlot& CQVPostRefPlot::operator=(const CQVPostRefPlot& source) {
  if (&source == this) return *this;
  CQVPostPlot::operator=(source);
  if (EmptyReferences()) OnReferencesChanged();
  for (int32_t i = 0; i < source.references.GetSize(); ++i) {
    CRefItem* copy = CRefItem::CreateObject();
    *copy = *source.references[i];
    references.Add(copy);
  }
  return *this;
}

HRESULT CQVPostRefPlot::GetReferences(VARIANT* ids) {
  if (ids == nullptr) return E_POINTER;
  const int32_t count = references.GetSize();
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    qv::Bstr id(references[i]->entityKey);
    // SafeArrayPutElement stores its own copy of the string, so `id` can free its text each round.
    const HRESULT hr = SafeArrayPutElement(array, &i, id.get());
    if (FAILED(hr)) {
      // Destroying the array also frees the strings already put in.
      SafeArrayDestroy(array);
      return hr;
    }
  }
  // VariantInit overwrites without freeing, so `ids` must not own anything on entry. It is written
  // only once the array is complete.
  VariantInit(ids);
  ids->vt = VT_ARRAY | VT_BSTR;
  ids->parray = array;
  return S_OK;
}

void CQVPostRefPlot::UnbindReferences() { references.UnbindAll(); }

HRESULT CQVPostRefPlot::GetReferenceByName(BSTR name, IUnknown** reference) {
  if (reference == nullptr) return E_POINTER;
  *reference = nullptr;
  const int32_t at = references.FindByName(qv::bstr_to_wstring(name));
  return at < 0 ? S_FALSE : HandOut(references[at], reference);
}

HRESULT CQVPostRefPlot::GetReference(LONG index, IUnknown** reference) {
  if (reference == nullptr) return E_POINTER;
  *reference = nullptr;
  if (index < 0 || index >= references.GetSize()) return S_FALSE;
  return HandOut(references[index], reference);
}

HRESULT CQVPostRefPlot::RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed) {
  if (removed == nullptr) return E_POINTER;
  *removed = 0;
  const int32_t at = references.FindByName(qv::bstr_to_wstring(name));
  // An unknown name is S_OK with `removed` 0, whereas RemoveReference answers S_FALSE for an index
  // outside the list.
  if (at < 0) return S_OK;
  return RemoveReference(at, removed);
}

HRESULT CQVPostRefPlot::RemoveReference(LONG index, VARIANT_BOOL* removed) {
  if (removed == nullptr) return E_POINTER;
  *removed = 0;
  if (index < 0 || index >= references.GetSize()) return S_FALSE;
  CRefItem* item = references[index];
  // The item leaves the list before its release, and the notification comes last, when the list
  // has its final content.
  references.RemoveAt(index);
  item->Release();
  *removed = VARIANT_TRUE;
  OnReferencesChanged();
  return S_OK;
}

HRESULT CQVPostRefPlot::get_ReferenceNames(IUnknown** names) {
  if (names == nullptr) return E_POINTER;
  *names = nullptr;
  CVariantArray* list = CVariantArray::CreateObject();
  // This local reference keeps the list alive while it is filled and is dropped on both exits; the
  // caller's comes from QueryInterface.
  list->AddRef();
  for (int32_t i = 0; i < references.GetSize(); ++i) {
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = qv::bstr_from_wstring(references[i]->displayName);
    // A null string counts as a failed allocation only when the name has text; an empty name may
    // be null.
    const bool lost = name.bstrVal == nullptr && !references[i]->displayName.empty();
    const HRESULT hr = lost ? E_OUTOFMEMORY : list->Add(name);
    VariantClear(&name);
    if (FAILED(hr)) {
      list->Release();
      return hr;
    }
  }
  const HRESULT hr = list->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(names));
  list->Release();
  return hr;
}

HRESULT CQVPostRefPlot::get_FirstReferenceType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  // Unlike get_FirstReference, an empty list leaves the output unwritten here.
  if (references.IsEmpty()) return S_FALSE;
  *type = references[0]->refType;
  return S_OK;
}

HRESULT CQVPostRefPlot::get_FirstReference(IUnknown** reference) {
  if (reference == nullptr) return E_POINTER;
  *reference = nullptr;
  return references.IsEmpty() ? S_FALSE : HandOut(references[0], reference);
}

HRESULT CQVPostRefPlot::get_ReferenceCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = references.GetSize();
  return S_OK;
}

HRESULT CQVPostRefPlot::RemoveAllReferences() {
  if (EmptyReferences()) OnReferencesChanged();
  return S_OK;
}
