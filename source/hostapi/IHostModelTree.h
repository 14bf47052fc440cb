// The host model as a tree, by role: a part document's bodies, the look
// (material values) of bodies, faces, components and documents, and the
// features with their fillet data. The post-processor's model walks use
// them; the component side is IHostComponent. Bodies come out of an
// enumeration as IUnknown (their name through IHostBody); the caller owns
// one reference per body. S_OK on success.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {83A33D32-27C5-11CE-BFD4-00400513BB57}: a model document's part side.
inline constexpr IID IID_IHostPartDoc = {0x83A33D32, 0x27C5, 0x11CE,
                                         {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {95ED5B4E-E524-4C7D-940F-DE81D67DDAB6}
inline constexpr IID IID_IEnumHostBodies = {0x95ED5B4E, 0xE524, 0x4C7D,
                                            {0x94, 0x0F, 0xDE, 0x81, 0xD6, 0x7D, 0xDA, 0xB6}};
// {D90A6C9F-37BF-41F2-AB52-DAE3E0E79FE7}
inline constexpr IID IID_IHostMaterialValues = {0xD90A6C9F, 0x37BF, 0x41F2,
                                                {0xAB, 0x52, 0xDA, 0xE3, 0xE0, 0xE7, 0x9F, 0xE7}};
// {83A33D38-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostFeature = {0x83A33D38, 0x27C5, 0x11CE,
                                         {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {CC929F0B-B404-11D3-B981-001083029A97}: a fillet feature's definition data.
inline constexpr IID IID_IHostFilletData = {0xCC929F0B, 0xB404, 0x11D3,
                                            {0xB9, 0x81, 0x00, 0x10, 0x83, 0x02, 0x9A, 0x97}};

// The index of the transparency among the material values.
inline constexpr size_t kMaterialTransparency = 7;

struct IEnumHostBodies : IUnknown {
  // Up to `count` further bodies; S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, IUnknown** bodies, ULONG* fetched) = 0;
};

struct IHostPartDoc : IUnknown {
  // The part's bodies of a kind (0 solid bodies) and visibility (0 all).
  virtual HRESULT EnumBodies(LONG kind, LONG visibility, IEnumHostBodies** bodies) = 0;
};

// The look of an entity: the host's array of doubles (element 7 is the
// transparency).
struct IHostMaterialValues : IUnknown {
  virtual HRESULT GetMaterialValues(std::vector<double>* values) = 0;
  virtual HRESULT SetMaterialValues(const std::vector<double>& values) = 0;
};

struct IHostFeature : IUnknown {
  // The feature's type name ("Fillet", ...) and name (new BSTRs).
  virtual HRESULT GetTypeName(BSTR* type) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  // The feature's definition object (one reference).
  virtual HRESULT GetDefinition(IUnknown** definition) = 0;
  // The feature's state flag.
  virtual HRESULT GetSuppressed(VARIANT_BOOL* suppressed) = 0;
  // ---- the feature tree (hosts without one answer E_NOTIMPL) ----
  // slot 12: the next feature of the same level; S_FALSE with null after
  // the last.
  virtual HRESULT GetNextFeature(IHostFeature** next) { return NoFeature(next); }
  // slot 28: the first sub-feature; S_FALSE with null for none.
  virtual HRESULT GetFirstSubFeature(IHostFeature** sub) { return NoFeature(sub); }
  // slot 30: the next sub-feature of the same parent; S_FALSE with null
  // after the last.
  virtual HRESULT GetNextSubFeature(IHostFeature** next) { return NoFeature(next); }
  // (by role) suppresses (action 0) or restores (action 2) the feature;
  // `done` is false when it was already in that state. Hosts without
  // suppression answer E_NOTIMPL.
  virtual HRESULT SetSuppression2(LONG action, VARIANT_BOOL* done) {
    if (done != nullptr) *done = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  // The feature's own object (a sketch, a reference curve, ...; one
  // reference); hosts without such features answer E_NOTIMPL.
  virtual HRESULT GetSpecificFeature(IUnknown** object) {
    if (object != nullptr) *object = nullptr;
    return E_NOTIMPL;
  }

 protected:
  static HRESULT NoFeature(IHostFeature** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
};

// The suppression actions of IHostFeature::SetSuppression2.
inline constexpr LONG kHostSuppressFeature = 0;
inline constexpr LONG kHostRestoreFeature = 2;

struct IHostFilletData : IUnknown {
  virtual HRESULT GetFilletType(LONG* type) = 0;
  virtual HRESULT GetDefaultRadius(double* radius) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostPartDoc> = IID_IHostPartDoc;
template <>
inline constexpr const IID& qv::InterfaceId<IEnumHostBodies> = IID_IEnumHostBodies;
template <>
inline constexpr const IID& qv::InterfaceId<IHostMaterialValues> = IID_IHostMaterialValues;
template <>
inline constexpr const IID& qv::InterfaceId<IHostFeature> = IID_IHostFeature;
template <>
inline constexpr const IID& qv::InterfaceId<IHostFilletData> = IID_IHostFilletData;
