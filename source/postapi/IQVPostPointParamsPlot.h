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
  // 45: a collection of the results' parameters that give point values,
  // from `source` (the results' visualization-parameter set). E_INVALIDARG
  // when either argument is null.
  virtual HRESULT GetAvailableParameters(IDispatch* source, IDispatch** out) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPointParamsPlot> = IID_IQVPostPointParamsPlot;
