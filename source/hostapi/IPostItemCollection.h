// The general collection of objects that the post-processor and the main
// add-in hand to each other (the add-in's selection objects answer it
// too). IID {4CE161D9-5477-49E5-A7F7-6CE025EF3ABF}. Only the count is
// called across the boundary.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {4CE161D9-5477-49E5-A7F7-6CE025EF3ABF}
inline constexpr IID IID_IPostItemCollection = {0x4CE161D9, 0x5477, 0x49E5,
                                                {0xA7, 0xF7, 0x6C, 0xE0, 0x25, 0xEF, 0x3A, 0xBF}};

struct IPostItemCollection : IUnknown {
  // slot 9: the number of items; E_POINTER for a null out pointer.
  virtual HRESULT GetCount(int32_t* count) = 0;
  // slot 7: a copy of item `index` (1-based, any variant that converts to
  // a 32-bit integer); outside 1 to count nothing is written (S_OK).
  virtual HRESULT GetItem(VARIANT index, VARIANT* item) {
    (void)index;
    (void)item;
    return E_NOTIMPL;
  }
  // slot 8: an IEnumVARIANT over a copy of the items.
  virtual HRESULT GetNewEnum(IUnknown** enumerator) {
    (void)enumerator;
    return E_NOTIMPL;
  }
  // slot 10: slot 7 with the index passed by pointer; E_POINTER when the
  // index or the output is null.
  virtual HRESULT GetItemByRef(VARIANT* index, VARIANT* item) {
    (void)index;
    (void)item;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostItemCollection> = IID_IPostItemCollection;
