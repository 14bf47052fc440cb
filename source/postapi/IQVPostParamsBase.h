// IQVPostParamsBase: level P of the main interfaces of the parameter
// features (surface, volume and point parameters), after levels A and B:
// the calculation objects that hold the feature's results, one per results
// file. Objects are numbered from 1. Methods are commented with their slot
// numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostRefPlot.h"

struct IQVPostParamsBase : IQVPostRefPlot {
  virtual HRESULT GetCalculatorCount(LONG* count) = 0;  // 38
  // 39: the object's results-item interface; S_FALSE (out untouched) for
  // an index outside 1..count.
  virtual HRESULT GetCalculator(LONG index, IDispatch** out) = 0;
  // 40: the object's name and value text (its time when the results are
  // time-dependent, else its iteration).
  virtual HRESULT GetCalculatorTexts(LONG index, BSTR* name, BSTR* value) = 0;
  virtual HRESULT RemoveAllCalculators() = 0;  // 41
  // 42: two variant arrays of every object's name and value text.
  virtual HRESULT GetAllCalculatorTexts(IDispatch** names, IDispatch** values) = 0;
  // 43: one new object per item of the results-file list (its
  // IResultsFileList), in list order, replacing those held.
  virtual HRESULT SetCalculators(IUnknown* resultsFiles) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostParamsBase> = IID_IQVPostParamsBase;
