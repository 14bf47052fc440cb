// The data-view part of the parameter features (surface, volume and point
// parameters): the list of calculation objects that hold the feature's
// results, one per results file, and the six operations of level P of
// their main interfaces. The list owns one reference of each object; it
// is neither stored nor copied, so a loaded or copied feature starts
// without calculation objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/CDataViewObject.h"

class CDoc;

class CParamsDataPart {
 public:
  // The value the part's stream writes (loading reads one and ignores it).
  static constexpr uint32_t kDataPartVersion = 302;

  CParamsDataPart(const CParamsDataPart&) = delete;
  // Copies nothing: the target keeps its own list.
  CParamsDataPart& operator=(const CParamsDataPart&) { return *this; }

  // --- level P, methods 38 to 43 ---
  HRESULT GetCalculatorCount(LONG* count);
  HRESULT GetCalculator(LONG index, IDispatch** out);
  HRESULT GetCalculatorTexts(LONG index, BSTR* name, BSTR* value);
  HRESULT RemoveAllCalculators();
  HRESULT GetAllCalculatorTexts(IDispatch** names, IDispatch** values);
  HRESULT SetCalculators(IUnknown* resultsFiles);

  // Appends `object`, taking over the caller's reference.
  void AddCalculator(CNamedDataObject* object);
  // Drops this part's objects and holds those of `source` (one reference
  // each): the stored copy of a feature takes the results its evaluation
  // made on the editor's copy.
  void ShareCalculators(const CParamsDataPart& source);
  const std::vector<CNamedDataObject*>& Calculators() const { return calculators; }
  // The object's value text: its time formatted in unit category 22 when
  // the document's results are time-dependent, else its iteration.
  std::wstring ValueText(const CNamedDataObject& object) const;
  // Writes 302; loading reads one value and ignores it.
  void SerializeDataPart(CArchive& ar);

 protected:
  CParamsDataPart() = default;
  // Releases every object.
  virtual ~CParamsDataPart();
  // A new calculation object of the feature's kind with one reference.
  virtual CNamedDataObject* CreateCalculator() = 0;
  // The document that formats the value texts (none: iterations).
  virtual CDoc* CalculatorDocument() const = 0;

  std::vector<CNamedDataObject*> calculators;  // one reference each
};

// Level P of a main interface, forwarded to the data-view part. A feature
// class with the part whose main interface derives from IQVPostParamsBase
// places it in its public section, after QV_POST_REF_PLOT_LEVEL_B.
#define QV_POST_PARAMS_LEVEL_P \
  HRESULT GetCalculatorCount(LONG* a) override { return CParamsDataPart::GetCalculatorCount(a); } \
  HRESULT GetCalculator(LONG a, IDispatch** b) override { return CParamsDataPart::GetCalculator(a, b); } \
  HRESULT GetCalculatorTexts(LONG a, BSTR* b, BSTR* c) override { \
    return CParamsDataPart::GetCalculatorTexts(a, b, c); \
  } \
  HRESULT RemoveAllCalculators() override { return CParamsDataPart::RemoveAllCalculators(); } \
  HRESULT GetAllCalculatorTexts(IDispatch** a, IDispatch** b) override { \
    return CParamsDataPart::GetAllCalculatorTexts(a, b); \
  } \
  HRESULT SetCalculators(IUnknown* a) override { return CParamsDataPart::SetCalculators(a); }
