// IQVPostRefPlot: level B of the main interface of the features with a
// reference list, after level A. Indexes are 0-based; a reference handed
// out is the reference's IUnknown with a reference for the caller. Every
// method with a result pointer answers E_POINTER when it is null. Methods
// are commented with their slot numbers, which are their DISPIDs in the
// post type library.
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostRefPlot : IQVPostPlot {
  // 29: the first reference whose name equals `name` ignoring case;
  // S_FALSE with a null result when none does.
  virtual HRESULT GetReferenceByName(BSTR name, IUnknown** out) = 0;
  // 30: S_FALSE with a null result for an index outside the list.
  virtual HRESULT GetReference(LONG index, IUnknown** out) = 0;
  // 31: removes the first reference of that name (ignoring case); the
  // flag says whether one was removed; S_OK either way.
  virtual HRESULT RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed) = 0;
  // 32: S_FALSE with the flag 0 for an index outside the list.
  virtual HRESULT RemoveReference(LONG index, VARIANT_BOOL* removed) = 0;
  // 33: a new variant array (IQVVariantArray) of the references' names.
  virtual HRESULT get_ReferenceNames(IUnknown** out) = 0;
  // 34: S_FALSE, result untouched, for an empty list.
  virtual HRESULT get_FirstReferenceType(LONG* out) = 0;
  // 35: S_FALSE with a null result for an empty list or an empty slot.
  virtual HRESULT get_FirstReference(IUnknown** out) = 0;
  virtual HRESULT get_ReferenceCount(LONG* out) = 0;  // 36
  virtual HRESULT RemoveAllReferences() = 0;          // 37
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostRefPlot> = IID_IQVPostRefPlot;
