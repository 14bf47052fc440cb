// What the parameter-feature tests share: a results parameter set that
// knows a few names (only its unavailable flag answers), a results-file
// list, and calls by name through a feature's IDispatch.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/IResultsFileList.h"

namespace qvtest {

// A deleter for smart pointers such as std::unique_ptr: it gives the plot up through Release, so
// the reference count and not delete decides when the object goes.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};

// A visualization-parameter set of named parameters, each available or
// not; a name it does not know answers 1 and S_FALSE, as the results do.
struct FakeParameterSet : IVisualizationParameters {
  // True means available, the reverse of the hidden flag that GetHiddenByGUID answers. Names are
  // matched exactly, so case counts.
  std::map<std::wstring, bool> available;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // By now *out is null, so a caller refused here is left with a null pointer and not an old
    // one.
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IVisualizationParameters) return E_NOINTERFACE;
    *out = static_cast<IVisualizationParameters*>(this);
    return S_OK;
  }
  // The counts are constants and nothing is deleted here. The test owns the object and must keep
  // it alive longer than each pointer handed out.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetHiddenByGUID(BSTR name, VARIANT_BOOL* hidden) override {
    // One lookup serves both answers. With {L"p", false} the name L"p" gives hidden 1 and S_OK,
    // while an unlisted name gives hidden 1 and S_FALSE, so only the return code tells the two
    // apart. Hidden is written as 1, not VARIANT_TRUE (-1), so compare it with zero.
    const auto at = available.find(qv::bstr_to_wstring(name));
    *hidden = at == available.end() || !at->second ? 1 : 0;
    return at == available.end() ? S_FALSE : S_OK;
  }
  HRESULT GetParameters(IParamCollection**) override { return E_NOTIMPL; }
  HRESULT GetParameterByGUID(BSTR, IVisualizationParameter**) override { return E_NOTIMPL; }
  HRESULT GetParameterByID(LONG, IVisualizationParameter**) override { return E_NOTIMPL; }
  HRESULT ResetHiddenFlags() override { return E_NOTIMPL; }
  HRESULT GetVisibleCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetFlagByGUID(BSTR, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetUnitKindByGUID(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT GetNameByGUID(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetShortNameByGUID(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetIDByGUID(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT SetHiddenByGUID(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT GetMinMaxByGUID(BSTR, double*, double*) override { return E_NOTIMPL; }
  HRESULT GetCatalogue(IParamCollection**) override { return E_NOTIMPL; }
  HRESULT GetDefaultViewParameter(IVisualizationParameter**) override { return E_NOTIMPL; }
  HRESULT SetDefaultViewParameter(BSTR) override { return E_NOTIMPL; }
  HRESULT GetAllParameters(IParamCollection**) override { return E_NOTIMPL; }
  HRESULT AddCustomParameter(BSTR) override { return E_NOTIMPL; }
  HRESULT RemoveCustomParameter(BSTR) override { return E_NOTIMPL; }
  HRESULT GetDefaultViewParameterGUID(BSTR*) override { return E_NOTIMPL; }
  HRESULT ResetMinMaxByGUID(BSTR) override { return E_NOTIMPL; }
  HRESULT SetCurrentParameter(BSTR, LONG, double, double) override { return E_NOTIMPL; }
  HRESULT SetCurrentParameterByID(LONG, LONG, double, double) override { return E_NOTIMPL; }
  HRESULT GetVisibleGUID(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetVisibleIndex(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT GetParticleParameters(IParamCollection**) override { return E_NOTIMPL; }
  HRESULT GetVectorParameters(IParamCollection**) override { return E_NOTIMPL; }
  HRESULT GetVisibleVectorGUID(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetVisibleVectorIndex(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT ClearCustomParameters() override { return E_NOTIMPL; }
};

// A results-file list of fixed items.
struct FakeResultsFiles : IResultsFileList {
  struct Item {
    std::wstring path;
    LONG iteration;
    double time;
  };
  // The getters use the caller's index directly as a position here, so it must lie between 0 and
  // GetCount's answer less one. Fill the list before handing the object to a feature.
  std::vector<Item> items;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IResultsFileList) return E_NOINTERFACE;
    *out = static_cast<IResultsFileList*>(this);
    return S_OK;
  }
  // Constant counts, as in FakeParameterSet: the test decides how long the list lives.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetCount(LONG* count) override {
    *count = static_cast<LONG>(items.size());
    return S_OK;
  }
  // Each call makes a new BSTR, which by the COM rule for out strings is the caller's to free.
  HRESULT GetItemPath(LONG index, BSTR* path) override {
    *path = qv::bstr_from_wstring(items[static_cast<size_t>(index)].path);
    return S_OK;
  }
  HRESULT GetItemIteration(LONG index, LONG* iteration) override {
    *iteration = items[static_cast<size_t>(index)].iteration;
    return S_OK;
  }
  HRESULT GetItemTime(LONG index, double* time) override {
    *time = items[static_cast<size_t>(index)].time;
    return S_OK;
  }
};

// The DISPID the feature's main interface gives `name`; -1 when unknown.
inline DISPID DispidOf(IDispatch* object, const std::u16string& name) {
  // GetIDsOfNames takes pointers to writable text, so the const name is copied first.
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  DISPID id = -1;
  if (FAILED(object->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id))) return -1;
  return id;
}

// Calls `name` by its DISPID with `args` (in call order) and gives the
// result VARIANT (VT_EMPTY when the method gives none).
inline HRESULT CallByName(IDispatch* object, const std::u16string& name, std::vector<VARIANT> args, VARIANT* result) {
  // An unknown name is not stopped here. It goes on to Invoke as -1, and whatever Invoke answers
  // is what the caller sees.
  const DISPID id = DispidOf(object, name);
  // IDispatch expects the last argument first, so {region, flag} is passed as {flag, region}. The
  // VARIANTs are copied bit by bit: a string or interface inside one still belongs to the caller,
  // who must clear it.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // This sets the VARIANT to empty without freeing what it held, so a result used for an earlier
  // call must be cleared by the caller first.
  VariantInit(result);
  return object->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

// Builds a VT_I4 argument for CallByName. It owns no memory, so it needs no VariantClear.
inline VARIANT LongArg(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace qvtest
