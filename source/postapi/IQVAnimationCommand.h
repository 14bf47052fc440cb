// The automation object of the open transient-animation command, which the
// document's fourteenth command state word holds while the command is
// open. A view that closes while the animation plays in it asks the
// command to stop. IID {58309BF1-12B4-48F2-A1E9-E2D1F1EF2083}.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {58309BF1-12B4-48F2-A1E9-E2D1F1EF2083}
inline constexpr IID IID_IQVAnimationCommand = {0x58309BF1, 0x12B4, 0x48F2,
                                                {0xA1, 0xE9, 0xE2, 0xD1, 0xF1, 0xEF, 0x20, 0x83}};

struct IQVAnimationCommand : IDispatch {
  // slot 7: the command stops (its view is going).
  virtual HRESULT Stop() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVAnimationCommand> = IID_IQVAnimationCommand;
