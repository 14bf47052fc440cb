// The main add-in's mesh lines as the post document reads them: an object
// that hands out three collections of coordinates (x, y and z lines of the
// basic mesh), each a collection of numbers by position from 1. Methods
// carry the number of their slot in the add-in's method table (counted from
// 0 with the three IUnknown and four IDispatch methods first); the numbers
// are documentation only.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// {4C966E54-0584-467F-99D8-94C3D55A5F1D}
inline constexpr IID IID_IQVNumberList = {0x4C966E54, 0x0584, 0x467F,
                                          {0x99, 0xD8, 0x94, 0xC3, 0xD5, 0x5A, 0x5F, 0x1D}};
// {C42B38E5-FF30-4A49-8F7C-5E2BA1887A8E}
inline constexpr IID IID_IQVMeshLineSource = {0xC42B38E5, 0xFF30, 0x4A49,
                                              {0x8F, 0x7C, 0x5E, 0x2B, 0xA1, 0x88, 0x7A, 0x8E}};

struct IQVNumberList : IDispatch {
  // slot 7: item `index` (a VT_I4 VARIANT, 1-based) as a double.
  virtual HRESULT Item(VARIANT* index, double* value) = 0;
  // slot 9: the number of items.
  virtual HRESULT Count(LONG* count) = 0;
};

struct IQVMeshLineSource : IUnknown {
  // slot 421: the x, y and z collections (IQVNumberList, one reference
  // each, any of them null when missing) and whether the three are valid.
  virtual HRESULT GetMeshLines(IDispatch** x, IDispatch** y, IDispatch** z, VARIANT_BOOL* valid) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVNumberList> = IID_IQVNumberList;
template <>
inline constexpr const IID& qv::InterfaceId<IQVMeshLineSource> = IID_IQVMeshLineSource;
