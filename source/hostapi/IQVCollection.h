// A collection of host objects (local mesh settings, openings, the items of
// a local setting). Indexes count from 1. S_OK on success; an index outside
// 1..count gives DISP_E_BADINDEX.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {8CD4E70A-DB57-4DE6-B996-12AAAB3EA76E}
inline constexpr IID IID_IQVCollection = {0x8CD4E70A, 0xDB57, 0x4DE6,
                                          {0xB9, 0x96, 0x12, 0xAA, 0xAB, 0x3E, 0xA7, 0x6E}};

struct IQVCollection : IUnknown {
  // slot 9: number of items.
  virtual HRESULT GetCount(int32_t* count) = 0;
  // slot 10: item `index` (1-based); one reference for the caller.
  virtual HRESULT GetItem(int32_t index, IUnknown** item) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVCollection> = IID_IQVCollection;
