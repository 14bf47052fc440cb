// IQVPostModePlot: level D of the main interface of cut plots and surface
// plots, after level C: the four plot modes per region (contours,
// isolines, vectors, mesh) and the solid-colour settings. Methods are
// commented with their slot numbers, which are their DISPIDs. Every
// pointer of methods 48 and 49 may be null.
#pragma once

#include "postapi/IQVPostGeomPlot.h"

struct IQVPostModePlot : IQVPostGeomPlot {
  // 48: which modes the loaded results allow, and whether the mesh can be
  // chosen by region (cut plots) or the side can be chosen (surface plots).
  virtual HRESULT GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                         VARIANT_BOOL* mesh, VARIANT_BOOL* byRegion) = 0;
  // 49: the modes shown; `regions` is the cut plot's mesh-region mask or
  // the surface plot's side.
  virtual HRESULT GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                              VARIANT_BOOL* mesh, LONG* regions) = 0;
  // 50: the modes to show, as far as they are allowed.
  virtual HRESULT PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors, VARIANT_BOOL mesh,
                              LONG regions) = 0;
  virtual HRESULT GetUseSolidColor(VARIANT_BOOL* out) = 0;   // 51
  virtual HRESULT PutUseSolidColor(VARIANT_BOOL value) = 0;  // 52
  virtual HRESULT GetExtraOption1(LONG* out) = 0;            // 53
  virtual HRESULT PutExtraOption1(LONG value) = 0;           // 54
  virtual HRESULT GetSolidColor(LONG* out) = 0;              // 55
  virtual HRESULT PutSolidColor(LONG value) = 0;             // 56
  virtual HRESULT GetExtraOption2(LONG* out) = 0;            // 57
  virtual HRESULT PutExtraOption2(LONG value) = 0;           // 58
  virtual HRESULT GetViewSwitchA(VARIANT_BOOL* out) = 0;     // 59
  virtual HRESULT GetViewSwitchB(VARIANT_BOOL* out) = 0;     // 60
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostModePlot> = IID_IQVPostModePlot;
