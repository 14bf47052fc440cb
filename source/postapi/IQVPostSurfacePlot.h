// IQVPostSurfacePlot: the main interface of surface plots: levels A to D
// (methods 7 to 60), then the surface option. Methods are commented with
// their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostModePlot.h"

struct IQVPostSurfacePlot : IQVPostModePlot {
  virtual HRESULT GetSurfaceOption(VARIANT_BOOL* out) = 0;   // 61
  virtual HRESULT PutSurfaceOption(VARIANT_BOOL value) = 0;  // 62
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostSurfacePlot> = IID_IQVPostSurfacePlot;
