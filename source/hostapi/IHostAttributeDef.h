// Attribute definitions of the host: a named kind of attribute with typed
// parameters, which the host keeps on model entities once registered; and
// the attribute instances made from a definition.
// Methods carry the number of their slot in the host's method table
// (counted from 0 with the three IUnknown and four IDispatch methods
// first); the numbers are documentation only.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {E2F8AD5A-B93D-455B-9E4D-51E5BA30EE0A}
inline constexpr IID IID_IHostAttributeDef = {0xE2F8AD5A, 0xB93D, 0x455B,
                                              {0x9E, 0x4D, 0x51, 0xE5, 0xBA, 0x30, 0xEE, 0x0A}};
// {83A33D71-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostAttribute = {0x83A33D71, 0x27C5, 0x11CE,
                                           {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};

// Parameter type codes of AddParameter.
inline constexpr LONG kHostAttrParamNumber = 0;
inline constexpr LONG kHostAttrParamText = 1;

// An attribute instance on an entity (hostapi/IHostEntity.h).
struct IHostAttribute;

struct IHostAttributeDef : IDispatch {
  // slot 9: adds a parameter (name, type code, default value, options);
  // false for an empty or repeated name, an unknown type code, or after
  // the definition was registered.
  virtual HRESULT AddParameter(BSTR name, LONG type, double defaultValue, LONG options,
                               VARIANT_BOOL* added) = 0;
  // slot 13: registers the definition with the host; false when it was
  // registered before.
  virtual HRESULT Register(VARIANT_BOOL* registered) = 0;
  // (by role) a new instance of the registered definition on `entity` of
  // the model document `document`, named `name` (the two options are the
  // host's); E_FAIL when the entity already carries one or the definition
  // is not registered; hosts that keep no instances answer E_NOTIMPL.
  virtual HRESULT CreateInstance(IUnknown* entity, IUnknown* document, BSTR name, LONG option1, LONG option2,
                                 IHostAttribute** instance) {
    (void)entity, (void)document, (void)name, (void)option1, (void)option2;
    if (instance != nullptr) *instance = nullptr;
    return E_NOTIMPL;
  }
};


template <>
inline constexpr const IID& qv::InterfaceId<IHostAttributeDef> = IID_IHostAttributeDef;
template <>
inline constexpr const IID& qv::InterfaceId<IHostAttribute> = IID_IHostAttribute;
