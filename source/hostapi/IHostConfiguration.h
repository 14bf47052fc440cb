// A configuration of a host model document. All configurations of a
// document share its model; the document knows which one is active.
// IID {83A33D98-27C5-11CE-BFD4-00400513BB57}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); the numbers are
// documentation only.
#pragma once

#include "hostapi/IHostComponent.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {83A33D98-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostConfiguration = {0x83A33D98, 0x27C5, 0x11CE,
                                               {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};

struct IHostConfiguration : IDispatch {
  // slot 9: the configuration's name (a new BSTR the caller frees).
  virtual HRESULT GetName(BSTR* name) = 0;
  // (by role) the root component of an assembly's configuration; S_FALSE
  // with null for a part's, which has none.
  virtual HRESULT GetRootComponent(IHostComponent** root) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostConfiguration> = IID_IHostConfiguration;
