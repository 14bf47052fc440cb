// The read-only value lists that the post-processor hands to automation
// clients: CVariantArray of texts (IQVVariantArray) and CVariantNumArray
// of numbers (IQVVariantNumArray). A producer creates the object (count 0),
// appends the values with Add and hands out an interface through
// QueryInterface, which gives the first reference; the client's last
// Release deletes it. Items are numbered from 1 for the client.
#pragma once

#include <cstdint>
#include <string>

#include "post/plots/post_automation.h"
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
  // earlier item copied into the new one. E_OUTOFMEMORY, the list
  // unchanged, when the new array cannot be had.
  HRESULT Append(const VARIANT& value);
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

class CVariantArray : public CPostDispatch<IQVVariantArray>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVVariantArray, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };

  // A new list with a reference count of 0.
  static CVariantArray* CreateObject();

  CVariantArray(const CVariantArray&) = delete;
  CVariantArray& operator=(const CVariantArray&) = delete;

  // --- IQVVariantArray ---
  HRESULT get_Item(VARIANT index, BSTR* item) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT ItemByRef(VARIANT* index, BSTR* item) override;

  // Appends a VT_BSTR value; E_INVALIDARG (list unchanged) for any other
  // kind, E_OUTOFMEMORY (list unchanged) when the list cannot grow.
  HRESULT Add(const VARIANT& value);
  // Appends a text as a VT_BSTR value.
  HRESULT AddText(const std::wstring& text);
  // Appends an object (VT_DISPATCH, one reference held by the list);
  // E_POINTER for null. Only the enumerator hands it out: get_Item of
  // such an item answers DISP_E_TYPEMISMATCH.
  HRESULT AddObject(IDispatch* object);
  void Clear() { m_items.Clear(); }

 protected:
  // The reference count starts at 0: the QueryInterface that hands the
  // list out gives the first reference.
  CVariantArray() { refCount = 0; }
  ~CVariantArray() override;

 private:
  CVariantItems m_items;
};

class CVariantNumArray : public CPostDispatch<IQVVariantNumArray>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVVariantNumArray, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };

  // A new list with a reference count of 0.
  static CVariantNumArray* CreateObject();

  CVariantNumArray(const CVariantNumArray&) = delete;
  CVariantNumArray& operator=(const CVariantNumArray&) = delete;

  // --- IQVVariantNumArray ---
  HRESULT get_Item(VARIANT index, double* item) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT ItemByRef(VARIANT* index, double* item) override;

  // Appends a VT_R8 value; E_INVALIDARG (list unchanged) for any other
  // kind, E_OUTOFMEMORY (list unchanged) when the list cannot grow.
  HRESULT Add(const VARIANT& value);
  void Clear() { m_items.Clear(); }

 protected:
  // The reference count starts at 0: the QueryInterface that hands the
  // list out gives the first reference.
  CVariantNumArray() { refCount = 0; }
  ~CVariantNumArray() override;

 private:
  CVariantItems m_items;
};
