// The selection manager of a host model document: what is selected, by
// position from 1. The stand-in selects by name (a script's `Select TEXT`
// or the document's select-by-name); such an item has a type and a name
// and no entity object yet.
// IID {4A5A2709-73C3-46D8-B113-25B973F29AA9}. Methods carry the number of
// their slot in the host's method table where one is known (counted from
// 0 with the three IUnknown and four IDispatch methods first); the
// numbers are documentation only.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {4A5A2709-73C3-46D8-B113-25B973F29AA9}
inline constexpr IID IID_IHostSelectionMgr = {0x4A5A2709, 0x73C3, 0x46D8,
                                              {0xB1, 0x13, 0x25, 0xB9, 0x73, 0xF2, 0x9A, 0xA9}};

// Selection types that the stand-in reports.
inline constexpr LONG kHostSelNothing = 0;  // a name the model does not resolve
inline constexpr LONG kHostSelPlane = 4;    // a reference plane selected by name
inline constexpr LONG kHostSelBodyFeature = 22;  // a feature of the tree ("BODYFEATURE")

struct IHostSelectionMgr : IDispatch {
  // (by role) the number of selected items.
  virtual HRESULT GetSelectedObjectCount(LONG* count) = 0;
  // (by role) the type of the item at `position` (1-based);
  // E_INVALIDARG outside 1..count.
  virtual HRESULT GetSelectedObjectType(LONG position, LONG* type) = 0;
  // (by role) the item's object; S_FALSE with null for an item selected by
  // name only.
  virtual HRESULT GetSelectedObject(LONG position, IDispatch** object) = 0;
  // slot 26: drops the items at the given positions (1-based, `count` of
  // them) from the selection; true when every position was selected.
  virtual HRESULT DeSelect(LONG count, const LONG* positions, VARIANT_BOOL* done) = 0;
  // (stand-in) the name the item at `position` was selected by.
  virtual HRESULT GetSelectedName(LONG position, BSTR* name) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostSelectionMgr> = IID_IHostSelectionMgr;
