// CResultsInfo: IResultsInfo over the results library's summary record of
// one file (FLD_WORK_LIST4), read through the owning document's link. The
// record is the fixed 38-word form: word 0 the path, 1-5 the first five
// names, 6-7 the physical time, 8 the iteration, 9 the file kind, 10-14
// five counts, 16-27 the domain box, 28-37 ten switches of the run.
//
// The record's names (words 1-5) are released once it is read: no getter
// answers them, and the object never needs the library again, so it may
// outlive its document's library.
//
// A path must have a folder part and a file name (POSIX or stored form,
// after the platform's path mapping); a bare name is refused. A failed
// Load leaves the object empty, never holding an earlier file's values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/dispatch_table.h"
#include "post/tasks/IResultsInfo.h"
#include "viewer/fieldviewer_api.h"

class CDoc;
class CFieldLink;

extern const qv::DispatchEntry ResultsInfoDispatch[24];

class CResultsInfo final : public qv::ComObject<qv::DualDispatch<IResultsInfo, ResultsInfoDispatch>> {
 public:
  // One reference; `doc` is not counted and must outlive the object.
  explicit CResultsInfo(CDoc* doc);

  // In-process use (the loader and the document's loading steps).
  HRESULT Open(const std::wstring& path);
  bool IsLoaded() const { return m_loaded != 0; }
  int32_t GetIteration() const { return m_record.iteration; }
  double GetTime() const { return m_record.value; }
  // Empties the object.
  void Clear();

  HRESULT GetInfoPath(BSTR* path) override;
  HRESULT GetInfoLong9(LONG* value) override;
  HRESULT GetInfoLong8(LONG* value) override;
  HRESULT GetInfoDouble6(double* value) override;
  HRESULT GetInfoLong10(LONG* value) override;
  HRESULT GetInfoLong12(LONG* value) override;
  HRESULT GetInfoLong13(LONG* value) override;
  HRESULT GetInfoLong11(LONG* value) override;
  HRESULT GetInfoLong14(LONG* value) override;
  HRESULT GetInfoDouble16(double* value) override;
  HRESULT GetInfoDouble18(double* value) override;
  HRESULT GetInfoDouble20(double* value) override;
  HRESULT GetInfoDouble22(double* value) override;
  HRESULT GetInfoDouble24(double* value) override;
  HRESULT GetInfoDouble26(double* value) override;
  HRESULT GetInfoShort28(LONG* value) override;
  HRESULT GetInfoShort29(LONG* value) override;
  HRESULT GetInfoShort30(LONG* value) override;
  HRESULT GetInfoShort35(LONG* value) override;
  HRESULT GetInfoShort36(LONG* value) override;
  HRESULT GetInfoShort31(LONG* value) override;
  HRESULT GetInfoShort32(LONG* value) override;
  HRESULT GetInfoShort33(LONG* value) override;
  HRESULT Load(BSTR path) override;

 protected:
  ~CResultsInfo() override;

 private:
  CFieldLink* Link() const;
  void ReleaseNames(CFieldLink* link);
  HRESULT Put(LONG* out, int32_t value) const;
  HRESULT PutLow16(LONG* out, int32_t value) const;
  HRESULT Put(double* out, double value) const;

  CDoc* m_doc;
  FLD_WORK_LIST4 m_record{};
  std::u16string m_path;  // what word 0 points at while loaded
  uint8_t m_loaded = 0;
};
