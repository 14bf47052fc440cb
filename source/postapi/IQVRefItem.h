// IQVRefItem: a geometry reference of a post feature (a face, a plane, a
// sketch entity, a body or a component of the host model), as the
// features hand it out. Dual interface of the post type library; each
// method is commented with its slot number (0 to 2 IUnknown, 3 to 6
// IDispatch), and the slot number is the method's DISPID.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVRefItem : IDispatch {
  // The name shown to the user, a new BSTR; E_POINTER for a null pointer.
  virtual HRESULT GetDisplayName(BSTR* name) = 0;  // slot 7
  // The reference type code 0 to 9; E_POINTER for a null pointer.
  virtual HRESULT GetRefType(LONG* type) = 0;  // slot 8
  // Slots 9 and 10 are the object's own (its destructor and its stream),
  // and slot 11 its GetEntityKey: see CRefItem.
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVRefItem> = IID_IQVRefItem;
