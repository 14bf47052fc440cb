// A recording IDispatch for the spreadsheet layer's tests: every Invoke is
// kept (DISPID, invoke kind, the arguments in their natural order, named
// arguments), and the answer is scripted per DISPID: a result VARIANT, a
// plain failure HRESULT, or a described exception (DISP_E_EXCEPTION with an
// EXCEPINFO).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace xltest {

struct SCall {
  DISPID id = 0;
  WORD kind = 0;
  std::vector<VARTYPE> types;       // argument kinds, first argument first
  std::vector<std::wstring> texts;  // BSTR arguments' texts ("" for others)
  std::vector<LONG> numbers;        // VT_I4 / VT_BOOL / VT_ERROR values (0 for others)
  std::vector<DISPID> named;
  bool resultAsked = false;
};

struct SAnswer {
  HRESULT hr = S_OK;
  std::wstring description;  // with hr DISP_E_EXCEPTION
  SCODE scode = 0;
};

class CRecordingDispatch : public qv::ComObject<IDispatch> {
 public:
  std::vector<SCall> calls;
  std::map<DISPID, SAnswer> answers;

  ~CRecordingDispatch() override {
    for (auto& [id, v] : m_results) VariantClear(&v);
  }
  // The result of every later call of `id` (a copy is handed out each time).
  void SetResult(DISPID id, const VARIANT& value) {
    VariantClear(&m_results[id]);
    VariantCopy(&m_results[id], &value);
  }
  void SetLong(DISPID id, LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    SetResult(id, v);
  }
  void SetBool(DISPID id, bool value) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    SetResult(id, v);
  }
  void SetText(DISPID id, const std::wstring& text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = qv::bstr_from_wstring(text);
    SetResult(id, v);
    VariantClear(&v);
  }
  void SetObject(DISPID id, IDispatch* object) {
    VARIANT v{};
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    SetResult(id, v);
  }
  ULONG References() {
    AddRef();
    return Release();
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD kind, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    SCall call;
    call.id = id;
    call.kind = kind;
    call.resultAsked = result != nullptr;
    for (UINT k = params->cArgs; k-- > 0;) {
      const VARIANT& a = params->rgvarg[k];
      call.types.push_back(a.vt);
      call.texts.push_back(a.vt == VT_BSTR ? qv::bstr_to_wstring(a.bstrVal) : L"");
      call.numbers.push_back(a.vt == VT_I4 ? a.lVal : a.vt == VT_BOOL ? a.boolVal : a.vt == VT_ERROR ? a.scode : 0);
    }
    for (UINT k = 0; k < params->cNamedArgs; ++k) call.named.push_back(params->rgdispidNamedArgs[k]);
    calls.push_back(call);
    if (auto a = answers.find(id); a != answers.end() && FAILED(a->second.hr)) {
      if (a->second.hr == DISP_E_EXCEPTION && info) {
        info->bstrDescription = qv::bstr_from_wstring(a->second.description);
        info->bstrSource = qv::bstr_from_wstring(L"recording");
        info->scode = a->second.scode;
      }
      return a->second.hr;
    }
    if (result) {
      if (auto r = m_results.find(id); r != m_results.end()) VariantCopy(result, &r->second);
    }
    return S_OK;
  }

 private:
  std::map<DISPID, VARIANT> m_results;
};

}  // namespace xltest
