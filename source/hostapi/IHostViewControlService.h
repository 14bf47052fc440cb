// The view-control service of a host model document: it makes the
// controls that the host shows with the model (the animation control of
// the post-processor's animations), asked of the document by
// QueryInterface. An interface of this build (no type library names it).
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"

// {15CAFB28-6F4A-49ED-8C21-744B0D4E2E4C}
inline constexpr IID IID_IHostViewControlService = {0x15CAFB28, 0x6F4A, 0x49ED,
                                                    {0x8C, 0x21, 0x74, 0x4B, 0x0D, 0x4E, 0x2E, 0x4C}};

struct IHostViewControlService : IUnknown {
  // 3: a new control of the class named by `classText` (the class
  // identifier's text without braces) for the model document `model`, one
  // reference in *control; REGDB_E_CLASSNOTREG for a class the host does
  // not make, E_POINTER for a null `control`.
  virtual HRESULT CreateControl(BSTR classText, IUnknown* model, IUnknown** control) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostViewControlService> = IID_IHostViewControlService;
