// The surface parameters (kind 2) and volume parameters (kind 3) features:
// integral and local parameters over referenced faces or bodies, shown as
// a table whose values the surface-parameter calculation puts into the
// feature's calculation objects. The table's item lists are rebuilt from
// those results (BuildParameterLists), never stored or copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "post/plots/CParamsDataPart.h"
#include "post/plots/CQVPostRefPlot.h"
#include "postapi/IQVPostParamsPlot.h"

struct TSurfaceParametersData;

// One parameter of the table: the key pair that finds its result records,
// whether it is an integral, its unit category with the name of the
// project's current unit of it, and its name.
struct CParamItem {
  int32_t keyA = 0;
  int32_t keyB = 0;
  int32_t isIntegral = 0;
  int32_t unitCategory = 0;
  std::wstring unitName;
  std::wstring paramName;
};

class CQVPostParamsPlot : public CQVPostRefPlot, public CParamsDataPart, public CPostDispatch<IQVPostParamsPlot> {
 public:
  using MainInterface = IQVPostParamsPlot;
  static constexpr int32_t kSurfaceKind = 2;
  static constexpr int32_t kVolumeKind = 3;
  // Streams below this version are of surface parameters; from the next
  // two the data-view word and showTable.
  static constexpr int32_t kKindVersion = 117;
  static constexpr int32_t kDataViewVersion = 140;
  static constexpr int32_t kShowTableVersion = 259;
  // An area, volume or value not above this counts as zero.
  static constexpr double kZeroTolerance = 2.220446049250313e-16;
  // Unit categories of the area and the volume.
  static constexpr int32_t kAreaCategory = 3;
  static constexpr int32_t kVolumeCategory = 26;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostParamsBase, PostPart::Main},
      {&IID_IQVPostParamsPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostParamsPlot() override = default;
  // 302, 302, the plot base, the references, 302 (the data-view part),
  // showTable.
  void Serialize(CArchive& ar) override;
  // The plot base, the references, localColumnCount and showTable; the
  // item lists are the results' and the calculation objects the target's.
  CQVPostParamsPlot& operator=(const CQVPostParamsPlot& source);
  void AssignFromRecord(const TSurfaceParametersData& record);
  // Refills both item lists from the first calculation object with
  // results (see the .cpp for the zero-area rules).
  void BuildParameterLists();

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  QV_POST_PARAMS_LEVEL_P

  HRESULT GetLocalColumns(LONG item, LONG* columns) override;
  HRESULT GetListSizes(LONG* items, LONG* columns) override;
  HRESULT GetIntegralCount(LONG* count) override;
  HRESULT GetColumnTitle(LONG item, LONG component, BSTR* title) override;
  HRESULT GetIntegralTitle(LONG item, BSTR* title) override;
  HRESULT GetIntegralValues(LONG calculator, LONG item, IDispatch** values) override;
  HRESULT GetLocalValues(LONG calculator, LONG item, LONG component, IDispatch** values) override;
  HRESULT GetShowTable(VARIANT_BOOL* out) override;
  HRESULT PutShowTable(VARIANT_BOOL value) override;

  std::vector<std::unique_ptr<CParamItem>> localItems;
  std::vector<std::unique_ptr<CParamItem>> integralItems;
  int32_t localColumnCount = 0;
  int32_t showTable = 0;

 protected:
  CQVPostParamsPlot() { kind = kSurfaceKind; }
  CNamedDataObject* CreateCalculator() override;
  CDoc* CalculatorDocument() const override { return document; }

 private:
  // The calculation object that BuildParameterLists reads: the first with
  // results and records, else the last one; null when there is none.
  const CParamsDataView* ResultsSource() const;
  // The first record of the 1-based calculator with the item's keys.
  const SParamResultRecord* FindRecord(LONG calculator, const CParamItem& item) const;
  std::wstring FormatIn(double value, int32_t category) const;
};

// The factory of kind 3: a parameters feature of the volume kind.
CQVPostPlot* NewVolumeParamsPlot();
