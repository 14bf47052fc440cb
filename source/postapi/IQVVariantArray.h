// The read-only lists through which the post-processor hands lists of
// values to automation clients: IQVVariantArray of texts and
// IQVVariantNumArray of numbers. Items are numbered from 1. Dual
// interfaces of the post type library; slot numbers are the DISPIDs.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "postapi/post_iids.h"

// {A2C0FA71-E0A3-4D25-98D4-C0DF0DD765A5}
inline constexpr IID IID_IQVVariantNumArray = {0xA2C0FA71, 0xE0A3, 0x4D25,
                                               {0x98, 0xD4, 0xC0, 0xDF, 0x0D, 0xD7, 0x65, 0xA5}};

// The index of get_Item is taken as a 32-bit integer: VT_I4 as it is, any
// other kind converted (a text "2" and a double 2.0 give 2); a kind that
// does not convert answers the conversion's failure. An index outside 1 to
// the count leaves the output as it was and answers S_OK.
struct IQVVariantArray : IDispatch {
  // A new BSTR copy of item `index`; E_POINTER for a null output.
  virtual HRESULT get_Item(VARIANT index, BSTR* item) = 0;  // slot 7
  // An enumerator over copies of the present items; E_POINTER for a null output.
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;  // slot 8
  virtual HRESULT get_Count(LONG* count) = 0;               // slot 9
  // get_Item with the index passed by pointer; E_POINTER when either is null.
  virtual HRESULT ItemByRef(VARIANT* index, BSTR* item) = 0;  // slot 10
};

struct IQVVariantNumArray : IDispatch {
  // The double of item `index`; E_POINTER for a null output.
  virtual HRESULT get_Item(VARIANT index, double* item) = 0;  // slot 7
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;    // slot 8
  virtual HRESULT get_Count(LONG* count) = 0;                 // slot 9
  virtual HRESULT ItemByRef(VARIANT* index, double* item) = 0;  // slot 10
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVVariantArray> = IID_IQVVariantArray;
template <>
inline constexpr const IID& qv::InterfaceId<IQVVariantNumArray> = IID_IQVVariantNumArray;
