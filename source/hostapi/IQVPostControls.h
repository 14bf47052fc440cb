// The post-controls server of a post document, an outside COM object
// created in process by class identifier: its progress bar shows the
// progress of the document's long geometry operations and carries the
// user's stop request. IID {AD64BB89-F9F9-4D9A-B847-D4D29C3FD4F4}.
// Only the methods the post-processor calls are declared; no code depends
// on a vtable position.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {B65F0E14-D7E2-4447-ABDF-BD5D0899DF39}
inline constexpr CLSID CLSID_QVPostControls = {0xB65F0E14, 0xD7E2, 0x4447,
                                               {0xAB, 0xDF, 0xBD, 0x5D, 0x08, 0x99, 0xDF, 0x39}};
// {AD64BB89-F9F9-4D9A-B847-D4D29C3FD4F4}
inline constexpr IID IID_IQVPostControls = {0xAD64BB89, 0xF9F9, 0x4D9A,
                                            {0xB8, 0x47, 0xD4, 0xD2, 0x9C, 0x3F, 0xD4, 0xF4}};

struct IQVPostControls : IDispatch {
  // The post document the controls serve (its IPostDoc), or null.
  virtual HRESULT SetPostDoc(IDispatch* postDoc) = 0;
  // The bar starts under the calling thread's main window (null: none).
  virtual HRESULT ProgressStart(HWND window) = 0;
  // The percent done; S_OK when the bar took the position.
  virtual HRESULT ProgressPosition(LONG percent) = 0;
  // A line of text: endsStep 1 for a line that ends a step, 0 for one
  // that starts it.
  virtual HRESULT ProgressText(BSTR text, LONG endsStep) = 0;
  // The first stop query (cleared first; nonzero: ask the second), then
  // the second, which carries the stop request.
  virtual HRESULT StopPending(VARIANT_BOOL* askAgain) = 0;
  virtual HRESULT StopRequested(VARIANT_BOOL* stop) = 0;
  // 1 while the work goes on, 0 after a stop.
  virtual HRESULT SetProgressState(LONG state) = 0;
  virtual HRESULT ProgressEnd() = 0;

  // The results selection of a post document: mode 0 load, 1 choose a
  // file, 2 select; *selection holds the offered file on entry (may be
  // null) and the chosen one on return (the caller frees it). S_OK when a
  // file was chosen, S_FALSE when cancelled.
  virtual HRESULT SelectResults(IDispatch* postDoc, LONG mode, BSTR* selection) {
    (void)postDoc;
    (void)mode;
    (void)selection;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostControls> = IID_IQVPostControls;
