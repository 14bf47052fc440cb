/*
 * Keeps lists of VARIANT values and answers a client's request for an item, the count or an
 * enumerator. The index, which may come in various VARIANT kinds, is first turned into a 32-bit
 * number, then looked up from 1, and the value found is copied out. Both list classes leave
 * storage to CVariantItems and differ in the kinds of value they admit. An item whose copy failed
 * stays in the list as an error, and its code is what the reader gets back.
 */
#include "post/plots/CVariantArray.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <new>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"

namespace {

HRESULT FromWide(int64_t wide, int32_t* value) {
  if (wide < INT32_MIN || wide > INT32_MAX) return DISP_E_OVERFLOW;
  *value = static_cast<int32_t>(wide);
  return S_OK;
}

// Rounded to nearest, ties to even, as the VARIANT conversion does.
HRESULT FromDouble(double number, int32_t* value) {
  // NaN has to be stopped here: it would pass both range comparisons below, and casting it to an
  // integer is undefined.
  if (!std::isfinite(number)) return DISP_E_OVERFLOW;
  const double rounded = std::nearbyint(number);
  // The range is tested after rounding, since 2147483647.5 rounds up to 2147483648 and no longer
  // fits, while 2147483647.4 still does. By the tie rule 2.5 gives 2 and 3.5 gives 4.
  if (rounded < INT32_MIN || rounded > INT32_MAX) return DISP_E_OVERFLOW;
  *value = static_cast<int32_t>(rounded);
  return S_OK;
}

// A text read as a number: blanks around it, an optional sign, digits with
// an optional fraction and exponent.
HRESULT FromText(BSTR text, int32_t* value) {
  std::string narrow;
  for (UINT i = 0, n = SysStringLen(text); i < n; ++i) {
    if (text[i] > 0x7F) return DISP_E_TYPEMISMATCH;
    narrow.push_back(static_cast<char>(text[i]));
  }
  const size_t first = narrow.find_first_not_of(" \t");
  // A null or empty BSTR, whose length is 0, also ends here.
  if (first == std::string::npos) return DISP_E_TYPEMISMATCH;
  const size_t last = narrow.find_last_not_of(" \t");
  const char* begin = narrow.data() + first;
  const char* end = narrow.data() + last + 1;
  // from_chars takes no leading plus, so one is skipped. The look at the next character keeps
  // "+-5" an error instead of reading it as -5; a lone "+" stays and fails below.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  double number = 0.0;
  const auto [stop, error] = std::from_chars(begin, end, number);
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || stop != end) return DISP_E_TYPEMISMATCH;
  return FromDouble(number, value);
}

HRESULT FromByRef(const VARIANT& index, int32_t* value) {
  if (index.byref == nullptr) return E_POINTER;
  switch (index.vt & VT_TYPEMASK) {
    // A reference to a whole VARIANT starts the conversion again with the inner one, which may
    // itself be a reference.
    case VT_VARIANT: return VariantIndexToLong(*index.pvarVal, value);
    case VT_I4: *value = *index.plVal; return S_OK;
    case VT_I2: *value = *index.piVal; return S_OK;
    case VT_UI1: *value = *index.pbVal; return S_OK;
    case VT_BOOL: *value = *index.pboolVal; return S_OK;
    case VT_R4: return FromDouble(*index.pfltVal, value);
    case VT_R8: return FromDouble(*index.pdblVal, value);
    case VT_BSTR: return FromText(*index.pbstrVal, value);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// The item `index` of `items`, its double or a new BSTR copy.
HRESULT ItemOut(const CVariantItems& items, const VARIANT& index, BSTR* item) {
  if (item == nullptr) return E_POINTER;
  int32_t at = 0;
  const HRESULT hr = VariantIndexToLong(index, &at);
  if (FAILED(hr)) return hr;
  const VARIANT* found = items.Find(at);
  // An index outside 1 to count answers S_OK, and *item keeps the caller's value.
  if (found == nullptr) return S_OK;
  if (found->vt == VT_ERROR) return found->scode;  // an item whose copy failed
  if (found->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;  // an object: the enumerator's only
  // The length is passed along so that a text with embedded null characters is copied whole.
  BSTR copy = SysAllocStringLen(found->bstrVal, SysStringLen(found->bstrVal));
  if (copy == nullptr) return E_OUTOFMEMORY;
  *item = copy;
  return S_OK;
}

HRESULT ItemOut(const CVariantItems& items, const VARIANT& index, double* item) {
  if (item == nullptr) return E_POINTER;
  int32_t at = 0;
  const HRESULT hr = VariantIndexToLong(index, &at);
  if (FAILED(hr)) return hr;
  const VARIANT* found = items.Find(at);
  if (found == nullptr) return S_OK;
  if (found->vt == VT_ERROR) return found->scode;  // an item whose copy failed
  *item = found->dblVal;
  return S_OK;
}

HRESULT CountOut(const CVariantItems& items, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = items.GetCount();
  return S_OK;
}

}  // namespace

HRESULT VariantIndexToLong(const VARIANT& index, int32_t* value) {
  if ((index.vt & VT_BYREF) != 0) return FromByRef(index, value);
  switch (index.vt) {
    case VT_I4: case VT_INT: *value = index.lVal; return S_OK;
    case VT_EMPTY: *value = 0; return S_OK;
    case VT_I2: *value = index.iVal; return S_OK;
    case VT_I1: *value = index.cVal; return S_OK;
    case VT_UI1: *value = index.bVal; return S_OK;
    case VT_UI2: *value = index.uiVal; return S_OK;
    // The value is widened first, so 4294967295 overflows instead of turning into -1.
    case VT_UI4: case VT_UINT: return FromWide(index.ulVal, value);
    // VARIANT_TRUE is -1, so a true index finds no item.
    case VT_BOOL: *value = index.boolVal; return S_OK;
    case VT_R4: return FromDouble(index.fltVal, value);
    case VT_R8: case VT_DATE: return FromDouble(index.dblVal, value);
    case VT_BSTR: return FromText(index.bstrVal, value);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// ----------------------------------------------------------- CVariantItems

HRESULT CVariantItems::Append(const VARIANT& value) {
  if (m_count == INT32_MAX) return E_OUTOFMEMORY;
  VARIANT* grown = new (std::nothrow) VARIANT[static_cast<size_t>(m_count) + 1];
  if (grown == nullptr) return E_OUTOFMEMORY;
  // VariantCopy clears its target first, so the new elements must be valid empty VARIANTs
  // beforehand.
  for (int32_t i = 0; i <= m_count; ++i) VariantInit(&grown[i]);
  for (int32_t i = 0; i <= m_count; ++i) {
    const HRESULT hr = VariantCopy(&grown[i], i < m_count ? &m_items[i] : &value);
    if (FAILED(hr)) {
      // A failed copy does not stop the append, which still answers S_OK; the code surfaces when
      // the item is read.
      grown[i].vt = VT_ERROR;
      grown[i].scode = hr;
    }
  }
  const int32_t count = m_count + 1;
  // The old items are freed after the copying, so `value` may be one of this list's own items.
  // Clear also sets m_count to 0, hence the saved count. Pointers obtained from Find are invalid
  // from here on.
  Clear();
  m_items = grown;
  m_count = count;
  return S_OK;
}

void CVariantItems::Clear() {
  for (int32_t i = 0; i < m_count; ++i) VariantClear(&m_items[i]);
  delete[] m_items;
  m_items = nullptr;
  m_count = 0;
}

const VARIANT* CVariantItems::Find(int32_t index) const {
  return index >= 1 && index <= m_count ? &m_items[index - 1] : nullptr;
}

HRESULT CVariantItems::NewEnum(IUnknown** enumerator) const {
  if (enumerator == nullptr) return E_POINTER;
  IEnumVARIANT* made = qv::new_variant_enumerator(m_items, static_cast<ULONG>(m_count));
  if (made == nullptr) return E_OUTOFMEMORY;
  *enumerator = made;
  return S_OK;
}

// ----------------------------------------------------------- CVariantArray

CVariantArray* CVariantArray::CreateObject() { return new CPostObject<CVariantArray, IQVVariantArray>(); }

CVariantArray::~CVariantArray() { Clear(); }

HRESULT CVariantArray::get_Item(VARIANT index, BSTR* item) { return ItemOut(m_items, index, item); }

HRESULT CVariantArray::get__NewEnum(IUnknown** enumerator) { return m_items.NewEnum(enumerator); }

HRESULT CVariantArray::get_Count(LONG* count) { return CountOut(m_items, count); }

HRESULT CVariantArray::ItemByRef(VARIANT* index, BSTR* item) {
  // index is dereferenced for the by-value call below, so null must be caught first.
  if (index == nullptr || item == nullptr) return E_POINTER;
  return get_Item(*index, item);
}

HRESULT CVariantArray::Add(const VARIANT& value) {
  if (value.vt != VT_BSTR) return E_INVALIDARG;
  return m_items.Append(value);
}

HRESULT CVariantArray::AddText(const std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = qv::bstr_from_wstring(text);
  if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = Add(value);
  // The list has its own copy, so the temporary BSTR is freed whether or not the append worked.
  VariantClear(&value);
  return hr;
}

// Goes straight to Append, since Add takes texts alone. The local VARIANT just borrows the
// caller's reference, so it is not cleared.
HRESULT CVariantArray::AddObject(IDispatch* object) {
  if (object == nullptr) return E_POINTER;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_DISPATCH;
  value.pdispVal = object;  // Append copies it with a reference of its own
  return m_items.Append(value);
}

// -------------------------------------------------------- CVariantNumArray

CVariantNumArray* CVariantNumArray::CreateObject() { return new CPostObject<CVariantNumArray, IQVVariantNumArray>(); }

CVariantNumArray::~CVariantNumArray() { Clear(); }

HRESULT CVariantNumArray::get_Item(VARIANT index, double* item) { return ItemOut(m_items, index, item); }

HRESULT CVariantNumArray::get__NewEnum(IUnknown** enumerator) { return m_items.NewEnum(enumerator); }

HRESULT CVariantNumArray::get_Count(LONG* count) { return CountOut(m_items, count); }

HRESULT CVariantNumArray::ItemByRef(VARIANT* index, double* item) {
  if (index == nullptr || item == nullptr) return E_POINTER;
  return get_Item(*index, item);
}

HRESULT CVariantNumArray::Add(const VARIANT& value) {
  // ItemOut reads dblVal without testing for VT_R8, so no other kind may enter this list.
  if (value.vt != VT_R8) return E_INVALIDARG;
  return m_items.Append(value);
}
