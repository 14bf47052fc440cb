// The common base of the host-geometry wrappers that the whole system
// shares (IPostBody, IPostFace, IPostSurface): slot 7 hands out the wrapped
// host object. Dual interface of the post type library; slot numbers are
// the DISPIDs, and the identifiers and slot orders are an external contract.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {5163EE0D-2190-4EE0-A126-3E8F86E41AA5}
inline constexpr IID IID_IPostEntity = {0x5163EE0D, 0x2190, 0x4EE0,
                                        {0xA1, 0x26, 0x3E, 0x8F, 0x86, 0xE4, 0x1A, 0xA5}};

// Null output pointers give E_POINTER; an operation that needs the host
// object while none can be had gives kPostNoHostObject.
inline constexpr HRESULT kPostNoHostObject = static_cast<HRESULT>(0x80070006u);

struct IPostEntity : IDispatch {
  // The wrapped host object's IDispatch; S_OK with null when there is none.
  virtual HRESULT GetEntity(IDispatch** entity) = 0;  // slot 7
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostEntity> = IID_IPostEntity;
