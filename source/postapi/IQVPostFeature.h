// IQVPostFeature: the primary interface of every post feature.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVPostFeature : IDispatch {
  // The entity keys of the feature's references; E_FAIL without a list.
  virtual HRESULT GetReferences(VARIANT* keys) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostFeature> = IID_IQVPostFeature;
