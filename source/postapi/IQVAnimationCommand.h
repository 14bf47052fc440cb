// The automation object of the open transient-animation command, which the
// document's fourteenth command state word holds while the command is
// open: the host's animation control (class
// {D2D1C40E-1DDF-445F-B19D-691463FF276B}, made by the host document's
// view-control service). A view that closes while the animation plays in
// it asks the command to stop. IID {58309BF1-12B4-48F2-A1E9-E2D1F1EF2083}.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/win/wintypes.h"

// {D2D1C40E-1DDF-445F-B19D-691463FF276B}: the class's identifier, as the
// view-control service is given it (text without braces).
inline constexpr const wchar_t* kAnimationControlClassText = L"D2D1C40E-1DDF-445F-B19D-691463FF276B";

// {58309BF1-12B4-48F2-A1E9-E2D1F1EF2083}
inline constexpr IID IID_IQVAnimationCommand = {0x58309BF1, 0x12B4, 0x48F2,
                                                {0xA1, 0xE9, 0xE2, 0xD1, 0xF1, 0xEF, 0x20, 0x83}};

struct IQVAnimationCommand : IDispatch {
  // slot 7: the command stops (its view is going).
  virtual HRESULT Stop() = 0;
  // slot 8: the editor window (its IQVAnimationEditor) whose animation the
  // control shows; the control holds one reference until it is unbound.
  virtual HRESULT SetEditor(IUnknown* editor) {
    (void)editor;
    return E_NOTIMPL;
  }
  // slot 9: binds the control under `parent` (the window the editor
  // opens in) with the view-control service that made it and the
  // caller's binding argument, passed on unchanged; *result is the
  // control's own answer. A failure HRESULT means the control is not
  // bound.
  virtual HRESULT Bind(HWND parent, IUnknown* service, LONG binding, LONG* result) {
    (void)parent;
    (void)service;
    (void)binding;
    if (result != nullptr) *result = 0;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVAnimationCommand> = IID_IQVAnimationCommand;
