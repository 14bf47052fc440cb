// IQVPostViewSettings: the main interface of a view's display settings:
// level A (methods 7 to 28), then the settings of contours, isolines,
// vectors, isosurfaces and 3D profiles, the clip box and the ranges.
// Methods are commented with their slot numbers, which are their DISPIDs.
// Getters answer E_POINTER for a null out pointer; flags are 16-bit.
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostViewSettings : IQVPostPlot {
  // 29 to 38: contours. The minimum and maximum read the user's range of
  // the current parameter, else the results' range; put stores the user's.
  virtual HRESULT GetContoursParam(BSTR* out) = 0;         // 29
  virtual HRESULT PutContoursParam(BSTR value) = 0;        // 30
  virtual HRESULT GetContoursMin(double* out) = 0;         // 31
  virtual HRESULT PutContoursMin(double value) = 0;        // 32
  virtual HRESULT GetContoursMax(double* out) = 0;         // 33
  virtual HRESULT PutContoursMax(double value) = 0;        // 34
  virtual HRESULT GetContoursLevels(LONG* out) = 0;        // 35
  virtual HRESULT PutContoursLevels(LONG value) = 0;       // 36
  virtual HRESULT GetContoursOption(LONG* out) = 0;        // 37
  virtual HRESULT PutContoursOption(LONG value) = 0;       // 38
  // 39 to 48: isolines.
  virtual HRESULT GetIsolinesParam(BSTR* out) = 0;         // 39
  virtual HRESULT PutIsolinesParam(BSTR value) = 0;        // 40
  virtual HRESULT GetIsolinesMin(double* out) = 0;         // 41
  virtual HRESULT PutIsolinesMin(double value) = 0;        // 42
  virtual HRESULT GetIsolinesMax(double* out) = 0;         // 43
  virtual HRESULT PutIsolinesMax(double value) = 0;        // 44
  virtual HRESULT GetIsolinesCount(LONG* out) = 0;         // 45
  virtual HRESULT PutIsolinesCount(LONG value) = 0;        // 46
  virtual HRESULT GetIsolinesFlag(VARIANT_BOOL* out) = 0;  // 47
  virtual HRESULT PutIsolinesFlag(VARIANT_BOOL value) = 0; // 48
  // 49 to 62: vectors.
  virtual HRESULT GetVectorsParam(BSTR* out) = 0;          // 49
  virtual HRESULT PutVectorsParam(BSTR value) = 0;         // 50
  virtual HRESULT GetVectorsMin(double* out) = 0;          // 51
  virtual HRESULT PutVectorsMin(double value) = 0;         // 52
  virtual HRESULT GetVectorsMax(double* out) = 0;          // 53
  virtual HRESULT PutVectorsMax(double value) = 0;         // 54
  virtual HRESULT GetVectorsOption(LONG* out) = 0;         // 55
  virtual HRESULT PutVectorsOption(LONG value) = 0;        // 56
  virtual HRESULT GetVectorsFlag(VARIANT_BOOL* out) = 0;   // 57
  virtual HRESULT PutVectorsFlag(VARIANT_BOOL value) = 0;  // 58
  virtual HRESULT GetVectorsSize(double* out) = 0;         // 59
  virtual HRESULT PutVectorsSize(double value) = 0;        // 60
  virtual HRESULT GetFirstFlag(VARIANT_BOOL* out) = 0;     // 61
  virtual HRESULT PutFirstFlag(VARIANT_BOOL value) = 0;    // 62
  // 63 to 68: isosurfaces.
  virtual HRESULT GetIsosurfaceParam(BSTR* out) = 0;       // 63
  virtual HRESULT PutIsosurfaceParam(BSTR value) = 0;      // 64
  virtual HRESULT GetIsosurfaceFlag(VARIANT_BOOL* out) = 0;  // 65
  virtual HRESULT PutIsosurfaceFlag(VARIANT_BOOL value) = 0; // 66
  virtual HRESULT GetIsosurfaceOption(LONG* out) = 0;      // 67
  virtual HRESULT PutIsosurfaceOption(LONG value) = 0;     // 68
  // 69, 70: the clip box as VT_ARRAY | VT_R8 of six doubles (lower bound
  // 0); put takes the first six doubles of such an array.
  virtual HRESULT GetClipBox(VARIANT* out) = 0;
  virtual HRESULT PutClipBox(VARIANT value) = 0;
  virtual HRESULT GetClipValue(double* out) = 0;           // 71
  virtual HRESULT PutClipValue(double value) = 0;          // 72
  // 73: the values of the current isosurface parameter (a numbers array);
  // a parameter without values gets the middle of its range.
  virtual HRESULT GetIsosurfaceValues(IUnknown** out) = 0;
  // 74: at most 16 values from a numbers collection; E_POINTER for null.
  virtual HRESULT PutIsosurfaceValues(IUnknown* values) = 0;
  // 75 to 86: 3D profiles.
  virtual HRESULT GetProfile3DParam(BSTR* out) = 0;        // 75
  virtual HRESULT PutProfile3DParam(BSTR value) = 0;       // 76
  virtual HRESULT GetProfile3DMin(double* out) = 0;        // 77
  virtual HRESULT PutProfile3DMin(double value) = 0;       // 78
  virtual HRESULT GetProfile3DMax(double* out) = 0;        // 79
  virtual HRESULT PutProfile3DMax(double value) = 0;       // 80
  virtual HRESULT GetProfile3DLevels(LONG* out) = 0;       // 81
  virtual HRESULT PutProfile3DLevels(LONG value) = 0;      // 82
  virtual HRESULT GetProfile3DScale(double* out) = 0;      // 83
  virtual HRESULT PutProfile3DScale(double value) = 0;     // 84
  virtual HRESULT GetProfile3DFlag(VARIANT_BOOL* out) = 0; // 85
  virtual HRESULT PutProfile3DFlag(VARIANT_BOOL value) = 0;  // 86
  // 87: the results' range of the named parameter (the user's ranges are
  // not consulted); always S_OK.
  virtual HRESULT GetParameterRange(BSTR name, double* minimum, double* maximum) = 0;
  // 88: fits the user ranges to the current results; S_FALSE when stopped
  // or when the results offer no parameters.
  virtual HRESULT RefreshParameterRanges(VARIANT_BOOL force) = 0;
  virtual HRESULT ClearUserRanges() = 0;                   // 89
  // 90: the model view's display options (a copy with `copy`).
  virtual HRESULT GetViewOptions(IUnknown** out, VARIANT_BOOL copy) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostViewSettings> = IID_IQVPostViewSettings;
