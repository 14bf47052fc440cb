// IResultsFileList: a list of a project's results files handed out by the
// post document (dual), each item a file's path, iteration and physical
// time.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {D5FB916B-9439-4D08-80A9-59505C062F9E}
inline constexpr IID IID_IResultsFileList = {0xD5FB916B, 0x9439, 0x4D08,
                                             {0x80, 0xA9, 0x59, 0x50, 0x5C, 0x06, 0x2F, 0x9E}};

// Items by 0-based position: E_INVALIDARG outside 0 .. count - 1,
// E_POINTER for a null out pointer.
struct IResultsFileList : IDispatch {
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetItemPath(LONG index, BSTR* path) = 0;
  virtual HRESULT GetItemIteration(LONG index, LONG* iteration) = 0;
  virtual HRESULT GetItemTime(LONG index, double* time) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IResultsFileList> = IID_IResultsFileList;
