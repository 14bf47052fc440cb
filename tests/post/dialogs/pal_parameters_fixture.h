// What the palette page tests share: a results parameter set of a few
// named parameters, each with its identifier, its skip (hidden) flag, a
// set of flags, a unit category and a full range, listed in the order
// given.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "post/plots/params_test_support.h"

namespace qvtest {

// Provides an in-memory parameter set behind the COM interfaces that the palette pages read.
// FakePaletteParameters owns the parameters and answers lookups by identifier, while its
// FakeParameterList hands out the same objects by position, so both routes see the same data.
// Reference counts are constants and nothing deletes itself, so the set must outlive every pointer
// taken from it. The macro stubs out IDispatch, which leaves only direct interface calls working.
#define QVTEST_NO_DISPATCH                                                                         \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                   \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                      \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }     \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { \
    return E_NOTIMPL;                                                                              \
  }

// A test fills in only what matters to it; the rest describes a visible parameter without flags,
// ranging from 0 to 1.
struct SFakeParameterData {
  std::wstring id;
  std::wstring name;
  bool hidden = false;
  std::set<LONG> flags;
  LONG category = 42;
  double minimum = 0.0;
  double maximum = 1.0;
};

// One parameter; lives as long as its set.
struct FakeParameter : IVisualizationParameter {
  SFakeParameterData data;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The output is already null here, so a refused interface never leaves a stale pointer with
    // the caller. The accepted ones share one pointer, and no reference is added because none is
    // counted.
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IVisualizationParameter) return E_NOINTERFACE;
    *out = static_cast<IVisualizationParameter*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  QVTEST_NO_DISPATCH
  HRESULT GetFlag(LONG index, VARIANT_BOOL* value) override {
    *value = data.flags.count(index) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetUnitKind(LONG* kind) override {
    *kind = data.category;
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    *name = qv::bstr_from_wstring(data.name);
    return S_OK;
  }
  HRESULT GetShortName(BSTR* name) override { return GetName(name); }
  HRESULT GetGUID(BSTR* identifier) override {
    *identifier = qv::bstr_from_wstring(data.id);
    return S_OK;
  }
  HRESULT GetID(LONG* id) override {
    *id = 0;
    return S_OK;
  }
  HRESULT GetHidden(VARIANT_BOOL* hidden) override {
    *hidden = data.hidden ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT SetHidden(VARIANT_BOOL hidden) override {
    // VARIANT_TRUE is -1, so the test is against 0 rather than 1. Only this flag changes; the
    // set's availability entry stays as the constructor filled it.
    data.hidden = hidden != 0;
    return S_OK;
  }
  HRESULT GetMinMax(double* minimum, double* maximum) override {
    *minimum = data.minimum;
    *maximum = data.maximum;
    return S_OK;
  }
  HRESULT ResetMinMax() override { return S_OK; }
  // S_FALSE passes SUCCEEDED, yet the outputs stay unwritten, so a caller has to compare with S_OK
  // before using the place.
  HRESULT GetMinPlace(double*, double*, double*, LONG*) override { return S_FALSE; }
  HRESULT GetMaxPlace(double*, double*, double*, LONG*) override { return S_FALSE; }
};

struct FakeParameterList : IParamCollection {
  std::vector<FakeParameter*> items;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IParamCollection) return E_NOINTERFACE;
    *out = static_cast<IParamCollection*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  QVTEST_NO_DISPATCH
  HRESULT Item(VARIANT index, IUnknown** item) override {
    *item = nullptr;
    // Positions count from 1 and must arrive as VT_I4: index 1 gives items[0], while 0 or size + 1
    // is refused with a null item. An empty list refuses every index.
    if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > static_cast<LONG>(items.size())) return E_INVALIDARG;
    *item = static_cast<IVisualizationParameter*>(items[static_cast<size_t>(index.lVal - 1)]);
    return S_OK;
  }
  // Without an enumerator, callers have to walk the list with Count and Item.
  HRESULT _NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Count(LONG* count) override {
    *count = static_cast<LONG>(items.size());
    return S_OK;
  }
  HRESULT Item2(VARIANT index, IUnknown** item) override { return Item(index, item); }
};

// The parameter set: its parameters in list order.
struct FakePaletteParameters : FakeParameterSet {
  std::vector<FakeParameter> parameters;
  FakeParameterList list;

  explicit FakePaletteParameters(std::vector<SFakeParameterData> data) {
    // Sized in full before the loop below takes addresses. Growing the vector later could move its
    // elements and leave the list's pointers dangling.
    parameters.resize(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
      parameters[i].data = data[i];
      // Availability is the inverse of the skip flag: a hidden parameter is still listed and
      // found, but marked false here.
      available[data[i].id] = !data[i].hidden;
    }
    for (FakeParameter& p : parameters) list.items.push_back(&p);
  }
  // Compares identifiers exactly, including case, and returns the first match if two parameters
  // share one.
  const FakeParameter* Find(BSTR id) const {
    for (const FakeParameter& p : parameters)
      if (p.data.id == qv::bstr_to_wstring(id)) return &p;
    return nullptr;
  }
  HRESULT GetParameterByGUID(BSTR id, IVisualizationParameter** out) override {
    const FakeParameter* p = Find(id);
    *out = p != nullptr ? const_cast<FakeParameter*>(p) : nullptr;
    // An unknown identifier is no error: the result is S_FALSE with a null parameter, so SUCCEEDED
    // alone doesn't prove that one was found.
    return p != nullptr ? S_OK : S_FALSE;
  }
  HRESULT GetParameters(IParamCollection** out) override {
    *out = &list;
    return S_OK;
  }
  // An unknown identifier yields the empty range 0 to 0 along with S_FALSE, so the outputs are
  // written either way.
  HRESULT GetMinMaxByGUID(BSTR id, double* minimum, double* maximum) override {
    const FakeParameter* p = Find(id);
    *minimum = p != nullptr ? p->data.minimum : 0.0;
    *maximum = p != nullptr ? p->data.maximum : 0.0;
    return p != nullptr ? S_OK : S_FALSE;
  }
  // The fallback for an unknown identifier equals the default category, so only the return code
  // tells the two apart.
  HRESULT GetUnitKindByGUID(BSTR id, LONG* kind) override {
    const FakeParameter* p = Find(id);
    *kind = p != nullptr ? p->data.category : 42;
    return p != nullptr ? S_OK : S_FALSE;
  }
  HRESULT GetFlagByGUID(BSTR id, LONG index, VARIANT_BOOL* value) override {
    const FakeParameter* p = Find(id);
    *value = p != nullptr && p->data.flags.count(index) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return p != nullptr ? S_OK : S_FALSE;
  }
};

#undef QVTEST_NO_DISPATCH

}  // namespace qvtest
