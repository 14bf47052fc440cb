// IQVPostXYPlot: the main interface of XY plots: levels A and B (methods 7
// to 37), then the plot's settings and its list of parameter names.
// Methods are commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostRefPlot.h"

struct IQVPostXYPlot : IQVPostRefPlot {
  virtual HRESULT GetXYMode(LONG* out) = 0;          // 38
  virtual HRESULT PutXYMode(LONG value) = 0;         // 39
  virtual HRESULT GetXYFractionA(double* out) = 0;   // 40
  virtual HRESULT PutXYFractionA(double value) = 0;  // 41
  virtual HRESULT GetXYFractionB(double* out) = 0;   // 42
  virtual HRESULT PutXYFractionB(double value) = 0;  // 43
  // 44: 1 when the name is listed (exact comparison), else 0.
  virtual HRESULT HasParameter(BSTR name, VARIANT_BOOL* out) = 0;
  // 45: appends the name unless it is listed; S_FALSE for a null name.
  virtual HRESULT AddParameter(BSTR name) = 0;
  // 46: removes the name when listed; S_FALSE for a null name.
  virtual HRESULT RemoveParameter(BSTR name) = 0;
  virtual HRESULT RemoveAllParameters() = 0;          // 47
  virtual HRESULT GetParameterCount(LONG* out) = 0;   // 48
  virtual HRESULT GetXYFlag(VARIANT_BOOL* out) = 0;   // 49
  virtual HRESULT PutXYFlag(VARIANT_BOOL value) = 0;  // 50
  virtual HRESULT GetXYCount(LONG* out) = 0;          // 51
  virtual HRESULT PutXYCount(LONG value) = 0;         // 52
  // 53: drops every name the results' visualization-parameter set calls
  // unavailable (a name it does not know included). E_POINTER for null,
  // E_FAIL when `parameters` is not that set.
  virtual HRESULT RemoveUnavailableParameters(IUnknown* parameters) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostXYPlot> = IID_IQVPostXYPlot;
