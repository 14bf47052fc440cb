// The main add-in's model interface as the results library's surface
// parameters use it: how a face object resolves into the reference faces
// that the mesh knows, the body key of a reference face, and the face
// parts of a face per body. The project object hands it out through
// QueryInterface. IID {3F0C8A71-5D2E-4B96-A1C4-7E95D3B2F608}.
// Methods carry the number of their slot in the host's method table.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {3F0C8A71-5D2E-4B96-A1C4-7E95D3B2F608}
inline constexpr IID IID_IQVHostModel = {0x3F0C8A71, 0x5D2E, 0x4B96, {0xA1, 0xC4, 0x7E, 0x95, 0xD3, 0xB2, 0xF6, 0x08}};

struct IQVHostModel : IUnknown {
  // slot 10: the reference faces of a face identifier (VT_ARRAY | VT_I4)
  // and whether the model knows the face (`known` 0: it does not).
  virtual HRESULT ResolveFace(int32_t faceId, VARIANT* referenceFaces, int16_t* known) = 0;
  // slot 14: the number of bodies.
  virtual HRESULT GetBodyCount(int32_t* count) = 0;
  // slot 16: the face parts of a face in body `body`, as two arrays of
  // objects (VT_ARRAY | VT_UNKNOWN, or VT_EMPTY).
  virtual HRESULT GetFaceParts(IUnknown* face, IUnknown* project, int32_t body, VARIANT* first,
                               VARIANT* second) = 0;
  // slot 24: the body key of a reference face; S_OK with the key.
  virtual HRESULT GetBodyKey(int32_t referenceFace, int32_t* key) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVHostModel> = IID_IQVHostModel;
