// A component of an assembly: a placed instance of a part or
// subassembly. The stand-in opens parts only, so no component exists yet.
// IID {655D6F2A-5441-45D1-8CBA-D35FB26988E4}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); the numbers are
// documentation only.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {655D6F2A-5441-45D1-8CBA-D35FB26988E4}
inline constexpr IID IID_IHostComponent = {0x655D6F2A, 0x5441, 0x45D1,
                                           {0x8C, 0xBA, 0xD3, 0x5F, 0xB2, 0x69, 0x88, 0xE4}};

struct IHostModelDoc;
struct IEnumHostBodies;

struct IHostComponent : IDispatch {
  // slot 69: the component's name (a new BSTR the caller frees).
  virtual HRESULT GetName(BSTR* name) = 0;

  // ---- The component tree (by role; a host without assemblies answers
  // E_NOTIMPL) ----
  // The number of child components, then that many children (one
  // reference each) into the caller's array; S_FALSE when it cannot.
  virtual HRESULT GetChildCount(LONG* count) { return NotInTree(count); }
  virtual HRESULT GetChildren(LONG count, IHostComponent** children) {
    (void)count;
    (void)children;
    return E_NOTIMPL;
  }
  // The component's model document (one reference), or null.
  virtual HRESULT GetModelDoc(IHostModelDoc** doc) { return NotInTree(doc); }
  // The component state: true while its bodies are left out.
  virtual HRESULT GetSuppressed(VARIANT_BOOL* suppressed) { return NotInTree(suppressed); }
  // The bodies of a part component of a kind (0 solid bodies).
  virtual HRESULT EnumBodies(LONG kind, IEnumHostBodies** bodies) {
    (void)kind;
    return NotInTree(bodies);
  }
  // The component's placement: 16 doubles.
  virtual HRESULT GetTransform(double transform[16]) {
    (void)transform;
    return E_NOTIMPL;
  }
  // Sets the component's placement (16 doubles as GetTransform gives
  // them).
  virtual HRESULT SetTransform(const double transform[16]) {
    (void)transform;
    return E_NOTIMPL;
  }
  // The component's bounding box: x, y, z of its lowest corner, then of
  // its highest.
  virtual HRESULT GetBox(double box[6]) {
    (void)box;
    return E_NOTIMPL;
  }
  // ---- mates and display questions ----
  // The host's yes/no that the model tree reads as "fixed in place".
  virtual HRESULT IsFixed(VARIANT_BOOL* fixed) { return NotInTree(fixed); }
  // ---- the 3-D viewer document's model geometry ----
  // The component's shown state; a host without hidden components shows
  // every one.
  virtual HRESULT GetVisible(VARIANT_BOOL* visible) {
    if (visible == nullptr) return E_POINTER;
    *visible = VARIANT_TRUE;
    return S_OK;
  }

 private:
  template <class T>
  static HRESULT NotInTree(T* out) {
    if (out != nullptr) *out = T{};
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostComponent> = IID_IHostComponent;
