// IVisualizationObject: the automation interface of a model view's named
// displayable object (see CVisualizationObject.h), dual, based on IDispatch.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {D9D037C6-404F-402B-9504-37863D491D32}
inline constexpr IID IID_IVisualizationObject = {0xD9D037C6, 0x404F, 0x402B,
                                                 {0x95, 0x04, 0x37, 0x86, 0x3D, 0x49, 0x1D, 0x32}};

// The automation interface (dual). Slots after IUnknown's three and
// IDispatch's four, in order.
struct IVisualizationObject : IDispatch {
  // slot 7: n points (3 floats each) and vectors (3 floats each; either
  // may be null), a colour (3 floats or null) and a size factor.
  virtual HRESULT SetGeometry(LONG n, float* points, float* vectors, float* colour, float scale) = 0;
  virtual HRESULT Show() = 0;                              // slot 8
  virtual HRESULT Hide() = 0;                              // slot 9
  virtual HRESULT get_Hidden(VARIANT_BOOL* hidden) = 0;    // slot 10: 1 hidden, else 0
  virtual HRESULT get_Name(BSTR* name) = 0;                // slot 11
  virtual HRESULT Delete() = 0;                            // slot 12
  virtual HRESULT get_HasGeometry(VARIANT_BOOL* has) = 0;  // slot 13
  virtual HRESULT get_Kind(LONG* kind) = 0;                // slot 14
  virtual HRESULT put_Kind(LONG kind) = 0;                 // slot 15
  virtual HRESULT Render() = 0;                            // slot 16
  // slot 17: a point and three axes (12 floats) and a size.
  virtual HRESULT SetFrame(float* data, float size) = 0;
  virtual HRESULT put_Object(IUnknown* object) = 0;         // slot 18
  virtual HRESULT get_Object(REFIID iid, void** out) = 0;  // slot 19
};
template <>
inline constexpr const IID& qv::InterfaceId<IVisualizationObject> = IID_IVisualizationObject;
