// The geometry of one view of the host, as project slot 295 returns it for
// a preview picture: three groups of items, each item a vertex array
// (three 32-bit floats per vertex) followed by an element array (24 bytes
// per element) in one byte array, and a 144-byte view record.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {3E0C9A71-5B24-4D8E-9F36-0A7B2C45E918}
inline constexpr IID IID_IQVPreviewGeometry = {0x3E0C9A71, 0x5B24, 0x4D8E,
                                               {0x9F, 0x36, 0x0A, 0x7B, 0x2C, 0x45, 0xE9, 0x18}};

struct IQVPreviewGeometry : IUnknown {
  virtual HRESULT GetItemCount(int32_t group, int32_t* count) = 0;
  // Item `item` of `group`: its vertex and element counts and the bytes
  // (VT_ARRAY | VT_UI1) of both arrays.
  virtual HRESULT GetItem(int32_t group, int32_t item, int32_t* vertices, int32_t* elements, VARIANT* bytes) = 0;
  // The view record (VT_ARRAY | VT_UI1); empty when there is none.
  virtual HRESULT GetView(VARIANT* record) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPreviewGeometry> = IID_IQVPreviewGeometry;
