// IEnumVARIANT: the standard enumerator of automation collections, and the
// platform's implementation over a private copy of a VARIANT array.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/variant.h"

// {00020404-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IEnumVARIANT : IUnknown {
  // Copies up to `count` items into `items` (the caller clears them) and
  // sets *fetched (may be null); S_FALSE when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  // Skips `count` items; S_FALSE when fewer were left.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator over the same items at the same position.
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

namespace qv {

template <>
inline constexpr const IID& InterfaceId<IEnumVARIANT> = IID_IEnumVARIANT;

// Makes an enumerator (one reference, the caller's) over copies of
// `items[0..count)`; later changes of the source do not reach it. Null when
// an item cannot be copied or memory runs out.
IEnumVARIANT* new_variant_enumerator(const VARIANT* items, ULONG count);

}  // namespace qv
