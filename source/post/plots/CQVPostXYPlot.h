// The XY plot (kind 5): values of a list of parameters along referenced
// sketch curves, drawn as charts or exported as tables. The feature keeps
// the settings and the parameter names; the series are the XY workers'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/plots/CQVPostRefPlot.h"
#include "postapi/IQVPostXYPlot.h"

struct TXYPlotData;

class CQVPostXYPlot : public CQVPostRefPlot, public CPostDispatch<IQVPostXYPlot> {
 public:
  using MainInterface = IQVPostXYPlot;
  static constexpr int32_t kKind = 5;
  // Streams from this version hold xyFlag and xyCount; older ones an
  // interpolation word after xyMode instead.
  static constexpr int32_t kFlagVersion = 141;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostXYPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostXYPlot() override = default;
  // 302, xyMode, xyFractionB, xyFractionA, xyFlag (a byte), xyCount, the
  // names; then 302, the plot base and the references.
  void Serialize(CArchive& ar) override;
  CQVPostXYPlot& operator=(const CQVPostXYPlot& source);
  void AssignFromRecord(const TXYPlotData& record);

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  HRESULT GetXYMode(LONG* out) override;
  HRESULT PutXYMode(LONG value) override;
  HRESULT GetXYFractionA(double* out) override;
  HRESULT PutXYFractionA(double value) override;
  HRESULT GetXYFractionB(double* out) override;
  HRESULT PutXYFractionB(double value) override;
  HRESULT HasParameter(BSTR name, VARIANT_BOOL* out) override;
  HRESULT AddParameter(BSTR name) override;
  HRESULT RemoveParameter(BSTR name) override;
  HRESULT RemoveAllParameters() override;
  HRESULT GetParameterCount(LONG* out) override;
  HRESULT GetXYFlag(VARIANT_BOOL* out) override;
  HRESULT PutXYFlag(VARIANT_BOOL value) override;
  HRESULT GetXYCount(LONG* out) override;
  HRESULT PutXYCount(LONG value) override;
  HRESULT RemoveUnavailableParameters(IUnknown* parameters) override;

  int32_t xyMode = 7;
  double xyFractionA = 0.25;
  double xyFractionB = 0.5;
  uint8_t xyFlag = 0;
  int32_t xyCount = 100;
  std::vector<std::wstring> parameterNames;  // in order, each once

 protected:
  CQVPostXYPlot() { kind = kKind; }
};
