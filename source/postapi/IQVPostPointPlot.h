// IQVPostPointPlot: the point interface of the point-based features (flow
// trajectories, point parameters, particle injections): the points that
// the feature spreads over its references or takes from its point items.
// Point items are numbered from 1. Methods are commented with their slot
// numbers, which are their DISPIDs. Every setter of a value that affects
// the points drops the feature's computed points when the value changes.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

struct IQVPostPointPlot : IDispatch {
  // 7: S_FALSE for an index outside 1..count; else the item is released
  // and removed.
  virtual HRESULT RemovePointItem(LONG index) = 0;
  virtual HRESULT ClearPointItems() = 0;  // 8
  // 9: the text of the item's region, its identifier and a variant array
  // of its three coordinates formatted as lengths. E_POINTER for a null
  // out pointer, S_FALSE for an index outside 1..count.
  virtual HRESULT GetPointItemInfo(LONG index, BSTR* regionText, BSTR* identifier, IDispatch** coordinates) = 0;
  // 10: ClassifyPoint of the item's point; E_FAIL for an index outside.
  virtual HRESULT GetPointItemFlags(LONG index, int16_t flags[3]) = 0;
  // 11: flags[0..2] = the fluid, solid and porous bits of the document's
  // cell classification of the point.
  virtual HRESULT ClassifyPoint(const double point[3], int16_t flags[3]) = 0;
  // 12: the item's IQVPointItem; S_FALSE for an index outside.
  virtual HRESULT GetPointItem(LONG index, IUnknown** item) = 0;
  // 13: appends a new item; *index becomes the new count.
  virtual HRESULT AddPointItem(const double point[3], LONG regionCode, LONG* index) = 0;
  virtual HRESULT GetPointItemCount(LONG* count) = 0;      // 14
  virtual HRESULT GetPointCount(LONG* count) = 0;          // 15
  virtual HRESULT PutPointCount(LONG count) = 0;           // 16
  virtual HRESULT GetPointSpacing(double* spacing) = 0;    // 17
  // 18: E_INVALIDARG for a spacing of 0 or less (the old value stays).
  virtual HRESULT PutPointSpacing(double spacing) = 0;
  virtual HRESULT GetDirection(double direction[3]) = 0;   // 19
  virtual HRESULT PutDirection(const double direction[3]) = 0;  // 20
  virtual HRESULT GetSourceMode(LONG* mode) = 0;           // 21
  virtual HRESULT PutSourceMode(LONG mode) = 0;            // 22
  virtual HRESULT GetDistributionMode(LONG* mode) = 0;     // 23
  virtual HRESULT PutDistributionMode(LONG mode) = 0;      // 24
  virtual HRESULT InvalidatePoints() = 0;                  // 25
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostPointPlot> = IID_IQVPostPointPlot;
