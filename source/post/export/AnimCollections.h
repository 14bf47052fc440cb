// The collections the animation hands to automation clients, each made
// fresh for one request: the keys of one row as IPostItemCollection
// (VT_UNKNOWN items in time order) and the values of an isosurface key as
// IAnimValueCollection (VT_R8 items, CVariantNumArray). Items are numbered
// from 1; an index outside 1 to count writes nothing and succeeds.
#pragma once

#include <cstdint>
#include <vector>

#include "post/plots/CVariantArray.h"
#include "post/plots/post_automation.h"
#include "postapi/IAnimation.h"

class CAnimControlPoint;

class CAnimKeyCollection final : public IPostItemCollection, public CPostCounted {
 public:
  // A snapshot of `keys` (each key's interface counted), one reference
  // for the caller; null when it cannot be made.
  static CAnimKeyCollection* Create(const std::vector<CAnimControlPoint*>& keys);

  CAnimKeyCollection(const CAnimKeyCollection&) = delete;
  CAnimKeyCollection& operator=(const CAnimKeyCollection&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override;
  HRESULT GetItem(VARIANT index, VARIANT* item) override;        // 7
  HRESULT GetNewEnum(IUnknown** enumerator) override;            // 8
  HRESULT GetCount(int32_t* count) override;                     // 9
  HRESULT GetItemByRef(VARIANT* index, VARIANT* item) override;  // 10

 private:
  CAnimKeyCollection();
  ~CAnimKeyCollection();
  CVariantItems m_items;
};

// A new value collection holding `values` as VT_R8 items, with one
// reference for the caller; null when it cannot be made.
IAnimValueCollection* CreateAnimValueCollection(const double* values, int32_t count);
