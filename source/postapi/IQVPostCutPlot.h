// IQVPostCutPlot: the main interface of cut plots: levels A to D (methods
// 7 to 60), then the plane settings and the cut options. Methods are
// commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostModePlot.h"

struct IQVPostCutPlot : IQVPostModePlot {
  virtual HRESULT GetDisplayOption(LONG* value) = 0;       // 61
  virtual HRESULT PutDisplayOption(LONG value) = 0;        // 62
  virtual HRESULT GetCutOption(VARIANT_BOOL* out) = 0;     // 63
  virtual HRESULT PutCutOption(VARIANT_BOOL value) = 0;    // 64
  virtual HRESULT GetCutOption2(VARIANT_BOOL* out) = 0;    // 65
  virtual HRESULT PutCutOption2(VARIANT_BOOL value) = 0;   // 66
  virtual HRESULT BackupReference() = 0;                   // 67
  virtual HRESULT RestoreReference() = 0;                  // 68
  virtual HRESULT SetRange(double minimum, double maximum) = 0;  // 69
  // 70: the union of the regions' modes put again, as far as allowed.
  virtual HRESULT ReapplyPlotMode() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostCutPlot> = IID_IQVPostCutPlot;
