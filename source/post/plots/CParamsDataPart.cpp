/*
 * Keeps a feature's calculation objects as raw pointers, each entry standing for one counted
 * reference. SetCalculators builds the list from a results-file list, ShareCalculators takes it
 * from another part, and both go through RemoveAllCalculators to let the old entries go. The
 * readers turn an entry into an interface pointer or into a pair of texts, with ValueText choosing
 * between time and iteration.
 */
#include "post/plots/CParamsDataPart.h"

#include <utility>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"
#include "post/plots/IResultsFileList.h"

namespace {

constexpr LONG kTimeCategory = 22;

}  // namespace

CParamsDataPart::~CParamsDataPart() { RemoveAllCalculators(); }

void CParamsDataPart::AddCalculator(CNamedDataObject* object) {
  // Null is dropped here because the loops over the list dereference its entries without a test.
  if (object != nullptr) calculators.push_back(object);
}

void CParamsDataPart::ShareCalculators(const CParamsDataPart& source) {
  if (&source == this) return;
  // The new references are taken before the old ones are released: an object in both lists could
  // otherwise reach count zero and be destroyed in between.
  for (CNamedDataObject* object : source.calculators) object->AddRef();
  std::vector<CNamedDataObject*> shared = source.calculators;
  RemoveAllCalculators();
  calculators = std::move(shared);
}

std::wstring CParamsDataPart::ValueText(const CNamedDataObject& object) const {
  CDoc* doc = CalculatorDocument();
  VARIANT_BOOL timeDependent = 0;
  if (doc != nullptr && SUCCEEDED(doc->HasCalculationResults(&timeDependent)) && timeDependent != 0) {
    BSTR text = nullptr;
    doc->FormatValue(object.time, kTimeCategory, 1, 0, &text);
    std::wstring out = qv::bstr_to_wstring(text);
    SysFreeString(text);
    return out;
  }
  return std::to_wstring(object.iteration);
}

HRESULT CParamsDataPart::GetCalculatorCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(calculators.size());
  return S_OK;
}

HRESULT CParamsDataPart::GetCalculator(LONG index, IDispatch** out) {
  if (out == nullptr) return E_POINTER;
  // Indexes count from 1: with three objects, 3 reads element 2, while 0 and 4 give S_FALSE and
  // leave the output unwritten.
  if (index < 1 || index > static_cast<LONG>(calculators.size())) return S_FALSE;
  calculators[static_cast<size_t>(index - 1)]->QueryInterface(IID_IPostParamValue, reinterpret_cast<void**>(out));
  return S_OK;
}

HRESULT CParamsDataPart::GetCalculatorTexts(LONG index, BSTR* name, BSTR* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  if (index < 1 || index > static_cast<LONG>(calculators.size())) return S_FALSE;
  const CNamedDataObject& object = *calculators[static_cast<size_t>(index - 1)];
  *name = qv::bstr_from_wstring(object.name);
  *value = qv::bstr_from_wstring(ValueText(object));
  return S_OK;
}

HRESULT CParamsDataPart::RemoveAllCalculators() {
  // The list is emptied before the first Release, so code that runs during a release never finds a
  // dying object in it.
  std::vector<CNamedDataObject*> held = std::exchange(calculators, {});
  for (CNamedDataObject* object : held) object->Release();
  return S_OK;
}

HRESULT CParamsDataPart::GetAllCalculatorTexts(IDispatch** names, IDispatch** values) {
  if (names == nullptr || values == nullptr) return E_POINTER;
  CVariantArray* nameArray = CVariantArray::CreateObject();
  CVariantArray* valueArray = CVariantArray::CreateObject();
  // One pass fills both arrays, so equal positions belong to the same object.
  for (const CNamedDataObject* object : calculators) {
    nameArray->AddText(object->name);
    valueArray->AddText(ValueText(*object));
  }
  nameArray->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(names));
  valueArray->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(values));
  return S_OK;
}

// A list that is missing or not a results-file list changes nothing.
HRESULT CParamsDataPart::SetCalculators(IUnknown* resultsFiles) {
  if (resultsFiles == nullptr) return E_POINTER;
  qv::ComPtr<IResultsFileList> list;
  if (FAILED(resultsFiles->QueryInterface(IID_IResultsFileList, reinterpret_cast<void**>(list.out()))) || !list)
    return E_FAIL;
  RemoveAllCalculators();
  LONG count = 0;
  list->GetCount(&count);
  // The file list counts from 0 and GetCalculator from 1, so file 0 becomes calculator 1.
  for (LONG i = 0; i < count; ++i) {
    CNamedDataObject* object = CreateCalculator();
    BSTR path = nullptr;
    list->GetItemPath(i, &path);
    object->name = qv::bstr_to_wstring(path);
    SysFreeString(path);
    LONG iteration = 0;
    list->GetItemIteration(i, &iteration);
    object->iteration = iteration;
    list->GetItemTime(i, &object->time);
    // The reference from CreateCalculator passes to the list, hence no AddRef.
    calculators.push_back(object);
  }
  return S_OK;
}

void CParamsDataPart::SerializeDataPart(CArchive& ar) {
  // Loading overwrites this local alone, so the list stays as it was.
  uint32_t version = kDataPartVersion;
  ar.Exchange(version);
}
