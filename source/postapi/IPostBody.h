// A host body as the system's automation clients see it. Dual interface of
// the post type library; slot numbers are the DISPIDs.
#pragma once

#include "platform/com/variant.h"
#include "postapi/IPostEntity.h"

// {94DE3101-FEE6-44F5-8D23-E4213FAC8542}
inline constexpr IID IID_IPostBody = {0x94DE3101, 0xFEE6, 0x44F5,
                                      {0x8D, 0x23, 0xE4, 0x21, 0x3F, 0xAC, 0x85, 0x42}};

struct IPostBody : IPostEntity {
  // A wrapper around a copy of the body; S_FALSE when none can be made.
  virtual HRESULT Clone(IPostBody** copy) = 0;  // slot 8
  // The host body's method 9 (its kind).
  virtual HRESULT GetBodyLong(LONG* value) = 0;  // slot 9
  // The body's faces: VT_ARRAY | VT_DISPATCH, one IPostFace each in the
  // host's order; untouched when the body has none.
  virtual HRESULT GetFaces(VARIANT* faces) = 0;  // slot 10
  // The wrapper's identifier from its text form.
  virtual HRESULT SetId(BSTR id) = 0;  // slot 11
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostBody> = IID_IPostBody;
