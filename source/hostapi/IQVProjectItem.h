// One project item of the main add-in (a condition, source or goal target)
// as the solver reads it: its sub-interface, identifier, index list and
// surface triangles. The numbers are the methods' positions.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {0D4F7B62-91A3-4C5E-8B27-6E1C3F9A2D41}
inline constexpr IID IID_IQVProjectItem = {0x0D4F7B62, 0x91A3, 0x4C5E,
                                           {0x8B, 0x27, 0x6E, 0x1C, 0x3F, 0x9A, 0x2D, 0x41}};

struct IQVProjectItem : IUnknown {
  // Method 7: the item's sub-interface (a reference for the caller).
  virtual HRESULT GetSubInterface(IUnknown** object) = 0;
  // Method 8.
  virtual HRESULT GetIdentifier(int32_t* identifier) = 0;
  // Method 9: an array of 32-bit entries and their count.
  virtual HRESULT GetIndexList(VARIANT* entries, int32_t* count) = 0;
  // Method 11: vertices and normals, nine 32-bit values per triangle each,
  // and the triangle count.
  virtual HRESULT GetTriangles(VARIANT* vertices, VARIANT* normals, int32_t* count) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVProjectItem> = IID_IQVProjectItem;
