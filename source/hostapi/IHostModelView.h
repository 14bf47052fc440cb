// A model view of a host document: one window showing the model, with
// its own outgoing events (DIID_DHostViewEvents, IHostEvents.h).
// IID {83A33D4C-27C5-11CE-BFD4-00400513BB57}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); the numbers are
// documentation only.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/win/wintypes.h"

// {83A33D4C-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostModelView = {0x83A33D4C, 0x27C5, 0x11CE,
                                           {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {202F7A6F-CD96-4AB9-8937-D8FEF7FE47E5}: the view object the post
// document hands to the outside dialogs (the view answers it with itself).
inline constexpr IID IID_IHostModelViewObject = {0x202F7A6F, 0xCD96, 0x4AB9,
                                                 {0x89, 0x37, 0xD8, 0xFE, 0xF7, 0xFE, 0x47, 0xE5}};
// {BD9466DA-6E43-4C08-A815-4BF4D4189A7E}
inline constexpr IID IID_IEnumHostModelViews = {0xBD9466DA, 0x6E43, 0x4C08,
                                                {0xA8, 0x15, 0x4B, 0xF4, 0xD4, 0x18, 0x9A, 0x7E}};

struct IHostModelView : IDispatch {
  // slot 21: the view's window (a message window of the platform layer
  // while the view lives).
  virtual HRESULT GetWindowHandle(HWND* window) = 0;
  // slot 25: a parameterless call the post-processor makes before a paint
  // when slot 26 answers nonzero; its meaning is the host's.
  virtual HRESULT HostCall25() { return E_NOTIMPL; }
  // slot 26: a 16-bit query made before each paint; its meaning is the
  // host's. Hosts without it answer E_NOTIMPL.
  virtual HRESULT HostQuery26(int16_t* answer) {
    if (answer != nullptr) *answer = 0;
    return E_NOTIMPL;
  }
  // slot 30: a parameterless call made before a sink connects to the view;
  // its meaning is the host's. The stand-in answers S_OK and counts it.
  virtual HRESULT HostCall30() = 0;
  // slot 62: a parameterless call that redraws the view in the host; hosts
  // without it answer E_NOTIMPL.
  virtual HRESULT HostCall62() { return E_NOTIMPL; }
  // slot 61: the view's manipulation state: 0 while no view manipulation
  // (rotating, zooming, a running command of the host) is under way; the
  // post-processor picks only then. Hosts without it answer E_NOTIMPL.
  virtual HRESULT GetInteractionState(LONG* state) {
    if (state != nullptr) *state = 0;
    return E_NOTIMPL;
  }
  // ---- picture: orientation, scale and translation of the view (the
  //      standard views of the view automation object) ----
  // The view's scale.
  virtual HRESULT GetScale2(double* scale) {
    (void)scale;
    return E_NOTIMPL;
  }
  // The view's transform as 16 doubles (index 12: its scale); S_FALSE
  // when the view has none.
  virtual HRESULT GetTransformArray(double* values) {
    (void)values;
    return E_NOTIMPL;
  }
  // The view's orientation as a 4 x 4 matrix (16 doubles, row by row).
  virtual HRESULT GetOrientation3(double* matrix) {
    (void)matrix;
    return E_NOTIMPL;
  }
  virtual HRESULT SetOrientation3(const double* matrix) {
    (void)matrix;
    return E_NOTIMPL;
  }
  virtual HRESULT SetScale2(double scale) {
    (void)scale;
    return E_NOTIMPL;
  }
  // The translation (3 doubles) of the view's centre.
  virtual HRESULT SetTranslation3(const double* translation) {
    (void)translation;
    return E_NOTIMPL;
  }
};

// The views of a document, one at a time (the document's EnumModelViews).
struct IEnumHostModelViews : IUnknown {
  // Up to `count` views, each with a reference for the caller; S_FALSE
  // when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, IHostModelView** views, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostModelView> = IID_IHostModelView;
template <>
inline constexpr const IID& qv::InterfaceId<IEnumHostModelViews> = IID_IEnumHostModelViews;
