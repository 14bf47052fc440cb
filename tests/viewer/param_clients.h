// A client's view of the results library's object model: the set through
// its export, and the parameters of a collection through its enumerator.
#pragma once

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/fieldviewer_com.h"
#include "viewer_fixture.h"

namespace paramclients {

using ParamPtr = qv::ComPtr<IVisualizationParameter>;

inline qv::Bstr bstr(const std::wstring& text) { return qv::Bstr(text); }

inline qv::ComPtr<IVisualizationParameters> parameter_set(const viewertest::Viewer& v) {
  IUnknown* unknown = nullptr;
  if (v.fn<PFN_IGetVisualizationParameters>("IGetVisualizationParameters")(&unknown) != 1) return {};
  auto held = qv::ComPtr<IUnknown>::attach(unknown);
  return held.as<IVisualizationParameters>();
}

// The items of a collection, walked with its enumerator.
inline std::vector<ParamPtr> parameters_of(IParamCollection* list) {
  std::vector<ParamPtr> out;
  IUnknown* unknown = nullptr;
  if (list->_NewEnum(&unknown) != S_OK) return out;
  auto e = qv::ComPtr<IUnknown>::attach(unknown).as<IEnumVARIANT>();
  VARIANT item;
  while (e && e->Next(1, &item, nullptr) == S_OK) {
    if (item.vt == VT_DISPATCH && item.pdispVal != nullptr)
      out.push_back(qv::ComPtr<IDispatch>::share(item.pdispVal).as<IVisualizationParameter>());
    VariantClear(&item);
  }
  return out;
}

inline LONG id_of(IVisualizationParameter* p) {
  LONG id = -2;
  p->GetID(&id);
  return id;
}

inline std::wstring text_of(const ParamPtr& p, HRESULT (IVisualizationParameter::*get)(BSTR*)) {
  qv::Bstr text;
  ((*p.get()).*get)(text.out());
  return text.str();
}

inline VARIANT_BOOL flag_of(IVisualizationParameter* p, LONG index) {
  VARIANT_BOOL value = -9;
  p->GetFlag(index, &value);
  return value;
}

}  // namespace paramclients
