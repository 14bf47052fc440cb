// IResultsInfo: the description of one results file read without loading
// it (dual). Every getter answers S_FALSE without writing its output while
// nothing is loaded, else writes and answers S_OK; E_POINTER for a null
// out pointer. The "short" getters pass the low 16 bits of their word.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {B26522D6-7409-4F7F-97A5-BF7298F4F98E}
inline constexpr IID IID_IResultsInfo = {0xB26522D6, 0x7409, 0x4F7F, {0x97, 0xA5, 0xBF, 0x72, 0x98, 0xF4, 0xF9, 0x8E}};

struct IResultsInfo : IDispatch {
  virtual HRESULT GetInfoPath(BSTR* path) = 0;          // slot 7: word 0, a new text
  virtual HRESULT GetInfoLong9(LONG* value) = 0;        // slot 8
  virtual HRESULT GetInfoLong8(LONG* value) = 0;        // slot 9: the iteration
  virtual HRESULT GetInfoDouble6(double* value) = 0;    // slot 10: the physical time
  virtual HRESULT GetInfoLong10(LONG* value) = 0;       // slot 11
  virtual HRESULT GetInfoLong12(LONG* value) = 0;       // slot 12
  virtual HRESULT GetInfoLong13(LONG* value) = 0;       // slot 13
  virtual HRESULT GetInfoLong11(LONG* value) = 0;       // slot 14
  virtual HRESULT GetInfoLong14(LONG* value) = 0;       // slot 15
  virtual HRESULT GetInfoDouble16(double* value) = 0;   // slot 16: domain x min
  virtual HRESULT GetInfoDouble18(double* value) = 0;   // slot 17
  virtual HRESULT GetInfoDouble20(double* value) = 0;   // slot 18
  virtual HRESULT GetInfoDouble22(double* value) = 0;   // slot 19
  virtual HRESULT GetInfoDouble24(double* value) = 0;   // slot 20
  virtual HRESULT GetInfoDouble26(double* value) = 0;   // slot 21: domain z max
  virtual HRESULT GetInfoShort28(LONG* value) = 0;      // slot 22
  virtual HRESULT GetInfoShort29(LONG* value) = 0;      // slot 23
  virtual HRESULT GetInfoShort30(LONG* value) = 0;      // slot 24
  virtual HRESULT GetInfoShort35(LONG* value) = 0;      // slot 25
  virtual HRESULT GetInfoShort36(LONG* value) = 0;      // slot 26
  virtual HRESULT GetInfoShort31(LONG* value) = 0;      // slot 27
  virtual HRESULT GetInfoShort32(LONG* value) = 0;      // slot 28
  virtual HRESULT GetInfoShort33(LONG* value) = 0;      // slot 29
  // slot 30: reads the summary of `path`; S_OK when read, else S_FALSE
  // with the object left empty. The caller keeps the text.
  virtual HRESULT Load(BSTR path) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IResultsInfo> = IID_IResultsInfo;
