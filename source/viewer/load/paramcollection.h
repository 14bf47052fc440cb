// The automation collection of visualization parameters that the set hands
// out for every list request, with its standard enumerator.
#pragma once

#include "platform/com/dispatch_table.h"
#include "viewer/fieldviewer_com.h"

extern const qv::DispatchEntry ParamCollectionDispatch[4];

class CParamCollection final : public qv::ComObject<qv::DualDispatch<IParamCollection, ParamCollectionDispatch>> {
 public:
  HRESULT Item(VARIANT index, IUnknown** item) override;
  HRESULT _NewEnum(IUnknown** enumerator) override;
  HRESULT Count(LONG* count) override;
  HRESULT Item2(VARIANT index, IUnknown** item) override { return Item(index, item); }

  // Appends a copy of the item (E_INVALIDARG for a null pointer; the
  // collection is then unchanged). The set fills collections this way.
  HRESULT Add(const VARIANT& item);
  // Appends an object as a VT_DISPATCH item (one added reference).
  HRESULT AddDispatch(IDispatch* object);

 private:
  ~CParamCollection() override;
  VARIANT* m_items = nullptr;
  LONG m_count = 0;
};
