// IQVPostParamsPlot: the main interface of the surface and volume
// parameters: levels A, B and P (methods 7 to 43), then the table of the
// local and integral parameters. Item and calculator indexes are 1-based.
// Methods are commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostParamsBase.h"

struct IQVPostParamsPlot : IQVPostParamsBase {
  // 44: the local item's value columns: 4 for a vector, else 1; 1 and
  // S_FALSE when the item, the calculators or a valid record are missing.
  virtual HRESULT GetLocalColumns(LONG item, LONG* columns) = 0;
  // 45: the number of local items and of their value columns.
  virtual HRESULT GetListSizes(LONG* items, LONG* columns) = 0;
  virtual HRESULT GetIntegralCount(LONG* count) = 0;  // 46
  // 47: "name [unit]" for component 0, "label name [unit]" for 1 to 3;
  // S_FALSE and a null text for an item outside the list.
  virtual HRESULT GetColumnTitle(LONG item, LONG component, BSTR* title) = 0;
  virtual HRESULT GetIntegralTitle(LONG item, BSTR* title) = 0;  // 48
  // 49: the integral item's value, its components and its area or volume
  // as texts (a variant array); S_FALSE without a valid record.
  virtual HRESULT GetIntegralValues(LONG calculator, LONG item, IDispatch** values) = 0;
  // 50: the local item's values by value kind as texts, of the given
  // component (1 to 3) for a vector; S_FALSE without a valid record.
  virtual HRESULT GetLocalValues(LONG calculator, LONG item, LONG component, IDispatch** values) = 0;
  virtual HRESULT GetShowTable(VARIANT_BOOL* out) = 0;   // 51
  virtual HRESULT PutShowTable(VARIANT_BOOL value) = 0;  // 52
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostParamsPlot> = IID_IQVPostParamsPlot;
