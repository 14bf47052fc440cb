// The mates of an assembly, as the host keeps them under its "MateGroup"
// feature (the sub-features' specific objects): the first kind names its
// two components, the second gives its type and its two mated entities.
// Methods are by role; S_OK on success; outputs of interface type carry
// one reference for the caller.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

struct IHostComponent;

// {1C4BC27B-4B76-4390-AE66-4A21A96C0C9C}
inline constexpr IID IID_IHostMate = {0x1C4BC27B, 0x4B76, 0x4390, {0xAE, 0x66, 0x4A, 0x21, 0xA9, 0x6C, 0x0C, 0x9C}};
// {B09D234A-7581-408E-B3B3-FC0A514AAFA8}
inline constexpr IID IID_IHostMate2 = {0xB09D234A, 0x7581, 0x408E, {0xB3, 0xB3, 0xFC, 0x0A, 0x51, 0x4A, 0xAF, 0xA8}};
// {2F8C7A14-93D5-4B6E-A0C2-6E1D4B9F8A37}
inline constexpr IID IID_IHostMateEntity = {0x2F8C7A14, 0x93D5, 0x4B6E,
                                            {0xA0, 0xC2, 0x6E, 0x1D, 0x4B, 0x9F, 0x8A, 0x37}};

// The mate status that counts (a mate in effect).
inline constexpr LONG kHostMateStatusActive = 2;

struct IHostMate : IUnknown {
  virtual HRESULT GetStatus(LONG* status) = 0;
  // The name of component 0 or 1 (a new BSTR).
  virtual HRESULT GetComponentName(LONG index, BSTR* name) = 0;
};

struct IHostMateEntity : IUnknown {
  // The component that holds the entity; S_FALSE with null for none.
  virtual HRESULT GetComponent(IHostComponent** component) = 0;
  virtual HRESULT GetEntityType(LONG* type) = 0;
  // The entity's eight parameters (the argument is the host's): a point
  // (3) and a direction (3) first.
  virtual HRESULT GetEntityParams(LONG option, double params[8]) = 0;
};

struct IHostMate2 : IUnknown {
  virtual HRESULT GetStatus(LONG* status) = 0;
  virtual HRESULT GetMateType(LONG* type) = 0;
  // Mated entity 0 or 1; S_FALSE with null for none.
  virtual HRESULT GetMateEntity(LONG index, IHostMateEntity** entity) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostMate> = IID_IHostMate;
template <>
inline constexpr const IID& qv::InterfaceId<IHostMate2> = IID_IHostMate2;
template <>
inline constexpr const IID& qv::InterfaceId<IHostMateEntity> = IID_IHostMateEntity;
