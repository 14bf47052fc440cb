/*
 * Fills the record from which the results library colours a section plot. SectionFlagsOf first
 * settles what one display-data item shows; FillPlaneRequest then copies the item's triangles,
 * plane and box and ends in FillSectionParameters, which sets the bands, the isolines and the lift
 * of the lines. The record points into texts and an array held by its SSectionRequest, so that
 * object must outlive the library's use of the record.
 */
#include "post/export/SectionRequest.h"

#include <algorithm>

#include "common/runtime/qvutil_reg.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

namespace {

// With this mode a triangle carries nine normal values, three per corner; mode 1 goes with a
// single normal of three.
constexpr int8_t kThreeNormals = -1;

bool IsOn(const CMediaData& media, int mode) { return media.PlotMode[mode] != 0; }

std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

SVRMLRanges ViewRanges(CModelView& view) {
  SVRMLRanges r;
  r.contours[0] = view.GetContoursMin();
  r.contours[1] = view.GetContoursMax();
  r.isolines[0] = view.GetIsolinesMin();
  r.isolines[1] = view.GetIsolinesMax();
  r.vectors[0] = view.GetVectorsMin();
  r.vectors[1] = view.GetVectorsMax();
  r.profile3D[0] = view.GetProfile3DMin();
  r.profile3D[1] = view.GetProfile3DMax();
  return r;
}

CViewResultsLock::CViewResultsLock(CModelView* view) : m_view(view) {
  if (m_view != nullptr) m_view->LockResults();
}

CViewResultsLock::~CViewResultsLock() {
  if (m_view != nullptr) m_view->UnlockResults();
}

bool AdvancedMeshSetting() {
  int32_t value = 0;
  return GetUserSetting(L"AdvancedMeshSettings", L"", &value, QV_SETTING_DWORD) && value != 0;
}

SSectionFlags SectionFlagsOf(const SSectionSource& source, const CMediaData& media) {
  SSectionFlags f;
  f.contours = IsOn(media, CMediaData::kContours);
  f.isolines = IsOn(media, CMediaData::kIsolines);
  f.vectors = IsOn(media, CMediaData::kVectors);
  f.meshOn = IsOn(media, CMediaData::kMesh) && AdvancedMeshSetting();
  // Contours rule the background out. The raw mesh switch counts here, not meshOn, so a plot
  // showing just its mesh gets a background even with the advanced mesh setting off.
  f.backgroundOn = source.background && !f.contours && (f.isolines || f.vectors || IsOn(media, CMediaData::kMesh));
  f.sectionMesh = source.outline && !source.hostGeometry;
  return f;
}

SSectionRequest::~SSectionRequest() { COpenGL::FreeRequestArrays(&r); }

void FillPlaneRequest(SSectionRequest* q, const SSectionSource& source, const CMediaData& media, int32_t key,
                      int32_t item, const SSectionFlags& flags) {
  SECTION_COORDINATES& r = q->r;
  const bool profile = source.kind == ESectionPlot::kProfile;
  const CRefItemEx& plane = *source.plane;
  const int32_t n = media.GetNX() / 3;
  const float* x = media.GetX();
  const float* values = media.GetN();
  if (n > 0 && x != nullptr) {
    // The parentheses zero the records, so an item without normals passes zeros. GetNX counts
    // points: 11 points give 3 triangles, and the two left over are dropped.
    r.plot_triangles = new PLOT_TRIANGLE[static_cast<size_t>(n)]();
    r.triangle_count = n;
    for (int32_t t = 0; t < n; ++t) {
      PLOT_TRIANGLE& e = r.plot_triangles[t];
      std::copy(x + 9 * t, x + 9 * t + 9, e.corners);
      if (values != nullptr) std::copy(values + 9 * t, values + 9 * t + (profile ? 9 : 3), e.vertex_normals);
      e.normal_mode = profile ? kThreeNormals : 1;
    }
  }
  r.section_kind = source.hostGeometry ? 0 : 1;
  r.body_filter = source.hostGeometry ? item : 0;
  r.keep_normals = profile ? 1 : 0;
  r.cell_domain = key;
  r.interpolate = profile ? 1 : source.plot->interpolateResults;
  r.near_wall_profile = source.plot->showBoundaryLayer;
  r.profile_mode = profile ? 1 : 0;
  r.profile_scale = profile ? plane.scale * source.settings->profile3DScale : 0.1;
  if (profile) r.grid_step = static_cast<float>(source.spacing);
  r.has_direction = 1;
  std::copy(plane.normal, plane.normal + 3, r.direction);
  const double* box = source.geometry->box;
  std::copy(box, box + 6, r.box);
  // An axis with equal or reversed limits, such as 0 to 0, turns clipping off for the whole box.
  r.clip_to_box = box[0] < box[1] && box[2] < box[3] && box[4] < box[5] ? 1 : 0;
  r.mesh_lines = flags.meshOn ? 1 : 0;
  r.cut_outlines = !profile && flags.sectionMesh ? 1 : 0;
  r.iso_labels = profile ? 0 : source.labels;
  FillSectionParameters(q, source, flags);
}

void FillSectionParameters(SSectionRequest* q, const SSectionSource& source, const SSectionFlags& flags) {
  SECTION_COORDINATES& r = q->r;
  const CQVPostViewSettings& s = *source.settings;
  const SVRMLRanges& ranges = source.ranges;
  const bool profile = source.kind == ESectionPlot::kProfile;
  const bool uniform = !profile && flags.Uniform(source.hostGeometry);
  // A profile takes its own parameter, levels and range while profile3DFlag is 0, and otherwise
  // those of the contours.
  const bool profileOwn = profile && s.profile3DFlag == 0;
  r.fill_on = flags.contours || uniform ? 1 : 0;
  r.fill_levels = uniform ? 0 : profileOwn ? s.profile3DLevels : s.contoursLevels;
  q->fill = Utf16(profileOwn ? s.profile3DParam : s.contoursParam);
  // The pointer is taken after the assignment, which may move the text; q->fill must stay
  // unchanged from here on.
  r.fill_param = q->fill.c_str();
  r.fill_min = profileOwn ? ranges.profile3D[0] : ranges.contours[0];
  r.fill_max = profileOwn ? ranges.profile3D[1] : ranges.contours[1];
  r.iso_on = flags.isolines && (profile || source.plot->interpolateResults != 0) ? 1 : 0;
  if (profile || s.isolinesFlag != 0) {
    // The levels come from the settings and not from r.fill_levels, which is 0 for a uniform fill:
    // with 20 contour levels the isolines still get 20.
    r.iso_levels = profileOwn ? s.profile3DLevels : s.contoursLevels;
    q->iso = q->fill;
    r.iso_min = r.fill_min;
    r.iso_max = r.fill_max;
  } else {
    r.iso_levels = s.isolinesCount;
    q->iso = Utf16(s.isolinesParam);
    r.iso_min = ranges.isolines[0];
    r.iso_max = ranges.isolines[1];
  }
  r.iso_param = q->iso.c_str();
  // Lines are lifted where a fill lies under them; isolines of a cut plot without bands or uniform
  // fill stay on the section.
  const bool offsetApplies = profile || r.fill_on != 0;
  r.line_offset = offsetApplies ? source.offset : 0.0f;
  r.offset_lines = offsetApplies ? 1 : 0;
  r.geometry_only = uniform ? 1 : 0;
}
