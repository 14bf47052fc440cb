// IQVPostFlowTrajPlot: the main interface of flow trajectories: levels A
// and B (methods 7 to 37), then the trajectory settings. Methods are
// commented with their slot numbers, which are their DISPIDs. The slots
// named Reserved belong to methods this module does not serve (E_NOTIMPL);
// they keep the later methods in their places.
#pragma once

#include "postapi/IQVPostRefPlot.h"

struct IQVPostFlowTrajPlot : IQVPostRefPlot {
  virtual HRESULT GetTrajFlag(LONG* out) = 0;                              // 38
  virtual HRESULT PutTrajFlag(LONG value) = 0;                             // 39
  virtual HRESULT GetTrajText(BSTR* out) = 0;                              // 40
  virtual HRESULT PutTrajText(BSTR value) = 0;                             // 41
  virtual HRESULT GetTrajMode(LONG* out) = 0;                              // 42
  virtual HRESULT PutTrajMode(LONG value) = 0;                             // 43
  // 44: appends the name unless an equal one is listed (case-sensitive).
  virtual HRESULT AddParameter(BSTR name) = 0;
  // 45: E_INVALIDARG when either argument is null.
  virtual HRESULT HasParameter(BSTR name, VARIANT_BOOL* out) = 0;
  virtual HRESULT RemoveParameter(BSTR name) = 0;                          // 46
  virtual HRESULT Reserved47() = 0;                                        // 47
  virtual HRESULT PutAbscissa(LONG value) = 0;                             // 48
  virtual HRESULT GetScale(double* out) = 0;                               // 49
  virtual HRESULT PutScale(double value) = 0;                              // 50
  virtual HRESULT Reserved51() = 0;                                        // 51
  virtual HRESULT PutColour(LONG value) = 0;                               // 52
  virtual HRESULT Reserved53() = 0;                                        // 53
  virtual HRESULT Reserved54() = 0;                                        // 54
  virtual HRESULT Reserved55() = 0;                                        // 55
  virtual HRESULT PutDrawStyle(LONG value) = 0;                            // 56
  virtual HRESULT GetLineWidth(double* out) = 0;                           // 57
  virtual HRESULT PutLineWidth(double value) = 0;                          // 58
  virtual HRESULT Reserved59() = 0;                                        // 59
  virtual HRESULT Reserved60() = 0;                                        // 60
  virtual HRESULT Reserved61() = 0;                                        // 61
  virtual HRESULT Reserved62() = 0;                                        // 62
  virtual HRESULT GetTrajCount(LONG* out) = 0;                             // 63
  virtual HRESULT PutTrajCount(LONG value) = 0;                            // 64
  virtual HRESULT Reserved65() = 0;                                        // 65
  // 66: keeps a copy of the first reference for editing (none for an
  // empty list).
  virtual HRESULT BeginEditReference() = 0;
  // 67: the copy replaces every reference; nothing without a copy.
  virtual HRESULT CommitEditReference() = 0;
  // 68: the display property sheet of the feature's model view; S_FALSE
  // when the document no longer owns that view.
  virtual HRESULT ShowPalSheet() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostFlowTrajPlot> = IID_IQVPostFlowTrajPlot;
