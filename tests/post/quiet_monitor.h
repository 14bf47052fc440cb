// A progress monitor for tests that takes every call and keeps nothing:
// not counted, no other interface, S_OK for each notice, E_NOTIMPL (and
// nothing given) for the two questions. A test derives from it and
// overrides the notices it records.
#pragma once

#include "hostapi/IMonitor.h"

namespace qvtest {

class QuietMonitor : public IMonitor {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT LogText(LONG, BSTR) override { return S_OK; }
  HRESULT NotifyInt(LONG, LONG) override { return S_OK; }
  HRESULT NotifyDouble(LONG, double) override { return S_OK; }
  HRESULT NotifyFlag(LONG, LONG) override { return S_OK; }
  HRESULT GoalValue(VARIANT) override { return S_OK; }
  HRESULT GoalHistoryAxis(VARIANT) override { return S_OK; }
  HRESULT GoalHistory(LONG, VARIANT, VARIANT, VARIANT, VARIANT) override { return S_OK; }
  HRESULT GoalInfo(LONG, LONG, LONG, LONG, BSTR, BSTR) override { return S_OK; }
  HRESULT IterationRecord(VARIANT) override { return S_OK; }
  HRESULT EndGoalUpdate() override { return S_OK; }
  HRESULT SetBusy(LONG) override { return S_OK; }
  HRESULT PictureReady(LONG, VARIANT) override { return S_OK; }
  HRESULT BeginTextMessage() override { return S_OK; }
  HRESULT TextMessage(LONG, BSTR, BSTR) override { return S_OK; }
  HRESULT GetTextMessage(LONG, BSTR*, BSTR*) override { return E_NOTIMPL; }
  HRESULT EndTextMessage() override { return S_OK; }
  HRESULT MeshHistoryRecord(VARIANT) override { return S_OK; }
  HRESULT PreviewTable(VARIANT) override { return S_OK; }
  HRESULT ResultsSaved() override { return S_OK; }
  HRESULT RunEnd() override { return S_OK; }
  HRESULT BeforePicture() override { return S_OK; }
  HRESULT GetConvergenceOptions(IUnknown** options) override {
    *options = nullptr;
    return E_NOTIMPL;
  }
  HRESULT MemoryAlarm(LONG, LONG, LONG) override { return S_OK; }
};

}  // namespace qvtest
