// The results library's colouring request of a section plot (cut plot, 3D
// profile, surface plot), filled as the scene's drawing fills it, with the
// switches of one display-data item. The VRML and the 3-D viewer plot
// writers share it.
//
// The plot records' fields in the roles the scene's drawing gives them
// (SectionDisplay.cpp): background = drawSurface with solidColor, outline
// = extraOption1, isoline colour = extraOption2, vector option =
// cutOption.
#pragma once

#include <cstdint>
#include <string>

#include "post/render/VRMLFile.h"
#include "viewer/section_records.h"

class CMediaData;
class CModelView;
class CQVPostGeomPlot;
class CQVPostPlot;
class CQVPostViewSettings;
class CRefItemEx;

enum class ESectionPlot { kCut, kProfile, kSurface };

// The view's ranges of the contours, isolines, vectors and 3D profile.
SVRMLRanges ViewRanges(CModelView& view);

// The view's results lock for the length of a plot writer (none without a
// view).
class CViewResultsLock {
 public:
  explicit CViewResultsLock(CModelView* view);
  ~CViewResultsLock();
  CViewResultsLock(const CViewResultsLock&) = delete;
  CViewResultsLock& operator=(const CViewResultsLock&) = delete;

 private:
  CModelView* m_view;
};

// What the request reads of the plot, its view and the export.
struct SSectionSource {
  ESectionPlot kind = ESectionPlot::kCut;
  CQVPostPlot* plot = nullptr;
  const CQVPostGeomPlot* geometry = nullptr;
  const CRefItemEx* plane = nullptr;  // the first reference (cut plot, profile)
  const CQVPostViewSettings* settings = nullptr;
  SVRMLRanges ranges;
  bool hostGeometry = false;  // the plot lies on the host's faces
  bool background = false;
  bool outline = false;
  double spacing = 0.01;
  int32_t labels = 0;
  float offset = 0.0f;  // lines lifted off the section: 0.00025 of the box diagonal
};

// The switches of one display-data item.
struct SSectionFlags {
  bool contours = false, isolines = false, vectors = false;
  bool meshOn = false;        // mesh shown and the advanced mesh setting on
  bool backgroundOn = false;  // the background under isolines, vectors or mesh
  bool sectionMesh = false;   // the outline of a section through the mesh
  bool Uniform(bool host) const { return backgroundOn && !host; }
};

// The user setting "AdvancedMeshSettings" is nonzero.
bool AdvancedMeshSetting();
SSectionFlags SectionFlagsOf(const SSectionSource& source, const CMediaData& media);

// A request with the triangle array and the texts it points to, released
// with it.
struct SSectionRequest {
  SECTION_COORDINATES r{};
  std::u16string fill, iso;
  SSectionRequest() = default;
  SSectionRequest(const SSectionRequest&) = delete;
  SSectionRequest& operator=(const SSectionRequest&) = delete;
  ~SSectionRequest();
};

// A cut plot's or a profile's request of `item` of region `key`: the
// item's triangles, the section, the box and the parameters.
void FillPlaneRequest(SSectionRequest* q, const SSectionSource& source, const CMediaData& media, int32_t key,
                      int32_t item, const SSectionFlags& flags);
// The parameters: bands, isolines and the lift of the lines.
void FillSectionParameters(SSectionRequest* q, const SSectionSource& source, const SSectionFlags& flags);
