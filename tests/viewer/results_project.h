// A host project that also answers the results library's project queries:
// scripted analysis settings, named items and formula-parameter definitions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostapi/IQVCollection.h"
#include "hostapi/IQVResultsQueries.h"
#include "viewer_fixture.h"

namespace viewertest {

// Answers a host's results queries from public members that a test sets. The scalar getters copy
// their slot of q, GetItemCollection builds a new collection from the current items, and
// GetFormulaParameter looks its identifier up in formulas. Values are read at each call, so a
// later query sees a change in the members, while a collection already handed out keeps its own
// copy of the names.
struct SFormulaDefinition {
  std::wstring formulas[3];
  std::wstring name;
  int32_t unit_kind = 42;
};

class NamedItem : public qv::ComObject<IQVNamedItem> {
 public:
  explicit NamedItem(std::wstring name) : m_name(std::move(name)) {}
  HRESULT GetName(BSTR* name) override {
    *name = qv::bstr_from_wstring(m_name);
    return S_OK;
  }

 private:
  std::wstring m_name;
};

class ItemCollection : public qv::ComObject<IQVCollection> {
 public:
  explicit ItemCollection(std::vector<std::wstring> names) : m_names(std::move(names)) {}
  HRESULT GetCount(int32_t* count) override {
    *count = static_cast<int32_t>(m_names.size());
    return S_OK;
  }
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    // Indices start at 1: with two names, 1 and 2 are valid, while 0 and 3 return DISP_E_BADINDEX
    // and leave *item untouched. A valid index makes a new object on each call.
    if (index < 1 || index > static_cast<int32_t>(m_names.size())) return DISP_E_BADINDEX;
    *item = static_cast<IQVNamedItem*>(new NamedItem(m_names[static_cast<size_t>(index - 1)]));
    return S_OK;
  }

 private:
  std::vector<std::wstring> m_names;
};

class ResultsProject : public FolderProject, public IQVResultsQueries {
 public:
  explicit ResultsProject(std::string folder) : FolderProject(std::move(folder)) {}

  // Q1 .. Q11 in their order.
  int32_t q[11] = {0, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0};
  std::vector<std::wstring> items;
  // False makes GetItemCollection fail with a null pointer; an empty items list with this true
  // still gives a collection, of count 0.
  bool has_items = true;
  std::map<std::wstring, SFormulaDefinition> formulas;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object != nullptr && iid == IID_IQVResultsQueries) {
      *object = static_cast<IQVResultsQueries*>(this);
      AddRef();
      return S_OK;
    }
    return FolderProject::QueryInterface(iid, object);
  }
  // Both bases declare the reference methods, so these overrides send calls through either
  // interface pointer to the one count in FolderProject.
  ULONG AddRef() override { return FolderProject::AddRef(); }
  ULONG Release() override { return FolderProject::Release(); }

  HRESULT GetSpeciesCount(int32_t* v) override { return put(q[0], v); }
  HRESULT GetSolidsOnly(int16_t* v) override { return put(q[1], v); }
  HRESULT GetSolidsPresent(int32_t* v) override { return put(q[2], v); }
  HRESULT GetGasModelFirst(int16_t* v) override { return put(q[3], v); }
  HRESULT GetTurbulence(int32_t* v) override { return put(q[4], v); }
  HRESULT GetRadiationSwitch(int16_t* v) override { return put(q[5], v); }
  HRESULT GetRotatingFrame(int32_t* v) override { return put(q[6], v); }
  HRESULT GetDiagnostics(int16_t* v) override { return put(q[7], v); }
  HRESULT GetGasModelSecond(int32_t* v) override { return put(q[8], v); }
  HRESULT GetHumidity(int32_t* v) override { return put(q[9], v); }
  HRESULT GetVapour(int32_t* v) override { return put(q[10], v); }
  HRESULT GetItemCollection(IQVCollection** out) override {
    *out = has_items ? new ItemCollection(items) : nullptr;
    return has_items ? S_OK : E_FAIL;
  }
  HRESULT GetFormulaParameter(BSTR* identifier, BSTR out[3], BSTR* name, int32_t* unit_kind) override {
    // The match is exact, case included; an unknown identifier fails before any output is written.
    const auto found = formulas.find(qv::bstr_to_wstring(*identifier));
    if (found == formulas.end()) return E_FAIL;
    for (int i = 0; i < 3; ++i) out[i] = qv::bstr_from_wstring(found->second.formulas[i]);
    *name = qv::bstr_from_wstring(found->second.name);
    *unit_kind = found->second.unit_kind;
    return S_OK;
  }

 private:
  // The int16_t getters narrow their slot here, so 70000 in q would come out as 4464.
  template <class T>
  static HRESULT put(int32_t value, T* out) {
    *out = static_cast<T>(value);
    return S_OK;
  }
};

}  // namespace viewertest
