// IQVPostPointParamsPlot: the main interface of the point parameters:
// levels A, B and P (methods 7 to 43), then its rows. Methods are
// commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostParamsBase.h"

struct IQVPostPointParamsPlot : IQVPostParamsBase {
  // 44: the column titles and the formatted values of one point (1-based)
  // as two variant arrays, and the number of columns. E_POINTER when any
  // out pointer is null.
  virtual HRESULT GetPointRow(LONG point, IDispatch** titles, IDispatch** values, LONG* columns) = 0;
  // 45: the parameters of the results that give point values. Not served
  // by this module (E_NOTIMPL); the slot keeps its place.
  virtual HRESULT Reserved45() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPointParamsPlot> = IID_IQVPostPointParamsPlot;
