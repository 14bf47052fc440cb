// CCutAttr: the plot-geometry builders of the post document's model-geometry
// object (CComponent derives from it). They turn host bodies and faces into
// the triangle buffers of the plots' display records, region by region
// (0 fluid, 1 solid, 2 porous), one buffer per item of the project's faces
// database; and they answer the small host collections that the cut and
// surface bodies lean on. Builders return 1 on success and 0 on failure or
// cancellation, report their steps as progress lines and end with the
// timing line "%s %.2f\n".
#pragma once

#include <cstdint>
#include <list>

#include "platform/com/unknwn.h"

class CDoc;
class CModelView;
class CQVPostCutPlot;
class CQVPost3DProfilePlot;
class CQVPostSurfacePlot;
class CQVPostPlot;
struct IHostModelerBody;

class CCutAttr {
 public:
  explicit CCutAttr(CDoc* document = nullptr) : m_document(document) {}
  CCutAttr(const CCutAttr&) = delete;
  CCutAttr& operator=(const CCutAttr&) = delete;
  virtual ~CCutAttr() = default;

  CDoc* m_document = nullptr;  // the owning document, not owned

  // ---- cut-plot, 3D-profile and surface-plot geometry (CCutAttr.cpp) ----
  // The cut plot's regions (solid, porous, fluid) whose records ask to be
  // rebuilt: 1 when a region was current or has been built and the user
  // did not cancel.
  int32_t LoadCutPlot4(CQVPostCutPlot* plot);
  // The same for a 3D profile, counted per body; a region without any
  // body cut leaves the display map. `view` is not read.
  int32_t LoadProfile3D(CQVPost3DProfilePlot* plot, CModelView* view);
  // A surface plot: its faces' database indexes (no host geometry), or one
  // tessellated record per host face.
  int32_t LoadSurfPlot4(CQVPostSurfacePlot* plot);
  // The builders over the parts of the plot they read: the plot base (its
  // host-geometry switch), its reference list and its display map.
  int32_t LoadCutPlotGeometry(CQVPostPlot* plot);
  int32_t LoadProfileGeometry(CQVPostPlot* plot);
  int32_t LoadSurfPlotGeometry(CQVPostPlot* plot, int32_t optionWord);

  // ---- default plane and host collections (DefaultPlane.cpp) ----
  // Keeps a selected plane (or, when allowed, a planar face), else selects
  // the model's first reference plane: 1 when a plane is selected after.
  int32_t SelectFirstPlane(int32_t allowPlanarFace);
  // Appends the bodies of the project's body collection (one reference
  // each): 1, or 0 when the collection or its count cannot be had.
  int32_t CollectProjectBodies(std::list<IHostModelerBody*>* bodies);
  // The body objects of the faces a condition refers to: 1, or 0 for a
  // null condition.
  int32_t CollectConditionFaceObjects(IUnknown* condition, std::list<IHostModelerBody*>* objects);
  // The same over the project's two condition collections: 1.
  int32_t CollectConditionFaces(std::list<IHostModelerBody*>* objects);
  // Every body of the list replaced by the body objects of its faces: 1,
  // or 0 when a host query fails (the list then holds only live bodies).
  int32_t ReplaceBodiesByFaceObjects(std::list<IHostModelerBody*>* bodies);
};
