// A component of an assembly: a placed instance of a part or
// subassembly. The stand-in opens parts only, so no component exists yet.
// IID {655D6F2A-5441-45D1-8CBA-D35FB26988E4}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); the numbers are
// documentation only.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {655D6F2A-5441-45D1-8CBA-D35FB26988E4}
inline constexpr IID IID_IHostComponent = {0x655D6F2A, 0x5441, 0x45D1,
                                           {0x8C, 0xBA, 0xD3, 0x5F, 0xB2, 0x69, 0x88, 0xE4}};

struct IHostComponent : IDispatch {
  // slot 69: the component's name (a new BSTR the caller frees).
  virtual HRESULT GetName(BSTR* name) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostComponent> = IID_IHostComponent;
