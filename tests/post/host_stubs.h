// A host model document and a host view for tests, each answering only
// the little every caller needs. A test derives from them and overrides
// what its case checks.
#pragma once

#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"

namespace qvtest {

// Not counted (AddRef 2, Release 1), no other interface and no type
// information, a null path, type 1 (a part), S_OK for the calls that only
// notify (HostCall100 and 349, the blocking state, redraw) and E_NOTIMPL
// for everything else.
class StubModelDoc : public IHostModelDoc {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetActiveView(IHostModelView**) override { return E_NOTIMPL; }
  HRESULT GetPathName(BSTR* out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT HostCall100() override { return S_OK; }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetChangeValue(LONG*) override { return E_NOTIMPL; }
  HRESULT HostCall349() override { return S_OK; }
  HRESULT SetBlockingState(LONG) override { return S_OK; }
  HRESULT ResetBlockingState() override { return S_OK; }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetBlockingState(LONG*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationNames(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetConfigurationByName(BSTR, IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT GetActiveConfiguration(IHostConfiguration**) override { return E_NOTIMPL; }
  HRESULT EnumModelViews(IEnumHostModelViews**) override { return E_NOTIMPL; }
  HRESULT GraphicsRedraw() override { return S_OK; }
  HRESULT GetSelectionManager(IHostSelectionMgr**) override { return E_NOTIMPL; }
  HRESULT GetTitle(BSTR*) override { return E_NOTIMPL; }
};

// Not counted, no other interface and no type information, a null window
// and S_OK for HostCall30; the rest as the interface answers it.
class StubModelView : public IHostModelView {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetWindowHandle(HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT HostCall30() override { return S_OK; }
};

}  // namespace qvtest
