// The add-in's dependency data objects (see project_dependency.h).
#include "host/addin/project_dependency.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Hands out the numbers as a one-dimensional, zero-based array of doubles. An empty list gives an
// array of length zero, so a dependency without a table still answers with a valid array. The
// variant is overwritten without being cleared first, so it must own nothing on entry; the array
// then belongs to the caller.
HRESULT put_doubles(VARIANT* v, const std::vector<double>& items) {
  if (v == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  if (!items.empty()) std::memcpy(array->pvData, items.data(), items.size() * sizeof(double));
  V_VT(v) = VT_ARRAY | VT_R8;
  V_ARRAY(v) = array;
  return S_OK;
}

HRESULT put_text(BSTR* out, const std::string& text) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(qv::from_utf8(text));
  return S_OK;
}

template <class T>
HRESULT put_value(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// Holds its own copy of the record, so it does not depend on the project file it was made from.
// Each getter answers whatever the record's kind is: asking a formula for its constant still
// returns S_OK, so the reader must look at the kind first.
class CDependencyObject : public qv::ComObject<IQVDependency> {
 public:
  explicit CDependencyObject(SDependencyRecord record) : m_record(std::move(record)) {}

  HRESULT GetUnitKind(int32_t* kind) override { return put_value(kind, m_record.unitKind); }
  HRESULT GetTable(VARIANT* arguments, VARIANT* values) override {
    const HRESULT first = put_doubles(arguments, m_record.arguments);
    return FAILED(first) ? first : put_doubles(values, m_record.values);
  }
  HRESULT GetFormula(BSTR* text) override { return put_text(text, m_record.formula); }
  HRESULT GetReferenceText(BSTR* text) override { return put_text(text, m_record.reference); }
  HRESULT GetConstant(double* value) override { return put_value(value, m_record.constant); }
  HRESULT GetKind(int32_t* kind) override { return put_value(kind, m_record.kind); }
  HRESULT GetIdentifier(int32_t* identifier) override { return put_value(identifier, m_record.identifier); }
  // A goal-linked table names its goal here.
  HRESULT GetName(BSTR* name) override { return put_text(name, m_record.kind == 17 ? m_record.goal : m_record.name); }

 private:
  SDependencyRecord m_record;
};

}  // namespace

IQVDependency* CreateDependencyObject(const SDependencyRecord& record) { return new CDependencyObject(record); }

// Names are compared exactly, and of two records with the same name the first answers. A new
// object is made on every call, which the caller releases.
IQVDependency* FindDependencyObject(const SProjectFile& project, const std::string& name) {
  for (const SDependencyRecord& record : project.dependencies)
    if (record.name == name) return CreateDependencyObject(record);
  return nullptr;
}

}  // namespace qvhost
