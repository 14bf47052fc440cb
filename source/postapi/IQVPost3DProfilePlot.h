// IQVPost3DProfilePlot: the main interface of 3D profiles: levels A to C
// (methods 7 to 47), then the profile's own methods and the plane
// settings. Of the four plot modes a profile keeps only the mesh.
// Methods are commented with their slot numbers, which are their DISPIDs.
#pragma once

#include "postapi/IQVPostGeomPlot.h"

struct IQVPost3DProfilePlot : IQVPostGeomPlot {
  // 48: S_OK, nothing written.
  virtual HRESULT GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                         VARIANT_BOOL* mesh, VARIANT_BOOL* byRegion) = 0;
  // 49: only `mesh` is written (when given): whether any region shows it.
  virtual HRESULT GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                              VARIANT_BOOL* mesh, LONG* regions) = 0;
  // 50: the mesh switch of every region shown; the other arguments unused.
  virtual HRESULT PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors, VARIANT_BOOL mesh,
                              LONG regions) = 0;
  virtual HRESULT GetProfileColour(LONG* out) = 0;  // 51
  virtual HRESULT PutProfileColour(LONG value) = 0;  // 52
  // 53: the model view's display switch that it clears with its isolines
  // and vector switches when results are reloaded.
  virtual HRESULT GetViewDisplaySwitch(VARIANT_BOOL* out) = 0;
  virtual HRESULT GetDisplayOption(LONG* value) = 0;  // 54
  virtual HRESULT PutDisplayOption(LONG value) = 0;   // 55
  virtual HRESULT BackupReference() = 0;              // 56
  virtual HRESULT RestoreReference() = 0;             // 57
  virtual HRESULT SetRange(double minimum, double maximum) = 0;  // 58
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPost3DProfilePlot> = IID_IQVPost3DProfilePlot;
