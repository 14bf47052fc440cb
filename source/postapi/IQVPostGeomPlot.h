// IQVPostGeomPlot: level C of the main interface of the features with a
// geometry part (cut plots, surface plots, 3D profiles), after levels A
// and B: the drawn surface, the box and the display data per region.
// Methods are commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostRefPlot.h"

struct IQVPostGeomPlot : IQVPostRefPlot {
  virtual HRESULT GetDrawSurface(VARIANT_BOOL* out) = 0;   // 38
  virtual HRESULT PutDrawSurface(VARIANT_BOOL value) = 0;  // 39
  // 40: the display palette of the feature's model view.
  virtual HRESULT ShowPalette() = 0;
  virtual HRESULT GetBox(double out[6]) = 0;       // 41
  virtual HRESULT PutBox(const double in[6]) = 0;  // 42
  // 43: E_INVALIDARG for an index outside 0 to 5.
  virtual HRESULT PutBoxValue(LONG index, double value) = 0;
  virtual HRESULT RemoveAllMedias() = 0;   // 44
  virtual HRESULT RemoveMedia(LONG key) = 0;  // 45
  // 46: region 0, 1 or 2, or 3 for all three; S_FALSE for any other.
  virtual HRESULT SetNeedRebuild(LONG region, VARIANT_BOOL rebuild) = 0;
  virtual HRESULT DumpMedias() = 0;  // 47
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostGeomPlot> = IID_IQVPostGeomPlot;
