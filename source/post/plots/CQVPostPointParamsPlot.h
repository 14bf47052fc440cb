// The point parameters feature (kind 6): parameter values at points, on
// the point-plot base. Its points come from its point items by default.
#pragma once

#include <cstdint>

#include "post/plots/CParamsDataPart.h"
#include "post/plots/CQVPostPointPlot.h"
#include "postapi/IQVPostPointParamsPlot.h"

struct TPointValueData;

class CQVPostPointParamsPlot : public CQVPostPointPlot,
                               public CParamsDataPart,
                               public CPostDispatch<IQVPostPointParamsPlot> {
 public:
  using MainInterface = IQVPostPointParamsPlot;
  static constexpr int32_t kKind = 6;
  // Stream layouts: below the first, the point items come first and the
  // point-plot base's own part is absent; below the second, the plot base
  // and the references come before the point-plot base.
  static constexpr int32_t kDataViewVersion = 140;
  static constexpr int32_t kOwnBaseVersion = 254;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostParamsBase, PostPart::Main},
      {&IID_IQVPostPointParamsPlot, PostPart::Main},
      {&IID_IQVPostPointPlot, PostPart::Point},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostPointParamsPlot() override = default;
  // 302, 302 (the data-view part), then the point-plot base.
  void Serialize(CArchive& ar) override;
  CQVPostPointParamsPlot& operator=(const CQVPostPointParamsPlot& source);
  // The base fields, one plane reference per stored plane (typed by its
  // kind) and one point item per stored point.
  void AssignFromRecord(const TPointValueData& record);
  // The reference type of a stored plane of kind `kind`: 0, 1, 5 and 6
  // keep their number; every other kind is a plane (0).
  static int32_t RefTypeOfPlaneKind(int32_t kind);

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  QV_POST_PARAMS_LEVEL_P

  HRESULT GetPointRow(LONG point, IDispatch** titles, IDispatch** values, LONG* columns) override;
  HRESULT GetAvailableParameters(IDispatch* source, IDispatch** out) override;

 protected:
  CQVPostPointParamsPlot();
  CNamedDataObject* CreateCalculator() override;
  CDoc* CalculatorDocument() const override { return document; }
};
