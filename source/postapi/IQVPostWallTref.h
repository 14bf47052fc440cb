// IQVPostWallTref: the main interface of the wall reference-temperature
// feature: levels A and B (methods 7 to 37), then its two methods.
#pragma once

#include "postapi/IQVPostRefPlot.h"

struct IQVPostWallTref : IQVPostRefPlot {
  // 38: true when the feature's identifier is "Default"; E_POINTER for null.
  virtual HRESULT IsDefault(VARIANT_BOOL* out) = 0;
  // 39: the value object of parameter `id` (its low 16 bits) as IXYData;
  // E_POINTER for a null out, E_FAIL when the feature has none.
  virtual HRESULT GetParameter(LONG id, IDispatch** out) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostWallTref> = IID_IQVPostWallTref;
