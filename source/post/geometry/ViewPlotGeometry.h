// What the view loaders leave with a model view for its drawing: the
// isosurface request that the results library built (with the texts its
// pointers name), and the map view's triangle buffer. Kept per view by the
// document's geometry object; the drawing reads it, the next load of the
// same kind replaces it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "post/render/CTessData.h"

class CModelView;
class CFieldLink;
struct ISO_SURFACE;

struct SViewPlotGeometry {
  ISO_SURFACE* isoRequest = nullptr;  // owned; its library part freed through FREE_isosurface
  std::u16string isoParam;            // the texts the request points at
  std::u16string colourParam;
  CTessData mapView;                  // shares the arrays of the last complete map view
  float* mapViewArray = nullptr;      // the map view's array (tracked allocator)
  int32_t mapViewCount = 0;
};

// The request for the view's isosurface settings: the values recorded for
// the isosurface parameter, the clip box, the colouring by the contours
// parameter (off when it is the isosurface parameter itself) over the
// view's contours range; its texts live in `record`. The caller owns it.
ISO_SURFACE* MakeIsoRequest(CModelView* view, SViewPlotGeometry* record);

class CViewPlotGeometry {
 public:
  CViewPlotGeometry() = default;
  CViewPlotGeometry(const CViewPlotGeometry&) = delete;
  CViewPlotGeometry& operator=(const CViewPlotGeometry&) = delete;
  ~CViewPlotGeometry();

  // The view's record, made on first use.
  SViewPlotGeometry& Of(const CModelView* view);
  // The view's record, or null.
  const SViewPlotGeometry* Find(const CModelView* view) const;
  // Drops the view's record (its isosurface request released through
  // `link` when it offers it): a view that goes leaves nothing behind for
  // a later view at the same address.
  void Forget(const CModelView* view, CFieldLink* link);
  // Releases the view's isosurface request (through the library when
  // `link` offers it) and deletes it.
  static void ReleaseIsoRequest(SViewPlotGeometry& record, CFieldLink* link);

 private:
  std::map<const CModelView*, std::unique_ptr<SViewPlotGeometry>> m_views;
};
