// IQVPostFeature: the primary interface of every post feature, a separate
// interface pointer of the feature on the feature's one reference count.
// Methods are commented with their slot numbers (0 to 2 IUnknown, 3 to 6
// IDispatch); the slot number is the method's DISPID in the post type
// library.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "postapi/post_iids.h"

struct IQVPostFeature : IDispatch {
  // 7: the entity keys of the feature's references in list order, as
  // VT_ARRAY | VT_BSTR; E_FAIL for a feature without a reference list.
  virtual HRESULT GetReferences(VARIANT* out) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostFeature> = IID_IQVPostFeature;
