// The parameter collection (see paramcollection.h).
#include "viewer/load/paramcollection.h"

#include <new>
#include <string>

#include "hostapi/IQVResultsQueries.h"
#include "platform/com/enumvariant.h"

// Holds a growing array of VARIANTs, each carrying a COM object, and serves it to automation
// clients by position, by name or through an enumerator. Add and AddDispatch fill it; the array
// owns one reference per object, which the destructor gives back. Item adds a further reference
// for its caller, and a lookup that finds nothing still succeeds with a null object.
const qv::DispatchEntry ParamCollectionDispatch[4] = {
    {u"Item", qv::DispatchMethod<&IParamCollection::Item>::invoke},
    {u"_NewEnum", qv::DispatchMethod<&IParamCollection::_NewEnum>::invoke},
    {u"Count", qv::DispatchMethod<&IParamCollection::Count>::invoke},
    {u"Item", qv::DispatchMethod<&IParamCollection::Item2>::invoke},
};

namespace {

// The name an item answers through the main add-in's named-object interface.
bool item_has_name(const VARIANT& item, BSTR name) {
  // IDispatch derives from IUnknown, so punkVal reads either kind of object.
  IUnknown* object = item.vt == VT_DISPATCH || item.vt == VT_UNKNOWN ? item.punkVal : nullptr;
  IQVNamedObject* named = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IQVNamedObject, reinterpret_cast<void**>(&named))))
    return false;
  BSTR own = nullptr;
  // Lengths are compared first, which keeps the character comparison inside both strings. Letter
  // case matters.
  const bool same = SUCCEEDED(named->GetName(&own)) && SysStringLen(own) == SysStringLen(name) &&
                    std::char_traits<char16_t>::compare(own, name, SysStringLen(name)) == 0;
  SysFreeString(own);
  named->Release();
  return same;
}

bool position_of(const VARIANT& index, LONG* position) {
  switch (index.vt) {
    case VT_I4: case VT_INT: *position = index.lVal; return true;
    case VT_I2: *position = index.iVal; return true;
    // Fractions are cut off, not rounded: 2.9 asks for position 2.
    case VT_R8: *position = static_cast<LONG>(index.dblVal); return true;
    case VT_R4: *position = static_cast<LONG>(index.fltVal); return true;
    case VT_UI1: *position = index.bVal; return true;
    case VT_I4 | VT_BYREF: *position = *index.plVal; return true;
    default: return false;
  }
}

}  // namespace

CParamCollection::~CParamCollection() {
  for (LONG i = 0; i < m_count; ++i) VariantClear(&m_items[i]);
  delete[] m_items;
}

HRESULT CParamCollection::Item(VARIANT index, IUnknown** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  // Some clients pass the index as a reference to another VARIANT; one such level is unwrapped.
  const VARIANT& key = index.vt == (VT_VARIANT | VT_BYREF) ? *index.pvarVal : index;
  if (key.vt == VT_BSTR) {
    // The first item with the name wins when several share it.
    for (LONG i = 0; i < m_count; ++i)
      if (item_has_name(m_items[i], key.bstrVal)) {
        *item = m_items[i].punkVal;
        (*item)->AddRef();
        break;
      }
    return S_OK;
  }
  LONG position = 0;
  if (!position_of(key, &position)) return DISP_E_TYPEMISMATCH;
  // Positions count from 1: with three items, 1 to 3 reach m_items[0] to m_items[2], while 0 and 4
  // leave the result null.
  if (position >= 1 && position <= m_count && m_items[position - 1].punkVal != nullptr) {
    *item = m_items[position - 1].punkVal;
    (*item)->AddRef();
  }
  return S_OK;
}

HRESULT CParamCollection::_NewEnum(IUnknown** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  IEnumVARIANT* e = qv::new_variant_enumerator(m_items, static_cast<ULONG>(m_count));
  *enumerator = e;
  return e != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CParamCollection::Count(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = m_count;
  return S_OK;
}

HRESULT CParamCollection::Add(const VARIANT& item) {
  if (item.punkVal == nullptr) return E_INVALIDARG;
  auto* grown = new (std::nothrow) VARIANT[static_cast<size_t>(m_count) + 1];
  if (grown == nullptr) return E_OUTOFMEMORY;
  // VariantCopy clears its target first, so the new elements must be initialised before any copy.
  for (LONG i = 0; i <= m_count; ++i) VariantInit(&grown[i]);
  for (LONG i = 0; i < m_count; ++i) {
    const HRESULT hr = VariantCopy(&grown[i], &m_items[i]);
    if (FAILED(hr)) {
      grown[i].vt = VT_ERROR;
      grown[i].scode = hr;
    }
  }
  VariantCopy(&grown[m_count], &item);
  // The old array goes only after the new one is built, so a failed allocation leaves the
  // collection as it was. Each copy added a reference and each clear drops one, so the balance per
  // object is unchanged.
  for (LONG i = 0; i < m_count; ++i) VariantClear(&m_items[i]);
  delete[] m_items;
  m_items = grown;
  ++m_count;
  return S_OK;
}

HRESULT CParamCollection::AddDispatch(IDispatch* object) {
  // v only borrows the caller's reference and must not be cleared here. A null object is refused
  // by Add.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return Add(v);  // the copy adds the reference
}
