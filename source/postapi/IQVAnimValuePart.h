// IQVAnimValuePart: the values an animation control point carries: an
// integer, two doubles and a text, whose meaning is the control point's.
// Methods are commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVAnimValuePart : IDispatch {
  virtual HRESULT PutIntValue(LONG value) = 0;  // 7
  // 8: E_INVALIDARG for a null pointer.
  virtual HRESULT GetIntValue(LONG* value) = 0;
  // 9: E_INVALIDARG for a null text (the old text stays).
  virtual HRESULT PutTextValue(BSTR value) = 0;
  // 10: a new copy of the text; E_INVALIDARG for a null pointer.
  virtual HRESULT GetTextValue(BSTR* value) = 0;
  virtual HRESULT PutSecondValue(double value) = 0;   // 11
  virtual HRESULT GetSecondValue(double* value) = 0;  // 12: E_POINTER for null
  virtual HRESULT PutFirstValue(double value) = 0;    // 13
  virtual HRESULT GetFirstValue(double* value) = 0;   // 14: E_POINTER for null
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVAnimValuePart> = IID_IQVAnimValuePart;
