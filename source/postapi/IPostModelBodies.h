// The bodies of the host model as the post document hands them to
// automation clients: one element per top-level component of the model's
// active configuration, and a few settings of the host passed through by
// number. Dual interfaces of the post type library; slot numbers are the
// DISPIDs.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {85418E8A-8AC4-41C1-927F-4A53F3C6C9A0}
inline constexpr IID IID_IPostModelBodies = {0x85418E8A, 0x8AC4, 0x41C1,
                                             {0x92, 0x7F, 0x4A, 0x53, 0xF3, 0xC6, 0xC9, 0xA0}};
// {1C484CE6-DA72-4A0E-BCBC-20C5899B73EA}
inline constexpr IID IID_IPostModelBody = {0x1C484CE6, 0xDA72, 0x4A0E,
                                           {0xBC, 0xBC, 0x20, 0xC5, 0x89, 0x9B, 0x73, 0xEA}};

struct IPostModelBody : IDispatch {
  // The component's name; a new string the caller frees.
  virtual HRESULT GetName(BSTR* name) = 0;  // slot 7
  // The component's name as the host's selection takes it.
  virtual HRESULT GetSelectionName(BSTR* name) = 0;  // slot 8
  // Always 0: the elements are the top level only.
  virtual HRESULT GetChildCount(LONG* count) = 0;  // slot 9
  // Fills the caller's array with one null per child (none).
  virtual HRESULT GetChildren(IUnknown** children) = 0;  // slot 10
};

struct IPostModelBodies : IDispatch {
  // The model's file name without folder and extension; a new string.
  virtual HRESULT GetTitle(BSTR* title) = 0;  // slot 7
  virtual HRESULT GetCount(LONG* count) = 0;  // slot 8
  // Position i of the caller's array (GetCount long) receives element
  // i's IPostModelBody, one reference each.
  virtual HRESULT GetBodies(IUnknown** bodies) = 0;  // slot 9
  // Host settings by number (the host's setter and getter of its
  // display preference toggles): the first one is toggle 99 written and
  // toggle 68 read; the pair writes toggles 100 and 101; the second
  // writes toggle 132 and reads 0 while toggle 217 is off, else it is the
  // first one; the alias of the pair forwards to the pair.
  virtual HRESULT PutFirstSetting(VARIANT_BOOL on) = 0;                    // slot 10
  virtual HRESULT GetFirstSetting(VARIANT_BOOL* on) = 0;                   // slot 11
  virtual HRESULT PutSettingPair(VARIANT_BOOL first, VARIANT_BOOL second) = 0;  // slot 12
  virtual HRESULT PutSecondSetting(VARIANT_BOOL on) = 0;                   // slot 13
  virtual HRESULT GetSecondSetting(VARIANT_BOOL* on) = 0;                  // slot 14
  virtual HRESULT PutSettingPairAlias(VARIANT_BOOL first, VARIANT_BOOL second) = 0;  // slot 15
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostModelBody> = IID_IPostModelBody;
template <>
inline constexpr const IID& qv::InterfaceId<IPostModelBodies> = IID_IPostModelBodies;
