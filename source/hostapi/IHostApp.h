// The host application: its documents, the frame that takes menu items,
// the toolbars of add-ins, attribute definitions, and its revision. It
// fires the application events of IHostEvents.h on its default outgoing
// interface.
// IID {83A33D22-27C5-11CE-BFD4-00400513BB57}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); the numbers are
// documentation only.
//
// Menu paths list menu texts joined by "@", the innermost first (item,
// its submenu, the menu). Position -1 means "at the end". A callback
// string names the add-in's exports: "MODULE@COMMAND@UPDATE, HINT".
#pragma once

#include "hostapi/IHostAttributeDef.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {83A33D22-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostApp = {0x83A33D22, 0x27C5, 0x11CE,
                                     {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {A95B9C82-5A31-4788-8DDE-1B51B11A8A8C}
inline constexpr IID IID_IHostFrame = {0xA95B9C82, 0x5A31, 0x4788,
                                       {0x8D, 0xDE, 0x1B, 0x51, 0xB1, 0x1A, 0x8A, 0x8C}};

// The application's main frame: menus of the active document's type.
struct IHostFrame : IDispatch {
  // slot 7: adds an item to the menu at `menuPath`. No text and no
  // callback make a separator. False when the path is empty.
  virtual HRESULT AddMenuItem(BSTR menuPath, BSTR itemText, LONG position, BSTR callback,
                              VARIANT_BOOL* added) = 0;
  // slot 8: adds the (sub)menu `menuPath`; false when the path is empty.
  virtual HRESULT AddMenu(BSTR menuPath, LONG position, VARIANT_BOOL* added) = 0;
  // slot 14: adds an item to the context menu of a selection type in
  // documents of a type; the two further texts are passed as null.
  virtual HRESULT AddMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback,
                                   BSTR customNames, BSTR hint, VARIANT_BOOL* added) = 0;
};

struct IHostApp : IDispatch {
  // slot 15: the main frame (a reference for the caller).
  virtual HRESULT GetFrame(IHostFrame** frame) = 0;
  // slot 24: a value the main add-in hands to the host. Hosts without it
  // (the stand-in among them) answer E_NOTIMPL.
  virtual HRESULT SetAddInValue(LONG value) {
    (void)value;
    return E_NOTIMPL;
  }
  // slot 25: the revision text, "major.minor.service" (the stand-in
  // answers "25.1.0").
  virtual HRESULT RevisionNumber(BSTR* revision) = 0;
  // slot 32: a new attribute definition of that name (not registered
  // yet); E_INVALIDARG for an empty name.
  virtual HRESULT DefineAttribute(BSTR name, IHostAttributeDef** definition) = 0;
  // slot 61: removes a context-menu item added by AddMenuPopupItem with the
  // same document type, selection type, text and callback; false when
  // there is none.
  virtual HRESULT RemoveMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback,
                                      BSTR customNames, BSTR hint, VARIANT_BOOL* removed) = 0;
  // slot 62: removes from documents of `documentType` the item whose text,
  // "@" and menu path make `itemPath` and whose callback is `callback`, or
  // the (sub)menu `itemPath` when `callback` is null; false when there is
  // none.
  virtual HRESULT RemoveMenu(LONG documentType, BSTR itemPath, BSTR callback, VARIANT_BOOL* removed) = 0;
  // slot 71: shows the add-in toolbar `toolbarId` of module `module`.
  virtual HRESULT ShowToolbar(BSTR module, LONG toolbarId) = 0;
  // slot 72: hides it.
  virtual HRESULT HideToolbar(BSTR module, LONG toolbarId) = 0;
  // slot 74: the toolbar's state for query `which` (0: visibility):
  // 0 while shown, 1 while hidden. E_INVALIDARG for an unknown toolbar.
  virtual HRESULT GetToolbarState(BSTR module, LONG toolbarId, LONG which, LONG* state) = 0;
  // slot 98: a display preference toggle of the host (planes, axes,
  // origins, sketches ... by the host's toggle number): nonzero when on.
  // Hosts without display preferences answer E_NOTIMPL.
  virtual HRESULT GetUserPreferenceToggle(LONG toggle, VARIANT_BOOL* on) {
    (void)toggle;
    (void)on;
    return E_NOTIMPL;
  }
  // slot 99: switches a display preference toggle on or off.
  virtual HRESULT SetUserPreferenceToggle(LONG toggle, VARIANT_BOOL on) {
    (void)toggle;
    (void)on;
    return E_NOTIMPL;
  }
  // (by role) an integer display preference of the host by its number
  // (99: the viewport background, a COLORREF); E_NOTIMPL without it.
  virtual HRESULT GetUserPreferenceIntegerValue(LONG preference, LONG* value) {
    (void)preference;
    (void)value;
    return E_NOTIMPL;
  }
  // slot 102: a yes/no state query by code 1 to 9 whose meaning is the
  // host's; the stand-in answers no (not busy) for every code.
  virtual HRESULT GetBusyState(LONG code, VARIANT_BOOL* yes) = 0;
  // slot 112: the host's own text of a menu by number (2 "View",
  // 8 "Toolbars", ...); E_INVALIDARG for a number it has no menu for.
  virtual HRESULT GetMenuName(LONG number, BSTR* name) = 0;
  // slot 158: removes an add-in toolbar; false when there is none.
  virtual HRESULT RemoveToolbar(LONG cookie, LONG toolbarId, VARIANT_BOOL* removed) = 0;
  // slot 159: adds a button to an add-in toolbar; false for an unknown
  // toolbar.
  virtual HRESULT AddToolbarButton(LONG cookie, LONG toolbarId, LONG index, BSTR command, BSTR update,
                                   BSTR tooltip, BSTR hint, VARIANT_BOOL* added) = 0;
  // slot 165: the active document; S_FALSE with null when there is none.
  virtual HRESULT GetActiveDoc(IHostModelDoc** document) = 0;
  // slot 197: a new add-in toolbar (created hidden); the id is positive.
  virtual HRESULT AddToolbar(LONG cookie, BSTR title, BSTR smallBitmap, BSTR largeBitmap, LONG menuPosition,
                             LONG documentTypes, LONG* toolbarId) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostApp> = IID_IHostApp;
template <>
inline constexpr const IID& qv::InterfaceId<IHostFrame> = IID_IHostFrame;
