// The read-only value lists that the post-processor hands to automation
// clients: CVariantArray of texts (IQVVariantArray) and CVariantNumArray
// of numbers (IQVVariantNumArray). A producer creates the object (count 0),
// appends the values with Add and hands out an interface through
// QueryInterface, which gives the first reference; the client's last
// Release deletes it. Items are numbered from 1 for the client.
#pragma once

#include <cstdint>

#include "postapi/IQVVariantArray.h"

// The shared part: the items, their growth and the index rules.
class CVariantItems {
 public:
  CVariantItems() = default;
  CVariantItems(const CVariantItems&) = delete;
  CVariantItems& operator=(const CVariantItems&) = delete;
  ~CVariantItems() { Clear(); }

  // Appends a copy of `value` (VariantCopy; a copy that fails becomes
  // VT_ERROR with the failure code). The array grows by exactly one, every
  // earlier item copied into the new one.
  void Append(const VARIANT& value);
  // Clears every item and frees the array; count 0.
  void Clear();
  int32_t GetCount() const { return m_count; }
  // Item `index` (1 to count), or null outside that range.
  const VARIANT* Find(int32_t index) const;
  // An enumerator over copies of the present items, one reference.
  HRESULT NewEnum(IUnknown** enumerator) const;

 private:
  VARIANT* m_items = nullptr;
  int32_t m_count = 0;
};

// The index of get_Item as a 32-bit integer: VT_I4 as it is, other kinds
// by the VARIANT conversion to VT_I4 (numbers rounded to nearest, even on
// a tie; texts read as numbers); DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW
// when that fails.
HRESULT VariantIndexToLong(const VARIANT& index, int32_t* value);

class CVariantArray : public IQVVariantArray {
 public:
  // A new list with a reference count of 0.
  static CVariantArray* CreateObject();

  CVariantArray(const CVariantArray&) = delete;
  CVariantArray& operator=(const CVariantArray&) = delete;

  // --- IUnknown: IQVVariantArray, IDispatch, IUnknown ---
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // --- IDispatch, through IQVVariantArray's type information ---
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override;
  // --- IQVVariantArray ---
  HRESULT get_Item(VARIANT index, BSTR* item) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT ItemByRef(VARIANT* index, BSTR* item) override;

  // Appends a VT_BSTR value; E_INVALIDARG (list unchanged) for any other kind.
  HRESULT Add(const VARIANT& value);
  void Clear() { m_items.Clear(); }

  uint32_t refCount = 0;

 protected:
  CVariantArray();
  ~CVariantArray() override;

 private:
  CVariantItems m_items;
};

class CVariantNumArray : public IQVVariantNumArray {
 public:
  // A new list with a reference count of 0.
  static CVariantNumArray* CreateObject();

  CVariantNumArray(const CVariantNumArray&) = delete;
  CVariantNumArray& operator=(const CVariantNumArray&) = delete;

  // --- IUnknown: IQVVariantNumArray, IDispatch, IUnknown ---
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // --- IDispatch, through IQVVariantNumArray's type information ---
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override;
  // --- IQVVariantNumArray ---
  HRESULT get_Item(VARIANT index, double* item) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT ItemByRef(VARIANT* index, double* item) override;

  // Appends a VT_R8 value; E_INVALIDARG (list unchanged) for any other kind.
  HRESULT Add(const VARIANT& value);
  void Clear() { m_items.Clear(); }

  uint32_t refCount = 0;

 protected:
  CVariantNumArray();
  ~CVariantNumArray() override;

 private:
  CVariantItems m_items;
};
